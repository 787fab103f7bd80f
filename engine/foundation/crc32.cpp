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

// Tables for eight bytes a step: kSliceTables[k][b] is byte b's register after k further zero bytes.
constexpr std::array<std::array<std::uint32_t, 256>, 8> MakeSliceTables() {
  std::array<std::array<std::uint32_t, 256>, 8> tables{};
  tables[0] = MakeCrcTable();
  for (int k = 1; k < 8; ++k)
    for (std::uint32_t b = 0; b < 256; ++b) {
      const std::uint32_t prev = tables[size_t(k - 1)][b];
      tables[size_t(k)][b] = tables[0][prev & 0xFF] ^ (prev >> 8);
    }
  return tables;
}
constexpr std::array<std::array<std::uint32_t, 256>, 8> kSliceTables = MakeSliceTables();

std::uint32_t Load32Le(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

}  // namespace

std::uint32_t Crc32Update(const void* data, std::size_t length, std::uint32_t value) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    const std::uint32_t low = Load32Le(p + i) ^ value;
    const std::uint32_t high = Load32Le(p + i + 4);
    value = kSliceTables[7][low & 0xFF] ^ kSliceTables[6][(low >> 8) & 0xFF] ^ kSliceTables[5][(low >> 16) & 0xFF] ^
            kSliceTables[4][low >> 24] ^ kSliceTables[3][high & 0xFF] ^ kSliceTables[2][(high >> 8) & 0xFF] ^
            kSliceTables[1][(high >> 16) & 0xFF] ^ kSliceTables[0][high >> 24];
  }
  for (; i < length; ++i) value = kCrcTable[(value ^ p[i]) & 0xFF] ^ (value >> 8);
  return value;
}

std::uint32_t Crc32UpdateString(const char* text, std::uint32_t value) {
  for (; *text != 0; ++text) value = kCrcTable[(value ^ static_cast<std::uint8_t>(*text)) & 0xFF] ^ (value >> 8);
  return value;
}
