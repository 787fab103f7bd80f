#include "gfx/render_effects_interim.hpp"

#include <cstdlib>
#include <cstring>

#include "gfx/binding_cache.hpp"
#include "log.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx {

namespace {
constexpr LogModule kEffectsLog{"ruvive::gfx::effects"};
EffectsDouble g_effects;

// The shadow casters the GX draw path hands over: the sun map's (while its recording is open)
// and the sixteen actor-shadow layers'.
struct CasterLists {
  bool recording = false;
  std::vector<shadow::ShadowCasterRecord> sun;
  std::vector<shadow::ShadowCasterRecord> layers[16];
};
CasterLists g_casters;
EffectPlaceholders g_placeholders;
bool g_placeholders_made = false;

webgpu::Ref<WGPUTextureView> placeholder(const char* label, WGPUTextureDimension dimension, uint32_t layers,
                                         WGPUTextureFormat format, WGPUTextureViewDimension view_dimension) {
  WGPUTextureDescriptor t{};
  t.label = {label, WGPU_STRLEN};
  t.usage = WGPUTextureUsage_TextureBinding;
  t.dimension = dimension;
  t.size = {1, 1, layers};
  t.format = format;
  t.mipLevelCount = 1;
  t.sampleCount = 1;
  // Without the core features a texture is bound with one view dimension, named when it is made
  // (a six-layer texture would otherwise be bound only as an array).
  WGPUTextureBindingViewDimensionDescriptor binding{};
  binding.chain.sType = WGPUSType_TextureBindingViewDimensionDescriptor;
  binding.textureBindingViewDimension = view_dimension;
  if (!has_core_features_and_limits) t.nextInChain = &binding.chain;
  const auto texture = webgpu::Ref<WGPUTexture>::adopt(wgpuDeviceCreateTexture(webgpu::gpu_device, &t));
  WGPUTextureViewDescriptor v{};
  v.label = {label, WGPU_STRLEN};
  v.format = format;
  v.dimension = view_dimension;
  v.mipLevelCount = 1;
  v.arrayLayerCount = view_dimension == WGPUTextureViewDimension_3D ? 1 : layers;
  v.aspect = WGPUTextureAspect_All;
  return webgpu::Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(texture, &v));
}

webgpu::Ref<WGPUSampler> placeholder_sampler(bool comparison) {
  WGPUSamplerDescriptor d{};
  d.addressModeU = d.addressModeV = d.addressModeW = WGPUAddressMode_ClampToEdge;
  d.magFilter = d.minFilter = WGPUFilterMode_Linear;
  d.mipmapFilter = WGPUMipmapFilterMode_Linear;
  d.lodMinClamp = 0;
  d.lodMaxClamp = 32;
  d.compare = comparison ? WGPUCompareFunction_Less : WGPUCompareFunction_Undefined;
  d.maxAnisotropy = 1;
  return sampler_ref(d);
}
}  // namespace

const EffectPlaceholders& effect_placeholders() {
  if (g_placeholders_made || !webgpu::gpu_device) return g_placeholders;
  g_placeholders_made = true;
  EffectPlaceholders& p = g_placeholders;
  p.probe = placeholder("PBR probe placeholder", WGPUTextureDimension_2D, 6, WGPUTextureFormat_RGBA8Unorm,
                        WGPUTextureViewDimension_Cube);
  p.probeSampler = placeholder_sampler(false);
  for (auto& v : p.volume) {
    v = placeholder("PBR ambient volume placeholder", WGPUTextureDimension_3D, 1, WGPUTextureFormat_RGBA8Unorm,
                    WGPUTextureViewDimension_3D);
  }
  p.brdf = placeholder("PBR BRDF placeholder", WGPUTextureDimension_2D, 1, WGPUTextureFormat_RGBA8Unorm,
                       WGPUTextureViewDimension_2D);
  p.froxels = placeholder("Volumetric fog placeholder", WGPUTextureDimension_3D, 1, WGPUTextureFormat_RGBA8Unorm,
                          WGPUTextureViewDimension_3D);
  p.fogSampler = placeholder_sampler(false);
  p.lightmap = placeholder("PBR lightmap placeholder", WGPUTextureDimension_2D, 1, WGPUTextureFormat_RGBA8Unorm,
                           WGPUTextureViewDimension_2DArray);
  p.shadowMap = placeholder("Shadow map placeholder", WGPUTextureDimension_2D, 1, WGPUTextureFormat_Depth32Float,
                            WGPUTextureViewDimension_2DArray);
  p.shadowSampler = placeholder_sampler(true);
  return p;
}

void release_effect_placeholders() {
  g_placeholders = EffectPlaceholders{};
  g_placeholders_made = false;
}

EffectsDouble& effects_double() { return g_effects; }
void render_effect_shutdowns() { release_effect_placeholders(); }

void reset_effects_double() {
  g_effects = EffectsDouble{};
  g_casters = CasterLists{};
}

// The effect makes no textures of its own yet.
void pbr_texture_totals(uint32_t& count, uint64_t& bytes) {
  count = 0;
  bytes = 0;
}

