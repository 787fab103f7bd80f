// The video-interface calls the engine makes at graphics start-up, and the kit's window entry
// points beside them. Only the render mode matters: it sets the EFB size.
#include <algorithm>

#include "gx/gx.hpp"
#include "gx/viewport_scale.hpp"
#include "window.hpp"

void VIStartUp() {}
void VISetRenderMode(const void* renderMode) { ruvive::gx::set_render_mode(renderMode); }
uint32_t VIGetVideoStandard() { return 0; }
void VICommit() {}

extern "C" void ruvive_set_render_scale(float scale) { ruvive::window::set_render_scale(std::max(scale, 0.0f)); }
