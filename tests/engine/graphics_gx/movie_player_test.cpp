// The movie player on a fixture disc: THP movies from the shared writer, read through the DVD
// emulation, decoded by the kit's THP decoders and drawn into the recording GX fake.
#include "engine/graphics/movie_player.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dvd/dvd.hpp"
#include "engine/audio/audio_interface.hpp"
#include "engine/audio/audio_post_mix_interim.hpp"
#include "engine/foundation/dvd_requests.hpp"
#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "recording_gx.hpp"
#include "tests/fixtures/disc_image_writer.hpp"
#include "tests/fixtures/game_heap.hpp"
#include "tests/fixtures/temp_folder.hpp"
#include "tests/fixtures/thp_writer.hpp"
#include "thp/thp.hpp"

namespace {

constexpr float kTick = 1.0f / 60.0f;

int CountLines(const std::string& text, const std::string& prefix) {
  int n = 0;
  for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) ++n;
  return n;
}

// The Y plane the kit decodes from a movie frame's video component.
std::vector<uint8_t> ExpectedLuma(const fixtures::ThpMovie& movie, uint32_t frame) {
  const auto& video = movie.frames.at(frame).video;
  std::vector<uint8_t> y(MovieLumaBytes(movie.width, movie.height));
  std::vector<uint8_t> u(MovieChromaBytes(movie.width, movie.height)), v(u.size());
  EXPECT_EQ(ruvive_thp_decode_video(video.data(), video.size(), y.data(), u.data(), v.data(), uint16_t(movie.width),
                                    uint16_t(movie.height)),
            THP_VIDEO_OK);
  return y;
}

class MoviePlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("ZK_DISABLE_AI_AUDIO", "1", 1); }
  void SetUp() override {
    CGfx::ResetForTest();
    CGxCache::ResetAllState();
    recording_gx::Clear();
    CMoviePlayer::SetMovieAudioEnabled(true);
    CMoviePlayer::SetMovieMasterVolume(127);
  }
  void TearDown() override { ruvive_dvd_unmount(); }

  void Mount(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files) {
    fixtures::DiscLayout layout;
    for (const auto& [path, bytes] : files) layout.files.push_back({path, bytes});
    const std::string image = temp.path() + "disc.iso";
    ASSERT_TRUE(fixtures::write_file(image, fixtures::build_disc(layout).image));
    ASSERT_TRUE(ruvive_dvd_mount(image.c_str()));
  }
  void MountMovie(const std::vector<uint8_t>& bytes) { Mount({{"/movie.thp", bytes}}); }

  // Disc reads complete on the DVD worker: every wait has a deadline in time, not in passes.
  static bool LoadHeader(CMoviePlayer& player) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (!player.PumpHeader()) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    return false;
  }
  // Updates until `done`, letting the DVD worker run between ticks.
  template <class F>
  static bool UpdateUntil(CMoviePlayer& player, F done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      player.Update(kTick);
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    return done();
  }

  fixtures::TempFolder temp;
  fixtures::GameHeap heap{std::size_t{24} << 20};
};

TEST_F(MoviePlayerTest, RateDurationAndSixtyFrameFlag) {
  struct Case {
    float fps;
    float expectedFps;
  } cases[] = {{29.97f, 30.0f}, {59.94f, 60.0f}, {25.0f, 25.0f}, {30.0f, 30.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps);
    MountMovie(fixtures::build_thp_movie(fixtures::thp_test_movie(16, 16, 6, c.fps)));
    CMoviePlayer player("movie.thp", 0.0f, false, false);
    ASSERT_TRUE(LoadHeader(player));
    EXPECT_FALSE(player.IsRefused());
    EXPECT_EQ(player.GetFramesPerSecond(), c.expectedFps);
    EXPECT_FLOAT_EQ(player.GetDuration(), 6.0f / c.expectedFps);
    EXPECT_EQ(player.GetWidth(), 16u);
    EXPECT_EQ(player.GetHeight(), 16u);
    ruvive_dvd_unmount();
  }
}

