// The shader layer's multiview choice for stereo frames, in its smallest working form.
#pragma once

#include <cstdint>

namespace ruvive::gfx::stereo {

// True only when the device offers multiview, the preference is on, both eyes have one size and
// the sample count is below 2.
bool use_multiview(uint32_t left_width, uint32_t left_height, uint32_t right_width, uint32_t right_height,
                   uint32_t samples);
void set_multiview_preference(bool enabled);
bool multiview_preference();

}  // namespace ruvive::gfx::stereo
