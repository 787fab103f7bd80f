// Viewport and scissor scaling from the console's EFB coordinates to the drawn target, and the
// small process-wide switch cells of the GX emulation (render-scale mode, per-pixel lighting,
// synchronous pipelines).
#pragma once

#include <cstdint>

#include "gx/processor_state.hpp"

namespace ruvive::gx {

// Stores a render-scale mode request (any thread); apply_render_scale_mode takes it.
void request_render_scale_mode(int32_t mode);
// Main thread, once per game update: applies a pending request. True when one was applied.
bool apply_render_scale_mode();
// The same, under the name the kit's event pump calls.
inline void apply_pending_scale_mode() { apply_render_scale_mode(); }
int32_t render_scale_mode();

void logical_size(uint32_t* width, uint32_t* height);
Viewport scale_viewport(const Viewport& given);
Scissor scale_scissor(const Scissor& given);
void set_gx_viewport(const Viewport& viewport);
void set_viewport(const Viewport& viewport);
void set_gx_scissor(const Scissor& scissor);
void set_scissor(const Scissor& scissor);

void set_per_pixel_lighting(bool on);
bool per_pixel_lighting();
void set_synchronous_pipelines(bool on);
bool synchronous_pipelines();

TextureMapState& texture_map_slot(uint32_t map);

// The EFB size of the render mode (640 x 480 until one is set).
void efb_size(uint32_t* width, uint32_t* height);
// Keeps a copy of the 60-byte render-mode record (null: back to 640 x 480).
void set_render_mode(const void* record);

}  // namespace ruvive::gx
