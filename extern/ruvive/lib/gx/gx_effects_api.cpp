// The port's calls for the HDR scene, post effects and shadows: each makes sure the render effect
// can draw (its frame task is registered) and sends one port command.
#include <cstring>

#include "gfx/render_effects_interim.hpp"
#include "gx/gx.hpp"
#include "gx/gx_port_api.hpp"
#include "gx/gx_writer.hpp"
#include "webgpu/gpu/gpu.hpp"

using namespace ruvive::gx;
namespace gfx = ruvive::gfx;

namespace {

uint8_t g_pendingVector[16];
uint8_t g_pendingVectors[48];
uint32_t g_pendingFlag = 0;
uint32_t g_shadowMode = 0;

struct ShadowSetup {
  float matrix[12];
  uint8_t record[24];
  float s[3];
  float x;
  float t[3];
} g_shadowSetup{};

bool has_device() { return ruvive::webgpu::device_available != 0; }

}  // namespace

void GXRuviveSetHdrPostVector(const float* vector) {
  if (vector) {
    std::memcpy(g_pendingVector, vector, 16);
  } else {
    std::memset(g_pendingVector, 0, 16);
  }
}

bool GXRuviveSetHdrPostVectors(const float* a, const float* b, const float* c) {
  if (a && b && c) {
    std::memcpy(g_pendingVectors, a, 16);
    std::memcpy(g_pendingVectors + 16, b, 16);
    std::memcpy(g_pendingVectors + 32, c, 16);
    g_pendingFlag = 1;
  } else {
    std::memset(g_pendingVectors, 0, 48);
    g_pendingFlag = 0;
  }
  return g_pendingFlag != 0;
}

bool GXRuviveSubmitHdrPost(uint32_t a, float x, const void* p, const void* q, uint32_t b, uint32_t c, float d) {
  GXRuviveCountCopy();
  uint8_t vector[16], vectors[48];
  std::memcpy(vector, g_pendingVector, 16);
  std::memcpy(vectors, g_pendingVectors, 48);
  const uint32_t flag = g_pendingFlag;
  std::memset(g_pendingVector, 0, 16);
  std::memset(g_pendingVectors, 0, 48);
  g_pendingFlag = 0;
  if (api_draw_id_mode()) return true;
  const uint32_t kind = api_pbr_material_kind();
  if (kind == 10) {
    a = b = c = 0;
    d = 0;
  }
  uint8_t record[196] = {};
  std::memcpy(record, &x, 4);
  if (p) std::memcpy(record + 4, p, 60);
  if (q) std::memcpy(record + 64, q, 48);
  std::memset(record + 76, 0, 4);
  uint32_t flags = kind == 12 ? 0 : (a & 1);
  if (kind == 14) flags |= 8;
  if (kind == 15) flags |= 16;
  std::memcpy(record + 112, &flags, 4);
  std::memcpy(record + 116, &b, 4);
  std::memcpy(record + 120, &c, 4);
  std::memcpy(record + 124, &d, 4);
  std::memcpy(record + 128, vector, 16);
  std::memcpy(record + 144, vectors, 48);
  std::memcpy(record + 192, &flag, 4);
  if (!gfx::bloom::ensure_tasks()) return false;
  uint32_t words[49];
  std::memcpy(words, record, sizeof words);
  write_port(GX_RUVIVE_SUBMIT_HDR_POST);
  write_u32s(words);
  return true;
}

bool GXRuviveSetVolumetricFog(const void* record) {
  if (!record || api_pbr_material_kind() == 10 || api_draw_id_mode()) return true;
  const auto* bytes = static_cast<const uint8_t*>(record);
  auto f = [&](size_t at) {
    float v;
    std::memcpy(&v, bytes + at, 4);
    return v;
  };
  if (!(f(128) > 0)) return true;
  int32_t count;
  std::memcpy(&count, bytes + 1408, 4);
  if (count < 0 || count >= 8) count = 8;
  bool fog = f(140) > 0;
  for (int32_t k = 0; k < count && !fog; ++k) fog = f(608 + 112 * size_t(k)) > 0;
  if (!fog) return true;
  if (!gfx::volfog::ensure_task()) return false;
  uint32_t words[360] = {};
  std::memcpy(words, bytes, 1428);
  write_port(GX_RUVIVE_SET_VOLUMETRIC_FOG);
  write_u32s(words);
  return true;
}

void GXRuviveDisableVolumetricFog() { write_port(GX_RUVIVE_DISABLE_VOLUMETRIC_FOG); }

void GXRuviveSetParticleFog(uint8_t value) {
  write_port(GX_RUVIVE_PORT_PARTICLE_FOG);
  write_u8(value);
}

bool GXRuviveSubmitXrayPost(const void* m, const void* n, const void* r) {
  if (!gfx::xray::ensure_task()) return false;
  uint32_t words[48] = {};
  std::memcpy(words, n, 48);
  std::memcpy(words + 12, m, 128);
  std::memcpy(words + 44, r, 12);
  write_port(GX_RUVIVE_SUBMIT_XRAY_POST);
  write_u32s(words);
  return true;
}

bool GXRuviveSetThermalTables(const void* data, uint32_t size) { return gfx::thermal::set_tables(data, size); }

bool GXRuviveSubmitThermalPost(const void* block, const float* v0, const float* v1) {
  if (!gfx::thermal::ensure_task()) return false;
  uint32_t words[20];
  std::memcpy(words, block, 48);
  std::memcpy(words + 12, v0, 16);
  std::memcpy(words + 16, v1, 16);
  write_port(GX_RUVIVE_SUBMIT_THERMAL_POST);
  write_u32s(words);
  return true;
}

