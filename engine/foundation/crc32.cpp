// The engine's CRC-32: reflected, polynomial 0xEDB88320, updated from the caller's register with
// no inversion inside (callers choose the start value and any final inversion). Kept apart from the
// other basics so that tools and fuzz targets can take it alone.
#include <array>

#include "engine/foundation/basics.hpp"

namespace {

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

std::uint32_t Crc32Update(const void* data, std::size_t length, std::uint32_t value) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < length; ++i) value = kCrcTable[(value ^ p[i]) & 0xFF] ^ (value >> 8);
  return value;
}

std::uint32_t Crc32UpdateString(const char* text, std::uint32_t value) {
  for (; *text != 0; ++text) value = kCrcTable[(value ^ static_cast<std::uint8_t>(*text)) & 0xFF] ^ (value >> 8);
  return value;
}
