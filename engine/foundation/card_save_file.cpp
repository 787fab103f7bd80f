#include "engine/foundation/card_save_file.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/foundation/basics.hpp"
#include "engine/graphics/texture_texels_interim.hpp"
#include "platform/save_transfer/card_files.hpp"

namespace {

constexpr std::int32_t kCommentBytes = 64;
constexpr std::int32_t kCommentAddress = 4;
constexpr std::int32_t kIconAddress = kCommentAddress + kCommentBytes;
constexpr std::int32_t kPaletteBytes = 512;
constexpr std::int32_t kCopyHeadBytes = 8;  // CRC and generation
constexpr std::uint32_t kNoTexture = 0xFFFFFFFFu;

// Set by tests; save transfer's backup otherwise. Main thread.
CardBackupHook g_backupHook = &BackupBeforeCardWrite;

std::uint32_t ReadBE32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint32_t ReadLE32(const std::uint8_t* p) {
  return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}
void WriteBE32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 24);
  p[1] = std::uint8_t(v >> 16);
  p[2] = std::uint8_t(v >> 8);
  p[3] = std::uint8_t(v);
}

void Reset(CardByteVector& bytes, std::int32_t size) {
  bytes.clear();
  bytes.resize(size);
}
void Free(CardByteVector& bytes) { CardByteVector().swap(bytes); }

std::int32_t ImageBytes(std::uint32_t format, std::int32_t rgb5a3Bytes) {
  return format == kTexelFormatRGB5A3 ? rgb5a3Bytes : rgb5a3Bytes / 2;
}

// Copies `count` bytes of `source` to `out`, zero-filling what the source does not have.
void CopyBounded(std::uint8_t* out, std::int32_t count, const std::vector<std::uint8_t>* source) {
  const std::int32_t have = source ? std::int32_t(std::min<std::size_t>(source->size(), std::size_t(count))) : 0;
  if (have > 0) std::memcpy(out, source->data(), std::size_t(have));
  std::memset(out + have, 0, std::size_t(count - have));
}

// The copy a read takes from two checked copies (-1 for none) and the generation to write next.
std::int32_t ChooseCopy(const std::int32_t (&generation)[2], std::int32_t& nextGeneration) {
  const bool good0 = generation[0] >= 0, good1 = generation[1] >= 0;
  if (!good0 && !good1) return -1;
  if (!good0) {
    nextGeneration = generation[1];
    return 1;
  }
  if (!good1) {
    nextGeneration = 1 - generation[0];
    return 0;
  }
  const std::int32_t used = generation[0] ^ generation[1];
  nextGeneration = generation[0] == generation[1] ? 1 - generation[0] : generation[1];
  return used;
}

}  // namespace

std::uint32_t CardSaveCrc(const std::uint8_t* data, std::size_t length) { return Crc32Update(data, length, 0xFFFFFFFFu); }

bool CardSaveHeaderIsGood(const std::uint8_t* data, std::size_t length) {
  if (length < 4) return false;
  const std::uint32_t crc = CardSaveCrc(data + 4, length - 4);
  return crc == ReadBE32(data) || crc == ReadLE32(data);
}

bool CardSaveCopyIsGood(const std::uint8_t* data, std::size_t length, std::int32_t* generation) {
  if (length < std::size_t(kCopyHeadBytes)) return false;
  const std::uint32_t crc = CardSaveCrc(data + 4, length - 4);
  if (crc == ReadBE32(data) && ReadBE32(data + 4) <= 1) {
    *generation = std::int32_t(ReadBE32(data + 4));
    return true;
  }
  if (crc == ReadLE32(data) && ReadLE32(data + 4) <= 1) {
    *generation = std::int32_t(ReadLE32(data + 4));
    return true;
  }
  return false;
}

CardBackupHook SetCardBackupHook(CardBackupHook hook) { return std::exchange(g_backupHook, hook); }

CCardSaveFile::CCardSaveFile(std::int32_t slot, const char* fileName) : mFileName(fileName ? fileName : "") {
  mFileInfo.slot = slot;
  mFileInfo.file_number = -1;
  Reset(mHeader, kCardSaveHeaderBytes);
}

