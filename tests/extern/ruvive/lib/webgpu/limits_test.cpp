// Limits, features and toggles chosen from adapter records made up for the purpose.
#include <gtest/gtest.h>

#include <algorithm>

#include "kit_config.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::webgpu {
namespace {

using ruvive::testing::LogCapture;
using ruvive::testing::ScopedEnv;

constexpr uint32_t kUndefined = WGPU_LIMIT_U32_UNDEFINED;

// A desktop-class adapter on Vulkan.
AdapterRecord desktop_adapter() {
  AdapterRecord adapter;
  adapter.backend = WGPUBackendType_Vulkan;
  adapter.limits = undefined_limits();
  WGPULimits& l = adapter.limits;
  l.maxTextureDimension1D = 16384;
  l.maxTextureDimension2D = 16384;
  l.maxTextureDimension3D = 2048;
  l.maxTextureArrayLayers = 2048;
  l.maxBindGroups = 4;
  l.maxSampledTexturesPerShaderStage = 16;
  l.maxStorageBuffersPerShaderStage = 8;
  l.maxStorageBufferBindingSize = 1u << 30;
  l.maxUniformBufferBindingSize = 65536;
  l.minUniformBufferOffsetAlignment = 256;
  l.minStorageBufferOffsetAlignment = 32;
  l.maxBufferSize = 1ull << 32;
  l.maxVertexBuffers = 8;
  l.maxVertexAttributes = 16;
  l.maxColorAttachments = 8;
  l.maxComputeWorkgroupStorageSize = 32768;
  l.maxComputeInvocationsPerWorkgroup = 1024;
  l.maxComputeWorkgroupsPerDimension = 65535;
  l.maxImmediateSize = 0;
  adapter.compat = undefined_compat_limits();
  adapter.compat.maxStorageBuffersInVertexStage = 8;
  adapter.compat.maxStorageBuffersInFragmentStage = 8;
  adapter.features = {WGPUFeatureName_DepthClipControl,       WGPUFeatureName_TimestampQuery,
                      WGPUFeatureName_TextureCompressionBC,   WGPUFeatureName_DualSourceBlending,
                      WGPUFeatureName_CoreFeaturesAndLimits,  WGPUFeatureName_ImplicitDeviceSynchronization,
                      WGPUFeatureName_SharedFenceDXGISharedHandle, WGPUFeatureName_DawnNative};
  return adapter;
}

bool has(const std::vector<WGPUFeatureName>& features, WGPUFeatureName feature) {
  return std::find(features.begin(), features.end(), feature) != features.end();
}

bool has(const std::vector<const char*>& toggles, std::string_view name) {
  return std::any_of(toggles.begin(), toggles.end(), [&](const char* t) { return name == t; });
}

class LimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_kit_config(RuviveConfig{});
    for (const char* name : {"RUVIVE_VERTEX_FETCH_TEXTURE", "RUVIVE_NO_COMPUTE", "RUVIVE_DUAL_SOURCE",
                             "RUVIVE_IMPLICIT_SYNC", "ZK2_GPU_NO_CORE", "RUVIVE_NO_BC", "ZK2_DAWN_ENABLE",
                             "ZK2_DAWN_DISABLE"}) {
      cleared_.emplace_back(std::make_unique<ScopedEnv>(name, nullptr));
    }
  }
  std::vector<std::unique_ptr<ScopedEnv>> cleared_;
};

