// Frame pacing helpers shared by frame begin and end and their checks.
#pragma once

#include <cstdint>

#include "gfx/stereo.hpp"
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

// The VR mirror of an eyes-only frame: mode 1 shows both eyes side by side (each fitted into its
// half, the width halved rounding down), modes 2 and 3 the left or the right eye fitted into the
// whole window after resampling, any other mode nothing (black under the overlay).
struct MirrorDraw {
  uint32_t eye = 0;
  webgpu::Viewport rect;
  bool resample = false;
};
struct MirrorPlan {
  uint32_t count = 0;
  MirrorDraw draws[2];
};
MirrorPlan plan_mirror_draws(uint32_t mode, const WGPUExtent3D (&eyes)[2], uint32_t width, uint32_t height);
// Records the mirror's present pass into `target` (the window's surface, or a stand-in) without
// the overlay.
void record_mirror_present(WGPUCommandEncoder encoder, WGPUTextureView target, uint32_t mode,
                           const gfx::StereoEyeOutput (&eyes)[2], uint32_t width, uint32_t height);

}  // namespace ruvive
