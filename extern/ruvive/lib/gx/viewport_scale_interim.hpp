#pragma once
// The viewport scaling request in its least form: the mode is stored for the window layer.
namespace ruvive::gx {
// 0 fit (keep the aspect), 1 stretch, 2 no scaling.
void SetViewportScaleMode(int mode);
int requested_viewport_scale_mode();
}  // namespace ruvive::gx
using ruvive::gx::SetViewportScaleMode;
