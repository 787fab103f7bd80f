#include "gx/draw_recording.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <absl/container/flat_hash_map.h>

#include "gfx/eye_copies.hpp"
#include "gfx/frame_buffer_sizes.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/gx_shader_module.hpp"
#include "gfx/pipeline_manager.hpp"
#include "gfx/resident_store.hpp"
#include "gfx/staging.hpp"
#include "gfx/stereo_recording.hpp"
#include "gfx/texture_services_interim.hpp"
#include "gx/draw_diagnostics.hpp"
#include "gx/geometry_cache.hpp"
#include "gx/gx_types.hpp"
#include "gx/processor_state.hpp"
#include "gx/range_fog.hpp"
#include "gx/render_state.hpp"
#include "gx/texture_bindings.hpp"
#include "gx/texture_objects.hpp"
#include "gx/uniform_writer.hpp"
#include "gx/vertex_conversion.hpp"
#include "gx/vertex_size.hpp"
#include "gx/viewport_scale.hpp"
#include "log.hpp"

namespace ruvive::gx {

DrawState g_drawState;

static_assert(sizeof(GxDrawRecord) == gfx::kGxDrawPayloadBytes, "a GX draw record must fit a draw command's payload");

namespace {

constexpr LogModule kFifoLog{"ruvive::gx::fifo"};

struct LookupEntry {
  uint64_t pipeline = 0;
  ShaderUsage usage;
};

absl::flat_hash_map<uint64_t, LookupEntry> g_lookup;
gfx::ByteBuffer g_uniformScratch;

std::atomic<uint64_t> g_pipelineBuilds{0}, g_groupBuilds{0}, g_uniformBuilds{0}, g_recorded{0}, g_dstAlpha{0};

struct StagingReport {
  uint64_t skipped = 0;
  uint64_t vertexUsed = 0, vertexCapacity = 0, indexUsed = 0, indexCapacity = 0;
  uint64_t surfacesLeft = 0, surfaceBytes = 0;
  uint64_t frames = 0;  // never cleared
} g_report;
std::mutex g_reportMutex;

// The pass values the uniform block depends on, as saved with the last uniform block.
struct PassValues {
  uint8_t drawClass = 0;
  float vector[3] = {};
  uint8_t record[32] = {};
  uint8_t bytes[2] = {255, 0};
};

PassValues default_pass_values() {
  PassValues v;
  const float one = 1.0f;
  std::memcpy(v.record, &one, sizeof one);
  return v;
}

PassValues current_pass_values() {
  PassValues v;
  v.drawClass = gfx::draw_class();
  gfx::hud_plane(v.vector);
  gfx::draw_placement(v.record);
  const uint16_t pair = gfx::screen_texmtx_pair();
  v.bytes[0] = uint8_t(pair);
  v.bytes[1] = uint8_t(pair >> 8);
  return v;
}

bool same_pass_values(const PassValues& a, const PassValues& b) {
  return a.drawClass == b.drawClass && a.vector[0] == b.vector[0] && a.vector[1] == b.vector[1] &&
         a.vector[2] == b.vector[2] && a.bytes[0] == b.bytes[0] && a.bytes[1] == b.bytes[1] &&
         std::memcmp(a.record, b.record, sizeof a.record) == 0;
}

PassValues g_savedPass = default_pass_values();

// The per-eye uniforms of a stereo frame's draw, staged after its block.
void stage_eye_uniforms(DrawState& d, const UniformPatchRecord& patch) {
  if (!gfx::frame_renders_stereo()) return;
  const gfx::stereo_math::UniformLayout layout{patch.proj,      patch.postexMtx, patch.nrmMtx,
                                               patch.lights,    patch.blockSize, patch.clipPlane,
                                               patch.defaultPnMtx < 10 ? patch.defaultPnMtx : 0xFFFFFFFFu};
  const uint64_t eyes = gfx::stage_stereo_uniform(g_uniformScratch.data(), d.uniformRange, layout);
  if (eyes == gfx::kStereoMono) return;
  d.eyeUniforms[0] = uint32_t(eyes);
  d.eyeUniforms[1] = uint32_t(eyes >> 32);
}

// Why draws did not join (frame statistics only): pipeline state, textures, uniform data,
// immediates, vertex format or primitive kind, no draw to join.
std::atomic<uint64_t> g_joinFailures[6];

bool read_check_switch() {
  const char* text = std::getenv("ZK_GX_CHECK_ARRAYS");
  return text != nullptr && std::strcmp(text, "0") != 0;
}
std::atomic<bool> g_checkArrays{read_check_switch()};

bool storage_log_on() {
  static std::once_flag once;
  static bool on = false;
  std::call_once(once, [] { on = std::getenv("ZK2_GX_STORAGE_LOG") != nullptr; });
  return on;
}

ProcessorState& S() { return g_processorState; }

void put_u32(uint8_t* block, uint32_t word, uint32_t value) { std::memcpy(block + 4 * word, &value, 4); }

// Array starts of the attribute arrays the shader fetches from storage; false when a push failed.
bool upload_arrays(uint8_t primitive, uint8_t (&immediate)[64]) {
  ProcessorState& s = S();
  const bool extra = extra_array_in_use(primitive);
  for (uint32_t a = GX_VA_POS; a <= GX_VA_TEX7; ++a) {
    const uint32_t type = s.vertexDescriptors[a];
    const bool indexed = type == GX_INDEX8 || type == GX_INDEX16;
    if (!indexed && !(a == GX_VA_TEX7 && extra)) continue;
    AttributeArray& array = s.arrays[a];
    uint32_t resident_offset = 0, resident_length = 0;
    if (gfx::range_size(array.upload) == 0 && array.size != 0 &&
        gfx::make_array_resident(array.data, array.size, resident_offset, resident_length)) {
      array.upload = gfx::make_range(resident_offset, resident_length);
    }
    if (gfx::range_size(array.upload) == 0) {
      if (storage_log_on()) {
        std::fprintf(stderr, "[gx-storage] vertex array %d: %zu bytes at %p\n", int(a), size_t(array.size),
                     reinterpret_cast<const void*>(static_cast<uintptr_t>(array.data)));
      }
      const auto* bytes = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(array.data));
      uint64_t range = 0;
      if (bytes != nullptr && array.size != 0) range = gfx::push_storage(bytes, array.size);
      if (report_full_staging(range, "storage")) {
        array.upload = 0;
        return false;
      }
      array.upload = range;
    }
    const uint32_t start = gfx::range_offset(array.upload) + array.baseIndex * array.stride;
    put_u32(immediate, 4 + (a - GX_VA_POS), start);
  }
  return true;
}

bool opaque(const PipelineConfig& p) {
  return p.blendMode == 0 || (p.blendMode == 1 && p.blendFacSrc == 1 && p.blendFacDst == 0);
}

bool prepared_pipeline_usable(uint8_t kind, uint32_t format) {
  const DrawState& d = g_drawState;
  const ProcessorState& s = S();
  if (!d.prepared || (s.dirty & DirtyPipeline) || d.lastFormat != int32_t(format) || d.lastKind != kind) return false;
  if (d.lastConfig.sampleCount != gfx::current_pass_sample_count()) return false;
  const bool hdr = (d.lastConfig.shaderConfig.flags & kFlagsHdr) != 0;
  return hdr == gfx::is_hdr_scene_active();
}

// Step 4: the pipeline of the current state; false when the configuration cannot be analysed.
bool prepare_pipeline(uint8_t primitive, uint32_t format, uint8_t kind) {
  DrawState& d = g_drawState;
  ProcessorState& s = S();
  const bool had = d.prepared != 0;
  const ShaderUsage old = d.usage;
  populate_pipeline_config(d.lastConfig, primitive, format);
  const uint8_t mode = s.passKind;
  const bool eligible = mode != 0 && equal_depth_eligible(kind);
  const bool equal = mode == 2 && eligible;
  d.depthPassSkip = (mode == 1 || mode == 3) && !eligible;
  const bool sync = synchronous_pipelines();
  const uint64_t id = gfx::pipeline_handle(1, &d.lastConfig, sizeof d.lastConfig);
  bool found = false;
  if (!sync && !equal) {
    if (auto it = g_lookup.find(id); it != g_lookup.end()) {
      gfx::PipelinePtr slot;
      if (gfx::find_pipeline(id, slot)) {
        d.usage = it->second.usage;
        d.pipeline = id;
        found = true;
      }
    }
  }
  if (!found) {
    const ShaderUsageResult usage = build_shader_usage(d.lastConfig.shaderConfig);
    if (!usage.ok()) {
      kFifoLog.error("draw dropped: its shader configuration is refused: {}", usage.error);
      d.prepared = 0;
      return false;
    }
    d.usage = usage.usage;
    check_uv_sets(d.lastConfig, d.usage);
    d.pipeline = request_gx_pipeline(d.lastConfig, sync);
    if (!equal) g_lookup[d.pipeline] = LookupEntry{d.pipeline, d.usage};
  }
  d.lastFormat = int32_t(format);
  d.lastKind = kind;
  d.prepared = 1;
  s.dirty = uint8_t((s.dirty & ~DirtyPipeline) | DirtyUniforms);
  g_pipelineBuilds.fetch_add(1, std::memory_order_relaxed);
  if (!had || old.sampledTextures != d.usage.sampledTextures || old.indTextures != d.usage.indTextures ||
      ((old.blocks ^ d.usage.blocks) & 0xC0) != 0 || ((old.blocks2 ^ d.usage.blocks2) & 0x26) != 0) {
    d.textureGeneration = 0;
  }
  return true;
}

uint64_t current_texture_group() {
  const ShaderUsage& u = g_drawState.usage;
  if (!needs_texture_bind_group(u)) return 0;
  resolve_texture_maps(u);
  return cached_texture_bind_group(u);
}

// The destination-alpha pass's configuration: colour and depth writes off, nothing blended.
PipelineConfig dst_alpha_config(const PipelineConfig& p) {
  PipelineConfig c = p;
  c.blendMode = 0;
  c.blendFacSrc = 1;
  c.blendFacDst = 0;
  c.blendOp = 3;
  c.colorUpdate = 0;
  c.depthUpdate = 0;
  if (c.depthFunc == 1) c.depthFunc = 3;
  if (c.depthFunc == 4) c.depthFunc = 6;
  return c;
}

void replay_gx_draw(const void* payload, WGPURenderPassEncoder pass, const gfx::PassRecord&, int eye) {
  const auto* record = static_cast<const GxDrawRecord*>(payload);
  if (eye < 0) {
    replay_draw(*record, pass);
  } else {
    replay_draw_eye(*record, pass, uint32_t(eye));
  }
}

}  // namespace

