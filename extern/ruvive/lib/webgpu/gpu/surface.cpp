#include <SDL3/SDL_events.h>

#include "webgpu/surface_gates.hpp"
#include "kit_config.hpp"
#include "log.hpp"
#include "render_worker.hpp"
#include "webgpu/gpu/gpu.hpp"
#include "window.hpp"

namespace ruvive::webgpu {

Ref<WGPUSurface> gpu_surface;
Ref<WGPUSurface> parked_surface;
WGPUSurfaceCapabilities surface_capabilities{};
std::atomic<bool> vsync_enabled_flag{false};

namespace {

constexpr LogModule kLog{"ruvive::gpu"};

// Window identities by SDL window id: ids are never reused in a process, while a destroyed
// window's address can come back for the next window.
SDL_WindowID g_surface_window = 0;
SDL_WindowID g_parked_window = 0;

SDL_WindowID current_window_id() {
  SDL_Window* window = window::window_handle();
  return window != nullptr ? SDL_GetWindowID(window) : 0;
}

bool contains(const WGPUPresentMode* modes, size_t count, WGPUPresentMode mode) {
  for (size_t i = 0; i < count; ++i) {
    if (modes[i] == mode) {
      return true;
    }
  }
  return false;
}

void free_capabilities() {
  if (surface_capabilities.formats != nullptr || surface_capabilities.presentModes != nullptr ||
      surface_capabilities.alphaModes != nullptr) {
    wgpuSurfaceCapabilitiesFreeMembers(surface_capabilities);
  }
  surface_capabilities = WGPUSurfaceCapabilities{};
}

}  // namespace

bool create_surface() {
  SDL_Window* window = window::window_handle();
  if (window == nullptr) {
    kLog.error("Failed to create surface: no window");
    return false;
  }
  park_surface();
  const SDL_WindowID id = SDL_GetWindowID(window);
  if (parked_surface && g_parked_window == id) {
    gpu_surface = std::move(parked_surface);
  } else {
    gpu_surface = Ref<WGPUSurface>::adopt(create_window_surface(gpu_instance, window, "Surface"));
    parked_surface = nullptr;
  }
  g_parked_window = 0;
  if (gpu_surface) {
    g_surface_window = id;
    window::set_surface_present(true);
    return true;
  }
  kLog.error("Failed to create surface");
  return false;
}

void park_surface() {
  if (gpu_surface) {
    parked_surface = std::move(gpu_surface);
    g_parked_window = g_surface_window;
    g_surface_window = 0;
  }
  // The window layer's surface-present flag (not its lifecycle surface-ready flag, which only the
  // platform's own lifecycle changes).
  window::set_surface_present(false);
}

bool release_surface() {
  gfx::render_worker::wait_idle();
  park_surface();
  return true;
}

bool refresh_surface(bool recreate) {
  gfx::render_worker::wait_idle();
  if (!gpu_instance || !gpu_device || is_headless() || window::backgrounded()) {
    return false;
  }
  if (!window::is_presentable()) {
    park_surface();
    return false;
  }
  if ((recreate || !gpu_surface) && !create_surface()) {
    return false;
  }
  uint32_t render_width = render_config.width;
  uint32_t render_height = render_config.height;
  uint32_t surface_width = render_config.width;
  uint32_t surface_height = render_config.height;
  if (window::window_handle() != nullptr) {
    const RuviveWindowSize size = window::get_window_size();
    render_width = static_cast<uint32_t>(std::max(size.fbWidth, 0));
    render_height = static_cast<uint32_t>(std::max(size.fbHeight, 0));
    surface_width = static_cast<uint32_t>(std::max(size.nativeFbWidth, 0));
    surface_height = static_cast<uint32_t>(std::max(size.nativeFbHeight, 0));
  }
  if (render_width != 0 && render_height != 0) {
    resize_targets(render_width, render_height, surface_width, surface_height, true);
  }
  return true;
}

bool surface_window_changed() {
  return gpu_surface && g_surface_window != current_window_id();
}

WGPUStatus query_surface_capabilities() {
  free_capabilities();
  return wgpuSurfaceGetCapabilities(gpu_surface, gpu_adapter, &surface_capabilities);
}

WGPUTextureFormat linear_surface_format(WGPUTextureFormat format) {
  switch (format) {
    case WGPUTextureFormat_RGBA8UnormSrgb:
      return WGPUTextureFormat_RGBA8Unorm;
    case WGPUTextureFormat_BGRA8UnormSrgb:
      return WGPUTextureFormat_BGRA8Unorm;
    default:
      return format;
  }
}

WGPUTextureFormat choose_surface_format(const WGPUSurfaceCapabilities& capabilities) {
  for (size_t i = 0; i < capabilities.formatCount; ++i) {
    const WGPUTextureFormat format = linear_surface_format(capabilities.formats[i]);
    if (format == WGPUTextureFormat_RGBA8Unorm || format == WGPUTextureFormat_BGRA8Unorm) {
      return format;
    }
  }
  return capabilities.formatCount > 0 ? capabilities.formats[0] : WGPUTextureFormat_Undefined;
}

WGPUPresentMode choose_present_mode(const WGPUPresentMode* modes, size_t count, WGPUBackendType backend, bool vsync) {
  if (vsync) {
    return contains(modes, count, WGPUPresentMode_FifoRelaxed) ? WGPUPresentMode_FifoRelaxed : WGPUPresentMode_Fifo;
  }
  if ((backend == WGPUBackendType_D3D11 || backend == WGPUBackendType_D3D12) &&
      contains(modes, count, WGPUPresentMode_Immediate)) {
    return WGPUPresentMode_Immediate;
  }
  if (count == 0) {
    return WGPUPresentMode_Fifo;
  }
  if (backend != WGPUBackendType_Metal && contains(modes, count, WGPUPresentMode_Mailbox)) {
    return WGPUPresentMode_Mailbox;
  }
  if (contains(modes, count, WGPUPresentMode_Immediate)) {
    return WGPUPresentMode_Immediate;
  }
  return WGPUPresentMode_Fifo;
}

WGPUPresentMode choose_present_mode(const WGPUSurfaceCapabilities& capabilities) {
  return choose_present_mode(capabilities.presentModes, capabilities.presentModeCount, gpu_backend_type,
                             vsync_enabled_flag.load());
}

void set_vsync(bool enabled) {
  vsync_enabled_flag.store(enabled);
  render_config.presentMode = choose_present_mode(surface_capabilities);
  if (window::window_handle() != nullptr && user_event_base() != 0) {
    SDL_Event event{};
    event.type = user_event_base() + 1;
    SDL_PushEvent(&event);
  }
}

bool vsync_enabled() { return vsync_enabled_flag.load(); }

void drop_parked_surface() {
  parked_surface = nullptr;
  g_parked_window = 0;
}

void release_surfaces() {
  parked_surface = nullptr;
  g_parked_window = 0;
  if (gpu_surface) {
    wgpuSurfaceUnconfigure(gpu_surface);
  }
  gpu_surface = nullptr;
  g_surface_window = 0;
  free_capabilities();
  window::set_surface_present(false);
}

}  // namespace ruvive::webgpu
