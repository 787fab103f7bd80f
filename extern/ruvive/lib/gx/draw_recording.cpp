#include "gx/draw_recording.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <x86intrin.h>

#include <absl/container/flat_hash_map.h>

#include "gfx/eye_copies.hpp"
#include "gfx/frame_buffer_sizes.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/gx_shader_module.hpp"
#include "gfx/gx_wgsl.hpp"
#include "gfx/pipeline_manager.hpp"
#include "gfx/render_effects_interim.hpp"
#include "gfx/resident_store.hpp"
#include "gfx/staging.hpp"
#include "gfx/stereo_recording.hpp"
#include "gx/draw_diagnostics.hpp"
#include "gx/geometry_cache.hpp"
#include "gx/gx_types.hpp"
#include "gx/native_layout.hpp"
#include "gx/pipeline_layouts.hpp"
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
DrawFrameCounters g_drawFrameCounters;

static_assert(sizeof(GxDrawRecord) == gfx::kGxDrawPayloadBytes, "a GX draw record must fit a draw command's payload");

namespace {

constexpr LogModule kFifoLog{"ruvive::gx::fifo"};

struct LookupEntry {
  uint64_t pipeline = 0;
  ShaderUsage usage;
  uint64_t shadowPipeline = 0;
  uint64_t shadowCutPipeline = 0;
  uint8_t castsShadow = 0;
  uint8_t shadowCut = 0;
};

absl::flat_hash_map<uint64_t, LookupEntry> g_lookup;
gfx::ByteBuffer g_uniformScratch;

std::atomic<uint64_t> g_pipelineBuilds{0}, g_groupBuilds{0}, g_uniformBuilds{0}, g_recorded{0}, g_dstAlpha{0},
    g_shadowRecords{0};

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
// Returns how the per-eye data was placed (gfx::multiview_uniform_mode), 0 for a mono draw.
uint8_t stage_eye_uniforms(DrawState& d, const UniformPatchRecord& patch) {
  if (!gfx::frame_renders_stereo()) return 0;
  const gfx::stereo_math::UniformLayout layout{patch.proj,      patch.postexMtx, patch.nrmMtx,
                                               patch.lights,    patch.blockSize, patch.clipPlane,
                                               patch.defaultPnMtx < 10 ? patch.defaultPnMtx : 0xFFFFFFFFu};
  const uint64_t eyes = gfx::stage_stereo_uniform(g_uniformScratch.data(), d.uniformRange, layout);
  if (eyes == gfx::kStereoMono) {
    // Skipped by the eyes (class 5, a block that cannot be transformed, no uniform space left):
    // only the mono image draws it.
    d.eyeUniforms[0] = d.eyeUniforms[1] = kNoEyeUniform;
    return 0;
  }
  d.eyeUniforms[0] = uint32_t(eyes);
  d.eyeUniforms[1] = uint32_t(eyes >> 32);
  return gfx::multiview_uniform_mode();
}

// Why draws did not join, since start (tests); the frame statistics keep their own copy.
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
  d.viewPipelineMask = 0;
  const uint8_t mode = s.passKind;
  const bool eligible = mode != 0 && equal_depth_eligible(kind);
  const bool equal = mode == 2 && eligible;
  d.depthPassSkip = (mode == 1 || mode == 3) && !eligible;
  const bool sync = synchronous_pipelines();
  const uint64_t id = gfx::pipeline_handle(1, &d.lastConfig, sizeof d.lastConfig);
  bool found = false;
  if (!sync && !equal) {
    if (auto it = g_lookup.find(id); it != g_lookup.end()) {
      const LookupEntry& e = it->second;
      gfx::PipelinePtr slot;
      if (gfx::find_pipeline(id, slot) && (!e.castsShadow || gfx::find_pipeline(e.shadowPipeline, slot)) &&
          (!e.shadowCut || gfx::find_pipeline(e.shadowCutPipeline, slot))) {
        d.usage = e.usage;
        d.pipeline = id;
        d.shadowPipeline = e.shadowPipeline;
        d.shadowCutPipeline = e.shadowCutPipeline;
        d.castsShadow = e.castsShadow;
        d.shadowCut = e.shadowCut;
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
    d.castsShadow = casts_shadow(d.lastConfig, d.usage, equal) ? 1 : 0;
    d.shadowCut = 0;
    d.shadowPipeline = d.shadowCutPipeline = 0;
    if (d.castsShadow) {
      d.shadowPipeline = request_gx_pipeline(shadow_variant(d.lastConfig, 1, equal), sync);
      const ShaderConfig& c = d.lastConfig.shaderConfig;
      d.shadowCut = c.pbr != 0 && (c.flags & kFlagsShadow) && gfx::has_shadow_fragment(c) ? 1 : 0;
      if (d.shadowCut) d.shadowCutPipeline = request_gx_pipeline(shadow_variant(d.lastConfig, 2, equal), sync);
    }
    if (!equal) {
      g_lookup[d.pipeline] =
          LookupEntry{d.pipeline, d.usage, d.shadowPipeline, d.shadowCutPipeline, d.castsShadow, d.shadowCut};
    }
  }
  d.lastFormat = int32_t(format);
  d.lastKind = kind;
  d.prepared = 1;
  s.dirty = uint8_t((s.dirty & ~DirtyPipeline) | DirtyUniforms);
  g_pipelineBuilds.fetch_add(1, std::memory_order_relaxed);
  if (gfx::frame_stats_enabled()) add_stat(g_drawFrameCounters.pipelineBuilds, 1);
  if (!had || old.sampledTextures != d.usage.sampledTextures || old.indTextures != d.usage.indTextures ||
      ((old.blocks ^ d.usage.blocks) & 0xC0) != 0 || ((old.blocks2 ^ d.usage.blocks2) & 0x26) != 0 || d.shadowCut) {
    d.textureGeneration = 0;
  }
  return true;
}

uint64_t current_texture_group(bool stats = false) {
  const ShaderUsage& u = g_drawState.usage;
  if (!needs_texture_bind_group(u)) return 0;
  const uint64_t started = stats ? __rdtsc() : 0;
  resolve_texture_maps(u);
  if (stats) add_stat(g_drawFrameCounters.resolveTicks, __rdtsc() - started);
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

// The shadow record of a draw: the shadow-map pipeline without textures, or the alpha-cut one with
// its own group while the material asks for the cut; to the sun's casters or the active layer's.
void record_shadow_caster(const GxDrawRecord& colour) {
  const DrawState& d = g_drawState;
  const ProcessorState& s = S();
  const bool cut = d.shadowCut && (d.lastConfig.shaderConfig.flags2 & 0x10) != 0;
  GxDrawRecord record = colour;
  record.pipeline = cut ? d.shadowCutPipeline : d.shadowPipeline;
  record.textureGroup = cut ? d.shadowCutTextureGroup : 0;
  record.layoutKind = cut ? uint8_t(kLayoutFull) : record.layoutKind;
  record.viewPipeline = 0;
  record.viewGroups[0] = record.viewGroups[1] = 0;
  g_shadowRecords.fetch_add(1, std::memory_order_relaxed);
  if (s.shadowCasterLayer == -1) {
    gfx::shadow::record_caster(record);
    return;
  }
  if (s.shadowCasterLayer < 0 || s.shadowCasterLayer > 15) return;
  PipelineConfig layer = shadow_variant(d.lastConfig, cut ? 2 : 1, false);
  if (layer.cullMode == 1 || layer.cullMode == 2) layer.cullMode = 3 - layer.cullMode;
  record.pipeline = request_gx_pipeline(layer, synchronous_pipelines());
  gfx::actor_shadow::record_caster(uint32_t(s.shadowCasterLayer), record);
}

PipelineConfig with_view_mode(const PipelineConfig& p, uint8_t mode) {
  PipelineConfig c = p;
  c.shaderConfig.viewFlags = uint8_t((c.shaderConfig.viewFlags & ~kViewModeMask) | mode);
  return c;
}

// The pipeline id of `config` in view mode 1-3 (0 for mode 0), made once per prepared pipeline.
uint64_t view_pipeline(const PipelineConfig& config, uint8_t mode) {
  DrawState& d = g_drawState;
  if (mode == 0) return 0;
  if (!(d.viewPipelineMask & (1u << mode))) {
    d.viewPipelines[mode] = request_gx_pipeline(with_view_mode(config, mode), mode != 3 || synchronous_pipelines());
    d.viewPipelineMask |= uint8_t(1u << mode);
  }
  return d.viewPipelines[mode];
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

PipelineConfig shadow_variant(const PipelineConfig& config, uint32_t pass, bool equal) {
  PipelineConfig c = config;
  c.shadowPass = pass;
  c.sampleCount = 1;
  if (equal) {
    c.depthFunc = S().depthFunc;
    c.depthUpdate = 1;
  }
  return c;
}

bool casts_shadow(const PipelineConfig& p, const ShaderUsage& usage, bool equal) {
  const ShaderConfig& c = p.shaderConfig;
  const bool opaque_blend = opaque(p);
  const bool written = p.depthUpdate ? opaque_blend : (opaque_blend && equal);
  return (usage.blocks2 & 0x01) != 0 && p.depthCompare != 0 && written && c.alphaCompare.comp0 == 7 &&
         c.alphaCompare.comp1 == 7 && c.depthOnlyKind == 0;
}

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
  const bool stats = gfx::frame_stats_enabled();
  const uint64_t started = stats ? __rdtsc() : 0;

  GxDrawRecord record;
  put_u32(record.immediate, 0, gfx::range_offset(vertex_range));
  put_u32(record.immediate, 1, s.currentMatrix);
  put_u32(record.immediate, 3, s.drawLabel);
  // Arrays the shader fetches by index; flat records need none.
  if (!s.deindexVertices && !upload_arrays(primitive, record.immediate)) return;

  if (!prepared_pipeline_usable(kind, format) && !prepare_pipeline(primitive, format, kind)) return;
  gfx::record_draw_shader(s.drawLabel, d.lastConfig.shaderConfig);
  const uint64_t pipelineDone = stats ? __rdtsc() : 0;

  const uint64_t generation = current_texture_generation() ^ (gfx::eye_copy_bind_generation() << 40);
  bool groupsBuilt = false;
  if ((s.dirty & DirtyTextures) || d.textureGeneration != generation) {
    groupsBuilt = true;
    g_groupBuilds.fetch_add(1, std::memory_order_relaxed);
    if (stats) add_stat(g_drawFrameCounters.bindGroupBuilds, 1);
    const uint64_t group = current_texture_group(stats);
    d.textureGeneration = generation;
    s.dirty &= uint8_t(~DirtyTextures);
    if (group != d.textureGroup) s.dirty |= DirtyUniforms;
    d.textureGroup = group;
    d.shadowCutTextureGroup = 0;
    if (d.shadowCut) {
      ShaderUsage cut = d.usage;
      cut.blocks2 &= uint8_t(~0x02);  // the cut caster receives no shadow
      d.shadowCutTextureGroup = texture_bind_group(cut);
    }
  }

  // Per-eye groups while the frame renders stereo, made again with the common group, when the
  // stereo set-up changed or the pass draws another view.
  if (gfx::frame_renders_stereo()) {
    const uint64_t stereoGeneration = gfx::stereo_generation();
    const uint8_t viewIndex = gfx::pass_view_index();
    if (groupsBuilt || !d.viewGroupsMade || d.viewGeneration != stereoGeneration || d.viewIndex != viewIndex) {
      const EyeBindGroups eyes = eye_texture_bind_groups(d.usage);
      d.viewGroups[0] = eyes.eyes[0];
      d.viewGroups[1] = eyes.eyes[1];
      d.viewGroupsMade = 1;
      d.viewGeneration = stereoGeneration;
      d.viewIndex = viewIndex;
    }
  } else if (d.viewGroupsMade) {
    d.viewGroups[0] = d.viewGroups[1] = 0;
    d.viewGroupsMade = 0;
  }
  const uint64_t groupsDone = stats ? __rdtsc() : 0;

  if ((s.dirty & DirtyUniforms) || gfx::range_size(d.uniformRange) == 0) {
    g_uniformBuilds.fetch_add(1, std::memory_order_relaxed);
    if (stats) add_stat(g_drawFrameCounters.uniformBuilds, 1);
    UniformPatchRecord patch;
    d.uniformRange = push_uniform_block(d.usage, &g_uniformScratch, &patch);
    if (report_full_staging(d.uniformRange, "uniform")) {
      d.uniformRange = 0;
      return;
    }
    d.eyeUniforms[0] = gfx::range_offset(d.uniformRange);
    d.eyeUniforms[1] = kNoEyeUniform;
    const uint8_t placed = stage_eye_uniforms(d, patch);
    g_savedPass = current_pass_values();
    d.multiviewMode =
        check_multiview_uniform(placed, d.usage.uniformSize, d.eyeUniforms, gfx::range_size(d.uniformRange));
    s.dirty &= uint8_t(~DirtyUniforms);
  }
  const uint64_t uniformsDone = stats ? __rdtsc() : 0;

  // The view form of the pipeline: a multiview pass's views, or, replayed once per eye, the form
  // that picks the eye's projection from the eye block by the serial's top bit.
  const uint8_t viewMode = gfx::pass_view_index() != 0 ? d.multiviewMode : d.multiviewMode == 1 ? 3 : 0;
  const uint64_t viewPipeline = view_pipeline(d.lastConfig, viewMode);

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
  record.immediateOffsets[0] = gfx::range_offset(immediates);
  record.immediateOffsets[1] = record.immediateOffsets[2] = record.immediateOffsets[0];
  if (viewPipeline != 0 && viewMode == 3) {
    // Replayed per eye with the view form: eye 1 reads the serial's top bit set.
    record.immediateOffsets[2] = gfx::stage_eye_immediates(record.immediate);
    if (report_full_staging(uint64_t{record.immediateOffsets[2]}, "uniform")) return;
  }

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
  record.dstAlpha = s.dstAlpha;
  record.eyeUniforms[0] = d.eyeUniforms[0];
  record.eyeUniforms[1] = d.eyeUniforms[1];
  record.geometryCache = geometry_cache;
  record.nativeVertex = (d.lastConfig.shaderConfig.viewFlags & kViewNative) ? 1 : 0;
  record.layoutKind = texture_layout_kind(d.lastConfig.shaderConfig);
  record.viewGroups[0] = d.viewGroups[0];
  record.viewGroups[1] = d.viewGroups[1];
  record.viewPipeline = viewPipeline;

  if (!s.shadowModeTwo) {
    gfx::record_gx_draw(&record);
    g_recorded.fetch_add(1, std::memory_order_relaxed);
  }
  if (d.castsShadow) record_shadow_caster(record);
  if (!s.shadowModeTwo && s.dstAlpha != -1 && dst_alpha_mode(d.lastConfig) == 0) {
    const PipelineConfig copy = dst_alpha_config(d.lastConfig);
    if (dst_alpha_mode(copy) == 1) {
      g_dstAlpha.fetch_add(1, std::memory_order_relaxed);
      if (stats) add_stat(g_drawFrameCounters.dstAlphaPasses, 1);
      GxDrawRecord pass = record;
      pass.pipeline = request_gx_pipeline(copy, synchronous_pipelines());
      if (viewMode != 0) {
        pass.viewPipeline =
            request_gx_pipeline(with_view_mode(copy, viewMode), viewMode != 3 || synchronous_pipelines());
      }
      gfx::record_gx_draw(&pass);
      s.dirty |= DirtyPipeline;
    }
  }
  if (stats) {
    DrawFrameCounters& c = g_drawFrameCounters;
    add_stat(c.pipelineTicks, pipelineDone - started);
    add_stat(c.bindGroupTicks, groupsDone - pipelineDone);
    add_stat(c.uniformTicks, uniformsDone - groupsDone);
    add_stat(c.pushTicks, __rdtsc() - uniformsDone);
    add_stat(c.pushedDraws, 1);
    if (s.nativeDraw) add_stat(c.nativeDraws, 1);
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
  // Per-eye groups made for another stereo set-up are made again.
  if (d.viewGroupsMade && d.viewGeneration != gfx::stereo_generation()) {
    s.dirty |= DirtyTextures;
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

namespace {
void count_reason(int i) {
  g_joinFailures[i].fetch_add(1, std::memory_order_relaxed);
  add_stat(g_drawFrameCounters.joinFailures[i], 1);
}
}  // namespace

void count_join_failure(bool changed, bool none) {
  if (!gfx::frame_stats_enabled()) return;
  const uint8_t dirty = S().dirty;
  const uint8_t bits[4] = {DirtyPipeline, DirtyTextures, DirtyUniforms, DirtyStorage};
  for (int i = 0; i < 4; ++i) {
    if (dirty & bits[i]) count_reason(i);
  }
  if (changed) {
    count_reason(4);
  } else if ((dirty & 0x0F) == 0 && none) {
    count_reason(5);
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
  clear_native_layouts();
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
  c.shadowRecords = g_shadowRecords.load();
  for (int i = 0; i < 6; ++i) c.joinFailures[i] = g_joinFailures[i].load();
  std::lock_guard lock(g_reportMutex);
  c.skippedDraws = g_report.skipped;
  return c;
}

DrawFrameStats take_draw_frame_stats() {
  DrawFrameCounters& c = g_drawFrameCounters;
  DrawFrameStats s;
  s.vertexTicks = c.vertexTicks.exchange(0);
  s.mergedDraws = c.mergedDraws.exchange(0);
  s.deindexTicks = c.deindexTicks.exchange(0);
  s.deindexedVertices = c.deindexedVertices.exchange(0);
  s.pipelineTicks = c.pipelineTicks.exchange(0);
  s.bindGroupTicks = c.bindGroupTicks.exchange(0);
  s.uniformTicks = c.uniformTicks.exchange(0);
  s.pushTicks = c.pushTicks.exchange(0);
  s.pipelineBuilds = c.pipelineBuilds.exchange(0);
  s.bindGroupBuilds = c.bindGroupBuilds.exchange(0);
  s.bindGroupMisses = c.bindGroupMisses.exchange(0);
  s.resolveTicks = c.resolveTicks.exchange(0);
  s.uniformBuilds = c.uniformBuilds.exchange(0);
  s.pushedDraws = c.pushedDraws.exchange(0);
  s.nativeDraws = c.nativeDraws.exchange(0);
  s.dstAlphaPasses = c.dstAlphaPasses.exchange(0);
  for (int i = 0; i < 6; ++i) s.joinFailures[i] = c.joinFailures[i].exchange(0);
  return s;
}

}  // namespace ruvive::gx
