// The kit's one SDL window: start-up, creation per graphics back end, size record, pause and
// presentability flags, and the event pump.
#pragma once

#include <SDL3/SDL_render.h>
#include <SDL3/SDL_video.h>

#include <cstdint>

#include "ruvive.hpp"

namespace ruvive::window {

bool initialize();
bool add_event_watch();
bool create_window(RuviveBackend backend);
bool create_renderer();
void show_window();
void destroy_window();
void shutdown();

RuviveWindowSize get_window_size();
bool framebuffer_size_for_scale(float scale, uint32_t* width, uint32_t* height);
SDL_Window* window_handle();
SDL_Renderer* renderer_handle();

bool is_presentable();
bool is_paused();
bool surface_ready();
bool backgrounded();
bool suspended();
bool take_invalidated();
void set_surface_ready(bool ready);
void set_suspended(bool value);
void set_surface_present(bool present);
bool wait_surface_released(uint32_t milliseconds);

bool set_title(const char* title);
bool set_fullscreen(bool fullscreen);
bool is_fullscreen();
bool set_size(int32_t width, int32_t height);
bool set_position(int32_t x, int32_t y);
bool center();
void request_resize();
void set_render_scale(float scale);
void set_aspect_fit(bool fit);

// The GX frame (EFB) size the render size follows; 640 x 480 until the GX layer sets a render mode.
void set_gx_frame_size(uint32_t width, uint32_t height);

// Size maths, separate from SDL so they can be checked on their own.
struct Size {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const Size&) const = default;
};
// The created window's size for the requested size and the display's usable bounds (a
// non-positive bound means the bounds are unknown).
Size initial_window_size(uint32_t requested_width, uint32_t requested_height, int32_t bounds_width,
                         int32_t bounds_height);
// The render size for a window of pixel_width x pixel_height.
Size render_size(int32_t pixel_width, int32_t pixel_height, float render_scale, bool aspect_fit,
                 uint32_t gx_width, uint32_t gx_height);
// Rounds to the nearest integer, halves away from zero.
int32_t round_half_away(double value);

// One SDL event through the kit (the pump does this for every pending event).
void handle_event(const SDL_Event& event);

}  // namespace ruvive::window
