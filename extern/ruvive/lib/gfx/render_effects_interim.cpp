#include "gfx/render_effects_interim.hpp"

#include <cstring>

namespace ruvive::gfx {

namespace {
EffectsDouble g_effects;
}

EffectsDouble& effects_double() { return g_effects; }
void render_effect_shutdowns() {}

void reset_effects_double() { g_effects = EffectsDouble{}; }

namespace probe {
TextureRef map_face_texture(uint32_t face) {
  TextureRef& t = g_effects.mapFaces[face % 6];
  if (!t) {
    t = std::make_shared<TextureHandle>();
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
void request_map() { ++g_effects.shadowMapRequests; }
}  // namespace shadow

namespace actor_shadow {
bool ensure_task() { return g_effects.tasksAvailable; }
void record() { ++g_effects.actorShadowRecords; }
}  // namespace actor_shadow

}  // namespace ruvive::gfx
