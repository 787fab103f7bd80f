// Headless: SDL with the dummy video driver, SDL's own virtual gamepads, the real PAD emulation.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <array>
#include <cstdlib>
#include <string>

#include "input.hpp"
#include "pad/pad.hpp"
#include "platform/bindings_editor/port_evaluation_interim.hpp"
#include "platform/input/input_frame.hpp"
#include "platform/input/scripted_input.hpp"
#include "platform/input/virtual_pads.hpp"

namespace {

std::array<bool, SDL_SCANCODE_COUNT> gKeys{};
PortKeyboardState TestKeyboard() { return {gKeys.data(), static_cast<int>(gKeys.size()), 0}; }

class VirtualPads : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEO_DRIVER", "dummy", 0);
    ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD | SDL_INIT_EVENTS)) << SDL_GetError();
  }
  void SetUp() override {
    gKeys.fill(false);
    SetPortKeyboardSource(TestKeyboard);
    ruvive::pad::detail::reset_pad_state();
    PADInit();
    ResetPortEvaluationForTest();
    ResetScriptedInputForTest();
  }
  void TearDown() override {
    for (const char* v : {"ZK2_VPADS", "ZK2_VPAD_INPUT", "ZK2_INPUT"}) unsetenv(v);
    ResetVirtualPadsForTest();
    Pump();
    ruvive::input::reset_for_testing();
    ruvive::pad::detail::reset_pad_state();
    SetPortKeyboardSource(nullptr);
    ThePortStatusRecords() = PortStatusRecords{};
  }
  // What the kit's event pump does with gamepads arriving and leaving.
  static void Pump() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_EVENT_GAMEPAD_ADDED) ruvive::input::add_controller(e.gdevice.which);
      if (e.type == SDL_EVENT_GAMEPAD_REMOVED) ruvive::input::remove_controller(e.gdevice.which);
    }
  }
  // One input frame's share of this: the scripts, the events, the pads from the env, the ports;
  // then one game tick's read of the pads.
  static PadStatusRecord Frame(std::uint32_t frame, int port = 0) {
    RunScriptedInput(frame);
    RunVirtualPadScript(frame);
    Pump();
    AttachVirtualPadsFromEnv();
    Pump();
    ThePortStatusRecords().Build(false, BuildPort1Status, BuildPortStatus,
                                 [](int p, const PadStatusRecord& s) { PADInjectNextStatus(p, &s); });
    PadStatusRecord status[4];
    PADRead(status);
    return status[port];
  }
  static SDL_Joystick* Joystick(int slot) {
    int count = 0;
    SDL_JoystickID* ids = SDL_GetJoysticks(&count);
    SDL_Joystick* found = nullptr;
    for (int i = 0; i < count && !found; ++i) {
      if (SDL_GetJoystickProductForID(ids[i]) == slot + 1 && SDL_GetJoystickVendorForID(ids[i]) == 0x5A4B) {
        found = SDL_GetJoystickFromID(ids[i]);
      }
    }
    SDL_free(ids);
    return found;
  }
  static int Axis(int slot, int axis) {
    SDL_UpdateJoysticks();
    return SDL_GetJoystickAxis(Joystick(slot), axis);
  }
};

