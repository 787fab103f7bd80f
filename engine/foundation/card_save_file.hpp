#pragma once
// The game's save file on the memory card: an 8 KiB header block with the card's display data
// (comment, banner, icons) followed by two copies of the save data, each with a CRC and a
// generation bit, so that an interrupted write leaves the other copy readable. Every operation
// is started once and then pumped each frame until it answers something other than busy (-1).
#include <cstdint>
#include <string>

#include "card/card_api.hpp"
#include "engine/foundation/object_pool.hpp"
#include "engine/foundation/rstl/vector.hpp"

struct STextureTexels;

inline constexpr std::int32_t kCardBusy = -1;
inline constexpr std::int32_t kCardNoGoodCopy = -1003;
inline constexpr std::int32_t kCardSaveHeaderBytes = 8192;
inline constexpr std::int32_t kCardSaveBlockBytes = 8192;
inline constexpr int kCardSaveMaxIcons = 8;

using CardByteVector = rstl::vector<std::uint8_t>;

struct SCardSaveIcon {
  std::uint32_t textureId = 0;
  std::uint32_t speed = 0;
  CToken token;
  const STextureTexels* texture = nullptr;
};

struct SCardSaveCopy {
  std::int32_t generation = 0;
  std::int32_t bad = 0;
  CardByteVector bytes;
};

enum ECardSaveState : std::int32_t {
  kCardSaveIdle,
  kCardSaveReadHeader,
  kCardSaveRepairHeader,
  kCardSaveReadCopy0,
  kCardSaveReadCopy1,
  kCardSaveWriteNewHeader,
  kCardSaveWriteCopy,
  kCardSaveWriteSecondCopy,
  kCardSaveWriteStatus,
};

class CCardSaveFile {
 public:
  CCardSaveFile(std::int32_t slot, const char* fileName);
  ~CCardSaveFile();
  CCardSaveFile(const CCardSaveFile&) = delete;
  CCardSaveFile& operator=(const CCardSaveFile&) = delete;

  std::int32_t Open();
  std::int32_t Create();
  std::int32_t StartRead();
  std::int32_t PumpRead();
  std::int32_t StartWrite();
  std::int32_t PumpWrite();

  void ClearPresentation();
  void SetComment(const std::string& comment) { mComment = comment; }
  void SetBanner(std::uint32_t textureId, IObjectStore& store);
  void AddIcon(std::uint32_t textureId, std::uint32_t speed, IObjectStore& store);

  CardByteVector& LoadedData() { return mLoaded; }
  CardByteVector& PendingData() { return mPending; }
  std::int32_t State() const { return mState; }
  std::int32_t CopySize() const { return mCopySize; }
  std::int32_t BlocksPerCopy() const { return mBlocksPerCopy; }
  std::int32_t CopyToWrite() const { return mCopyToWrite; }
  std::int32_t GenerationToWrite() const { return mGenerationToWrite; }
  const CardFileInfo& FileInfo() const { return mFileInfo; }

  // The header block as built from the comment, banner and icons (tests and the header repair).
  void BuildHeader();
  const CardByteVector& HeaderBuffer() const { return mHeader; }

 private:
  std::int32_t Started(std::int32_t result) const { return result == 0 ? kCardBusy : result; }
  std::int32_t WriteCopy(std::int32_t k);
  std::int32_t Evaluate();
  std::int32_t SendStatus();
  void PrepareCopy();

  std::int32_t mBlocksPerCopy = 0;
  std::int32_t mCopySize = 0;
  std::int32_t mCopyToWrite = 0;
  std::int32_t mGenerationToWrite = 0;
  std::int32_t mState = kCardSaveIdle;
  bool mNewFile = false;
  CardFileInfo mFileInfo{};
  std::string mFileName;
  std::string mComment;
  std::uint32_t mBannerId = 0xFFFFFFFFu;
  CToken mBannerToken;
  bool mBannerHeld = false;
  const STextureTexels* mBanner = nullptr;
  std::int32_t mIconCount = 0;
  SCardSaveIcon mIcons[kCardSaveMaxIcons];
  CardByteVector mHeader;
  SCardSaveCopy mCopies[2];
  CardByteVector mLoaded;
  CardByteVector mPending;
};

// The CRC-32 of the save file: started from all ones, not inverted at the end.
std::uint32_t CardSaveCrc(const std::uint8_t* data, std::size_t length);
// Checks a header block or a copy as a read does. A copy's generation is set when it is good.
bool CardSaveHeaderIsGood(const std::uint8_t* data, std::size_t length);
bool CardSaveCopyIsGood(const std::uint8_t* data, std::size_t length, std::int32_t* generation);

// Called with the file name before every write; save transfer's card backup by default.
using CardBackupHook = void (*)(const char* fileName);
CardBackupHook SetCardBackupHook(CardBackupHook hook);
