#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "pad_test_support.hpp"

using namespace pad_test;

namespace {

constexpr size_t kRecord = 266;

class ControllerMappingTest : public PadTest {
 protected:
  std::vector<uint8_t> read_bytes(const fs::path& p) const {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  void write_bytes(const fs::path& p, const std::vector<uint8_t>& b) const {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  fs::path file(const std::string& name, uint16_t vendor = 0x1234, uint16_t product = 0x5678) const {
    return config.path() / fmt::format("{}_{:04X}_{:04X}.controller", name, vendor, product);
  }
};

void put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, uint16_t(x));
  put16(v, uint16_t(x >> 16));
}

struct MappingDesc {
  PadSettingsBlock settings{1, 0, 1234, 2345, 3456, 4567};
  PadDefaultMapping map{};
};

MappingDesc desc_with_defaults() {
  MappingDesc s;
  PADGetDefaultMapping(&s.map, 1);
  return s;
}

void append_record(std::vector<uint8_t>& out, const MappingDesc& s) {
  out.push_back(s.settings.emulate_triggers);
  out.push_back(s.settings.use_dead_zones);
  put16(out, s.settings.stick_dead_zone);
  put16(out, s.settings.substick_dead_zone);
  put16(out, s.settings.left_trigger_activation);
  put16(out, s.settings.right_trigger_activation);
  for (const PadButtonMapping& b : s.map.buttons) {
    put32(out, uint32_t(b.native_button));
    put16(out, b.pad_button);
    put16(out, 0);
  }
  for (const PadAxisMapping& a : s.map.axes) {
    put32(out, uint32_t(a.native_axis));
    put32(out, uint32_t(a.sign));
    put32(out, uint32_t(a.native_button));
    put16(out, a.pad_axis);
    put16(out, 0);
  }
}

std::vector<uint8_t> header(uint32_t version, bool per_port) {
  std::vector<uint8_t> h;
  put32(h, 0x4C525443);
  put32(h, version);
  h.push_back(per_port ? 1 : 0);
  h.resize(32, 0);
  return h;
}

std::vector<uint8_t> single_file(uint32_t version, const MappingDesc& s, uint16_t low, uint16_t high, uint8_t flag) {
  std::vector<uint8_t> f = header(version, false);
  append_record(f, s);
  put16(f, low);
  put16(f, high);
  if (version >= 4) f.push_back(flag);
  return f;
}

}  // namespace

TEST_F(ControllerMappingTest, DefaultTablesPerLayoutType) {
  struct Case {
    int32_t type;
    int entry;
    int32_t native;
    uint16_t pad;
  };
  const Case cases[] = {
      {1, 0, SDL_GAMEPAD_BUTTON_SOUTH, PAD_BUTTON_A},  {1, 6, -1, PAD_TRIGGER_L},
      {5, 1, SDL_GAMEPAD_BUTTON_EAST, PAD_BUTTON_B},   {7, 0, SDL_GAMEPAD_BUTTON_EAST, PAD_BUTTON_A},
      {10, 3, SDL_GAMEPAD_BUTTON_WEST, PAD_BUTTON_Y},  {11, 1, SDL_GAMEPAD_BUTTON_EAST, PAD_BUTTON_X},
      {11, 7, 23, PAD_TRIGGER_R},                      {12, 5, SDL_GAMEPAD_BUTTON_BACK, PAD_TRIGGER_Z},
      {12, 6, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, PAD_TRIGGER_L}, {0, 0, SDL_GAMEPAD_BUTTON_SOUTH, PAD_BUTTON_A},
      {99, 2, SDL_GAMEPAD_BUTTON_WEST, PAD_BUTTON_X},  {1, 11, SDL_GAMEPAD_BUTTON_DPAD_RIGHT, PAD_BUTTON_RIGHT},
  };
  for (const Case& c : cases) {
    PadDefaultMapping m;
    PADGetDefaultMapping(&m, c.type);
    EXPECT_EQ(m.buttons[c.entry].native_button, c.native) << c.type << "/" << c.entry;
    EXPECT_EQ(m.buttons[c.entry].pad_button, c.pad) << c.type << "/" << c.entry;
    EXPECT_EQ(m.axes[2].native_axis, SDL_GAMEPAD_AXIS_LEFTY);
    EXPECT_EQ(m.axes[2].sign, -1);
    EXPECT_EQ(m.axes[9].native_axis, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER);
  }
}