TEST_F(LimitsTest, DesktopAdapterRequests) {
  LogCapture capture;
  const DeviceRequest request = plan_device_request(desktop_adapter());
  const WGPULimits& r = request.limits;
  EXPECT_FALSE(gfx::vertex_fetch_from_textures);
  EXPECT_FALSE(gfx::compute_unavailable);
  EXPECT_EQ(max_anisotropy, 16);
  EXPECT_EQ(request.compat.maxStorageBuffersInVertexStage, 2u);
  EXPECT_EQ(request.compat.maxStorageBuffersInFragmentStage, 2u);
  EXPECT_EQ(request.compat.maxStorageTexturesInVertexStage, kUndefined);
  EXPECT_EQ(r.maxTextureDimension2D, 16384u);
  EXPECT_EQ(r.maxSampledTexturesPerShaderStage, kUndefined);
  EXPECT_FALSE(gfx::has_17_sampled_textures);
  EXPECT_EQ(r.maxStorageBuffersPerShaderStage, 2u);
  EXPECT_EQ(r.maxStorageBufferBindingSize, uint64_t{1} << 30);
  EXPECT_EQ(r.minUniformBufferOffsetAlignment, 256u);
  EXPECT_EQ(r.minStorageBufferOffsetAlignment, 32u);
  EXPECT_EQ(r.maxImmediateSize, kUndefined);  // the adapter offers none: not asked for
  EXPECT_FALSE(gfx::has_immediate_data);
  EXPECT_EQ(r.maxBindGroups, kUndefined);
  EXPECT_EQ(r.maxColorAttachments, kUndefined);
  EXPECT_TRUE(capture.contains("Vertex data from storage buffers (the adapter allows 8 vertex-stage storage buffers)"))
      << capture.all();
  EXPECT_TRUE(capture.contains("Limits overridden from the adapter defaults:\n  maxStorageBuffersPerShaderStage "
                               "requested 2, adapter 8"))
      << capture.all();
  // A limit not asked for is named, not printed as the placeholder's number.
  EXPECT_TRUE(capture.contains("  maxImmediateSize: undefined\n")) << capture.all();
  EXPECT_FALSE(capture.contains("4294967295")) << capture.all();

  EXPECT_TRUE(has(request.features, WGPUFeatureName_CoreFeaturesAndLimits));
  EXPECT_TRUE(has(request.features, WGPUFeatureName_TimestampQuery));
  EXPECT_TRUE(has(request.features, WGPUFeatureName_TextureCompressionBC));
  EXPECT_TRUE(has(request.features, WGPUFeatureName_DualSourceBlending));
  EXPECT_TRUE(has(request.features, WGPUFeatureName_ImplicitDeviceSynchronization));
  EXPECT_FALSE(has(request.features, WGPUFeatureName_DepthClipControl));
  EXPECT_FALSE(has(request.features, WGPUFeatureName_SharedFenceDXGISharedHandle));  // no VR on D3D12
  EXPECT_FALSE(has(request.features, WGPUFeatureName_DawnNative));
  EXPECT_TRUE(gfx::has_core_features_and_limits && gfx::has_texture_compression_bc && gfx::has_dual_source_blending);
  EXPECT_FALSE(capture.contains("ImplicitDeviceSynchronization not supported"));

  EXPECT_TRUE(has(request.enabled_toggles, "skip_validation"));
  EXPECT_TRUE(has(request.enabled_toggles, "disable_robustness"));
  EXPECT_TRUE(has(request.disabled_toggles, "timestamp_quantization"));
}

