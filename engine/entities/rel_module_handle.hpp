#pragma once
// The engine's handle on one relocatable module file of the disc: reads the image into the game
// heap while the module is wanted, links it when the image has arrived, and unlinks and frees it
// when nobody wants it any more.
#include <cstdint>
#include <memory>

#include "engine/foundation/rstl/string.hpp"

class CDvdRequest;

class CRelModuleHandle {
 public:
  enum EState : std::int32_t { kLoading = 0, kLinked = 1, kCancelling = 2, kUnloaded = 3 };
  // Header offsets of the image: its BSS size and the size of its fixed part.
  static constexpr std::uint32_t kBssSizeOffset = 32;
  static constexpr std::uint32_t kFixedSizeOffset = 72;
  // The largest BSS an image may ask the handle to add.
  static constexpr std::uint32_t kMaxBssBytes = 16u << 20;

  explicit CRelModuleHandle(const rstl::string& name);
  ~CRelModuleHandle();
  CRelModuleHandle(const CRelModuleHandle&) = delete;
  CRelModuleHandle& operator=(const CRelModuleHandle&) = delete;

  void AddReference() { ++references_; }
  void ReleaseReference() { --references_; }
  void Want() { ++wants_; }
  void Unwant() { --wants_; }
  // One step of the state machine; the module manager calls it every frame.
  void Update();
  bool IsUnloadedAndUnreferenced() const { return state_ == kUnloaded && references_ == 0; }

  EState State() const { return state_; }
  std::uint32_t BufferSize() const { return bufferSize_; }
  const std::uint8_t* Image() const { return image_; }
  const rstl::string& Name() const { return name_; }

 private:
  bool StartLoad();
  void Link();
  void Unlink();
  void Free();
  void FreeBuffer();

  rstl::string name_;
  std::unique_ptr<CDvdRequest> request_;
  std::uint8_t* buffer_ = nullptr;
  std::uint32_t bufferSize_ = 0;
  std::uint8_t* image_ = nullptr;
  std::uint16_t references_ = 0;
  std::uint16_t wants_ = 0;
  EState state_ = kUnloaded;
  std::uint32_t fileLength_ = 0;
};
