#include <cstring>
#include <fstream>

#include "pad_test_support.hpp"
#include "gfx/file_services.hpp"
#include "ruvive.hpp"

using namespace pad_test;

namespace {

class KeyboardBindingsTest : public PadTest {
 protected:
  fs::path file() const { return config.path() / "keyboard_bindings.dat"; }
  std::vector<uint8_t> bytes() const {
    std::ifstream in(file(), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  void write(const std::vector<uint8_t>& b) const {
    std::ofstream out(file(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
};

void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

// A file of the given version with every key of port p, slot s set to 100 * (p + 1) + 10 * s + i.
std::vector<uint8_t> numbered_file(int version) {
  const int slots = version >= 4 ? 2 : 1;
  const size_t port_bytes = 1 + slots * 176;
  std::vector<uint8_t> b(32 + 4 * port_bytes, 0);
  put32(b, 0, 0x444E424B);
  put32(b, 4, uint32_t(version));
  for (int p = 0; p < 4; ++p) {
    size_t at = 32 + p * port_bytes;
    b[at++] = 1;
    for (int s = 0; s < slots; ++s) {
      for (int i = 0; i < 12; ++i, at += 8) {
        put32(b, at, uint32_t(100 * (p + 1) + 10 * s + i));
        b[at + 4] = uint8_t(ruvive::pad::kKeyboardButtonOrder[i]);
        b[at + 5] = uint8_t(ruvive::pad::kKeyboardButtonOrder[i] >> 8);
      }
      for (int i = 0; i < 10; ++i, at += 8) {
        put32(b, at, uint32_t(100 * (p + 1) + 10 * s + 50 + i));
        b[at + 4] = uint8_t(i);
      }
    }
  }
  return b;
}

int32_t key_of(int port, int slot, int entry) {
  return ruvive::pad::keyboard_port_bindings(port).slots[slot].buttons[entry].key;
}

}  // namespace

TEST_F(KeyboardBindingsTest, SaveAndLoadRoundTrip) {
  PADInit();
  KeyButtonBinding twelve[12];
  for (int i = 0; i < 12; ++i) twelve[i] = {SDL_SCANCODE_A + i, ruvive::pad::kKeyboardButtonOrder[11 - i], 0};
  ASSERT_EQ(PADBindKeysToButtons(2, twelve), 1);
  KeyAxisBinding axis{-2, PAD_AXIS_TRIGGER_L, 0};
  ASSERT_EQ(PADBindKeyToAxis(2, 1, &axis), 1);
  PADEnableKeyboardPort(2, true);
  save_keyboard_bindings();
  ASSERT_EQ(bytes().size(), 1444u);

  ruvive::pad::detail::reset_pad_state();
  EXPECT_EQ(PADKeyboardButtonBindings(2, 0, nullptr), nullptr);
  PADInit();
  uint32_t count = 0;
  const KeyButtonBinding* b = PADKeyboardButtonBindings(2, 0, &count);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(count, 12u);
  EXPECT_EQ(b[0].pad_button, PAD_BUTTON_A);
  EXPECT_EQ(b[0].key, SDL_SCANCODE_A + 11);  // A was bound by the last of the twelve
  const KeyAxisBinding* a = PADKeyboardAxisBindings(2, 1, &count);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(count, 10u);
  EXPECT_EQ(a[8].key, -2);
}

TEST_F(KeyboardBindingsTest, BindingRefusals) {
  KeyButtonBinding unknown{5, 0x8000, 0};
  EXPECT_EQ(PADBindKeyToButton(0, 0, &unknown), 0);
  KeyButtonBinding ok{5, PAD_BUTTON_B, 0};
  EXPECT_EQ(PADBindKeyToButton(4, 0, &ok), 0);
  EXPECT_EQ(PADBindKeyToButton(0, 2, &ok), 0);
  EXPECT_EQ(PADBindKeyToButtonSlot0(0, &ok), 1);
  KeyButtonBinding list[12];
  for (int i = 0; i < 12; ++i) list[i] = {i, ruvive::pad::kKeyboardButtonOrder[i], 0};
  list[3].pad_button = 0x8000;
  EXPECT_EQ(PADBindKeysToButtons(1, list), 0);
  EXPECT_EQ(key_of(1, 0, 2), 2);   // applied in order up to the failure
  EXPECT_EQ(key_of(1, 0, 3), -1);
  KeyAxisBinding bad_axis{1, 10, 0};
  EXPECT_EQ(PADBindKeyToAxisSlot0(0, &bad_axis), 0);
  PADEnableKeyboardPort(1, true);
  PADResetKeyboardPort(1);
  EXPECT_EQ(key_of(1, 0, 2), -1);
  EXPECT_EQ(PADKeyboardAxisBindingsSlot0(1, nullptr), nullptr);  // reset disables the port
}

TEST_F(KeyboardBindingsTest, VersionThreeLoadsSlotZeroAndKeepsSlotOne) {
  KeyButtonBinding second{77, PAD_BUTTON_X, 0};
  ASSERT_EQ(PADBindKeyToButton(3, 1, &second), 1);
  write(numbered_file(3));
  PADReadKeyboardBindings();
  EXPECT_EQ(key_of(0, 0, 0), 100);
  EXPECT_EQ(key_of(3, 0, 11), 411);
  EXPECT_EQ(key_of(3, 1, 2), 77);  // slot 1 as it was in memory
  save_keyboard_bindings();
  const std::vector<uint8_t> saved = bytes();
  ASSERT_EQ(saved.size(), 1444u);
  EXPECT_EQ(saved[4], 4);
}

TEST_F(KeyboardBindingsTest, DamagedFilesChangeNothingOrRepairPerSlot) {
  LogRecorder log;
  KeyButtonBinding mine{42, PAD_BUTTON_A, 0};
  PADBindKeyToButton(0, 0, &mine);

  // Cut short inside port 2: not even ports 0 and 1 change.
  std::vector<uint8_t> cut = numbered_file(4);
  cut.resize(32 + 2 * 353 + 100);
  write(cut);
  PADReadKeyboardBindings();
  EXPECT_TRUE(log.contains("keyboard_bindings.dat: truncated bindings for port 2"));
  EXPECT_EQ(key_of(0, 0, 0), 42);

  std::vector<uint8_t> bad = numbered_file(4);
  bad[0] = 'X';
  write(bad);
  PADReadKeyboardBindings();
  EXPECT_TRUE(log.contains("keyboard_bindings.dat: invalid magic"));
  bad = numbered_file(4);
  put32(bad, 4, 5);
  write(bad);
  PADReadKeyboardBindings();
  EXPECT_TRUE(log.contains("keyboard_bindings.dat: unsupported version 5 (expected 3 to 4)"));
  EXPECT_EQ(key_of(0, 0, 0), 42);

  // Port 1 slot 1 lists its buttons in another order; port 3 has all keys unbound but enabled.
  std::vector<uint8_t> odd = numbered_file(4);
  const size_t slot11 = 32 + 353 + 1 + 176;
  std::swap(odd[slot11 + 4], odd[slot11 + 8 + 4]);
  std::swap(odd[slot11 + 5], odd[slot11 + 8 + 5]);
  const size_t axes20 = 32 + 2 * 353 + 1 + 96;
  odd[axes20 + 4] = 7;
  const size_t port3 = 32 + 3 * 353;
  for (size_t at = port3 + 1; at < port3 + 353; at += 8) put32(odd, at, 0xFFFFFFFF);
  write(odd);
  PADReadKeyboardBindings();
  EXPECT_TRUE(log.contains("keyboard_bindings.dat port=1 slot=1: corrupt button identifiers, resetting to defaults"));
  EXPECT_TRUE(log.contains("keyboard_bindings.dat port=2 slot=0: corrupt axis identifiers, resetting to defaults"));
  EXPECT_EQ(key_of(1, 1, 0), -1);   // keys lost with the damaged identifiers
  EXPECT_EQ(key_of(1, 0, 0), 200);  // the other slot kept its keys
  EXPECT_EQ(ruvive::pad::keyboard_port_bindings(2).slots[0].axes[0].key, -1);
  EXPECT_EQ(key_of(2, 0, 0), 300);
  EXPECT_EQ(PADKeyboardButtonBindings(3, 0, nullptr), nullptr);  // enabled byte 1, but no keys
  EXPECT_NE(PADKeyboardButtonBindings(0, 0, nullptr), nullptr);
}

TEST_F(KeyboardBindingsTest, FailedSavesKeepTheOldFile) {
  PADEnableKeyboardPort(0, true);
  KeyButtonBinding k{1, PAD_BUTTON_A, 0};
  PADBindKeyToButton(0, 0, &k);
  save_keyboard_bindings();
  const std::vector<uint8_t> before = bytes();
  k.key = 2;
  PADBindKeyToButton(0, 0, &k);

  ruvive::suspend_config_writes();
  save_keyboard_bindings();
  ruvive::resume_config_writes_for_testing();
  EXPECT_EQ(bytes(), before);

  LogRecorder log;
  fs::create_directory(config.path() / "blocker");
  ruvive::testing::set_user_folder((config.path() / "blocker" / "keyboard_bindings.dat").string().c_str());
  fs::create_directories(config.path() / "blocker" / "keyboard_bindings.dat" / "keyboard_bindings.dat" / "x");
  save_keyboard_bindings();  // the destination is a folder: the replace fails
  bool warned = false;
  for (const LogLine& l : log.lines) warned |= l.text.rfind("save_keyboard_bindings: failed to", 0) == 0;
  EXPECT_TRUE(warned);
  EXPECT_EQ(bytes(), before);
}

TEST_F(KeyboardBindingsTest, PadInitWithoutAFileLeavesEveryBindingUnboundInTheDefaultOrder) {
  ruvive::pad::detail::reset_pad_state();
  EXPECT_EQ(PADInit(), 1);
  const uint16_t buttons[12] = {0x100, 0x200, 0x400, 0x800, 0x1000, 0x10, 0x40, 0x20, 0x8, 0x4, 0x1, 0x2};
  for (int port = 0; port < 4; ++port) {
    for (int slot = 0; slot < 2; ++slot) {
      const auto& s = ruvive::pad::keyboard_port_bindings(port).slots[slot];
      for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(s.buttons[i].key, -1) << port << "/" << slot << " button " << i;
        EXPECT_EQ(s.buttons[i].pad_button, buttons[i]) << port << "/" << slot << " button " << i;
      }
      for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(s.axes[i].key, -1);
        EXPECT_EQ(s.axes[i].pad_axis, i);
      }
    }
  }
  // A second call keeps what was bound since the first.
  KeyAxisBinding axis{SDL_SCANCODE_W, 3, 0};
  ASSERT_EQ(PADBindKeyToAxis(1, 0, &axis), 1);
  EXPECT_EQ(PADInit(), 1);
  EXPECT_EQ(ruvive::pad::keyboard_port_bindings(1).slots[0].axes[3].key, SDL_SCANCODE_W);
}
