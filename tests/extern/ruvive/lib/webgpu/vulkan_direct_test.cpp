// The Vulkan bridge. The linked WebGPU library has none of the eight exports, so the bridge is
// unavailable; with a table of the test's own (which wraps "swapchain images" as ordinary
// textures on the device) arming, composing, releasing and retiring run for real.
#include "webgpu/vulkan_direct.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "gfx/stereo_panel.hpp"
#include "log.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"
#include "tests/extern/ruvive/lib/webgpu/stereo_test_support.hpp"

namespace ruvive::webgpu {
namespace {

using ruvive::testing::EyeImage;
using ruvive::testing::LogCapture;
using ruvive::testing::run_bridge_frame;
using ruvive::testing::read_texture;
using ruvive::testing::submit_and_wait;
using Bytes = std::array<uint8_t, 4>;

struct FakeLibrary {
  uint32_t version = 1;
  bool drain_ok = true;
  bool release_ok = true;
  bool wrap_ok = true;
  int wraps = 0;
  int drains = 0;
  int releases = 0;
  uint32_t released_count = 0;
  std::map<uint64_t, Ref<WGPUTexture>> images;  // the last texture wrapped for each image
  std::vector<std::pair<uintptr_t, uint32_t>> done;
};

FakeLibrary* g_library = nullptr;

DawnVulkanExports fake_exports() {
  DawnVulkanExports exports{};
  exports.version = [] { return g_library->version; };
  exports.configure = [](const DawnVulkanHooks* hooks) { return hooks != nullptr ? 1 : 0; };
  exports.get_handles = [](WGPUDevice, DawnVulkanHandles* handles) {
    handles->queue_family_index = 3;
    return 1;
  };
  exports.wrap = [](WGPUDevice device, const WGPUTextureDescriptor* descriptor, uint64_t image) -> WGPUTexture {
    ++g_library->wraps;
    if (!g_library->wrap_ok) {
      return nullptr;
    }
    WGPUTextureDescriptor copy = *descriptor;
    copy.usage = copy.usage | WGPUTextureUsage_CopySrc;  // so the test can read the image back
    WGPUTexture texture = wgpuDeviceCreateTexture(device, &copy);
    g_library->images[image] = Ref<WGPUTexture>::retain(texture);
    return texture;
  };
  exports.release = [](WGPUDevice, const WGPUTexture*, uint32_t count) {
    ++g_library->releases;
    g_library->released_count = count;
    return g_library->release_ok ? 1 : 0;
  };
  exports.lock = [](WGPUDevice) -> void* { return g_library; };
  exports.unlock = [](void*) {};
  exports.drain = [](WGPUDevice) {
    ++g_library->drains;
    return g_library->drain_ok ? 1 : 0;
  };
  return exports;
}

void on_done(uintptr_t key, uint32_t success, void*) { g_library->done.emplace_back(key, success); }

TEST(VulkanDirectLibrary, TheLinkedLibraryHasNoExports) {
  detail::set_dawn_vulkan_exports(nullptr);
  EXPECT_FALSE(vulkan_direct_available());
  EXPECT_FALSE(vulkan_direct_configure(nullptr));
  EXPECT_FALSE(vulkan_direct_enable(on_done, nullptr));
  EXPECT_EQ(vulkan_direct_lock_queue(), nullptr);
  vulkan_direct_unlock_queue(nullptr);
  EXPECT_EQ(detail::dawn_vulkan_exports().version, nullptr);
}

TEST(VulkanDirectLibrary, ExportsResolveAllOrNothing) {
  static int marker[8];
  const auto all = [](const char* name, void*) -> void* {
    for (int i = 0; i < 8; ++i) {
      if (std::string_view(name) == kDawnVulkanExportNames[i]) {
        return &marker[i];
      }
    }
    return nullptr;
  };
  const DawnVulkanExports found = detail::resolve_dawn_vulkan_exports(all, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(found.version), &marker[0]);
  EXPECT_EQ(reinterpret_cast<void*>(found.drain), &marker[7]);
  const auto without_drain = [](const char* name, void* user) -> void* {
    return std::string_view(name) == "RuviveDawnVulkanDrain" ? nullptr : static_cast<void*>(user);
  };
  const DawnVulkanExports partial = detail::resolve_dawn_vulkan_exports(without_drain, &marker[0]);
  EXPECT_EQ(partial.version, nullptr);
  EXPECT_EQ(partial.wrap, nullptr);
}

TEST(VulkanDirectLibrary, AnotherVersionIsUnavailableForTheWholeRun) {
  FakeLibrary library;
  library.version = 2;
  g_library = &library;
  const DawnVulkanExports exports = fake_exports();
  detail::set_dawn_vulkan_exports(&exports);
  EXPECT_FALSE(vulkan_direct_available());
  library.version = 1;  // not asked again
  EXPECT_FALSE(vulkan_direct_available());
  detail::set_dawn_vulkan_exports(nullptr);
  g_library = nullptr;
}

TEST(VulkanDirectFormats, FormatMapsAndFamilies) {
  const std::pair<WGPUTextureFormat, uint32_t> pairs[] = {{WGPUTextureFormat_RGBA8Unorm, 37},
                                                          {WGPUTextureFormat_RGBA8UnormSrgb, 43},
                                                          {WGPUTextureFormat_BGRA8Unorm, 44},
                                                          {WGPUTextureFormat_BGRA8UnormSrgb, 50},
                                                          {WGPUTextureFormat_RGBA16Float, 97}};
  for (const auto& [format, vk] : pairs) {
    EXPECT_EQ(vulkan_format_of(format), vk);
    EXPECT_EQ(wgpu_format_of_vulkan(vk), format);
  }
  EXPECT_EQ(vulkan_format_of(WGPUTextureFormat_R8Unorm), 0u);
  EXPECT_EQ(wgpu_format_of_vulkan(38), WGPUTextureFormat_Undefined);
  EXPECT_TRUE(vulkan_formats_compatible(37, 43));
  EXPECT_TRUE(vulkan_formats_compatible(50, 44));
  EXPECT_TRUE(vulkan_formats_compatible(97, 97));
  EXPECT_FALSE(vulkan_formats_compatible(37, 44));
  EXPECT_FALSE(vulkan_formats_compatible(0, 0));
}

class VulkanDirectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ruvive::testing::ensure_gpu_device());
    g_library = &library_;
    exports_ = fake_exports();
    detail::set_dawn_vulkan_exports(&exports_);
    ASSERT_TRUE(vulkan_direct_available());
    ASSERT_TRUE(vulkan_direct_enable(on_done, nullptr));
    gfx::set_panel_image(nullptr, 0, 0);
  }
  void TearDown() override {
    EXPECT_TRUE(vulkan_direct_shutdown());
    EXPECT_EQ(gfx::detail::frame_hook(), nullptr);
    gfx::release_panel_images();
    detail::set_dawn_vulkan_exports(nullptr);
    g_library = nullptr;
  }


  std::vector<uint8_t> image(uint64_t vk_image, uint32_t width, uint32_t height) {
    return read_texture(library_.images.at(vk_image), width, height);
  }

  FakeLibrary library_;
  DawnVulkanExports exports_{};
};