TEST_F(ControllerMappingTest, DefaultTablesCanChangeOnlyBeforeInit) {
  PadDefaultMapping m;
  PADGetDefaultMapping(&m, 1);
  m.buttons[0].native_button = SDL_GAMEPAD_BUTTON_NORTH;
  PADSetDefaultMapping(m.buttons, 1);
  PADSetDefaultMapping(m.buttons, 13);  // ignored
  PADInit();
  VirtualPad pad;
  pad.button(SDL_GAMEPAD_BUTTON_NORTH, true);
  EXPECT_EQ(read()[0].buttons, PAD_BUTTON_A | PAD_BUTTON_Y);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(PADSetDefaultMapping(m.buttons, 1), "PADSetDefaultMapping called after PADInit\\(\\)!");
}

TEST_F(ControllerMappingTest, VirtualJoysticksKeepTheirDefaults) {
  MappingDesc s = desc_with_defaults();
  std::swap(s.map.buttons[0].native_button, s.map.buttons[1].native_button);
  write_bytes(file("Test Pad"), single_file(4, s, 1, 2, 0));
  PADInit();
  VirtualPad pad;
  EXPECT_TRUE(PADHasDefaultMapping(0));
  PadButtonMapping m{SDL_GAMEPAD_BUTTON_NORTH, PAD_BUTTON_A, 0};
  PADRemapButton(0, &m);
  EXPECT_TRUE(PADHasDefaultMapping(0));
  PADStoreMaps();
  EXPECT_EQ(read_bytes(file("Test Pad")), single_file(4, s, 1, 2, 0));  // not rewritten
}

TEST_F(ControllerMappingTest, StoreAndLoadRoundTrip) {
  ruvive::pad::detail::treat_virtual_controllers_as_devices(true);
  PADInit();
  {
    VirtualPad pad;
    uint32_t count = 0;
    ASSERT_NE(PADButtonMapOfPort(0, &count), nullptr);
    EXPECT_EQ(count, 12u);
    PadButtonMapping remap{SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, PAD_TRIGGER_L, 0};
    PADRemapButton(0, &remap);
    PadAxisMapping axis{-1, 1, SDL_GAMEPAD_BUTTON_LEFT_STICK, PAD_AXIS_TRIGGER_R, 0};
    PADRemapAxis(0, &axis);
    PADSettingsOfPort(0)->stick_dead_zone = 4321;
    ASSERT_TRUE(PADSetRumbleStrength(0, 111, 222));
    EXPECT_FALSE(PADHasDefaultMapping(0));
    PADStoreMaps();
  }
  const std::vector<uint8_t> stored = read_bytes(file("Test Pad"));
  ASSERT_EQ(stored.size(), 32u + kRecord + 5);
  EXPECT_EQ(std::memcmp(stored.data(), "CTRL", 4), 0);
  EXPECT_EQ(stored[4], 4);
  EXPECT_EQ(stored[8], 0);
  EXPECT_TRUE(fs::exists(config.path() / "keyboard_bindings.dat"));  // stored along with the maps

  VirtualPad again;
  uint32_t count = 0;
  PadButtonMapping* buttons = PADButtonMapOfPort(0, &count);
  ASSERT_NE(buttons, nullptr);
  EXPECT_EQ(buttons[6].native_button, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER);
  PadAxisMapping* axes = PADAxisMapOfPort(0, &count);
  EXPECT_EQ(axes[9].native_axis, -1);
  EXPECT_EQ(axes[9].native_button, SDL_GAMEPAD_BUTTON_LEFT_STICK);
  EXPECT_EQ(PADSettingsOfPort(0)->stick_dead_zone, 4321);
  uint16_t low = 0, high = 0;
  ASSERT_TRUE(PADGetRumbleStrength(0, &low, &high));
  EXPECT_EQ(low, 111);
  EXPECT_EQ(high, 222);

  // The shoulder now presses L, and the right trigger follows the stick click.
  again.button(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, true);
  again.button(SDL_GAMEPAD_BUTTON_LEFT_STICK, true);
  auto s = read();
  EXPECT_TRUE(s[0].buttons & PAD_TRIGGER_L);
  EXPECT_EQ(s[0].trigger_l, 180);
  EXPECT_TRUE(s[0].buttons & PAD_TRIGGER_R);  // emulated from the full trigger value
  EXPECT_EQ(s[0].trigger_r, 180);
  // A trigger source that a button mapping other than L or R uses reads 0: here Z's shoulder.
  PadAxisMapping z_axis{-1, 1, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, PAD_AXIS_TRIGGER_R, 0};
  PADRemapAxis(0, &z_axis);
  again.button(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, true);
  s = read();
  EXPECT_TRUE(s[0].buttons & PAD_TRIGGER_Z);
  EXPECT_EQ(s[0].trigger_r, 0);

  PADResetAxisMap(0);
  EXPECT_TRUE(PADHasDefaultMapping(0));
}

