// The draw recorder: every GX draw ends here. It keeps the pipeline, texture group, uniform block
// and immediates in step with the GX state, uploads the indexed attribute arrays the shader
// fetches from storage, and records the draw into the current pass (plus its destination-alpha
// pass). It also holds the refresh that lets a new draw join the previous one, the end-of-frame
// staging report and the reset at processor-thread start and stop. Runs on the FIFO processor
// thread except where noted.
#pragma once

#include <atomic>
#include <cstdint>

#include "gx/gx_pipeline.hpp"
#include "gx/pipeline_config.hpp"
#include "gx/shader_config.hpp"

namespace ruvive::gx {

// What the recorder remembers about the last draw it recorded.
struct DrawState {
  PipelineConfig lastConfig;
  uint8_t prepared = 0;
  int32_t lastFormat = 8;
  uint8_t lastKind = 0;
  int32_t preparedFormat = 8;  // 8 forces the next draw through the refresh
  uint64_t pipeline = 0;
  ShaderUsage usage;
  uint8_t depthPassSkip = 0;
  // Shadow-map and alpha-cut shadow-map variants of `lastConfig`, and whether each is used.
  uint64_t shadowPipeline = 0;
  uint64_t shadowCutPipeline = 0;
  uint8_t castsShadow = 0;
  uint8_t shadowCut = 0;
  uint64_t shadowCutTextureGroup = 0;
  uint64_t textureGroup = 0;
  uint64_t textureGeneration = 0;
  uint64_t uniformRange = 0;
  uint32_t eyeUniforms[2] = {kNoEyeUniform, kNoEyeUniform};
  uint8_t multiviewMode = 0;
  // Multiview and per-view pipeline ids of `lastConfig` by view mode, and which were made.
  uint64_t viewPipelines[4] = {};
  uint8_t viewPipelineMask = 0;
  // Per-eye texture groups while the frame renders stereo (0: the common group), with the stereo
  // generation and the pass's view index they were made for.
  uint64_t viewGroups[2] = {};
  uint8_t viewGroupsMade = 0;
  uint8_t viewIndex = 0;
  uint64_t viewGeneration = 0;
};

extern DrawState g_drawState;

// The shadow-map configuration of a colour configuration: shadow pass 1 (plain) or 2 (alpha
// cut), one sample; in the equal-depth pass form the processor's depth function with depth write.
PipelineConfig shadow_variant(const PipelineConfig& config, uint32_t pass, bool equal);
// Whether a colour configuration of the given usage casts shadows (opaque, depth-tested, no alpha
// test, a shadow block, not a depth-only shell).
bool casts_shadow(const PipelineConfig& config, const ShaderUsage& usage, bool equal);

// Records a draw whose vertex and index bytes were staged (ranges as the pushes returned them).
void record_draw(uint8_t primitive, uint32_t format, uint32_t vertex_count, uint64_t vertex_range,
                 uint64_t index_range, uint32_t index_count, uint8_t geometry_cache);
// Before joining: clears the dirty bits whose state did not really change.
void refresh_pipeline_state(uint8_t primitive, uint32_t format);
// Why a draw did not join (frame statistics only).
void count_join_failure(bool changed, bool none);
// One draw skipped because the frame's vertex or index staging was full.
void note_staging_full();
// A geometry-cache surface left for a later frame because the frame's staging was full.
void note_surface_left(uint64_t bytes);
// The end-of-frame report of skipped draws (main thread, the processor waiting).
void report_staging_overflow();
// Thread start and stop of the FIFO processor.
void reset_draw_state();

// The vertex-array bounds check switch (start value from ZK_GX_CHECK_ARRAYS).
bool check_vertex_arrays_enabled();
void set_check_vertex_arrays(bool on);

// Instances a recorded draw replays: points one per vertex, lines one per two, strips one per
// segment, everything else 1.
uint32_t instance_count(uint8_t primitive, uint32_t count);

// The replay of a recorded GX draw on the pass encoder (installed at graphics start).
void install_gx_draw_replay();

// Counters for tests and the benchmark.
struct DrawCounters {
  uint64_t pipelineBuilds = 0;
  uint64_t textureGroupBuilds = 0;
  uint64_t uniformBuilds = 0;
  uint64_t recordedDraws = 0;
  uint64_t dstAlphaPasses = 0;
  uint64_t shadowRecords = 0;
  uint64_t skippedDraws = 0;
  // Draws that did not join, by reason (frame statistics only): pipeline state, textures, uniform
  // data, immediates, vertex format or primitive kind, no draw to join.
  uint64_t joinFailures[6] = {};
};
DrawCounters draw_counters();

// Frame statistics of the draw path, counted only while frame statistics are on. Times are in
// processor time-stamp ticks (the same clock as the command processor's figures).
struct DrawFrameStats {
  // Draw submission: time spent on vertices, draws joined to the last one, de-indexing.
  uint64_t vertexTicks = 0, mergedDraws = 0, deindexTicks = 0, deindexedVertices = 0;
  // Draw recording: pipeline, bind-group, uniform and push time.
  uint64_t pipelineTicks = 0, bindGroupTicks = 0, uniformTicks = 0, pushTicks = 0;
  uint64_t pipelineBuilds = 0, bindGroupBuilds = 0, resolveTicks = 0, uniformBuilds = 0;
  // Texture bind groups created because the binding cache had none for the draw's textures.
  uint64_t bindGroupMisses = 0;
  uint64_t pushedDraws = 0, nativeDraws = 0, dstAlphaPasses = 0;
  // New draws by what kept them from joining: pipeline state, textures, uniform data,
  // immediates, vertex format or primitive kind, no draw to join.
  uint64_t joinFailures[6] = {};
};
// Reads the draw path's frame statistics and clears them (the statistics printer calls it once
// per report).
DrawFrameStats take_draw_frame_stats();

// The counters behind DrawFrameStats, added to by the draw paths while frame statistics are on.
struct DrawFrameCounters {
  std::atomic<uint64_t> vertexTicks{0}, mergedDraws{0}, deindexTicks{0}, deindexedVertices{0};
  std::atomic<uint64_t> pipelineTicks{0}, bindGroupTicks{0}, uniformTicks{0}, pushTicks{0};
  std::atomic<uint64_t> pipelineBuilds{0}, bindGroupBuilds{0}, resolveTicks{0}, uniformBuilds{0};
  std::atomic<uint64_t> bindGroupMisses{0};
  std::atomic<uint64_t> pushedDraws{0}, nativeDraws{0}, dstAlphaPasses{0};
  std::atomic<uint64_t> joinFailures[6] = {};
};
extern DrawFrameCounters g_drawFrameCounters;
inline void add_stat(std::atomic<uint64_t>& counter, uint64_t value) {
  counter.fetch_add(value, std::memory_order_relaxed);
}

}  // namespace ruvive::gx
