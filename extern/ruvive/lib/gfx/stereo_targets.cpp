#include "gfx/stereo_targets.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "log.hpp"
#include "ruvive.hpp"
#include "webgpu/surface_gates.hpp"

namespace ruvive::gfx::stereo {
namespace {

constexpr LogModule kLog{"ruvive::gfx::stereo"};
constexpr LogModule kFoveationLog{"ruvive::gfx::foveation"};

// Main thread only (frame begin and stereo shutdown).
EyeTarget g_targets[2];
MultiviewEyeViews g_multiview_views;
bool g_multiview_active = false;
bool g_size_limit_warned = false;

std::atomic<uint32_t> g_level{0};

// The device layer's own density-map service.
uint64_t device_create_map(uint32_t, uint32_t, uint32_t, const uint8_t*) { return 0; }
bool device_attach(WGPUTextureView view, uint64_t) { return webgpu::fdm_attach(view); }
void device_release(uint64_t) {}
const DensityMapService kDeviceService{webgpu::fdm_available, webgpu::fdm_texel_size, device_create_map,
                                       webgpu::fdm_ready,      device_attach,           device_release};
const DensityMapService* g_service = &kDeviceService;

struct FoveationState {
  webgpu::Ref<WGPUTexture> texture;
  webgpu::Ref<WGPUTextureView> view;
  uint32_t layers = 0;
  uint64_t bound_map = 0;
  uint64_t pending_map = 0;
  std::array<int32_t, 12> key{};  // width, height, level, layers, four tangents per layer
};
FoveationState g_states[2];  // A: the left eye or both eyes, B: the right eye

bool target_usable(const EyeTarget& t, uint32_t width, uint32_t height) {
  const webgpu::RenderConfig& config = webgpu::render_config;
  const uint32_t samples = std::max<uint32_t>(config.msaaSamples, 1);
  return t.width != 0 && t.height != 0 && t.width == width && t.height == height && t.color.texture &&
         t.depth.texture && t.samples == samples && t.color.format == config.format &&
         t.depth.format == config.depthFormat;
}

// Sizes past the device's 2D texture limit would fail creation: refused, warned once.
bool within_device_limit(uint32_t width, uint32_t height) {
  const uint32_t limit = max_texture_dimension_2d();
  if (limit == 0 || (width <= limit && height <= limit)) return true;
  if (!g_size_limit_warned) {
    g_size_limit_warned = true;
    kLog.warn("Stereo eye size {}x{} exceeds this device's 2D texture limit of {}; the frame is shown as mono", width,
              height, limit);
  }
  return false;
}

const char* level_name(uint32_t level) {
  switch (level) {
    case 1: return "low";
    case 2: return "medium";
    case 3: return "high";
    default: return "off";
  }
}

int32_t round_tangent(float t) { return int32_t(std::lround(double(t) * 100.0)); }

void release_state(FoveationState& s) {
  if (s.pending_map != 0) g_service->release(s.pending_map);
  if (s.bound_map != 0) g_service->release(s.bound_map);
  s = FoveationState{};
}

struct FoveationRequest {
  uint32_t height;
  uint32_t layers;
  uint32_t first_eye;
  const StereoPacketEye* eyes[2];
  uint32_t level;
  const char* label;
};

webgpu::Ref<WGPUTextureView> foveate_target(FoveationState& s, const EyeTarget& target, uint32_t width,
                                            const FoveationRequest& r) {
  if (s.texture.get() != target.color.texture.get() || s.layers != r.layers || !s.view) {
    release_state(s);
    WGPUTextureViewDescriptor d{};
    d.label = {r.label, std::strlen(r.label)};
    d.format = target.color.format;
    d.dimension = r.layers > 1 ? WGPUTextureViewDimension_2DArray : WGPUTextureViewDimension_2D;
    d.mipLevelCount = 1;
    d.arrayLayerCount = r.layers;
    d.aspect = WGPUTextureAspect_All;
    d.usage = WGPUTextureUsage_RenderAttachment;
    if (target.color.texture) {
      s.view = webgpu::Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(target.color.texture, &d));
    }
    if (!s.view) {
      kFoveationLog.warn("Eye foveation: no render view of the {}x{} eye targets", width, r.height);
      return {};
    }
    s.texture = target.color.texture;
    s.layers = r.layers;
  }
  std::array<int32_t, 12> key{int32_t(width), int32_t(r.height), int32_t(r.level), int32_t(r.layers)};
  for (uint32_t l = 0; l < r.layers && l < 2; ++l) {
    const EyeTangents t = eye_tangents(r.eyes[r.first_eye + l]->projection);
    key[4 + l * 4] = round_tangent(t.left);
    key[5 + l * 4] = round_tangent(t.right);
    key[6 + l * 4] = round_tangent(t.bottom);
    key[7 + l * 4] = round_tangent(t.top);
  }
  if (key != s.key) {
    if (s.pending_map != 0) g_service->release(s.pending_map);
    s.pending_map = 0;
    s.key = key;
    const uint32_t texel = g_service->texel_size();
    std::vector<uint8_t> bytes;
    uint32_t columns = 0, rows = 0, layers = r.layers;
    for (uint32_t l = 0; l < r.layers; ++l) {
      DensityGrid grid =
          build_density_grid(width, r.height, texel, eye_tangents(r.eyes[r.first_eye + l]->projection), r.level);
      columns = grid.columns;
      rows = grid.rows;
      bytes.insert(bytes.end(), grid.bytes.begin(), grid.bytes.end());
    }
    static const bool merge_layers = [] {
      const char* v = std::getenv("ZK2_FOVEATION_LAYERS");
      return v != nullptr && v[0] == '1';
    }();
    if (r.layers > 1 && merge_layers) {
      const size_t layer_bytes = bytes.size() / r.layers;
      for (size_t i = 0; i < layer_bytes; ++i) bytes[i] = std::max(bytes[i], bytes[layer_bytes + i]);
      bytes.resize(layer_bytes);
      layers = 1;
    }
    s.pending_map = g_service->create_map(columns, rows, layers, bytes.data());
    if (s.pending_map != 0) {
      kFoveationLog.info("Eye foveation {}: {}x{} density map x{}, {} pixels per texel, for the {}x{} eyes",
                         level_name(r.level), columns, rows, layers, texel, width, r.height);
    } else {
      kFoveationLog.warn("Eye foveation {}: no {}x{} density map for the {}x{} eyes", level_name(r.level), columns,
                         rows, width, r.height);
    }
  }
  if (s.pending_map != 0 && g_service->can_attach()) {
    if (g_service->attach(s.view, s.pending_map)) {
      if (s.bound_map != 0) g_service->release(s.bound_map);
      s.bound_map = s.pending_map;
    } else {
      kFoveationLog.warn("Eye foveation: the density map cannot be bound to the {}x{} eye targets", width, r.height);
      g_service->release(s.pending_map);
    }
    s.pending_map = 0;
  }
  return s.bound_map != 0 ? s.view : webgpu::Ref<WGPUTextureView>{};
}

}  // namespace