CCardSaveFile::~CCardSaveFile() {
  if (mFileInfo.file_number != -1) CARDCloseFile(&mFileInfo);
}

std::int32_t CCardSaveFile::Open() {
  const std::int32_t slot = mFileInfo.slot;
  std::int32_t result = CARDOpenFile(slot, mFileName.c_str(), &mFileInfo);
  mFileInfo.slot = slot;
  if (result != 0) {
    mFileInfo.file_number = -1;
    return result;
  }
  CardStatus status{};
  result = CARDGetStatus(slot, mFileInfo.file_number, &status);
  if (result != 0) return result;
  mBlocksPerCopy = ((std::int32_t(status.length) >> 13) - 1) / 2;
  mCopySize = mBlocksPerCopy * kCardSaveBlockBytes;
  return 0;
}

std::int32_t CCardSaveFile::Create() {
  mNewFile = true;
  mCopySize = (mPending.size() + kCopyHeadBytes + kCardSaveBlockBytes - 1) / kCardSaveBlockBytes * kCardSaveBlockBytes;
  mBlocksPerCopy = mCopySize / kCardSaveBlockBytes;
  const std::int32_t slot = mFileInfo.slot;
  const std::int32_t result =
      CARDNewFile(slot, mFileName.c_str(), (2 * mBlocksPerCopy + 1) * kCardSaveBlockBytes, &mFileInfo, nullptr);
  mFileInfo.slot = slot;
  if (result != 0 && result != kCardBusy) mFileInfo.file_number = -1;
  return result;
}

std::int32_t CCardSaveFile::StartRead() {
  CardStatus status{};
  if (std::int32_t result = CARDGetStatus(mFileInfo.slot, mFileInfo.file_number, &status)) return result;
  mLoaded.clear();
  Reset(mHeader, kCardSaveHeaderBytes);
  for (SCardSaveCopy& copy : mCopies) Reset(copy.bytes, mCopySize);
  if (std::int32_t result = CARDReadFile(&mFileInfo, mHeader.data(), kCardSaveHeaderBytes, 0)) return result;
  mState = kCardSaveReadHeader;
  return 0;
}

std::int32_t CCardSaveFile::PumpRead() {
  if (mState == kCardSaveIdle) return 0;
  if (std::int32_t result = CARDLastResult(mFileInfo.slot)) return result;
  switch (mState) {
    case kCardSaveReadHeader:
      if (!CardSaveHeaderIsGood(mHeader.data(), std::size_t(mHeader.size()))) {
        BuildHeader();
        mState = kCardSaveRepairHeader;
        return Started(CARDWriteFile(&mFileInfo, mHeader.data(), kCardSaveHeaderBytes, 0, nullptr));
      }
      [[fallthrough]];
    case kCardSaveRepairHeader:
      Free(mHeader);
      mState = kCardSaveReadCopy0;
      return Started(CARDReadFile(&mFileInfo, mCopies[0].bytes.data(), mCopySize, kCardSaveHeaderBytes));
    case kCardSaveReadCopy0:
      mState = kCardSaveReadCopy1;
      return Started(CARDReadFile(&mFileInfo, mCopies[1].bytes.data(), mCopySize, kCardSaveHeaderBytes + mCopySize));
    case kCardSaveReadCopy1: {
      // The read is over: another pump must not evaluate the freed copies again.
      mState = kCardSaveIdle;
      return Evaluate();
    }
    default:
      return 0;
  }
}

std::int32_t CCardSaveFile::Evaluate() {
  std::int32_t generation[2];
  for (int k = 0; k < 2; ++k) {
    SCardSaveCopy& copy = mCopies[k];
    copy.generation = 0;
    copy.bad = !CardSaveCopyIsGood(copy.bytes.data(), std::size_t(copy.bytes.size()), &copy.generation);
    if (copy.bad) copy.generation = 0;
    generation[k] = copy.bad ? -1 : copy.generation;
  }
  const std::int32_t used = ChooseCopy(generation, mGenerationToWrite);
  mLoaded.clear();
  if (used >= 0) {
    mCopyToWrite = 1 - used;
    const CardByteVector& bytes = mCopies[used].bytes;
    mLoaded.resize(bytes.size() - kCopyHeadBytes);
    std::memcpy(mLoaded.data(), bytes.data() + kCopyHeadBytes, std::size_t(mLoaded.size()));
  }
  Free(mCopies[0].bytes);
  Free(mCopies[1].bytes);
  return used >= 0 ? 0 : kCardNoGoodCopy;
}

