#include "gx/uniform_writer.hpp"

#include <cmath>
#include <cstring>

#include <immintrin.h>

#include "gfx/frame_recording.hpp"
#include "gfx/library_copy.hpp"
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

template <size_t N>
inline void copy_fixed(uint8_t* to, const void* from) {
  if constexpr (N >= 128) gfx::library_copy(to, from, N);
  else std::memcpy(to, from, N);
}

// Writes stop at the block's end: the members follow the processor state, whose channel records
// could disagree with a configuration that was not populated from it. A member that does not fit
// ends the writing.
class Cursor {
 public:
  Cursor(uint8_t* p, uint32_t size) : p_(p), start_(p), end_(p + size) {}
  // The next n bytes to write, or null (and nothing more is written) when they do not fit.
  uint8_t* take(size_t n) {
    if (n > size_t(end_ - p_)) {
      p_ = end_;
      return nullptr;
    }
    uint8_t* at = p_;
    p_ += n;
    return at;
  }
  template <size_t N>
  void put(const void* data) {
    if (uint8_t* at = take(N)) copy_fixed<N>(at, data);
  }
  template <typename T>
  void put(const T& member) {
    put<sizeof(T)>(&member);
  }
  void vec(float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    put<16>(v);
  }
  void vec(const Vec4& v) { put<16>(v.v); }
  // Room for one vector, filled by the caller in place (no staging copy to read back).
  float* vec_slot() { return reinterpret_cast<float*>(take(16)); }
  uint32_t offset() const { return uint32_t(p_ - start_); }
  size_t room() const { return size_t(end_ - p_); }

 private:
  uint8_t* p_;
  uint8_t* start_;
  uint8_t* end_;
};

uint32_t popcount(uint32_t v) { return uint32_t(__builtin_popcount(v)); }

uint32_t field(uint32_t value, uint32_t shift, uint32_t width) { return (value >> shift) & ((1u << width) - 1); }

// Member values are formed in a vector register and stored once: built as scalars in memory
// they would be read back as vectors, which the processor cannot forward. Every value is exact
// in single precision, so integer lanes converted together give the scalar forms' bits.
inline void store_ints(float* r, int32_t x, int32_t y, int32_t z, int32_t w, __m128 scale) {
  _mm_storeu_ps(r, _mm_mul_ps(_mm_cvtepi32_ps(_mm_setr_epi32(x, y, z, w)), scale));
}

[[gnu::always_inline]] inline float konst_component(uint32_t sel, uint32_t component, float fixed_missing) {
  static constexpr float kFractions[8] = {1.0f, 0.875f, 0.75f, 0.625f, 0.5f, 0.375f, 0.25f, 0.125f};
  const auto& k = g_processorState.konstColors;
  if (sel <= 7) return kFractions[sel];
  if (sel >= 12 && sel <= 15) return k[sel - 12][component];
  if (sel >= 16 && sel <= 31) return k[sel % 4][(sel - 16) / 4];
  return fixed_missing;
}

[[gnu::always_inline]] inline void konst_into(float* r, uint32_t cs, uint32_t as) {
  __m128 v;
  if (cs <= 7 || cs >= 16) {
    const float rgb = konst_component(cs, 0, 0.0f);
    v = _mm_setr_ps(rgb, rgb, rgb, konst_component(as, 3, 0.0f));
  } else {
    v = _mm_setr_ps(konst_component(cs, 0, 0.0f), konst_component(cs, 1, 0.0f), konst_component(cs, 2, 0.0f),
                    konst_component(as, 3, 0.0f));
  }
  _mm_storeu_ps(r, v);
}

[[gnu::always_inline]] inline void size_bias_into(float* r, uint32_t map) {
  const TextureMapState& t = texture_map_slot(map);
  uint32_t width = t.width, height = t.height;
  if (width == 0) width = t.image0 == 0xFFFFFFFFu ? 0 : field(t.image0, 0, 10) + 1;
  if (height == 0) height = t.image0 == 0xFFFFFFFFu ? 0 : field(t.image0, 10, 10) + 1;
  const int8_t bias = int8_t(field(t.mode0, 9, 8));
  if (width > 0xFFFFFFu || height > 0xFFFFFFu) {  // not exact as integer lanes
    const float v[4] = {float(width), float(height), float(bias) * 0.03125f, 0.0f};
    std::memcpy(r, v, 16);
    return;
  }
  store_ints(r, int32_t(width), int32_t(height), bias, 0, _mm_setr_ps(1.0f, 1.0f, 0.03125f, 0.0f));
}

