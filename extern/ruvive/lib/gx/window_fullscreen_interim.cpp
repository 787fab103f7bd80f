#include "gx/window_fullscreen_interim.hpp"

#include <atomic>

#include "window.hpp"

namespace {
std::atomic<bool> gFullscreen{false};
std::atomic<int> gRequests{0};
}  // namespace

void SetWindowFullscreen(bool on) {
  gFullscreen.store(on);
  gRequests.fetch_add(1);
  ruvive::window::set_fullscreen(on);
}

bool WindowFullscreenRequested() { return gFullscreen.load(); }
int WindowFullscreenRequestsForTest() { return gRequests.load(); }
