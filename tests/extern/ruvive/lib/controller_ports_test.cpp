#include <SDL3/SDL.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "gfx/file_services.hpp"
#include "input.hpp"
#include "kit_config.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"

namespace ruvive::input {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> header(uint32_t magic, uint32_t version) {
  std::vector<uint8_t> bytes;
  for (const uint32_t value : {magic, version}) {
    for (int shift = 0; shift < 32; shift += 8) {
      bytes.push_back(static_cast<uint8_t>(value >> shift));
    }
  }
  return bytes;
}

void append_port(std::vector<uint8_t>& bytes, uint8_t kind, uint32_t guid_length, uint32_t serial_length) {
  bytes.push_back(kind);
  for (const uint32_t length : {guid_length, serial_length}) {
    for (int shift = 0; shift < 32; shift += 8) {
      bytes.push_back(static_cast<uint8_t>(length >> shift));
    }
    bytes.insert(bytes.end(), length, 'a');
  }
}

PortPreferences sample_preferences() {
  PortPreferences preferences;
  preferences.ports[0] = {kPortOwned, "03000000de280000ff11000001000000", "aabbcc"};
  preferences.ports[1] = {kPortEmpty, "", ""};
  preferences.ports[3] = {kPortOwned, "0300000045130000", ""};
  preferences.fallback_rumble_low = 1234;
  preferences.fallback_rumble_high = 65535;
  return preferences;
}

TEST(ControllerPortsFileTest, RoundTrip) {
  const PortPreferences preferences = sample_preferences();
  const std::vector<uint8_t> bytes = encode_port_preferences(preferences);
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "CPRT");
  EXPECT_EQ(bytes[4], 3);
  EXPECT_EQ(decode_port_preferences(bytes), preferences);
}

TEST(ControllerPortsFileTest, VersionTwoKeepsTheDefaultFallbackStrengths) {
  std::vector<uint8_t> bytes = header(kPortFileMagic, 2);
  append_port(bytes, kPortOwned, 32, 4);
  for (int i = 0; i < 3; ++i) {
    append_port(bytes, kNoPreference, 0, 0);
  }
  const auto decoded = decode_port_preferences(bytes);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->ports[0].kind, kPortOwned);
  EXPECT_EQ(decoded->ports[0].guid, std::string(32, 'a'));
  EXPECT_EQ(decoded->ports[0].serial, "aaaa");
  EXPECT_EQ(decoded->fallback_rumble_low, 32768);
  EXPECT_EQ(decoded->fallback_rumble_high, 32768);
}

TEST(ControllerPortsFileTest, BadFilesAreRejectedWhole) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const auto valid_body = [](std::vector<uint8_t> bytes, uint8_t kind0, uint32_t length0) {
    append_port(bytes, kind0, length0, 0);
    for (int i = 0; i < 3; ++i) {
      append_port(bytes, kNoPreference, 0, 0);
    }
    bytes.insert(bytes.end(), {0, 0, 0, 0});
    return bytes;
  };
  std::vector<uint8_t> truncated = valid_body(header(kPortFileMagic, 3), kPortOwned, 8);
  truncated.resize(truncated.size() - 3);
  std::vector<uint8_t> huge_length = header(kPortFileMagic, 3);
  huge_length.insert(huge_length.end(), {2, 0xFF, 0xFF, 0xFF, 0xFF});
  const Case cases[] = {
      {"version 1", valid_body(header(kPortFileMagic, 1), kPortOwned, 4)},
      {"version 4", valid_body(header(kPortFileMagic, 4), kPortOwned, 4)},
      {"kind 3", valid_body(header(kPortFileMagic, 3), 3, 4)},
      {"length 257", valid_body(header(kPortFileMagic, 3), kPortOwned, 257)},
      {"wrong magic", valid_body(header(0x54525044, 3), kPortOwned, 4)},
      {"cut short", truncated},
      {"length beyond the end", huge_length},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_port_preferences(c.bytes), std::nullopt) << c.what;
  }
  EXPECT_TRUE(decode_port_preferences(valid_body(header(kPortFileMagic, 3), kPortOwned, 256)).has_value());
}