Bytes at(const std::vector<uint8_t>& texels, uint32_t width, uint32_t x, uint32_t y) {
  const size_t i = (size_t{y} * width + x) * 4;
  return {texels[i], texels[i + 1], texels[i + 2], texels[i + 3]};
}

TEST_F(VulkanDirectTest, UnormEyeIntoSrgbImageKeepsItsBytes) {
  const EyeImage eye(16, 16, WGPUTextureFormat_RGBA8Unorm, {30, 128, 250, 255});
  const VulkanEyeTarget target{0x1000, 16, 16, 43};
  ASSERT_TRUE(vulkan_direct_arm(77, &target, 1, nullptr));
  ASSERT_TRUE(run_bridge_frame(77, eye.ref()));
  ASSERT_EQ(library_.done.size(), 1u);
  EXPECT_EQ(library_.done[0], (std::pair<uintptr_t, uint32_t>{77, 1}));
  EXPECT_EQ(library_.released_count, 1u);
  const auto texels = image(0x1000, 16, 16);
  for (const auto& [x, y] : {std::pair{0u, 0u}, {15u, 15u}, {7u, 9u}}) {
    const Bytes texel = at(texels, 16, x, y);
    for (int c = 0; c < 4; ++c) {
      EXPECT_NEAR(texel[c], (Bytes{30, 128, 250, 255})[c], 1) << x << "," << y << " channel " << c;
    }
  }
  EXPECT_EQ(detail::vulkan_bridge_view().armed_key, 0u);
}

