#include <limits>

#include "thp/thp.hpp"

namespace {

int16_t be16s(const uint8_t* p) { return int16_t(uint16_t(p[0] << 8 | p[1])); }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Bytes that n samples of one channel occupy: one header byte and 14 nibbles per 8-byte frame.
uint64_t channel_bytes(uint32_t n) {
  if (n == 0) return 0;
  const uint64_t full = (uint64_t(n) - 1) / 14;
  const uint64_t last = n - full * 14;
  return full * 8 + 1 + (last + 1) / 2;
}

void decode_channel(const uint8_t* data, const uint8_t* coefs, int16_t hist1, int16_t hist2, uint32_t n, int16_t* out,
                    size_t step) {
  int64_t h1 = hist1, h2 = hist2;
  int64_t c1 = 0, c2 = 0;
  int scale = 0;
  uint32_t nibble = 0;  // nibbles read since the last header
  for (uint32_t i = 0; i < n; ++i) {
    if (nibble % 14 == 0) {
      const uint8_t header = *data++;
      const int pair = (header >> 4) & 7;
      scale = header & 0xF;
      c1 = be16s(coefs + pair * 4);
      c2 = be16s(coefs + pair * 4 + 2);
      nibble = 0;
    }
    const uint8_t byte = *data;
    int d = (nibble & 1) ? (byte & 0xF) : (byte >> 4);
    if (nibble & 1) ++data;
    ++nibble;
    if (d >= 8) d -= 16;
    const int64_t e = c1 * h1 + c2 * h2 + int64_t(d) * (int64_t(1) << scale) * 2048 + 1024;
    int64_t s = e >> 11;
    if (s > 32767) s = 32767;
    if (s < -32768) s = -32768;
    *out = int16_t(s);
    out += step;
    h2 = h1;
    h1 = s;
  }
}

}  // namespace

extern "C" uint32_t ruvive_thp_decode_audio(int16_t* out, size_t out_samples, const uint8_t* c, size_t component_size,
                                            int32_t layout) {
  if (!out || !c || component_size < 80) return 0;
  const uint32_t channel_size = be32(c);
  const uint32_t n = be32(c + 4);
  if (n == 0) return 0;
  if (uint64_t(n) * 2 > out_samples) return 0;
  const uint64_t bytes = channel_bytes(n);
  if (80 + bytes > component_size) return 0;
  if (channel_size != 0 && 80 + uint64_t(channel_size) + bytes > component_size) return 0;

  int16_t* ch0;
  int16_t* ch1;
  size_t step;
  if (layout == THP_AUDIO_PLANAR) {
    ch0 = out + n;
    ch1 = out;
    step = 1;
  } else {
    ch0 = out + 1;
    ch1 = out;
    step = 2;
  }
  decode_channel(c + 80, c + 8, be16s(c + 72), be16s(c + 74), n, ch0, step);
  if (channel_size != 0) {
    decode_channel(c + 80 + channel_size, c + 40, be16s(c + 76), be16s(c + 78), n, ch1, step);
  } else {
    for (uint32_t i = 0; i < n; ++i) ch1[i * step] = ch0[i * step];
  }
  return n;
}

extern "C" uint32_t THPDecodeAudio(int16_t* out, const uint8_t* component, int32_t layout) {
  return ruvive_thp_decode_audio(out, std::numeric_limits<size_t>::max(), component,
                                 std::numeric_limits<size_t>::max(), layout);
}

extern "C" int32_t THPInitDecoder(void) { return 1; }