TEST_F(MoviePlayerTest, PreloadLengths) {
  struct Case {
    float seconds;
    uint32_t frames;
    int32_t expectedFrames;
    float expectedSeconds;
  } cases[] = {
      {-1.0f, 50, 50, 50.0f / 30.0f},
      {2.5f, 50, 50, 50.0f / 30.0f},
      {2.5f, 200, 75, 2.5f},
      {0.0f, 50, 0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seconds << " s of " << c.frames);
    MountMovie(fixtures::build_thp_movie(fixtures::thp_test_movie(16, 16, c.frames, 29.97f)));
    CMoviePlayer player("movie.thp", c.seconds, false, false);
    ASSERT_TRUE(LoadHeader(player));
    EXPECT_EQ(player.FramesToPreload(), c.expectedFrames);
    EXPECT_FLOAT_EQ(player.PreloadSeconds(), c.expectedSeconds);
    player.SetPlayState(0);  // preload only
    ASSERT_TRUE(UpdateUntil(player, [&] { return player.IsPreloaded(); }));
    EXPECT_EQ(player.PreloadedFrames(), c.expectedFrames);
    ruvive_dvd_unmount();
  }
}

TEST_F(MoviePlayerTest, DrawInsets) {
  struct Case {
    int32_t W, H, w, h, aspect, dx, dy;
  } cases[] = {
      {640, 480, 854, 480, 0, -107, 0},  // own size, centred, whatever the option
      {640, 480, 854, 480, 1, -107, 0},
      {512, 448, 640, 480, 0, -45, 0},   // pillarbox at 4:3
      {640, 360, 640, 480, 0, 0, -60},   // letterbox at 4:3
      {640, 480, 320, 480, 0, 0, -120},  // a view narrower than the movie: letterbox
      {0, 0, 640, 480, 0, -320, -240},
  };
  for (const Case& c : cases) {
    int32_t dx = 99, dy = 99;
    MovieDrawInsets(c.W, c.H, c.w, c.h, c.aspect, dx, dy);
    EXPECT_EQ(dx, c.dx) << c.W << "x" << c.H << " in " << c.w << "x" << c.h;
    EXPECT_EQ(dy, c.dy) << c.W << "x" << c.H << " in " << c.w << "x" << c.h;
  }
}

TEST_F(MoviePlayerTest, VolumeCurve) {
  const uint16_t first[] = {0, 2, 8, 18, 32, 50, 73, 99};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(kMovieVolumeCurve[i], first[i]) << i;
  EXPECT_EQ(kMovieVolumeCurve[98], 19511);
  EXPECT_EQ(kMovieVolumeCurve[126], 32254);
  EXPECT_EQ(kMovieVolumeCurve[127], 32768);
  EXPECT_EQ((127u * 127u * 100u) >> 14, 98u);
}

// Streams a movie without preloading: every shown frame is the file's next frame, in order,
// through the read-ahead, and the movie ends at its frame count.
TEST_F(MoviePlayerTest, StreamedFramesShowInOrderAndEnd) {
  const auto movie = fixtures::thp_test_movie(24, 16, 10);
  MountMovie(fixtures::build_thp_movie(movie));
  CMoviePlayer player("movie.thp", 0.0f, false, false);
  ASSERT_TRUE(LoadHeader(player));
  int32_t lastShown = 0;
  ASSERT_TRUE(UpdateUntil(player, [&] {
    if (player.ShownFrame() != lastShown) {
      lastShown = player.ShownFrame();
      const SMovieFrame* slot = player.ShownFrameSlot();
      EXPECT_TRUE(slot);
      if (slot) {
        const auto expected = ExpectedLuma(movie, uint32_t(lastShown - 1));
        EXPECT_EQ(0, std::memcmp(slot->y.data, expected.data(), expected.size())) << "frame " << lastShown - 1;
      }
    }
    return player.IsFinished();
  }));
  EXPECT_EQ(player.ShownFrame(), 10);
  EXPECT_EQ(player.FramesRead(), 10);
}

// A loop over a partly preloaded movie: frames after the preloaded prefix stream again on each
// pass and the picture shown is always frame (n - 1) mod count.
TEST_F(MoviePlayerTest, LoopOverPartlyPreloadedMovie) {
  const auto movie = fixtures::thp_test_movie(16, 16, 10);
  MountMovie(fixtures::build_thp_movie(movie));
  CMoviePlayer player("movie.thp", 0.1f, true, false);
  ASSERT_TRUE(LoadHeader(player));
  EXPECT_EQ(player.FramesToPreload(), 3);
  int advances = 0;
  int32_t lastShown = 0;
  ASSERT_TRUE(UpdateUntil(player, [&] {
    if (player.ShownFrame() != lastShown) {
      lastShown = player.ShownFrame();
      ++advances;
      const uint32_t frame = uint32_t((advances - 1) % 10);
      const SMovieFrame* slot = player.ShownFrameSlot();
      const auto expected = ExpectedLuma(movie, frame);
      EXPECT_EQ(0, std::memcmp(slot->y.data, expected.data(), expected.size())) << "advance " << advances;
    }
    return advances >= 25;
  }));
  EXPECT_FALSE(player.IsFinished());
}