TEST_F(ControllerMappingTest, FileVersionsAndTheFlagByte) {
  ruvive::pad::detail::treat_virtual_controllers_as_devices(true);
  PADInit();
  const MappingDesc s = desc_with_defaults();
  write_bytes(file("Test Pad"), single_file(3, s, 10, 20, 1));
  {
    VirtualPad pad;
    pad.record()->flag_byte = 0;
    PADEnsureMappingLoaded(pad.record());
    EXPECT_EQ(pad.record()->flag_byte, 0);  // version 3 carries no flag byte
    EXPECT_EQ(pad.record()->rumble_low, 10);
    EXPECT_EQ(pad.record()->settings.stick_dead_zone, 1234);
  }
  write_bytes(file("Test Pad"), single_file(4, s, 10, 20, 7));
  VirtualPad pad;
  PADEnsureMappingLoaded(pad.record());
  EXPECT_EQ(pad.record()->flag_byte, 1);
  uint8_t flag = 9;
  EXPECT_FALSE(PADGetControllerFlag(0, &flag));
}

TEST_F(ControllerMappingTest, DamagedFilesAreRepairedOrIgnored) {
  ruvive::pad::detail::treat_virtual_controllers_as_devices(true);
  PADInit();
  LogRecorder log;
  MappingDesc s = desc_with_defaults();
  s.map.buttons[0].native_button = SDL_GAMEPAD_BUTTON_NORTH;
  // Damaged axis records: an id out of order, a sign other than +1 or -1 (it multiplies the axis
  // value), an axis the gamepad does not have.
  const std::function<void(PadAxisMapping&)> axis_damage[] = {
      [](PadAxisMapping& a) { a.pad_axis = 7; },
      [](PadAxisMapping& a) { a.sign = 0x7FFFFFFF; },
      [](PadAxisMapping& a) { a.sign = 0; },
      [](PadAxisMapping& a) { a.native_axis = 99; },
      [](PadAxisMapping& a) { a.native_button = 5267712; },  // a button the PAD cannot read
  };
  for (const auto& damage : axis_damage) {
    MappingDesc bad_axes = s;
    damage(bad_axes.map.axes[4]);
    write_bytes(file("Test Pad"), single_file(4, bad_axes, 1, 2, 0));
    log.lines.clear();
    VirtualPad pad;
    PADEnsureMappingLoaded(pad.record());
    EXPECT_TRUE(log.contains("__PADLoadMapping port=0: corrupt axis data in file, resetting axes to defaults"));
    EXPECT_EQ(pad.record()->button_mappings[0].native_button, SDL_GAMEPAD_BUTTON_NORTH);  // buttons kept
    EXPECT_EQ(pad.record()->axis_mappings[4].pad_axis, 4);
    EXPECT_EQ(pad.record()->axis_mappings[4].sign, 1);
    EXPECT_EQ(pad.record()->axis_mappings[4].native_axis, SDL_GAMEPAD_AXIS_RIGHTX);
  }
  // Damaged button records: no console button, several console buttons at once, a bit the console
  // pad does not have, a native button the PAD cannot read.
  const std::function<void(PadButtonMapping&)> button_damage[] = {
      [](PadButtonMapping& b) { b.pad_button = 0; },
      [](PadButtonMapping& b) { b.pad_button = 0x3D00; },
      [](PadButtonMapping& b) { b.pad_button = 0x8000; },
      [](PadButtonMapping& b) { b.native_button = 5267712; },
      [](PadButtonMapping& b) { b.native_button = 26; },
  };
  for (const auto& damage : button_damage) {
    MappingDesc bad_buttons = s;
    damage(bad_buttons.map.buttons[5]);
    write_bytes(file("Test Pad"), single_file(4, bad_buttons, 1, 2, 0));
    log.lines.clear();
    VirtualPad pad;
    PADEnsureMappingLoaded(pad.record());
    EXPECT_TRUE(log.contains("__PADLoadMapping port=0: corrupt button data in file, resetting buttons to defaults"));
    EXPECT_EQ(pad.record()->button_mappings[0].native_button, SDL_GAMEPAD_BUTTON_SOUTH);
    EXPECT_EQ(pad.record()->settings.stick_dead_zone, 1234);
  }

  struct Case {
    std::vector<uint8_t> bytes;
    std::string message;
  };
  std::vector<uint8_t> magic = single_file(4, s, 1, 2, 0);
  magic[0] = 'X';
  std::vector<uint8_t> version = single_file(4, s, 1, 2, 0);
  version[4] = 9;
  std::vector<uint8_t> short_header = single_file(4, s, 1, 2, 0);
  short_header.resize(8);
  std::vector<uint8_t> short_record = single_file(4, s, 1, 2, 0);
  short_record.resize(32 + 200);
  const std::string shown = file("Test Pad").string();
  const Case cases[] = {
      {magic, "Invalid controller mapping magic!"},
      {version, "Invalid controller mapping version! (Expected 3..4, found 9)"},
      {short_header, "Unable to read controller bindings header! Path: \"" + shown + "\""},
      {short_record, "Unable to read controller bindings! Path: \"" + shown + "\""},
  };
  for (const Case& c : cases) {
    write_bytes(file("Test Pad"), c.bytes);
    VirtualPad pad;
    PADEnsureMappingLoaded(pad.record());
    EXPECT_TRUE(log.contains(c.message)) << c.message;
    EXPECT_TRUE(PADHasDefaultMapping(0)) << c.message;
    EXPECT_EQ(pad.record()->settings.stick_dead_zone, 8000) << c.message;
  }
}

