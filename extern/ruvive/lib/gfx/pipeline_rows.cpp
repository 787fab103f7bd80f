// The row check of the pipeline cache: a stored row of each kind is checked and normalised so that
// it yields the same handle as the live request it stands for, and a GX row passes the GX layer's
// refusal rule, the validator and the device's facts before it is handed on to be queued. Kept
// apart from the database and the manager, so that it can be tried on arbitrary rows alone.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "gfx/pipeline_cache.hpp"
#include "gx/pipeline_config.hpp"
#include "gx/shader_config.hpp"
#include "gx/viewport_scale.hpp"
#include "kit_config.hpp"
#include "webgpu/gpu/gpu.hpp"
#include "webgpu/surface_gates.hpp"

namespace ruvive::gfx {

namespace {

const CacheDeviceFacts* g_facts = nullptr;

uint32_t read_u32(const uint8_t* p, size_t offset) {
  uint32_t v;
  std::memcpy(&v, p + offset, 4);
  return v;
}
void write_u32(uint8_t* p, size_t offset, uint32_t v) { std::memcpy(p + offset, &v, 4); }

uint32_t device_msaa() {
  if (g_facts != nullptr) return g_facts->msaa;
  return webgpu::render_config.msaaSamples == 0 ? 1 : webgpu::render_config.msaaSamples;
}
bool device_lightmap_binding() { return g_facts != nullptr ? g_facts->lightmap_binding : has_17_sampled_textures; }
bool per_pixel_switch() { return g_facts != nullptr ? g_facts->per_pixel_lighting : gx::per_pixel_lighting(); }
bool pbr_unavailable() { return kit_config().skipPbrPipelines; }

// GX record fields (offsets in the stored record).
constexpr size_t kGxFogType = 8, kGxFlags = 10, kGxPbr = 11, kGxPbrLightmap = 16, kGxFlags2 = 18, kGxDecal = 19,
                 kGxMultiview = 21, kGxTevStages = 296, kGxTevStride = 132, kGxChannels = 2428, kGxChannelStride = 20,
                 kGxAlphaCompare = 2652, kGxDstAlpha = 2764, kGxShadowPass = 2780;

// The GX layer's refusal rule.
bool gx_refused(const uint8_t* r) {
  const uint32_t shadow_pass = read_u32(r, kGxShadowPass);
  if (shadow_pass != 0 && (shadow_pass > 2 || (r[kGxFlags] & 0x13) != 0x10)) return true;
  return r[kGxPbr] != 0 && r[kGxPbrLightmap] != 255 && !device_lightmap_binding();
}

// The validator's verdict on a GX record: its shader configuration normalised and accepted, and
// its render state in range.
bool gx_record_valid(uint8_t* r) {
  gx::PipelineConfig config;
  std::memcpy(&config, r, sizeof config);
  if (!gx::canonicalize_shader_config(config.shaderConfig)) return false;
  if (!gx::validate_pipeline_config(config).empty()) return false;
  std::memcpy(r, &config, sizeof config);
  return true;
}

}  // namespace

void set_cache_device_facts_for_testing(const CacheDeviceFacts* facts) { g_facts = facts; }

uint32_t msaa_sample_count() { return device_msaa(); }
bool seed_device_lightmap_binding() { return device_lightmap_binding(); }

bool gx_config_fits_device(const uint8_t* config) {
  const uint32_t samples = read_u32(config, 4);
  if (read_u32(config, kGxShadowPass) == 0 && samples != msaa_sample_count()) return false;
  const uint8_t mode = config[kGxMultiview] & 0x03;
  if (mode == 0) return true;
  const bool multiview =
      g_facts != nullptr ? g_facts->multiview
                         : has_multiview && webgpu::multiview_preference() && msaa_sample_count() < 2;
  return (mode == 3) != multiview;
}

// ---- Row check and queueing ---------------------------------------------------------------------

int check_gx_row(uint8_t* r) {
  if (gx_refused(r)) return 1;
  const bool keeps_fog_off = (r[kGxFlags] & 0x08) != 0 || r[kGxDecal] != 0 || (r[kGxFlags2] & 0x0C) != 0;
  if (keeps_fog_off) {
    r[kGxFogType] = 0;
    r[kGxFlags] &= ~0x04;
  } else {
    if (r[kGxFogType] == 0) r[kGxFlags] &= ~0x0C;
    r[kGxFogType] = 2;
  }
  if (read_u32(r, kGxDstAlpha) != 0xFFFFFFFFu) write_u32(r, kGxDstAlpha, 255);
  for (int pair = 0; pair < 2; ++pair) {
    const size_t at = kGxAlphaCompare + 12 * size_t(pair);
    const uint32_t compare = read_u32(r, at);
    const uint32_t reference = read_u32(r, at + 4);
    uint32_t out = 0;
    switch (compare) {
      case 1: case 6: out = reference == 0 ? 0 : 256; break;
      case 2: case 5: out = 256; break;
      case 3: case 4: out = reference == 255 ? 255 : 256; break;
      default: out = 0; break;
    }
    write_u32(r, at + 4, out);
  }
  for (size_t stage = 0; stage < 16; ++stage) {
    write_u32(r, kGxTevStages + kGxTevStride * stage + 72, 0);
    write_u32(r, kGxTevStages + kGxTevStride * stage + 76, 0);
  }
  if (!gx_record_valid(r)) return 2;
  bool lighting = false;
  for (size_t k = 0; k < 4; ++k) lighting |= r[kGxChannels + kGxChannelStride * k] != 0;
  const bool ppl_off = r[kGxDecal] != 0 || (r[kGxFlags2] & 0x0C) != 0 || !per_pixel_switch() || r[kGxPbr] != 0;
  r[kGxFlags2] = static_cast<uint8_t>((r[kGxFlags2] & ~0x01) | (!ppl_off && lighting ? 1 : 0));
  if (!gx_config_fits_device(r)) return 2;
  // The per-pixel-lighting edit may have changed what the validator saw.
  if (!gx_record_valid(r)) return 2;
  if (pbr_unavailable() && r[kGxPbr] != 0) return 3;
  return 0;
}

void queue_cached_row(uint32_t type, uint32_t config_version, const void* config, size_t size,
                      uint32_t first_frame_used, const CachedRowOptions& options, CachedRowStats& stats) {
  static constexpr struct {
    uint32_t type, version;
    size_t size, version_at, samples_at;
  } kKinds[] = {{0, 5, 64, 44, 52}, {1, 16, 2788, 0, 4}, {3, 1, 68, 36, 44}, {4, 1, 60, 36, 44}};
  const auto* kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                  [&](const auto& k) { return k.type == type && k.version == config_version; });
  if (kind == std::end(kKinds) || config == nullptr || size != kind->size) return;
  const auto* bytes = static_cast<const uint8_t*>(config);
  if (read_u32(bytes, kind->version_at) != kind->version) return;
  std::vector<uint8_t> record(bytes, bytes + size);
  if (type != 1) {
    ++stats.rows;
    const uint32_t m = device_msaa();
    const uint32_t s = read_u32(record.data(), kind->samples_at);
    if (m != 0 && s != m) {
      std::vector<uint8_t> copy = record;
      write_u32(copy.data(), kind->samples_at, m);
      queue_cached_config(type, copy.data(), size, first_frame_used, options, stats);
      if (s != 1) return;
    }
    queue_cached_config(type, record.data(), size, first_frame_used, options, stats);
    return;
  }
  switch (check_gx_row(record.data())) {
    case 1: ++stats.skipped; return;
    case 2: ++stats.invalid; return;
    case 3: ++stats.pbr_skipped; return;
    default: break;
  }
  ++stats.rows;
  queue_cached_config(type, record.data(), size, first_frame_used, options, stats);
}

}  // namespace ruvive::gfx
