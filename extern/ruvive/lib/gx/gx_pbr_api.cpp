// The port's PBR lighting calls: each sends one port command (skipping byte-identical repeats
// where noted), keeps a value on the API side or forwards to the render effects. Uploads hand the
// processor a heap copy of the caller's data, which it frees.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "gfx/render_effects_interim.hpp"
#include "gx/gx.hpp"
#include "gx/gx_port_api.hpp"
#include "gx/gx_state.hpp"
#include "gx/gx_writer.hpp"
#include "webgpu/gpu/gpu.hpp"

using namespace ruvive::gx;
namespace fifo = ruvive::gx::fifo;

namespace {

uint32_t g_materialKind = 0;
int32_t g_layerKind = 0;
uint8_t g_roomLights[64][64];
uint32_t g_roomLightCount = 0;
std::atomic<uint32_t> g_lightmapCounter{1};

template <size_t N>
void send_floats(uint16_t subcommand, const float (&values)[N]) {
  write_port(subcommand);
  write_f32s(values);
}

// Owned vectors handed to the processor would be freed on every run of a display list (or never,
// as the processor refuses them there); such uploads go to the FIFO only.
bool refuse_in_display_list(const char* call) {
  if (!fifo::in_display_list()) return false;
  kGxLog.error("{}: uploads cannot be recorded into a display list; ignored", call);
  return true;
}

DataVector* copy_data(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  return data ? new DataVector(bytes, bytes + size) : new DataVector();
}

}  // namespace

namespace ruvive::gx {
uint32_t api_pbr_material_kind() { return g_materialKind; }
}  // namespace ruvive::gx

uint32_t GXRuviveSetPbrMaterialKind(uint32_t kind) {
  g_materialKind = kind < 16 ? kind : 0;
  return g_materialKind;
}

uint32_t GXRuviveGetPbrMaterialKind() { return g_materialKind; }

void GXRuviveSetPbrMode(uint8_t enable) {
  const uint8_t mode = enable == 0 ? 0 : g_materialKind < 10 ? uint8_t(g_materialKind + 1) : 1;
  write_port(GX_RUVIVE_SET_PBR);
  write_u8(mode);
}

void GXRuviveCapturePbrEnvironmentFace(uint8_t face) {
  write_port(GX_RUVIVE_CAPTURE_PBR_MAP_FACE);
  write_u8(face);
  fifo::kick();
}

void GXRuviveSetPbrProbe(const float rotation[9], float x, float y, float z) {
  static SentCache<float[12]> cache;
  const float t[3] = {x, y, z};
  float m[12];
  for (int i = 0; i < 3; ++i) {
    m[4 * i] = rotation[i];
    m[4 * i + 1] = rotation[i + 3];
    m[4 * i + 2] = rotation[i + 6];
    m[4 * i + 3] = t[i];
  }
  if (!cache.changed(m)) return;
  send_floats(GX_RUVIVE_SET_PBR_PROBE, m);
}

void GXRuviveSetPbrProbePosition(const float rotation[9], float x) { GXRuviveSetPbrProbe(rotation, x, 0, 0); }

void GXRuviveSetPbrLayerKind(int32_t kind) { g_layerKind = kind; }

void GXRuviveSetPbrMaterial(const float emissive[3], float emissiveStrength, const float backlight[3],
                            float backlightStrength, const float layer[5], const float params[6],
                            const float up[3]) {
  static SentCache<float[24]> cache;
  const float v[24] = {emissive[0],  emissive[1],  emissive[2],  emissiveStrength,
                       backlight[0], backlight[1], backlight[2], backlightStrength,
                       layer[0],     params[0],    params[1],    float(g_layerKind),
                       layer[1],     layer[2],     layer[3],     layer[4],
                       params[2],    params[3],    params[4],    params[5],
                       up[0],        up[1],        up[2],        0.0f};
  if (!cache.changed(v)) return;
  send_floats(GX_RUVIVE_SET_PBR_MATERIAL, v);
}

void GXRuviveUploadPbrRoomEnvironment(uint32_t id, uint32_t faceSize, uint32_t mipCount, const void* data,
                                      uint32_t size) {
  if (refuse_in_display_list("GXRuviveUploadPbrRoomEnvironment")) return;
  write_port(GX_RUVIVE_UPLOAD_PBR_ROOM_MAP);
  write_u32s<3>({id, faceSize, mipCount});
  write_ptr(copy_data(data, size));
}

void GXRuviveReleasePbrRoomEnvironment(uint32_t id) {
  write_port(GX_RUVIVE_RELEASE_PBR_ROOM_MAP);
  write_u32(id);
}

void GXRuviveSetPbrEnvironment(uint32_t id, const float parameters[4]) {
  struct Values {
    uint32_t id;
    float v[4];
  };
  static SentCache<Values> cache;
  const Values values{id, {parameters[0], parameters[1], parameters[2], parameters[3]}};
  if (!cache.changed(values)) return;
  write_port(GX_RUVIVE_SET_PBR_ENV_MAP);
  write_u32(id);
  write_f32s<4>({values.v[0], values.v[1], values.v[2], values.v[3]});
}

