// The overdraw capture: with RUVIVE_OVERDRAW naming a file, every 240th frame wraps each GX draw
// of an EFB pass in an occlusion query and writes the samples each draw covered, one row per
// draw with its pipeline's description, to that file (through "<path>.tmp" and a rename). Runs
// on the render worker except the pipeline notes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "webgpu/wgpu_decls.h"

namespace ruvive::gx {
struct PipelineConfig;
}

namespace ruvive::gfx {

inline constexpr uint32_t kOverdrawInterval = 240;
// Draws measured per capture: WebGPU query sets hold at most 4,096 queries.
inline constexpr uint32_t kOverdrawQueries = 4096;

bool overdraw_enabled();
// The dump's path (empty while off).
const std::string& overdraw_path();
void overdraw_note_pipeline(uint64_t handle, const gx::PipelineConfig& config);
// The ten description fields of a pipeline.
std::string overdraw_description(const gx::PipelineConfig& config);
void overdraw_begin_frame();
// The occlusion query set for an EFB pass about to begin while capturing (a new reference the
// caller releases), else null.
WGPUQuerySet overdraw_begin_pass(uint32_t pass_number, uint32_t width, uint32_t height, uint32_t samples);
void overdraw_end_pass();
int32_t overdraw_begin_draw(uint64_t handle, WGPURenderPassEncoder pass);
void overdraw_end_draw(int32_t query, WGPURenderPassEncoder pass);
void overdraw_resolve(WGPUCommandEncoder encoder);
void overdraw_collect();

// Writes the dump of the current capture with these sample counts (one per query); false when the
// temporary file cannot be written.
bool write_overdraw_dump(const std::string& path, const uint64_t* samples, size_t count);
// Tests: a path in place of the environment's (empty: off), and the capture's lists.
void set_overdraw_path_for_testing(std::optional<std::string> path);
void overdraw_add_for_testing(uint32_t pass_number, uint32_t width, uint32_t height, uint32_t samples,
                              uint64_t handle);

}  // namespace ruvive::gfx
