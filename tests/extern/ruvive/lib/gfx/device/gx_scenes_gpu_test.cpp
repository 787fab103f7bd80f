// GX scenes on the CPU driver: GX calls made inside a recorded frame go through the command
// stream, the processor, draw submission and recording, and are replayed into the EFB, whose top
// left 32 x 32 pixels are read back and compared with the expected image (2 per channel). The
// scenes: direct vertices, positions and colours by 8-bit index, positions by 16-bit index, the
// konst and register TEV inputs, blending with an alpha test, and depth in both orders.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "fifo.hpp"
#include "gfx/frame_cycle.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/gfx.hpp"
#include "gfx/overdraw.hpp"
#include "gfx/frame_buffer_sizes.hpp"
#include "gfx/resident_store.hpp"
#include "kit_config.hpp"
#include "gx/command_processor.hpp"
#include "gx/draw_recording.hpp"
#include "gx/geometry_cache.hpp"
#include "gx/gx.hpp"
#include "gx/gx_vertex.hpp"
#include "gx/processor_state.hpp"
#include "gx/viewport_scale.hpp"
#include "render_worker.hpp"
#include "tests/fixtures/gpu_device.hpp"
#include "tests/fixtures/gx_scenes.hpp"

namespace ruvive::gfx {
namespace {

using fixtures::GxScene;
using fixtures::GxSceneImage;
using fixtures::kGxSceneSize;

constexpr uint32_t kWidth = 640, kHeight = 480;

class GxScenesGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::ensure_gpu_device());
    fixtures::start_gx_scene_kit(kWidth, kHeight, WGPUTextureFormat_RGBA8Unorm, true);
  }
  void TearDown() override { fixtures::stop_gx_scene_kit(); }
  // One frame drawing the scene; the top-left 32 x 32 pixels as 0xRRGGBB.
  GxSceneImage render(const GxScene& scene) {
    if (!fixtures::draw_gx_scene_frame(scene.draw)) {
      ADD_FAILURE() << "no frame began";
      return GxSceneImage{};
    }
    return fixtures::read_gx_scene_image(kWidth, kHeight);
  }
};

void expect_scenes(const std::function<GxSceneImage(const GxScene&)>& render, const char* mode) {
  fixtures::GxSceneArrays arrays;
  for (const GxScene& scene : fixtures::texture_free_gx_scenes(arrays)) {
    const GxSceneImage got = render(scene);
    GxSceneImage expected{};
    scene.expected(expected);
    int mismatches = 0;
    std::string first;
    for (uint32_t i = 0; i < got.size(); ++i) {
      if (fixtures::worst_channel(got[i], expected[i]) <= 2) continue;
      if (mismatches++ == 0) {
        first = fmt::format("({}, {}): got {:06X}, expected {:06X}", i % kGxSceneSize, i / kGxSceneSize, got[i],
                            expected[i]);
      }
    }
    EXPECT_EQ(mismatches, 0) << scene.name << " (" << mode << "): first at " << first;
  }
}
TEST_F(GxScenesGpu, TextureFreeScenesMatchTheirExpectedImages) {
  expect_scenes([this](const GxScene& scene) { return render(scene); }, "as sent");
  // The same scenes with indexed attributes resolved on the CPU.
  gx::request_deindex_vertices(true);
  gx::command_processor_end_frame();
  expect_scenes([this](const GxScene& scene) { return render(scene); }, "de-indexed");
  gx::request_deindex_vertices(false);
  gx::command_processor_end_frame();
}

