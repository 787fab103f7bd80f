#include "engine/entities/rel_module_handle.hpp"

#include <cstring>

#include "engine/foundation/dvd_requests.hpp"
#include "engine/foundation/game_allocator.hpp"
#include "log.hpp"
#include "rel/compiled_modules.hpp"

namespace {
constexpr ruvive::LogModule kLog{"rel"};

std::uint32_t RoundUp32(std::uint32_t n) { return (n + 31u) & ~31u; }

std::uint32_t ReadBigEndian32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

std::uint8_t* AllocateImage(std::uint32_t size) {
  return static_cast<std::uint8_t*>(GameNewLabelled(size, "??(??)", "UnknownType"));
}
}  // namespace

CRelModuleHandle::CRelModuleHandle(const rstl::string& name) : name_(name) {}

CRelModuleHandle::~CRelModuleHandle() {
  if (state_ != kUnloaded) Update();
  FreeBuffer();
  request_.reset();
}

void CRelModuleHandle::Update() {
  switch (state_) {
    case kLoading:
      if (request_ && request_->IsComplete()) {
        state_ = kLinked;
        Link();
      } else if (wants_ == 0) {
        if (request_) request_->RequestCancel();
        state_ = kCancelling;
      }
      return;
    case kLinked:
      if (wants_ == 0) {
        Unlink();
        state_ = kUnloaded;
      }
      return;
    case kCancelling:
      if (request_ && !request_->IsComplete()) return;
      Free();
      state_ = kUnloaded;
      [[fallthrough]];
    case kUnloaded:
      if (wants_ > 0) state_ = StartLoad() ? kLoading : kLinked;
      return;
  }
}

bool CRelModuleHandle::StartLoad() {
  if (!CDvdFile::FileExists(name_.c_str())) return false;
  CDvdFile file(name_.c_str());
  fileLength_ = file.Length() > 0 ? static_cast<std::uint32_t>(file.Length()) : 0;
  const std::uint32_t size = RoundUp32(fileLength_);
  std::uint8_t* block = AllocateImage(size);
  FreeBuffer();
  buffer_ = block;
  image_ = block;
  bufferSize_ = block ? size : 0;
  GameHeapAdjustExternalBytes(static_cast<std::int32_t>(bufferSize_));
  request_ = file.AsyncSeekRead(buffer_, bufferSize_, 0, 0);
  return true;
}

void CRelModuleHandle::Link() {
  // The header must lie inside the file, its fixed part too, and the BSS must be of a sane size;
  // otherwise the module is linked without room added.
  bool grow = false;
  std::uint32_t fixed = 0;
  std::uint32_t bss = 0;
  if (!image_ || fileLength_ < kFixedSizeOffset + 4) {
    kLog.error("module {}: the image is too short for its header ({} bytes); linked without its BSS", name_.c_str(),
               fileLength_);
  } else {
    bss = ReadBigEndian32(image_ + kBssSizeOffset);
    const std::uint32_t fixedSize = ReadBigEndian32(image_ + kFixedSizeOffset);
    if (fixedSize > fileLength_ || bss > kMaxBssBytes) {
      kLog.error("module {}: the header asks for a fixed part of {} and a BSS of {} bytes in a {}-byte image; "
                 "linked without its BSS",
                 name_.c_str(), fixedSize, bss, fileLength_);
    } else {
      fixed = RoundUp32(fixedSize);
      grow = bufferSize_ - fixed < bss;
    }
  }
  if (grow) {
    const std::uint32_t size = fixed + RoundUp32(bss);
    std::uint8_t* block = AllocateImage(size);
    if (block) {
      std::memcpy(block, buffer_, bufferSize_);
      GameHeapAdjustExternalBytes(static_cast<std::int32_t>(size) - static_cast<std::int32_t>(bufferSize_));
      GameHeapFree(buffer_);
      buffer_ = block;
      image_ = block;
      bufferSize_ = size;
    }
  }
  OSLinkCompiledModule(name_.c_str());
}

void CRelModuleHandle::Unlink() {
  if (image_) OSUnlinkCompiledModule(name_.c_str());
  Free();
}

void CRelModuleHandle::Free() {
  request_.reset();
  FreeBuffer();
}

void CRelModuleHandle::FreeBuffer() {
  if (buffer_) {
    GameHeapAdjustExternalBytes(-static_cast<std::int32_t>(bufferSize_));
    GameHeapFree(buffer_);
  }
  buffer_ = nullptr;
  image_ = nullptr;
  bufferSize_ = 0;
}
