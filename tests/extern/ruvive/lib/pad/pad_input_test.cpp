#include "pad_test_support.hpp"

using namespace pad_test;
using ruvive::pad::PADClampCircle;
using ruvive::pad::PADClampOctagon;

namespace {

class PadInputTest : public PadTest {};

void bind(int port, uint16_t pad_button, int32_t key, int slot = 0) {
  KeyButtonBinding b{key, pad_button, 0};
  ASSERT_EQ(PADBindKeyToButton(port, slot, &b), 1);
}

void bind_axis(int port, uint16_t axis, int32_t key, int slot = 0) {
  KeyAxisBinding b{key, axis, 0};
  ASSERT_EQ(PADBindKeyToAxis(port, slot, &b), 1);
}

int32_t g_hook_calls = 0;
int32_t counting_hook(int32_t, uint32_t) {
  ++g_hook_calls;
  return 1;
}

}  // namespace

TEST_F(PadInputTest, ReadingBeforeInitEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::array<PadStatusRecord, 4> s{};
  EXPECT_DEATH(PADRead(s.data()), "PADRead called before PADInit\\(\\)!");
}

TEST_F(PadInputTest, AbsentPortsReportNoController) {
  PADInit();
  auto s = read();
  for (const PadStatusRecord& r : s) EXPECT_EQ(r.err, PAD_ERR_NO_CONTROLLER);
  s[0].stick_x = 127;
  s[0].trigger_l = 200;
  PADClampValues(s.data());
  EXPECT_EQ(s[0].stick_x, 127);  // records with an error are left alone
  EXPECT_EQ(s[0].trigger_l, 200);
  EXPECT_EQ(last_result, 0u);
}

TEST_F(PadInputTest, KeyboardPortReadsKeysAndMouseButtons) {
  PADInit();
  PADEnableKeyboardPort(1, true);
  auto s = read();
  EXPECT_EQ(s[1].err, 0);
  EXPECT_EQ(s[1].buttons, 0);
  EXPECT_EQ(s[1].stick_x, 0);
  EXPECT_EQ(s[1].stick_y, 0);

  bind(1, PAD_BUTTON_A, SDL_SCANCODE_SPACE);
  bind(1, PAD_BUTTON_B, SDL_SCANCODE_E, 1);  // secondary slot
  bind(1, PAD_TRIGGER_Z, -4);                // right mouse button
  bind_axis(1, PAD_AXIS_LEFT_X_POS, SDL_SCANCODE_D);
  bind_axis(1, PAD_AXIS_LEFT_X_NEG, SDL_SCANCODE_A);
  bind_axis(1, PAD_AXIS_LEFT_Y_POS, SDL_SCANCODE_W);
  bind_axis(1, PAD_AXIS_TRIGGER_R, SDL_SCANCODE_R);
  Keyboard::keys[SDL_SCANCODE_SPACE] = Keyboard::keys[SDL_SCANCODE_E] = true;
  Keyboard::keys[SDL_SCANCODE_D] = Keyboard::keys[SDL_SCANCODE_W] = Keyboard::keys[SDL_SCANCODE_R] = true;
  Keyboard::mouse = 4;
  s = read();
  EXPECT_EQ(s[1].buttons, PAD_BUTTON_A | PAD_BUTTON_B | PAD_TRIGGER_Z);
  EXPECT_EQ(s[1].stick_x, 127);
  EXPECT_EQ(s[1].stick_y, 127);
  EXPECT_EQ(s[1].trigger_r, 255);
  Keyboard::keys[SDL_SCANCODE_A] = true;  // both directions cancel
  s = read();
  EXPECT_EQ(s[1].stick_x, 0);
  EXPECT_EQ(s[0].err, PAD_ERR_NO_CONTROLLER);
}

