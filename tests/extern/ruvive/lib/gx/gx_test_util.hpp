// Helpers for the GX API tests: a fresh API state with an empty FIFO, the bytes written since, and
// a builder for expected command bytes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "fifo.hpp"
#include "gx/gx.hpp"
#include "gx/gx_command_stream.hpp"
#include "gx/gx_state.hpp"

namespace gxtest {

using Bytes = std::vector<uint8_t>;

// The bytes written to the FIFO since the last publish; then drops them.
inline Bytes take() {
  const auto& w = ruvive::gx::fifo::g_writer;
  Bytes bytes(w.buffer, w.buffer + w.write_offset);
  ruvive::gx::fifo::publish();
  return bytes;
}

// The FIFO processor takes published bytes without interpreting them: the encoder tests look at
// the bytes themselves (and own the heap vectors some commands carry).
inline void keep_bytes_uninterpreted() {
  ruvive::gx::fifo::set_interpreter([](const uint8_t*, uint32_t size) -> uint64_t { return size; });
}

// GXInitialize with every default sent, the FIFO empty and outside a frame, the bytes left
// uninterpreted.
inline void fresh_gx() {
  keep_bytes_uninterpreted();
  ruvive::gx::fifo::init();
  GXInitialize(nullptr, 0);
  GXFlushState();
  take();
}

inline std::string hex(const Bytes& bytes) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
    if (i) out += ' ';
    out += buf;
  }
  return out;
}

// Expected stream bytes, built command by command.
struct Stream {
  Bytes b;
  Stream& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Stream& u16(uint16_t v) { return u8(uint8_t(v >> 8)).u8(uint8_t(v)); }
  Stream& u32(uint32_t v) { return u16(uint16_t(v >> 16)).u16(uint16_t(v)); }
  Stream& u64(uint64_t v) { return u32(uint32_t(v >> 32)).u32(uint32_t(v)); }
  Stream& f32(float v) { return u32(std::bit_cast<uint32_t>(v)); }
  Stream& ptr(const void* p) { return u64(reinterpret_cast<uintptr_t>(p)); }
  Stream& raw(const void* p, size_t n) {
    const auto* bytes = static_cast<const uint8_t*>(p);
    b.insert(b.end(), bytes, bytes + n);
    return *this;
  }
  Stream& bp(uint8_t id, uint32_t value) { return u8(0x61).u32(uint32_t{id} << 24 | value); }
  Stream& cp(uint8_t reg, uint32_t value) { return u8(0x08).u8(reg).u32(value); }
  Stream& xf(uint16_t address, std::initializer_list<uint32_t> values) {
    u8(0x10).u32(uint32_t(values.size() - 1) << 16 | address);
    for (uint32_t v : values) u32(v);
    return *this;
  }
  Stream& xff(uint16_t address, std::initializer_list<float> values) {
    u8(0x10).u32(uint32_t(values.size() - 1) << 16 | address);
    for (float v : values) f32(v);
    return *this;
  }
  Stream& port(uint16_t subcommand) { return u8(0x50).u16(subcommand); }
  operator Bytes() const { return b; }
};

}  // namespace gxtest
