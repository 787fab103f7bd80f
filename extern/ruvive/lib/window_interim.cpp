#include "window_interim.hpp"

namespace ruvive::window {

namespace {
int g_resizeRequests = 0;
bool g_aspectFit = true;
}  // namespace

RuviveWindowSize get_window_size() { return RuviveWindowSize{}; }
void request_resize() { ++g_resizeRequests; }
void set_aspect_fit(bool fit) { g_aspectFit = fit; }
int resize_requests() { return g_resizeRequests; }
bool aspect_fit() { return g_aspectFit; }

}  // namespace ruvive::window