TEST_F(ControllerMappingTest, NameKeyUsesTheNewestFileOfTheDevice) {
  ruvive::pad::detail::treat_virtual_controllers_as_devices(true);
  PADInit();
  MappingDesc older = desc_with_defaults(), newer = desc_with_defaults();
  older.settings.stick_dead_zone = 1111;
  newer.settings.stick_dead_zone = 2222;
  write_bytes(file("Pad"), single_file(4, older, 1, 2, 0));
  write_bytes(file("Other"), single_file(4, newer, 1, 2, 0));
  write_bytes(file("#skip"), single_file(4, older, 1, 2, 0));
  write_bytes(file("Else", 0x045E, 0x028E), single_file(4, older, 1, 2, 0));  // another device
  fs::last_write_time(file("Pad"), fs::file_time_type::clock::now() - std::chrono::hours(2));
  fs::last_write_time(file("#skip"), fs::file_time_type::clock::now() + std::chrono::hours(2));
  LogRecorder log;
  VirtualPad::Options o;
  o.name = "#steam-key";
  {
    VirtualPad pad(o);
    PADEnsureMappingLoaded(pad.record());
    EXPECT_EQ(pad.record()->settings.stick_dead_zone, 2222);
  }
  VirtualPad pad(o);
  PADEnsureMappingLoaded(pad.record());
  const std::string line = "Controller reports Steam's name key \"#steam-key\"; using its mappings in \"" +
                           file("Other").filename().string() + "\"";
  EXPECT_EQ(log.count(line), 1);
}

