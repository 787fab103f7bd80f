#include "gx/uniform_writer.hpp"

#include <cmath>
#include <cstring>

#include "gfx/frame_recording.hpp"
#include "gfx/staging.hpp"
#include "gx/processor_state.hpp"
#include "gx/viewport_scale.hpp"

namespace ruvive::gx {
namespace {

struct LightCache {
  float source[8][4] = {};
  Vec4 linear[8] = {};
};
LightCache g_lights;

gfx::ByteBuffer& scratch_buffer() {
  static gfx::ByteBuffer buffer;
  return buffer;
}
gfx::ByteBuffer& compare_buffer() {
  static gfx::ByteBuffer buffer;
  return buffer;
}

// Writes stop at the block's end: the members follow the processor state, whose channel records
// could disagree with a configuration that was not populated from it.
class Cursor {
 public:
  Cursor(uint8_t* p, uint32_t size) : p_(p), start_(p), end_(p + size) {}
  void put(const void* data, size_t n) {
    if (n > size_t(end_ - p_)) {
      p_ = end_;
      return;
    }
    std::memcpy(p_, data, n);
    p_ += n;
  }
  void vec(float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    put(v, 16);
  }
  void vec(const Vec4& v) { put(v.v, 16); }
  uint32_t offset() const { return uint32_t(p_ - start_); }

