#include "platform/vr/vr_game_hooks_interim.hpp"

#include "gx/gx.hpp"
#include "platform/vr/vr_session_state_interim.hpp"

namespace PortVr {
namespace {
unsigned gRuns = 0;  // main thread only
bool gDrawClassTagged = false;  // main thread only
}  // namespace

CStateManager* StateManagerOrNull() { return nullptr; }
void RunFrameHooks(CStateManager*) { ++gRuns; }
unsigned FrameHookRuns() { return gRuns; }
}  // namespace PortVr

void VrDrawClassBegin() {
  if (!PortVr::IsImmersive() || PortVr::gDrawClassTagged) return;
  GXRuviveSetDrawTag(12);
  PortVr::gDrawClassTagged = true;
}

void VrDrawClassEnd() {
  if (!PortVr::gDrawClassTagged) return;
  GXRuviveSetDrawTag(0);
  PortVr::gDrawClassTagged = false;
}
