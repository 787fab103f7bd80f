#include "gfx/multiview_interim.hpp"

#include <atomic>

#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx::stereo {
namespace {
std::atomic<bool> g_prefer_multiview{false};
}  // namespace

bool use_multiview(uint32_t left_width, uint32_t left_height, uint32_t right_width, uint32_t right_height,
                   uint32_t samples) {
  return has_multiview && g_prefer_multiview.load(std::memory_order_relaxed) && left_width == right_width &&
         left_height == right_height && samples < 2;
}

void set_multiview_preference(bool enabled) { g_prefer_multiview.store(enabled, std::memory_order_relaxed); }

bool multiview_preference() { return g_prefer_multiview.load(std::memory_order_relaxed); }

}  // namespace ruvive::gfx::stereo
