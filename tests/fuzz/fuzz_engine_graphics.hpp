#pragma once
// What a fuzz target that links the engine's graphics libraries needs beside them: a game heap, the
// recording fake GX in place of the kit's GX (tests/engine/graphics_gx/recording_gx.cpp, a source of
// the target), and the engine's log lines kept out of the fuzzer's log. Include from exactly one
// source of the target.
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/foundation/resource_loader.hpp"
#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/model.hpp"
#include "engine/graphics/scratch_heap.hpp"
#include "tests/engine/graphics_gx/recording_gx.hpp"
#include "tests/fuzz/fuzz_heap.hpp"

namespace fuzz {

// The engine reports bad input with a line on stderr per bad resource: over a run that is millions
// of lines. While an input runs, stderr goes to /dev/null; sanitizer reports go to the real stderr
// all along, so a failure is still reported in full.
class QuietStderr {
 public:
  QuietStderr() {
    static const int saved = [] {
      const int fd = dup(2);
      __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
      return fd;
    }();
    static const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    saved_ = saved;
    std::fflush(stderr);
    dup2(null, 2);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    dup2(saved_, 2);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

// A fresh graphics state for each input: the engine's GX state and cache, an empty call record, a
// GPU that has reached every token, and a scratch heap for skinned models.
inline void ResetGraphics() {
  alignas(32) static std::uint8_t scratch[64 << 10];
  CGfx::ResetForTest();
  CGxCache::ResetAllState();
  recording_gx::Clear();
  recording_gx::SetReachedToken(0xFFFF);
  SetScratchHeap(scratch, sizeof scratch);
}

// A CMDL model built from a copy of the bytes in a game-heap block, as the resource factory builds
// it (null when the heap has no room).
inline std::unique_ptr<CModel> BuildModel(const std::uint8_t* data, std::size_t size) {
  std::uint8_t* bytes = AllocResourceBuffer(std::uint32_t(size));
  if (!bytes) return nullptr;
  if (size) std::memcpy(bytes, data, size);
  SetModelBuildContext(0x1234, -1, -1);
  auto model = std::make_unique<CModel>(bytes, std::uint32_t(size), nullptr);
  SetModelBuildContext(0xFFFFFFFF, -1, -1);
  return model;
}

}  // namespace fuzz
