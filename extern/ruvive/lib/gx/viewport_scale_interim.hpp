#pragma once
// The viewport scaling request in its least form: the mode is stored, and the kit's event pump
// hands a pending one to the window layer.
namespace ruvive::gx {
// 0 fit (keep the aspect), 1 stretch, 2 no scaling.
void SetViewportScaleMode(int mode);
// The last mode requested, -1 before the first request.
int requested_viewport_scale_mode();
// Takes a pending request, if any, and tells the window layer whether to keep the aspect (mode 0).
// Called at the start of every event pump.
void apply_pending_scale_mode();
}  // namespace ruvive::gx
using ruvive::gx::SetViewportScaleMode;
