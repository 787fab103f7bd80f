#include "platform/vr/vr_game_hooks_interim.hpp"

namespace PortVr {
namespace {
unsigned gRuns = 0;  // main thread only
}  // namespace

CStateManager* StateManagerOrNull() { return nullptr; }
void RunFrameHooks(CStateManager*) { ++gRuns; }
unsigned FrameHookRuns() { return gRuns; }
}  // namespace PortVr
