#include "gx/viewport_scale_interim.hpp"

#include <atomic>

#include "window.hpp"

namespace ruvive::gx {
namespace {
std::atomic<int> gMode{-1};
std::atomic<int> gPending{-1};
}  // namespace
void SetViewportScaleMode(int mode) {
  gMode = mode;
  gPending = mode;
}
int requested_viewport_scale_mode() { return gMode; }
void apply_pending_scale_mode() {
  const int mode = gPending.exchange(-1);
  if (mode >= 0) window::set_aspect_fit(mode == 0);
}
}  // namespace ruvive::gx
