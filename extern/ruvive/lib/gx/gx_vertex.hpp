// Vertex-data writers: one call per vertex attribute between GXBegin and GXEnd. Each appends its
// arguments' bytes as they stand, most significant byte first; none looks at the vertex
// descriptor or at any other state. They are inline: a vertex costs a few stores.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "gx/gx_writer.hpp"

namespace ruvive::gx::detail {

template <size_t N>
inline void write_u16s(const uint16_t (&values)[N]) {
  if (uint8_t* p = room(2 * N)) {
    for (size_t i = 0; i < N; ++i) store_be16(p + 2 * i, values[i]);
    commit(2 * N);
  } else {
    for (size_t i = 0; i < N; ++i) write_u16(values[i]);
  }
}

template <size_t N>
inline void write_u8s(const uint8_t (&values)[N]) {
  if (uint8_t* p = room(N)) {
    for (size_t i = 0; i < N; ++i) p[i] = values[i];
    commit(N);
  } else {
    for (size_t i = 0; i < N; ++i) write_u8(values[i]);
  }
}

// The low 8 bits of channel x 255 (in double precision) truncated toward zero; not clamped.
inline uint8_t color_channel_byte(float channel) {
  const double scaled = static_cast<double>(channel) * 255.0;
  if (!(std::fabs(scaled) < 9.2e18)) return 0;  // NaN, infinities and values past 64 bits
  return static_cast<uint8_t>(static_cast<int64_t>(scaled));
}

}  // namespace ruvive::gx::detail

// Positions.
inline void GXWritePositionF32x3(float x, float y, float z) { ruvive::gx::write_f32s<3>({x, y, z}); }
inline void GXWritePositionU16x3(uint16_t x, uint16_t y, uint16_t z) { ruvive::gx::detail::write_u16s<3>({x, y, z}); }
inline void GXWritePositionS16x3(int16_t x, int16_t y, int16_t z) {
  ruvive::gx::detail::write_u16s<3>({uint16_t(x), uint16_t(y), uint16_t(z)});
}
inline void GXWritePositionU8x3(uint8_t x, uint8_t y, uint8_t z) { ruvive::gx::detail::write_u8s<3>({x, y, z}); }
inline void GXWritePositionS8x3(int8_t x, int8_t y, int8_t z) {
  ruvive::gx::detail::write_u8s<3>({uint8_t(x), uint8_t(y), uint8_t(z)});
}
inline void GXWritePositionF32x2(float x, float y) { ruvive::gx::write_f32s<2>({x, y}); }
inline void GXWritePositionU16x2(uint16_t x, uint16_t y) { ruvive::gx::detail::write_u16s<2>({x, y}); }
inline void GXWritePositionS16x2(int16_t x, int16_t y) { ruvive::gx::detail::write_u16s<2>({uint16_t(x), uint16_t(y)}); }
inline void GXWritePositionU8x2(uint8_t x, uint8_t y) { ruvive::gx::detail::write_u8s<2>({x, y}); }
inline void GXWritePositionS8x2(int8_t x, int8_t y) { ruvive::gx::detail::write_u8s<2>({uint8_t(x), uint8_t(y)}); }
inline void GXWritePositionIndex16(uint16_t index) { ruvive::gx::write_u16(index); }
inline void GXWritePositionIndex8(uint8_t index) { ruvive::gx::write_u8(index); }

// Normals.
inline void GXWriteNormalF32x3(float x, float y, float z) { ruvive::gx::write_f32s<3>({x, y, z}); }
inline void GXWriteNormalS16x3(int16_t x, int16_t y, int16_t z) {
  ruvive::gx::detail::write_u16s<3>({uint16_t(x), uint16_t(y), uint16_t(z)});
}
inline void GXWriteNormalS8x3(int8_t x, int8_t y, int8_t z) {
  ruvive::gx::detail::write_u8s<3>({uint8_t(x), uint8_t(y), uint8_t(z)});
}
inline void GXWriteNormalIndex16(uint16_t index) { ruvive::gx::write_u16(index); }
inline void GXWriteNormalIndex8(uint8_t index) { ruvive::gx::write_u8(index); }