void GXRuviveSetPbrAmbient(const float* record, float s) {
  struct Values {
    float r[18];
    float s;
    uint8_t given;
  };
  static SentCache<Values> cache;
  Values values{};
  if (record) std::memcpy(values.r, record, sizeof values.r);
  values.s = s;
  values.given = record != nullptr;
  if (!cache.changed(values)) return;
  float v[24] = {};
  if (record) {
    for (int k = 0; k < 6; ++k) {
      v[4 * k] = record[3 * k];
      v[4 * k + 1] = record[3 * k + 1];
      v[4 * k + 2] = record[3 * k + 2];
    }
    v[3] = s;
  }
  send_floats(GX_RUVIVE_SET_PBR_AMBIENT, v);
}

void GXRuviveUploadPbrVolume(uint32_t id, uint32_t width, uint32_t height, uint32_t depth, const void* data,
                             uint32_t size) {
  if (refuse_in_display_list("GXRuviveUploadPbrVolume")) return;
  write_port(GX_RUVIVE_UPLOAD_PBR_VOLUME);
  write_u32s<4>({id, width, height, depth});
  write_ptr(copy_data(data, size));
}

void GXRuviveUploadPbrVolumeShared(uint32_t id, uint32_t width, uint32_t height, uint32_t depth, uint64_t value) {
  if (refuse_in_display_list("GXRuviveUploadPbrVolumeShared")) return;
  write_port(GX_RUVIVE_UPLOAD_PBR_VOLUME);
  write_u32s<4>({id, width, height, depth});
  write_u64(value);
}

void GXRuviveReleasePbrVolume(uint32_t id) {
  write_port(GX_RUVIVE_RELEASE_PBR_VOLUME);
  write_u32(id);
}

void GXRuviveSetPbrVolume(uint32_t id, const float* record) {
  struct Values {
    uint32_t id;
    float v[24];
  };
  static SentCache<Values> cache;
  Values values{};
  if (record) {
    values.id = id;
    std::memcpy(values.v, record, sizeof values.v);
  }
  if (!cache.changed(values)) return;
  write_port(GX_RUVIVE_SET_PBR_VOLUME);
  write_u32(values.id);
  write_f32s(values.v);
}

void GXRuviveSetPbrTone(const float* record) {
  static SentCache<float[12]> cache;
  float v[12] = {};
  if (record) std::memcpy(v, record, sizeof v);
  if (!cache.changed(v)) return;
  send_floats(GX_RUVIVE_SET_PBR_TONE, v);
}

void GXRuviveSetPbrLightSkipCount(uint32_t value) {
  static SentCache<uint32_t> cache;
  if (!cache.changed(value)) return;
  write_port(GX_RUVIVE_SET_PBR_LIGHT_SKIP_COUNT);
  write_u32(value);
}

void GXRuviveSetPbrLightScale(float a, float b, float c, uint8_t flag) {
  struct Values {
    float v[3];
    uint32_t flag;
  };
  static SentCache<Values> cache;
  const Values values{{a, b, c}, flag};
  if (!cache.changed(values)) return;
  write_port(GX_RUVIVE_SET_PBR_LIGHT_SCALE);
  write_f32s<3>({a, b, c});
  write_u32(flag);
}

void GXRuviveSetPbrBrdfTable(const void* data, uint32_t size) {
  if (refuse_in_display_list("GXRuviveSetPbrBrdfTable")) return;
  write_port(GX_RUVIVE_SET_PBR_BRDF_TABLE);
  write_ptr(size == 256 && data ? copy_data(data, size) : new DataVector());
}

void GXRuviveSetPbrLightHdr(uint8_t light, const float* a, const float* b, float x, float strength, uint32_t mode) {
  static SentCache<uint32_t[9]> caches[8];
  if (light == 0) return;
  const int slot = __builtin_ctz(light);
  uint32_t v[9] = {};
  if (a && b && strength > 0) {
    const float f[8] = {a[0], a[1], a[2], b[0], b[1], b[2], x, strength};
    std::memcpy(v, f, sizeof f);
    v[8] = mode;
  }
  if (!caches[slot].changed(v)) return;
  write_port(GX_RUVIVE_SET_PBR_LIGHT_HDR);
  write_u32(light);
  write_u32s(v);
}

void GXRuviveSetPbrLightSkipFactors(const float* factors) {
  static SentCache<float[3]> cache;
  float v[3] = {1.0f, 1.0f, 1.0f};
  if (factors) std::memcpy(v, factors, sizeof v);
  if (!cache.changed(v)) return;
  send_floats(GX_RUVIVE_SET_PBR_LIGHT_SKIP_FACTORS, v);
}

void GXRuviveSetPbrBacklights(const float* vector, const void* record, float p, float q, float m, float n) {
  static SentCache<uint32_t[11]> cache;
  uint32_t v[11] = {};
  if (vector && record) {
    std::memcpy(v, vector, 16);
    uint64_t wide;
    std::memcpy(&wide, record, 8);
    v[4] = uint32_t(wide >> 32);
    v[5] = uint32_t(wide);
    std::memcpy(&v[6], static_cast<const uint8_t*>(record) + 8, 4);
    const float rest[4] = {p, q, m, n};
    std::memcpy(&v[7], rest, sizeof rest);
  }
  if (!cache.changed(v)) return;
  write_port(GX_RUVIVE_SET_PBR_BACKLIGHTS);
  write_u32s(v);
}

