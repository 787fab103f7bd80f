// The port's GXRuvive calls for texture memory, draw tags, clipping, and the debugging and
// profiling services. Each sends one port command or forwards to its service.
#include <atomic>
#include <cstring>

#include "gfx/gx_shader_module.hpp"
#include "gfx/gpu_profiler.hpp"
#include "gfx/shader_services_interim.hpp"
#include "gx/gx.hpp"
#include "gx/gx_port_api.hpp"
#include "gx/gx_writer.hpp"

using namespace ruvive::gx;

namespace {
uint8_t g_drawIdMode = 0;
std::atomic<uint32_t> g_postEffectFlags{0};
}  // namespace

namespace ruvive::gx {
uint8_t api_draw_id_mode() { return g_drawIdMode; }
}  // namespace ruvive::gx

void GXRuviveInvalidateTexData(const void* address) {
  if (!address) return;
  write_port(GX_RUVIVE_INVALIDATE_TEX_DATA);
  write_ptr(address);
}

void GXRuviveReleaseTextureObject(GXTextureObject* obj) {
  if (obj->objectId == 0) return;
  write_port(GX_RUVIVE_RELEASE_TEXTURE);
  write_u32(obj->objectId);
  obj->objectId = 0;
}

void GXRuviveReleasePaletteObject(GXPaletteObject* obj) {
  if (obj->objectId == 0) return;
  write_port(GX_RUVIVE_RELEASE_TLUT);
  write_u32(obj->objectId);
  obj->objectId = 0;
}

void GXRuviveSetDrawIdentity(uint32_t modelId, int32_t index, uint32_t material) {
  write_port(GX_RUVIVE_SET_DRAW_IDENTITY);
  write_u32s<3>({modelId, uint32_t(index), material});
}

void GXRuviveSetDrawLabel(uint32_t label) {
  write_port(GX_RUVIVE_SET_DRAW_LABEL);
  write_u32(label);
}

void GXRuviveSetClipPlane(uint8_t enable, const float* plane) {
  write_port(GX_RUVIVE_SET_CLIP_PLANE);
  write_u8(enable);
  if (enable && plane) {
    write_f32s<4>({plane[0], plane[1], plane[2], plane[3]});
  } else {
    write_u32s<4>({0, 0, 0, 0});
  }
}

void GXRuviveSetPassKind(uint8_t kind) {
  write_port(GX_RUVIVE_SET_PASS_KIND);
  write_u8(kind);
}

void GXRuviveSetShaderVariant(uint8_t value) {
  write_port(GX_RUVIVE_SET_SHADER_VARIANT);
  write_u8(value);
}

void GXRuviveSetDrawIdMode(uint8_t mode) {
  g_drawIdMode = mode;
  write_port(GX_RUVIVE_PORT_DRAW_ID_MODE);
  write_u8(mode);
}

uint32_t GXRuviveSetPostEffectFlags(uint32_t value) {
  const uint32_t stored = value & 0xF;
  g_postEffectFlags.store(stored, std::memory_order_relaxed);
  return stored;
}

uint32_t GXRuviveGetPostEffectFlags() { return g_postEffectFlags.load(std::memory_order_relaxed); }

bool GXRuviveGpuTimingsAvailable() { return ruvive::webgpu::gpu_profile_snapshot().supported; }

uint32_t GXRuviveSetWgslDumpFolder(const char* folder) { return ruvive::gfx::set_wgsl_dump_dir(folder); }

void GXRuviveSetWgslOverrideFolder(const char* folder) { ruvive::gfx::set_wgsl_override_dir(folder); }

bool GXRuviveHasWgslOverride(uint64_t shaderHash) { return ruvive::gfx::has_wgsl_override(shaderHash); }

uint8_t GXRuviveSetDrawLabelRecording(uint8_t flag) {
  ruvive::gfx::set_draw_shader_tracking(flag != 0);
  return flag;
}

// Null when the slot holds another label or nothing.
const void* GXRuviveGetDrawLabelEntry(uint16_t label) {
  const ruvive::gfx::DrawShaderEntry* entry = ruvive::gfx::draw_shader_entry(label);
  return entry != nullptr && label != 0 && entry->drawId == label ? entry : nullptr;
}

bool GXRuviveClearPipelineCache() { return ruvive::gfx::pipeline_cache::request_reset(); }
