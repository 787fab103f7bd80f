#pragma once
// The engine's controller layer: four console pad ports read once per tick, sticks and triggers
// normalised with per-tick deltas, buttons as held/pressed/released, connection changes and a
// per-port controller kind; and the per-port input frame the main flow hands to the game.
#include <cstdint>

#include "pad/pad.hpp"

struct SControllerAxis {
  float delta = 0.0f;
  float value = 0.0f;
};

struct SControllerButton {
  std::uint8_t held = 0;
  std::uint8_t pressed = 0;   // this tick
  std::uint8_t released = 0; // this tick
};

enum EControllerAxis { kAxisMainX, kAxisMainY, kAxisCX, kAxisCY };
enum EControllerButton {
  kButtonA, kButtonB, kButtonX, kButtonY, kButtonStart, kButtonZ,
  kButtonUp, kButtonRight, kButtonDown, kButtonLeft, kButtonL, kButtonR, kButtonCount
};

struct SControllerPortState {
  std::uint8_t connected = 0;
  std::uint8_t disconnectedThisTick = 0;
  SControllerAxis axes[4];
  SControllerAxis triggers[2];  // left, right
  SControllerButton buttons[kButtonCount];
};

constexpr std::uint32_t ControllerKindCode(const char (&s)[5]) {
  return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
         (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint8_t(s[3]);
}
inline constexpr std::uint32_t kControllerUnknown = ControllerKindCode("UNKN");
inline constexpr std::uint32_t kControllerStandard = ControllerKindCode("STND");
inline constexpr std::uint32_t kControllerHandheldLink = ControllerKindCode("HLNK");
inline constexpr std::uint32_t kControllerWireless = ControllerKindCode("RFPD");

class IController {
 public:
  virtual ~IController();
  virtual void Update() = 0;
  virtual int PortCount() const = 0;
  virtual const SControllerPortState* PortState(int port) const = 0;
  virtual std::uint32_t PortKind(int port) const = 0;
  virtual void SetRumble(int port, std::uint32_t command) = 0;
};

class CCorvanaController final : public IController {
 public:
  CCorvanaController();
  ~CCorvanaController() override = default;
  void Init();

  void Update() override;
  int PortCount() const override { return 4; }
  const SControllerPortState* PortState(int port) const override { return &mPorts[port]; }
  std::uint32_t PortKind(int port) const override { return mKinds[port]; }
  void SetRumble(int port, std::uint32_t command) override;

  // The statuses of the last read, as stored (a port with an error keeps its last good values).
  const PadStatusRecord& LastPadStatus(int port) const { return mStatus[port]; }
  // Steps 1 to 5 of an update on statuses already read and clamped.
  void ApplyStatuses(const PadStatusRecord (&fresh)[4]);

 private:
  void ProcessPort(int port);

  PadStatusRecord mStatus[4]{};
  SControllerPortState mPorts[4]{};
  std::uint32_t mRumble[4]{};
  std::uint32_t mKinds[4]{};
  std::int32_t mProbeCountdown[4]{};
  std::uint32_t mUnused = 0;
  std::uint32_t mResetMask = 0;
  std::uint32_t mLast = 0;
};

IController* MakeCorvanaController();

// One port's input for one tick, as the main flow sends it into the game.
struct SPadFrameInput {
  float dt = 0.0f;
  std::uint32_t port = 0;
  float axes[4] = {};  // main x, main y, C x, C y
  float triggerValue[2] = {};
  float triggerDelta[2] = {};
  std::uint8_t bits[4] = {};

  SPadFrameInput() = default;
  SPadFrameInput(int port, float dt, const SControllerPortState& state, float mainRange, float cRange);
  SPadFrameInput Rescaled(float mainRange, float cRange) const;
};

// The button steps in two forms each, the plain loops and the table-driven ones the controller
// uses; the results are the same (tests compare them).
namespace controller_detail {
// Held/pressed/released bytes of one port from the pad's button word.
void UpdateButtonsPlain(SControllerButton (&out)[kButtonCount], std::uint16_t buttons);
void UpdateButtons(SControllerButton (&out)[kButtonCount], std::uint16_t buttons);
// The held and pressed bits of an input frame's four flag bytes (byte 0 in bits 0-7).
std::uint32_t FrameButtonBitsPlain(const SControllerPortState& state);
std::uint32_t FrameButtonBits(const SControllerPortState& state);
}  // namespace controller_detail

// Clears the process-wide stick-flick latches (tests).
void ResetStickFlickLatches();
