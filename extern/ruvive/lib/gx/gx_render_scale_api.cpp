// The port's render-scale request; the pending mode is applied by the next game update.
#include "gx/gx.hpp"

namespace ruvive::gx {
void request_render_scale_mode(int32_t mode);
}

void GXRuviveSetRenderScaleMode(int32_t mode) { ruvive::gx::request_render_scale_mode(mode); }