TEST_F(LimitsTest, AdapterShapesChangeTheDecisions) {
  struct Case {
    const char* what;
    void (*shape)(AdapterRecord&);
    bool fetch_from_textures, no_compute;
    uint16_t anisotropy;
    uint32_t storage_per_stage, sampled;
    uint32_t uniform_alignment;
    uint32_t immediates;
  };
  const Case cases[] = {
      {"one vertex-stage storage buffer",
       [](AdapterRecord& a) { a.compat.maxStorageBuffersInVertexStage = 1; }, true, false, 16, 2, kUndefined, 256,
       kUndefined},
      {"no vertex-stage count reported",
       [](AdapterRecord& a) { a.compat.maxStorageBuffersInVertexStage = kUndefined; }, false, false, 16, 2,
       kUndefined, 256, kUndefined},
      {"OpenGL without compute",
       [](AdapterRecord& a) {
         a.backend = WGPUBackendType_OpenGL;
         a.limits.maxComputeWorkgroupsPerDimension = 0;
       },
       false, true, 4, 2, kUndefined, 256, kUndefined},
      {"both fallbacks",
       [](AdapterRecord& a) {
         a.compat.maxStorageBuffersInVertexStage = 0;
         a.limits.maxComputeInvocationsPerWorkgroup = 0;
       },
       true, true, 16, kUndefined, kUndefined, 256, kUndefined},
      {"17 sampled textures", [](AdapterRecord& a) { a.limits.maxSampledTexturesPerShaderStage = 48; }, false, false,
       16, 2, 17, 256, kUndefined},
      {"small uniform alignment", [](AdapterRecord& a) { a.limits.minUniformBufferOffsetAlignment = 32; }, false,
       false, 16, 2, kUndefined, 64, kUndefined},
      {"immediate data offered", [](AdapterRecord& a) { a.limits.maxImmediateSize = 128; }, false, false, 16, 2,
       kUndefined, 256, 64},
      {"too little immediate data", [](AdapterRecord& a) { a.limits.maxImmediateSize = 32; }, false, false, 16, 2,
       kUndefined, 256, kUndefined},
  };
  for (const Case& c : cases) {
    AdapterRecord adapter = desktop_adapter();
    c.shape(adapter);
    const DeviceRequest request = plan_device_request(adapter);
    EXPECT_EQ(gfx::vertex_fetch_from_textures, c.fetch_from_textures) << c.what;
    EXPECT_EQ(gfx::compute_unavailable, c.no_compute) << c.what;
    EXPECT_EQ(max_anisotropy, c.anisotropy) << c.what;
    EXPECT_EQ(request.limits.maxStorageBuffersPerShaderStage, c.storage_per_stage) << c.what;
    EXPECT_EQ(request.limits.maxSampledTexturesPerShaderStage, c.sampled) << c.what;
    EXPECT_EQ(gfx::has_17_sampled_textures, c.sampled == 17) << c.what;
    EXPECT_EQ(request.limits.minUniformBufferOffsetAlignment, c.uniform_alignment) << c.what;
    EXPECT_EQ(request.limits.maxImmediateSize, c.immediates) << c.what;
    EXPECT_EQ(gfx::has_immediate_data, c.immediates == 64) << c.what;
    const uint32_t stage = c.fetch_from_textures ? 0u : 2u;
    EXPECT_EQ(request.compat.maxStorageBuffersInVertexStage, stage) << c.what;
    if (c.storage_per_stage == kUndefined) {
      EXPECT_EQ(request.limits.maxStorageBufferBindingSize, WGPU_LIMIT_U64_UNDEFINED) << c.what;
    }
  }
}

TEST_F(LimitsTest, OverrideListShowsAnUndefinedRequestAsItsNumber) {
  LogCapture capture;
  AdapterRecord adapter = desktop_adapter();
  adapter.compat.maxStorageBuffersInVertexStage = 1;
  adapter.limits.maxComputeWorkgroupsPerDimension = 0;
  adapter.limits.maxSampledTexturesPerShaderStage = 17;
  plan_device_request(adapter);
  EXPECT_TRUE(capture.contains("maxSampledTexturesPerShaderStage requested 17, adapter 17, "
                               "maxStorageBuffersPerShaderStage requested 4294967295, adapter 8, "
                               "maxStorageBufferBindingSize requested 18446744073709551615, adapter 1073741824"))
      << capture.all();
  EXPECT_TRUE(capture.contains("Vertex data from textures instead of vertex-stage storage buffers (the adapter "
                               "allows 1 of them)"));
  EXPECT_TRUE(capture.contains("No compute shaders (the adapter allows 0 workgroups per dimension and 1024 "
                               "invocations per workgroup)"));
}

TEST_F(LimitsTest, EnvironmentSwitches) {
  {
    ScopedEnv no_compute("RUVIVE_NO_COMPUTE", "1");
    AdapterRecord adapter = desktop_adapter();
    adapter.backend = WGPUBackendType_OpenGL;  // compute works: the cap stays 16
    plan_device_request(adapter);
    EXPECT_TRUE(gfx::compute_unavailable);
    EXPECT_EQ(max_anisotropy, 16);
  }
  {
    ScopedEnv fetch("RUVIVE_VERTEX_FETCH_TEXTURE", "1");
    LogCapture capture;
    plan_device_request(desktop_adapter());
    EXPECT_TRUE(gfx::vertex_fetch_from_textures);
    EXPECT_TRUE(capture.contains("(RUVIVE_VERTEX_FETCH_TEXTURE=1)"));
  }
  for (const auto& [value, expected] : {std::pair{"00", true}, {"0", false}, {"", true}}) {
    ScopedEnv dual("RUVIVE_DUAL_SOURCE", value);
    const DeviceRequest request = plan_device_request(desktop_adapter());
    EXPECT_EQ(has(request.features, WGPUFeatureName_DualSourceBlending), expected) << "'" << value << "'";
    EXPECT_EQ(gfx::has_dual_source_blending, expected);
  }
  {
    ScopedEnv no_core("ZK2_GPU_NO_CORE", "1yes");
    ScopedEnv no_bc("RUVIVE_NO_BC", "1");
    ScopedEnv no_sync("RUVIVE_IMPLICIT_SYNC", "0");
    LogCapture capture;
    const DeviceRequest request = plan_device_request(desktop_adapter());
    EXPECT_FALSE(has(request.features, WGPUFeatureName_CoreFeaturesAndLimits));
    EXPECT_FALSE(has(request.features, WGPUFeatureName_TextureCompressionBC));
    EXPECT_FALSE(has(request.features, WGPUFeatureName_ImplicitDeviceSynchronization));
    EXPECT_FALSE(gfx::has_core_features_and_limits);
    EXPECT_TRUE(capture.contains("ZK2_GPU_NO_CORE=1: not requesting CoreFeaturesAndLimits"));
    EXPECT_TRUE(capture.contains("RUVIVE_NO_BC=1: not requesting TextureCompressionBC"));
    EXPECT_TRUE(capture.contains(
        "ImplicitDeviceSynchronization disabled by RUVIVE_IMPLICIT_SYNC=0: multi-threaded device use is unsynchronized"));
  }
}