TEST_F(PadInputTest, GamepadSticksWithTheDefaultMapping) {
  PADInit();
  VirtualPad pad;
  ASSERT_EQ(pad.port(), 0);
  PADSettingsOfPort(0)->use_dead_zones = 0;
  auto s = read();
  EXPECT_EQ(s[0].err, 0);
  EXPECT_EQ(s[0].stick_x, 0);
  EXPECT_EQ(s[0].stick_y, -1);  // a centred stick reads one step down
  EXPECT_EQ(last_result, 0x80000000u);

  struct Case {
    int16_t x, y;
    int8_t expect_x, expect_y;
  };
  const Case cases[] = {{32767, 0, 127, -1}, {-32768, 0, -127, -1}, {0, -32768, 0, 127},
                        {0, 32767, 0, -127}, {16384, 0, 64, -1},    {0, -16384, 0, 63}};
  for (const Case& c : cases) {
    pad.axis(SDL_GAMEPAD_AXIS_LEFTX, c.x);
    pad.axis(SDL_GAMEPAD_AXIS_LEFTY, c.y);
    s = read();
    EXPECT_EQ(s[0].stick_x, c.expect_x) << c.x << "," << c.y;
    EXPECT_EQ(s[0].stick_y, c.expect_y) << c.x << "," << c.y;
  }
  pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 0);
  pad.axis(SDL_GAMEPAD_AXIS_LEFTY, 0);
  pad.axis(SDL_GAMEPAD_AXIS_RIGHTX, -32768);
  s = read();
  EXPECT_EQ(s[0].substick_x, -127);

  // Dead zones on: small deflections read as centred, Y included.
  PADSettingsOfPort(0)->use_dead_zones = 1;
  pad.axis(SDL_GAMEPAD_AXIS_RIGHTX, 7000);
  pad.axis(SDL_GAMEPAD_AXIS_LEFTY, -7000);
  s = read();
  EXPECT_EQ(s[0].substick_x, 0);
  EXPECT_EQ(s[0].stick_y, 0);
  pad.axis(SDL_GAMEPAD_AXIS_RIGHTX, 9000);
  s = read();
  EXPECT_EQ(s[0].substick_x, 9000 * 2 / 512);
}

TEST_F(PadInputTest, GamepadWorksWithoutAConfigurationFolder) {
  ruvive::testing::set_user_folder(nullptr);
  PADInit();
  VirtualPad pad;
  pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  EXPECT_EQ(read()[0].buttons, PAD_BUTTON_A);
  EXPECT_TRUE(PADHasDefaultMapping(0));
}

// A record whose sign was changed in memory (the file loader admits only +1 and -1) still gives
// values within SDL's range at both ends: full deflections read as full, without overflow.
TEST_F(PadInputTest, AxisValuesStayInRangeWithAnyMultiplier) {
  PADInit();
  VirtualPad pad;
  PADEnsureMappingLoaded(pad.record());
  PADSettingsOfPort(0)->use_dead_zones = 0;
  // Left X reads (+X value) - (-X value); the -X mapping keeps its sign of -1.
  struct Case { int32_t sign; int16_t raw; int8_t expect_x; } cases[] = {
      {0x7FFFFFFF, -32768, -127},      // -32768 - 32767
      {0x7FFFFFFF, 32767, 127},        // 32767 - (-32767)
      {int32_t(0x80000000), -32768, 0},  // 32767 - 32767
      {int32_t(0x80000000), 32767, 0},   // -32768 - (-32767)
  };
  for (const Case& c : cases) {
    pad.record()->axis_mappings[PAD_AXIS_LEFT_X_POS].sign = c.sign;
    pad.axis(SDL_GAMEPAD_AXIS_LEFTX, c.raw);
    const int32_t value = ruvive::pad::PADAxisValue(*pad.record(), PAD_AXIS_LEFT_X_POS);
    EXPECT_GE(value, -32768);
    EXPECT_LE(value, 32767);
    auto s = read();
    EXPECT_EQ(s[0].stick_x, c.expect_x) << c.sign << " " << c.raw;
  }
}

TEST_F(PadInputTest, ButtonsExtensionBitsAndTriggers) {
  PADInit();
  VirtualPad pad;
  pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  pad.button(SDL_GAMEPAD_BUTTON_DPAD_LEFT, true);
  pad.button(SDL_GAMEPAD_BUTTON_BACK, true);
  pad.button(SDL_GAMEPAD_BUTTON_MISC3, true);
  pad.button(SDL_GAMEPAD_BUTTON_LEFT_PADDLE2, true);
  pad.button(SDL_GAMEPAD_BUTTON_TOUCHPAD, true);
  auto s = read();
  EXPECT_EQ(s[0].buttons, PAD_BUTTON_A | PAD_BUTTON_LEFT);
  EXPECT_EQ(s[0].extension, PAD_EXT_BACK | (PAD_EXT_MISC2 << 1) | PAD_EXT_LEFT_PADDLE2 | PAD_EXT_TOUCHPAD);

  // Analog L beyond the threshold presses L (emulated), and a pressed L reads exactly 180.
  pad.trigger(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32767);
  pad.trigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 20000);
  ASSERT_EQ(SDL_GetGamepadAxis(pad.record()->gamepad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER), 20000);
  s = read();
  EXPECT_TRUE(s[0].buttons & PAD_TRIGGER_L);
  EXPECT_EQ(s[0].trigger_l, 180);
  EXPECT_FALSE(s[0].buttons & PAD_TRIGGER_R);
  EXPECT_EQ(s[0].trigger_r, 20000 >> 7);
  PADSettingsOfPort(0)->emulate_triggers = 0;
  s = read();
  EXPECT_FALSE(s[0].buttons & PAD_TRIGGER_L);
  EXPECT_EQ(s[0].trigger_l, 255);

  // A keyboard L on the same port also gives 180 although the analog trigger reads 255.
  PADEnableKeyboardPort(0, true);
  bind(0, PAD_TRIGGER_L, SDL_SCANCODE_Q);
  Keyboard::keys[SDL_SCANCODE_Q] = true;
  s = read();
  EXPECT_EQ(s[0].trigger_l, 180);
}

