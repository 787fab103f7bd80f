// The movie player's two threads: the main thread pumps, updates, rewinds and destroys players
// while the DVD worker completes their reads and starts read-aheads from its callback. Run under
// ThreadSanitizer by tools/run-tsan.sh.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "dvd/dvd.hpp"
#include "engine/graphics/movie_player.hpp"
#include "tests/fixtures/disc_image_writer.hpp"
#include "tests/fixtures/game_heap.hpp"
#include "tests/fixtures/temp_folder.hpp"
#include "tests/fixtures/thp_writer.hpp"
#include "thp/thp.hpp"

namespace {

class MovieThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZK_DISABLE_AI_AUDIO", "1", 1);
    movie = fixtures::thp_test_movie(16, 16, 9, 30.0f, 400);
    fixtures::DiscLayout layout;
    layout.files.push_back({"/movie.thp", fixtures::build_thp_movie(movie)});
    const std::string image = temp.path() + "disc.iso";
    ASSERT_TRUE(fixtures::write_file(image, fixtures::build_disc(layout).image));
    ASSERT_TRUE(ruvive_dvd_mount(image.c_str()));
  }
  void TearDown() override { ruvive_dvd_unmount(); }

  static bool LoadHeader(CMoviePlayer& player) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (!player.PumpHeader()) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    return false;
  }

  fixtures::TempFolder temp;
  fixtures::GameHeap heap{std::size_t{16} << 20};
  fixtures::ThpMovie movie;
};

// Streaming a looping movie: the worker's callbacks start read-aheads that the main thread adopts
// or drops; every shown frame is still the right one.
TEST_F(MovieThreads, StreamingWithReadAheadShowsEveryFrameInOrder) {
  CMoviePlayer player("movie.thp", 0.0f, true, false);
  ASSERT_TRUE(LoadHeader(player));
  int advances = 0;
  int32_t last = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline && advances < 40) {
    player.Update(1.0f / 30.0f);
    if (player.ShownFrame() != last) {
      last = player.ShownFrame();
      ++advances;
      const auto& video = movie.frames[size_t((advances - 1) % 9)].video;
      std::vector<uint8_t> y(MovieLumaBytes(16, 16)), u(MovieChromaBytes(16, 16)), v(u.size());
      ASSERT_EQ(ruvive_thp_decode_video(video.data(), video.size(), y.data(), u.data(), v.data(), 16, 16), 0);
      ASSERT_EQ(0, std::memcmp(player.ShownFrameSlot()->y.data, y.data(), y.size())) << "advance " << advances;
    }
    std::this_thread::yield();
  }
  EXPECT_EQ(advances, 40);
}

// Players destroyed or rewound while their reads are in flight: the completion path may be
// running at that moment and must neither touch a freed player nor leave a read behind.
TEST_F(MovieThreads, DestroyAndRewindWithReadsInFlight) {
  for (int round = 0; round < 60; ++round) {
    auto player = std::make_unique<CMoviePlayer>("movie.thp", round % 3 == 0 ? 0.1f : 0.0f, round % 2 == 0, false);
    ASSERT_TRUE(LoadHeader(*player));
    for (int i = 0; i < round % 7; ++i) player->Update(1.0f / 30.0f);
    if (round % 4 == 1) {
      player->Rewind();
      for (int i = 0; i < 3; ++i) player->Update(1.0f / 30.0f);
    }
    player.reset();
  }
  EXPECT_EQ(CMoviePlayer::LivePlayers(), 0);
}

}  // namespace
