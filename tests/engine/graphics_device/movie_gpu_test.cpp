// A movie frame drawn by the player on the real kit and the CPU Vulkan driver: a 32 x 32 THP
// movie read from a fixture disc and decoded by the kit, drawn over the scene's 32 x 32 pixels,
// read back and compared (2 per channel) with its three planes put through the player's four TEV
// stages on the CPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "dvd/dvd.hpp"
#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/movie_player.hpp"
#include "tests/fixtures/disc_image_writer.hpp"
#include "tests/fixtures/game_heap.hpp"
#include "tests/fixtures/gpu_device.hpp"
#include "tests/fixtures/gx_scenes.hpp"
#include "tests/fixtures/temp_folder.hpp"
#include "tests/fixtures/thp_writer.hpp"
#include "thp/thp.hpp"

namespace {

constexpr std::uint32_t kWidth = 640, kHeight = 480, kScene = fixtures::kGxSceneSize;

const ::testing::Environment* const kGpuEnvironment =
    ::testing::AddGlobalTestEnvironment(new ruvive::testing::GpuEnvironment);

// The player's stages in floating point, as the TEV combines them: U into blue and the alpha
// chain, V into red (the colour scaled by two), Y added to both, green taken from the alpha.
std::uint32_t TevColour(std::uint8_t y8, std::uint8_t u8, std::uint8_t v8) {
  const double Y = y8 / 255.0, U = u8 / 255.0, V = v8 / 255.0;
  auto clamp01 = [](double x) { return std::clamp(x, 0.0, 1.0); };
  // Stage 0: register 0 (-90, 0, -114, 135) plus U times constant 0 (0, 0, 226, 88); alpha subtracts.
  double r = -90 / 255.0, g = 0.0, b = -114 / 255.0 + U * 226 / 255.0;
  double a = 135 / 255.0 - U * 88 / 255.0;
  // Stage 1: plus V times constant 1 (179, 0, 0, 182), the colour doubled.
  r = (r + V * 179 / 255.0) * 2;
  g = g * 2;
  b = b * 2;
  a = a - V * 182 / 255.0;
  // Stage 2: plus Y, clamped.
  r = clamp01(r + Y);
  g = clamp01(g + Y);
  b = clamp01(b + Y);
  a = clamp01(a + Y);
  // Stage 3: constant 2 (255, 0, 255) keeps red and blue, green from the alpha.
  auto to8 = [](double x) { return std::uint32_t(std::lround(x * 255.0)); };
  return to8(r) << 16 | to8(a) << 8 | to8(b);
}

class MovieGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ruvive::testing::ensure_gpu_device());
    fixtures::start_gx_scene_kit(kWidth, kHeight, WGPUTextureFormat_RGBA8Unorm, true);
  }
  void TearDown() override {
    fixtures::stop_gx_scene_kit();
    CGfx::ResetForTest();
    ruvive_dvd_unmount();
  }
  fixtures::TempFolder temp;
  fixtures::GameHeap heap{std::size_t{16} << 20};
};

TEST_F(MovieGpu, FrameReadsBackAsItsPlanesThroughTheStages) {
  setenv("ZK_DISABLE_AI_AUDIO", "1", 1);
  const fixtures::ThpMovie movie = fixtures::thp_test_movie(kScene, kScene, 3);
  fixtures::DiscLayout layout;
  layout.files.push_back({"/movie.thp", fixtures::build_thp_movie(movie)});
  const std::string image = temp.path() + "disc.iso";
  ASSERT_TRUE(fixtures::write_file(image, fixtures::build_disc(layout).image));
  ASSERT_TRUE(ruvive_dvd_mount(image.c_str()));

  CMoviePlayer player("movie.thp", -1.0f, false, false);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (player.PumpHeader() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  while (player.ShownRingIndex() < 0 && std::chrono::steady_clock::now() < deadline) {
    player.Update(1.0f / 60.0f);
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  const SMovieFrame* slot = player.ShownFrameSlot();
  ASSERT_NE(slot, nullptr);

  ASSERT_TRUE(fixtures::draw_gx_scene_frame([&] {
    CGfx::ResetForTest();
    CGfx::SetFrameForTest(kWidth, kHeight);
    CGxCache::ResetAllState();
    CGfx::SetDefaultState();
    CGfx::SetViewport(0, kHeight - kScene, kScene, kScene);
    CGfx::SetScissor(0, kHeight - kScene, kScene, kScene);
    CGfx::SetProjectionParams(-16, 16, 16, -16, 1, 100);
    CGfx::SetCameraTransform(CTransform4f::Translate(0, -10, 0));
    CGfx::SetIdentityModel();
    // The state cache starts with every stage word unknown to it as zero; earlier draws leave
    // stages the cache knows, as the game's frames do before a movie.
    for (int stage = 0; stage < 4; ++stage) CGxCache::SetStandardTevOps(stage);
    player.DrawRect(-16, 16, -16, 16);
  }));
  const fixtures::GxSceneImage got = fixtures::read_gx_scene_image(kWidth, kHeight);

  int mismatches = 0;
  for (std::uint32_t y = 0; y < kScene; ++y) {
    for (std::uint32_t x = 0; x < kScene; ++x) {
      const std::uint8_t Y = slot->y.data[ruvive::thp::tiled_offset(x, y, kScene)];
      const std::uint8_t U = slot->u.data[ruvive::thp::tiled_offset(x / 2, y / 2, kScene / 2)];
      const std::uint8_t V = slot->v.data[ruvive::thp::tiled_offset(x / 2, y / 2, kScene / 2)];
      const std::uint32_t expected = TevColour(Y, U, V);
      const std::uint32_t pixel = got[y * kScene + x];
      if (fixtures::worst_channel(pixel, expected) <= 2) continue;
      if (mismatches++ == 0) {
        ADD_FAILURE() << "first difference at (" << x << ", " << y << "): got " << std::hex << pixel << ", expected "
                      << expected << " from Y " << std::dec << int(Y) << " U " << int(U) << " V " << int(V);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  // The picture is not flat: the three planes all vary over it.
  std::uint32_t lo = 0xFFFFFF, hi = 0;
  for (std::uint32_t p : got) lo = std::min(lo, p), hi = std::max(hi, p);
  EXPECT_NE(lo, hi);
}

}  // namespace