TEST_F(VirtualPads, ScriptedPadPressesTheFirstPortsA) {
  setenv("ZK2_VPADS", "1", 1);
  setenv("ZK2_VPAD_INPUT", "v0:A@3+2", 1);
  testing::internal::CaptureStderr();
  for (std::uint32_t f = 1; f <= 7; ++f) {
    const PadStatusRecord s = Frame(f);
    const bool a = (s.buttons & PAD_BUTTON_A) != 0;
    EXPECT_EQ(a, f == 3 || f == 4) << "frame " << f;
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[vpad] attached 1 virtual gamepads\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[vpad-input] v0 A at frame 3 ("), std::string::npos) << log;
}

TEST_F(VirtualPads, ScriptedInputInjectsOverTheBoundRows) {
  setenv("ZK2_INPUT", "START@1,A@300+2", 1);
  testing::internal::CaptureStderr();
  const std::uint16_t expected[] = {PAD_BUTTON_START, PAD_BUTTON_START, 0, PAD_BUTTON_A, PAD_BUTTON_A, 0};
  const std::uint32_t frames[] = {1, 8, 9, 300, 301, 302};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Frame(frames[i]).buttons, expected[i]) << frames[i];
  testing::internal::GetCapturedStderr();
}

TEST_F(VirtualPads, KeyThroughTheDefaultKeyboardRows) {
  EXPECT_EQ(Frame(1).buttons, 0);
  gKeys[SDL_SCANCODE_E] = true;
  gKeys[SDL_SCANCODE_W] = true;
  const PadStatusRecord s = Frame(2);
  EXPECT_EQ(s.buttons, PAD_BUTTON_A);
  EXPECT_EQ(s.stick_y, 127);
  gKeys.fill(false);
  EXPECT_EQ(Frame(3).buttons, 0);
}

TEST_F(VirtualPads, ScriptDrivesControlsAndSendsOnlyChanges) {
  setenv("ZK2_VPAD_INPUT", "v0:ATTACH@1,v0:SUP@5+10,v0:L@2+1,v1:GYRO=0.5:-0.25@3,v0:ATTACH@4", 1);
  testing::internal::CaptureStderr();
  Frame(1);
  EXPECT_TRUE(IsVirtualPadAttached(0));
  Frame(2);
  EXPECT_EQ(Axis(0, 4), 32767);  // L: the left trigger fully in
  Frame(3);
  EXPECT_EQ(Axis(0, 4), -32768);  // released
  Frame(4);
  for (std::uint32_t f = 5; f <= 14; ++f) {
    Frame(f);
    EXPECT_EQ(Axis(0, 1), -32767) << f;
  }
  Frame(15);
  EXPECT_EQ(Axis(0, 1), 0);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[vpad-input] v0 ATTACH at frame 1 (ok)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[vpad-input] v0 ATTACH at frame 4 (bad or already attached slot)\n"), std::string::npos);
  EXPECT_NE(log.find("[vpad-input] v1 GYRO yaw 0.500 pitch -0.250 at frame 3 (vpad 1 not attached)\n"),
            std::string::npos);
}

TEST_F(VirtualPads, PadCountFromTheEnvironment) {
  struct Case {
    const char* value;
    int count;
  };
  const Case cases[] = {{"9", 4}, {"-2", 0}, {"two", 0}, {"2", 2}};
  for (const Case& c : cases) {
    setenv("ZK2_VPADS", c.value, 1);
    testing::internal::CaptureStderr();
    AttachVirtualPadsFromEnv();
    AttachVirtualPadsFromEnv();  // once per process
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "[vpad] attached " + std::to_string(c.count) + " virtual gamepads\n") << c.value;
    for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(IsVirtualPadAttached(slot), slot < c.count) << c.value;
    ResetVirtualPadsForTest();
  }
}

TEST_F(VirtualPads, ConsoleCommand) {
  struct Case {
    const char* line;
    bool ok;
    const char* text;  // the output on success, the error on failure
    int axis = -1;     // slot 1's axis to read afterwards, and its value
    int value = 0;
  };
  const char* usage = "usage: vpad list | attach [n] | detach <i> | <i> <button|axis> <value> | <i> gyro <yaw> <pitch>";
  const Case cases[] = {
      {"", true, "vpad 0: none\nvpad 1: none\nvpad 2: none\nvpad 3: none\n"},
      {"attach 1", true, "attached vpad 0\n"},
      {"attach 2", true, "attached vpad 1\nattached vpad 2\n"},
      {"attach 0", true, ""},
      {"list", true, "vpad 0: attached\nvpad 1: attached\nvpad 2: attached\nvpad 3: none\n"},
      {"1 lt 0.5", true, "ok\n", 4, 0},
      {"1 lx 2", true, "ok\n", 0, 32767},
      {"1 lx -0.5", true, "ok\n", 0, -16383},
      {"1 rt", true, "ok\n", 5, 32767},
      {"1 jump 1", false, "unknown button/axis 'jump'"},
      {"1 gyro 0.5 -0.25", true, "ok\n"},
      {"5 a 1", false, usage},
      {"x", false, usage},
      {"1", false, usage},
      {"detach 2", true, "detached vpad 2\n"},
      {"2 a 1", false, "vpad 2 not attached"},
      {"2 detach", false, "pad not attached"},
      {"3 detach", false, "pad not attached"},
  };
  for (const Case& c : cases) {
    std::string out, error;
    const bool ok = RunVpadCommand(c.line, out, error);
    EXPECT_EQ(ok, c.ok) << c.line;
    EXPECT_EQ(ok ? out : error, c.text) << c.line;
    if (c.axis >= 0) EXPECT_EQ(Axis(1, c.axis), c.value) << c.line;
  }
}

TEST_F(VirtualPads, MenuCloseKeepsHeldInputFromTheGame) {
  setenv("ZK2_VPADS", "1", 1);
  Frame(1);
  ASSERT_TRUE(IsVirtualPadAttached(0));
  std::string error;
  auto frame = [](bool overlayOpen) {
    Pump();
    ThePortStatusRecords().Build(overlayOpen, BuildPort1Status, BuildPortStatus,
                                 [](int p, const PadStatusRecord& s) { PADInjectNextStatus(p, &s); });
    PadStatusRecord status[4];
    PADRead(status);
    return status[0].buttons;
  };
  ASSERT_TRUE(SetVirtualPadInput(0, "a", 1, error));
  EXPECT_EQ(frame(true), 0);  // the overlay takes the input
  EXPECT_EQ(frame(false), 0);  // closed with A held: blocked
  EXPECT_EQ(frame(false), 0);
  ASSERT_TRUE(SetVirtualPadInput(0, "a", 0, error));
  EXPECT_EQ(frame(false), 0);
  ASSERT_TRUE(SetVirtualPadInput(0, "a", 1, error));
  EXPECT_EQ(frame(false), PAD_BUTTON_A);
}

}  // namespace
