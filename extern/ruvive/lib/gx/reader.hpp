// A bounds-checked big-endian cursor over one command buffer. Every read advances the position;
// a read past the end ends the process with the overrun message on "ruvive::reader".
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace ruvive {

struct ByteView {
  const uint8_t* data;
  uint32_t size;
};

struct Reader {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  uint32_t pos = 0;

  Reader() = default;
  Reader(const uint8_t* d, uint32_t n) : data(d), size(n) {}

  uint32_t remaining() const { return size - pos; }

  // Ends the process: fewer than `need` bytes are left.
  [[noreturn]] void overrun(uint32_t need) const;

  void require(uint32_t need) const {
    if (size - pos < need) [[unlikely]]
      overrun(need);
  }

  uint8_t read_u8() {
    require(1);
    return data[pos++];
  }
  uint16_t read_u16() {
    require(2);
    const uint16_t v = uint16_t(data[pos] << 8 | data[pos + 1]);
    pos += 2;
    return v;
  }
  uint32_t read_u32() {
    require(4);
    uint32_t v;
    std::memcpy(&v, data + pos, 4);
    pos += 4;
    return __builtin_bswap32(v);
  }
  int32_t read_s32() { return static_cast<int32_t>(read_u32()); }
  float read_f32() { return std::bit_cast<float>(read_u32()); }
  uint64_t read_u64() {
    require(8);
    uint64_t v;
    std::memcpy(&v, data + pos, 8);
    pos += 8;
    return __builtin_bswap64(v);
  }
  ByteView read_bytes(uint32_t n) {
    require(n);
    ByteView view{data + pos, n};
    pos += n;
    return view;
  }
  uint32_t skip(uint32_t n) {
    require(n);
    pos += n;
    return pos;
  }
  std::string_view read_string() {
    const uint16_t n = read_u16();
    const ByteView view = read_bytes(n);
    return {reinterpret_cast<const char*>(view.data), view.size};
  }
};

}  // namespace ruvive
