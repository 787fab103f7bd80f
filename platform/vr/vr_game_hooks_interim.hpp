#pragma once
// The VR game integration's per-frame hooks in their least form: no headset runtime is driven and
// no state manager runs yet, so there is nothing to hook.
class CStateManager;

namespace PortVr {
// The running state manager, or none while the front end runs; none in this build.
CStateManager* StateManagerOrNull();
// The integration's per-frame work on the game.
void RunFrameHooks(CStateManager* mgr);
// How often the hooks ran (for tests).
unsigned FrameHookRuns();
}  // namespace PortVr

// Stereo draw classes around draws that must be told apart in immersive VR: the begin tags the
// following draws with class 12 when the presentation is immersive and nothing is tagged yet; the
// end resets the tag to 0 when the begin set it. Main thread only.
void VrDrawClassBegin();
void VrDrawClassEnd();
