// The video-interface calls the engine makes at graphics start-up, and the kit's window entry
// points beside them. Only the render mode matters: it sets the EFB size.
#include <algorithm>

#include "gx/gx.hpp"
#include "gx/viewport_scale.hpp"
#include "window.hpp"

void VIStartUp() {}
void VISetRenderMode(const void* renderMode) { ruvive::gx::set_render_mode(renderMode); }
uint32_t VIGetVideoStandard() { return 0; }
void VICommit() {}

extern "C" void ruvive_set_render_scale(float scale) { ruvive::window::set_render_scale(std::max(scale, 0.0f)); }

extern "C" bool ruvive_set_fullscreen(bool on) { return ruvive::window::set_fullscreen(on); }
extern "C" bool ruvive_is_fullscreen() { return ruvive::window::is_fullscreen(); }
extern "C" bool ruvive_set_window_title(const char* title) { return ruvive::window::set_title(title); }
extern "C" bool ruvive_set_window_size(int32_t width, int32_t height) { return ruvive::window::set_size(width, height); }
extern "C" bool ruvive_set_window_position(int32_t x, int32_t y) { return ruvive::window::set_position(x, y); }
extern "C" bool ruvive_center_window() { return ruvive::window::center(); }
