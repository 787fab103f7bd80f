#include "gx/viewport_scale_interim.hpp"

#include <atomic>

namespace ruvive::gx {
namespace {
std::atomic<int> gMode{-1};
}
void SetViewportScaleMode(int mode) { gMode = mode; }
int requested_viewport_scale_mode() { return gMode; }
}  // namespace ruvive::gx