uint32_t instance_count(uint8_t primitive, uint32_t count) {
  switch (primitive) {
    case GX_POINTS: return count;
    case GX_LINESTRIP: return count == 0 ? 0 : count - 1;
    case GX_LINES: return count / 2;
    default: return 1;
  }
}

void record_draw(uint8_t primitive, uint32_t format, uint32_t vertex_count, uint64_t vertex_range,
                 uint64_t index_range, uint32_t index_count, uint8_t geometry_cache) {
  DrawState& d = g_drawState;
  ProcessorState& s = S();
  if (!gfx::pass_recording_active()) return;
  if (report_full_staging(vertex_range, "vertex") || report_full_staging(index_range, "index")) return;
  const uint8_t kind = uint8_t(primitive_kind(primitive));

  GxDrawRecord record;
  put_u32(record.immediate, 0, gfx::range_offset(vertex_range));
  put_u32(record.immediate, 1, s.currentMatrix);
  put_u32(record.immediate, 3, s.drawLabel);
  // Arrays the shader fetches by index; flat records need none.
  if (!s.deindexVertices && !upload_arrays(primitive, record.immediate)) return;

  if (!prepared_pipeline_usable(kind, format) && !prepare_pipeline(primitive, format, kind)) return;
  gfx::record_draw_shader(s.drawLabel, d.lastConfig.shaderConfig);

  const uint64_t generation = current_texture_generation() ^ (gfx::eye_copy_bind_generation() << 40);
  if ((s.dirty & DirtyTextures) || d.textureGeneration != generation) {
    g_groupBuilds.fetch_add(1, std::memory_order_relaxed);
    const uint64_t group = current_texture_group();
    d.textureGeneration = generation;
    s.dirty &= uint8_t(~DirtyTextures);
    if (group != d.textureGroup) s.dirty |= DirtyUniforms;
    d.textureGroup = group;
  }

  if ((s.dirty & DirtyUniforms) || gfx::range_size(d.uniformRange) == 0) {
    g_uniformBuilds.fetch_add(1, std::memory_order_relaxed);
    UniformPatchRecord patch;
    d.uniformRange = push_uniform_block(d.usage, &g_uniformScratch, &patch);
    if (report_full_staging(d.uniformRange, "uniform")) {
      d.uniformRange = 0;
      return;
    }
    d.eyeUniforms[0] = gfx::range_offset(d.uniformRange);
    d.eyeUniforms[1] = kNoEyeUniform;
    stage_eye_uniforms(d, patch);
    g_savedPass = current_pass_values();
    s.dirty &= uint8_t(~DirtyUniforms);
  }

  if (d.lastConfig.shaderConfig.flags & kFlagsFogRange) {
    RangeFogKey key;
    range_fog_key(key);
    uint64_t fog = 0;
    if (!range_fog_range(key, fog)) return;
    put_u32(record.immediate, 2, gfx::range_offset(fog) / 4);
  }

  uint32_t serial = s.drawLabel & 0x7FFFFFFFu;
  if (d.eyeUniforms[0] != d.eyeUniforms[1] && d.eyeUniforms[1] != kNoEyeUniform) serial |= 0x80000000u;
  put_u32(record.immediate, 3, serial);
  s.dirty &= uint8_t(~DirtyStorage);
  d.preparedFormat = int32_t(format);
  if (d.depthPassSkip) return;

  // The final 64 immediate bytes are staged with the uniforms; a joined draw keeps these.
  const uint64_t immediates = gfx::push_uniform(record.immediate, sizeof record.immediate);
  if (report_full_staging(immediates, "uniform")) return;

  record.pipeline = d.pipeline;
  record.vertexOffset = gfx::range_offset(vertex_range);
  record.vertexLength = gfx::range_size(vertex_range);
  record.indexOffset = gfx::range_size(index_range) != 0 ? gfx::range_offset(index_range) : 0;
  record.indexLength = gfx::range_size(index_range);
  record.uniformOffset = gfx::range_offset(d.uniformRange);
  record.uniformLength = gfx::range_size(d.uniformRange);
  record.vertexCount = vertex_count;
  record.indexCount = index_count;
  record.instanceCount = instance_count(primitive, vertex_count);
  record.textureGroup = d.textureGroup;
  if (d.eyeUniforms[1] != kNoEyeUniform) {
    const EyeBindGroups eye_groups = eye_texture_bind_groups(d.usage);
    record.viewGroups[0] = eye_groups.eyes[0];
    record.viewGroups[1] = eye_groups.eyes[1];
  }
  record.dstAlpha = s.dstAlpha;
  record.eyeUniforms[0] = d.eyeUniforms[0];
  record.eyeUniforms[1] = d.eyeUniforms[1];
  record.geometryCache = geometry_cache;
  record.nativeVertex = (d.lastConfig.shaderConfig.viewFlags & kViewNative) ? 1 : 0;
  record.layoutKind = texture_layout_kind(d.lastConfig.shaderConfig);
  record.immediateOffsets[0] = gfx::range_offset(immediates);

  if (!s.shadowModeTwo) {
    gfx::record_gx_draw(&record);
    g_recorded.fetch_add(1, std::memory_order_relaxed);
  }
  if (!s.shadowModeTwo && s.dstAlpha != -1 && dst_alpha_mode(d.lastConfig) == 0) {
    const PipelineConfig copy = dst_alpha_config(d.lastConfig);
    if (dst_alpha_mode(copy) == 1) {
      g_dstAlpha.fetch_add(1, std::memory_order_relaxed);
      GxDrawRecord pass = record;
      pass.pipeline = request_gx_pipeline(copy, synchronous_pipelines());
      gfx::record_gx_draw(&pass);
      s.dirty |= DirtyPipeline;
    }
  }
}

