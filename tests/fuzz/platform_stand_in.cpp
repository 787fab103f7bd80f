// The port layer as the engine's libraries see it when a build links them without the platform
// library (whose settings, harness and launcher objects pull in the game's whole start-up): no
// options set (4:3, no frame limit or cap), frames not paced, no VR, no frame hooks, no texture packs, no repaired models, no crash
// crumbs. Linked only by partial builds: the fuzz targets that link the engine's libraries and the
// ThreadSanitizer run of the engine's threaded tests (tools/run-tsan.sh). Never part of the program.
#include <cstdint>

#include "platform/crash_handler.hpp"
#include "platform/frame_options.hpp"
#include "platform/harness.hpp"
#include "platform/options.hpp"
#include "platform/textures/recolour_interim.hpp"
#include "platform/vr/cannon_repair_interim.hpp"
#include "platform/vr/vr_game_hooks_interim.hpp"
#include "platform/vr/vr_session_state_interim.hpp"

void RecordCrumb(const char*, ...) {}
bool HarnessSkipsFramePacing() { return true; }
bool OptionFrameLimit() { return false; }
std::int32_t OptionFpsCap() { return 0; }
std::int32_t OptionAspect() { return 0; }
void PortGpuFrameHook() {}
void PortOverlayFrame() {}
unsigned long long PortFrameHandle() { return 0; }
void VrMenuFrame() {}
void VrDrawClassBegin() {}
void VrDrawClassEnd() {}
namespace PortVr {
bool IsActive() { return false; }
bool IsImmersive() { return false; }
}  // namespace PortVr
namespace PortCannonRepair {
void ResetCache() {}
const std::uint8_t* FindRepairedModel(std::uint32_t, const std::uint8_t** end) {
  if (end) *end = nullptr;
  return nullptr;
}
}  // namespace PortCannonRepair
bool RegisterRecolourTexture(CTexture*, std::uint32_t, std::uint32_t, std::uint32_t) { return false; }
void UnregisterRecolourTexture(CTexture*) {}