TEST(ControllerPortsFileTest, LongStringsAreWrittenCut) {
  PortPreferences preferences;
  preferences.ports[2] = {kPortOwned, std::string(300, 'g'), std::string(257, 's')};
  const auto decoded = decode_port_preferences(encode_port_preferences(preferences));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->ports[2].guid, std::string(256, 'g'));
  EXPECT_EQ(decoded->ports[2].serial, std::string(256, 's'));
}

// A GUID text in SDL's USB layout for the vendor and product.
std::string usb_guid(uint16_t vendor, uint16_t product) {
  return fmt::format("03000000{:02x}{:02x}0000{:02x}{:02x}000000010000", vendor & 0xFF, vendor >> 8, product & 0xFF,
                     product >> 8);
}

TEST(ControllerMatchTest, StrongWeakAndNone) {
  const std::string guid = usb_guid(0x1234, 0x5678);
  const std::string other_bus = "05000000" + guid.substr(8);
  const GamepadIdentity pad{guid, "aabbcc", 0x1234, 0x5678};
  struct Case {
    PortPreference stored;
    GamepadIdentity pad;
    int expected;
  };
  const Case cases[] = {
      {{kPortOwned, guid, ""}, pad, 2},                          // no stored serial: any pad with the GUID
      {{kPortOwned, guid, "AA-BB:CC"}, pad, 2},                  // serials compare normalised
      {{kPortOwned, guid, "ddeeff"}, pad, 0},                    // same GUID, another serial
      {{kPortOwned, other_bus, "aabbcc"}, pad, 1},               // same device over another bus
      {{kPortOwned, usb_guid(0x1234, 0x9999), "aabbcc"}, pad, 0},  // same serial, other product
      {{kPortOwned, other_bus, ""}, pad, 0},                     // an empty serial equals nothing
      {{kPortOwned, other_bus, "aabbcc"}, {guid, "", 0x1234, 0x5678}, 0},
      {{kPortOwned, "", "aabbcc"}, pad, 0},                      // no stored GUID
  };
  for (const Case& c : cases) {
    EXPECT_EQ(match_preference(c.stored, c.pad), c.expected) << c.stored.guid << " / " << c.stored.serial;
  }
  EXPECT_EQ(normalize_serial("AA-BB:CC-dd"), "aabbccdd");
}

class ControllerPortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RuviveConfig config;
    folder_text_ = folder_.string();
    config.userFolder = folder_text_.c_str();
    config.cacheFolder = folder_text_.c_str();
    set_kit_config(config);
    reset_for_testing();
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD)) << SDL_GetError();
  }
  void TearDown() override {
    reset_for_testing();
    for (const SDL_JoystickID id : attached_) {
      SDL_DetachVirtualJoystick(id);
    }
    SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
  }

  SDL_JoystickID attach(const char* name, uint16_t vendor = 0x1234, uint16_t product = 0x5678) {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.vendor_id = vendor;
    desc.product_id = product;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.name = name;
    const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
    EXPECT_NE(id, 0u) << SDL_GetError();
    attached_.push_back(id);
    return id;
  }

  std::string guid_of(SDL_JoystickID id) {
    char text[33] = {};
    SDL_GUIDToString(SDL_GetJoystickGUIDForID(id), text, sizeof(text));
    return text;
  }

  ruvive::testing::ScratchFolder scratch_{"kit_ports"};
  const fs::path& folder_ = scratch_.path();
  std::string folder_text_;
  std::vector<SDL_JoystickID> attached_;
};

