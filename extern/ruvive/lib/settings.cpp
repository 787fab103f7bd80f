// Kit settings and queries for the port.
#include <SDL3/SDL_hints.h>

#include <atomic>
#include <string>

#include "gfx/file_services.hpp"
#include "kit_config.hpp"
#include "webgpu/gpu/gpu.hpp"
#include "window.hpp"

namespace ruvive {
namespace {
std::atomic<uint32_t> g_pending_quality{0};
std::atomic<bool> g_per_pixel_lighting{false};
std::string g_adapter_description;
}  // namespace

uint32_t pack_graphics_quality(uint32_t msaa, uint32_t anisotropy) {
  return std::min<uint32_t>(msaa, 4) * 65536 + (anisotropy & 0xFFFF);
}

uint32_t take_pending_quality() { return g_pending_quality.exchange(0); }

RuviveBackend current_backend() { return kit_config().preferredBackend; }

const char* adapter_description() {
  g_adapter_description = webgpu::to_string(webgpu::gpu_adapter_info.description);
  return g_adapter_description.c_str();
}

bool vulkan_driver_fell_back() { return webgpu::custom_vulkan_driver_failed; }

void set_graphics_quality(uint32_t msaa, uint32_t anisotropy) {
  g_pending_quality.store(pack_graphics_quality(msaa, anisotropy));
}

void set_present_sharpness(float sharpness) { webgpu::set_present_sharpness(sharpness); }

void set_present_sampler_mode(uint32_t mode) { webgpu::set_present_sampler_mode(mode); }

void set_per_pixel_lighting(bool enabled) { g_per_pixel_lighting.store(enabled); }

bool per_pixel_lighting() { return g_per_pixel_lighting.load(); }

void set_joystick_background_events(bool enabled) {
  kit_config().joystickBackgroundEvents = enabled;
  SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", enabled ? "1" : "0");
}

void set_pause_when_unfocused(bool enabled) { kit_config().pauseWhenUnfocused = enabled; }

void suspend_config_writes() { suspend_config_writes_now(); }

bool framebuffer_size_for_scale(float scale, uint32_t* width, uint32_t* height) {
  return window::framebuffer_size_for_scale(scale, width, height);
}

uint32_t max_texture_dimension_2d() {
  if (!webgpu::gpu_device) {
    return 0;
  }
  WGPULimits limits = webgpu::undefined_limits();
  if (wgpuDeviceGetLimits(webgpu::gpu_device, &limits) != WGPUStatus_Success) {
    return 0;
  }
  return limits.maxTextureDimension2D;
}

bool native_d3d12_handles(NativeD3D12Handles* out) {
  if (out != nullptr) {
    *out = NativeD3D12Handles{};
  }
  // Only a device on WebGPU's D3D12 back end has them, and this platform has none.
  return false;
}

}  // namespace ruvive