// Colours.
inline void GXWriteColorF32x4(float r, float g, float b, float a) {
  using ruvive::gx::detail::color_channel_byte;
  ruvive::gx::detail::write_u8s<4>({color_channel_byte(r), color_channel_byte(g), color_channel_byte(b),
                                    color_channel_byte(a)});
}
inline void GXWriteColorU8x4(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  ruvive::gx::detail::write_u8s<4>({r, g, b, a});
}
inline void GXWriteColorU8x3(uint8_t r, uint8_t g, uint8_t b) { ruvive::gx::detail::write_u8s<3>({r, g, b}); }
inline void GXWriteColorRGBA8(uint32_t color) { ruvive::gx::write_u32(color); }
inline void GXWriteColorU16(uint16_t color) { ruvive::gx::write_u16(color); }
inline void GXWriteColorIndex16(uint16_t index) { ruvive::gx::write_u16(index); }
inline void GXWriteColorIndex8(uint8_t index) { ruvive::gx::write_u8(index); }

// Texture coordinates.
inline void GXWriteTexCoordF32x2(float s, float t) { ruvive::gx::write_f32s<2>({s, t}); }
inline void GXWriteTexCoordS16x2(int16_t s, int16_t t) { ruvive::gx::detail::write_u16s<2>({uint16_t(s), uint16_t(t)}); }
inline void GXWriteTexCoordU16x2(uint16_t s, uint16_t t) { ruvive::gx::detail::write_u16s<2>({s, t}); }
inline void GXWriteTexCoordU8x2(uint8_t s, uint8_t t) { ruvive::gx::detail::write_u8s<2>({s, t}); }
inline void GXWriteTexCoordS8x2(int8_t s, int8_t t) { ruvive::gx::detail::write_u8s<2>({uint8_t(s), uint8_t(t)}); }
inline void GXWriteTexCoordF32x1(float s) { ruvive::gx::write_f32(s); }
inline void GXWriteTexCoordS16x1(int16_t s) { ruvive::gx::write_u16(uint16_t(s)); }
inline void GXWriteTexCoordU16x1(uint16_t s) { ruvive::gx::write_u16(s); }
inline void GXWriteTexCoordS8x1(int8_t s) { ruvive::gx::write_u8(uint8_t(s)); }
inline void GXWriteTexCoordU8x1(uint8_t s) { ruvive::gx::write_u8(s); }
inline void GXWriteTexCoordIndex16(uint16_t index) { ruvive::gx::write_u16(index); }
inline void GXWriteTexCoordIndex8(uint8_t index) { ruvive::gx::write_u8(index); }

// Plain values for callers that build commands by hand.
inline void GXWriteU8(uint8_t v) { ruvive::gx::write_u8(v); }
inline void GXWriteS8(int8_t v) { ruvive::gx::write_u8(uint8_t(v)); }
inline void GXWriteParamU8(uint8_t v) { ruvive::gx::write_u8(v); }
inline void GXWriteU16(uint16_t v) { ruvive::gx::write_u16(v); }
inline void GXWriteS16(int16_t v) { ruvive::gx::write_u16(uint16_t(v)); }
inline void GXWriteParamU16(uint16_t v) { ruvive::gx::write_u16(v); }
inline void GXWriteU32(uint32_t v) { ruvive::gx::write_u32(v); }
inline void GXWriteS32(int32_t v) { ruvive::gx::write_u32(uint32_t(v)); }
inline void GXWriteParamU32(uint32_t v) { ruvive::gx::write_u32(v); }
inline void GXWritePointer(const void* p) { ruvive::gx::write_ptr(p); }
inline void GXWriteF32(float v) { ruvive::gx::write_f32(v); }
inline void GXWriteF32x3(float a, float b, float c) { ruvive::gx::write_f32s<3>({a, b, c}); }
inline void GXWriteF32x4(float a, float b, float c, float d) { ruvive::gx::write_f32s<4>({a, b, c, d}); }