// A list of indexed quads (positions and colours by 8-bit index) drawn the plain way, through the
// geometry cache (a miss, then hits), kept resident, and through a cache too small to hold it: each
// picture equals the in-place one, and that one the expected image.
TEST_F(GxScenesGpu, CachedAndResidentListsDrawTheSamePicture) {
  Arrays arrays;
  alignas(32) static uint8_t list[512];
  GXOpenDisplayList(list, sizeof list);
  GXBegin(0x80, 0, 8);
  for (uint8_t p : {2, 3, 4, 5, 6, 7, 8, 9}) {
    GXWritePositionIndex8(p);
    GXWritePositionIndex8(p < 6 ? 1 : 2);
  }
  GXEnd();
  const uint32_t size = GXCloseDisplayList();
  ASSERT_GT(size, 0u);
  const auto setup = [&arrays] {
    backdrop();
    descriptors(2, 2);
    GXSetAttributeArray(9, arrays.positions8.data(), 120, 12, true);
    GXSetAttributeArray(11, arrays.colours8, 12, 4, true);
  };
  Image expected{};
  fill(expected, 2, 2, 14, 30, 0xFF0000);
  fill(expected, 18, 2, 30, 30, 0x0000FF);
  const auto check = [&expected](const Image& got, const char* how) {
    int mismatches = 0;
    for (uint32_t i = 0; i < got.size(); ++i) mismatches += worst_channel(got[i], expected[i]) > 2 ? 1 : 0;
    EXPECT_EQ(mismatches, 0) << how;
  };
  check(render({"in place", [&] { setup(); GXRunDisplayList(list, size); }, nullptr}), "in place");

  gx::request_deindex_vertices(true);
  gx::command_processor_end_frame();
  check(render({"in place", [&] { setup(); GXRunDisplayList(list, size); }, nullptr}), "de-indexed in place");
  const auto cached = [&] {
    setup();
    GXRuviveRunCachedDisplayList(7, list, size);
  };
  check(render({"cached", cached, nullptr}), "cache miss");
  EXPECT_EQ(gx::geometry_cache_stats().entries, 1u);
  const uint64_t hits = gx::geometry_cache_counters().hits;
  check(render({"cached", cached, nullptr}), "cache hit");
  EXPECT_EQ(gx::geometry_cache_counters().hits, hits + 1);
  GXRuviveForgetCachedGeometry(7);
  gx::set_geometry_cache_size_for_testing(64);  // smaller than the list's 8 vertices of 16 bytes
  check(render({"cached", cached, nullptr}), "cache full");
  EXPECT_EQ(gx::geometry_cache_stats().entries, 0u);
  gx::set_geometry_cache_size_for_testing(~uint64_t{0});
  gx::request_deindex_vertices(false);
  gx::command_processor_end_frame();

  // Resident geometry needs its buffer regions: graphics start again with a budget for them.
  render_worker::wait_idle();
  gx::reset_draw_state();
  shutdown();
  const uint32_t budget = kit_config().frameBufferBudgetMiB;
  kit_config().frameBufferBudgetMiB = 16;
  initialize();
  gx::reset_draw_state();
  GXInitialize(nullptr, 0);
  ASSERT_NE(resident_range(0) >> 32, 0u);
  bool retained = false;
  const auto resident = [&] {
    setup();
    if (!retained) GXRuviveRetainDisplayList(list, size);
    retained = true;
    GXRunDisplayList(list, size);
  };
  check(render({"resident", resident, nullptr}), "resident, first call");
  check(render({"resident", resident, nullptr}), "resident");
  const gfx::ResidentEntry* entry = gfx::find_resident(reinterpret_cast<uintptr_t>(list));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->recordedDraws.size(), 1u) << "drawn from the resident buffers";
  check(render({"released", [&] { setup(); GXRuviveReleaseDisplayList(list); GXRunDisplayList(list, size); }, nullptr}),
        "released");
  EXPECT_EQ(gfx::find_resident(reinterpret_cast<uintptr_t>(list)), nullptr);
  kit_config().frameBufferBudgetMiB = budget;
}

// RUVIVE_OVERDRAW: the 240th frame measures each GX draw of its EFB pass with an occlusion query
// and writes one row per draw; three joined quads of 32 x 32, 12 x 12 and 12 x 12 pixels cover
// 1,312 samples.
TEST_F(GxScenesGpu, OverdrawCaptureWritesItsTableAtFrame240) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zk2_overdraw_gpu_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "overdraw.tsv").string();
  set_overdraw_path_for_testing(path);
  const auto present = [](WGPUCommandEncoder& encoder, AfterSubmitList callbacks) {
    overdraw_resolve(encoder);
    submit_present(encoder, std::move(callbacks));
    overdraw_collect();
  };
  const auto scene = [] {
    backdrop();
    colour_quad(4, 4, 16, 16, -5, {255, 0, 0, 255});
    colour_quad(16, 16, 28, 28, -5, {0, 255, 0, 255});
  };
  for (uint32_t frame = 1; frame <= kOverdrawInterval; ++frame) {
    ASSERT_TRUE(begin_frame());
    common_state();
    scene();
    GXFlushState();
    gx::fifo::publish();
    finish();
    end_frame(present);
    render_worker::wait_idle();
    if (frame < kOverdrawInterval) ASSERT_FALSE(std::filesystem::exists(path)) << "frame " << frame;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline) {
    overdraw_collect();  // the render worker is idle
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line.rfind("pass\twidth\theight\tmsaa\tdraw\tsamples\tpipeline", 0), 0u);
  uint64_t samples = 0;
  int rows = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
      const size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    ASSERT_EQ(fields.size(), 17u) << line;
    samples += std::stoull(fields[5]);
    EXPECT_NE(fields[7], "?") << "GX draws have a described pipeline";
    ++rows;
  }
  EXPECT_GE(rows, 1);
  EXPECT_EQ(samples, 1312u);
  set_overdraw_path_for_testing(std::nullopt);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace ruvive::gfx
