// The pipeline manager without a device: creators that count their calls and build nothing
// (a failed build still leaves an entry), worker counts, handles, the synchronous five-a-frame
// budget, the repeated-request memo, blocking requests and a reset under them, and eviction.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "gfx/pipeline_cache.hpp"
#include "gfx/pipeline_manager.hpp"

namespace ruvive::gfx {
namespace {

struct Config {
  uint8_t bytes[64] = {};
};

Config config(uint8_t id) {
  Config c;
  c.bytes[0] = id;
  return c;
}

uint64_t handle_of(uint8_t id) {
  const Config c = config(id);
  return pipeline_handle(0, &c, sizeof c);
}

std::atomic<int> g_builds{0};
PipelineCreator counting_creator() {
  return [] {
    g_builds.fetch_add(1);
    return PipelinePtr{};
  };
}

uint64_t request(uint8_t id, PipelineMode mode, bool off_draw_thread = false) {
  const Config c = config(id);
  return request_pipeline(0, &c, sizeof c, counting_creator(), mode, std::nullopt, off_draw_thread);
}

class PipelineManager : public ::testing::Test {
 protected:
  void TearDown() override {
    shutdown_pipeline_cache();
    clear_pipeline_cache_records();
    unsetenv("ZK2_PIPELINE_THREADS");
    g_builds = 0;
  }
  void start(PipelineBackend backend) {
    initialize_pipeline_cache(backend);
    pipeline_cache_begin_frame();
  }
};

TEST(PipelineWorkers, CountsFollowBackEndHardwareAndEnvironment) {
  struct Case {
    PipelineBackend backend;
    uint32_t hardware;
    const char* env;
    uint32_t workers;
  };
  const Case cases[] = {
      {PipelineBackend::Vulkan, 2, nullptr, 1},   {PipelineBackend::Vulkan, 3, nullptr, 1},
      {PipelineBackend::Vulkan, 4, nullptr, 2},   {PipelineBackend::Vulkan, 17, nullptr, 8},
      {PipelineBackend::Vulkan, 32, nullptr, 8},  {PipelineBackend::Vulkan, 32, "0", 1},
      {PipelineBackend::Vulkan, 2, "40", 16},     {PipelineBackend::Vulkan, 2, "-2", 16},
      {PipelineBackend::Vulkan, 8, "many", 1},    {PipelineBackend::Vulkan, 8, "", 4},
      {PipelineBackend::Vulkan, 8, "3", 3},       {PipelineBackend::OpenGLES, 32, "8", 1},
      {PipelineBackend::OpenGL, 32, nullptr, 1},  {PipelineBackend::OpenGL, 32, "", 16 / 2},
      {PipelineBackend::D3D11, 32, nullptr, 1},   {PipelineBackend::D3D11, 32, "6", 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pipeline_compile_thread_count(c.backend, c.hardware, c.env), c.workers)
        << int(c.backend) << " " << c.hardware << " " << (c.env ? c.env : "unset");
  }
}

TEST(PipelineHandles, EveryByteAndTheTypeCount) {
  Config a = config(1), b = config(1);
  EXPECT_EQ(pipeline_handle(0, &a, sizeof a), pipeline_handle(0, &b, sizeof b));
  b.bytes[63] = 1;  // padding at the end counts too
  EXPECT_NE(pipeline_handle(0, &a, sizeof a), pipeline_handle(0, &b, sizeof b));
  EXPECT_NE(pipeline_handle(0, &a, sizeof a), pipeline_handle(1, &a, sizeof a));
  EXPECT_EQ(pipeline_handle(0x100, &a, sizeof a), pipeline_handle(0, &a, sizeof a)) << "only the low 8 bits count";
}

TEST_F(PipelineManager, SynchronousModeBuildsFiveAFrame) {
  start(PipelineBackend::WebGPU);
  EXPECT_FALSE(pipeline_workers_running());
  for (uint8_t id = 1; id <= 6; ++id) request(id, PipelineMode::Demand);
  EXPECT_EQ(g_builds, 5) << "the sixth waits";
  PipelineCacheStats stats;
  pipeline_stats(&stats);
  EXPECT_EQ(stats.pending, 1u);
  request(7, PipelineMode::Blocking);
  EXPECT_EQ(g_builds, 6) << "a blocking request is built regardless";
  pipeline_cache_end_frame();
  EXPECT_EQ(g_builds, 6) << "the drain respects the frame's budget";
  pipeline_cache_begin_frame();
  pipeline_cache_end_frame();
  EXPECT_EQ(g_builds, 7);
  EXPECT_EQ(built_pipeline_count(), 7u);
  PipelinePtr slot;
  EXPECT_FALSE(find_pipeline(handle_of(1), slot)) << "a failed build has no pipeline";
  request(1, PipelineMode::Demand);
  EXPECT_EQ(g_builds, 7) << "a failed entry counts as ready and is not rebuilt";
}

TEST_F(PipelineManager, RepeatedRequestInOneFrameTouchesNothing) {
  start(PipelineBackend::WebGPU);
  request(1, PipelineMode::Demand);
  request(1, PipelineMode::Demand);
  EXPECT_EQ(recorded_pipeline_use_calls(), 1u);
  request(1, PipelineMode::Demand, true);
  EXPECT_EQ(recorded_pipeline_use_calls(), 2u) << "requests off the draw thread have no memo";
  request(1, PipelineMode::Blocking);
  EXPECT_EQ(recorded_pipeline_use_calls(), 3u) << "blocking requests have no memo";
  set_pipeline_context(1);
  request(1, PipelineMode::Demand);
  EXPECT_EQ(recorded_pipeline_use_calls(), 3u) << "setting the same context keeps the memo";
  set_pipeline_context(7);
  request(1, PipelineMode::Demand);
  EXPECT_EQ(recorded_pipeline_use_calls(), 4u);
  // The memo answers only the very same bytes and kind, with their own handle.
  EXPECT_EQ(request(1, PipelineMode::Demand), handle_of(1));
  EXPECT_EQ(request(2, PipelineMode::Demand), handle_of(2));
  EXPECT_EQ(recorded_pipeline_use_calls(), 5u);
  Config last = config(2);
  last.bytes[63] = 9;
  const uint64_t other = request_pipeline(0, &last, sizeof last, counting_creator(), PipelineMode::Demand);
  EXPECT_EQ(other, pipeline_handle(0, &last, sizeof last)) << "a difference in the last byte";
  const Config two = config(2);
  EXPECT_EQ(request_pipeline(1, &two, sizeof two, counting_creator(), PipelineMode::Demand),
            pipeline_handle(1, &two, sizeof two))
      << "another kind";
  EXPECT_EQ(request_pipeline(0x101, &two, sizeof two, counting_creator(), PipelineMode::Demand),
            pipeline_handle(1, &two, sizeof two))
      << "only the kind's low 8 bits count";
  EXPECT_EQ(request_pipeline(1, &two, sizeof two - 1, counting_creator(), PipelineMode::Demand),
            pipeline_handle(1, &two, sizeof two - 1))
      << "a shorter run of the same bytes";
  // A handle touched directly takes the memo: the bytes set before no longer answer.
  const uint64_t calls = recorded_pipeline_use_calls();
  EXPECT_TRUE(touch_pipeline(handle_of(1)));
  EXPECT_EQ(request(2, PipelineMode::Demand), handle_of(2));
  EXPECT_EQ(recorded_pipeline_use_calls(), calls + 2);
  // A new frame: the same bytes are recorded again.
  pipeline_cache_begin_frame();
  EXPECT_EQ(request(2, PipelineMode::Demand), handle_of(2));
  EXPECT_EQ(recorded_pipeline_use_calls(), calls + 3);
}

TEST_F(PipelineManager, BackgroundItemsMoveToDemandAsLateMisses) {
  start(PipelineBackend::WebGPU);
  for (uint8_t id = 1; id <= 5; ++id) request(id, PipelineMode::Demand);
  request(9, PipelineMode::Background);
  request(1, PipelineMode::Demand);  // another handle, so the memo does not answer
  request(9, PipelineMode::Demand);
  PipelineCacheStats stats;
  pipeline_stats(&stats);
  EXPECT_EQ(stats.late_misses, 1u);
  EXPECT_EQ(stats.new_misses, 5u);
}

TEST_F(PipelineManager, WorkersBuildAndBlockingRequestsWait) {
  setenv("ZK2_PIPELINE_THREADS", "3", 1);
  start(PipelineBackend::Vulkan);
  ASSERT_TRUE(pipeline_workers_running());
  for (uint8_t id = 1; id <= 20; ++id) request(id, PipelineMode::Demand);
  request(30, PipelineMode::Blocking);
  PipelinePtr slot;
  EXPECT_FALSE(find_pipeline(handle_of(30), slot));
  // The blocking request returned only once its entry was in the table.
  pipeline_cache_begin_frame();
  EXPECT_GE(built_pipeline_count(), 1u);
  EXPECT_EQ(request(30, PipelineMode::Demand), handle_of(30));
  for (int i = 0; i < 2000 && built_pipeline_count() < 21; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(built_pipeline_count(), 21u);
}

TEST_F(PipelineManager, ResetWakesABlockingRequestWaitingForADroppedItem) {
  setenv("ZK2_PIPELINE_THREADS", "1", 1);
  start(PipelineBackend::Vulkan);
  // The only worker is held inside a build, so the next item stays queued.
  std::mutex m;
  std::condition_variable cv;
  bool release = false, building = false;
  const Config held = config(1);
  request_pipeline(0, &held, sizeof held, [&] {
    std::unique_lock lock(m);
    building = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    return PipelinePtr{};
  }, PipelineMode::Demand);
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return building; });
  }
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    request(2, PipelineMode::Blocking, true);  // a render-worker lookup
    returned = true;
  });
  for (int i = 0; i < 100; ++i) {
    PipelineCacheStats stats;
    pipeline_stats(&stats);
    if (stats.pending == 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  request_pipeline_reset();
  request(3, PipelineMode::Background);  // the next draw-thread request resets the table
  waiter.join();
  EXPECT_TRUE(returned);
  PipelinePtr slot;
  EXPECT_FALSE(find_pipeline(handle_of(2), slot)) << "the draw is skipped";
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
}

TEST_F(PipelineManager, EvictionSparesRecentAndPinnedPipelines) {
  start(PipelineBackend::WebGPU);
  request(1, PipelineMode::Demand);
  request(2, PipelineMode::Demand);
  pin_pipeline(handle_of(2));
  for (int f = 0; f < 20; ++f) pipeline_cache_begin_frame();
  request(3, PipelineMode::Demand);
  // Ages below 16 count as 16: pipeline 1 is 20 frames old, 3 is fresh, 2 is pinned.
  EXPECT_EQ(evict_unused_pipelines("requested", 3600), 0u);
  request_pipeline_eviction(3);
  pipeline_cache_begin_frame();
  EXPECT_EQ(built_pipeline_count(), 2u);
  for (int f = 0; f < 600; ++f) pipeline_cache_begin_frame();
  set_pipeline_idle_eviction(1000);
  EXPECT_EQ(built_pipeline_count(), 2u);
  request_pipeline_eviction(16);
  pipeline_cache_begin_frame();
  EXPECT_EQ(built_pipeline_count(), 1u) << "memory trim keeps only the pinned pipeline";
  set_pipeline_idle_eviction(0);
}

}  // namespace
}  // namespace ruvive::gfx
