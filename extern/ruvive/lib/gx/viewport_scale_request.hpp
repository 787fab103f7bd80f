#pragma once
// The start-up's name for the render-scale mode request (see viewport_scale.hpp).
namespace ruvive::gx {
// 0 fit (keep the aspect), 1 stretch, 2 no scaling.
void SetViewportScaleMode(int mode);
// The render-scale mode in force.
int requested_viewport_scale_mode();
}  // namespace ruvive::gx
using ruvive::gx::SetViewportScaleMode;
