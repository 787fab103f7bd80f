#include "engine/foundation/controller.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>

#include "pad/si_probe_interim.hpp"

namespace {

ruvive::pad::KeyboardState NoKeys() { return {}; }

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ruvive::pad::detail::reset_pad_state();
    PADInit();
    ruvive::pad::set_keyboard_state_source(&NoKeys);
    ruvive::pad::clear_probe_answers();
    ResetStickFlickLatches();
    controller.reset(static_cast<CCorvanaController*>(MakeCorvanaController()));
  }
  void TearDown() override {
    PADClearAllInjectedStatuses();
    ruvive::pad::clear_probe_answers();
    ruvive::pad::set_keyboard_state_source(nullptr);
  }
  // Hands the controller statuses as if read and clamped: port 0 ready with `s`, others absent.
  void Apply(PadStatusRecord s, std::int8_t err = PAD_ERR_NONE) {
    PadStatusRecord fresh[4]{};
    for (auto& r : fresh) r.err = PAD_ERR_NO_CONTROLLER;
    s.err = err;
    fresh[0] = s;
    controller->ApplyStatuses(fresh);
  }
  const SControllerPortState& Port0() const { return *controller->PortState(0); }

  std::unique_ptr<CCorvanaController> controller;
};

TEST_F(ControllerTest, SticksAndTriggersAreNormalised) {
  struct Row {
    std::int8_t raw;
    std::uint8_t trigger;
    float stick, cstick, triggerValue;
  } rows[] = {
      {72, 150, 1.0f, 1.0f, 1.0f},  {100, 200, 1.0f, 1.0f, 1.0f},   {-36, 75, -0.5f, -36.0f / 59.0f, 0.5f},
      {59, 0, 59.0f / 72.0f, 1.0f, 0.0f}, {0, 30, 0.0f, 0.0f, 30.0f / 150.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(int(row.raw));
    PadStatusRecord s{};
    s.stick_x = s.stick_y = s.substick_x = s.substick_y = row.raw;
    s.trigger_l = s.trigger_r = row.trigger;
    Apply(s);
    EXPECT_FLOAT_EQ(Port0().axes[kAxisMainX].value, row.stick);
    EXPECT_FLOAT_EQ(Port0().axes[kAxisMainY].value, row.stick);
    EXPECT_FLOAT_EQ(Port0().axes[kAxisCX].value, row.cstick);
    EXPECT_NEAR(Port0().triggers[0].value, row.triggerValue, 1e-6f);
    EXPECT_NEAR(Port0().triggers[1].value, row.triggerValue, 1e-6f);
  }
}

TEST_F(ControllerTest, DeltasFollowTheLastValue) {
  PadStatusRecord s{};
  s.stick_x = 72;
  s.trigger_l = 150;
  Apply(s);
  s.stick_x = -72;
  s.trigger_l = 0;
  Apply(s);
  EXPECT_FLOAT_EQ(Port0().axes[kAxisMainX].delta, -1.0f);  // -2 limited to -1
  EXPECT_FLOAT_EQ(Port0().triggers[0].delta, -1.0f);
}

TEST_F(ControllerTest, ButtonsAreHeldPressedAndReleased) {
  PadStatusRecord s{};
  s.buttons = PAD_BUTTON_A | PAD_TRIGGER_L;
  Apply(s);
  EXPECT_TRUE(Port0().buttons[kButtonA].held && Port0().buttons[kButtonA].pressed);
  EXPECT_TRUE(Port0().buttons[kButtonL].pressed);
  s.buttons = PAD_BUTTON_A;
  Apply(s);
  EXPECT_TRUE(Port0().buttons[kButtonA].held);
  EXPECT_FALSE(Port0().buttons[kButtonA].pressed);
  EXPECT_TRUE(Port0().buttons[kButtonL].released);
  EXPECT_FALSE(Port0().buttons[kButtonL].held);
}

TEST_F(ControllerTest, DisconnectReleasesHeldButtonsOnce) {
  PadStatusRecord s{};
  s.buttons = PAD_BUTTON_B | PAD_BUTTON_START;
  s.stick_x = 72;
  s.trigger_r = 150;
  Apply(s);
  ASSERT_TRUE(Port0().connected);
  Apply(s, PAD_ERR_NO_CONTROLLER);
  EXPECT_FALSE(Port0().connected);
  EXPECT_TRUE(Port0().disconnectedThisTick);
  EXPECT_TRUE(Port0().buttons[kButtonB].released);
  EXPECT_TRUE(Port0().buttons[kButtonStart].released);
  EXPECT_FALSE(Port0().buttons[kButtonB].held);
  EXPECT_FLOAT_EQ(Port0().axes[kAxisMainX].value, 0.0f);
  EXPECT_FLOAT_EQ(Port0().triggers[1].value, 0.0f);
  Apply(s, PAD_ERR_NO_CONTROLLER);
  EXPECT_FALSE(Port0().disconnectedThisTick);
  EXPECT_TRUE(Port0().buttons[kButtonB].released);  // untouched: still the last tick's record
}

TEST_F(ControllerTest, TransientErrorKeepsTheLastGoodStatus) {
  PadStatusRecord s{};
  s.buttons = PAD_BUTTON_X;
  s.stick_y = -36;
  Apply(s);
  PadStatusRecord noise{};
  noise.buttons = PAD_BUTTON_Y;
  noise.stick_y = 72;
  Apply(noise, -3);
  EXPECT_TRUE(Port0().connected);
  EXPECT_TRUE(Port0().buttons[kButtonX].held);
  EXPECT_FALSE(Port0().buttons[kButtonY].held);
  EXPECT_FLOAT_EQ(Port0().axes[kAxisMainY].value, -0.5f);
  EXPECT_EQ(controller->LastPadStatus(0).err, -3);
  EXPECT_EQ(controller->LastPadStatus(0).buttons, PAD_BUTTON_X);
}

TEST_F(ControllerTest, KindProbeRetriesFailuresAndWaitsSixtyTicksAfterSuccess) {
  ruvive::pad::set_probe_answer(1, 0xC8);
  for (int i = 0; i < 3; ++i) {
    Apply(PadStatusRecord{});
    EXPECT_EQ(controller->PortKind(1), kControllerUnknown);
  }
  ruvive::pad::set_probe_answer(1, SI_GC_WIRELESS);
  Apply(PadStatusRecord{});
  EXPECT_EQ(controller->PortKind(1), kControllerWireless);
  ruvive::pad::set_probe_answer(1, SI_GC_CONTROLLER);
  for (int i = 0; i < 60; ++i) Apply(PadStatusRecord{});
  EXPECT_EQ(controller->PortKind(1), kControllerWireless);  // counting down
  Apply(PadStatusRecord{});
  EXPECT_EQ(controller->PortKind(1), kControllerStandard);
  ruvive::pad::set_probe_answer(1, 0x00100000);  // no error bit, unknown value: kind kept
  for (int i = 0; i < 61; ++i) Apply(PadStatusRecord{});
  EXPECT_EQ(controller->PortKind(1), kControllerStandard);
}

TEST_F(ControllerTest, ReadsInjectedStatusesThroughThePad) {
  PadStatusRecord s{};
  s.buttons = PAD_BUTTON_A;
  s.stick_x = 127;    // the PAD's octagon makes this 72
  s.substick_y = 127; // and this 59
  s.trigger_l = 180;  // the PAD's trigger clamp makes this 150
  PADInjectNextStatus(2, &s);
  controller->Update();
  const SControllerPortState& p = *controller->PortState(2);
  EXPECT_TRUE(p.connected);
  EXPECT_TRUE(p.buttons[kButtonA].pressed);
  EXPECT_FLOAT_EQ(p.axes[kAxisMainX].value, 1.0f);
  EXPECT_FLOAT_EQ(p.axes[kAxisCY].value, 1.0f);
  EXPECT_FLOAT_EQ(p.triggers[0].value, 1.0f);
  controller->Update();  // the one-shot status is gone: the port reports no controller
  EXPECT_TRUE(controller->PortState(2)->disconnectedThisTick);
  EXPECT_TRUE(controller->PortState(2)->buttons[kButtonA].released);
}

TEST_F(ControllerTest, FrameInputBytes) {
  struct Row {
    std::uint16_t buttons;
    std::uint8_t bytes[4];
  } rows[] = {
      {PAD_BUTTON_A, {0x10, 0x00, 0x01, 0x00}},
      {PAD_BUTTON_Y | PAD_BUTTON_X, {0xC0, 0x00, 0x0C, 0x00}},
      {PAD_TRIGGER_Z | PAD_TRIGGER_L | PAD_TRIGGER_R, {0x00, 0x07, 0x70, 0x00}},
      {PAD_BUTTON_UP, {0x00, 0x08, 0x80, 0x00}},
      {PAD_BUTTON_RIGHT | PAD_BUTTON_DOWN, {0x00, 0x30, 0x00, 0x03}},
      {PAD_BUTTON_LEFT | PAD_BUTTON_START, {0x00, 0xC0, 0x00, 0x0C}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.buttons);
    Apply(PadStatusRecord{});  // everything released first
    PadStatusRecord s{};
    s.buttons = row.buttons;
    Apply(s);
    SPadFrameInput in(0, 1.0f / 60, Port0(), 1.0f, 1.0f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(in.bits[i], row.bytes[i]) << i;
    Apply(s);  // held: the pressed bytes clear
    SPadFrameInput held(0, 1.0f / 60, Port0(), 1.0f, 1.0f);
    EXPECT_EQ(held.bits[0] & 0xF0, row.bytes[0] & 0xF0);
    EXPECT_EQ(held.bits[1], row.bytes[1]);
    EXPECT_EQ(held.bits[2], 0);
    EXPECT_EQ(held.bits[3], 0);
  }
}

TEST_F(ControllerTest, FrameInputScalesAndCopies) {
  PadStatusRecord s{};
  s.stick_x = -36;
  s.substick_x = 59;
  s.trigger_r = 75;
  Apply(s);
  SPadFrameInput in(3, 0.25f, Port0(), 0.5f, 2.0f);
  EXPECT_EQ(in.port, 3u);
  EXPECT_FLOAT_EQ(in.dt, 0.25f);
  EXPECT_FLOAT_EQ(in.axes[0], -1.0f);  // -0.5 / 0.5
  EXPECT_FLOAT_EQ(in.axes[2], 0.5f);   // 1 / 2
  EXPECT_NEAR(in.triggerValue[1], 0.5f, 1e-6f);
  EXPECT_NEAR(in.triggerDelta[1], 0.5f, 1e-6f);
  const SPadFrameInput again = in.Rescaled(2.0f, 0.25f);
  EXPECT_FLOAT_EQ(again.axes[0], -0.5f);
  EXPECT_FLOAT_EQ(again.axes[2], 1.0f);
  EXPECT_EQ(again.bits[0], in.bits[0]);
  const SPadFrameInput zero;
  EXPECT_EQ(zero.dt, 0.0f);
  EXPECT_EQ(zero.bits[0], 0);
}

TEST_F(ControllerTest, OneFlickPerPush) {
  // Main x value in, flick bit out; the latch persists across frames.
  struct Step {
    std::int8_t raw;
    bool flick;
  } steps[] = {{72, true}, {72, false}, {72, false}, {36, false}, {72, true}, {-72, false}, {0, false}, {-72, true}};
  for (const Step& step : steps) {
    PadStatusRecord s{};
    s.stick_x = step.raw;
    Apply(s);
    SPadFrameInput in(0, 1.0f / 60, Port0(), 1.0f, 1.0f);
    EXPECT_EQ((in.bits[0] & 1) != 0, step.flick) << int(step.raw);
  }
}

TEST_F(ControllerTest, FlickAtExactlyTheThresholdChangesNothing) {
  SControllerPortState state{};
  state.connected = 1;
  state.axes[kAxisCY].value = 0.8f;
  EXPECT_EQ(SPadFrameInput(1, 0, state, 1, 1).bits[0], 0x08);
  state.axes[kAxisCY].value = 0.7f;
  EXPECT_EQ(SPadFrameInput(1, 0, state, 1, 1).bits[0], 0x00);  // latch still set
  state.axes[kAxisCY].value = 0.8f;
  EXPECT_EQ(SPadFrameInput(1, 0, state, 1, 1).bits[0], 0x00);
  state.axes[kAxisCY].value = 0.69f;
  EXPECT_EQ(SPadFrameInput(1, 0, state, 1, 1).bits[0], 0x00);  // latch cleared
  state.axes[kAxisCY].value = 0.8f;
  EXPECT_EQ(SPadFrameInput(1, 0, state, 1, 1).bits[0], 0x08);
}

}  // namespace

// The table-driven button steps against the plain loops, on random button bytes (any non-zero
// byte counts as set) and every pad word's low and high byte.
TEST(ControllerButtonPaths, TableStepsMatchThePlainLoops) {
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  const std::uint8_t byteValues[] = {0, 1, 0x80, 0xFF, 2};
  for (int round = 0; round < 4000; ++round) {
    SCOPED_TRACE(round);
    SControllerPortState state{};
    for (SControllerButton& b : state.buttons) {
      b.held = byteValues[(next() >> 8) % 5] * (next() >> 13 & 1);
      b.pressed = byteValues[(next() >> 9) % 5] * (next() >> 14 & 1);
      b.released = std::uint8_t(next() >> 7);
    }
    EXPECT_EQ(controller_detail::FrameButtonBits(state), controller_detail::FrameButtonBitsPlain(state));

    // The controller's own held bytes are 0 or 1.
    for (SControllerButton& b : state.buttons) b.held = b.held != 0;
    const std::uint16_t word = round < 256 ? std::uint16_t(round) : round < 512 ? std::uint16_t((round - 256) << 8)
                                                                                 : std::uint16_t(next() >> 11);
    SControllerButton fast[kButtonCount], plain[kButtonCount];
    std::copy(std::begin(state.buttons), std::end(state.buttons), fast);
    std::copy(std::begin(state.buttons), std::end(state.buttons), plain);
    controller_detail::UpdateButtons(fast, word);
    controller_detail::UpdateButtonsPlain(plain, word);
    for (int b = 0; b < kButtonCount; ++b) {
      EXPECT_EQ(fast[b].held, plain[b].held) << b;
      EXPECT_EQ(fast[b].pressed, plain[b].pressed) << b;
      EXPECT_EQ(fast[b].released, plain[b].released) << b;
    }
  }
}

// Frames built from many axis values and ranges, against the steps written out plainly (the
// latches carried along as the frames go): clamping, exact threshold, NaN and negative zero.
TEST(ControllerFramePaths, AxesAndFlicksMatchThePlainSteps) {
  ResetStickFlickLatches();
  const float values[] = {0.0f, -0.0f, 0.69f, 0.7f, -0.7f, 0.71f, -0.71f, 1.0f, -1.0f, 1.5f, -3.0f, 0.35f, 0.36f,
                          std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
  const float ranges[] = {1.0f, 0.5f, 2.0f, 0.7f, 3.0f};
  std::uint8_t latches[4][4] = {};
  std::uint32_t seed = 99;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 6000; ++round) {
    SCOPED_TRACE(round);
    const int port = int(next() >> 20 & 3);
    SControllerPortState state{};
    for (auto& axis : state.axes) axis.value = values[(next() >> 16) % std::size(values)];
    const float mainRange = ranges[(next() >> 16) % std::size(ranges)];
    const float cRange = ranges[(next() >> 16) % std::size(ranges)];
    const SPadFrameInput in(port, 0.5f, state, mainRange, cRange);
    const float r[4] = {mainRange, mainRange, cRange, cRange};
    std::uint8_t flicks = 0;
    for (int k = 0; k < 4; ++k) {
      const float unclamped = state.axes[k].value / r[k];
      const float clamped = std::clamp(unclamped, -1.0f, 1.0f);
      if (std::isnan(clamped)) {
        EXPECT_TRUE(std::isnan(in.axes[k])) << k;
      } else {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(in.axes[k]), std::bit_cast<std::uint32_t>(clamped)) << k;
      }
      if (clamped > 0.7f || clamped < -0.7f) {
        if (!latches[port][k]) flicks |= std::uint8_t(1u << k);
        latches[port][k] = 1;
      } else if (std::fabs(unclamped) < 0.7f) {
        latches[port][k] = 0;
      }
    }
    EXPECT_EQ(in.bits[0] & 0x0F, flicks);
  }
}