TEST_F(ControllerMappingTest, PerPortFileKeepsTheOtherPortsRecords) {
  ruvive::pad::detail::treat_virtual_controllers_as_devices(true);
  PADInit();
  const uint16_t v = ruvive::input::kAdapterVendorId, p = ruvive::input::kAdapterProductId;
  std::vector<uint8_t> f = header(4, true);
  for (int port = 0; port < 4; ++port) {
    MappingDesc s = desc_with_defaults();
    s.settings.stick_dead_zone = uint16_t(1000 + port);
    append_record(f, s);
  }
  write_bytes(file("Adapter", v, p), f);
  VirtualPad::Options o;
  o.name = "Adapter";
  o.vendor = v;
  o.product = p;
  VirtualPad pad(o);
  pad.set_port(2);
  PADEnsureMappingLoaded(pad.record());
  EXPECT_EQ(pad.record()->settings.stick_dead_zone, 1002);
  pad.record()->settings.stick_dead_zone = 4242;
  PADStoreMaps();
  const std::vector<uint8_t> after = read_bytes(file("Adapter", v, p));
  ASSERT_EQ(after.size(), f.size());
  for (int port : {0, 1, 3})
    EXPECT_TRUE(std::equal(f.begin() + 32 + port * kRecord, f.begin() + 32 + (port + 1) * kRecord,
                           after.begin() + 32 + port * kRecord))
        << port;
  EXPECT_EQ(after[32 + 2 * kRecord + 2] | after[32 + 2 * kRecord + 3] << 8, 4242);
}

TEST_F(ControllerMappingTest, DeviceNamesCannotLeaveTheConfigurationFolder) {
  ruvive::pad::detail::treat_virtual_controllers_as_devices(true);
  const fs::path folder = config.path() / "a" / "b" / "cfg";
  fs::create_directories(folder);
  ruvive::testing::set_user_folder(folder.string().c_str());
  PADInit();
  VirtualPad::Options o;
  o.name = "../../up/..\\x";
  VirtualPad pad(o);
  PADEnsureMappingLoaded(pad.record());
  PADStoreMaps();
  EXPECT_TRUE(fs::exists(folder / "upx_1234_5678.controller"));
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(config.path()))
    files += e.path().extension() == ".controller";
  EXPECT_EQ(files, 1u);
  EXPECT_EQ(ruvive::pad::sanitize_mapping_name("a/b\\c..d...e"), "abcd.e");
}

