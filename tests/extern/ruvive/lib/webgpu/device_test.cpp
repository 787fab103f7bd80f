// The adapter search and device start against the real library, with the kit's log lines.
#include <gtest/gtest.h>

#include "kit_config.hpp"
#include "log.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"
#include "tests/fixtures/gpu_device.hpp"

namespace ruvive::webgpu {
namespace {

using ruvive::testing::LogCapture;

class DeviceStartTest : public ::testing::Test {
 protected:
  void SetUp() override { shutdown(); }
  void TearDown() override { shutdown(); }
};

TEST_F(DeviceStartTest, CpuAdapterIsRefusedWithoutPermission) {
  LogCapture capture;
  EXPECT_FALSE(initialize(RuviveBackend_Vulkan, false));
  EXPECT_TRUE(capture.contains("Attempting to initialize Vulkan")) << capture.all();
  EXPECT_TRUE(capture.contains("Ignoring CPU adapter: llvmpipe")) << capture.all();
  EXPECT_FALSE(gpu_adapter);
  EXPECT_FALSE(gpu_device);
  EXPECT_FALSE(gpu_instance);  // a failed attempt releases everything
  EXPECT_EQ(gpu_adapter_info.device.data, nullptr);
}

TEST_F(DeviceStartTest, MissingBackEndsFailWithTheRequestStatus) {
  for (const auto& [backend, name] : {std::pair{RuviveBackend_D3D12, "D3D12"}, {RuviveBackend_D3D11, "D3D11"}}) {
    LogCapture capture;
    EXPECT_FALSE(initialize(backend, true)) << name;
    EXPECT_TRUE(capture.contains(std::string("Attempting to initialize ") + name)) << capture.all();
    EXPECT_TRUE(capture.contains("Failed to create adapter: request status Unavailable, message: ")) << capture.all();
  }
}

TEST_F(DeviceStartTest, NullBackEndAcceptsItsCpuAdapter) {
  LogCapture capture;
  ASSERT_TRUE(initialize(RuviveBackend_Null, false)) << capture.all();
  EXPECT_EQ(gpu_backend_type, WGPUBackendType_Null);
  EXPECT_TRUE(device_ready);
  EXPECT_EQ(render_config.format, WGPUTextureFormat_BGRA8Unorm);  // headless
  EXPECT_EQ(render_config.presentMode, WGPUPresentMode_Fifo);
  EXPECT_EQ(render_config.depthFormat, WGPUTextureFormat_Depth32Float);
}

TEST_F(DeviceStartTest, VulkanOnTheCpuDriverWithItsDecisionsLogged) {
  LogCapture capture;
  ASSERT_TRUE(initialize(RuviveBackend_Vulkan, true)) << capture.all();
  EXPECT_EQ(gpu_backend_type, WGPUBackendType_Vulkan);
  EXPECT_TRUE(device_ready);
  EXPECT_TRUE(capture.contains("Graphics adapter information\n  API: Vulkan\n  Device: llvmpipe")) << capture.all();
  EXPECT_TRUE(capture.contains("(CPU)"));
  EXPECT_TRUE(capture.contains("CoreFeaturesAndLimits"));
  EXPECT_TRUE(gfx::has_core_features_and_limits);
  EXPECT_TRUE(wgpuDeviceHasFeature(gpu_device, WGPUFeatureName_CoreFeaturesAndLimits));
  EXPECT_TRUE(wgpuDeviceHasFeature(gpu_device, WGPUFeatureName_ImplicitDeviceSynchronization));
  // The driver offers no immediate data and 16 sampled textures: both fallbacks are taken (the
  // immediate-data line is logged once per process, by whichever start comes first).
  EXPECT_FALSE(gfx::has_immediate_data);
  EXPECT_FALSE(gfx::has_17_sampled_textures);
  EXPECT_FALSE(gfx::has_multiview);
  // The tests keep validation and robustness on.
  const auto toggles = capture.find("Dawn toggles\n  Enabled:");
  ASSERT_TRUE(toggles.has_value());
  const std::string& text = toggles->text;
  const size_t disabled = text.find("Disabled:");
  EXPECT_NE(text.find("skip_validation", disabled), std::string::npos) << text;
  EXPECT_EQ(text.find("skip_validation"), text.find("skip_validation", disabled)) << text;
  EXPECT_TRUE(capture.contains("ZK2_DAWN_DISABLE: skip_validation"));

  WGPULimits limits = undefined_limits();
  ASSERT_EQ(wgpuDeviceGetLimits(gpu_device, &limits), WGPUStatus_Success);
  EXPECT_EQ(limits.minUniformBufferOffsetAlignment, 64u);
  EXPECT_EQ(limits.maxTextureDimension2D, 16384u);
}

TEST_F(DeviceStartTest, ImmediateFallbackIsLoggedOnce) {
  LogCapture capture;
  ASSERT_TRUE(initialize(RuviveBackend_Vulkan, true));
  shutdown();
  ASSERT_TRUE(initialize(RuviveBackend_Vulkan, true));
  EXPECT_LE(capture.count("No immediate data"), 1);
}

TEST_F(DeviceStartTest, DeviceErrorsAreWarningsWhileStarting) {
  ASSERT_TRUE(initialize(RuviveBackend_Vulkan, true));
  device_ready = false;
  LogCapture capture;
  wgpuDeviceInjectError(gpu_device, WGPUErrorType_Validation, {"injected", WGPU_STRLEN});
  wgpuInstanceProcessEvents(gpu_instance);
  const auto line = capture.find("WebGPU error 2: injected");
  ASSERT_TRUE(line.has_value()) << capture.all();
  EXPECT_EQ(line->level, uint32_t{kLogWarning});
  device_ready = true;
}

// The device the program destroys at shutdown is not reported as lost; any other loss before
// the device is ready is a warning.
TEST(DeviceLostTest, OnlyALossTheProgramDidNotCauseIsReported) {
  struct Case {
    WGPUDeviceLostReason reason;
    bool reported;
  };
  const bool wasReady = device_ready;
  device_ready = false;
  for (const Case& c : {Case{WGPUDeviceLostReason_Destroyed, false}, Case{WGPUDeviceLostReason_CallbackCancelled, false},
                        Case{WGPUDeviceLostReason_Unknown, true}, Case{WGPUDeviceLostReason_FailedCreation, true}}) {
    LogCapture capture;
    on_device_lost(nullptr, c.reason, {"Device was destroyed.", WGPU_STRLEN}, nullptr, nullptr);
    EXPECT_EQ(capture.contains("Device lost: Device was destroyed."), c.reported) << c.reason;
  }
  device_ready = wasReady;
}

using DeviceHandlerDeathTest = DeviceStartTest;

TEST_F(DeviceHandlerDeathTest, DeviceErrorsAndLossAreFatalOnceReady) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        device_ready = true;
        on_uncaptured_error(nullptr, WGPUErrorType_Validation, {"bad", WGPU_STRLEN}, nullptr, nullptr);
      },
      "\\[fatal\\] \\[ruvive::gpu\\] WebGPU error 2: bad");
  EXPECT_DEATH(
      {
        device_ready = true;
        on_device_lost(nullptr, WGPUDeviceLostReason_Unknown, {"gone", WGPU_STRLEN}, nullptr, nullptr);
      },
      "\\[fatal\\] \\[ruvive::gpu\\] Device lost: gone");
}

