// The engine's CRC-32: reflected, polynomial 0xEDB88320, updated from the caller's register with
// no inversion inside (callers choose the start value and any final inversion). Kept apart from the
// other basics so that tools and fuzz targets can take it alone.
#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZK2_CRC_FOLDING 1
#endif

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

// Eight bytes a step through the slice tables, then single bytes.
std::uint32_t Crc32UpdateTables(const std::uint8_t* p, std::size_t length, std::uint32_t value) {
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

#if defined(ZK2_CRC_FOLDING)
[[gnu::target("pclmul,sse4.1")]] inline __m128i Load128(const std::uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
// A lane multiplied forward by the two halves of `k`, plus the next 16 bytes.
[[gnu::target("pclmul,sse4.1")]] inline __m128i Fold(__m128i lane, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x00), _mm_clmulepi64_si128(lane, k, 0x11)), next);
}

// Carry-less multiplication folding: the data is kept as four 128-bit lanes that are multiplied
// forward by x^(512 +- 32) mod P (bit-reflected) as each next 64 bytes are added, then folded into
// one lane, to 64 bits, to 32 bits, and reduced by Barrett's method. Takes at least 64 bytes, a
// multiple of 16; returns the register after them.
[[gnu::target("pclmul,sse4.1")]] std::uint32_t Crc32UpdateFolding(const std::uint8_t* p, std::size_t length,
                                                                   std::uint32_t value) {
  // x^(4*128+32), x^(4*128-32); x^(128+32), x^(128-32); x^64 (each mod P, reflected and shifted);
  // and P with the Barrett constant.
  const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
  const __m128i poly = _mm_set_epi64x(0x1f7011641, 0x1db710641);
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);

  __m128i x0 = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(std::int32_t(value)));
  __m128i x1 = Load128(p + 16), x2 = Load128(p + 32), x3 = Load128(p + 48);
  p += 64;
  length -= 64;
  for (; length >= 64; p += 64, length -= 64) {
    x0 = Fold(x0, k1k2, Load128(p));
    x1 = Fold(x1, k1k2, Load128(p + 16));
    x2 = Fold(x2, k1k2, Load128(p + 32));
    x3 = Fold(x3, k1k2, Load128(p + 48));
  }
  x0 = Fold(x0, k3k4, x1);
  x0 = Fold(x0, k3k4, x2);
  x0 = Fold(x0, k3k4, x3);
  for (; length >= 16; p += 16, length -= 16) x0 = Fold(x0, k3k4, Load128(p));

  // 128 to 64 bits (adding 32 zero bits), then to 32.
  x0 = _mm_xor_si128(_mm_srli_si128(x0, 8), _mm_clmulepi64_si128(x0, k3k4, 0x10));
  x0 = _mm_xor_si128(_mm_srli_si128(x0, 4), _mm_clmulepi64_si128(_mm_and_si128(x0, mask32), k5, 0x00));
  // Barrett reduction of the 64-bit remainder.
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x0, mask32), poly, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly, 0x00);
  return std::uint32_t(_mm_extract_epi32(_mm_xor_si128(x0, t), 1));
}

bool HasFolding() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}
#endif

}  // namespace

std::uint32_t Crc32UpdatePlain(const void* data, std::size_t length, std::uint32_t value) {
  return Crc32UpdateTables(static_cast<const std::uint8_t*>(data), length, value);
}

std::uint32_t Crc32Update(const void* data, std::size_t length, std::uint32_t value) {
  const auto* p = static_cast<const std::uint8_t*>(data);
#if defined(ZK2_CRC_FOLDING)
  if (length >= 64 && HasFolding()) {
    const std::size_t folded = length & ~std::size_t(15);
    value = Crc32UpdateFolding(p, folded, value);
    p += folded;
    length -= folded;
  }
#endif
  return Crc32UpdateTables(p, length, value);
}

std::uint32_t Crc32UpdateString(const char* text, std::uint32_t value) {
  for (; *text != 0; ++text) value = kCrcTable[(value ^ static_cast<std::uint8_t>(*text)) & 0xFF] ^ (value >> 8);
  return value;
}
