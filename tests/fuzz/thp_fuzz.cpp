// libFuzzer target for the movie decoders: the video component (a restricted baseline JPEG
// picture) and the audio component (4-bit ADPCM), both through their size-checked entry points.
//
// Input layout: one control byte (bit 0: audio, else video; bit 1: planar audio layout; bits 2-7:
// the largest picture size as (n + 1) x 16 pixels a side), then the component.
#include "thp/thp.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  const uint8_t* component = data + 1;
  const size_t length = size - 1;
  if (control & 1) {
    std::vector<int16_t> out(2 * 4096);
    const uint32_t samples = ruvive_thp_decode_audio(out.data(), out.size(), component, length,
                                                     (control & 2) ? THP_AUDIO_PLANAR : THP_AUDIO_INTERLEAVED);
    if (2 * size_t(samples) > out.size()) std::abort();
    return 0;
  }
  const uint16_t side = uint16_t(((control >> 2) + 1) * 16);
  const size_t luma = ruvive::thp::plane_size(side, side);
  const size_t chroma = ruvive::thp::plane_size(side / 2, side / 2);
  // Exactly the planes' sizes: a write past them is a fault the sanitizer reports.
  std::vector<uint8_t> y(luma), u(chroma), v(chroma);
  THPInitDecoder();
  ruvive_thp_decode_video(component, length, y.data(), u.data(), v.data(), side, side);
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: extern/ruvive/lib/thp/thp_video.cpp extern/ruvive/lib/thp/thp_audio.cpp
