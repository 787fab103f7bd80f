// Benchmark: the movie player's Update on a looping 640 x 480 movie held in memory (each update
// shows one frame and decodes the next, video and audio) against the bare decode of the same
// frames by the kit's THP decoders, in one run. Prints the time per frame of each and their ratio
// (goal: within 1.2x).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "dvd/dvd.hpp"
#include "engine/graphics/movie_player.hpp"
#include "tests/fixtures/disc_image_writer.hpp"
#include "tests/fixtures/game_heap.hpp"
#include "tests/fixtures/temp_folder.hpp"
#include "tests/fixtures/thp_writer.hpp"
#include "thp/thp.hpp"

namespace {

template <typename F>
double best_ms(int rounds, int per_round, F&& f) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < per_round; ++i) f(i);
    const std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - start;
    best = std::min(best, d.count() / per_round);
  }
  return best;
}

}  // namespace

int main() {
  setenv("ZK_DISABLE_AI_AUDIO", "1", 1);
  constexpr uint32_t kW = 640, kH = 480, kFrames = 12;
  const fixtures::ThpMovie movie = fixtures::thp_test_movie(kW, kH, kFrames, 30.0f, 1067);
  fixtures::TempFolder temp;
  fixtures::DiscLayout layout;
  layout.files.push_back({"/movie.thp", fixtures::build_thp_movie(movie)});
  const std::string image = temp.path() + "disc.iso";
  if (!fixtures::write_file(image, fixtures::build_disc(layout).image) || !ruvive_dvd_mount(image.c_str())) {
    std::fprintf(stderr, "bench_movie: the fixture disc did not mount\n");
    return 1;
  }
  fixtures::GameHeap heap(std::size_t{48} << 20);
  int status = 0;
  {
    CMoviePlayer player("movie.thp", -1.0f, true, false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (player.PumpHeader() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    while (!(player.IsPreloaded() && player.ShownRingIndex() >= 0) && std::chrono::steady_clock::now() < deadline) {
      player.Update(1.0f / 30.0f);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    if (!player.IsPreloaded() || player.ShownRingIndex() < 0) {
      std::fprintf(stderr, "bench_movie: the movie did not start\n");
      return 1;
    }
    const int32_t before = player.ShownFrame();
    const double update = best_ms(5, 60, [&](int) { player.Update(1.0f / 30.0f); });
    if (player.ShownFrame() == before) status = 1;

    std::vector<uint8_t> y(MovieLumaBytes(kW, kH)), u(MovieChromaBytes(kW, kH)), v(u.size());
    std::vector<int16_t> samples(2 * 2048);
    const double bare = best_ms(5, 60, [&](int i) {
      const fixtures::ThpMovieFrame& f = movie.frames[size_t(i) % kFrames];
      ruvive_thp_decode_video(f.video.data(), f.video.size(), y.data(), u.data(), v.data(), kW, kH);
      ruvive_thp_decode_audio(samples.data(), samples.size(), f.audio.data(), f.audio.size(), THP_AUDIO_INTERLEAVED);
    });
    std::printf("movie Update (640 x 480, audio, preloaded loop): %.3f ms per frame\n", update);
    std::printf("bare THP decode of the same frames (baseline):   %.3f ms per frame\n", bare);
    std::printf("ratio: %.2fx (goal within 1.2x)\n", update / bare);
  }
  ruvive_dvd_unmount();
  return status;
}