void refresh_pipeline_state(uint8_t primitive, uint32_t format) {
  DrawState& d = g_drawState;
  ProcessorState& s = S();
  if (primitive == GX_LINESTRIP || !d.prepared || gfx::range_size(d.uniformRange) == 0 ||
      gfx::last_gx_draw() == nullptr) {
    return;
  }
  if (!same_pass_values(current_pass_values(), g_savedPass)) {
    s.dirty |= DirtyUniforms;
    return;
  }
  const uint8_t kind = uint8_t(primitive_kind(primitive));
  if ((s.dirty & DirtyPipeline) || d.lastFormat != int32_t(format) || d.lastKind != kind) {
    PipelineConfig fresh;
    populate_pipeline_config(fresh, primitive, format);
    if (std::memcmp(&fresh, &d.lastConfig, sizeof fresh) != 0) return;
    s.dirty &= uint8_t(~DirtyPipeline);
    d.lastFormat = d.preparedFormat = int32_t(format);
  }
  const uint64_t generation = current_texture_generation() ^ (gfx::eye_copy_bind_generation() << 40);
  if ((s.dirty & DirtyTextures) || d.textureGeneration != generation) {
    s.dirty |= DirtyTextures;
    if (current_texture_group() != d.textureGroup) return;
    d.textureGeneration = generation;
    s.dirty = uint8_t((s.dirty & ~DirtyTextures) | DirtyUniforms);
  }
  if ((s.dirty & DirtyUniforms) && g_uniformScratch.size() != 0 &&
      uniform_block_equal(d.usage, g_uniformScratch.data(), g_uniformScratch.size())) {
    s.dirty &= uint8_t(~DirtyUniforms);
  }
}