bool GXRuviveSetSceneHdr(uint8_t value) {
  GXRuviveCountCopy();
  if (value != 0 && (api_draw_id_mode() || !has_device())) return false;
  write_port(GX_RUVIVE_PORT_SCENE_HDR);
  write_u8(value);
  return true;
}

bool GXRuviveRestartSceneHdr() {
  GXRuviveCountCopy();
  if (api_draw_id_mode() || !has_device()) return false;
  write_port(GX_RUVIVE_PORT_SCENE_HDR);
  write_u8(2);
  return true;
}

void GXRuviveSetShadowMode(uint32_t value) {
  g_shadowMode = value;
  write_port(GX_RUVIVE_SET_SHADOW_MODE);
  write_u8(uint8_t(value));
}

void GXRuviveSetShadowModeIndex(uint32_t index) { GXRuviveSetShadowMode(index + 1); }

uint32_t GXRuviveGetShadowMode() { return g_shadowMode; }

void GXRuviveSetShadowSetup(const float matrix[12], const void* record, const float s[3], float x, const float t[3]) {
  std::memcpy(g_shadowSetup.matrix, matrix, sizeof g_shadowSetup.matrix);
  std::memcpy(g_shadowSetup.record, record, sizeof g_shadowSetup.record);
  std::memcpy(g_shadowSetup.s, s, sizeof g_shadowSetup.s);
  g_shadowSetup.x = x;
  std::memcpy(g_shadowSetup.t, t, sizeof g_shadowSetup.t);
  uint32_t words[25];
  std::memcpy(words, matrix, 48);
  std::memcpy(words + 12, record, 24);
  std::memcpy(words + 18, s, 12);
  std::memcpy(words + 21, &x, 4);
  std::memcpy(words + 22, t, 12);
  write_port(GX_RUVIVE_SET_SHADOW_SETUP);
  write_u32s(words);
}

uint64_t GXRuviveQueryShadowSetup(const void* a, const void* b) {
  const ShadowSetup& k = g_shadowSetup;
  return gfx::shadow::query_setup(k.matrix, k.record, k.s, k.t, k.x, a, b);
}

uint32_t GXRuviveGetShadowSetup(float* s, float* t, float* x, void* record, uint32_t* number) {
  const ShadowSetup& k = g_shadowSetup;
  std::memcpy(s, k.s, sizeof k.s);
  std::memcpy(t, k.t, sizeof k.t);
  uint8_t result[40];
  if (gfx::shadow::evaluate_setup(k.matrix, k.record, k.s, k.t, k.x, result)) {
    *x = k.x;
    std::memcpy(record, result, 12);
  } else {
    *x = 0;
    std::memset(record, 0, 12);
  }
  const uint32_t n = gfx::shadow::current_number();
  *number = n;
  return n;
}

bool GXRuviveRequestShadowMap() {
  if (api_draw_id_mode() || !gfx::shadow::ensure_task()) return false;
  write_port(GX_RUVIVE_REQUEST_SHADOW_MAP);
  return true;
}

void GXRuviveRestoreShadowCasters() {
  write_port(GX_RUVIVE_SET_SHADOW_CASTERS);
  write_u8(0);
}

void GXRuviveSetShadowCaster(uint8_t layer, const float matrix[16]) {
  float m[64] = {};
  std::memcpy(m, matrix, 64);
  write_port(GX_RUVIVE_SET_SHADOW_CASTERS);
  write_u8(1);
  write_u8(layer);
  write_f32s(m);
}

void GXRuviveSetShadowCasters(uint8_t layer, const float matrices[64]) {
  float m[64];
  std::memcpy(m, matrices, sizeof m);
  write_port(GX_RUVIVE_SET_SHADOW_CASTERS);
  write_u8(2);
  write_u8(layer);
  write_f32s(m);
}

bool GXRuviveRecordActorShadow() {
  if (api_draw_id_mode() || !gfx::actor_shadow::ensure_task()) return false;
  write_port(GX_RUVIVE_SET_SHADOW_CASTERS);
  write_u8(3);
  return true;
}

void GXRuviveSetShell(uint8_t mode, const float* values) {
  write_port(GX_RUVIVE_SET_SHELL);
  if (!values) {
    write_u8(0);
    return;
  }
  write_u8(mode);
  if (mode != 0) {
    float v[24];
    std::memcpy(v, values, sizeof v);
    write_f32s(v);
  }
}

void GXRuviveSetHudDyin(uint8_t flag, float a, float b) {
  write_port(GX_RUVIVE_SET_HUD_DYIN);
  write_u8(flag);
  write_f32s<2>({a, b});
}

void GXRuviveSetColorGradeLut(uint32_t id, const void* data) {
  if (id == 0 || !data) return;
  gfx::bloom::store_color_grade_lut(id, data);
}

int GXRuviveRequestSceneMeasure(float value) {
  if (api_draw_id_mode()) return 0;
  return gfx::bloom::request_scene_measure(value);
}

bool GXRuviveGetSceneMeasure(void* out, uint32_t* count) {
  uint8_t result[12];
  uint32_t n = 0;
  const bool ok = gfx::bloom::latest_scene_measure(result, &n);
  if (count) *count = n;
  if (ok && n != 0 && out) std::memcpy(out, result, sizeof result);
  return ok && n != 0;
}
