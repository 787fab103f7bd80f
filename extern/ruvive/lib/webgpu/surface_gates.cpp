#include "webgpu/surface_gates.hpp"

#include <SDL3/SDL_properties.h>

#include <atomic>

#include "log.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::webgpu {
namespace {

constexpr LogModule kFdmLog{"ruvive::webgpu::fdm"};
// Written by the VR settings' thread, read by the renderer.
std::atomic<bool> g_multiview_preference{false};
// Device set-up thread only.
bool g_fdm_requested = false;

}  // namespace

std::shared_ptr<SurfaceSource> surface_source_from_window(SDL_Window* window) {
  auto source = std::make_shared<SurfaceSource>();
  const SDL_PropertiesID props = SDL_GetWindowProperties(window);
  void* x_display = SDL_GetPointerProperty(props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr);
  const Sint64 x_window = SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0);
  void* wl_display = SDL_GetPointerProperty(props, SDL_PROP_WINDOW_WAYLAND_DISPLAY_POINTER, nullptr);
  void* wl_surface = SDL_GetPointerProperty(props, SDL_PROP_WINDOW_WAYLAND_SURFACE_POINTER, nullptr);
  if (x_display != nullptr && x_window != 0) {
    source->xlib.chain.sType = WGPUSType_SurfaceSourceXlibWindow;
    source->xlib.display = x_display;
    source->xlib.window = static_cast<uint64_t>(x_window);
    source->chain = &source->xlib.chain;
  } else if (wl_display != nullptr && wl_surface != nullptr) {
    source->wayland.chain.sType = WGPUSType_SurfaceSourceWaylandSurface;
    source->wayland.display = wl_display;
    source->wayland.surface = wl_surface;
    source->chain = &source->wayland.chain;
  }
  return source;
}

WGPUSurface create_window_surface(WGPUInstance instance, SDL_Window* window, const char* label) {
  if (instance == nullptr || window == nullptr) {
    return nullptr;
  }
  const std::shared_ptr<SurfaceSource> source = surface_source_from_window(window);
  if (source->chain == nullptr) {
    return nullptr;
  }
  WGPUSurfaceDescriptor descriptor{};
  descriptor.label = {label, WGPU_STRLEN};
  descriptor.nextInChain = source->chain;
  return wgpuInstanceCreateSurface(instance, &descriptor);
}

void set_multiview_preference(bool enabled) { g_multiview_preference.store(enabled); }
bool multiview_preference() { return g_multiview_preference.load(); }

bool multiview_usable(uint32_t first_width, uint32_t first_height, uint32_t second_width, uint32_t second_height,
                      uint32_t samples) {
  return gfx::has_multiview && g_multiview_preference.load() && first_width == second_width &&
         first_height == second_height && samples < 2;
}

void request_fragment_density_maps(bool requested) { g_fdm_requested = requested; }

void report_fragment_density_maps() {
  if (g_fdm_requested) {
    kFdmLog.warn(
        "Fragment density maps: unavailable; this build links a Dawn without Skyharrow's patches "
        "(quest/Build-QuestDawn)");
  }
}

bool fdm_available() { return false; }
uint32_t fdm_texel_size() { return 0; }
WGPUTexture fdm_create_map(const void*) { return nullptr; }
bool fdm_ready() { return false; }
bool fdm_attach(WGPUTextureView) { return false; }
void fdm_release(WGPUTexture) {}

}  // namespace ruvive::webgpu