TEST_F(MoviePlayerTest, PreloadedLoopReadsNothingMore) {
  MountMovie(fixtures::build_thp_movie(fixtures::thp_test_movie(16, 16, 12)));
  CMoviePlayer player("movie.thp", -1.0f, true, false);
  ASSERT_TRUE(LoadHeader(player));
  ASSERT_TRUE(UpdateUntil(player, [&] { return player.IsPreloaded() && player.ShownFrame() >= 1; }));
  const uint64_t reads = CRealDvdRequest::ReadsIssued();
  int wraps = 0;
  int32_t last = player.ShownFrame();
  ASSERT_TRUE(UpdateUntil(player, [&] {
    if (player.ShownFrame() < last) ++wraps;
    last = player.ShownFrame();
    return wraps >= 2;
  }));
  EXPECT_EQ(CRealDvdRequest::ReadsIssued(), reads);
}

TEST_F(MoviePlayerTest, StartWaitsForSevenFramesOnlyWithAudio) {
  // Preloaded frames decode one an update once playing: without audio the first is shown at
  // once; with audio the player waits until seven are decoded, or until no more are coming.
  struct Case {
    bool audio;
    uint32_t frames;
    int updates;     // the update that shows the first frame
    int32_t result;  // what it returns: decoded frames not yet shown
  } cases[] = {{false, 12, 1, 0}, {true, 12, 7, 6}, {true, 3, 3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.audio ? "with audio, " : "without audio, ") << c.frames << " frames");
    MountMovie(fixtures::build_thp_movie(fixtures::thp_test_movie(16, 16, c.frames, 30.0f, c.audio ? 1067 : 0)));
    CMoviePlayer player("movie.thp", -1.0f, false, false);
    ASSERT_TRUE(LoadHeader(player));
    player.SetPlayState(0);
    ASSERT_TRUE(UpdateUntil(player, [&] { return player.IsPreloaded(); }));
    player.SetPlayState(1);
    int updates = 0;
    int32_t result = 0;
    while (updates < 100 && player.ShownRingIndex() < 0) {
      result = player.Update(kTick);
      ++updates;
    }
    EXPECT_EQ(updates, c.updates);
    EXPECT_EQ(result, c.result);
    ruvive_dvd_unmount();
  }
}

TEST_F(MoviePlayerTest, AudioHookFollowsLivePlayersAndMixes) {
  const auto movie = fixtures::thp_test_movie(16, 16, 12, 30.0f, 1067);
  MountMovie(fixtures::build_thp_movie(movie));
  EXPECT_EQ(AudioPostMixHookCount(), 0);
  {
    CMoviePlayer player("movie.thp", -1.0f, false, false);
    EXPECT_EQ(AudioPostMixHookCount(), 1);
    ASSERT_TRUE(LoadHeader(player));
    ASSERT_TRUE(player.HasAudio());
    ASSERT_TRUE(UpdateUntil(player, [&] { return player.ShownRingIndex() >= 0; }));
    player.DrawRect(-1, 1, -1, 1);  // makes it the audio source

    alignas(4) static int16_t game[320];
    for (int i = 0; i < 320; ++i) game[i] = int16_t(i * 37 - 5000);

    // Movie audio off: the game's block passes unchanged.
    CMoviePlayer::SetMovieAudioEnabled(false);
    AISetBuffer(game, sizeof game);
    CMoviePlayer::MixAudioBlockForTesting();
    ASSERT_NE(AIGetBuffer(), static_cast<const void*>(game));
    EXPECT_EQ(0, std::memcmp(AIGetBuffer(), game, sizeof game));

    // On, over a silent game block: the movie's tone at gain 19,511 of 32,768.
    CMoviePlayer::SetMovieAudioEnabled(true);
    static const int16_t silent[320] = {};
    AISetBuffer(silent, sizeof silent);
    CMoviePlayer::MixAudioBlockForTesting();
    const auto* out = static_cast<const int16_t*>(AIGetBuffer());
    int peak = 0;
    for (int i = 0; i < 320; ++i) peak = std::max(peak, std::abs(int(out[i])));
    EXPECT_GT(peak, 1000);
    EXPECT_LE(peak, 6000 * 19511 / 32768 + 200);
  }
  EXPECT_EQ(AudioPostMixHookCount(), 0);
  EXPECT_EQ(CMoviePlayer::LivePlayers(), 0);
}