TEST_F(PadInputTest, ReleaseLatchAfterBlockedInput) {
  PADInit();
  VirtualPad pad;
  pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  PADSettingsOfPort(0)->emulate_triggers = 0;
  pad.trigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 100 << 7);
  EXPECT_EQ(read()[0].buttons, PAD_BUTTON_A);

  PADSuspendInput(true);  // the overlay opens
  auto s = read();
  EXPECT_EQ(s[0].buttons, 0);
  EXPECT_EQ(s[0].trigger_r, 0);
  EXPECT_EQ(s[0].err, 0);
  PADSuspendInput(false);  // and closes while A and the trigger are still held

  for (int i = 0; i < 3; ++i) {
    s = read();
    EXPECT_EQ(s[0].buttons, 0);
    EXPECT_EQ(s[0].trigger_r, 0);
  }
  pad.button(SDL_GAMEPAD_BUTTON_EAST, true);  // new presses get through
  EXPECT_EQ(read()[0].buttons, PAD_BUTTON_B);
  pad.trigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 30 << 7);
  EXPECT_EQ(read()[0].trigger_r, 30);
  pad.trigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 100 << 7);
  EXPECT_EQ(read()[0].trigger_r, 100);
  pad.button(SDL_GAMEPAD_BUTTON_SOUTH, false);
  EXPECT_EQ(read()[0].buttons, PAD_BUTTON_B);
  pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  EXPECT_EQ(read()[0].buttons, PAD_BUTTON_A | PAD_BUTTON_B);
}

TEST_F(PadInputTest, InjectedStatuses) {
  PADInit();
  PadStatusRecord in{};
  in.buttons = PAD_BUTTON_X;
  in.stick_x = -100;
  in.trigger_l = 50;
  in.analog_a = 9;
  in.err = -1;
  in.extension = 0x1;
  PADInjectStatus(2, &in);
  auto s = read();
  EXPECT_EQ(s[2].err, 0);  // the injection makes the port present
  EXPECT_EQ(s[2].buttons, PAD_BUTTON_X);
  EXPECT_EQ(s[2].stick_x, -100);
  EXPECT_EQ(s[2].analog_a, 9);
  EXPECT_EQ(s[2].extension, 1u);

  // Merged with a keyboard port, or replacing it.
  PADEnableKeyboardPort(2, true);
  bind(2, PAD_BUTTON_Y, SDL_SCANCODE_Y);
  bind_axis(2, PAD_AXIS_LEFT_X_POS, SDL_SCANCODE_D);
  Keyboard::keys[SDL_SCANCODE_Y] = Keyboard::keys[SDL_SCANCODE_D] = true;
  s = read();
  EXPECT_EQ(s[2].buttons, PAD_BUTTON_X | PAD_BUTTON_Y);
  EXPECT_EQ(s[2].stick_x, 127);  // the larger deflection wins
  PADSetInjectedStatusReplaces(2, true);
  s = read();
  EXPECT_EQ(s[2].buttons, PAD_BUTTON_X);
  EXPECT_EQ(s[2].stick_x, -100);
  PADClearAllInjectedStatuses();
  s = read();
  EXPECT_EQ(s[2].buttons, PAD_BUTTON_Y);

  // One-shot statuses: used once; one with an error does not make an absent port present.
  PadStatusRecord once{};
  once.buttons = PAD_BUTTON_START;
  PADInjectNextStatus(3, &once);
  s = read();
  EXPECT_EQ(s[3].err, 0);
  EXPECT_EQ(s[3].buttons, PAD_BUTTON_START);
  EXPECT_EQ(read()[3].err, PAD_ERR_NO_CONTROLLER);
  once.err = -1;
  PADInjectNextStatus(3, &once);
  EXPECT_EQ(read()[3].err, PAD_ERR_NO_CONTROLLER);
  // On a present port a one-shot replaces the keyboard's reading whatever its error byte.
  PADInjectNextStatus(2, &once);
  s = read();
  EXPECT_EQ(s[2].err, 0);
  EXPECT_EQ(s[2].buttons, PAD_BUTTON_START);
  PADInjectNextStatus(2, &once);
  PADInjectNextStatus(2, nullptr);
  EXPECT_EQ(read()[2].buttons, PAD_BUTTON_Y);
  PADInjectStatus(7, &in);  // out of range: ignored
}

