// libFuzzer target for the sound library's audio groups: the input is split into group data,
// sample data, a sample directory and project data, pushed with their sizes, every effect of the
// group is started and the library runs 40 frames of its macros before the group is popped.
//
// Input layout: four 16-bit sizes (group, samples, directory, project), a 16-bit group id, then
// the four blocks in that order (short blocks take what is left).
#include "tests/fuzz/fuzz_kit.hpp"
#include "musyx/musyx.hpp"
#include "musyx/musyx_data.hpp"

#include <SDL3/SDL_hints.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    SDL_SetHint("SDL_AUDIO_DRIVER", "no-such-driver");  // frames run here and on the pacer
    return mxInit(16, 16, 16, 2, 0, 1 << 20) == 0;
  }();
  if (!started || size < 10) return 0;
  uint16_t sizes[5];
  std::memcpy(sizes, data, sizeof sizes);
  data += 10;
  size -= 10;
  std::vector<uint8_t> blocks[4];
  for (int i = 0; i < 4; ++i) {
    const size_t n = std::min<size_t>(sizes[i], size);
    blocks[i].assign(data, data + n);
    data += n;
    size -= n;
  }
  // The directory is read in place as 4-byte aligned records; vector storage is aligned.
  if (!mxPushGroup(blocks[0].data(), blocks[0].size(), sizes[4], blocks[1].data(), blocks[1].size(), blocks[2].data(),
                   blocks[2].size(), blocks[3].data(), blocks[3].size())) {
    return 0;
  }
  mxVolume(127, 0, 255);
  for (uint32_t effect = 0; effect < 64; ++effect) mxFxStart(static_cast<uint16_t>(effect), 255, 255, 0);
  for (int frame = 0; frame < 40; ++frame) mxFrame();
  mxPopGroup();
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: extern/ruvive/lib/musyx/*.cpp extern/ruvive/lib/log.cpp
// fuzz-libs: @sdl3 -lfmt