// ---- Eye targets ---------------------------------------------------------------------------------

bool eye_sizes_within_limit(const StereoPacketEye& left, const StereoPacketEye& right) {
  return within_device_limit(left.width, left.height) && within_device_limit(right.width, right.height);
}

bool ensure_eye_targets(const StereoPacketEye& left, const StereoPacketEye& right, bool multiview) {
  const StereoPacketEye* eyes[2] = {&left, &right};
  for (const StereoPacketEye* eye : eyes) {
    if (eye->width == 0 || eye->height == 0 || !within_device_limit(eye->width, eye->height)) return false;
  }
  if (multiview) return ensure_multiview_eye_targets(left.width, left.height);
  if (g_multiview_active) release_eye_targets();
  if (!webgpu::gpu_device) return false;
  const webgpu::RenderConfig& config = webgpu::render_config;
  const uint32_t samples = std::max<uint32_t>(config.msaaSamples, 1);
  for (uint32_t i = 0; i < 2; ++i) {
    EyeTarget& target = g_targets[i];
    if (target_usable(target, eyes[i]->width, eyes[i]->height)) continue;
    release_foveation_states();
    target = EyeTarget{};
    target.color = webgpu::create_render_texture(eyes[i]->width, eyes[i]->height, samples > 1, config.format);
    if (samples > 1) target.resolve = webgpu::create_render_texture(eyes[i]->width, eyes[i]->height, false, config.format);
    target.depth = webgpu::create_depth_texture(eyes[i]->width, eyes[i]->height);
    target.width = eyes[i]->width;
    target.height = eyes[i]->height;
    target.samples = samples;
    kLog.info("Stereo eye {} replay target {}x{} ({}x MSAA)", i, target.width, target.height, samples);
    if (!target.color.texture || !target.depth.texture || (samples > 1 && !target.resolve.texture)) {
      target = EyeTarget{};
      return false;
    }
  }
  return true;
}

