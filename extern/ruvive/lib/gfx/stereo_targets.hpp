// The eye targets a stereo frame's per-eye passes draw into (two separate targets, optionally
// multisampled, or the two layers of one array texture), and eye foveation: density maps that
// lower the shading rate towards the edges of each eye's view, through a density-map service.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "gfx/stereo.hpp"

namespace ruvive::gfx::stereo {

struct EyeTarget {
  webgpu::TargetTexture color;    // what passes draw into (multisampled when samples > 1)
  webgpu::TargetTexture resolve;  // the single-sample image, only when samples > 1
  webgpu::TargetTexture depth;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t samples = 1;
  uint32_t layer = 0;
};

struct MultiviewEyeViews {
  webgpu::Ref<WGPUTextureView> color;
  webgpu::Ref<WGPUTextureView> depth;
};

// Makes both eye targets match the eyes' sizes; false (nothing changed) for a zero size or one
// past the device's 2D texture limit (warned once), or when a target cannot be made.
bool ensure_eye_targets(const StereoPacketEye& left, const StereoPacketEye& right, bool multiview);
bool ensure_multiview_eye_targets(uint32_t width, uint32_t height);
// False (warned once) when a side of either eye exceeds the device's 2D texture limit.
bool eye_sizes_within_limit(const StereoPacketEye& left, const StereoPacketEye& right);
void release_eye_targets();
const EyeTarget& eye_target(uint32_t eye);
const MultiviewEyeViews& multiview_eye_views();
// The image that leaves the replay for an eye.
const webgpu::TargetTexture& presentable_image(const EyeTarget& target);

struct EyeArray {
  webgpu::Ref<WGPUTexture> texture;
  webgpu::Ref<WGPUTextureView> array_view;
  webgpu::Ref<WGPUTextureView> layer_views[2];
};
EyeArray create_eye_array(uint32_t width, uint32_t height, WGPUTextureFormat format, WGPUTextureUsage usage,
                          const char* label);

// ---- Foveation ---------------------------------------------------------------------------------

void set_foveation_level(uint32_t level);
uint32_t foveation_level();

// The density-map service: maps from a grid of two-byte densities, attached to render views.
struct DensityMapService {
  bool (*supported)() = nullptr;
  uint32_t (*texel_size)() = nullptr;
  // A map of columns x rows x layers cells (two bytes each); 0 when none could be made.
  uint64_t (*create_map)(uint32_t columns, uint32_t rows, uint32_t layers, const uint8_t* bytes) = nullptr;
  bool (*can_attach)() = nullptr;
  bool (*attach)(WGPUTextureView view, uint64_t map) = nullptr;
  void (*release)(uint64_t map) = nullptr;
};
// Null restores the device layer's own service.
void set_density_map_service(const DensityMapService* service);

struct EyeTangents {
  float left = -1, right = 1, bottom = -1, top = 1;
};
EyeTangents eye_tangents(const std::array<float, 16>& projection);

struct DensityGrid {
  uint32_t columns = 0;
  uint32_t rows = 0;
  std::vector<uint8_t> bytes;
};
DensityGrid build_density_grid(uint32_t width, uint32_t height, uint32_t texel, const EyeTangents& tangents,
                               uint32_t level);

struct FoveationResult {
  bool ok = false;
  webgpu::Ref<WGPUTextureView> both;
  webgpu::Ref<WGPUTextureView> left;
  webgpu::Ref<WGPUTextureView> right;
};
FoveationResult foveate_eyes(const StereoPacketEye& left, const StereoPacketEye& right, bool multiview);
void release_foveation_states();

}  // namespace ruvive::gfx::stereo
