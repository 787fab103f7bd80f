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
#include "tests/fixtures/gx_stream.hpp"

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
using Stream = fixtures::GxStream;

}  // namespace gxtest
