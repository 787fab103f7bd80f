#include "window_interim.hpp"

namespace ruvive::window {

namespace {
int g_resizeRequests = 0;
bool g_aspectFit = true;
float g_renderScale = 1.0f;
}  // namespace

RuviveWindowSize get_window_size() { return RuviveWindowSize{}; }
void request_resize() { ++g_resizeRequests; }
void set_aspect_fit(bool fit) { g_aspectFit = fit; }
void set_render_scale(float scale) {
  if (scale == g_renderScale) return;
  g_renderScale = scale;
  request_resize();
}
float render_scale() { return g_renderScale; }
int resize_requests() { return g_resizeRequests; }
bool aspect_fit() { return g_aspectFit; }

}  // namespace ruvive::window
