#include <gtest/gtest.h>

#include <string>

#include "kit_config.hpp"
#include "ruvive.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"

namespace ruvive {
namespace {

using ruvive::testing::ScopedEnv;

TEST(KitConfigTest, DefaultsAndOwnedStrings) {
  ScopedEnv data_home("XDG_DATA_HOME", ::testing::TempDir().c_str());
  {
    RuviveConfig empty;
    set_kit_config(empty);
  }
  EXPECT_STREQ(kit_config().applicationName, "Ruvive");
  EXPECT_EQ(kit_config().msaaSamples, 1u);
  EXPECT_EQ(kit_config().maxAnisotropy, 16);
  const std::string pref = kit_config().userFolder;
  EXPECT_NE(pref.find("Ruvive"), std::string::npos) << pref;
  EXPECT_EQ(std::string(kit_config().cacheFolder), pref);
  EXPECT_NE(kit_config().resourceFolder, nullptr);

  std::string name = "Game";
  std::string user = "/tmp/user";
  RuviveConfig config;
  config.applicationName = name.c_str();
  config.userFolder = user.c_str();
  config.cacheFolder = "";
  config.msaaSamples = 4;
  config.maxAnisotropy = 8;
  set_kit_config(config);
  name = "changed";
  user = "changed";
  EXPECT_STREQ(kit_config().applicationName, "Game");  // duplicated, not borrowed
  EXPECT_STREQ(kit_config().userFolder, "/tmp/user");
  EXPECT_STREQ(kit_config().cacheFolder, "");  // given: kept, even empty
  EXPECT_EQ(kit_config().msaaSamples, 4u);
  EXPECT_EQ(kit_config().maxAnisotropy, 8);
  set_kit_config(RuviveConfig{});
}

TEST(KitConfigTest, HeadlessVariable) {
  const std::pair<const char*, bool> cases[] = {{nullptr, false}, {"", false}, {"0", false},
                                                {"00", true},     {"1", true}, {"yes", true}};
  for (const auto& [value, expected] : cases) {
    ScopedEnv headless("RUVIVE_HEADLESS", value);
    reset_headless_for_testing();
    EXPECT_EQ(is_headless(), expected) << (value != nullptr ? value : "(unset)");
  }
  reset_headless_for_testing();
}

TEST(KitQueriesTest, SearchOrderAndQueriesBeforeStart) {
  uint32_t count = 0;
  const RuviveBackend* order = backend_search_order(&count);
  ASSERT_EQ(count, 5u);
  EXPECT_EQ(order[0], RuviveBackend_D3D12);
  EXPECT_EQ(order[1], RuviveBackend_Vulkan);
  EXPECT_EQ(order[2], RuviveBackend_D3D11);
  EXPECT_EQ(order[3], RuviveBackend_OpenGL);
  EXPECT_EQ(order[4], RuviveBackend_Null);
  EXPECT_EQ(backend_search_order(nullptr), order);
  EXPECT_STREQ(adapter_description(), "");
  EXPECT_EQ(max_texture_dimension_2d(), 0u);
  uint32_t width = 7;
  EXPECT_FALSE(framebuffer_size_for_scale(1.0f, &width, nullptr));
  EXPECT_EQ(width, 7u);

  int anything = 0;
  NativeD3D12Handles handles{&anything, &anything, 28, 42};
  EXPECT_FALSE(native_d3d12_handles(&handles));
  EXPECT_EQ(handles.device, nullptr);
  EXPECT_EQ(handles.format, 0u);
  EXPECT_EQ(handles.adapterLuid, 0u);
}

TEST(KitQueriesTest, GraphicsQualityIsPackedForTheNextFrame) {
  const struct {
    uint32_t msaa, anisotropy, packed;
  } cases[] = {{8, 16, 4 * 65536 + 16}, {0, 0, 0}, {2, 0x12345, 2 * 65536 + 0x2345}, {1, 1, 65537}};
  for (const auto& c : cases) {
    set_graphics_quality(c.msaa, c.anisotropy);
    EXPECT_EQ(take_pending_quality(), c.packed) << c.msaa << " " << c.anisotropy;
    EXPECT_EQ(take_pending_quality(), 0u);  // taken once
  }
}

TEST(KitQueriesTest, SettingsLandInTheKitCopy) {
  set_kit_config(RuviveConfig{});
  set_pause_when_unfocused(true);
  EXPECT_TRUE(kit_config().pauseWhenUnfocused);
  set_joystick_background_events(true);
  EXPECT_TRUE(kit_config().joystickBackgroundEvents);
  set_per_pixel_lighting(true);
  EXPECT_TRUE(per_pixel_lighting());
  set_kit_config(RuviveConfig{});
  set_per_pixel_lighting(false);
}

}  // namespace
}  // namespace ruvive