TEST_F(VulkanDirectTest, EyesAreCutToTheImageOrFillItsTopLeft) {
  const EyeImage big(32, 32, WGPUTextureFormat_RGBA8Unorm, {200, 0, 0, 255});
  const EyeImage small(8, 4, WGPUTextureFormat_RGBA8Unorm, {0, 200, 0, 255});
  const VulkanEyeTarget targets[2] = {{0x2000, 16, 16, 37}, {0x2001, 16, 16, 37}};
  ASSERT_TRUE(vulkan_direct_arm(5, targets, 2, nullptr));
  ASSERT_TRUE(run_bridge_frame(5, big.ref(), small.ref()));
  const auto left = image(0x2000, 16, 16);
  EXPECT_EQ(at(left, 16, 15, 15), (Bytes{200, 0, 0, 255}));
  const auto right = image(0x2001, 16, 16);
  EXPECT_EQ(at(right, 16, 7, 3), (Bytes{0, 200, 0, 255}));
  EXPECT_EQ(at(right, 16, 8, 3), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(at(right, 16, 0, 4), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(library_.released_count, 2u);
}

TEST_F(VulkanDirectTest, ImagesAreWrappedOnceAndAgainAtANewSize) {
  const EyeImage eye(16, 16, WGPUTextureFormat_RGBA8Unorm, {1, 2, 3, 4});
  VulkanEyeTarget target{0x3000, 16, 16, 37};
  for (uint64_t key = 1; key <= 3; ++key) {
    ASSERT_TRUE(vulkan_direct_arm(key, &target, 1, nullptr));
    ASSERT_TRUE(run_bridge_frame(key, eye.ref()));
  }
  EXPECT_EQ(library_.wraps, 1);
  EXPECT_EQ(detail::vulkan_bridge_view().pipelines, 1u);
  target.width = 8;
  ASSERT_TRUE(vulkan_direct_arm(4, &target, 1, nullptr));
  ASSERT_TRUE(run_bridge_frame(4, eye.ref()));
  EXPECT_EQ(library_.wraps, 2);
  EXPECT_EQ(detail::vulkan_bridge_view().cached_images, 1u);

  const uint64_t retired[] = {0x3000};
  EXPECT_TRUE(vulkan_direct_retire(retired, 1));
  EXPECT_EQ(library_.drains, 1);
  EXPECT_EQ(detail::vulkan_bridge_view().cached_images, 0u);
}

TEST_F(VulkanDirectTest, ArmingRules) {
  const VulkanEyeTarget good{0x10, 8, 8, 37};
  const VulkanEyeTarget no_image{0, 8, 8, 37};
  const VulkanEyeTarget no_width{0x11, 0, 8, 37};
  const VulkanEyeTarget pair[2] = {good, no_width};
  const VulkanEyeTarget three[3] = {good, good, good};
  EXPECT_FALSE(vulkan_direct_arm(1, three, 3, nullptr));
  EXPECT_FALSE(vulkan_direct_arm(1, &good, 0, nullptr));
  EXPECT_FALSE(vulkan_direct_arm(0, &good, 1, nullptr));
  EXPECT_FALSE(vulkan_direct_arm(1, nullptr, 1, nullptr));
  EXPECT_FALSE(vulkan_direct_arm(1, &no_image, 1, nullptr));
  EXPECT_FALSE(vulkan_direct_arm(1, pair, 2, nullptr));
  EXPECT_FALSE(vulkan_direct_arm(1, &good, 1, &no_width));

  // One eye and a panel: the panel is slot 1.
  const VulkanEyeTarget panel{0x20, 4, 4, 37};
  ASSERT_TRUE(vulkan_direct_arm(9, &good, 1, &panel));
  auto view = detail::vulkan_bridge_view();
  EXPECT_EQ(view.slot_count, 2u);
  EXPECT_EQ(view.slots[1].image, 0x20u);
  EXPECT_TRUE(view.has_panel);
  // A second arm changes nothing.
  EXPECT_FALSE(vulkan_direct_arm(10, &panel, 1, nullptr));
  view = detail::vulkan_bridge_view();
  EXPECT_EQ(view.armed_key, 9u);
  EXPECT_EQ(view.slots[0].image, 0x10u);
  // Retiring while armed refuses without draining.
  const uint64_t images[] = {0x10};
  EXPECT_FALSE(vulkan_direct_retire(images, 1));
  EXPECT_EQ(library_.drains, 0);
  EXPECT_FALSE(vulkan_direct_retire(nullptr, 0));

  // Cancel: only the armed key; afterwards the frame hook gives up at once.
  EXPECT_FALSE(vulkan_direct_cancel(10));
  EXPECT_TRUE(vulkan_direct_cancel(9));
  EXPECT_EQ(detail::vulkan_bridge_view().cancelled_key, 9u);
  const EyeImage eye(8, 8, WGPUTextureFormat_RGBA8Unorm, {0, 0, 0, 0});
  EXPECT_FALSE(run_bridge_frame(9, eye.ref()));
  EXPECT_TRUE(library_.done.empty());
}

TEST_F(VulkanDirectTest, PanelSlotTakesThePanelLayer) {
  const auto previous = render_config.format;
  render_config.format = WGPUTextureFormat_RGBA8Unorm;
  std::vector<uint8_t> pixels(4 * 4 * 4, 0);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 0x40;
    pixels[i + 3] = 0xFF;
  }
  gfx::set_panel_image(pixels.data(), 4, 4);
  const EyeImage eye(8, 8, WGPUTextureFormat_RGBA8Unorm, {9, 9, 9, 255});
  const VulkanEyeTarget target{0x50, 8, 8, 37};
  const VulkanEyeTarget panel{0x51, 4, 4, 37};
  ASSERT_TRUE(vulkan_direct_arm(12, &target, 1, &panel));
  const bool handed = run_bridge_frame(12, eye.ref());
  render_config.format = previous;
  ASSERT_TRUE(handed);
  EXPECT_EQ(library_.released_count, 2u);
  EXPECT_EQ(at(image(0x51, 4, 4), 4, 3, 3), (Bytes{0x40, 0, 0, 0xFF}));
}

TEST_F(VulkanDirectTest, FailedFramesStayArmedAndAreCountedEvery120th) {
  const EyeImage eye(8, 8, WGPUTextureFormat_RGBA8Unorm, {0, 0, 0, 0});
  const EyeImage wide(8, 8, WGPUTextureFormat_BGRA8Unorm, {0, 0, 0, 0});
  const VulkanEyeTarget targets[2] = {{0x60, 8, 8, 37}, {0x61, 8, 8, 37}};
  ASSERT_TRUE(vulkan_direct_arm(21, targets, 2, nullptr));
  LogCapture capture;
  EXPECT_FALSE(run_bridge_frame(21, eye.ref()));                // second eye missing
  EXPECT_FALSE(run_bridge_frame(21, wide.ref(), eye.ref()));     // BGRA eye into an RGBA image
  library_.wrap_ok = false;
  EXPECT_FALSE(run_bridge_frame(21, eye.ref(), eye.ref()));      // the wrap fails
  EXPECT_EQ(capture.count("Direct stereo frame 21 not copied: an eye image is missing (1 so far)"), 1)
      << capture.all();
  EXPECT_EQ(capture.count("not copied"), 1);
  EXPECT_EQ(detail::vulkan_bridge_view().failures, 3u);
  EXPECT_EQ(detail::vulkan_bridge_view().armed_key, 21u);
  EXPECT_TRUE(library_.done.empty());

  for (int i = 3; i < 120; ++i) {
    run_bridge_frame(21, eye.ref(), eye.ref());
  }
  EXPECT_EQ(capture.count("not copied"), 1);
  run_bridge_frame(21, eye.ref(), eye.ref());
  EXPECT_EQ(capture.count("Dawn could not wrap a swapchain image (121 so far)"), 1) << capture.all();
  library_.wrap_ok = true;
  EXPECT_TRUE(run_bridge_frame(21, eye.ref(), eye.ref()));
}

TEST_F(VulkanDirectTest, ReleaseFailureIsReportedAndOtherKeysAreIgnored) {
  const EyeImage eye(8, 8, WGPUTextureFormat_RGBA8Unorm, {0, 0, 0, 0});
  const VulkanEyeTarget target{0x70, 8, 8, 37};
  library_.release_ok = false;
  ASSERT_TRUE(vulkan_direct_arm(31, &target, 1, nullptr));
  EXPECT_FALSE(run_bridge_frame(30, eye.ref()));  // another packet id: refused, nothing reported
  EXPECT_TRUE(run_bridge_frame(31, eye.ref()));
  ASSERT_EQ(library_.done.size(), 1u);
  EXPECT_EQ(library_.done[0], (std::pair<uintptr_t, uint32_t>{31, 0}));
  EXPECT_TRUE(vulkan_direct_arm(32, &target, 1, nullptr));
}

TEST_F(VulkanDirectTest, HandlesQueueLockAndShutdownDrain) {
  DawnVulkanHandles handles{};
  uint32_t format = 0;
  const auto backend = gpu_backend_type;
  const auto surface = render_config.format;
  render_config.format = WGPUTextureFormat_BGRA8Unorm;
  EXPECT_TRUE(vulkan_direct_handles(&handles, &format));
  EXPECT_EQ(handles.queue_family_index, 3u);
  EXPECT_EQ(format, 44u);
  gpu_backend_type = WGPUBackendType_D3D12;
  handles.queue_family_index = 9;
  format = 0;
  EXPECT_FALSE(vulkan_direct_handles(&handles, &format));
  EXPECT_EQ(handles.queue_family_index, 0u);
  EXPECT_EQ(format, 44u);
  gpu_backend_type = backend;
  render_config.format = surface;

  void* token = vulkan_direct_lock_queue();
  EXPECT_EQ(token, g_library);
  vulkan_direct_unlock_queue(token);
  DawnVulkanHooks hooks{};
  EXPECT_TRUE(vulkan_direct_configure(&hooks));
  EXPECT_FALSE(vulkan_direct_enable(on_done, nullptr));  // one bridge at a time

  library_.drain_ok = false;
  EXPECT_FALSE(vulkan_direct_shutdown());
  EXPECT_FALSE(detail::vulkan_bridge_view().exists);
  library_.drain_ok = true;
  ASSERT_TRUE(vulkan_direct_enable(on_done, nullptr));  // for the fixture's own shutdown
}

}  // namespace
}  // namespace ruvive::webgpu
