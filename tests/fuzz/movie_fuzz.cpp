// libFuzzer target for the movie player's reading of a THP file: the header, the component
// information and the video record are read and checked as the player reads them, then the frames
// are walked from the first by their next-frame sizes (each checked against the file before it is
// used) and every frame is decoded into a ring slot of exactly the sizes the player allocates.
//
// Input layout: the whole file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/graphics/movie_format.hpp"

namespace {

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Reads 32 bytes at `offset` as the disc would: zeros past the end of the file.
std::vector<uint8_t> Read(const uint8_t* data, size_t size, uint64_t offset, uint32_t length) {
  std::vector<uint8_t> out(length, 0);
  if (offset < size) std::memcpy(out.data(), data + offset, std::min<uint64_t>(length, size - offset));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> head = Read(data, size, 0, 64);
  SMovieHeader header = ReadMovieHeader(head.data());
  header.fps = NormalizeMovieRate(header.fps);
  if (uint64_t(header.componentOffset) + 20 > size) return 0;
  const std::vector<uint8_t> info = Read(data, size, header.componentOffset, 32);
  const SMovieComponents components = ReadMovieComponents(info.data());
  if (CheckMovieHeader(header, components, int64_t(size))) return 0;
  uint32_t width = 0, height = 0;
  bool audio = false;
  uint64_t at = uint64_t(header.componentOffset) + 20;
  for (uint32_t i = 0; i < components.count; ++i) {
    if (components.types[i] == 0 && width == 0) {
      const std::vector<uint8_t> record = Read(data, size, at, 32);
      width = Be32(record.data());
      height = Be32(record.data() + 4);
      if (CheckMovieVideo(width, height)) return 0;
      at += 12;
    } else if (components.types[i] == 1) {
      audio = true;
      at += 16;
    } else if (components.types[i] == 0) {
      at += 12;
    }
  }
  // Exactly the player's sizes: a write past them is a fault the sanitizer reports.
  std::vector<uint8_t> y(width ? MovieLumaBytes(width, height) : 0), u(width ? MovieChromaBytes(width, height) : 0),
      v(u.size()), samples(audio ? size_t(header.maxAudioSamples) * 4 : 0);
  SMovieFrame slot;
  slot.y.data = y.empty() ? nullptr : y.data();
  slot.u.data = u.empty() ? nullptr : u.data();
  slot.v.data = v.empty() ? nullptr : v.data();
  slot.audio.data = samples.empty() ? nullptr : samples.data();
  uint32_t frameSize = header.firstFrameSize;
  uint64_t offset = header.firstFrameOffset;
  for (uint32_t frame = 0; frame < std::min<uint32_t>(header.frameCount, 8); ++frame) {
    if (!MovieFrameFits(frameSize, offset, components, int64_t(size))) break;
    // The read buffer is the frame rounded up to 32 bytes, as the disc reads it.
    std::vector<uint8_t> buffer = Read(data, size, offset, (frameSize + 31) & ~31u);
    DecodeMovieFrameInto(slot, buffer.data(), frameSize, components, width, height, header.maxAudioSamples);
    if (slot.audioCount > header.maxAudioSamples) std::abort();
    offset += frameSize;
    frameSize = Be32(buffer.data());
  }
  int32_t dx, dy;
  MovieDrawInsets(int32_t(width), int32_t(height), 640, 480, 0, dx, dy);
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: engine/graphics/movie_format.cpp
// fuzz-sources: extern/ruvive/lib/thp/thp_video.cpp extern/ruvive/lib/thp/thp_audio.cpp
// fuzz-max-len: 65536
