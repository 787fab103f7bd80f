#include "platform/graphics_backend.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/options.hpp"
#include "platform/settings_record.hpp"
#include "tests/platform/settings_test_support.hpp"

namespace {

using zk2test::ScopedEnv;
using zk2test::SettingsTest;
using zk2test::TempUserFolder;
namespace fs = std::filesystem;

class GraphicsBackendTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    ResetGraphicsBackendForTest();
    for (const char* name : {"ZK2_GRAPHICS_BACKEND", "ZK2_DRIVER_WORKAROUNDS", "RUVIVE_NO_BC", "ZK2_STORAGE_CLAMP",
                             "ZK2_GPU_POWER", "ZK2_GPU_DRIVER", "ZK2_OPENGLES"}) {
      env.Set(name, nullptr);
    }
  }
  // Loads a settings file with these lines, then chooses.
  std::string Choose(const std::string& lines) {
    zk2test::WriteFile(user.settings(), lines);
    ResetSettingsStoreForTest();
    ResetOptionsForTest();
    LoadFrom(user);
    testing::internal::CaptureStderr();
    ChooseGraphicsBackend(user.path().string(), config);
    return testing::internal::GetCapturedStderr();
  }
  bool Marker(const char* name) const { return fs::exists(user.path() / name); }
  void Touch(const char* name) const { zk2test::WriteFile(user.path() / name, ""); }

  ScopedEnv env;
  TempUserFolder user;
  RuviveConfig config;
};

TEST_F(GraphicsBackendTest, BackendNamesParseExactly) {
  const std::vector<std::int32_t> all = {0, 1, 2, 3, 4};
  struct Case {
    const char* text;
    std::int32_t value;
    bool valid;
  };
  for (const Case& c : {Case{nullptr, 2, true}, Case{"auto", 0, true}, Case{"opengl", 4, true},
                        Case{"Vulkan", 2, false}, Case{"metal", 2, false}, Case{"", 2, false}}) {
    const BackendChoice choice = ParseBackendName(2, c.text, all);
    EXPECT_EQ(choice.value, c.value) << (c.text ? c.text : "(unset)");
    EXPECT_EQ(choice.valid, c.valid);
  }
  EXPECT_EQ(ParseBackendName(3, nullptr, {0, 1}).value, 0);  // a default that is not allowed
}

TEST_F(GraphicsBackendTest, ChoiceAndInvalidVariable) {
  env.Set("ZK2_GRAPHICS_BACKEND", "VULKAN");
  const std::string log = Choose("graphics_backend = d3d11\n");
  EXPECT_EQ(log,
            "[video] ZK2_GRAPHICS_BACKEND=VULKAN is not one of auto, d3d12, vulkan, d3d11, opengl; using "
            "graphics_backend=d3d11\n");
  EXPECT_EQ(config.preferredBackend, RuviveBackend_D3D11);
  env.Set("ZK2_GRAPHICS_BACKEND", "vulkan");
  Choose("");
  EXPECT_EQ(config.preferredBackend, RuviveBackend_Vulkan);
  EXPECT_EQ(config.enabledDeviceToggles, nullptr);
  EXPECT_EQ(config.disabledDeviceToggles, nullptr);
}

TEST_F(GraphicsBackendTest, OpenGlMarkerTurnsTheChoiceOff) {
  Choose("graphics_backend = opengl\n");
  EXPECT_EQ(config.preferredBackend, RuviveBackend_OpenGL);
  EXPECT_TRUE(Marker("opengl_starting"));
  AfterKitStart();
  EXPECT_FALSE(Marker("opengl_starting"));

  // A start that died leaves the marker: the next start goes back to automatic.
  Touch("opengl_starting");
  const std::string log = Choose("graphics_backend = opengl\n");
  EXPECT_EQ(log, "[video] the last start on OpenGL did not finish; using Auto\n");
  EXPECT_EQ(config.preferredBackend, RuviveBackend_Auto);
  EXPECT_FALSE(Marker("opengl_starting"));
  EXPECT_EQ(gPortSettings.graphics_backend, 0);
  EXPECT_TRUE(IsSettingsDirty());

  Touch("opengles_starting");
  EXPECT_EQ(Choose("opengles = 1\n"), "[video] the last start on OpenGL ES did not finish; turning it off\n");
  EXPECT_EQ(config.preferredBackend, RuviveBackend_Auto);
  EXPECT_FALSE(gPortSettings.opengles);
  EXPECT_FALSE(gPortSettings.run_opengles);
}

