#pragma once

// THP movie frame decoding: the audio component (4-bit ADPCM, one or two channels) into 16-bit
// PCM, and the video component (a restricted baseline JPEG picture) into the Y, U and V planes,
// written directly in the tiled layout of 8-bit intensity textures (8 x 4 pixel tiles of 32 bytes).
// Both decoders are pure functions of their input.

#include <cstddef>
#include <cstdint>

extern "C" {

// Video result codes.
enum : int32_t {
  THP_VIDEO_OK = 0,
  THP_VIDEO_MALFORMED = 3,
  THP_VIDEO_BAD_PRECISION = 10,
  THP_VIDEO_UNSUPPORTED_MARKER = 11,
  THP_VIDEO_BAD_COMPONENT_COUNT = 12,
  THP_VIDEO_BAD_HUFFMAN_TABLE = 15,
  THP_VIDEO_BAD_SAMPLING = 19,
  THP_VIDEO_NO_DATA = 25,
  THP_VIDEO_NO_PLANE = 27,
};

// Audio layouts: 1 = two planar halves (channel 1 first, then channel 0); anything else =
// interleaved pairs (channel 1 at even, channel 0 at odd positions).
enum : int32_t { THP_AUDIO_INTERLEAVED = 0, THP_AUDIO_PLANAR = 1 };

// Decodes one audio component into `out`, which must hold 2 x the sample count. Returns the
// sample count per channel, or 0 when out or component is null. Trusts its caller with the sizes:
// prefer ruvive_thp_decode_audio, which checks them.
uint32_t THPDecodeAudio(int16_t* out, const uint8_t* component, int32_t layout);

// The same with the sizes checked: the component must hold every byte the sample count needs and
// `out` must hold 2 x the sample count samples, else nothing is written and the result is 0.
uint32_t ruvive_thp_decode_audio(int16_t* out, size_t out_samples, const uint8_t* component, size_t component_size,
                                 int32_t layout);

// Called once per movie player; returns 1.
int32_t THPInitDecoder(void);

// Decodes one video component with no length limit and both size limits 65535.
int32_t THPDecodeVideo(const void* frame, void* y_plane, void* u_plane, void* v_plane);

// The general form: reads stay within `length` bytes (zero bits beyond the entropy-coded data's
// end) and pictures wider or taller than the limits are refused with THP_VIDEO_MALFORMED. The
// planes must hold thp_plane_size() bytes for the picture's size and its chroma size.
int32_t ruvive_thp_decode_video(const void* frame, size_t length, void* y_plane, void* u_plane, void* v_plane,
                                uint16_t max_width, uint16_t max_height);

}  // extern "C"

namespace ruvive::thp {

// Bytes of a tiled plane of the given size.
constexpr size_t plane_size(uint32_t width, uint32_t height) {
  return size_t((width + 7) / 8) * 8 * size_t((height + 3) / 4) * 4;
}
// Byte offset of pixel (x, y) in a tiled plane of the given width.
constexpr size_t tiled_offset(uint32_t x, uint32_t y, uint32_t plane_width) {
  return (size_t(y / 4) * ((plane_width + 7) / 8) + x / 8) * 32 + (y % 4) * 8 + x % 8;
}

}  // namespace ruvive::thp
