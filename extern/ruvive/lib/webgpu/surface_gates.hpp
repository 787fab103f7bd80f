// The window surface built from the window's native handles, the multiview gate for stereo eye
// passes, and the fragment-density-map interface, which reports density maps as unavailable.
#pragma once

#include <SDL3/SDL_video.h>

#include <cstdint>
#include <memory>

#include "webgpu/wgpu_decls.h"

namespace ruvive::webgpu {

// The native handles of a window, chained for surface creation (X11 or Wayland here).
struct SurfaceSource {
  WGPUSurfaceSourceXlibWindow xlib{};
  WGPUSurfaceSourceWaylandSurface wayland{};
  const WGPUChainedStruct* chain = nullptr;  // the filled record, or null when the window has none
};
std::shared_ptr<SurfaceSource> surface_source_from_window(SDL_Window* window);
// A surface for the window, or null when the window, the instance or its handles are missing. The
// caller owns the reference.
WGPUSurface create_window_surface(WGPUInstance instance, SDL_Window* window, const char* label);

void set_multiview_preference(bool enabled);
bool multiview_preference();
// Both eyes may render as one multiview pass: the device has multiview, the preference is on,
// the targets have one size and the sample count is below 2.
bool multiview_usable(uint32_t first_width, uint32_t first_height, uint32_t second_width, uint32_t second_height,
                      uint32_t samples);

void request_fragment_density_maps(bool requested);
void report_fragment_density_maps();
bool fdm_available();
uint32_t fdm_texel_size();
WGPUTexture fdm_create_map(const void* map_data);
bool fdm_ready();
bool fdm_attach(WGPUTextureView eye_view);
void fdm_release(WGPUTexture map);

}  // namespace ruvive::webgpu
