// The in-headset settings panel: the latest panel pixels the VR menu handed over, turned on the
// render worker into an image of the panel swapchain's size and format (or a transparent one).
#pragma once

#include <cstdint>

#include "gfx/stereo.hpp"

namespace ruvive::gfx {

// Main thread. Null pixels or a zero size empty the panel.
void set_panel_image(const uint8_t* pixels, uint32_t width, uint32_t height);
// Render worker. True with `result` filled (its layer is left as the caller set it).
bool panel_layer_for_frame(WGPUCommandEncoder encoder, uint32_t width, uint32_t height, StereoEyeRef& result);
// Releases both panel images (after the render worker stopped).
void release_panel_images();

// For checks: the host panel buffer's generation.
uint64_t panel_generation();

}  // namespace ruvive::gfx
