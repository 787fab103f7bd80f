// Speed of pipeline builds with the WebGPU blob cache warm against cold, on the CPU Vulkan driver,
// in one run: two child processes share one fresh cache folder. The first (cold, the baseline)
// builds every pipeline of the texture-free GX scenes with an empty "dawn_cache.db"; the second
// (warm) builds the same pipelines while the driver's blobs come from the file the first stored.
// Each child times its builds alone: the frames drawing the scenes with pipelines built on first
// use, less the same frames drawn again once every pipeline exists. Goal: warm at most 0.5x cold.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "gfx/pipeline_manager.hpp"
#include "kit_config.hpp"
#include "tests/fixtures/child_process.hpp"
#include "tests/fixtures/gpu_device.hpp"
#include "tests/fixtures/gx_scenes.hpp"
#include "webgpu/blob_cache.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double scenes_ms(const std::vector<fixtures::GxScene>& scenes) {
  const auto start = Clock::now();
  for (const fixtures::GxScene& scene : scenes) fixtures::draw_gx_scene_frame(scene.draw);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One child: prints "bench-result <build ms> <blob hits> <blob stores>".
void measure(const std::string& folder) {
  ruvive::testing::GpuEnvironment environment;
  environment.SetUp();
  RuviveConfig config;
  config.userFolder = "";
  config.cacheFolder = folder.c_str();
  config.skipPipelineSeed = true;
  ruvive::set_kit_config(config);
  if (!ruvive::webgpu::initialize(RuviveBackend_Vulkan, true)) {
    std::printf("no-device\n");
    return;
  }
  fixtures::start_gx_scene_kit(640, 480, WGPUTextureFormat_RGBA8Unorm, true);
  const std::vector<fixtures::GxScene> scenes = fixtures::texture_free_gx_scenes();
  const double first = scenes_ms(scenes);
  double again = 1e300;
  for (int round = 0; round < 3; ++round) again = std::min(again, scenes_ms(scenes));
  fixtures::stop_gx_scene_kit();
  const auto counters = ruvive::webgpu::blob_cache_counters();
  std::printf("bench-result %.3f %llu %llu\n", first - again, (unsigned long long)counters.hits,
              (unsigned long long)counters.stores);
  std::fflush(stdout);
  environment.TearDown();
}

bool run(const std::string& folder, double& ms, unsigned long long& hits, unsigned long long& stores) {
  const fixtures::ChildResult result = fixtures::RunInChild([&] { measure(folder); }, true);
  const std::size_t at = result.output.rfind("bench-result ");
  if (at == std::string::npos ||
      std::sscanf(result.output.c_str() + at, "bench-result %lf %llu %llu", &ms, &hits, &stores) != 3) {
    std::fprintf(stderr, "bench_pipeline_blobs: a child failed:\n%s\n", result.output.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main() {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("bench_pipeline_blobs_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  double cold = 0, warm = 0;
  unsigned long long cold_hits = 0, cold_stores = 0, warm_hits = 0, warm_stores = 0;
  const bool ok = run(folder.string(), cold, cold_hits, cold_stores) && run(folder.string(), warm, warm_hits, warm_stores);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  if (!ok) return 1;
  std::printf("pipeline builds of the GX scenes, blob cache cold (baseline): %.1f ms (%llu blobs stored)\n", cold,
              cold_stores);
  std::printf("pipeline builds of the GX scenes, blob cache warm:            %.1f ms (%llu blobs loaded)\n", warm,
              warm_hits);
  std::printf("warm / cold: %.3fx (goal: at most 0.5x)\n", cold > 0 ? warm / cold : 0.0);
  return 0;
}