 private:
  uint8_t* p_;
  uint8_t* start_;
  uint8_t* end_;
};

uint32_t popcount(uint32_t v) { return uint32_t(__builtin_popcount(v)); }

uint32_t field(uint32_t value, uint32_t shift, uint32_t width) { return (value >> shift) & ((1u << width) - 1); }

// Writes the members into `out` (at least usage.uniformSize bytes), returning the written length.
uint32_t write_members(uint8_t* out, const ShaderUsage& u, uint32_t* clip_offset) {
  const ProcessorState& s = g_processorState;
  Cursor c(out, u.uniformSize);
  const uint32_t kind = (u.blocks >> 2) & 3;
  c.vec(s.viewport.width, s.viewport.height, s.gxViewport.width, s.gxViewport.height);
  if (kind != 0) {
    float values[4];
    uint32_t mask;
    if (kind == 3) {
      values[0] = float(s.pointSize) / 6.0f;
      values[1] = 1.0f;
      values[2] = tex_offset_value(s.pointTexOffset);
      mask = point_offset_mask();
    } else {
      values[0] = float(s.lineWidth) / 6.0f;
      values[1] = s.lineHalfAspect ? 0.5f : 1.0f;
      values[2] = tex_offset_value(s.lineTexOffset);
      mask = line_offset_mask();
    }
    std::memcpy(&values[3], &mask, 4);
    c.put(values, 16);
  }
  float proj[16];
  std::memcpy(proj, s.projection, sizeof proj);
  for (uint32_t i = 8; i < 12; ++i) proj[i] = -proj[i];
  c.put(proj, sizeof proj);
  for (const MatrixSlot& m : s.matrixSlots) c.put(m.pos, 48);
  c.put(s.textureMatrices, sizeof s.textureMatrices);
  for (const MatrixSlot& m : s.matrixSlots) c.put(m.nrm, 48);
  for (uint32_t r = 0; r < 4; ++r) {
    if (u.loadsTevReg & (1u << r)) c.put(s.tevColorRegisters[r], 16);
  }
  if (u.blocks & 0x02) {
    c.put(s.lights, sizeof s.lights);
    for (const ColorChannelState& st : s.channelStates) c.put(&st.lightMask, 4);
  }
  for (uint32_t k = 0; k < 2; ++k) {
    if (!(u.sampledColorChannels & (1u << k))) continue;
    for (uint32_t record : {k, k + 2}) {
      const ColorChannelConfig& cfg = s.channelConfigs[record];
      if (cfg.lightingEnabled && cfg.ambSrc == 0) c.put(s.channelStates[record].ambient, 16);
      if (cfg.matSrc == 0) c.put(s.channelStates[record].material, 16);
    }
  }
  if (u.blocks3 & 0x01) {
    const uint32_t stages = u.konstStageCount;
    for (uint32_t i = 0; i < stages && i < 16; ++i) c.vec(resolve_konst(s.tevStages[i].kcSel, s.tevStages[i].kaSel));
  }
  if (u.blocks & 0x10) {
    c.put(s.pbrProbe, sizeof s.pbrProbe);
    c.put(s.pbrMaterial, sizeof s.pbrMaterial);
    c.put(s.pbrEnvMap, sizeof s.pbrEnvMap);
    c.put(s.pbrAmbient, sizeof s.pbrAmbient);
    c.put(s.pbrVolume, sizeof s.pbrVolume);
    c.put(s.pbrTone, sizeof s.pbrTone);
    c.put(s.pbrBacklights, sizeof s.pbrBacklights);
    c.vec(s.pbrLightSkipCount[0], s.pbrLightSkipFactors[0], s.pbrLightSkipFactors[1], s.pbrLightSkipFactors[2]);
    c.vec(s.pbrLightScale[0], s.pbrLightScale[1], s.pbrBrdfReady ? 1.0f : 0.0f, s.pbrLightScale[3]);
    for (uint32_t i = 0; i < 8; ++i) c.vec(linear_light_color(i, s.lights[i].color));
    c.put(s.pbrLightHdr, sizeof s.pbrLightHdr);
    c.put(s.pbrShield, sizeof s.pbrShield);
    c.put(s.pbrLightmapRect, sizeof s.pbrLightmapRect);
    c.put(s.pbrLightmapAxes, sizeof s.pbrLightmapAxes);
    c.put(s.pbrRoomLights, sizeof s.pbrRoomLights);
    c.put(s.pbrModel, sizeof s.pbrModel);
    if (u.blocks2 & 0x40) c.put(s.pbrThermal, sizeof s.pbrThermal);
  } else if (u.blocks2 & 0x08) {
    c.put(s.pbrTone, sizeof s.pbrTone);
    c.vec(hdr_tev_blend(s.blendMode, s.blendSrcFactor, s.blendDstFactor));
  }
  if (u.blocks & 0x20) c.put(s.hudDyin, 16);
  if (u.blocks2 & 0x10) {
    if (clip_offset != nullptr) *clip_offset = c.offset();
    c.put(s.clipPlane, 16);
  }
  if (u.blocks2 & 0x20) {
    c.put(s.shell.values, sizeof s.shell.values);
    c.put(s.shell.inverseTarget, sizeof s.shell.inverseTarget);
    c.put(s.pbrTone, sizeof s.pbrTone);
  }
  if (u.usesPtTexMtx) c.put(s.postMatrices, sizeof s.postMatrices);
  if (u.blocks & 0x01) {
    c.put(s.fogColor, 16);
    float abc[3] = {s.fogA, s.fogB, s.fogC};
    c.put(abc, 12);
    c.put(&s.fogType, 4);
  }
  if (u.blocks & 0x80) {
    c.put(s.volumetricFogValues, sizeof s.volumetricFogValues);
    c.put(s.volumetricFog, sizeof s.volumetricFog);
  }
  for (uint32_t n = 0; n < 8; ++n) {
    const TexCoordScale& t = s.texCoordScales[n];
    const uint32_t m = s.texGens[n].matrix;
    c.vec(float(t.sizeS) + 1.0f, float(t.sizeT) + 1.0f, m == 60 ? 20.0f : float(m / 3), 0.0f);
  }
  if (u.usesIndMtx) {
    for (const IndirectMatrix& m : s.indirectMatrices) {
      c.vec(m.values[0][0], m.values[0][1], m.values[1][0], m.values[1][1]);
      c.vec(m.values[2][0], m.values[2][1], std::exp2(float(m.scaleExp)), 0.0f);
    }
  }
  for (uint32_t n = 0; n < 8; ++n) {
    if (u.sampledTextures & (1u << n)) c.vec(texture_size_bias(n));
  }
  if (u.blocks2 & 0x01) c.put(s.shadowSetup.bytes, sizeof s.shadowSetup.bytes);
  if (u.blocks3 & 0x02) {
    const uint32_t ref[4] = {s.alphaCompare.ref0, s.alphaCompare.ref1, 0, 0};
    c.put(ref, 16);
  }
  return c.offset();
}

uint32_t write_block(uint8_t* out, const ShaderUsage& u, uint32_t* clip_offset) {
  const uint32_t written = write_members(out, u, clip_offset);
  if (written < u.uniformSize) std::memset(out + written, 0, u.uniformSize - written);
  return written;
}

}  // namespace

float tex_offset_value(uint32_t k) {
  static constexpr float kValues[6] = {0.0f, 0.0625f, 0.125f, 0.25f, 0.5f, 1.0f};
  return k <= 5 ? kValues[k] : 0.0f;
}

uint32_t line_offset_mask() {
  uint32_t mask = 0;
  for (uint32_t n = 0; n < 8; ++n) mask |= g_processorState.texCoordScales[n].lineOffset ? (1u << n) : 0;
  return mask;
}

uint32_t point_offset_mask() {
  uint32_t mask = 0;
  for (uint32_t n = 0; n < 8; ++n) mask |= g_processorState.texCoordScales[n].pointOffset ? (1u << n) : 0;
  return mask;
}

Vec4 resolve_konst(uint32_t cs, uint32_t as) {
  const auto& k = g_processorState.konstColors;
  Vec4 r{};
  if (cs <= 7) {
    const float f = float(8 - cs) / 8.0f;
    r.v[0] = r.v[1] = r.v[2] = f;
  } else if (cs >= 12 && cs <= 15) {
    r.v[0] = k[cs - 12][0];
    r.v[1] = k[cs - 12][1];
    r.v[2] = k[cs - 12][2];
  } else if (cs >= 16 && cs <= 31) {
    r.v[0] = r.v[1] = r.v[2] = k[cs % 4][(cs - 16) / 4];
  }
  if (as <= 7) {
    r.v[3] = float(8 - as) / 8.0f;
  } else if (as >= 12 && as <= 15) {
    r.v[3] = k[as - 12][3];
  } else if (as >= 16 && as <= 31) {
    r.v[3] = k[as % 4][(as - 16) / 4];
  }
  return r;
}

Vec4 texture_size_bias(uint32_t map) {
  const TextureMapState& t = texture_map_slot(map);
  uint32_t width = t.width, height = t.height;
  if (width == 0) width = t.image0 == 0xFFFFFFFFu ? 0 : field(t.image0, 0, 10) + 1;
  if (height == 0) height = t.image0 == 0xFFFFFFFFu ? 0 : field(t.image0, 10, 10) + 1;
  const int8_t bias = int8_t(field(t.mode0, 9, 8));
  return {{float(width), float(height), float(bias) * 0.03125f, 0.0f}};
}

Vec4 hdr_tev_blend(uint32_t mode, uint32_t src, uint32_t dst) {
  Vec4 r{};
  if (mode == 1 && src == 4) {
    r.v[0] = (dst == 1 || dst == 5) ? 1.0f : 0.0f;
    return r;
  }
  if (mode == 1) {
    if ((src == 0 && dst == 2) || (src == 2 && dst == 0)) r.v[1] = 1.0f;
    if (src == 2 && dst == 1) r.v[1] = 2.0f;
  }
  return r;
}

Vec4 linear_light_color(uint32_t light, const float (&color)[4]) {
  float* cached = g_lights.source[light & 7];
  Vec4& linear = g_lights.linear[light & 7];
  bool changed = false;
  for (uint32_t i = 0; i < 3; ++i) changed |= !(color[i] == cached[i]);  // NaN compares unequal
  if (changed) {
    for (uint32_t i = 0; i < 3; ++i) {
      cached[i] = color[i];
      linear.v[i] = std::pow(std::fmax(color[i], 0.0f), 2.2f);
    }
    cached[3] = color[3];
    linear.v[3] = 0.0f;
  }
  return linear;
}

void reset_light_color_cache() { g_lights = LightCache{}; }

void write_uniform_block(gfx::ByteBuffer& buffer, const ShaderUsage& usage, uint32_t* clip_plane_offset) {
  const uint64_t start = buffer.size();
  uint8_t* out = buffer.append_uninitialized(usage.uniformSize);
  uint32_t clip = 0;
  write_block(out, usage, (usage.blocks2 & 0x10) ? &clip : nullptr);
  if (clip_plane_offset != nullptr && (usage.blocks2 & 0x10)) *clip_plane_offset = uint32_t(start + clip);
}

uint64_t push_uniform_block(const ShaderUsage& usage, gfx::ByteBuffer* scratch, UniformPatchRecord* patch) {
  gfx::ByteBuffer& buffer = scratch != nullptr ? *scratch : scratch_buffer();
  buffer.reset();
  uint32_t clip = 0;
  write_uniform_block(buffer, usage, &clip);
  const uint64_t range = gfx::push_uniform(buffer.data(), buffer.size());
  if (patch != nullptr) {
    const bool line_block = ((usage.blocks >> 2) & 3) != 0;
    const uint32_t proj = line_block ? 32 : 16;
    patch->proj = proj;
    patch->postexMtx = proj + 64;
    patch->nrmMtx = proj + 1024;
    patch->lights = (usage.blocks & 0x02) ? 1504 + proj + 16 * popcount(usage.loadsTevReg & 15) : 0;
    patch->blockSize = uint32_t(range >> 32);
    patch->clipPlane = (usage.blocks2 & 0x10) ? clip : 0;
    patch->defaultPnMtx = (usage.usesAttrs & 1) ? 0xFFFFFFFFu : g_processorState.currentMatrix;
  }
  return range;
}

bool uniform_block_equal(const ShaderUsage& usage, const uint8_t* previous, uint64_t length) {
  gfx::ByteBuffer& buffer = compare_buffer();
  buffer.reset();
  write_uniform_block(buffer, usage);
  return buffer.size() == length && (length == 0 || std::memcmp(buffer.data(), previous, length) == 0);
}

uint64_t build_mapped_uniform(const ShaderUsage& usage) {
  uint8_t* mapped = nullptr;
  uint64_t range = gfx::map_uniform(&mapped);
  if (mapped == nullptr || range == 0 || uint32_t(range) == 0xFFFFFFFFu) return 0;
  if (usage.uniformSize > 8192) return 0;
  write_block(mapped, usage, nullptr);
  gfx::trim_uniform(range, usage.uniformSize);
  return range;
}

}  // namespace ruvive::gx