TEST_F(PadInputTest, RumbleCommandsAndHook) {
  PADInit();
  VirtualPad pad;
  PADSetRumble(0, PAD_MOTOR_RUMBLE);
  PADSetRumble(0, PAD_MOTOR_STOP_HARD);
  ASSERT_TRUE(PADSetRumbleStrength(0, 1000, 2000));
  uint16_t low = 0, high = 0;
  ASSERT_TRUE(PADGetRumbleStrength(0, &low, &high));
  EXPECT_EQ(low, 1000);
  PADSetRumbleAll(PAD_MOTOR_RUMBLE, PAD_MOTOR_RUMBLE, 7, 7);
  ASSERT_EQ(pad.rumbles.size(), 3u);
  EXPECT_EQ(pad.rumbles[0].low, 32767);
  EXPECT_EQ(pad.rumbles[0].high, 32767);
  EXPECT_EQ(pad.rumbles[1].low, 0);
  EXPECT_EQ(pad.rumbles[1].high, 0);
  EXPECT_EQ(pad.rumbles[2].low, 1000);
  EXPECT_EQ(pad.rumbles[2].high, 2000);

  g_hook_calls = 0;
  EXPECT_EQ(PADSetRumbleHook(&counting_hook), nullptr);
  PADSetRumble(0, PAD_MOTOR_RUMBLE);
  EXPECT_EQ(g_hook_calls, 1);
  EXPECT_EQ(pad.rumbles.size(), 3u);
  EXPECT_EQ(PADSetRumbleHook(nullptr), &counting_hook);
}

TEST_F(PadInputTest, NativeAdapterRumbleCodes) {
  PADInit();
  VirtualPad::Options o;
  o.vendor = ruvive::input::kAdapterVendorId;
  o.product = ruvive::input::kAdapterProductId;
  VirtualPad pad(o);
  ASSERT_TRUE(PADIsNativeAdapter(0));
  EXPECT_FALSE(PADCanSetRumbleStrength(0));
  PADSetRumble(0, PAD_MOTOR_RUMBLE);
  PADSetRumble(0, PAD_MOTOR_STOP);
  ASSERT_EQ(pad.rumbles.size(), 2u);
  EXPECT_EQ(pad.rumbles[0].low, 1);
  EXPECT_EQ(pad.rumbles[0].high, 1);
  EXPECT_EQ(pad.rumbles[1].low, 0);
  EXPECT_EQ(pad.rumbles[1].high, 1);
  EXPECT_EQ(PADDeviceTypeOfPort(0), 0x8B100000u);
  EXPECT_EQ(PADDeviceTypeOfPort(1), 8u);
}

TEST_F(PadInputTest, ClampOctagonAndCircle) {
  int8_t x = 127, y = 127;
  PADClampOctagon(x, y, 72, 40, 15);
  EXPECT_EQ(x, 40);
  EXPECT_EQ(y, 40);
  x = -128, y = 0;
  PADClampOctagon(x, y, 72, 40, 15);
  EXPECT_EQ(x, -72);
  EXPECT_EQ(y, 0);
  x = 15, y = -15;
  PADClampOctagon(x, y, 72, 40, 15);
  EXPECT_EQ(x, 0);
  x = 127, y = 127;
  PADClampCircle(x, y, 56, 15);
  EXPECT_EQ(x, 39);  // 112 * 56 / 158
  EXPECT_EQ(y, 39);
  x = 14, y = -20;
  PADClampCircle(x, y, 56, 15);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, -5);

  std::array<PadStatusRecord, 4> s{};
  s[0].trigger_l = 255;
  s[0].trigger_r = 30;
  s[0].substick_x = 127;
  s[1].trigger_l = 100;
  PADClampValues(s.data());
  EXPECT_EQ(s[0].trigger_l, 150);
  EXPECT_EQ(s[0].trigger_r, 0);
  EXPECT_EQ(s[0].substick_x, 59);
  EXPECT_EQ(s[1].trigger_l, 70);
}

