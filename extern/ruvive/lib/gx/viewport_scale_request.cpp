#include "gx/viewport_scale_request.hpp"

#include "gx/viewport_scale.hpp"

namespace ruvive::gx {
void SetViewportScaleMode(int mode) { request_render_scale_mode(mode); }
int requested_viewport_scale_mode() { return render_scale_mode(); }
}  // namespace ruvive::gx
