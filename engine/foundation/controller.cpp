#include "engine/foundation/controller.hpp"

#include <algorithm>
#include <cmath>

#include "os/os_stubs.hpp"
#include "pad/si_probe_interim.hpp"

namespace {

constexpr std::uint16_t kButtonMasks[kButtonCount] = {
    PAD_BUTTON_A,  PAD_BUTTON_B,     PAD_BUTTON_X,    PAD_BUTTON_Y,    PAD_BUTTON_START, PAD_TRIGGER_Z,
    PAD_BUTTON_UP, PAD_BUTTON_RIGHT, PAD_BUTTON_DOWN, PAD_BUTTON_LEFT, PAD_TRIGGER_L,    PAD_TRIGGER_R,
};
constexpr float kAxisRanges[4] = {72.0f, 72.0f, 59.0f, 59.0f};
constexpr float kTriggerScale = 0.006666667f;
constexpr std::int32_t kProbeInterval = 60;
constexpr std::uint32_t kProbeErrorBits = 0xC8;
constexpr std::uint32_t kRumbleStop = 2;
constexpr float kFlickThreshold = 0.7f;

// Set once the first controller has been constructed (the PAD is then set up). Main thread.
bool g_padStarted = false;
// One latch per port and axis: a deflection past the threshold reports one flick until the stick
// comes back inside it. Main thread; kept across ticks and controller objects.
std::uint8_t g_flickLatches[4][4] = {};

float Clamp1(float v) { return std::clamp(v, -1.0f, 1.0f); }

// Every raw stick and trigger byte's normalised value, computed once: the per-tick work is then
// a lookup instead of a division.
struct SNormalisedTables {
  float mainStick[256];
  float cStick[256];
  float trigger[256];
  SNormalisedTables() {
    for (int raw = -128; raw < 128; ++raw) {
      mainStick[raw + 128] = Clamp1(float(raw) / kAxisRanges[kAxisMainX]);
      cStick[raw + 128] = Clamp1(float(raw) / kAxisRanges[kAxisCX]);
    }
    for (int raw = 0; raw < 256; ++raw) trigger[raw] = std::min(float(raw) * kTriggerScale, 1.0f);
  }
};
const SNormalisedTables g_tables;

void UpdateAxis(SControllerAxis& axis, float value) {
  axis.delta = Clamp1(value - axis.value);
  axis.value = value;
}

void UpdateTrigger(SControllerAxis& trigger, std::uint8_t raw) {
  const float value = g_tables.trigger[raw];
  trigger.delta = std::min(value - trigger.value, 1.0f);
  trigger.value = value;
}

void UpdateButton(SControllerButton& button, std::uint16_t buttons, std::uint16_t mask) {
  const bool now = (buttons & mask) != 0;
  button.pressed = now && !button.held;
  button.released = button.held && !now;
  button.held = now;
}

std::uint32_t KindOfProbe(std::uint32_t type, std::uint32_t kind) {
  switch (type) {
    case SI_GC_CONTROLLER: return kControllerStandard;
    case SI_GBA: return kControllerHandheldLink;
    case SI_GC_WIRELESS: return kControllerWireless;
    default: return kind;
  }
}

}  // namespace

IController::~IController() = default;

CCorvanaController::CCorvanaController() : mUnused(0xF0000000u) {
  if (!g_padStarted) {
    g_padStarted = true;
    PADConfigure(5);
    PADInit();
  }
}

void CCorvanaController::Init() {
  for (int port = 0; port < 4; ++port) {
    mStatus[port] = PadStatusRecord{};
    mPorts[port].connected = 0;
    mRumble[port] = kRumbleStop;
    mProbeCountdown[port] = 0;
    mKinds[port] = kControllerUnknown;
  }
  PADSetRumbleAll(mRumble[0], mRumble[1], mRumble[2], mRumble[3]);
  Update();
}

void CCorvanaController::Update() {
  PadStatusRecord fresh[4];
  PADRead(fresh);
  PADClampValues(fresh);
  ApplyStatuses(fresh);
}

void CCorvanaController::ApplyStatuses(const PadStatusRecord (&fresh)[4]) {
  for (int port = 0; port < 4; ++port) {
    if (fresh[port].err != PAD_ERR_NONE)
      mStatus[port].err = fresh[port].err;
    else
      mStatus[port] = fresh[port];
  }
  for (int port = 0; port < 4; ++port) {
    SControllerPortState& state = mPorts[port];
    state.disconnectedThisTick = 0;
    if (mStatus[port].err == PAD_ERR_NONE) {
      state.connected = 1;
    } else if (mStatus[port].err == PAD_ERR_NO_CONTROLLER) {
      mResetMask |= 0x80000000u >> port;
      if (state.connected) state.disconnectedThisTick = 1;
      state.connected = 0;
    }
  }
  for (int port = 0; port < 4; ++port) {
    if (mProbeCountdown[port] > 0) {
      --mProbeCountdown[port];
      continue;
    }
    const std::uint32_t type = SIProbeType(port);
    if (type & kProbeErrorBits) {
      mKinds[port] = kControllerUnknown;
    } else {
      mProbeCountdown[port] = kProbeInterval;
      mKinds[port] = KindOfProbe(type, mKinds[port]);
    }
  }
  if (mResetMask != 0 && PADResetPorts(mResetMask)) mResetMask = 0;
  for (int port = 0; port < 4; ++port) ProcessPort(port);
}

