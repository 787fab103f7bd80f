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

}  // namespace fuzz
