#include "engine/graphics/texture.hpp"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>

#include "engine/foundation/dvd_requests.hpp"
#include "engine/foundation/game_allocator.hpp"
#include "engine/foundation/gpu_free_queue.hpp"
#include "engine/foundation/resource_loader.hpp"
#include "engine/foundation/streams.hpp"
#include "gx/gx.hpp"
#include "platform/crash_handler.hpp"
#include "platform/textures/recolour_interim.hpp"

namespace {

// The identity of what is bound to each slot: the texture's address plus its wrap mode.
struct SBinding {
  const CTexture* texture = nullptr;
  std::uint32_t wrap = 0;
};
SBinding gBound[8];
std::uint32_t gTextureStamp = 0;
std::uint32_t gPaletteStamp = 0;

struct SFormatInfo {
  std::uint32_t bits;
  std::uint32_t gx;
};
constexpr SFormatInfo kFormats[11] = {{4, 0}, {8, 1}, {8, 2}, {16, 3}, {4, 8},  {8, 9},
                                      {16, 10}, {16, 4}, {16, 5}, {32, 6}, {4, 14}};

bool Indexed(std::int32_t format) { return format >= 4 && format <= 6; }

void ForgetTexture(const CTexture* texture) {
  for (SBinding& b : gBound) {
    if (b.texture == texture) b = SBinding{};
  }
}

std::uint8_t* HeapBytes(std::uint64_t size, const char* what) {
  if (size == 0 || size > 0x7FFFFFFF) return nullptr;
  const CAllocCallStack label(__LINE__, "texture.cpp", what);
  return static_cast<std::uint8_t*>(GameHeapAlloc(size, 0, 0, 0, &label));
}

// At most as many levels as halving the larger side down to one texel allows, and GX's eleven.
std::uint32_t MaxLevels(std::uint32_t width, std::uint32_t height) {
  std::uint32_t levels = 1;
  for (std::uint32_t side = std::max(width, height); side > 1; side >>= 1) ++levels;
  return std::min(levels, 11u);
}

}  // namespace

void InvalidateTextureSlot(std::uint32_t slot) {
  if (slot < 8) gBound[slot] = SBinding{};
}
void SetTextureFrameStamp(std::uint32_t stamp) { gTextureStamp = stamp; }
void SetPaletteFrameStamp(std::uint32_t stamp) { gPaletteStamp = stamp; }
std::uint32_t TextureFrameStamp() { return gTextureStamp; }

CTexturePalette::CTexturePalette(std::uint32_t format, std::uint32_t entryCount)
    : format_(format), lastLoadFrame_(gPaletteStamp - 2), entryCount_(entryCount) {
  entries_ = reinterpret_cast<std::uint16_t*>(HeapBytes(std::uint64_t{entryCount} * 2, "CTexturePalette"));
  if (!entries_) entryCount_ = 0;
  GXInitPaletteObject(&object_, entries_, format_, std::uint16_t(entryCount_));
}

CTexturePalette::CTexturePalette(CInputStream& in) : lastLoadFrame_(gPaletteStamp - 2) {
  format_ = in.ReadU32();
  const std::uint32_t width = in.ReadU16();
  const std::uint32_t height = in.ReadU16();
  entryCount_ = width * height;
  entries_ = reinterpret_cast<std::uint16_t*>(HeapBytes(std::uint64_t{entryCount_} * 2, "CTexturePalette"));
  if (!entries_) entryCount_ = 0;
  // The entries stay big-endian: GX reads them as console data.
  if (entries_) in.ReadBytes(entries_, entryCount_ * 2);
  GXInitPaletteObject(&object_, entries_, format_, std::uint16_t(std::min<std::uint32_t>(entryCount_, 0xFFFF)));
}

CTexturePalette::~CTexturePalette() {
  if (!entries_) return;
  if (lastLoadFrame_ + 2 > gPaletteStamp && lastLoadFrame_ <= gPaletteStamp) FreeAfterGpu(1, entries_);
  else GameHeapFree(entries_);
}

void CTexturePalette::Load() {
  GXBindPaletteObject(&object_, 0);
  lastLoadFrame_ = gPaletteStamp;
}

void CTexturePalette::Unlock() {
  GXSetPaletteObjectData(&object_, entries_);
  locked_ = 0;
}