void CCardSaveFile::PrepareCopy() {
  SCardSaveCopy& copy = mCopies[mCopyToWrite];
  Reset(copy.bytes, mCopySize);
  std::memcpy(copy.bytes.data() + kCopyHeadBytes, mPending.data(), std::size_t(mPending.size()));
  copy.generation = mGenerationToWrite;
  WriteBE32(copy.bytes.data() + 4, std::uint32_t(mGenerationToWrite));
  WriteBE32(copy.bytes.data(), CardSaveCrc(copy.bytes.data() + 4, std::size_t(mCopySize - 4)));
  Free(mPending);
}

std::int32_t CCardSaveFile::StartWrite() {
  if (g_backupHook) g_backupHook(mFileName.c_str());
  // Data that does not fit the file's copies would run past the buffer; refuse rather than cut it.
  if (mCopySize < kCopyHeadBytes || mPending.size() > mCopySize - kCopyHeadBytes) return ruvive::card::kCardResultFatal;
  PrepareCopy();
  if (mNewFile) {
    BuildHeader();
    mState = kCardSaveWriteNewHeader;
    return CARDWriteFile(&mFileInfo, mHeader.data(), kCardSaveHeaderBytes, 0, nullptr);
  }
  mState = kCardSaveWriteCopy;
  return WriteCopy(mCopyToWrite);
}

std::int32_t CCardSaveFile::WriteCopy(std::int32_t k) {
  return CARDWriteFile(&mFileInfo, mCopies[mCopyToWrite].bytes.data(), mCopySize, kCardSaveHeaderBytes + k * mCopySize,
                       nullptr);
}

std::int32_t CCardSaveFile::PumpWrite() {
  if (mState == kCardSaveIdle) return 0;
  if (std::int32_t result = CARDLastResult(mFileInfo.slot)) return result;
  switch (mState) {
    case kCardSaveWriteNewHeader:
      mState = mNewFile ? kCardSaveWriteSecondCopy : kCardSaveWriteCopy;
      return Started(WriteCopy(mCopyToWrite));
    case kCardSaveWriteSecondCopy:
      mState = kCardSaveWriteCopy;
      return Started(WriteCopy(1 - mCopyToWrite));
    case kCardSaveWriteCopy: {
      // The copy is on the card: the next write goes where a read of the card now would send it,
      // so a second write never overwrites the only copy holding this one's data.
      std::int32_t generation[2] = {mCopies[0].bad ? -1 : mCopies[0].generation,
                                    mCopies[1].bad ? -1 : mCopies[1].generation};
      const std::int32_t written = mCopyToWrite;
      generation[written] = mCopies[written].generation;
      if (mNewFile) generation[1 - written] = generation[written];
      mCopies[1 - written].bad = generation[1 - written] < 0;
      mCopies[1 - written].generation = std::max(generation[1 - written], 0);
      mCopies[written].bad = 0;
      const std::int32_t used = ChooseCopy(generation, mGenerationToWrite);
      mCopyToWrite = 1 - used;
      Free(mCopies[written].bytes);
      mState = kCardSaveWriteStatus;
      return Started(SendStatus());
    }
    default:
      mState = kCardSaveIdle;
      return 0;
  }
}

