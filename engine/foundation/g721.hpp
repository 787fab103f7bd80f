#pragma once
// The 32 kbit/s ADPCM decoder of ITU-T G.721, used by the engine's streamed sound: one 4-bit code
// in, one 16-bit linear sample out.
#include <cstdint>

struct SG721State {
  // The locked scale factor needs 19 bits; it is kept in a 32-bit field.
  std::int32_t yl = 34816;
  std::int16_t yu = 544;
  std::int16_t dms = 0;
  std::int16_t dml = 0;
  std::int16_t ap = 0;
  std::int16_t a[2] = {0, 0};
  std::int16_t b[6] = {0, 0, 0, 0, 0, 0};
  std::int16_t pk[2] = {0, 0};
  std::int16_t dq[6] = {32, 32, 32, 32, 32, 32};
  std::int16_t sr[2] = {32, 32};
  std::int16_t td = 0;

  void Reset() { *this = SG721State{}; }
};

// One decoder step: the reconstructed 14-bit signal shifted left by 2 (no companding adjustment).
std::int16_t G721DecodeSample(std::uint8_t code, SG721State& state);
