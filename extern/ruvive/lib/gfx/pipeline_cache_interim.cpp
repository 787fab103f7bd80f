#include "gfx/pipeline_cache_interim.hpp"

#include <absl/container/flat_hash_set.h>

#include <atomic>

#include "gfx/pipeline_manager.hpp"
#include "log.hpp"

namespace ruvive::gfx {

namespace {
constexpr LogModule kLog{"ruvive::gfx::pipeline_cache"};
std::mutex g_mutex;  // guards both lists
absl::flat_hash_set<uint64_t> g_uses;
uint64_t g_use_calls = 0;
std::vector<PipelineRow> g_rows;
thread_local bool t_table_mutex_held = false;

void check_lock_order(const char* what) {
  if (t_table_mutex_held) kLog.fatal("{} called under the pipeline table mutex", what);
}
}  // namespace

void record_pipeline_use(uint64_t handle) {
  check_lock_order("record_pipeline_use");
  std::lock_guard lock(g_mutex);
  g_uses.insert(handle);
  ++g_use_calls;
}

void queue_row_write(PipelineRow row) {
  check_lock_order("queue_row_write");
  std::lock_guard lock(g_mutex);
  g_rows.push_back(std::move(row));
}

uint64_t recorded_pipeline_use_calls() {
  std::lock_guard lock(g_mutex);
  return g_use_calls;
}

size_t recorded_pipeline_handles() {
  std::lock_guard lock(g_mutex);
  return g_uses.size();
}

std::vector<PipelineRow> queued_pipeline_rows() {
  std::lock_guard lock(g_mutex);
  return g_rows;
}

void clear_pipeline_cache_records() {
  std::lock_guard lock(g_mutex);
  g_uses.clear();
  g_use_calls = 0;
  g_rows.clear();
}

bool table_mutex_held_by_caller() { return t_table_mutex_held; }
void note_table_mutex_held(bool held) { t_table_mutex_held = held; }

}  // namespace ruvive::gfx

namespace {
std::atomic<std::uint32_t> gTrimFrames{0};
}  // namespace

void RequestPipelineTrim(std::uint32_t frames) {
  gTrimFrames.store(frames);
  ruvive::gfx::request_pipeline_eviction(static_cast<std::int32_t>(frames));
}
std::uint32_t PendingPipelineTrim() { return gTrimFrames.load(); }
