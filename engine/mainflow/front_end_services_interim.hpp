#pragma once
// What the front-end skip uses of the main flow, in its least form until the main flow lands:
// the IOWin manager's named windows, the save flow's card driver, the game session with the few
// operations a boot from a save needs, and the main flow's next state.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// ---- IOWins ----
struct CIOWin {
  std::string name;
};
using CIOWinRef = std::shared_ptr<CIOWin>;
bool IOWinManagerExists();
void SetIOWinManagerExists(bool exists);
void AddIOWin(const std::string& name);
// The first IOWin of that name, or null.
CIOWinRef FindIOWinByName(const char* name);
void RemoveIOWin(const CIOWinRef& win);
std::size_t IOWinCount();

// ---- the save flow's card driver ----
enum ESaveCardDriverState : std::int32_t {
  kCardDriverSlotsKnown = 1,
  kCardDriverNextStep = 7,
  kCardDriverFailed = 14,
  kCardDriverBusyFirst = 19,
  kCardDriverBusyLast = 23,
};
inline constexpr std::int32_t kCardDriverErrorNoSave = 7;

struct SSaveSlotSummary {
  double playTime = 0.0;  // seconds
  std::uint32_t worldAssetId = 0;
  std::int32_t completion = 0;  // percent
};

class CGameSession;

class CSaveCardDriver {
 public:
  virtual ~CSaveCardDriver() = default;
  virtual void Start() = 0;
  virtual void Update() = 0;
  virtual std::int32_t State() const = 0;
  virtual std::int32_t Error() const = 0;
  virtual void NextStep() = 0;
  virtual const SSaveSlotSummary* SlotSummary(int slot) const = 0;  // null: empty
  virtual std::int32_t CurrentSlot() const = 0;
  // The three hand-over steps of a boot from a save.
  virtual void LoadedDataToGameState(CGameSession& session) = 0;
  virtual void GameStateToDriver(CGameSession& session) = 0;
  virtual void MakeSlotRecordReady(int slot) = 0;
};
using SaveCardDriverMaker = std::unique_ptr<CSaveCardDriver> (*)(std::int32_t slot);
// Null restores the least driver: a card whose three slots are empty.
void SetSaveCardDriverMaker(SaveCardDriverMaker maker);
std::unique_ptr<CSaveCardDriver> MakeSaveCardDriver(std::int32_t slot);

// ---- the game session ----
class CGMSinglePlayer {};

class CGameSession {
 public:
  std::int32_t currentSlot = 0;
  std::uint32_t currentWorld = 0xFFFFFFFFu;
  std::uint32_t desiredArea = 0xFFFFFFFFu;  // of the current world
  std::int32_t player1ControllerIndex = 0;
  // The two fields a load must not change: a 16-byte record and a list of 16-byte entries.
  std::array<std::uint8_t, 16> keptRecord{};
  std::vector<std::array<std::uint8_t, 16>> keptEntries;
  // The saved bytes of each slot, as the card driver hands them over (empty: no save).
  std::vector<std::uint8_t> slotBytes[3];

  // Loads the game from the slot's saved bytes (a new game when it has none).
  void LoadFromSlot(std::int32_t slot);
  void SetGameMode(std::unique_ptr<CGMSinglePlayer> mode) { mMode = std::move(mode); }
  bool HasSinglePlayerMode() const { return mMode != nullptr; }
  void FinishLoadWorlds() { ++mFinishSteps; }
  void FinishLoadPlayer() { ++mFinishSteps; }
  std::int32_t FinishSteps() const { return mFinishSteps; }
  std::int32_t LoadedSlot() const { return mLoadedSlot; }

 private:
  std::unique_ptr<CGMSinglePlayer> mMode;
  std::int32_t mLoadedSlot = -1;
  std::int32_t mFinishSteps = 0;
};
CGameSession* GetGameSession();
void SetGameSession(CGameSession* session);

// The game globals' per-run preparation and a world's paks made ready.
void PrepareGameGlobalsForRun();
void PrepareWorldPaks(std::uint32_t worldAssetId);

inline constexpr std::int32_t kMainFlowGameLoading = 6;
void SetMainFlowNextState(std::int32_t state);
std::int32_t MainFlowNextState();
