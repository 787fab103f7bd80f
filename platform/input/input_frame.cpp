#include "platform/input/input_frame.hpp"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_timer.h>
#include <SDL3/SDL_video.h>

#include <cstdio>

#include "platform/bindings_editor/port_evaluation_interim.hpp"
#include "platform/frame_options.hpp"
#include "platform/frame_watchdog.hpp"
#include "platform/harness.hpp"
#include "platform/input/aim_pointer_touch_interim.hpp"
#include "platform/input/scripted_input.hpp"
#include "platform/input/virtual_pads.hpp"
#include "platform/memory_pressure.hpp"
#include "platform/options.hpp"
#include "platform/overlay/overlay_interim.hpp"
#include "platform/savestate/savestate_interim.hpp"
#include "platform/textures/texture_settings_interim.hpp"
#include "platform/vr/vr_game_hooks_interim.hpp"
#include "platform/vr/vr_session_state_interim.hpp"
#include "platform/view_aspect.hpp"
#include "platform/warp_requests.hpp"
#include "ruvive.hpp"

namespace {

constexpr std::uint64_t kFrameNs = 16'666'666;
constexpr std::uint64_t kRestartLateNs = 16'666'667;
constexpr std::uint64_t kPreciseStretchNs = 2'000'000;
constexpr std::uint32_t kScancodeF10 = 67;
constexpr std::uint32_t kScancodeF11 = 68;
// Mouse ids at and above this are touch and pen, not a real mouse.
constexpr SDL_MouseID kFirstSyntheticMouseId = 0xFFFFFFFE;
constexpr double kPointerMenuRecentSeconds = 0.3;

std::uint64_t SdlNow() { return SDL_GetTicksNS(); }
void SdlDelay(std::uint64_t ns) { SDL_DelayNS(ns); }
void SdlDelayPrecise(std::uint64_t ns) { SDL_DelayPrecise(ns); }
bool HeadsetPaces() {
  if (!PortVr::IsActive()) return false;
  PortVr::WaitForPacing(PortVr::PacingTimeoutMs());
  return true;
}
const FrameLimiterClock kSdlClock{SdlNow, SdlDelay, SdlDelayPrecise, AddBusyTime, HeadsetPaces};
constexpr std::uint64_t kLongestWorkNs = 999'999'999;

// Main thread only.
FrameLimiter gLimiter;
std::uint32_t gInputFrameCount = 0;
PortStatusRecords gPortStatuses;

void PublishToPad(int port, const PadStatusRecord& status) { PADInjectNextStatus(port, &status); }

bool IsRealMouseUse(const SDL_Event& ev) {
  switch (ev.type) {
    case SDL_EVENT_MOUSE_MOTION: return ev.motion.which < kFirstSyntheticMouseId;
    case SDL_EVENT_MOUSE_BUTTON_DOWN: return ev.button.which < kFirstSyntheticMouseId;
    case SDL_EVENT_MOUSE_WHEEL: return ev.wheel.which < kFirstSyntheticMouseId;
    default: return false;
  }
}

bool CapturedByUi(const SDL_Event& ev) {
  const bool pressLike = ev.type == SDL_EVENT_MOUSE_BUTTON_DOWN || ev.type == SDL_EVENT_MOUSE_WHEEL ||
                         ev.type == SDL_EVENT_FINGER_DOWN;
  return pressLike && IsUiCapturingInput();
}

int8_t AxisDir(int v) { return v >= 4 ? 1 : v <= -4 ? -1 : 0; }

}  // namespace

FrameLimiter& TheFrameLimiter() { return gLimiter; }

void FrameLimiter::Run(bool capOn, const FrameLimiterClock& clock) {
  if (lastExitNs != 0 && clock.addWorkNs) {
    const std::uint64_t now = clock.nowNs();
    if (now - lastExitNs <= kLongestWorkNs) clock.addWorkNs(now - lastExitNs);
  }
  if (clock.headsetPaces && clock.headsetPaces()) {
    deadlineNs = 0;
  } else if (!capOn) {
    deadlineNs = 0;
  } else if (deadlineNs == 0) {
    deadlineNs = clock.nowNs();
  } else {
    deadlineNs += kFrameNs;
    std::uint64_t now = clock.nowNs();
    if (deadlineNs > now) {
      if (deadlineNs - now >= kPreciseStretchNs + 1) clock.delayNs(deadlineNs - now - kPreciseStretchNs);
      now = clock.nowNs();
      if (deadlineNs > now) clock.delayPreciseNs(deadlineNs - now);
    } else if (now - deadlineNs >= kRestartLateNs) {
      deadlineNs = now;
    }
  }
  lastExitNs = clock.nowNs();
}

void RunFrameLimiter() { gLimiter.Run(OptionFrameLimit() && !HarnessSkipsFramePacing(), kSdlClock); }

void MenuReleaseLatch::Apply(bool overlayOpen, PadStatusRecord& s) {
  std::int8_t* axes[4] = {&s.stick_x, &s.stick_y, &s.substick_x, &s.substick_y};
  std::uint8_t* analog[4] = {&s.trigger_l, &s.trigger_r, &s.analog_a, &s.analog_b};
  if (overlayOpen) {
    s.buttons = 0;
    for (auto* a : axes) *a = 0;
    for (auto* a : analog) *a = 0;
    *this = MenuReleaseLatch{};
    armed = true;
    return;
  }
  if (armed) {
    armed = false;
    heldButtons = s.buttons;
    for (int i = 0; i < 4; ++i) stickDir[i] = AxisDir(*axes[i]);
    for (int i = 0; i < 4; ++i) analogHeld[i] = *analog[i] > 3;
  }
  heldButtons &= s.buttons;
  s.buttons &= static_cast<std::uint16_t>(~heldButtons);
  for (int i = 0; i < 4; ++i) {
    if (stickDir[i] == 0) continue;
    if (AxisDir(*axes[i]) == stickDir[i]) {
      *axes[i] = 0;
    } else {
      stickDir[i] = 0;
    }
  }
  for (int i = 0; i < 4; ++i) {
    if (!analogHeld[i]) continue;
    if (*analog[i] > 3) {
      *analog[i] = 0;
    } else {
      analogHeld[i] = false;
    }
  }
}