TEST_F(ControllerMappingTest, MissingTriggerClicksAreDropped) {
  PADInit();
  VirtualPad::Options o;
  o.no_misc3 = true;
  o.name = "Clickless";
  VirtualPad pad(o);
  pad.record()->button_mappings[6] = {22, PAD_TRIGGER_L, 0};
  pad.record()->button_mappings[7] = {23, PAD_TRIGGER_R, 0};
  pad.record()->button_mappings[0] = {22, PAD_BUTTON_A, 0};
  LogRecorder log;
  PADDropMissingTriggerClicks(pad.record());
  EXPECT_EQ(pad.record()->button_mappings[6].native_button, -1);
  EXPECT_EQ(pad.record()->button_mappings[7].native_button, -1);
  EXPECT_EQ(pad.record()->button_mappings[0].native_button, 22);
  EXPECT_EQ(log.count("Clickless has no trigger click: L and R follow the analog triggers"), 1);
  PADDropMissingTriggerClicks(pad.record());
  EXPECT_EQ(log.count("Clickless has no trigger click: L and R follow the analog triggers"), 1);
}

TEST_F(ControllerMappingTest, LayoutTypeTwelveUsesItsTable) {
  PADInit();
  VirtualPad::Options o;
  o.type = "switchpro";
  o.vendor = 0x0F0D;
  o.product = 0x2073;
  VirtualPad pad(o);
  EXPECT_EQ(PADLayoutTypeOfIndex(0), PAD_LAYOUT_TYPE7_2073);
  EXPECT_EQ(pad.record()->settings.emulate_triggers, 0);
  pad.button(SDL_GAMEPAD_BUTTON_BACK, true);
  pad.button(SDL_GAMEPAD_BUTTON_EAST, true);
  EXPECT_EQ(read()[0].buttons, PAD_TRIGGER_Z | PAD_BUTTON_X);
}

TEST_F(ControllerMappingTest, AnalogTriggerUsedAsAButton) {
  PadDefaultMapping m;
  PADGetDefaultMapping(&m, 1);
  m.buttons[0].native_button = PAD_NATIVE_LEFT_TRIGGER;   // A on the left trigger
  m.buttons[7].native_button = PAD_NATIVE_RIGHT_TRIGGER;  // R on the right trigger
  PADSetDefaultMapping(m.buttons, 1);
  PADInit();
  VirtualPad pad;
  pad.trigger(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 20000);
  pad.trigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 10000);
  auto s = read();
  EXPECT_TRUE(s[0].buttons & PAD_BUTTON_A);
  EXPECT_EQ(s[0].trigger_l, 0);  // the trigger acts as A only
  EXPECT_EQ(s[0].trigger_r, 10000 >> 7);  // still analog: it feeds R
  EXPECT_FALSE(s[0].buttons & PAD_TRIGGER_R);
}

TEST_F(ControllerMappingTest, Names) {
  EXPECT_STREQ(PADButtonName(PAD_BUTTON_START), "Start");
  EXPECT_STREQ(PADButtonName(PAD_TRIGGER_Z), "Z");
  EXPECT_EQ(PADButtonName(0x8000), nullptr);
  EXPECT_STREQ(PADAxisName(PAD_AXIS_TRIGGER_L), "Trigger L");
  EXPECT_STREQ(PADAxisName(PAD_AXIS_RIGHT_Y_NEG), "Right Y-");
  EXPECT_EQ(PADAxisName(10), nullptr);
  EXPECT_STREQ(PADAxisDirectionName(PAD_AXIS_LEFT_Y_NEG), "Down");
  EXPECT_STREQ(PADAxisDirectionName(PAD_AXIS_TRIGGER_R), "N/A");
  EXPECT_STREQ(PADNativeButtonName(PAD_NATIVE_LEFT_TRIGGER), SDL_GetGamepadStringForAxis(SDL_GAMEPAD_AXIS_LEFT_TRIGGER));
  EXPECT_STREQ(PADNativeButtonName(SDL_GAMEPAD_BUTTON_SOUTH), SDL_GetGamepadStringForButton(SDL_GAMEPAD_BUTTON_SOUTH));
  EXPECT_STREQ(PADNativeAxisName(SDL_GAMEPAD_AXIS_RIGHTX), SDL_GetGamepadStringForAxis(SDL_GAMEPAD_AXIS_RIGHTX));
}