void CCorvanaController::ProcessPort(int port) {
  SControllerPortState& state = mPorts[port];
  const PadStatusRecord& s = mStatus[port];
  if (state.connected) {
    UpdateAxis(state.axes[kAxisMainX], g_tables.mainStick[s.stick_x + 128]);
    UpdateAxis(state.axes[kAxisMainY], g_tables.mainStick[s.stick_y + 128]);
    UpdateAxis(state.axes[kAxisCX], g_tables.cStick[s.substick_x + 128]);
    UpdateAxis(state.axes[kAxisCY], g_tables.cStick[s.substick_y + 128]);
    UpdateTrigger(state.triggers[0], s.trigger_l);
    UpdateTrigger(state.triggers[1], s.trigger_r);
    for (int b = 0; b < kButtonCount; ++b) UpdateButton(state.buttons[b], s.buttons, kButtonMasks[b]);
  } else if (state.disconnectedThisTick) {
    for (SControllerAxis& axis : state.axes) axis = SControllerAxis{};
    for (SControllerButton& button : state.buttons) {
      button.released = button.held;
      button.held = 0;
      button.pressed = 0;
    }
    for (SControllerAxis& trigger : state.triggers) {
      trigger.delta = -trigger.value;
      trigger.value = 0.0f;
    }
  }
}

void CCorvanaController::SetRumble(int port, std::uint32_t command) {
  mRumble[port] = command;
  PADSetRumbleAll(mRumble[0], mRumble[1], mRumble[2], mRumble[3]);
}

IController* MakeCorvanaController() {
  auto* controller = new CCorvanaController();
  controller->Init();
  return controller;
}

SPadFrameInput::SPadFrameInput(int port_, float dt_, const SControllerPortState& state, float mainRange, float cRange)
    : dt(dt_), port(std::uint32_t(port_)) {
  auto held = [&](EControllerButton b) { return std::uint8_t(state.buttons[b].held ? 1 : 0); };
  auto pressed = [&](EControllerButton b) { return std::uint8_t(state.buttons[b].pressed ? 1 : 0); };
  for (int k = 0; k < 4; ++k) axes[k] = state.axes[k].value;
  for (int t = 0; t < 2; ++t) {
    triggerValue[t] = state.triggers[t].value;
    triggerDelta[t] = state.triggers[t].delta;
  }
  bits[0] = std::uint8_t(held(kButtonA) << 4 | held(kButtonB) << 5 | held(kButtonX) << 6 | held(kButtonY) << 7);
  bits[1] = std::uint8_t(held(kButtonZ) | held(kButtonL) << 1 | held(kButtonR) << 2 | held(kButtonUp) << 3 |
                         held(kButtonRight) << 4 | held(kButtonDown) << 5 | held(kButtonLeft) << 6 |
                         held(kButtonStart) << 7);
  bits[2] = std::uint8_t(pressed(kButtonA) | pressed(kButtonB) << 1 | pressed(kButtonX) << 2 | pressed(kButtonY) << 3 |
                         pressed(kButtonZ) << 4 | pressed(kButtonL) << 5 | pressed(kButtonR) << 6 |
                         pressed(kButtonUp) << 7);
  bits[3] = std::uint8_t(pressed(kButtonRight) | pressed(kButtonDown) << 1 | pressed(kButtonLeft) << 2 |
                         pressed(kButtonStart) << 3);

  const float ranges[4] = {mainRange, mainRange, cRange, cRange};
  std::uint8_t* latch = g_flickLatches[port_ & 3];
  for (int k = 0; k < 4; ++k) {
    const float unclamped = axes[k] / ranges[k];
    axes[k] = Clamp1(unclamped);
    const std::uint8_t bit = std::uint8_t(1u << k);
    if (axes[k] > kFlickThreshold || axes[k] < -kFlickThreshold) {
      if (latch[k]) {
        bits[0] &= std::uint8_t(~bit);
      } else {
        bits[0] |= bit;
        latch[k] = 1;
      }
    } else if (std::fabs(unclamped) < kFlickThreshold) {
      bits[0] &= std::uint8_t(~bit);
      latch[k] = 0;
    }
  }
}

SPadFrameInput SPadFrameInput::Rescaled(float mainRange, float cRange) const {
  SPadFrameInput copy = *this;
  const float ranges[4] = {mainRange, mainRange, cRange, cRange};
  for (int k = 0; k < 4; ++k) copy.axes[k] = Clamp1(axes[k] / ranges[k]);
  return copy;
}

void ResetStickFlickLatches() {
  for (auto& port : g_flickLatches)
    for (auto& latch : port) latch = 0;
}