TEST_F(LimitsTest, VrOnD3D12AsksForTheSharedFence) {
  RuviveConfig config;
  config.vrActive = true;
  set_kit_config(config);
  AdapterRecord adapter = desktop_adapter();
  adapter.backend = WGPUBackendType_D3D12;
  EXPECT_TRUE(has(plan_device_request(adapter).features, WGPUFeatureName_SharedFenceDXGISharedHandle));
  adapter.backend = WGPUBackendType_Vulkan;
  EXPECT_FALSE(has(plan_device_request(adapter).features, WGPUFeatureName_SharedFenceDXGISharedHandle));
}

TEST_F(LimitsTest, ToggleLists) {
  RuviveConfig config;
  config.enabledDeviceToggles = "d3d11_use_x,,vulkan_thing,vulkan_thing";
  config.disabledDeviceToggles = "use_dxc";
  set_kit_config(config);
  ScopedEnv enable("ZK2_DAWN_ENABLE", "d3d11_use_x,timestamp_quantization");
  ScopedEnv disable("ZK2_DAWN_DISABLE", "skip_validation,disable_robustness");
  LogCapture capture;
  const DeviceRequest request = plan_device_request(desktop_adapter());
  EXPECT_TRUE(capture.contains("driver workaround on: d3d11_use_x (ignored: not Direct3D 11)")) << capture.all();
  EXPECT_EQ(capture.count("driver workaround on: vulkan_thing"), 2);  // logged twice, listed once
  EXPECT_EQ(std::count_if(request.enabled_toggles.begin(), request.enabled_toggles.end(),
                          [](const char* t) { return std::string_view(t) == "vulkan_thing"; }),
            1);
  EXPECT_FALSE(has(request.enabled_toggles, "use_dxc"));
  EXPECT_TRUE(has(request.disabled_toggles, "use_dxc"));
  EXPECT_TRUE(has(request.enabled_toggles, "d3d11_use_x"));  // the environment is not filtered
  EXPECT_TRUE(has(request.enabled_toggles, "timestamp_quantization"));
  EXPECT_FALSE(has(request.disabled_toggles, "timestamp_quantization"));
  EXPECT_FALSE(has(request.enabled_toggles, "skip_validation"));
  EXPECT_FALSE(has(request.enabled_toggles, "disable_robustness"));
  EXPECT_TRUE(has(request.disabled_toggles, "skip_validation"));
  EXPECT_TRUE(capture.contains("Dawn toggles\n  Enabled:\n  use_user_defined_labels_in_backend, "));
}

TEST_F(LimitsTest, ToggleFilterLetsDirect3D11ItemsThroughOnD3D11) {
  RuviveConfig config;
  config.enabledDeviceToggles = "d3d11_use_x";
  set_kit_config(config);
  AdapterRecord adapter = desktop_adapter();
  adapter.backend = WGPUBackendType_D3D11;
  EXPECT_TRUE(has(plan_device_request(adapter).enabled_toggles, "d3d11_use_x"));
}

}  // namespace
}  // namespace ruvive::webgpu
