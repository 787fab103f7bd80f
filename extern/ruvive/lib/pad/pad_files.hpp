#pragma once

// Helpers of the PAD's configuration files (keyboard bindings, controller mappings): little-endian
// fields, and the magic and version that open both.

#include <cstdint>
#include <vector>

#include "gfx/file_services.hpp"

namespace ruvive::pad {

inline uint16_t get_le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t get_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void append_le16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
inline void append_le32(std::vector<uint8_t>& v, uint32_t x) {
  append_le16(v, uint16_t(x));
  append_le16(v, uint16_t(x >> 16));
}

// Closes a stream when it goes out of scope.
struct StreamCloser {
  SDL_IOStream* io;
  ~StreamCloser() { close_io(io); }
};

// Reads a file's 4-byte magic and 4-byte version. False when the magic is missing or differs;
// `version` is -1 when it could not be read.
inline bool read_magic_and_version(SDL_IOStream* io, uint32_t magic, int32_t& version) {
  uint8_t head[8];
  version = -1;
  if (!read_exact(io, head, 4) || get_le32(head) != magic) return false;
  if (read_exact(io, head + 4, 4)) version = int32_t(get_le32(head + 4));
  return true;
}

}  // namespace ruvive::pad
