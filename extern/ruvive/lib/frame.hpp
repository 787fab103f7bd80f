// Frame pacing helpers shared by frame begin and end and their checks.
#pragma once

#include <cstdint>

#include "webgpu/gpu/gpu.hpp"

namespace ruvive {

// RUVIVE_RENDER_EVERY and RUVIVE_PRESENT_EVERY, read once: unset or below 2 give 1.
int32_t render_every();
int32_t present_every();

// The render decision of the frame being recorded.
bool frame_renders();

struct ScissorRect {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const ScissorRect&) const = default;
};
// The scissor covering a viewport rectangle, each bound clamped to the surface.
ScissorRect scissor_for(const webgpu::Viewport& rect, uint32_t width, uint32_t height);

}  // namespace ruvive