CTextureReload::~CTextureReload() {
  if (request) request->RequestCancel();
  request.reset();
  if (fileBuffer) GameHeapFree(fileBuffer);
}

std::uint32_t CTexture::FormatBits(std::int32_t format) {
  return format >= 0 && format <= 10 ? kFormats[format].bits : 0;
}

std::uint64_t CTexture::LevelBytes(std::uint32_t width, std::uint32_t height, std::uint32_t bits) {
  return std::uint64_t((width + 3) & ~3u) * ((height + 3) & ~3u) * bits / 8;
}

std::uint64_t CTexture::LevelSum(std::uint32_t levels) const {
  std::uint64_t sum = 0;
  for (std::uint32_t i = 0; i < levels && i < 32; ++i) sum += LevelBytes(width_ >> i, height_ >> i, bitsPerTexel_);
  return sum;
}

void CTexture::SetFormat(std::int32_t format) {
  format_ = format;
  bitsPerTexel_ = std::uint8_t(FormatBits(format));
  gxDirect_ = 4;
  gxIndexed_ = 9;
  if (format >= 0 && format <= 10) {
    if (Indexed(format)) gxIndexed_ = kFormats[format].gx;
    else gxDirect_ = kFormats[format].gx;
  }
}

bool CTexture::AllocateData(std::uint64_t size) {
  std::uint8_t* data = HeapBytes(size, "CTexture");
  if (!data) return false;
  dataSize_ = std::uint32_t(size);
  buffer_ = CARAMBackedBuffer(data, dataSize_, true);
  MarkResident(true);
  return true;
}

void CTexture::MakeEmpty() {
  width_ = height_ = 0;
  mipCount_ = 0;
  dataSize_ = 0;
  palette_.reset();
  buffer_ = CARAMBackedBuffer();
  flags_ = kPinned | kDirty;
}

CTexture::CTexture(std::uint32_t format, std::uint16_t width, std::uint16_t height, std::uint8_t mipCount)
    : width_(width), height_(height), mipCount_(mipCount) {
  SetFormat(std::int32_t(format));
  const std::uint32_t gxFormat = Indexed(format_) ? gxIndexed_ : gxDirect_;
  const std::uint64_t size =
      std::max<std::uint64_t>(GXGetTextureByteSize(width, height, gxFormat, mipCount > 1, mipCount > 1 ? 11 : 0),
                              LevelSum(std::max<std::uint32_t>(mipCount, 1)));
  if (size == 0) {
    MakeEmpty();  // the built-in empty texture (format -1, 0 x 0): nothing to allocate
  } else if (!AllocateData(size)) {
    std::fprintf(stderr, "[res] texture %ux%u format %u: %llu bytes could not be allocated; empty texture\n",
                 unsigned(width), unsigned(height), format, static_cast<unsigned long long>(size));
    MakeEmpty();
  }
  InitGxObject();
}