EyeArray create_eye_array(uint32_t width, uint32_t height, WGPUTextureFormat format, WGPUTextureUsage usage,
                          const char* label) {
  EyeArray out;
  if (!webgpu::gpu_device) return out;
  WGPUTextureDescriptor d{};
  d.label = {label, std::strlen(label)};
  d.usage = usage;
  d.dimension = WGPUTextureDimension_2D;
  d.size = {width, height, 2};
  d.format = format;
  d.mipLevelCount = 1;
  d.sampleCount = 1;
  out.texture = webgpu::Ref<WGPUTexture>::adopt(wgpuDeviceCreateTexture(webgpu::gpu_device, &d));
  if (!out.texture) return out;
  WGPUTextureViewDescriptor v{};
  v.label = d.label;
  v.format = format;
  v.dimension = WGPUTextureViewDimension_2DArray;
  v.mipLevelCount = WGPU_MIP_LEVEL_COUNT_UNDEFINED;
  v.arrayLayerCount = 2;
  v.aspect = WGPUTextureAspect_All;
  out.array_view = webgpu::Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(out.texture, &v));
  v.dimension = WGPUTextureViewDimension_2D;
  v.arrayLayerCount = 1;
  for (uint32_t layer = 0; layer < 2; ++layer) {
    v.baseArrayLayer = layer;
    out.layer_views[layer] = webgpu::Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(out.texture, &v));
  }
  return out;
}

bool ensure_multiview_eye_targets(uint32_t width, uint32_t height) {
  const webgpu::RenderConfig& config = webgpu::render_config;
  const EyeTarget& first = g_targets[0];
  if (g_multiview_active && first.color.texture && first.depth.texture && first.width == width &&
      first.height == height && first.color.format == config.format && first.depth.format == config.depthFormat) {
    return true;
  }
  release_foveation_states();
  const EyeArray color = create_eye_array(
      width, height, config.format,
      WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding |
          WGPUTextureUsage_RenderAttachment,
      "Stereo eye targets (multiview)");
  const EyeArray depth =
      create_eye_array(width, height, config.depthFormat,
                       WGPUTextureUsage_CopySrc | WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment,
                       "Stereo eye depth (multiview)");
  if (!color.texture || !depth.texture) {
    release_eye_targets();
    return false;
  }
  for (uint32_t i = 0; i < 2; ++i) {
    EyeTarget& t = g_targets[i];
    t = EyeTarget{};
    t.color.texture = color.texture;
    t.color.view = color.layer_views[i];
    t.color.size = {width, height, 1};
    t.color.format = config.format;
    t.depth.texture = depth.texture;
    t.depth.view = depth.layer_views[i];
    t.depth.size = {width, height, 1};
    t.depth.format = config.depthFormat;
    t.width = width;
    t.height = height;
    t.samples = 1;
    t.layer = i;
  }
  g_multiview_views = {color.array_view, depth.array_view};
  g_multiview_active = true;
  kLog.info("Stereo eye replay targets {}x{}, both eyes as layers (multiview)", width, height);
  return true;
}

void release_eye_targets() {
  release_foveation_states();
  g_targets[0] = EyeTarget{};
  g_targets[1] = EyeTarget{};
  g_multiview_views = MultiviewEyeViews{};
  g_multiview_active = false;
}