// 2 to an integer power as the exact float (subnormal below -126), which a call to exp2 gives too.
inline float power_of_two(int8_t e) {
  const uint32_t bits = e >= -126 ? uint32_t(e + 127) << 23 : 1u << (e + 149);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

[[gnu::always_inline]] inline const Vec4& cached_linear_light(uint32_t light, const float (&color)[4]) {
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

// The members every block starts with: viewport, line or point values, projection, position,
// texture and normal matrices, in straight copies once the block is known to hold them.
template <typename Write>
[[gnu::always_inline]] inline void write_prefix(Cursor& c, const ProcessorState& s, uint32_t kind, Write&& first_vectors) {
  const uint32_t bytes = (kind != 0 ? 32 : 16) + 64 + 3 * 480;
  uint8_t* out = c.take(bytes);
  if (out == nullptr) return;
  first_vectors(out);
  out += kind != 0 ? 32 : 16;
  float proj[16];
  std::memcpy(proj, s.projection, sizeof proj);
  for (uint32_t i = 8; i < 12; ++i) proj[i] = -proj[i];
  std::memcpy(out, proj, 64);
  out += 64;
  for (const MatrixSlot& m : s.matrixSlots) {
    std::memcpy(out, m.pos, 48);
    out += 48;
  }
  copy_fixed<sizeof s.textureMatrices>(out, s.textureMatrices);
  out += sizeof s.textureMatrices;
  for (const MatrixSlot& m : s.matrixSlots) {
    std::memcpy(out, m.nrm, 48);
    out += 48;
  }
}

// Writes the members into `out` (at least usage.uniformSize bytes), returning the written length.
[[gnu::always_inline]] inline uint32_t write_members_body(uint8_t* out, const ShaderUsage& u, uint32_t* clip_offset) {
  const ProcessorState& s = g_processorState;
  Cursor c(out, u.uniformSize);
  const uint32_t kind = (u.blocks >> 2) & 3;
  const auto first_vectors = [&](uint8_t* at) {
    const float viewport[4] = {s.viewport.width, s.viewport.height, s.gxViewport.width, s.gxViewport.height};
    std::memcpy(at, viewport, 16);
    if (kind == 0) return;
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
    std::memcpy(at + 16, values, 16);
  };
  if (c.room() >= (kind != 0 ? 32 : 16) + 64 + 3 * 480) {
    write_prefix(c, s, kind, first_vectors);
  } else {
    // A block too small for the common members: each goes in while it fits.
    uint8_t first[32];
    first_vectors(first);
    c.put<16>(first);
    if (kind != 0) c.put<16>(first + 16);
    float proj[16];
    std::memcpy(proj, s.projection, sizeof proj);
    for (uint32_t i = 8; i < 12; ++i) proj[i] = -proj[i];
    c.put(proj);
    for (const MatrixSlot& m : s.matrixSlots) c.put(m.pos);
    c.put(s.textureMatrices);
    for (const MatrixSlot& m : s.matrixSlots) c.put(m.nrm);
  }
  for (uint32_t r = 0; r < 4; ++r) {
    if (u.loadsTevReg & (1u << r)) c.put(s.tevColorRegisters[r]);
  }
  if (u.blocks & 0x02) {
    c.put(s.lights);
    for (const ColorChannelState& st : s.channelStates) c.put(st.lightMask);
  }
  for (uint32_t k = 0; k < 2; ++k) {
    if (!(u.sampledColorChannels & (1u << k))) continue;
    for (uint32_t record : {k, k + 2}) {
      const ColorChannelConfig& cfg = s.channelConfigs[record];
      if (cfg.lightingEnabled && cfg.ambSrc == 0) c.put<16>(s.channelStates[record].ambient);
      if (cfg.matSrc == 0) c.put<16>(s.channelStates[record].material);
    }
  }
  if (u.blocks3 & 0x01) {
    const uint32_t stages = u.konstStageCount;
    for (uint32_t i = 0; i < stages && i < 16; ++i) {
      if (float* v = c.vec_slot()) konst_into(v, s.tevStages[i].kcSel, s.tevStages[i].kaSel);
    }
  }
  if (u.blocks & 0x10) {
    c.put(s.pbrProbe);
    c.put(s.pbrMaterial);
    c.put(s.pbrEnvMap);
    c.put(s.pbrAmbient);
    c.put(s.pbrVolume);
    c.put(s.pbrTone);
    c.put(s.pbrBacklights);
    c.vec(s.pbrLightSkipCount[0], s.pbrLightSkipFactors[0], s.pbrLightSkipFactors[1], s.pbrLightSkipFactors[2]);
    c.vec(s.pbrLightScale[0], s.pbrLightScale[1], s.pbrBrdfReady ? 1.0f : 0.0f, s.pbrLightScale[3]);
    for (uint32_t i = 0; i < 8; ++i) c.put<16>(cached_linear_light(i, s.lights[i].color).v);
    c.put(s.pbrLightHdr);
    c.put(s.pbrShield);
    c.put(s.pbrLightmapRect);
    c.put(s.pbrLightmapAxes);
    c.put(s.pbrRoomLights);
    c.put(s.pbrModel);
    if (u.blocks2 & 0x40) c.put(s.pbrThermal);
  } else if (u.blocks2 & 0x08) {
    c.put(s.pbrTone);
    c.vec(hdr_tev_blend(s.blendMode, s.blendSrcFactor, s.blendDstFactor));
  }
  if (u.blocks & 0x20) c.put<16>(s.hudDyin);
  if (u.blocks2 & 0x10) {
    if (clip_offset != nullptr) *clip_offset = c.offset();
    c.put<16>(s.clipPlane);
  }
  if (u.blocks2 & 0x20) {
    c.put(s.shell.values);
    c.put(s.shell.inverseTarget);
    c.put(s.pbrTone);
  }
  if (u.usesPtTexMtx) c.put(s.postMatrices);
  if (u.blocks & 0x01) {
    c.put<16>(s.fogColor);
    const float abc[3] = {s.fogA, s.fogB, s.fogC};
    c.put(abc);
    c.put<4>(&s.fogType);
  }
  if (u.blocks & 0x80) {
    c.put(s.volumetricFogValues);
    c.put(s.volumetricFog);
  }
  const auto scale_into = [&s](float* r, uint32_t n) {
    const TexCoordScale& t = s.texCoordScales[n];
    const uint32_t m = s.texGens[n].matrix;
    store_ints(r, t.sizeS + 1, t.sizeT + 1, m == 60 ? 20 : int32_t(m / 3), 0, _mm_set1_ps(1.0f));
  };
  if (c.room() >= 8 * 16) {
    float* at = reinterpret_cast<float*>(c.take(8 * 16));
    for (uint32_t n = 0; n < 8; ++n) scale_into(at + 4 * n, n);
  } else {
    for (uint32_t n = 0; n < 8; ++n) {
      if (float* v = c.vec_slot()) scale_into(v, n);
    }
  }
  if (u.usesIndMtx) {
    for (const IndirectMatrix& m : s.indirectMatrices) {
      c.vec(m.values[0][0], m.values[0][1], m.values[1][0], m.values[1][1]);
      c.vec(m.values[2][0], m.values[2][1], power_of_two(m.scaleExp), 0.0f);
    }
  }
  for (uint32_t n = 0; n < 8; ++n) {
    if (!(u.sampledTextures & (1u << n))) continue;
    if (float* v = c.vec_slot()) size_bias_into(v, n);
  }
  if (u.blocks2 & 0x01) c.put(s.shadowSetup.bytes);
  if (u.blocks3 & 0x02) {
    const uint32_t ref[4] = {s.alphaCompare.ref0, s.alphaCompare.ref1, 0, 0};
    c.put(ref);
  }
  return c.offset();
}

// The same writer compiled for AVX2 processors, chosen once at run time (a plain pointer, not an
// ifunc: its resolver would run before the sanitizers' runtimes start).
[[gnu::target("avx2,fma,bmi,bmi2")]] uint32_t write_members_avx2(uint8_t* out, const ShaderUsage& u,
                                                                 uint32_t* clip_offset) {
  return write_members_body(out, u, clip_offset);
}
uint32_t write_members_plain(uint8_t* out, const ShaderUsage& u, uint32_t* clip_offset) {
  return write_members_body(out, u, clip_offset);
}
using WriteMembers = uint32_t (*)(uint8_t*, const ShaderUsage&, uint32_t*);
WriteMembers choose_write_members() {
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                    __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  return avx2 ? write_members_avx2 : write_members_plain;
}
uint32_t write_members(uint8_t* out, const ShaderUsage& u, uint32_t* clip_offset) {
  static const WriteMembers chosen = choose_write_members();
  return chosen(out, u, clip_offset);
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
  Vec4 r;
  konst_into(r.v, cs, as);
  return r;
}

Vec4 texture_size_bias(uint32_t map) {
  Vec4 r;
  size_bias_into(r.v, map);
  return r;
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

Vec4 linear_light_color(uint32_t light, const float (&color)[4]) { return cached_linear_light(light, color); }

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
