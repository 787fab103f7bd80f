// Benchmark: THP video decoding of a 640 x 480 frame, against a plain scalar reference decode of
// the same frame, in one run. Prints the time per frame of each and their ratio.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "tests/fixtures/thp_jpeg.hpp"
#include "tests/fixtures/thp_reference_decoder.hpp"
#include "thp/thp.hpp"

namespace {

template <typename F>
double best_ms(int rounds, int per_round, F&& f) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < per_round; ++i) f();
    const std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - start;
    best = std::min(best, d.count() / per_round);
  }
  return best;
}

}  // namespace

int main() {
  constexpr uint32_t kW = 640, kH = 480;
  const fixtures::ThpPicture picture = fixtures::thp_test_picture(kW, kH, 42);
  const std::vector<uint8_t> stream = fixtures::encode_thp_video(picture, 85);
  std::vector<uint8_t> y(ruvive::thp::plane_size(kW, kH)), u(ruvive::thp::plane_size(kW / 2, kH / 2)), v(u.size());
  std::vector<uint8_t> ry(y.size()), ru(u.size()), rv(v.size());

  if (ruvive_thp_decode_video(stream.data(), stream.size(), y.data(), u.data(), v.data(), kW, kH) != 0 ||
      !fixtures::thp_reference_decode_video(stream.data(), stream.size(), ry.data(), ru.data(), rv.data()) || y != ry ||
      u != ru || v != rv) {
    std::fprintf(stderr, "bench_thp: the decoders disagree\n");
    return 1;
  }
  const double fast = best_ms(7, 20, [&] {
    ruvive_thp_decode_video(stream.data(), stream.size(), y.data(), u.data(), v.data(), kW, kH);
  });
  const double reference = best_ms(3, 3, [&] {
    fixtures::thp_reference_decode_video(stream.data(), stream.size(), ry.data(), ru.data(), rv.data());
  });
  std::printf("THP video 640x480 (%zu bytes): decoder %.3f ms/frame, scalar reference %.3f ms/frame\n", stream.size(),
              fast, reference);
  std::printf("ratio reference/decoder: %.2fx (goal: decoder under 4 ms/frame: %s)\n", reference / fast,
              fast < 4.0 ? "met" : "missed");
  return 0;
}
