#pragma once
// The game's side of the memory cards: start-up for the running game (card folder, the shared
// emulator folder, the once-only offer to copy another release's saves), thin wrappers the save
// flow and the save dialogs use per slot, and switching the card folder at run time.
#include <cstdint>
#include <string>
#include <vector>

struct RestoreCandidate;

// Card-system object: its construction runs the one-time start-up, its destruction frees the
// slots' work areas.
class CCardSystem {
 public:
  CCardSystem();
  ~CCardSystem();
  CCardSystem(const CCardSystem&) = delete;
  CCardSystem& operator=(const CCardSystem&) = delete;
};
bool IsCardSystemAlive();

bool SwitchCardFolder(const char* path);
bool IsOnDefaultCardFolder();
const std::string& DefaultCardFolder();
const std::string& CurrentCardFolder();

inline constexpr std::int32_t kCardWorkAreaBytes = 40960;
std::int32_t MountCardSlot(std::int32_t slot);
std::int32_t UnmountCardSlot(std::int32_t slot);
// The slot's work area while it is mounted; empty otherwise.
const std::vector<std::uint8_t>& CardWorkArea(std::int32_t slot);

struct SCardGeometry {
  std::int32_t result = 0;
  std::int32_t memorySize = 0;
  std::int32_t sectorSize = 0;
};
struct SCardFreeSpace {
  std::int32_t result = 0;
  std::int32_t freeBytes = 0;
  std::int32_t freeEntries = 0;
};
SCardGeometry CardSlotGeometry(std::int32_t slot);
std::int32_t FormatCardSlot(std::int32_t slot);
std::int32_t VerifyCardSlot(std::int32_t slot);
SCardFreeSpace CardSlotFreeSpace(std::int32_t slot);
std::int32_t DeleteCardFile(std::int32_t slot, std::int32_t fileNumber);
std::int32_t CardSerialNumber(std::int32_t slot, std::uint64_t* serial);

// The default card folder for a card path of `length` bytes (terminator included) as the card
// interface reports it: its parent, and for a folder card the parent of that; empty when the
// length is 0 or more than the buffer held.
std::string DefaultCardFolderOfPath(const char* path, std::size_t length, std::int32_t cardForm);

// What the other-release offer shows and asks, replaceable for tests.
struct SCardOfferSeam {
  bool (*hasWindow)() = nullptr;
  // Shows the question; the pressed button's id, or -1 with `error` when it could not be shown.
  int (*showQuestion)(const char* title, const char* text, std::string& error) = nullptr;
  void (*showWarning)(const char* title, const char* text) = nullptr;
  std::vector<RestoreCandidate> (*listCandidates)() = nullptr;
  void (*markAsked)() = nullptr;
  bool (*restore)(const RestoreCandidate& candidate, std::string& message) = nullptr;
};
const SCardOfferSeam& DefaultCardOfferSeam();
void SetCardOfferSeam(const SCardOfferSeam& seam);
// Offers the first other release's saves when this disc has none (start-up step 4).
void OfferOtherReleaseSaves();

// Back to the process-start state (tests).
void ResetCardSystemForTest();
