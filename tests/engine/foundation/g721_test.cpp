#include "engine/foundation/g721.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

// The telephony library's headers define math macros: they come last.
extern "C" {
#include <spandsp/telephony.h>
#include <spandsp/bitstream.h>
#include <spandsp/g726.h>
}

namespace {

TEST(G721, DecodesLikeTheReferenceDecoder) {
  std::mt19937 rng(21);
  std::vector<std::uint8_t> codes(20000);
  // Random codes, with stretches of small codes so the predictor and speed control move.
  for (std::size_t i = 0; i < codes.size(); ++i)
    codes[i] = static_cast<std::uint8_t>((i / 2000) % 2 ? rng() % 16 : (rng() % 3) | ((rng() & 1) << 3));
  g726_state_t* reference = g726_init(nullptr, 32000, G726_ENCODING_LINEAR, G726_PACKING_NONE);
  std::vector<std::int16_t> expected(codes.size());
  const int produced = g726_decode(reference, expected.data(), codes.data(), static_cast<int>(codes.size()));
  g726_free(reference);
  ASSERT_EQ(produced, static_cast<int>(codes.size()));
  SG721State state;
  for (std::size_t i = 0; i < codes.size(); ++i) ASSERT_EQ(G721DecodeSample(codes[i], state), expected[i]) << i;
  state.Reset();
  EXPECT_EQ(state.yl, 34816);
  EXPECT_EQ(state.dq[5], 32);
}

}  // namespace
