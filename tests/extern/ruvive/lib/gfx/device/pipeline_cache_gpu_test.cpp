// The pipeline cache and the blob cache on the CPU driver, across runs of a program: each run is a
// child process (this test program again, running only the child test below) with one cache
// folder. Run 1 draws the texture-free GX scenes under the global context, the front-end context
// and area (7, 5), and stores rows, uses and the driver's blobs. A precompiled run queues every
// row at start-up, builds them before drawing and then skips no draw, loading the blobs run 1
// stored. A lazy run knows every row, queues and pins the global ones, and a prefetch of area
// (7, 5) moves queued rows forward while one of world 7 does not. Blobs with a flipped byte are
// dropped as misses.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "gfx/pipeline_cache.hpp"
#include "gfx/pipeline_manager.hpp"
#include "kit_config.hpp"
#include "tests/fixtures/gpu_device.hpp"
#include "tests/fixtures/gx_scenes.hpp"
#include "tests/fixtures/temp_folder.hpp"
#include "webgpu/blob_cache.hpp"

namespace ruvive::gfx {
namespace {

constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr uint64_t kArea75 = (uint64_t{7} << 32) | 5;
constexpr uint64_t kWorld7 = (uint64_t{7} << 32) | 0xFFFFFFFFull;

// Scenes 0-2 global, 3-5 front end, 6-7 in area (7, 5) and again in the front end.
std::vector<uint64_t> contexts_of_scene(size_t index) {
  if (index < 3) return {0};
  if (index < 6) return {1};
  return {kArea75, 1};
}

PipelineCacheStats stats() {
  PipelineCacheStats s;
  pipeline_stats(&s);
  return s;
}

bool wait_for(const std::function<bool()>& done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void report(const char* what, uint64_t value) { std::printf("child %s=%llu\n", what, (unsigned long long)value); }

// What one child run does, chosen by ZK2_CACHE_CHILD.
void child_run(const std::string& role, const std::string& folder) {
  RuviveConfig config;
  config.userFolder = "";
  config.cacheFolder = folder.c_str();
  config.skipPipelineSeed = true;
  config.lazyPipelines = role == "lazy";
  set_kit_config(config);
  ASSERT_TRUE(testing::ensure_gpu_device());
  fixtures::start_gx_scene_kit(kWidth, kHeight, WGPUTextureFormat_RGBA8Unorm, role == "record");
  const std::vector<fixtures::GxScene> scenes = fixtures::texture_free_gx_scenes();
  auto draw_all = [&] {
    for (size_t i = 0; i < scenes.size(); ++i) {
      for (uint64_t context : contexts_of_scene(i)) EXPECT_TRUE(fixtures::draw_gx_scene_frame(scenes[i].draw, context));
    }
  };
  const PipelineCacheStats at_start = stats();
  if (role == "lazy") set_background_builds_paused(true);
  report("pending-at-start", at_start.pending);
  report("known", at_start.known);
  report("pinned", at_start.pinned);
  if (role == "record") {
    draw_all();
  } else if (role == "precompiled") {
    // Ready: the compile thread has built what start-up queued (empty frames go on meanwhile).
    wait_for(
        [] {
          fixtures::draw_gx_scene_frame([] {});
          return stats().pending == 0;
        },
        120);
    report("pending-when-ready", stats().pending);
    const PipelineCacheStats before = stats();
    draw_all();
    const PipelineCacheStats after = stats();
    report("skipped-draws", after.skipped_draws - before.skipped_draws);
    report("new-misses", after.new_misses - before.new_misses);
  } else if (role == "lazy") {
    // The area's rows were first used last, so they wait at the back of the background queue; the
    // one compile thread is held while the prefetches look at the queue.
    prefetch_pipeline_context(kArea75);
    EXPECT_TRUE(wait_for([] { return stats().prefetches >= 1; }, 60));
    prefetch_pipeline_context(kWorld7);
    EXPECT_TRUE(wait_for([] { return stats().prefetches >= 2; }, 60));
    set_background_builds_paused(false);
  }
  fixtures::stop_gx_scene_kit();
  const webgpu::BlobCacheCounters blobs = webgpu::blob_cache_counters();
  report("blob-hits", blobs.hits);
  report("blob-misses", blobs.misses);
  report("blob-stores", blobs.stores);
  std::fflush(stdout);
}

TEST(PipelineCacheChild, Run) {
  const char* role = std::getenv("ZK2_CACHE_CHILD");
  const char* folder = std::getenv("ZK2_CACHE_CHILD_FOLDER");
  if (role == nullptr || folder == nullptr) GTEST_SKIP() << "runs only as a child of the tests below";
  child_run(role, folder);
}

struct ChildRun {
  int status = -1;
  std::string output;
  std::map<std::string, uint64_t> values;
  uint64_t operator[](const std::string& name) const {
    const auto it = values.find(name);
    return it == values.end() ? ~0ull : it->second;
  }
};

ChildRun run_child(const std::string& role, const std::string& folder) {
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ChildRun run;
  if (n <= 0) return run;
  const std::string command = "ZK2_PIPELINE_THREADS=1 ZK2_CACHE_CHILD=" + role + " ZK2_CACHE_CHILD_FOLDER='" + folder + "' '" +
                              std::string(self, size_t(n)) + "' --gtest_filter=PipelineCacheChild.Run 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
  run.status = pclose(pipe);
  static const std::regex line(R"(child ([a-z-]+)=(\d+))");
  for (std::sregex_iterator it(run.output.begin(), run.output.end(), line), end; it != end; ++it) {
    run.values[(*it)[1]] = std::stoull((*it)[2]);
  }
  return run;
}

int64_t query(const std::string& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  int64_t value = -1;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
      value = sqlite3_column_int64(s, 0);
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return value;
}

// Flips one byte in the middle of every stored blob; returns how many were changed.
int flip_every_blob(const std::string& db_path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(db_path.c_str(), &db) != SQLITE_OK) return 0;
  std::vector<std::pair<int64_t, std::vector<uint8_t>>> rows;
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT rowid, value FROM cache", -1, &s, nullptr);
  while (s != nullptr && sqlite3_step(s) == SQLITE_ROW) {
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(s, 1));
    rows.emplace_back(sqlite3_column_int64(s, 0), std::vector<uint8_t>(p, p + sqlite3_column_bytes(s, 1)));
  }
  sqlite3_finalize(s);
  int changed = 0;
  sqlite3_prepare_v2(db, "UPDATE cache SET value = ? WHERE rowid = ?", -1, &s, nullptr);
  for (auto& [rowid, value] : rows) {
    if (value.empty()) continue;
    value[value.size() / 2] ^= 0x40;
    sqlite3_bind_blob(s, 1, value.data(), int(value.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 2, rowid);
    if (sqlite3_step(s) == SQLITE_DONE) ++changed;
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return changed;
}

TEST(PipelineCacheRuns, RowsWrittenInOneRunAreBuiltBeforeTheDrawsOfTheNext) {
  fixtures::TempFolder folder;
  const std::string cache = folder.path() + "pipeline_cache.db";
  const std::string blobs = folder.path() + "dawn_cache.db";

  const ChildRun record = run_child("record", folder.path());
  ASSERT_EQ(record.status, 0) << record.output;
  const int64_t clear_rows = query(cache, "SELECT COUNT(*) FROM pipeline_cache WHERE type = 0");
  const int64_t gx_rows = query(cache, "SELECT COUNT(*) FROM pipeline_cache WHERE type = 1");
  EXPECT_GE(gx_rows, 8);  // at least one pipeline a scene
  const int64_t rows = clear_rows + gx_rows;
  const int64_t global_rows =
      query(cache, "SELECT COUNT(*) FROM pipeline_cache WHERE hash IN (SELECT hash FROM pipeline_use WHERE context = 0)");
  EXPECT_GE(global_rows, 1);
  EXPECT_GE(query(cache, "SELECT COUNT(*) FROM pipeline_use WHERE context = 1"), 1);
  EXPECT_GE(query(cache, "SELECT COUNT(*) FROM pipeline_use WHERE context = " + std::to_string(kArea75)), 1);
  EXPECT_GE(record["blob-stores"], 1u) << record.output;

  // Precompiled: every row queued at start-up, built before the draws, none of them skipped, and
  // the driver's blobs loaded from what run 1 stored.
  const ChildRun precompiled = run_child("precompiled", folder.path());
  ASSERT_EQ(precompiled.status, 0) << precompiled.output;
  // (The compile threads start on them at once, so fewer than all may still wait when counted.)
  EXPECT_GE(precompiled["pending-at-start"], 1u) << precompiled.output;
  EXPECT_NE(precompiled.output.find("skipped 0 incompatible GX rows"), std::string::npos) << precompiled.output;
  EXPECT_EQ(precompiled["pending-when-ready"], 0u);
  EXPECT_EQ(precompiled["skipped-draws"], 0u) << precompiled.output;
  EXPECT_EQ(precompiled["new-misses"], 0u) << precompiled.output;
  EXPECT_GE(precompiled["blob-hits"], 1u) << precompiled.output;

  // Lazy: every row known, the global ones pinned; the area's prefetch moves its queued front-end
  // rows forward, the world's prefetch only queues.
  const ChildRun lazy = run_child("lazy", folder.path());
  ASSERT_EQ(lazy.status, 0) << lazy.output;
  EXPECT_EQ(int64_t(lazy["known"]), rows);
  EXPECT_EQ(int64_t(lazy["pinned"]), global_rows);
  std::smatch m;
  const std::regex area(R"(prefetch context 700000005: (\d+) rows, (\d+) queued, (\d+) promoted)");
  ASSERT_TRUE(std::regex_search(lazy.output, m, area)) << lazy.output;
  EXPECT_GE(std::stoi(m[1]), 2);
  EXPECT_GE(std::stoi(m[3]), 1);
  const std::regex world(R"(prefetch context 7ffffffff: (\d+) rows, (\d+) queued, (\d+) promoted)");
  ASSERT_TRUE(std::regex_search(lazy.output, m, world)) << lazy.output;
  EXPECT_GE(std::stoi(m[1]), 2);
  EXPECT_EQ(std::stoi(m[3]), 0);

  // A flipped byte in every blob: each load of a stored entry is a miss, the entry dropped and
  // stored again by the driver (later loads of it in the same run may hit).
  const int flipped = flip_every_blob(blobs);
  ASSERT_GE(flipped, 1);
  const ChildRun damaged = run_child("precompiled", folder.path());
  ASSERT_EQ(damaged.status, 0) << damaged.output;
  EXPECT_GE(damaged["blob-misses"], 1u);
  EXPECT_GE(damaged["blob-stores"], 1u);
  EXPECT_NE(damaged.output.find("Dropping a Dawn cache entry with a bad checksum"), std::string::npos);
  EXPECT_EQ(damaged["skipped-draws"], 0u);
}

}  // namespace
}  // namespace ruvive::gfx
