#include "engine/graphics/movie_format.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/graphics/big_endian_bytes.hpp"
#include "thp/thp.hpp"

namespace {

std::uint32_t Align(std::uint32_t value, std::uint32_t to) { return (value + to - 1) / to * to; }

}  // namespace

const std::uint16_t kMovieVolumeCurve[128] = {
#define V(i) std::uint16_t((32768ull * (i) * (i)) / 16129)
#define V8(i) V(i), V(i + 1), V(i + 2), V(i + 3), V(i + 4), V(i + 5), V(i + 6), V(i + 7)
    V8(0),  V8(8),  V8(16), V8(24), V8(32), V8(40),  V8(48),  V8(56),
    V8(64), V8(72), V8(80), V8(88), V8(96), V8(104), V8(112), V8(120),
#undef V8
#undef V
};

// ---- formats ----

SMovieHeader ReadMovieHeader(const std::uint8_t* b) {
  SMovieHeader h;
  h.version = LoadBe32(b + 4);
  h.maxFrameSize = LoadBe32(b + 8);
  h.maxAudioSamples = LoadBe32(b + 12);
  h.fps = LoadBeF32(b + 16);
  h.frameCount = LoadBe32(b + 20);
  h.firstFrameSize = LoadBe32(b + 24);
  h.dataSize = LoadBe32(b + 28);
  h.componentOffset = LoadBe32(b + 32);
  h.frameTableOffset = LoadBe32(b + 36);
  h.firstFrameOffset = LoadBe32(b + 40);
  h.lastFrameOffset = LoadBe32(b + 44);
  return h;
}

SMovieComponents ReadMovieComponents(const std::uint8_t* b) {
  SMovieComponents c;
  c.count = LoadBe32(b);
  std::memcpy(c.types, b + 4, 16);
  return c;
}

float NormalizeMovieRate(float fps) {
  if (std::fabs(fps - 29.97f) < 1e-5f) return 30.0f;
  if (std::fabs(fps - 59.94f) < 1e-5f) return 60.0f;
  return fps;
}

const char* CheckMovieHeader(const SMovieHeader& h, const SMovieComponents& c, std::int64_t fileLength) {
  if (h.frameCount == 0) return "no frames";
  if (!(h.fps > 0.0f) || !std::isfinite(h.fps)) return "the frame rate is not positive";
  if (c.count == 0 || c.count > 16) return "the component count is not 1 to 16";
  if (h.maxAudioSamples > kMaxMovieAudioSamples) return "the audio samples per frame are too many";
  // Every frame holds at least its two leading words and its size table.
  if (fileLength <= 0 || h.frameCount > std::uint64_t(fileLength) / (kMovieFrameLeadBytes + 4ull * c.count))
    return "more frames than the file can hold";
  if (!MovieFrameFits(h.firstFrameSize, h.firstFrameOffset, c, fileLength))
    return "the first frame is smaller than its size table or lies past the end of the file";
  return nullptr;
}

const char* CheckMovieVideo(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return "the picture is empty";
  if (width > kMaxMovieWidth || height > kMaxMovieHeight) return "the picture is larger than 1024 x 1024";
  return nullptr;
}

bool MovieFrameFits(std::uint32_t size, std::uint64_t offset, const SMovieComponents& c, std::int64_t fileLength) {
  const std::uint64_t lead = kMovieFrameLeadBytes + 4ull * std::min<std::uint32_t>(c.count, 16);
  return size >= lead && fileLength >= 0 && offset + size <= std::uint64_t(fileLength);
}

bool SplitMovieFrame(const std::uint8_t* frame, std::uint32_t size, const SMovieComponents& c,
                     SMovieComponentData* out) {
  const std::uint32_t count = std::min<std::uint32_t>(c.count, 16);
  const std::uint64_t lead = kMovieFrameLeadBytes + 4ull * count;
  if (!frame || size < lead) return false;
  std::uint64_t at = lead;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t bytes = LoadBe32(frame + kMovieFrameLeadBytes + 4 * i);
    if (bytes > size - at) return false;
    out[i] = {c.types[i], frame + at, bytes};
    at += bytes;
  }
  return true;
}

std::size_t MovieLumaBytes(std::uint32_t width, std::uint32_t height) {
  return std::size_t(Align(height, 4)) * Align(width, 8);
}
std::size_t MovieChromaBytes(std::uint32_t width, std::uint32_t height) {
  return std::size_t(Align((height + 1) / 2, 4)) * Align((width + 1) / 2, 8);
}

bool DecodeMovieFrameInto(SMovieFrame& slot, const std::uint8_t* frame, std::uint32_t size,
                          const SMovieComponents& c, std::uint32_t width, std::uint32_t height,
                          std::uint32_t maxAudioSamples) {
  slot.audioCount = 0;
  slot.audioPosition = 0;
  SMovieComponentData parts[16];
  if (!SplitMovieFrame(frame, size, c, parts)) return false;
  bool ok = true;
  for (std::uint32_t i = 0; i < std::min<std::uint32_t>(c.count, 16); ++i) {
    const SMovieComponentData& part = parts[i];
    if (part.type == 1) {
      if (!slot.audio.data) continue;
      slot.audioCount = ruvive_thp_decode_audio(reinterpret_cast<std::int16_t*>(slot.audio.data),
                                                std::size_t(maxAudioSamples) * 2, part.data, part.size,
                                                THP_AUDIO_INTERLEAVED);
      slot.audioPosition = 0;
      if (slot.audioCount == 0 && part.size != 0) ok = false;
    } else if (part.type == 0) {
      if (!slot.y.data || width == 0 || height == 0) continue;
      if (ruvive_thp_decode_video(part.data, part.size, slot.y.data, slot.u.data, slot.v.data,
                                  std::uint16_t(width), std::uint16_t(height)) != THP_VIDEO_OK)
        ok = false;
    }
  }
  return ok;
}

void MovieDrawInsets(std::int32_t W, std::int32_t H, std::int32_t w, std::int32_t h, std::int32_t aspectOption,
                     std::int32_t& dx, std::int32_t& dy) {
  const bool positive = w > 0 && h > 0 && W > 0 && H > 0;
  if (positive && !(W == 640 && H == 480)) {
    const float A = aspectOption != 0 ? float(w) / float(h) : 1.3333334f;
    const float M = float(W) / float(H);
    if (A < M) {
      const std::int32_t height = std::int32_t(A * float(h) / M + 0.5f);
      dx = 0;
      dy = (height - h) / 2;
    } else {
      const std::int32_t width = std::int32_t(M * float(w) / A + 0.5f);
      dx = (width - w) / 2;
      dy = 0;
    }
    return;
  }
  dx = (W - w) / 2;
  dy = (H - h) / 2;
  if (positive && std::int64_t(w) * H < std::int64_t(h) * W) {
    dx = 0;
    dy = std::int32_t((std::uint32_t(w) * std::uint32_t(H) / std::uint32_t(W) - std::uint32_t(h))) / 2;
  }
}