TEST_F(GraphicsBackendTest, WorkaroundsFromTheVariableUseNoMarkerAndLeaveTheSetting) {
  env.Set("ZK2_DRIVER_WORKAROUNDS", "keep_depth,no_bc");
  const std::string log = Choose("driver_workarounds = gpu_constants\n");
  EXPECT_STREQ(config.disabledDeviceToggles, "d3d11_use_discard_view");
  EXPECT_EQ(config.enabledDeviceToggles, nullptr);
  EXPECT_STREQ(std::getenv("RUVIVE_NO_BC"), "1");
  EXPECT_NE(log.find("[video] ZK2_DRIVER_WORKAROUNDS=keep_depth,no_bc replaces the ticked driver workarounds this run\n"),
            std::string::npos);
  EXPECT_NE(log.find("[video] driver workaround no_bc sets RUVIVE_NO_BC=1\n"), std::string::npos);
  EXPECT_NE(log.find("[video] driver workarounds: enable '' disable 'd3d11_use_discard_view'\n"), std::string::npos);
  EXPECT_FALSE(Marker("driver_workarounds_starting"));
  EXPECT_EQ(gPortSettings.driver_workarounds, 2u);
  EXPECT_STREQ(DriverWorkaroundsOverride(), "keep_depth,no_bc");

  // A blank after the comma: only the first name counts.
  ResetGraphicsBackendForTest();
  env.Set("RUVIVE_NO_BC", nullptr);
  env.Set("ZK2_DRIVER_WORKAROUNDS", "keep_depth, no_bc");
  Choose("");
  EXPECT_EQ(std::getenv("RUVIVE_NO_BC"), nullptr);
}

TEST_F(GraphicsBackendTest, ValidationRunsOnceAndALeftoverMarkerTurnsWorkaroundsOff) {
  std::string log = Choose("driver_workarounds = validation\n");
  EXPECT_TRUE(DriverValidationThisRun());
  EXPECT_STREQ(config.disabledDeviceToggles, "skip_validation,disable_robustness");
  EXPECT_EQ(gPortSettings.driver_workarounds, 0u);  // stored off for the next start
  EXPECT_TRUE(IsSettingsDirty());
  EXPECT_TRUE(Marker("driver_workarounds_starting"));
  ClearWorkaroundsStartMarker();
  EXPECT_FALSE(Marker("driver_workarounds_starting"));

  ResetGraphicsBackendForTest();
  Touch("driver_workarounds_starting");
  log = Choose("driver_workarounds = gpu_constants,unmonitored_fence\n");
  EXPECT_EQ(log, "[video] the last start with driver workarounds did not reach the game; turning them off\n");
  EXPECT_TRUE(WorkaroundsTurnedOff());
  EXPECT_FALSE(Marker("driver_workarounds_starting"));
  EXPECT_EQ(config.enabledDeviceToggles, nullptr);
  EXPECT_EQ(gPortSettings.driver_workarounds, 0u);

  // Ticked again afterwards, they apply at the next start.
  ResetGraphicsBackendForTest();
  Choose("driver_workarounds = gpu_constants,unmonitored_fence\n");
  EXPECT_STREQ(config.enabledDeviceToggles, "d3d11_disable_cpu_buffers,d3d11_use_unmonitored_fence");
  EXPECT_TRUE(Marker("driver_workarounds_starting"));
}

TEST_F(GraphicsBackendTest, StorageClampAndLowPowerSetVariablesOnlyWhenUnset) {
  Choose("storage_clamp = 1\nlow_power_gpu = 1\n");
  EXPECT_STREQ(std::getenv("ZK2_STORAGE_CLAMP"), "1");
  EXPECT_STREQ(std::getenv("ZK2_GPU_POWER"), "low");
  env.Set("ZK2_STORAGE_CLAMP", "keep");
  Choose("storage_clamp = 0\n");
  EXPECT_STREQ(std::getenv("ZK2_STORAGE_CLAMP"), "keep");
  env.Set("ZK2_STORAGE_CLAMP", nullptr);
  Choose("storage_clamp = -1\n");
  EXPECT_EQ(std::getenv("ZK2_STORAGE_CLAMP"), nullptr);
  EXPECT_FALSE(CustomGpuDriversSupported());
  std::string reason;
  CustomGpuDriverUnsupportedReason(reason);
  EXPECT_EQ(reason, "custom GPU drivers are only supported on Android");
}

}  // namespace
