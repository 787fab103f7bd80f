#pragma once
// The engine's texture: a console-format texel image in an ARAM-capable buffer, described by a GX
// texture object and bound to one of the eight texture map slots; and the colour palette of the
// indexed formats.
#include <cstdint>
#include <memory>

#include "engine/foundation/aram_backed_buffer.hpp"
#include "engine/foundation/object_pool.hpp"
#include "gx/gx_types.hpp"

class CInputStream;
class CResourceLoader;
class CDvdRequest;

class CTexturePalette {
 public:
  CTexturePalette(std::uint32_t format, std::uint32_t entryCount);
  // u32 format, u16 width, u16 height, then width x height big-endian entries.
  explicit CTexturePalette(CInputStream& in);
  ~CTexturePalette();
  CTexturePalette(const CTexturePalette&) = delete;
  CTexturePalette& operator=(const CTexturePalette&) = delete;

  void Load();
  void Unlock();
  void Lock() { locked_ = 1; }
  std::uint32_t Format() const { return format_; }
  std::uint32_t EntryCount() const { return entryCount_; }
  std::uint16_t* Entries() { return entries_; }
  std::uint32_t LastLoadFrame() const { return lastLoadFrame_; }

 private:
  std::uint32_t format_ = 0;
  std::uint32_t lastLoadFrame_ = 0;
  std::uint32_t entryCount_ = 0;
  std::uint16_t* entries_ = nullptr;
  GXPaletteObject object_{};
  std::uint8_t locked_ = 0;
};

struct CTextureReload {
  std::int32_t state = 0;  // 0 idle, 1 requested, 2 complete
  std::uint32_t id = 0;
  std::uint32_t readSize = 0;
  std::uint32_t dataSize = 0;
  bool evictAfterReload = false;
  std::unique_ptr<CDvdRequest> request;
  std::uint8_t* fileBuffer = nullptr;
  ~CTextureReload();
};

class CTexture {
 public:
  enum EFlags : std::uint8_t { kPowerOfTwo = 2, kPinned = 4, kResident = 8, kDirty = 16 };
  enum EResidency : std::int32_t {
    kNoData = -1, kInMainMemory = 0, kInARAM = 1, kFreed = 2, kMovingToARAM = 3, kMovingToMain = 4, kReloading = 5
  };

  CTexture(std::uint32_t format, std::uint16_t width, std::uint16_t height, std::uint8_t mipCount);
  // A TXTR resource; a bad one gives the empty texture and one "[res]" line naming the id.
  explicit CTexture(CInputStream& in, std::uint32_t resourceId = 0xFFFFFFFF);
  ~CTexture();
  CTexture(const CTexture&) = delete;
  CTexture& operator=(const CTexture&) = delete;

  void BindToSlot(std::uint32_t slot, std::uint32_t wrap);
  void BindMipLevelToSlot(std::uint32_t level, std::uint32_t slot, std::uint32_t wrap);
  void* LockData(std::uint32_t* size);
  void* GetMipData(std::uint32_t level);
  bool ExtendHeight(std::uint32_t rows);
  bool MakeResident();
  void MoveDataToARAM();
  void Unpin() { flags_ &= ~kPinned; }
  void FreeData(std::uint32_t resourceId);
  bool ReloadFreedData(CResourceLoader& loader);
  EResidency GetResidency() const;
  bool IsDataInTransit() const;
  void DiscardData();
  // Describes the texel data to GX again (after its size or texels changed).
  void InitGxObject();

  std::int32_t Format() const { return format_; }
  std::uint16_t Width() const { return width_; }
  std::uint16_t Height() const { return height_; }
  std::uint8_t MipCount() const { return mipCount_; }
  std::uint8_t BitsPerTexel() const { return bitsPerTexel_; }
  std::uint8_t Flags() const { return flags_; }
  std::uint32_t DataSize() const { return dataSize_; }
  std::uint32_t WrapMode() const { return wrap_; }
  CTexturePalette* Palette() const { return palette_.get(); }
  const GXTextureObject& GxObject() const { return object_; }
  std::uint32_t GxDirectFormat() const { return gxDirect_; }
  std::uint32_t GxIndexedFormat() const { return gxIndexed_; }
  bool HasReloadRecord() const { return reload_ != nullptr; }
  bool IsEmpty() const { return width_ == 0 || height_ == 0; }
  const void* PeekData() const { return buffer_.PeekData(); }
  bool IsRecolourRegistered() const { return recolourRegistered_ != 0; }
  void SetRecolourRegistered(bool registered) { recolourRegistered_ = registered; }

  // Bits per texel of a texel format (0 outside 0..10) and its level byte size.
  static std::uint32_t FormatBits(std::int32_t format);
  static std::uint64_t LevelBytes(std::uint32_t width, std::uint32_t height, std::uint32_t bits);

 private:
  void SetFormat(std::int32_t format);
  void MarkResident(bool resident);
  bool ReadLevels(CInputStream& in, std::uint64_t bytes, std::uint32_t resourceId);
  std::uint64_t LevelSum(std::uint32_t levels) const;
  bool AllocateData(std::uint64_t size);
  void MakeEmpty();

  std::int32_t format_ = -1;
  std::uint16_t width_ = 0;
  std::uint16_t height_ = 0;
  std::uint8_t mipCount_ = 0;
  std::uint8_t bitsPerTexel_ = 0;
  std::uint8_t flags_ = kPinned | kDirty;
  std::uint32_t dataSize_ = 0;
  std::unique_ptr<CTexturePalette> palette_;
  std::unique_ptr<CTextureReload> reload_;
  std::uint32_t gxDirect_ = 4;
  std::uint32_t gxIndexed_ = 9;
  GXTextureObject object_{};
  std::uint32_t wrap_ = 1;
  CARAMBackedBuffer buffer_;
  std::uint32_t lastUseFrame_ = 0;
  std::uint8_t recolourRegistered_ = 0;
};

// Forgets what the bound-texture cache holds for a slot; code that binds to a slot directly
// through GX calls it.
void InvalidateTextureSlot(std::uint32_t slot);
// The frame stamps the state manager sets each frame.
void SetTextureFrameStamp(std::uint32_t stamp);
void SetPaletteFrameStamp(std::uint32_t stamp);
std::uint32_t TextureFrameStamp();

// The TXTR entry of the factory table.
std::unique_ptr<IObj> BuildTexture(const SObjectTag& tag, CInputStream& in, const CVParamTransfer& parameter);