namespace probe {
TextureHandle map_face_texture(uint32_t face) {
  TextureHandle& t = g_effects.mapFaces[face % 6];
  if (!t) {
    t = std::make_shared<TextureRef>();
    t->label = "PBR environment face";
    t->gxFormat = 6;
  }
  return t;
}
void upload_room_map(uint32_t id, uint32_t, uint32_t, const uint8_t*, size_t length) {
  g_effects.envMaps.insert(id);
  g_effects.uploads.push_back(uint32_t(length));
}
void release_room_map(uint32_t id) { g_effects.envMaps.erase(id); }
bool has_env_map(uint32_t id) { return g_effects.envMaps.count(id) != 0; }
void upload_volume(uint32_t id, uint32_t, uint32_t, uint32_t, const uint8_t*, size_t length) {
  g_effects.volumes.insert(id);
  g_effects.uploads.push_back(uint32_t(length));
}
void release_volume(uint32_t id) { g_effects.volumes.erase(id); }
bool has_volume(uint32_t id) { return g_effects.volumes.count(id) != 0; }
void upload_lightmap(uint32_t id, uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t*, size_t length) {
  g_effects.lightmaps.insert(id);
  g_effects.uploads.push_back(uint32_t(length));
}
void release_lightmap(uint32_t id) { g_effects.lightmaps.erase(id); }
bool has_lightmap(uint32_t id) { return g_effects.lightmaps.count(id) != 0; }
bool set_brdf_table(const uint8_t* data, size_t length) {
  g_effects.brdfLoaded = data && length == 256;
  return g_effects.brdfLoaded;
}
int blend_environments(uint32_t, const uint32_t*, const float*, uint32_t) { return 0; }
}  // namespace probe

namespace bloom {
bool ensure_tasks() { return g_effects.tasksAvailable; }
void submit_hdr_post(const uint32_t words[49]) { g_effects.hdrPosts.emplace_back(words, words + 49); }
int request_scene_measure(float) { return g_effects.tasksAvailable ? 1 : 0; }
bool latest_scene_measure(uint8_t out[12], uint32_t* count) {
  if (count) *count = 0;
  (void)out;
  return false;
}
void store_color_grade_lut(uint32_t id, const void* data) {
  if (id == 0 || !data) return;
  g_effects.colorGradeIds.push_back(id);
}
}  // namespace bloom

namespace volfog {
bool ensure_task() { return g_effects.tasksAvailable; }
bool submit(const uint8_t*) {
  if (!g_effects.volfogAccepts) return false;
  ++g_effects.fogSubmissions;
  return true;
}
}  // namespace volfog

namespace xray {
bool ensure_task() { return g_effects.tasksAvailable; }
void submit(const uint32_t words[48]) { g_effects.xrayPosts.emplace_back(words, words + 48); }
}  // namespace xray

namespace thermal {
bool set_tables(const void* data, size_t size) {
  if (!data || size != 8192) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  g_effects.thermalTables.assign(bytes, bytes + size);
  return true;
}
bool ensure_task() { return g_effects.tasksAvailable; }
void submit(const uint32_t words[20]) { g_effects.thermalPosts.emplace_back(words, words + 20); }
}  // namespace thermal

namespace shadow {
bool ensure_task() { return g_effects.tasksAvailable; }
bool set_sun_setup(const uint32_t words[12], const float a[6], const float b[3], float c, const float d[3],
                   uint8_t out[576]) {
  std::memset(out, 0, 576);
  std::memcpy(out, words, 48);
  std::memcpy(out + 48, a, 24);
  std::memcpy(out + 72, b, 12);
  std::memcpy(out + 84, &c, 4);
  std::memcpy(out + 88, d, 12);
  g_casters.recording = g_effects.shadowSetupValid;
  if (g_casters.recording) g_casters.sun.clear();
  return g_effects.shadowSetupValid;
}
bool evaluate_setup(const float*, const uint8_t*, const float*, const float*, float, uint8_t out[40]) {
  std::memset(out, 0, 40);
  return g_effects.shadowSetupValid;
}
uint64_t query_setup(const float*, const uint8_t*, const float*, const float*, float, const void*, const void*) {
  return 0;
}
uint32_t current_number() { return g_effects.shadowNumber; }
void request_map() {
  ++g_effects.shadowMapRequests;
  g_casters.recording = false;
}
void record_caster(const ShadowCasterRecord& record) {
  if (g_casters.recording) g_casters.sun.push_back(record);
}
const std::vector<ShadowCasterRecord>& recorded_casters() { return g_casters.sun; }
bool recording_casters() { return g_casters.recording; }
}  // namespace shadow

namespace actor_shadow {
bool ensure_task() { return g_effects.tasksAvailable; }
void record() {
  ++g_effects.actorShadowRecords;
  static const bool debug = std::getenv("ZK2_ACTOR_SHADOW_DEBUG") != nullptr;
  for (uint32_t layer = 0; layer < 16; ++layer) {
    auto& list = g_casters.layers[layer];
    if (debug && !list.empty()) kEffectsLog.info("actor shadow record: layer {} casters {}", layer, list.size());
    list.clear();
  }
}
void record_caster(uint32_t layer, const shadow::ShadowCasterRecord& record) {
  if (layer < 16) g_casters.layers[layer].push_back(record);
}
const std::vector<shadow::ShadowCasterRecord>& layer_casters(uint32_t layer) {
  static const std::vector<shadow::ShadowCasterRecord> kNone;
  return layer < 16 ? g_casters.layers[layer] : kNone;
}
}  // namespace actor_shadow

}  // namespace ruvive::gfx