TEST_F(ControllerPortsTest, AddedPadsFillPortsAndPortZeroIsNeverLeftEmpty) {
  testing::LogCapture capture;
  const SDL_JoystickID a = attach("Pad A");
  const SDL_JoystickID b = attach("Pad B");
  EXPECT_EQ(add_controller(a), static_cast<int32_t>(a));
  EXPECT_EQ(add_controller(b), static_cast<int32_t>(b));
  EXPECT_EQ(port_of_instance(a), 0);
  EXPECT_NE(port_of_instance(b), 0);  // adding a second pad never moves the first
  EXPECT_EQ(instance_on_port(0), a);
  ASSERT_NE(controller_for_port(0), nullptr);
  EXPECT_EQ(controller_for_port(0)->instance, static_cast<int32_t>(a));
  EXPECT_EQ(controller_for_port(4), nullptr);
  EXPECT_EQ(controller_name(a), "Pad A");
  EXPECT_TRUE(capture.contains("Added controller 'Pad A' (instance")) << capture.all();

  remove_controller(a);
  EXPECT_EQ(port_of_instance(a), -1);
  EXPECT_EQ(port_of_instance(b), 0);
  EXPECT_TRUE(capture.contains("Controller 'Pad B' moved to port 0")) << capture.all();
  remove_controller(9999);  // unknown ids are ignored
  EXPECT_EQ(connected_instances(), std::vector<SDL_JoystickID>{b});
}

TEST_F(ControllerPortsTest, AGamepadAddedTwiceIsClosedOnceRemoved) {
  const SDL_JoystickID pad = attach("Pad");
  ASSERT_EQ(add_controller(pad), static_cast<int32_t>(pad));
  ASSERT_EQ(add_controller(pad), static_cast<int32_t>(pad));
  EXPECT_EQ(connected_instances().size(), 1u);
  remove_controller(pad);
  EXPECT_EQ(SDL_GetGamepadFromID(pad), nullptr);  // no reference left open
}

TEST_F(ControllerPortsTest, RecordDefaultsAndRefusedDevices) {
  const SDL_JoystickID pad = attach("Pad");
  ASSERT_EQ(add_controller(pad), static_cast<int32_t>(pad));
  const ControllerRecord* record = controller_for_port(port_of_instance(pad));
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->settings.emulate_triggers);
  EXPECT_TRUE(record->settings.use_dead_zones);
  EXPECT_EQ(record->settings.stick_dead_zone, 8000);
  EXPECT_EQ(record->settings.left_trigger_activation, 31150);
  EXPECT_EQ(record->rumble_low, 32767);
  EXPECT_EQ(record->led_dirty, 1);
  EXPECT_EQ(record->vendor_id, 0x1234);
  EXPECT_FALSE(record->is_adapter);

  const SDL_JoystickID adapter = attach("Adapter", kAdapterVendorId, kAdapterProductId);
  ASSERT_EQ(add_controller(adapter), static_cast<int32_t>(adapter));
  const ControllerRecord* adapter_record = controller_for_port(port_of_instance(adapter));
  ASSERT_NE(adapter_record, nullptr);
  EXPECT_TRUE(adapter_record->is_adapter);
  EXPECT_FALSE(adapter_record->settings.emulate_triggers);

  const SDL_JoystickID refused = attach("Not a pad", kRefusedVendorId, kRefusedProductId);
  EXPECT_EQ(add_controller(refused), -1);
  EXPECT_EQ(add_controller(0xFFFFFF), -1);  // SDL cannot open it
}