void count_join_failure(bool changed, bool none) {
  if (!gfx::frame_stats_enabled()) return;
  const uint8_t dirty = S().dirty;
  const uint8_t bits[4] = {DirtyPipeline, DirtyTextures, DirtyUniforms, DirtyStorage};
  for (int i = 0; i < 4; ++i) {
    if (dirty & bits[i]) g_joinFailures[i].fetch_add(1, std::memory_order_relaxed);
  }
  if (changed) {
    g_joinFailures[4].fetch_add(1, std::memory_order_relaxed);
  } else if ((dirty & 0x0F) == 0 && none) {
    g_joinFailures[5].fetch_add(1, std::memory_order_relaxed);
  }
}

void note_staging_full() {
  std::lock_guard lock(g_reportMutex);
  ++g_report.skipped;
  if (const gfx::ByteBuffer* v = gfx::current_vertex_window()) {
    g_report.vertexUsed = v->size();
    g_report.vertexCapacity = v->capacity();
  }
  if (const gfx::ByteBuffer* i = gfx::current_index_window()) {
    g_report.indexUsed = i->size();
    g_report.indexCapacity = i->capacity();
  }
}

void note_surface_left(uint64_t bytes) {
  std::lock_guard lock(g_reportMutex);
  ++g_report.surfacesLeft;
  g_report.surfaceBytes += bytes;
}