std::int32_t CCardSaveFile::SendStatus() {
  CardStatus status{};
  if (std::int32_t result = CARDGetStatus(mFileInfo.slot, mFileInfo.file_number, &status)) return result;
  status.comment_address = kCommentAddress;
  status.icon_address = kIconAddress;
  const STextureTexels* banner = mBannerHeld ? TextureTexelsOf(mBannerToken) : nullptr;
  std::uint8_t bannerFormat = 0;
  if (mBannerHeld) bannerFormat = banner && banner->format == kTexelFormatRGB5A3 ? 2 : 1;
  status.banner_flags = std::uint8_t((status.banner_flags & ~3u) | bannerFormat);
  for (int i = 0; i < mIconCount; ++i) {
    const STextureTexels* icon = TextureTexelsOf(mIcons[i].token);
    const std::uint16_t format = icon && icon->format == kTexelFormatRGB5A3 ? 2 : 1;
    status.icon_formats = std::uint16_t((status.icon_formats & ~(3u << (2 * i))) | format << (2 * i));
    status.icon_speed = std::uint16_t((status.icon_speed & ~(3u << (2 * i))) | (mIcons[i].speed & 3u) << (2 * i));
  }
  if (mIconCount < kCardSaveMaxIcons) {
    status.icon_formats = std::uint16_t(status.icon_formats & ~(3u << (2 * mIconCount)));
    status.icon_speed = std::uint16_t(status.icon_speed & ~(3u << (2 * mIconCount)));
  }
  return CARDSetStatus(mFileInfo.slot, mFileInfo.file_number, &status, nullptr);
}

void CCardSaveFile::BuildHeader() {
  Reset(mHeader, kCardSaveHeaderBytes);
  std::uint8_t* out = mHeader.data();
  std::int32_t at = kCommentAddress;
  std::int32_t wanted = kCommentAddress;
  // Texels are copied at the card's fixed sizes; a texture that is smaller or not loaded yet
  // leaves zeros in its place, and nothing is written past the header block.
  auto put = [&](std::int32_t count, const std::vector<std::uint8_t>* source) {
    wanted += count;
    const std::int32_t room = std::min(count, kCardSaveHeaderBytes - at);
    if (room <= 0) return;
    CopyBounded(out + at, room, source);
    at += room;
  };
  const std::vector<std::uint8_t> comment(mComment.begin(), mComment.begin() + std::min<std::size_t>(mComment.size(), kCommentBytes));
  put(kCommentBytes, &comment);
  if (mBannerHeld) {
    const STextureTexels* banner = TextureTexelsOf(mBannerToken);
    const std::uint32_t format = banner ? banner->format : 0;
    put(ImageBytes(format, 6144), banner ? &banner->texels : nullptr);
    if (format == kTexelFormatC8) put(kPaletteBytes, &banner->palette);
  }
  const STextureTexels* lastPaletted = nullptr;
  for (int i = 0; i < mIconCount; ++i) {
    const STextureTexels* icon = TextureTexelsOf(mIcons[i].token);
    const std::uint32_t format = icon ? icon->format : 0;
    put(ImageBytes(format, 2048), icon ? &icon->texels : nullptr);
    if (format == kTexelFormatC8) lastPaletted = icon;
  }
  if (lastPaletted) put(kPaletteBytes, &lastPaletted->palette);
  if (wanted > kCardSaveHeaderBytes)
    std::fprintf(stderr, "port: memory card: the save's banner and icons need %d bytes, more than the %d of its header; the rest is left out\n",
                 wanted, kCardSaveHeaderBytes);
  WriteBE32(out, CardSaveCrc(out + 4, kCardSaveHeaderBytes - 4));
}

void CCardSaveFile::ClearPresentation() {
  mComment.clear();
  mBannerId = kNoTexture;
  mBannerToken = CToken();
  mBannerHeld = false;
  mBanner = nullptr;
  for (SCardSaveIcon& icon : mIcons) icon = SCardSaveIcon{};
  mIconCount = 0;
}

void CCardSaveFile::SetBanner(std::uint32_t textureId, IObjectStore& store) {
  mBannerId = textureId;
  mBannerToken = store.GetObj(SObjectTag{FourCC("TXTR"), textureId});
  mBannerToken.Lock();
  mBannerHeld = true;
  mBanner = TextureTexelsOf(mBannerToken);
}

void CCardSaveFile::AddIcon(std::uint32_t textureId, std::uint32_t speed, IObjectStore& store) {
  if (mIconCount >= kCardSaveMaxIcons) return;
  SCardSaveIcon& icon = mIcons[mIconCount++];
  icon.textureId = textureId;
  icon.speed = speed & 3u;
  icon.token = store.GetObj(SObjectTag{FourCC("TXTR"), textureId});
  icon.token.Lock();
  icon.texture = TextureTexelsOf(icon.token);
}