TEST_F(ControllerPortsTest, PreferenceOwnsAPortAndTheFirstArrivalWins) {
  // Six identical pads: every one matches strongly; the one that arrived first takes port 2,
  // whatever order the table keeps them in.
  std::vector<SDL_JoystickID> pads;
  for (int i = 0; i < 6; ++i) {
    pads.push_back(attach("Same pad"));
  }
  PortPreferences preferences;
  preferences.ports[2] = {kPortOwned, guid_of(pads[0]), ""};
  const auto bytes = encode_port_preferences(preferences);
  std::ofstream(folder_ / kPortFileName, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                  static_cast<std::streamsize>(bytes.size()));
  // Alone, the owner fills the otherwise empty port 0; once another pad is there to take port 0,
  // the owner sits on its own port.
  add_controller(pads[0]);
  EXPECT_EQ(port_of_instance(pads[0]), 0);
  for (size_t i = 1; i < pads.size(); ++i) {
    add_controller(pads[i]);
    EXPECT_EQ(port_of_instance(pads[0]), 2);
    EXPECT_NE(instance_on_port(0), 0u);
  }
  EXPECT_EQ(instance_on_port(2), pads[0]);
  for (size_t i = 1; i < pads.size(); ++i) {
    EXPECT_NE(port_of_instance(pads[i]), 2);
  }
  // The owner leaves: the next arrival takes the port.
  remove_controller(pads[0]);
  EXPECT_EQ(port_of_instance(pads[1]), 2);
}

TEST_F(ControllerPortsTest, EmptyPortPreferenceKeepsThePortEmpty) {
  const SDL_JoystickID a = attach("Pad A");
  ASSERT_EQ(add_controller(a), static_cast<int32_t>(a));
  ASSERT_EQ(port_of_instance(a), 0);
  set_port_preference(0, nullptr);
  const SDL_JoystickID b = attach("Pad B");
  add_controller(b);
  EXPECT_EQ(instance_on_port(0), 0u);
  EXPECT_EQ(port_of_instance(a), -1);
  set_port_preference(4, nullptr);  // ignored
  EXPECT_EQ(port_preferences().ports[0].kind, kPortEmpty);
}

TEST_F(ControllerPortsTest, PreferencesPersistAcrossRuns) {
  const SDL_JoystickID a = attach("Pad A");
  ASSERT_EQ(add_controller(a), static_cast<int32_t>(a));
  set_port_preference(1, SDL_GetGamepadFromID(a));
  set_fallback_rumble_strengths(100, 200);
  ASSERT_TRUE(fs::exists(folder_ / kPortFileName));

  reset_for_testing();  // a new run
  uint16_t low = 0;
  uint16_t high = 0;
  fallback_rumble_strengths(&low, &high);
  EXPECT_EQ(low, 100);
  EXPECT_EQ(high, 200);
  EXPECT_EQ(port_preferences().ports[1].kind, kPortOwned);
  EXPECT_EQ(port_preferences().ports[1].guid, guid_of(a));
  // No temporary file is left behind.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_)) {
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST_F(ControllerPortsTest, InvalidFileIsIgnoredWithAWarning) {
  std::ofstream(folder_ / kPortFileName, std::ios::binary) << "CPRT\x01\0\0\0 garbage";
  testing::LogCapture capture;
  uint16_t low = 0;
  uint16_t high = 0;
  fallback_rumble_strengths(&low, &high);
  EXPECT_EQ(low, 32768);
  EXPECT_EQ(high, 32768);
  EXPECT_EQ(capture.count("Ignoring invalid controller port preference file '"), 1) << capture.all();
  fallback_rumble_strengths(&low, &high);  // read once per run
  EXPECT_EQ(capture.count("Ignoring invalid controller port preference file"), 1);
}

TEST_F(ControllerPortsTest, NothingIsWrittenWithoutAUserFolderOrWhileWritesAreSuspended) {
  RuviveConfig config;
  config.userFolder = "";
  config.cacheFolder = "";
  set_kit_config(config);
  set_fallback_rumble_strengths(1, 2);
  EXPECT_FALSE(fs::exists(folder_ / kPortFileName));

  // Suspension lasts for the rest of the process: check it in a child.
  config.userFolder = folder_text_.c_str();
  set_kit_config(config);
  reset_for_testing();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        suspend_config_writes_now();
        set_fallback_rumble_strengths(1, 2);
        std::exit(fs::exists(folder_ / kPortFileName) ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ruvive::input