void report_staging_overflow() {
  std::lock_guard lock(g_reportMutex);
  StagingReport& r = g_report;
  const uint64_t frames = r.frames;
  const auto clear = [&r, frames](uint64_t counted) {
    r = StagingReport{};
    r.frames = frames + counted;
  };
  const bool loud = frames < 20 || frames % 300 == 0;
  if (r.skipped != 0 && loud) {
    kFifoLog.warn("Frame staging full: {} draws skipped (vertices {} of {} KB, indices {} of {} KB)", r.skipped,
                  r.vertexUsed / 1024, r.vertexCapacity / 1024, r.indexUsed / 1024, r.indexCapacity / 1024);
  }
  if (r.surfacesLeft != 0) {
    if (!loud) return clear(1);
    kFifoLog.info("Geometry cache: {} new surfaces ({} KB) left for later frames, the frame's staging was full",
                  r.surfacesLeft, r.surfaceBytes / 1024);
  }
  clear(r.skipped != 0 || r.surfacesLeft != 0 ? 1 : 0);
}

void reset_draw_state() {
  DrawState& d = g_drawState;
  d = DrawState{};
  d.lastConfig = PipelineConfig{};
  g_uniformScratch = gfx::ByteBuffer{};
  g_lookup.clear();
  clear_texture_bindings();
  g_conversionPlan = VertexConversionPlan{};
  reset_geometry_cache(0);
  g_savedPass = default_pass_values();
}

bool check_vertex_arrays_enabled() { return g_checkArrays.load(std::memory_order_relaxed); }
void set_check_vertex_arrays(bool on) { g_checkArrays.store(on, std::memory_order_relaxed); }

void install_gx_draw_replay() { gfx::set_gx_draw_callback(replay_gx_draw); }

DrawCounters draw_counters() {
  DrawCounters c;
  c.pipelineBuilds = g_pipelineBuilds.load();
  c.textureGroupBuilds = g_groupBuilds.load();
  c.uniformBuilds = g_uniformBuilds.load();
  c.recordedDraws = g_recorded.load();
  c.dstAlphaPasses = g_dstAlpha.load();
  for (int i = 0; i < 6; ++i) c.joinFailures[i] = g_joinFailures[i].load();
  std::lock_guard lock(g_reportMutex);
  c.skippedDraws = g_report.skipped;
  return c;
}

}  // namespace ruvive::gx