TEST(DawnMessageTest, LoggingTypesMapToLevelsAndUnknownTypesAreErrors) {
  LogCapture capture;
  const std::pair<WGPULoggingType, int32_t> cases[] = {{WGPULoggingType_Verbose, kLogDebug},
                                                       {WGPULoggingType_Info, kLogInfo},
                                                       {WGPULoggingType_Warning, kLogWarning},
                                                       {WGPULoggingType_Error, kLogError},
                                                       {static_cast<WGPULoggingType>(9), kLogError}};
  for (const auto& [type, level] : cases) {
    capture.clear();
    log_webgpu_message(type, {"hello", 5}, nullptr, nullptr);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].level, uint32_t(level)) << type;
    EXPECT_EQ(capture.lines()[0].text, "WebGPU message: hello");
  }
}

TEST(BackendMapTest, KitBackEndsMapToWebGpuOnes) {
  const std::pair<RuviveBackend, WGPUBackendType> cases[] = {
      {RuviveBackend_D3D11, WGPUBackendType_D3D11},   {RuviveBackend_D3D12, WGPUBackendType_D3D12},
      {RuviveBackend_Metal, WGPUBackendType_Metal},   {RuviveBackend_Vulkan, WGPUBackendType_Vulkan},
      {RuviveBackend_OpenGL, WGPUBackendType_OpenGL}, {RuviveBackend_OpenGLES, WGPUBackendType_OpenGLES},
      {RuviveBackend_WebGPU, WGPUBackendType_WebGPU}, {RuviveBackend_Null, WGPUBackendType_Null},
      {RuviveBackend_Auto, WGPUBackendType_Null},     {static_cast<RuviveBackend>(42), WGPUBackendType_Null}};
  for (const auto& [kit, wgpu] : cases) {
    EXPECT_EQ(to_wgpu_backend(kit), wgpu) << kit;
  }
  EXPECT_EQ(backend_name(WGPUBackendType_OpenGLES), "OpenGLES");
  EXPECT_EQ(backend_name(static_cast<WGPUBackendType>(9)), "");
}

TEST(SoftwareAdapterTest, CpuTypeOrAKnownSoftwareRasteriser) {
  struct Case {
    WGPUAdapterType type;
    const char* device;
    const char* description;
    bool expected;
  };
  const Case cases[] = {
      {WGPUAdapterType_CPU, "anything", "", true},
      {WGPUAdapterType_Unknown, "llvmpipe (LLVM 15.0.6, 256 bits)", "OpenGL version 4.5", true},
      {WGPUAdapterType_Unknown, "", "Mesa softpipe", true},
      {WGPUAdapterType_Unknown, "Some GPU", "OpenGL 4.6", false},
      {WGPUAdapterType_DiscreteGPU, "llvmpipe-named card", "", false},
      {WGPUAdapterType_IntegratedGPU, "Integrated", "", false},
  };
  for (const Case& c : cases) {
    WGPUAdapterInfo info{};
    info.adapterType = c.type;
    info.device = {c.device, WGPU_STRLEN};
    info.description = {c.description, WGPU_STRLEN};
    EXPECT_EQ(is_software_adapter(info), c.expected) << c.device;
  }
}

TEST(MemoryBudgetTest, UnavailableWithoutDxgi) {
  uint64_t budget = 7;
  uint64_t usage = 8;
  EXPECT_FALSE(query_gpu_memory(&budget, &usage));
  EXPECT_EQ(budget, 7u);
  EXPECT_EQ(usage, 8u);
}

}  // namespace
}  // namespace ruvive::webgpu