TEST_F(MoviePlayerTest, DrawSetsFourStagesAndThreePlanes) {
  MountMovie(fixtures::build_thp_movie(fixtures::thp_test_movie(40, 24, 4)));
  CMoviePlayer player("movie.thp", -1.0f, false, true);
  ASSERT_TRUE(LoadHeader(player));
  player.DrawRect(-1, 1, -1, 1);
  EXPECT_EQ(recording_gx::Count("GXBegin"), 0u) << "nothing is drawn before the first frame";
  ASSERT_TRUE(UpdateUntil(player, [&] { return player.ShownRingIndex() >= 0; }));
  recording_gx::Clear();
  player.DrawRect(-1, 1, -1, 1);
  EXPECT_TRUE(CGfx::IsCopyFilterEnabled());
  const auto textures = recording_gx::Named("GXInitTextureObject");
  ASSERT_EQ(textures.size(), 3u);
  const double sizes[3][2] = {{40, 24}, {20, 12}, {20, 12}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(textures[i].args[1], sizes[i][0]);
    EXPECT_EQ(textures[i].args[2], sizes[i][1]);
    EXPECT_EQ(textures[i].args[3], 1);  // I8
  }
  const auto s10 = recording_gx::Named("GXSetTevColorRegisterS10");
  ASSERT_EQ(s10.size(), 1u);
  EXPECT_EQ(s10[0].args, (std::vector<double>{1, -90, 0, -114, 135}));
  const auto begins = recording_gx::Named("GXBegin");
  ASSERT_EQ(begins.size(), 1u);
  EXPECT_EQ(begins[0].args, (std::vector<double>{0xA0, 7, 4}));
  EXPECT_EQ(CGxCache::GetTevStageCount(), 1) << "restored after the draw";
}

TEST_F(MoviePlayerTest, RewindPlaysFromTheFirstFrame) {
  const auto movie = fixtures::thp_test_movie(16, 16, 8);
  MountMovie(fixtures::build_thp_movie(movie));
  CMoviePlayer player("movie.thp", 0.1f, false, false);
  ASSERT_TRUE(LoadHeader(player));
  ASSERT_TRUE(UpdateUntil(player, [&] { return player.ShownFrame() >= 5; }));
  player.Rewind();
  EXPECT_EQ(player.ShownRingIndex(), -1);
  EXPECT_EQ(player.ShownFrame(), 0);
  EXPECT_EQ(player.GetPlayTime(), 0.0f);
  ASSERT_TRUE(UpdateUntil(player, [&] { return player.ShownFrame() >= 1; }));
  const auto expected = ExpectedLuma(movie, 0);
  EXPECT_EQ(0, std::memcmp(player.ShownFrameSlot()->y.data, expected.data(), expected.size()));
  ASSERT_TRUE(UpdateUntil(player, [&] { return player.IsFinished(); }));
  const auto last = ExpectedLuma(movie, 7);
  EXPECT_EQ(0, std::memcmp(player.ShownFrameSlot()->y.data, last.data(), last.size()));
}

