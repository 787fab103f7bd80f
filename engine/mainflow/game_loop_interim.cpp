#include "engine/mainflow/game_loop_interim.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "engine/audio/audio_interface.hpp"
#include "engine/audio/sound_backend_interim.hpp"
#include "engine/entities/entities_interim.hpp"
#include "engine/foundation/card_system.hpp"
#include "engine/foundation/collision_view.hpp"
#include "engine/foundation/controller.hpp"
#include "engine/foundation/front_end_skip.hpp"
#include "engine/foundation/radial_selectors.hpp"
#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/renderer.hpp"
#include "engine/mainflow/front_end_services_interim.hpp"
#include "engine/mainflow/engine_startup_interim.hpp"
#include "os/os_time.hpp"
#include "platform/console/console_queue_interim.hpp"
#include "platform/frame_options.hpp"
#include "platform/harness.hpp"
#include "pad/pad.hpp"
#include "platform/input/input_frame.hpp"
#include "platform/savestate/savestate_interim.hpp"
#include "ruvive.hpp"

namespace {

// The game's sound memory area (its size is all the back end keeps of it).
constexpr uint32_t kSoundMemorySize = 0x1000000;

// One frame lasts 1/60 s; the factory gets what update and draw left of it, less 0.75 ms.
constexpr std::int64_t kFrameMicroseconds = 16667;
constexpr std::int64_t kFrameReserveMicroseconds = 750;

std::int64_t NowMicroseconds() { return OSGetTimeTicks() / 40; }

bool HarnessHoldsTheRun() { return std::getenv("ZK2_FRAMES") || std::getenv("ZK2_EXIT_AT"); }

// The world draw's sort storage, lent to the renderer for each frame's draw (main thread).
alignas(16) unsigned char g_sortStorage[96 * 1024];


// One frame of the engine's graphics: its start runs the port's frame hook; the renderer's frame
// bracket sets the frame's state, walks the (so far empty) world draw with its area passes, sort buckets and
// the collision view, and presents through the option services and the overlay; a pass in which no frame could begin is
// paced as idle.
void PresentOneFrame(const CStateManager& mgr) {
  CGfx::BeginFrame();
  if (!CGfx::IsFrameInProgress()) {
    if (CGfx::GetFrameMode() != 0) CGfx::PaceIdleFrame();
    return;
  }
  CZethRenderer* renderer = GetZethRenderer();
  if (!renderer || CZethRenderer::SortBucketStorageSize() > sizeof(g_sortStorage)) {
    CGfx::PresentFrame();
    return;
  }
  renderer->BeginFrameDraw();
  // The areas' static geometry: culled and lit for the frame, then drawn opaque, sorted and late.
  static const std::vector<CLight> kNoLights;
  renderer->PrepareAreaGeometry(nullptr, 0, renderer->Frustum(), nullptr, kNoLights, nullptr, 0);
  for (const SAreaGeometryRecord& area : renderer->AreaRecords()) renderer->DrawUnsortedGeometry(area.areaIndex);
  renderer->InitSortBuckets(g_sortStorage);
  renderer->DrawOneArea(0, -1);
  renderer->ReleaseSortBuckets();
  for (const SAreaGeometryRecord& area : renderer->AreaRecords()) renderer->DrawTranslastGeometry(area.areaIndex);
  renderer->DrawFogVolumes();
  DrawCollisionView(mgr, nullptr, 0);  // no areas are loaded in this build
  renderer->EndFrameDraw();
}

// The input generator's step in its least form: the controller reads the four pads each tick,
// each port's input frame is built, and a port whose buttons changed is reported, so that an
// unattended run shows what reached the game.
void ReadPadsForTick(CCorvanaController& controller) {
  static std::uint16_t lastButtons[4]{};
  controller.Update();
  for (int port = 0; port < 4; ++port) {
    const SControllerPortState& state = *controller.PortState(port);
    if (!state.connected && !state.disconnectedThisTick) continue;
    const SPadFrameInput input(port, 1.0f / 60.0f, state, 1.0f, 1.0f);
    (void)input;  // no game takes the frames yet
    const PadStatusRecord& status = controller.LastPadStatus(port);
    if (status.err != PAD_ERR_NONE || status.buttons == lastButtons[port]) continue;
    lastButtons[port] = status.buttons;
    std::printf("port: pad %d buttons 0x%04x at update %u\n", port, status.buttons, GetFrameCounter() + 1);
  }
}

// The front-end skip's steps while no front end exists: the card read each update until it lets
// go, then the boot from the save.
void RunFrontEndSkip() {
  static bool done = false;
  if (done || !IsFrontEndSkipEnabled()) return;
  DismissBootSplashes();
  if (!AdvanceSkipCardRead()) return;
  BootSkippedSave();
  done = true;
}

}  // namespace

int RunGameLoopEntry(int, char*[], SEngineBootContext&) {
  std::printf("port: the game loop is not part of this build yet\n");
  std::fflush(stdout);
  const bool held = HarnessHoldsTheRun();
  CSoundBackEnd::Initialize(48, 48, 48, 48, kSoundMemorySize);
  PADInit();
  std::unique_ptr<CCorvanaController> controller(static_cast<CCorvanaController*>(MakeCorvanaController()));
  CreateGameGlobals();
  InitEngineGlobals();
  MountStartupPaks();
  LoadStartupTweaks();
  LoadMainStringTable();
  CreateZethRenderer(GameGlobals().pool.get(), nullptr);
  CCardSystem cardSystem;
  CGameSession session;
  SetGameSession(&session);
  CStateManager hudStateManager;  // the HUD's view of play: no world or player in this build
  for (;;) {
    RunFrameLimiter();
    const std::int64_t frameStart = NowMicroseconds();
    if (RunInputFrame()) break;
    RunResourcePumps();
    PresentOneFrame(hudStateManager);
    RepublishPortStatuses();
    ReadPadsForTick(*controller);
    RunFrontEndSkip();
    UpdateRadialSelectors(1.0f / 60.0f, hudStateManager, false);
    DrawRadialSelectors(false);
    HarnessOnGameUpdate();
    RunQueuedConsoleCommands();
    RunRequestedModsReload();
    AIPumpOutput();
    RunFrameBudget(kFrameMicroseconds - (NowMicroseconds() - frameStart) - kFrameReserveMicroseconds, false);
    if (!held) break;
  }
  DestroyRadialSelectors(false);
  SetGameSession(nullptr);
  DestroyZethRenderer();
  DestroyGameGlobals();
  ShutdownEngineGlobals();
  CSoundBackEnd::Shutdown();
  return 0;
}
