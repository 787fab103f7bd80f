// The pipeline cache's use records and row writes in their least form: kept in memory for the
// pipeline manager (nothing reaches a database).
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace ruvive::gfx {

struct PipelineRow {
  uint8_t type = 0;
  uint64_t hash = 0;
  uint32_t config_version = 0;
  std::vector<uint8_t> config;
  uint32_t first_frame_used = 0;
};

// Each takes its own mutex; the manager never calls them under its table mutex.
void record_pipeline_use(uint64_t handle);
void queue_row_write(PipelineRow row);
// Tests and diagnostics: how many uses were recorded, of how many handles, and the rows.
uint64_t recorded_pipeline_use_calls();
size_t recorded_pipeline_handles();
std::vector<PipelineRow> queued_pipeline_rows();
void clear_pipeline_cache_records();
// Whether the calling thread holds the manager's table mutex (set by the manager).
bool table_mutex_held_by_caller();
void note_table_mutex_held(bool held);

}  // namespace ruvive::gfx

// The port's pressure trim: asks the pipeline cache to drop pipelines unused for that many frames.
void RequestPipelineTrim(std::uint32_t frames);
// The last trim request (0: none).
std::uint32_t PendingPipelineTrim();