// The per-tick clamp (fixed sticks, tables) against the general octagon clamp on every pair of
// raw values, and the triggers against their rule on every byte.
TEST_F(PadInputTest, ClampValuesMatchesTheOctagonOnEveryInput) {
  for (int x = -128; x < 128; ++x)
    for (int y = -128; y < 128; ++y) {
      std::array<PadStatusRecord, 4> s{};
      s[0].stick_x = s[0].substick_x = int8_t(x);
      s[0].stick_y = s[0].substick_y = int8_t(y);
      s[0].trigger_l = uint8_t(x);
      s[0].trigger_r = uint8_t(y);
      s[1] = s[0];
      s[1].err = PAD_ERR_NO_CONTROLLER;
      PADClampValues(s.data());
      int8_t mx = int8_t(x), my = int8_t(y), cx = int8_t(x), cy = int8_t(y);
      PADClampOctagon(mx, my, 72, 40, 15);
      PADClampOctagon(cx, cy, 59, 31, 15);
      ASSERT_EQ(s[0].stick_x, mx) << x << "," << y;
      ASSERT_EQ(s[0].stick_y, my) << x << "," << y;
      ASSERT_EQ(s[0].substick_x, cx) << x << "," << y;
      ASSERT_EQ(s[0].substick_y, cy) << x << "," << y;
      auto trigger = [](int raw) { return raw > 30 ? std::min(raw, 180) - 30 : 0; };
      ASSERT_EQ(s[0].trigger_l, trigger(uint8_t(x)));
      ASSERT_EQ(s[0].trigger_r, trigger(uint8_t(y)));
      ASSERT_EQ(s[1].stick_x, int8_t(x));  // a port with an error is left alone
    }
}

TEST_F(PadInputTest, LightColourIsSentAtTheNextRead) {
  PADInit();
  VirtualPad pad;
  ASSERT_TRUE(PADHasLight(0));
  read();
  ASSERT_EQ(pad.lights.size(), 1u);  // the initial white
  EXPECT_EQ(pad.lights[0], (std::array<uint8_t, 3>{255, 255, 255}));
  EXPECT_EQ(PADSetLightColor(0, 10, 20, 30), 1);
  EXPECT_EQ(PADSetLightColor(3, 10, 20, 30), 0);
  EXPECT_EQ(pad.lights.size(), 1u);
  read();
  read();
  ASSERT_EQ(pad.lights.size(), 2u);
  EXPECT_EQ(pad.lights[1], (std::array<uint8_t, 3>{10, 20, 30}));
  uint8_t r = 0, g = 0, b = 0;
  EXPECT_TRUE(PADGetLightColor(0, &r, &g, &b));
  EXPECT_EQ(g, 20);
}

TEST_F(PadInputTest, PortsAndAssignment) {
  PADInit();
  VirtualPad first, second;
  EXPECT_EQ(PADControllerCount(), 2u);
  EXPECT_EQ(first.port(), 0);
  EXPECT_EQ(second.port(), 1);
  EXPECT_EQ(PADIndexOfPort(1), 1);
  EXPECT_STREQ(PADControllerName(0), "Test Pad");
  EXPECT_EQ(PADControllerOfPort(5), nullptr);

  PADAssignControllerToPort(1, 0);  // the second pad takes port 0; the first loses it
  EXPECT_EQ(second.port(), 0);
  EXPECT_EQ(first.port(), -1);
  const auto& preferences = ruvive::input::port_preferences();
  EXPECT_EQ(preferences.ports[1].kind, ruvive::input::kPortEmpty);
  EXPECT_EQ(preferences.ports[0].kind, ruvive::input::kPortOwned);
  char guid[33] = {};
  SDL_GUIDToString(SDL_GetGamepadGUIDForID(second.id), guid, sizeof guid);
  EXPECT_EQ(preferences.ports[0].guid, guid);
  second.button(SDL_GAMEPAD_BUTTON_NORTH, true);
  auto s = read();
  EXPECT_EQ(s[0].buttons, PAD_BUTTON_Y);
  EXPECT_EQ(s[1].err, PAD_ERR_NO_CONTROLLER);

  PADReleasePort(0);
  EXPECT_EQ(second.port(), -1);
  EXPECT_EQ(read()[0].err, PAD_ERR_NO_CONTROLLER);
  uint16_t vendor = 1, product = 1;
  PADVendorProductOfPort(0, &vendor, &product);
  EXPECT_EQ(vendor, 0);
  first.set_port(3);
  PADVendorProductOfPort(3, &vendor, &product);
  EXPECT_EQ(vendor, 0x1234);
  EXPECT_EQ(product, 0x5678);
  float level = 0;
  EXPECT_EQ(PADBatteryLevel(2, &level), -1);
  EXPECT_EQ(PADGamepadTypeOfPort(3), SDL_GAMEPAD_TYPE_STANDARD);
  EXPECT_EQ(PADGamepadTypeOfPort(2), -1);
}