CTexture::CTexture(CInputStream& in, std::uint32_t resourceId) {
  const std::uint32_t format = in.ReadU32();
  const std::uint32_t width = in.ReadU16();
  const std::uint32_t height = in.ReadU16();
  const std::uint32_t mipWord = in.ReadU32();
  const char* fault = nullptr;
  if (format > 10) fault = "unknown texel format";
  else if (width == 0 || height == 0) fault = "zero size";
  else if ((mipWord & 0xFF) == 0 || (mipWord & 0xFF) > MaxLevels(width, height)) fault = "more mip levels than its size has";
  else if (in.Failed() || in.Remaining() == 0) fault = "cut off";
  if (!fault && Indexed(std::int32_t(format))) {
    // The palette block: its entries must be present in the data.
    const std::uint8_t* head = in.Cursor();
    const std::uint32_t left = in.Remaining();
    const std::uint64_t entries = left >= 8 ? std::uint64_t((head[4] << 8) | head[5]) * ((head[6] << 8) | head[7]) : 0;
    if (left < 8 || entries == 0 || 8 + entries * 2 > left) fault = "palette past the data";
    else palette_ = std::make_unique<CTexturePalette>(in);
    if (palette_ && palette_->EntryCount() == 0) fault = "palette could not be allocated";
  }
  width_ = std::uint16_t(width);
  height_ = std::uint16_t(height);
  mipCount_ = std::uint8_t(mipWord);
  SetFormat(std::int32_t(format));
  const std::uint64_t levels = fault ? 0 : LevelSum(mipCount_);
  if (!fault && levels > in.Remaining()) fault = "texel data past the end";
  if (!fault) {
    const std::uint32_t gxFormat = Indexed(format_) ? gxIndexed_ : gxDirect_;
    const std::uint64_t size = std::max<std::uint64_t>(
        GXGetTextureByteSize(width_, height_, gxFormat, mipCount_ > 1, mipCount_ > 1 ? 11 : 0), levels);
    if (!AllocateData(size)) fault = "texel memory could not be allocated";
  }
  if (!fault) ReadLevels(in, levels, resourceId);
  if (fault) {
    std::fprintf(stderr, "[res] TXTR %08x: %s (format %u, %ux%u, %u mip levels); empty texture\n", resourceId, fault,
                 format, width, height, mipWord & 0xFF);
    MakeEmpty();
    SetFormat(std::int32_t(format));
  }
  InitGxObject();
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

bool CTexture::ReadLevels(CInputStream& in, std::uint64_t bytes, std::uint32_t) {
  std::uint8_t* data = static_cast<std::uint8_t*>(buffer_.GetData());
  if (!data || bytes > dataSize_) return false;
  for (std::uint64_t done = 0; done < bytes;) {
    const std::uint32_t chunk = std::uint32_t(std::min<std::uint64_t>(256, bytes - done));
    in.ReadBytes(data + done, chunk);
    done += chunk;
  }
  return true;
}

CTexture::~CTexture() {
  if (recolourRegistered_) UnregisterRecolourTexture(this);
  ForgetTexture(this);
  if (buffer_.State() == CARAMBackedBuffer::kResident && buffer_.PeekData()) GXRuviveInvalidateTexData(buffer_.PeekData());
  MarkResident(false);
  // The buffer frees its block after the GPU has finished the frame.
}

void CTexture::MarkResident(bool resident) {
  if (resident) flags_ |= kResident;
  else flags_ = std::uint8_t((flags_ & ~kResident) | kDirty);
}

void CTexture::InitGxObject() {
  const bool pow2 = width_ != 0 && height_ != 0 && (width_ & (width_ - 1)) == 0 && (height_ & (height_ - 1)) == 0;
  if (pow2) flags_ |= kPowerOfTwo;
  else {
    flags_ &= ~kPowerOfTwo;
    wrap_ = 0;
  }
  void* data = buffer_.GetData();
  if (data) {
    MarkResident(true);
    GXRuviveInvalidateTexData(data);
  }
  const bool mipmapped = mipCount_ >= 2;
  if (Indexed(format_)) {
    GXInitIndexedTextureObject(&object_, data, width_, height_, gxIndexed_, wrap_, wrap_, mipmapped, 0);
  } else {
    GXInitTextureObject(&object_, data, width_, height_, gxDirect_, wrap_, wrap_, mipmapped);
    GXSetTextureObjectFilter(&object_, mipmapped ? 5 : 1, 1, 0.0f, float(mipCount_ > 0 ? mipCount_ - 1 : 0), 0.0f,
                             false, false, mipmapped ? 2 : 0);
  }
  flags_ |= kDirty;
  ForgetTexture(this);
}

void CTexture::BindToSlot(std::uint32_t slot, std::uint32_t wrap) {
  if (slot >= 8 || IsEmpty() || buffer_.State() == CARAMBackedBuffer::kEmpty) return;
  SBinding& entry = gBound[slot];
  if (entry.texture == this && entry.wrap == wrap) return;
  if (flags_ & kDirty) {
    RecordCrumb("texture bound: data=%p %ux%u fmt=%u", buffer_.PeekData(), unsigned(width_), unsigned(height_),
                unsigned(gxDirect_));
    MarkResident(true);
    if (palette_) palette_->Load();  // an indexed texture stays dirty: its palette loads at every bind
    else flags_ &= ~kDirty;
    GXSetTextureObjectData(&object_, buffer_.GetData());
    if (recolourRegistered_) GXSetTextureObjectUserData(&object_, this);
  }
  if (wrap != wrap_ && (flags_ & kPowerOfTwo)) {
    wrap_ = wrap;
    GXSetTextureObjectWrap(&object_, wrap, wrap);
  }
  GXBindTextureObject(&object_, slot);
  entry = SBinding{this, wrap};
  lastUseFrame_ = gTextureStamp;
}

void CTexture::BindMipLevelToSlot(std::uint32_t level, std::uint32_t slot, std::uint32_t wrap) {
  if (slot >= 8 || level >= mipCount_ || IsEmpty()) return;
  std::uint64_t offset = 0;
  for (std::uint32_t i = 0; i < level; ++i) {
    offset += (LevelBytes(width_ >> i, height_ >> i, bitsPerTexel_) + 31) & ~std::uint64_t{31};
  }
  std::uint8_t* data = static_cast<std::uint8_t*>(buffer_.GetData());
  if (!data || offset >= dataSize_) return;
  static GXTextureObject levelObject;
  GXInitTextureObject(&levelObject, data + offset, std::uint16_t(std::max(width_ >> level, 1)),
                      std::uint16_t(std::max(height_ >> level, 1)), gxDirect_, wrap, wrap, false);
  GXSetTextureObjectFilter(&levelObject, 1, 1, 0.0f, 0.0f, 0.0f, false, false, 0);
  if (palette_) palette_->Load();
  GXBindTextureObject(&levelObject, slot);
  InvalidateTextureSlot(slot);
}

void* CTexture::LockData(std::uint32_t* size) {
  if (size) *size = (dataSize_ + 31) & ~31u;
  MarkResident(true);
  flags_ |= kDirty;
  return buffer_.GetData();
}

void* CTexture::GetMipData(std::uint32_t level) {
  std::uint8_t* data = static_cast<std::uint8_t*>(buffer_.GetData());
  if (!data) return nullptr;
  std::uint64_t offset = 0;
  for (std::uint32_t i = 0; i < level && i < 32; ++i) {
    offset += std::uint64_t(std::max(width_ >> i, 1)) * std::max(height_ >> i, 1) * bitsPerTexel_ / 8;
  }
  return offset < dataSize_ ? data + offset : nullptr;
}

bool CTexture::ExtendHeight(std::uint32_t rows) {
  if (format_ != 4 || mipCount_ != 1 || (width_ & 7) || (height_ & 7) || reload_ || rows == 0 || (rows & 7)) return false;
  if (std::uint32_t(height_) + rows > 0xFFFF) return false;
  const std::uint32_t newSize = GXGetTextureByteSize(width_, std::uint16_t(height_ + rows), gxIndexed_, false, 0);
  void* old = buffer_.GetData();
  if (!old || newSize < dataSize_) return false;
  std::uint8_t* grown = HeapBytes(newSize, "CTexture");
  if (!grown) return false;
  std::memcpy(grown, old, dataSize_);
  std::memset(grown + dataSize_, 0, newSize - dataSize_);
  GXWaitDrawDone();
  MarkResident(false);
  buffer_ = CARAMBackedBuffer(grown, newSize, true);
  height_ = std::uint16_t(height_ + rows);
  dataSize_ = newSize;
  return true;
}

bool CTexture::MakeResident() {
  if (buffer_.State() == CARAMBackedBuffer::kResident) return true;
  flags_ |= kDirty;
  if (buffer_.State() == CARAMBackedBuffer::kEmpty) return false;
  lastUseFrame_ = gTextureStamp;
  MarkResident(true);
  return buffer_.MakeResident();
}

void CTexture::MoveDataToARAM() {
  flags_ |= kDirty;
  if ((flags_ & kPinned) || buffer_.State() == CARAMBackedBuffer::kEmpty) return;
  if (std::int64_t(lastUseFrame_) >= std::int64_t(gTextureStamp) - 1) return;
  buffer_.Evict();
  if (buffer_.State() != CARAMBackedBuffer::kResident) {
    MarkResident(false);
    ForgetTexture(this);
  }
}

void CTexture::FreeData(std::uint32_t resourceId) {
  if (reload_) {
    const bool evict = reload_->evictAfterReload;
    reload_ = std::make_unique<CTextureReload>();
    reload_->id = resourceId;
    reload_->dataSize = dataSize_;
    reload_->evictAfterReload = evict;
    return;
  }
  GXWaitDrawDone();
  RecordCrumb("texture freed: id=%08x %ux%u fmt=%u", resourceId, unsigned(width_), unsigned(height_),
              unsigned(gxDirect_));
  const CARAMBackedBuffer::EState state = buffer_.State();
  const bool evict = state == CARAMBackedBuffer::kInARAM || state == CARAMBackedBuffer::kToARAM;
  GXSetTextureObjectData(&object_, nullptr);
  for (std::uint32_t slot = 0; slot < 8; ++slot) {
    if (gBound[slot].texture == this) GXBindTextureObject(&object_, slot);
  }
  ForgetTexture(this);
  if (buffer_.PeekData()) GXRuviveInvalidateTexData(buffer_.PeekData());
  buffer_ = CARAMBackedBuffer();
  reload_ = std::make_unique<CTextureReload>();
  reload_->id = resourceId;
  reload_->dataSize = dataSize_;
  reload_->evictAfterReload = evict;
  flags_ |= kDirty;
}

bool CTexture::ReloadFreedData(CResourceLoader& loader) {
  if (!reload_) return true;
  flags_ |= kDirty;
  const SObjectTag tag{FourCC("TXTR"), reload_->id};
  if (reload_->state == 0) {
    reload_->readSize = loader.GetResourceSize(tag);
    reload_->fileBuffer = HeapBytes((std::uint64_t{reload_->readSize} + 31) & ~std::uint64_t{31}, "CTextureReload");
    if (!reload_->fileBuffer) return false;
    reload_->request = loader.LoadResourceAsync(tag, reload_->fileBuffer);
    reload_->state = 1;
    return false;
  }
  if (reload_->state == 1 && reload_->request && !reload_->request->IsComplete()) return false;
  reload_->request.reset();
  std::unique_ptr<CInputStream> in = loader.LoadResourceFromBuffer(tag, reload_->fileBuffer);
  const std::uint32_t format = in->ReadU32();
  in->ReadU16();
  in->ReadU16();
  in->ReadU32();  // the full mip count word
  if (Indexed(std::int32_t(format))) {
    in->ReadU32();
    const std::uint32_t entries = std::uint32_t(in->ReadU16()) * in->ReadU16();
    in->Read(nullptr, entries * 2);
  }
  const std::uint64_t levels = LevelSum(mipCount_);
  bool ok = false;
  std::uint8_t* data = HeapBytes(dataSize_, "CTexture");
  if (data && levels <= dataSize_ && levels <= in->Remaining()) {
    in->ReadBytes(data, std::uint32_t(levels));
    ok = true;
  } else if (data) {
    std::fprintf(stderr, "[res] TXTR %08x: the reloaded data does not match the texture; left empty\n", reload_->id);
    GameHeapFree(data);
    data = nullptr;
  }
  in.reset();
  const bool evict = reload_->evictAfterReload;
  reload_.reset();
  if (ok) {
    buffer_ = CARAMBackedBuffer(data, dataSize_, true);
    InitGxObject();
    if (evict) buffer_.Evict();
  }
  return true;
}

CTexture::EResidency CTexture::GetResidency() const {
  if (reload_) return reload_->state == 1 ? kReloading : kFreed;
  switch (buffer_.State()) {
    case CARAMBackedBuffer::kResident: return kInMainMemory;
    case CARAMBackedBuffer::kInARAM: return kInARAM;
    case CARAMBackedBuffer::kToARAM: case CARAMBackedBuffer::kFromARAMSentOut: return kMovingToARAM;
    case CARAMBackedBuffer::kFromARAM: case CARAMBackedBuffer::kToARAMWantedBack: return kMovingToMain;
    default: return kNoData;
  }
}

bool CTexture::IsDataInTransit() const {
  const CARAMBackedBuffer::EState s = buffer_.State();
  return !(flags_ & kPinned) && s >= CARAMBackedBuffer::kToARAM && s <= CARAMBackedBuffer::kFromARAMSentOut;
}

void CTexture::DiscardData() {
  if (buffer_.State() == CARAMBackedBuffer::kEmpty) return;
  if (void* data = buffer_.TakeData()) FreeAfterGpu(1, data);
}

std::unique_ptr<IObj> BuildTexture(const SObjectTag& tag, CInputStream& in, const CVParamTransfer&) {
  auto texture = std::make_unique<CTexture>(in, tag.id);
  CTexture* raw = texture.get();
  raw->SetRecolourRegistered(RegisterRecolourTexture(raw, tag.id, raw->Width(), raw->Height()));
  return TObjOwnerDerivedFromIObj<CTexture>::Make(std::move(texture));
}
