// The render effects in their least form: PBR probe resources, HDR post, fog, X-ray and thermal
// posts and shadows as the GX emulation reaches them. Resources are remembered by id so that the
// "has" queries answer, submissions are counted, and the task registrations answer as told. Tests
// inspect and steer everything through effects_double().
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "gfx/frame_packet.hpp"
#include "gx/gx_pipeline.hpp"
#include "webgpu/gpu/handle.hpp"
#include "webgpu/wgpu_decls.h"

namespace ruvive::gfx {

struct EffectsDouble {
  bool tasksAvailable = true;     // answer of every ensure_task
  bool shadowSetupValid = true;   // answer of shadow::set_sun_setup
  bool volfogAccepts = true;      // answer of volfog::submit
  std::set<uint32_t> envMaps, volumes, lightmaps;
  std::vector<uint32_t> uploads;  // bytes of every upload, in order
  bool brdfLoaded = false;
  std::vector<std::vector<uint32_t>> hdrPosts, xrayPosts, thermalPosts;
  int fogSubmissions = 0;
  int shadowMapRequests = 0;
  int actorShadowRecords = 0;
  uint32_t shadowNumber = 0;
  std::vector<uint8_t> thermalTables;
  std::vector<uint32_t> colorGradeIds;
  TextureHandle mapFaces[6];
};

EffectsDouble& effects_double();
void reset_effects_double();
// The effects' shutdowns, in their fixed order (each unregisters its types).
void render_effect_shutdowns();

// Count and bytes of the PBR effect's own textures.
void pbr_texture_totals(uint32_t& count, uint64_t& bytes);

namespace probe {
TextureHandle map_face_texture(uint32_t face);
void upload_room_map(uint32_t id, uint32_t faceSize, uint32_t mips, const uint8_t* data, size_t length);
void release_room_map(uint32_t id);
bool has_env_map(uint32_t id);
void upload_volume(uint32_t id, uint32_t w, uint32_t h, uint32_t d, const uint8_t* data, size_t length);
void release_volume(uint32_t id);
bool has_volume(uint32_t id);
void upload_lightmap(uint32_t id, uint32_t w, uint32_t h, uint32_t layers, uint32_t format, const uint8_t* data,
                     size_t length);
void release_lightmap(uint32_t id);
bool has_lightmap(uint32_t id);
bool set_brdf_table(const uint8_t* data, size_t length);
int blend_environments(uint32_t a, const uint32_t* ids, const float* weights, uint32_t b);
}  // namespace probe

namespace bloom {
bool ensure_tasks();
void submit_hdr_post(const uint32_t words[49]);
int request_scene_measure(float value);
bool latest_scene_measure(uint8_t out[12], uint32_t* count);
void store_color_grade_lut(uint32_t id, const void* data);
}  // namespace bloom

namespace volfog {
bool ensure_task();
bool submit(const uint8_t record[1440]);
}  // namespace volfog

namespace xray {
bool ensure_task();
void submit(const uint32_t words[48]);
}  // namespace xray

namespace thermal {
bool set_tables(const void* data, size_t size);
bool ensure_task();
void submit(const uint32_t words[20]);
}  // namespace thermal

namespace shadow {
bool ensure_task();
bool set_sun_setup(const uint32_t words[12], const float a[6], const float b[3], float c, const float d[3],
                   uint8_t out[576]);
bool evaluate_setup(const float matrix[12], const uint8_t record[24], const float s[3], const float t[3], float x,
                    uint8_t out[40]);
uint64_t query_setup(const float matrix[12], const uint8_t record[24], const float s[3], const float t[3], float x,
                     const void* a, const void* b);
uint32_t current_number();
void request_map();
// One recorded GX draw kept for the shadow map: the draw path's record as it stands.
using ShadowCasterRecord = gx::GxDrawRecord;
// Appends a caster while recording is open (a successful sun setup opens it, the map request
// closes it); ignored otherwise.
void record_caster(const ShadowCasterRecord& record);
// The casters recorded since the last setup, and whether recording is open (tests, the task).
const std::vector<ShadowCasterRecord>& recorded_casters();
bool recording_casters();
}  // namespace shadow

namespace actor_shadow {
bool ensure_task();
// The flush: the layers' casters are handed over and the lists emptied ("actor shadow record:
// layer {} casters {}" per layer with casters under ZK2_ACTOR_SHADOW_DEBUG).
void record();
// Appends a caster to a layer's list (0-15; higher layers are ignored).
void record_caster(uint32_t layer, const shadow::ShadowCasterRecord& record);
const std::vector<shadow::ShadowCasterRecord>& layer_casters(uint32_t layer);
}  // namespace actor_shadow

// The GPU resources the GX texture bind group takes from the effects when nothing specific is
// loaded: 1 x 1 placeholders of the right dimension and format, made on first use on the device.
struct EffectPlaceholders {
  webgpu::Ref<WGPUTextureView> probe;          // six-face map
  webgpu::Ref<WGPUSampler> probeSampler;
  webgpu::Ref<WGPUTextureView> volume[5];      // 3D
  webgpu::Ref<WGPUTextureView> brdf;           // 2D
  webgpu::Ref<WGPUTextureView> froxels;        // 3D
  webgpu::Ref<WGPUSampler> fogSampler;
  webgpu::Ref<WGPUTextureView> lightmap;       // 2D array
  webgpu::Ref<WGPUTextureView> shadowMap;      // depth, 2D array
  webgpu::Ref<WGPUSampler> shadowSampler;      // comparison
};
// Null views when there is no device.
const EffectPlaceholders& effect_placeholders();
void release_effect_placeholders();

}  // namespace ruvive::gfx
