#include "gfx/gpu_services_interim.hpp"

#include <SDL3/SDL_properties.h>

#include <atomic>
#include <cstring>

#include "log.hpp"

namespace ruvive::webgpu {

namespace {
constexpr LogModule kFdmLog{"ruvive::webgpu::fdm"};
std::atomic<bool> g_fdm_requested{false};
}  // namespace

WGPUSurface create_window_surface(WGPUInstance instance, SDL_Window* window, const char* label) {
  if (instance == nullptr || window == nullptr) {
    return nullptr;
  }
  const SDL_PropertiesID props = SDL_GetWindowProperties(window);
  WGPUSurfaceDescriptor descriptor{};
  descriptor.label = {label, WGPU_STRLEN};

  WGPUSurfaceSourceXlibWindow xlib{};
  WGPUSurfaceSourceWaylandSurface wayland{};
  void* x_display = SDL_GetPointerProperty(props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr);
  const Sint64 x_window = SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0);
  void* wl_display = SDL_GetPointerProperty(props, SDL_PROP_WINDOW_WAYLAND_DISPLAY_POINTER, nullptr);
  void* wl_surface = SDL_GetPointerProperty(props, SDL_PROP_WINDOW_WAYLAND_SURFACE_POINTER, nullptr);
  if (x_display != nullptr && x_window != 0) {
    xlib.chain.sType = WGPUSType_SurfaceSourceXlibWindow;
    xlib.display = x_display;
    xlib.window = static_cast<uint64_t>(x_window);
    descriptor.nextInChain = &xlib.chain;
  } else if (wl_display != nullptr && wl_surface != nullptr) {
    wayland.chain.sType = WGPUSType_SurfaceSourceWaylandSurface;
    wayland.display = wl_display;
    wayland.surface = wl_surface;
    descriptor.nextInChain = &wayland.chain;
  } else {
    return nullptr;
  }
  return wgpuInstanceCreateSurface(instance, &descriptor);
}

bool fragment_density_maps_available() { return false; }

namespace gpu_prof {
void initialize() {}
void shutdown() {}
void resolve(WGPUCommandEncoder) {}
void after_submit() {}
const WGPUPassTimestampWrites* pass_timestamps(std::string_view) { return nullptr; }
}  // namespace gpu_prof

namespace fdm {
void set_requested(bool requested) { g_fdm_requested.store(requested); }
void report() {
  if (g_fdm_requested.load()) {
    kFdmLog.warn("Fragment density maps are unavailable: the graphics library lacks the patches they need");
  }
}
}  // namespace fdm

}  // namespace ruvive::webgpu

namespace ruvive::gpu::cache {
size_t load(const void*, size_t, void*, size_t) { return 0; }
void store(const void*, size_t, const void*, size_t) {}
void shutdown() {}
}  // namespace ruvive::gpu::cache

namespace ruvive::gfx {
void clear_bind_group_cache() {}
void defer_bind_group_cache_clear() {}

namespace overdraw {
void resolve(WGPUCommandEncoder) {}
void after_submit() {}
}  // namespace overdraw
}  // namespace ruvive::gfx
