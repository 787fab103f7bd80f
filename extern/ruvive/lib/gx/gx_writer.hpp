// The command writer: every GX API call appends its command bytes through these writers to exactly
// one target, the display list being recorded or else the GX FIFO.
//
// Append rule (fifo.hpp): while recording, a value is copied only when it fits whole in the
// caller's buffer, which never grows. Once one value did not fit, the list is marked overflowed and
// every later value is dropped too, so a list never holds a command with a hole in it. Otherwise
// the FIFO takes the value in place, or grows first (fifo::write_data).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "fifo.hpp"
#include "gx/gx_command_stream.hpp"

namespace ruvive::gx {

namespace detail {

inline void store_be16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
inline void store_be32(uint8_t* p, uint32_t v) {
  v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}
inline void store_be64(uint8_t* p, uint64_t v) {
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

// Every append goes through the FIFO's inline append (display list or FIFO).
inline void append(const void* bytes, uint32_t n) { fifo::append(bytes, n); }
inline uint8_t* room(uint32_t n) { return fifo::room(n); }
inline void commit(uint32_t n) { fifo::commit(n); }

}  // namespace detail

// Value writers: multi-byte values most significant byte first.
inline void write_u8(uint8_t v) { detail::append(&v, 1); }
inline void write_u16(uint16_t v) {
  uint8_t b[2];
  detail::store_be16(b, v);
  detail::append(b, 2);
}
inline void write_u32(uint32_t v) {
  uint8_t b[4];
  detail::store_be32(b, v);
  detail::append(b, 4);
}
inline void write_f32(float v) { write_u32(std::bit_cast<uint32_t>(v)); }
inline void write_u64(uint64_t v) {
  uint8_t b[8];
  detail::store_be64(b, v);
  detail::append(b, 8);
}
inline void write_ptr(const void* p) { write_u64(reinterpret_cast<uintptr_t>(p)); }
inline void write_bytes(const void* bytes, uint32_t n) { detail::append(bytes, n); }

// N big-endian 32-bit words in one go when they fit; value by value otherwise (which keeps the
// append rule for each value).
template <size_t N>
inline void write_u32s(const uint32_t (&words)[N]) {
  if (uint8_t* p = detail::room(4 * N)) {
    for (size_t i = 0; i < N; ++i) detail::store_be32(p + 4 * i, words[i]);
    detail::commit(4 * N);
  } else {
    for (size_t i = 0; i < N; ++i) write_u32(words[i]);
  }
}
template <size_t N>
inline void write_f32s(const float (&values)[N]) {
  uint32_t words[N];
  for (size_t i = 0; i < N; ++i) words[i] = std::bit_cast<uint32_t>(values[i]);
  write_u32s(words);
}

// Command writers.
// BP load: 0x61 and the register word (id in bits 24-31, value in bits 0-23).
inline void write_bp(uint32_t word) {
  write_u8(GX_CMD_LOAD_BP_REG);
  write_u32(word);
}
inline void write_bp(uint8_t id, uint32_t value) { write_bp(uint32_t{id} << 24 | (value & 0xFFFFFF)); }
// Masked BP load: the mask register first, then the register; only the masked bits change.
inline void write_bp_masked(uint32_t word, uint32_t mask) {
  write_bp(reg::BP_WRITE_MASK, mask);
  write_bp(word);
}
// CP load: 0x08, the register byte and the value.
inline void write_cp(uint8_t reg, uint32_t value) {
  write_u8(GX_CMD_LOAD_CP_REG);
  write_u8(reg);
  write_u32(value);
}
// XF load: 0x10, the header ((count - 1) << 16 | address) and count values.
inline void write_xf_header(uint16_t address, uint32_t count) {
  write_u8(GX_CMD_LOAD_XF_REG);
  write_u32((count - 1) << 16 | address);
}
inline void write_xf(uint16_t address, uint32_t value) {
  write_xf_header(address, 1);
  write_u32(value);
}
template <size_t N>
inline void write_xf(uint16_t address, const uint32_t (&values)[N]) {
  write_xf_header(address, N);
  write_u32s(values);
}
template <size_t N>
inline void write_xf(uint16_t address, const float (&values)[N]) {
  write_xf_header(address, N);
  write_f32s(values);
}
// Port command header: the escape byte 0x50 and the subcommand; the payload follows.
inline void write_port(uint16_t subcommand) {
  write_u8(GX_CMD_RUVIVE);
  write_u16(subcommand);
}

// A debug label: u16 length (at most 65535, with a warning when cut) and the bytes of the text.
void write_debug_label(const char* text);

}  // namespace ruvive::gx