TEST_F(PadInputTest, NativeStateAndCapture) {
  PADInit();
  VirtualPad pad;
  pad.button(SDL_GAMEPAD_BUTTON_START, true);
  pad.trigger(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32000);
  pad.trigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 20000);
  pad.axis(SDL_GAMEPAD_AXIS_RIGHTY, -20000);
  PadNativeState st;
  ASSERT_EQ(PADReadNativeState(0, &st), 1);
  EXPECT_EQ(st.buttons, (1u << SDL_GAMEPAD_BUTTON_START) | (1u << 26) | (1u << 27) | (1u << 28));
  EXPECT_EQ(st.axes[SDL_GAMEPAD_AXIS_RIGHTY], -20000);
  EXPECT_EQ(PADReadNativeState(1, &st), 0);
  EXPECT_EQ(st.buttons, 0u);
  EXPECT_EQ(PADFirstPressedNativeButton(0), SDL_GAMEPAD_BUTTON_START);
  int32_t axis = 0, sign = 0;
  PADFirstDeflectedNativeAxis(0, &axis, &sign);
  EXPECT_EQ(axis, SDL_GAMEPAD_AXIS_RIGHTY);
  EXPECT_EQ(sign, -1);
  pad.axis(SDL_GAMEPAD_AXIS_RIGHTY, 0);
  PADFirstDeflectedNativeAxis(0, &axis, &sign);
  EXPECT_EQ(axis, SDL_GAMEPAD_AXIS_LEFT_TRIGGER);
  PADFirstDeflectedNativeAxis(2, &axis, &sign);
  EXPECT_EQ(axis, -1);
  EXPECT_EQ(sign, 1);
}

TEST_F(PadInputTest, GamepadSensorsAndMissingFallback) {
  PADInit();
  VirtualPad::Options o;
  o.gyro = true;
  VirtualPad pad(o);
  EXPECT_TRUE(PADHasSensor(0, 2));
  EXPECT_FALSE(PADHasSensor(0, 1));  // no accelerometer and none on this machine
  EXPECT_TRUE(PADEnableSensor(0, 2, true));
  pad.gyro(0.5f, -1.0f, 2.0f);
  float data[3] = {};
  ASSERT_TRUE(PADReadSensor(0, 2, data, 3));
  EXPECT_FLOAT_EQ(data[1], -1.0f);
  EXPECT_FALSE(PADReadSensor(1, 2, data, 3));
  EXPECT_FALSE(PADReadSensor(0, 2, data, 0));
}

TEST_F(PadInputTest, RawAxesOfTheNativeAdapterAreCalibrated) {
  PADInit();
  VirtualPad::Options o;
  o.vendor = ruvive::input::kAdapterVendorId;
  o.product = ruvive::input::kAdapterProductId;
  VirtualPad pad(o);
  SDL_SetBooleanProperty(SDL_GetJoystickProperties(pad.joystick), "SDL.joystick.cap.raw_axes", true);
  pad.axis(0, 10 * 256);  // resting a little to the right
  pad.axis(4, -100 * 256);
  auto s = read();  // the first read takes the resting position as the origin
  EXPECT_EQ(s[0].stick_x, 0);
  EXPECT_EQ(s[0].trigger_l, 0);
  pad.axis(0, 127 * 256);
  pad.axis(1, -128 * 256);
  pad.axis(4, 50 * 256);
  s = read();
  EXPECT_EQ(s[0].stick_x, 117);
  EXPECT_EQ(s[0].stick_y, -128);  // the raw path keeps -128
  EXPECT_EQ(s[0].trigger_l, 150);
}