const EyeTarget& eye_target(uint32_t eye) { return g_targets[eye & 1]; }
const MultiviewEyeViews& multiview_eye_views() { return g_multiview_views; }
const webgpu::TargetTexture& presentable_image(const EyeTarget& t) { return t.samples > 1 ? t.resolve : t.color; }

// ---- Foveation -----------------------------------------------------------------------------------

void set_foveation_level(uint32_t level) { g_level.store(std::min<uint32_t>(level, 3)); }
uint32_t foveation_level() { return g_level.load(); }

void set_density_map_service(const DensityMapService* service) {
  release_foveation_states();
  g_service = service != nullptr ? service : &kDeviceService;
}

EyeTangents eye_tangents(const std::array<float, 16>& p) {
  const float sx = p[0], ox = p[2], sy = p[5], oy = p[6];
  if (!(sx > 0.0f) || !(sy > 0.0f)) return {};
  return {(ox - 1.0f) / sx, (ox + 1.0f) / sx, (oy - 1.0f) / sy, (oy + 1.0f) / sy};
}

DensityGrid build_density_grid(uint32_t width, uint32_t height, uint32_t texel, const EyeTangents& t,
                               uint32_t level) {
  DensityGrid grid;
  if (texel != 0) {
    grid.columns = (width + texel - 1) / texel;
    grid.rows = (height + texel - 1) / texel;
  }
  grid.bytes.assign(size_t(grid.rows) * grid.columns * 2, 255);
  if (level == 0 || width == 0 || height == 0 || grid.rows == 0 || grid.columns == 0) return grid;
  static constexpr float kThresholds[4][2] = {{90, 90}, {30, 90}, {25, 40}, {18, 34}};
  const float inner = level > 3 ? 90.0f : kThresholds[level][0];
  const float outer = level > 3 ? 90.0f : kThresholds[level][1];
  for (uint32_t i = 0; i < grid.rows; ++i) {
    const float ty = std::min(float(height), (float(i) + 0.5f) * float(texel)) / float(height);
    const float y = t.top + ty * (t.bottom - t.top);
    for (uint32_t j = 0; j < grid.columns; ++j) {
      const float sx = std::min(float(width), (float(j) + 0.5f) * float(texel)) / float(width);
      const float x = t.left + sx * (t.right - t.left);
      const float angle = std::atan(std::sqrt(x * x + y * y)) * 57.295776f;
      const uint8_t d = angle < inner ? 255 : angle < outer ? 127 : 63;
      const size_t at = (size_t(i) * grid.columns + j) * 2;
      grid.bytes[at] = d;
      grid.bytes[at + 1] = d;
    }
  }
  return grid;
}

FoveationResult foveate_eyes(const StereoPacketEye& left, const StereoPacketEye& right, bool multiview) {
  FoveationResult result;
  const uint32_t level = foveation_level();
  if (level == 0 || !g_service->supported()) return result;
  const EyeTarget& first = g_targets[0];
  if (first.width == 0 || first.height == 0 || !first.color.texture || !first.depth.texture || first.samples >= 2) {
    return result;
  }
  if (multiview) {
    release_state(g_states[1]);
    const FoveationRequest r{first.height, 2, 0, {&left, &right}, level, "Stereo eyes (foveated)"};
    result.both = foveate_target(g_states[0], first, first.width, r);
    result.ok = static_cast<bool>(result.both);
    return result;
  }
  const EyeTarget& second = g_targets[1];
  const FoveationRequest a{first.height, 1, 0, {&left, &right}, level, "Left eye (foveated)"};
  const FoveationRequest b{second.height, 1, 1, {&left, &right}, level, "Right eye (foveated)"};
  webgpu::Ref<WGPUTextureView> l = foveate_target(g_states[0], first, first.width, a);
  webgpu::Ref<WGPUTextureView> r = foveate_target(g_states[1], second, second.width, b);
  if (l && r) {
    result.ok = true;
    result.left = std::move(l);
    result.right = std::move(r);
  }
  return result;
}

void release_foveation_states() {
  release_state(g_states[0]);
  release_state(g_states[1]);
}

}  // namespace ruvive::gfx::stereo