bool HandleFrameKey(std::uint32_t scancode, bool repeat, std::uint32_t windowId) {
  if (repeat) return scancode == kScancodeF10 || scancode == kScancodeF11;
  if (scancode == kScancodeF10) {
    const bool on = !OptionFrameLimit();
    SetOptionFrameLimit(on);
    gLimiter.deadlineNs = 0;
    std::fprintf(stderr, "Frame limit: %s\n", on ? "60 FPS" : "unlimited");
    return true;
  }
  if (scancode == kScancodeF11) {
    if (SDL_Window* window = SDL_GetWindowFromID(windowId)) {
      SetOptionFullscreen((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) == 0);
    }
    return true;
  }
  return false;
}

bool HandleFrameEvents(const RuviveEvent* events, bool& realMouseUsed) {
  for (const RuviveEvent* e = events; e && e->type != RuviveEventType_None; ++e) {
    if (e->type == RuviveEventType_Exit) {
      WriteResumeSnapshotOnQuit(false);
      return true;
    }
    if (e->type != RuviveEventType_SdlEvent) continue;
    const SDL_Event& ev = e->sdl;
    if (IsRealMouseUse(ev)) realMouseUsed = true;
    if (!CapturedByUi(ev)) HandlePointerEvent(ev);
    PhotoTouchSticksHandleEvent(ev);
    if (ev.type == SDL_EVENT_MOUSE_MOTION && ev.motion.which < kFirstSyntheticMouseId) {
      AddMouseMotion(ev.motion.xrel, ev.motion.yrel);
    }
    if (ev.type == SDL_EVENT_KEY_DOWN) HandleFrameKey(ev.key.scancode, ev.key.repeat, ev.key.windowID);
  }
  return false;
}

void PortStatusRecords::Build(bool overlayOpen, void (*first)(PadStatusRecord&), bool (*others)(int, PadStatusRecord&),
                              void (*publish)(int, const PadStatusRecord&), void (*betweenPorts)()) {
  first(status[0]);
  latch[0].Apply(overlayOpen, status[0]);
  built[0] = true;
  PADSuspendInput(overlayOpen);
  publish(0, status[0]);
  if (betweenPorts) betweenPorts();
  for (int port = 1; port < 4; ++port) {
    built[port] = others(port, status[port]);
    if (!built[port]) continue;
    latch[port].Apply(overlayOpen, status[port]);
    publish(port, status[port]);
  }
}

void PortStatusRecords::Republish(void (*publish)(int, const PadStatusRecord&)) const {
  for (int port = 0; port < 4; ++port) {
    if (built[port]) publish(port, status[port]);
  }
}

PortStatusRecords& ThePortStatusRecords() { return gPortStatuses; }

void RepublishPortStatuses() { gPortStatuses.Republish(PublishToPad); }

bool OnAppLifecycleEvent(void*, SDL_Event* event) {
  if (!event) return true;
  switch (event->type) {
    case SDL_EVENT_WILL_ENTER_BACKGROUND:
    case SDL_EVENT_DID_ENTER_BACKGROUND: FlushResumeSnapshot(); break;
    case SDL_EVENT_TERMINATING: FlushResumeSnapshotAndClose(); break;
    default: break;
  }
  return true;
}

namespace {
void RunVrFrameHooks() { PortVr::RunFrameHooks(PortVr::StateManagerOrNull()); }
bool gLifecycleWatchAdded = false;
}  // namespace

bool RunInputFrame() {
  WatchdogHeartbeat(++gInputFrameCount);
  MemoryPressureTick(static_cast<std::int64_t>(SDL_GetTicksNS()));
  PortVr::PumpGamepadMode();
  if (!gLifecycleWatchAdded) {
    gLifecycleWatchAdded = true;
    SDL_AddEventWatch(OnAppLifecycleEvent, nullptr);
  }
  ReadBootWarpRequest();
  ApplyAspectRatio();
  if (IsHarnessRunOver()) {
    std::fprintf(stderr, "[harness] the run is over (ZK2_FRAMES); shutting down\n");
    WriteResumeSnapshotOnQuit(true);
    return true;
  }
  HarnessOnFrame();
  RunTouchFrame();
  const std::uint32_t scriptFrame = NextScriptedInputFrame();
  RunScriptedInput(scriptFrame);
  RunVirtualPadScript(scriptFrame);
  PointerFrame();
  bool realMouseUsed = false;
  if (HandleFrameEvents(ruvive::poll_events(), realMouseUsed)) return true;
  SetPointerMenuMode(PointerMenusEnabled() && PointerMenuIdleSeconds() < kPointerMenuRecentSeconds);
  UpdateCursorAutoHide(realMouseUsed, PhotoCursorWanted());
  AttachVirtualPadsFromEnv();
  RunGlobalHotkeys();
  UpdatePortAssignments();
  gPortStatuses.Build(IsOverlayMenuOpen(), BuildPort1Status, BuildPortStatus, PublishToPad, RunVrFrameHooks);
  UpdateTextureSetForDevice();
  UpdatePromptIcons();
  return false;
}
