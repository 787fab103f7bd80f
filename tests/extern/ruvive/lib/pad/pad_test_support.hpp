#pragma once

// Helpers shared by the PAD tests: SDL started headless, SDL virtual gamepads that the tests
// press and move, a scripted keyboard behind the PAD's keyboard-state seam, and a scratch
// configuration folder.

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <SDL3/SDL.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "input.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"
#include "pad/controller_mapping.hpp"
#include "pad/keyboard_bindings.hpp"
#include "pad/pad.hpp"

namespace pad_test {

namespace fs = std::filesystem;

inline void ensure_sdl() {
  static const bool ok = [] {
    setenv("SDL_VIDEO_DRIVER", "dummy", 0);
    return SDL_Init(SDL_INIT_GAMEPAD | SDL_INIT_EVENTS);
  }();
  ASSERT_TRUE(ok) << SDL_GetError();
}

struct RumbleCall {
  uint16_t low, high;
};

// One SDL virtual gamepad with every button and axis, a light, rumble and (optionally) a gyro.
class VirtualPad {
 public:
  struct Options {
    std::string name = "Test Pad";
    uint16_t vendor = 0x1234;  // a device SDL does not know: a standard gamepad
    uint16_t product = 0x5678;
    bool gyro = false;
    bool no_misc3 = false;   // leave out SDL button 22
    const char* type = nullptr;  // gamepad type of the mapping, e.g. "switchpro"
  };
  VirtualPad() : VirtualPad(Options{}) {}
  explicit VirtualPad(const Options& o) {
    SDL_VirtualJoystickDesc d;
    SDL_INIT_INTERFACE(&d);
    d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    d.naxes = SDL_GAMEPAD_AXIS_COUNT;
    d.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    d.vendor_id = o.vendor;
    d.product_id = o.product;
    d.name = o.name.c_str();
    d.button_mask = (1u << SDL_GAMEPAD_BUTTON_COUNT) - 1;
    if (o.no_misc3) d.button_mask &= ~(1u << 22);
    d.axis_mask = (1u << SDL_GAMEPAD_AXIS_COUNT) - 1;
    d.userdata = this;
    d.Rumble = [](void* self, Uint16 low, Uint16 high) {
      static_cast<VirtualPad*>(self)->rumbles.push_back({low, high});
      return true;
    };
    d.SetLED = [](void* self, Uint8 r, Uint8 g, Uint8 b) {
      static_cast<VirtualPad*>(self)->lights.push_back({r, g, b});
      return true;
    };
    SDL_VirtualJoystickSensorDesc sensors[1] = {{SDL_SENSOR_GYRO, 100.0f}};
    if (o.gyro) {
      d.nsensors = 1;
      d.sensors = sensors;
    }
    id = SDL_AttachVirtualJoystick(&d);
    if (o.type) {
      char* mapping = SDL_GetGamepadMappingForID(id);
      SDL_AddGamepadMapping((std::string(mapping) + "type:" + o.type + ",").c_str());
      SDL_free(mapping);
    }
    EXPECT_NE(ruvive::input::add_controller(id), -1) << SDL_GetError();
    ControllerRecord* r = record();
    joystick = r ? SDL_GetGamepadJoystick(r->gamepad) : nullptr;
  }
  ~VirtualPad() {
    ruvive::input::remove_controller(id);
    SDL_DetachVirtualJoystick(id);
  }
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;

  // The pad's record in the kit's controller table, looked up afresh: records move when the table
  // changes.
  ControllerRecord* record() const {
    for (size_t i = 0; i < ruvive::input::controller_count(); ++i)
      if (ruvive::input::controller_at(i)->instance == int32_t(id)) return ruvive::input::controller_at(i);
    return nullptr;
  }
  int port() const { return SDL_GetGamepadPlayerIndex(record()->gamepad); }
  void set_port(int port) { SDL_SetGamepadPlayerIndex(record()->gamepad, port); }
  void button(int b, bool down) {
    SDL_SetJoystickVirtualButton(joystick, b, down);
    SDL_UpdateJoysticks();
  }
  void axis(int a, int16_t value) {
    SDL_SetJoystickVirtualAxis(joystick, a, value);
    SDL_UpdateJoysticks();
  }
  // Sets a trigger so that the gamepad reads `value` (0..32767); SDL maps the raw axis onto it.
  void trigger(int a, int value) { axis(a, int16_t(2 * value - 32767)); }
  void gyro(float x, float y, float z) {
    const float v[3] = {x, y, z};
    SDL_SendJoystickVirtualSensorData(joystick, SDL_SENSOR_GYRO, SDL_GetTicksNS(), v, 3);
    SDL_UpdateJoysticks();
  }

  SDL_JoystickID id = 0;
  SDL_Joystick* joystick = nullptr;
  std::vector<RumbleCall> rumbles;
  std::vector<std::array<uint8_t, 3>> lights;
};

// A scripted keyboard and mouse behind the PAD's keyboard-state seam.
struct Keyboard {
  static inline std::array<bool, SDL_SCANCODE_COUNT> keys{};
  static inline uint32_t mouse = 0;
  static ruvive::pad::KeyboardState state() { return {keys.data(), int(keys.size()), mouse}; }
  static void clear() {
    keys.fill(false);
    mouse = 0;
  }
};

using kit_test::LogLine;
using kit_test::LogRecorder;

class TempDir : public kit_test::TempDir {
 public:
  TempDir() : kit_test::TempDir("zk2-pad") {}
};

// Base fixture: a fresh PAD, no controllers, the scripted keyboard and a configuration folder.
class PadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_sdl();
    ruvive::input::reset_for_testing();
    ruvive::pad::detail::reset_pad_state();
    ruvive::pad::set_keyboard_state_source(&Keyboard::state);
    Keyboard::clear();
    ruvive::testing::set_user_folder(config.path().string().c_str());
  }
  void TearDown() override {
    ruvive::input::reset_for_testing();
    ruvive::pad::detail::reset_pad_state();
    ruvive::pad::set_keyboard_state_source(nullptr);
    ruvive::testing::set_user_folder(nullptr);
  }
  std::array<PadStatusRecord, 4> read() {
    std::array<PadStatusRecord, 4> s{};
    last_result = PADRead(s.data());
    return s;
  }
  TempDir config;
  uint32_t last_result = 0;
};

}  // namespace pad_test