// Damaged headers are refused with one line; nothing is read, drawn or mixed.
TEST_F(MoviePlayerTest, DamagedHeadersAreRefused) {
  fixtures::ThpMovieLayout layout;
  const auto good = fixtures::build_thp_movie(fixtures::thp_test_movie(16, 16, 3), &layout);
  const float zero = 0.0f, nan = std::nanf("");
  uint32_t zeroBits, nanBits;
  std::memcpy(&zeroBits, &zero, 4);
  std::memcpy(&nanBits, &nan, 4);
  const uint32_t c = layout.component_offset;
  struct Case {
    const char* what;
    uint32_t at;
    uint32_t value;
  } cases[] = {
      {"no frames", fixtures::kThpFrameCountAt, 0},
      {"more frames than the file holds", fixtures::kThpFrameCountAt, 0x7FFFFFFF},
      {"rate 0", fixtures::kThpFpsAt, zeroBits},
      {"rate NaN", fixtures::kThpFpsAt, nanBits},
      {"17 components", c, 17},
      {"0 components", c, 0},
      {"huge component count", c, 0xFFFFFFFF},
      {"component information past the end", fixtures::kThpComponentOffsetAt, 0x7FFFFF00},
      {"first frame past the end", fixtures::kThpFirstFrameOffsetAt, 0x7FFFFF00},
      {"first frame too large", fixtures::kThpFirstFrameSizeAt, 0x40000000},
      {"first frame too small", fixtures::kThpFirstFrameSizeAt, 4},
      {"audio samples too many", fixtures::kThpMaxAudioSamplesAt, 0x7FFFFFFF},
      {"width 0", c + 20, 0},
      {"width 5000", c + 20, 5000},
      {"height 70000", c + 24, 70000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto bytes = good;
    fixtures::put_be32(bytes, k.at, k.value);
    MountMovie(bytes);
    testing::internal::CaptureStderr();
    {
      CMoviePlayer player("movie.thp", -1.0f, true, false);
      EXPECT_TRUE(LoadHeader(player));
      EXPECT_TRUE(player.IsRefused());
      EXPECT_TRUE(player.IsFinished());
      EXPECT_EQ(player.Update(kTick), 0);
      player.DrawRect(-1, 1, -1, 1);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(CountLines(err, "[movie] "), 1) << err;
    ruvive_dvd_unmount();
  }
}

// A next-frame size of 0 or past the end stops the movie at the frames read, with one line; a
// frame whose size table does not fit is shown as far as it decodes.
TEST_F(MoviePlayerTest, DamagedFramesStopOrSkip) {
  fixtures::ThpMovieLayout layout;
  const auto good = fixtures::build_thp_movie(fixtures::thp_test_movie(16, 16, 8), &layout);
  struct Case {
    const char* what;
    uint32_t frame;   // whose words are damaged
    uint32_t at;      // word within the frame
    uint32_t value;
    bool loop;
    int32_t frames;   // frames played before the end
    const char* line;
  } cases[] = {
      {"next size 0", 3, 0, 0, false, 4, "damaged size"},
      {"next size past the end", 3, 0, 0x10000000, false, 4, "damaged size"},
      {"next size 0, looping", 3, 0, 0, true, 4, "damaged size"},
      {"component size past the frame", 2, 8, 0x7FFFFFFF, false, 8, "is damaged"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto bytes = good;
    fixtures::put_be32(bytes, layout.frame_offsets[k.frame] + k.at, k.value);
    MountMovie(bytes);
    testing::internal::CaptureStderr();
    {
      CMoviePlayer player("movie.thp", 0.0f, k.loop, false);
      ASSERT_TRUE(LoadHeader(player));
      if (k.loop) {
        int wraps = 0;
        int32_t last = 0;
        EXPECT_TRUE(UpdateUntil(player, [&] {
          if (player.ShownFrame() < last) ++wraps;
          last = player.ShownFrame();
          return wraps >= 2;
        }));
        EXPECT_EQ(player.GetFrameCount(), uint32_t(k.frames));
      } else {
        EXPECT_TRUE(UpdateUntil(player, [&] { return player.IsFinished(); }));
        EXPECT_EQ(player.ShownFrame(), k.frames);
      }
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(CountLines(err, "[movie] "), 1) << err;
    EXPECT_NE(err.find(k.line), std::string::npos) << err;
    ruvive_dvd_unmount();
  }
}

TEST_F(MoviePlayerTest, MissingFileIsRefused) {
  MountMovie(fixtures::build_thp_movie(fixtures::thp_test_movie(16, 16, 2)));
  testing::internal::CaptureStderr();
  {
    CMoviePlayer player("absent.thp", 0.0f, false, false);
    EXPECT_FALSE(player.PumpHeader());
    EXPECT_TRUE(player.IsFinished());
  }
  EXPECT_EQ(CountLines(testing::internal::GetCapturedStderr(), "[movie] "), 1);
}

}  // namespace
