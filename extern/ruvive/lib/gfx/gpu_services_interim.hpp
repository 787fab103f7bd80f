// Device-layer services of the shader and pipeline-cache layer, in their smallest working form:
// the window surface, a GPU profiler that is always off, the fragment-density report, a blob
// cache that stores nothing, and the bind-group cache hooks.
#pragma once

#include <SDL3/SDL_video.h>

#include <cstddef>
#include <string_view>

#include "webgpu/wgpu_decls.h"

namespace ruvive::webgpu {

// A surface for the window's native handles (X11 or Wayland); null when the window or instance is
// null or the video driver has no native window. The caller owns the reference.
WGPUSurface create_window_surface(WGPUInstance instance, SDL_Window* window, const char* label);

bool fragment_density_maps_available();

namespace gpu_prof {
void initialize();
void shutdown();
void resolve(WGPUCommandEncoder encoder);
void after_submit();
const WGPUPassTimestampWrites* pass_timestamps(std::string_view zone);
}  // namespace gpu_prof

namespace fdm {
void set_requested(bool requested);
void report();
}  // namespace fdm

}  // namespace ruvive::webgpu

namespace ruvive::gpu::cache {
size_t load(const void* key, size_t key_size, void* value, size_t value_size);
void store(const void* key, size_t key_size, const void* value, size_t value_size);
void shutdown();
}  // namespace ruvive::gpu::cache

namespace ruvive::gfx {
void clear_bind_group_cache();
void defer_bind_group_cache_clear();

namespace overdraw {
void resolve(WGPUCommandEncoder encoder);
void after_submit();
}  // namespace overdraw
}  // namespace ruvive::gfx