void GXRuviveSetPbrShield(const float* record) {
  static SentCache<float[32]> cache;
  float v[32] = {};
  if (record) std::memcpy(v, record, sizeof v);
  if (!cache.changed(v)) return;
  send_floats(GX_RUVIVE_SET_PBR_SHIELD, v);
}

bool GXRuvivePbrLightmapCompressionSupported() { return ruvive::webgpu::bc_textures != 0; }

uint32_t GXRuviveUploadPbrLightmap(uint32_t width, uint32_t height, uint32_t layers, uint32_t format,
                                   const void* data, uint32_t size) {
  if (!data || !ruvive::webgpu::full_feature_set || format > 2) return 0;
  uint64_t texelBytes;
  if (format <= 1) {
    if (!GXRuvivePbrLightmapCompressionSupported() || width % 4 != 0 || height % 4 != 0) return 0;
    texelBytes = uint64_t{layers} * (width / 4) * (height / 4) * 16;
  } else {
    texelBytes = uint64_t{width} * height * layers * 8;
  }
  if (width == 0 || height == 0 || layers == 0 || size < texelBytes) return 0;
  if (refuse_in_display_list("GXRuviveUploadPbrLightmap")) return 0;
  const uint32_t id = g_lightmapCounter.fetch_add(1);
  write_port(GX_RUVIVE_UPLOAD_PBR_LIGHTMAP);
  write_u32s<5>({id, width, height, layers, format});
  write_ptr(copy_data(data, size_t(texelBytes)));
  return id;
}

void GXRuviveReleasePbrLightmap(uint32_t id) {
  write_port(GX_RUVIVE_RELEASE_PBR_LIGHTMAP);
  write_u32(id);
}

void GXRuviveSetPbrLightmap(uint32_t id, const float* rectangle, const float* axes) {
  struct Values {
    uint32_t id;
    float rect[4];
    float axes[9];
  };
  static SentCache<Values> cache;
  Values values{};
  if (id != 0 && rectangle && axes) {
    values.id = id;
    std::memcpy(values.rect, rectangle, sizeof values.rect);
    std::memcpy(values.axes, axes, sizeof values.axes);
  }
  if (!cache.changed(values)) return;
  write_port(GX_RUVIVE_SET_PBR_LIGHTMAP);
  write_u32(values.id);
  write_f32s(values.rect);
  write_f32s(values.axes);
}

void GXRuviveSetPbrLightmapTexCoord(uint32_t attribute) {
  static SentCache<uint8_t> cache;
  const uint8_t value = attribute >= GX_VA_TEX0 && attribute <= GX_VA_TEX7 ? uint8_t(attribute) : 255;
  if (!cache.changed(value)) return;
  write_port(GX_RUVIVE_SET_PBR_LIGHTMAP_TEXCOORD);
  write_u8(value);
}

void GXRuviveSetPbrRoomLights(const void* records, uint32_t count) {
  if (!records) count = 0;
  count = std::min<uint32_t>(count, 64);
  if (count) std::memcpy(g_roomLights, records, size_t{count} * 64);
  g_roomLightCount = count;
  write_port(GX_RUVIVE_SET_PBR_ROOM_LIGHTS);
  write_u32(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t words[16];
    std::memcpy(words, g_roomLights[i], sizeof words);
    write_u32s(words);
  }
}

uint32_t GXRuviveGetPbrRoomLights(void* destination) {
  if (destination && g_roomLightCount) std::memcpy(destination, g_roomLights, size_t{g_roomLightCount} * 64);
  return g_roomLightCount;
}

void GXRuviveSetPbrModel(const float* diffuse, const float* incandescence, float coverage) {
  static SentCache<float[9]> cache;
  float v[9] = {1, 1, 1, 1, 0, 0, 0, 1, coverage};
  if (diffuse) std::memcpy(v, diffuse, 16);
  if (incandescence) std::memcpy(v + 4, incandescence, 16);
  if (!cache.changed(v)) return;
  send_floats(GX_RUVIVE_SET_PBR_MODEL, v);
}

void GXRuviveSetPbrThermal(uint8_t enable, float a, float b, uint8_t full) {
  struct Values {
    float v[3];
    uint32_t enable;
  };
  static SentCache<Values> cache;
  Values values{};
  if (enable) {
    values.v[0] = a;
    values.v[1] = b;
    values.v[2] = full ? 1.0f : 0.0f;
    values.enable = 1;
  }
  if (!cache.changed(values)) return;
  write_port(GX_RUVIVE_SET_PBR_THERMAL);
  write_f32s(values.v);
  write_u32(values.enable);
}

int GXRuviveBlendPbrEnvironments(uint32_t a, const uint32_t* ids, const float* weights, uint32_t b) {
  return ruvive::gfx::probe::blend_environments(a, ids, weights, b);
}
