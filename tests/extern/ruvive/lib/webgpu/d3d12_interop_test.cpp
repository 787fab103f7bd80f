// The D3D12 interop bridge. This platform has no Direct3D 12, so the bridge is unavailable; a
// platform of the test's own (counted objects, a fence it controls, shared textures that are
// ordinary textures on the device) drives arming, the copies in and out and the shutdown.
#include "webgpu/d3d12_interop.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <string>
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

struct FakeObject {
  std::string kind;
  int refs = 1;
  D3D12ResourceDesc desc{};
  uint64_t completed = 0;  // fences
};

WGPUTextureFormat wgpu_of_dxgi(uint32_t dxgi) {
  switch (dxgi) {
    case 28:
      return WGPUTextureFormat_RGBA8Unorm;
    case 29:
      return WGPUTextureFormat_RGBA8UnormSrgb;
    case 87:
      return WGPUTextureFormat_BGRA8Unorm;
    case 91:
      return WGPUTextureFormat_BGRA8UnormSrgb;
    case 10:
      return WGPUTextureFormat_RGBA16Float;
    default:
      return WGPUTextureFormat_Undefined;
  }
}

class FakePlatform final : public D3D12InteropPlatform {
 public:
  std::deque<FakeObject> objects;
  std::set<WGPUFeatureName> features{kFeatureSharedTextureMemoryD3D12Resource, kFeatureSharedFenceDxgiSharedHandle};
  bool fail_fence = false;
  bool fail_signal = false;
  bool complete_on_signal = true;
  D3D12WaitResult wait_result = D3D12WaitResult::kSignalled;
  int intermediates = 0;
  int executed = 0;
  std::vector<std::pair<void*, uint64_t>> access_waits;  // shared fence and value per begin_access
  std::vector<std::string> copies;

  FakeObject* make(const std::string& kind) {
    objects.push_back({kind});
    return &objects.back();
  }
  void* image(uint32_t width, uint32_t height, uint32_t format, uint16_t layers = 1, uint16_t mips = 1,
              uint32_t samples = 1, uint32_t dimension = kD3D12Texture2D) {
    FakeObject* object = make("image");
    object->desc = {dimension, width, height, layers, mips, format, samples};
    return object;
  }
  int live(const std::string& kind = "") const {
    int n = 0;
    for (const FakeObject& object : objects) {
      n += object.refs > 0 && (kind.empty() || object.kind == kind) ? 1 : 0;
    }
    return n;
  }
  static FakeObject* of(void* object) { return static_cast<FakeObject*>(object); }

  bool device_and_queue(void** device, void** queue) override {
    *device = make("device");
    *queue = make("queue");
    return true;
  }
  bool has_feature(WGPUFeatureName feature) override { return features.count(feature) != 0; }
  void add_ref(void* object) override { ++of(object)->refs; }
  void release(void* object) override {
    FakeObject* fake = of(object);
    EXPECT_GT(fake->refs, 0) << fake->kind;
    --fake->refs;
  }
  void* create_fence(void*) override { return fail_fence ? nullptr : make("fence"); }
  void* import_fence(void*, void*, const char* label) override {
    EXPECT_STREQ(label, "Ruvive D3D12 stereo interop fence");
    return make("shared fence");
  }
  uint64_t fence_completed_value(void* fence) override { return of(fence)->completed; }
  bool signal_fence(void*, void* fence, uint64_t value) override {
    if (fail_signal) {
      return false;
    }
    if (complete_on_signal) {
      of(fence)->completed = value;
    }
    return true;
  }
  D3D12WaitResult wait_fence(void* fence, uint64_t value, uint32_t timeout_ms) override {
    EXPECT_EQ(timeout_ms, 5000u);
    if (wait_result == D3D12WaitResult::kSignalled) {
      of(fence)->completed = value;
    }
    return wait_result;
  }
  bool describe(void* resource, D3D12ResourceDesc* desc) override {
    *desc = of(resource)->desc;
    return true;
  }
  void* create_intermediate(void*, uint32_t width, uint32_t height, uint32_t dxgi) override {
    ++intermediates;
    FakeObject* object = make("intermediate");
    object->desc = {kD3D12Texture2D, width, height, 1, 1, dxgi, 1};
    return object;
  }
  void* import_texture_memory(void* resource, const char*) override {
    FakeObject* memory = make("memory");
    memory->desc = of(resource)->desc;
    return memory;
  }
  bool texture_memory_properties(void* memory, uint32_t* width, uint32_t* height, WGPUTextureFormat* format,
                                 WGPUTextureUsage* usage) override {
    const D3D12ResourceDesc& desc = of(memory)->desc;
    *width = static_cast<uint32_t>(desc.width);
    *height = desc.height;
    *format = wgpu_of_dxgi(desc.format);
    *usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_CopySrc;
    return true;
  }
  WGPUTexture create_texture(void*, const WGPUTextureDescriptor& descriptor) override {
    WGPUTextureDescriptor copy = descriptor;
    copy.usage = copy.usage | WGPUTextureUsage_CopySrc;  // so the test can read it back
    return wgpuDeviceCreateTexture(gpu_device, &copy);
  }
  bool begin_access(void*, WGPUTexture, bool, void* shared_fence, uint64_t wait_value) override {
    access_waits.emplace_back(shared_fence, wait_value);
    return true;
  }
  bool end_access(void*, WGPUTexture, bool* initialized) override {
    *initialized = true;
    return true;
  }
  void* create_copy_list(void*) override { return make("list"); }
  void record_copy(void*, void* intermediate, void* target, uint32_t width, uint32_t height) override {
    copies.push_back(of(intermediate)->kind + "->" + of(target)->kind + " " + std::to_string(width) + "x" +
                     std::to_string(height));
  }
  bool close_copy_list(void*) override { return true; }
  void execute_copy_list(void*, void*) override { ++executed; }
};

std::vector<std::pair<uintptr_t, uint32_t>> g_done;
void on_done(uintptr_t key, uint32_t success, void*) { g_done.emplace_back(key, success); }

TEST(D3D12InteropPlatformTest, UnavailableOnThisPlatform) {
  detail::set_d3d12_interop_platform(nullptr);
  EXPECT_FALSE(d3d12_stereo_enable(on_done, nullptr));
  EXPECT_FALSE(detail::d3d12_bridge_view().exists);
  EXPECT_TRUE(d3d12_stereo_shutdown());
  void* none[1] = {nullptr};
  EXPECT_TRUE(d3d12_stereo_retire(none, 1));
  EXPECT_FALSE(d3d12_stereo_cancel(1));
}

TEST(D3D12InteropFormats, FamiliesAndTheEyeFormatMap) {
  EXPECT_TRUE(dxgi_formats_compatible(27, 29));
  EXPECT_TRUE(dxgi_formats_compatible(29, 28));
  EXPECT_TRUE(dxgi_formats_compatible(90, 87));
  EXPECT_TRUE(dxgi_formats_compatible(9, 10));
  EXPECT_FALSE(dxgi_formats_compatible(29, 87));
  EXPECT_FALSE(dxgi_formats_compatible(24, 24));
  EXPECT_EQ(dxgi_format_of(WGPUTextureFormat_RGBA8Unorm), 28u);
  EXPECT_EQ(dxgi_format_of(WGPUTextureFormat_RGBA8UnormSrgb), 29u);
  EXPECT_EQ(dxgi_format_of(WGPUTextureFormat_BGRA8Unorm), 87u);
  EXPECT_EQ(dxgi_format_of(WGPUTextureFormat_BGRA8UnormSrgb), 91u);
  EXPECT_EQ(dxgi_format_of(WGPUTextureFormat_RGBA16Float), 10u);
  EXPECT_EQ(dxgi_format_of(WGPUTextureFormat_R8Unorm), 0u);
}

class D3D12InteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ruvive::testing::ensure_gpu_device());
    g_done.clear();
    detail::set_d3d12_interop_platform(&platform_);
  }
  void TearDown() override {
    d3d12_stereo_shutdown();
    EXPECT_EQ(platform_.live("device"), 0);
    EXPECT_EQ(platform_.live("fence"), 0);
    detail::set_d3d12_interop_platform(nullptr);
  }


  D3D12EyeTarget target(uint32_t width, uint32_t height, uint32_t format, uint32_t image_format = 0) {
    return {platform_.image(width, height, image_format != 0 ? image_format : format), width, height, format};
  }

  FakePlatform platform_;
};

TEST_F(D3D12InteropTest, EnableNeedsACallbackTheFeatureAndAFence) {
  EXPECT_FALSE(d3d12_stereo_enable(nullptr, nullptr));
  LogCapture capture;
  platform_.features.erase(kFeatureSharedTextureMemoryD3D12Resource);
  EXPECT_FALSE(d3d12_stereo_enable(on_done, nullptr));
  EXPECT_TRUE(capture.contains("Dawn device lacks SharedTextureMemoryD3D12Resource"));
  platform_.features.insert(kFeatureSharedTextureMemoryD3D12Resource);
  platform_.fail_fence = true;
  EXPECT_FALSE(d3d12_stereo_enable(on_done, nullptr));
  EXPECT_TRUE(capture.contains("Could not create the D3D12 interop fence"));
  EXPECT_EQ(platform_.live(), 0) << "a refused bridge keeps nothing";
  platform_.fail_fence = false;
  ASSERT_TRUE(d3d12_stereo_enable(on_done, nullptr));
  EXPECT_TRUE(detail::d3d12_bridge_view().has_shared_fence);
  EXPECT_FALSE(d3d12_stereo_enable(on_done, nullptr));
  EXPECT_NE(gfx::detail::frame_hook(), nullptr);
  EXPECT_TRUE(d3d12_stereo_shutdown());
  EXPECT_EQ(gfx::detail::frame_hook(), nullptr);
}

TEST_F(D3D12InteropTest, ArmingChecksTheOpenXrImages) {
  ASSERT_TRUE(d3d12_stereo_enable(on_done, nullptr));
  struct Case {
    const char* name;
    D3D12EyeTarget target;
    bool armed;
  };
  const Case cases[] = {
      {"larger image", {platform_.image(64, 64, 28), 32, 32, 28}, true},
      {"sRGB target in a typeless image", {platform_.image(32, 32, 27), 32, 32, 29}, true},
      {"smaller image", {platform_.image(16, 32, 28), 32, 32, 28}, false},
      {"array", {platform_.image(32, 32, 28, 2), 32, 32, 28}, false},
      {"mip-mapped", {platform_.image(32, 32, 28, 1, 2), 32, 32, 28}, false},
      {"multisampled", {platform_.image(32, 32, 28, 1, 1, 4), 32, 32, 28}, false},
      {"not a 2D texture", {platform_.image(32, 32, 28, 1, 1, 1, 2), 32, 32, 28}, false},
      {"BGRA image for an RGBA target", {platform_.image(32, 32, 87), 32, 32, 28}, false},
      {"zero format", {platform_.image(32, 32, 28), 32, 32, 0}, false},
      {"no resource", {nullptr, 32, 32, 28}, false},
  };
  uintptr_t key = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(d3d12_stereo_arm(++key, &c.target, 1, nullptr), c.armed);
    if (c.armed) {
      EXPECT_TRUE(d3d12_stereo_cancel(key));
    }
  }
  const D3D12EyeTarget good = target(8, 8, 28);
  const D3D12EyeTarget three[3] = {good, good, good};
  EXPECT_FALSE(d3d12_stereo_arm(1, three, 3, nullptr));
  EXPECT_FALSE(d3d12_stereo_arm(0, &good, 1, nullptr));
  ASSERT_TRUE(d3d12_stereo_arm(1, &good, 1, nullptr));
  EXPECT_FALSE(d3d12_stereo_arm(2, &good, 1, nullptr));  // twice without a frame
  EXPECT_EQ(detail::d3d12_bridge_view().armed_key, 1u);
  EXPECT_FALSE(d3d12_stereo_cancel(2));
  EXPECT_TRUE(d3d12_stereo_cancel(1));
  EXPECT_TRUE(g_done.empty()) << "a cancelled arm gets no report";
}

TEST_F(D3D12InteropTest, FramesCopyThroughTheIntermediatesAndSignalTheFence) {
  ASSERT_TRUE(d3d12_stereo_enable(on_done, nullptr));
  const EyeImage left(16, 8, WGPUTextureFormat_RGBA8Unorm, {0x33, 0x33, 0x33, 0x33});
  const EyeImage right(16, 8, WGPUTextureFormat_RGBA8Unorm, {0x66, 0x66, 0x66, 0x66});
  const D3D12EyeTarget targets[2] = {target(16, 8, 28), target(16, 8, 28)};
  ASSERT_TRUE(d3d12_stereo_arm(7, targets, 2, nullptr));
  ASSERT_TRUE(run_bridge_frame(7, left.ref(), right.ref()));
  ASSERT_EQ(g_done.size(), 1u);
  EXPECT_EQ(g_done[0], (std::pair<uintptr_t, uint32_t>{7, 1}));
  EXPECT_EQ(platform_.executed, 1);
  EXPECT_EQ(platform_.copies, (std::vector<std::string>{"intermediate->image 16x8", "intermediate->image 16x8"}));
  ASSERT_EQ(platform_.access_waits.size(), 2u);
  EXPECT_EQ(platform_.access_waits[0].first, nullptr);  // nothing signalled yet
  auto view = detail::d3d12_bridge_view();
  EXPECT_FALSE(view.armed);
  EXPECT_FALSE(view.never_submitted);
  EXPECT_EQ(view.last_signalled, 1u);
  EXPECT_EQ(view.in_flight, 1u);
  // The frame's own encoder filled the shared textures.
  EXPECT_EQ(read_texture(view.slot_textures[1], 16, 8), std::vector<uint8_t>(16 * 8 * 4, 0x66));

  // The next frame reuses the intermediates and waits for the previous copy.
  ASSERT_TRUE(d3d12_stereo_arm(8, targets, 2, nullptr));
  ASSERT_TRUE(run_bridge_frame(8, left.ref(), right.ref()));
  EXPECT_EQ(platform_.intermediates, 2);
  ASSERT_EQ(platform_.access_waits.size(), 4u);
  EXPECT_NE(platform_.access_waits[2].first, nullptr);
  EXPECT_EQ(platform_.access_waits[2].second, 1u);
  EXPECT_EQ(detail::d3d12_bridge_view().in_flight, 1u);  // the first copy was retired
}

TEST_F(D3D12InteropTest, WithoutSharedFenceImportTheBridgeStillRuns) {
  platform_.features.erase(kFeatureSharedFenceDxgiSharedHandle);
  LogCapture capture;
  ASSERT_TRUE(d3d12_stereo_enable(on_done, nullptr));
  const auto line = capture.find("Dawn shared-fence import is unavailable; using same-queue ordering");
  ASSERT_TRUE(line.has_value()) << capture.all();
  EXPECT_EQ(line->level, static_cast<uint32_t>(kLogWarning));
  EXPECT_EQ(line->module, "ruvive::d3d12_interop");
  const EyeImage eye(8, 8, WGPUTextureFormat_RGBA8Unorm, {1, 1, 1, 1});
  const D3D12EyeTarget eye_target = target(8, 8, 28);
  for (uintptr_t key = 1; key <= 2; ++key) {
    ASSERT_TRUE(d3d12_stereo_arm(key, &eye_target, 1, nullptr));
    ASSERT_TRUE(run_bridge_frame(key, eye.ref()));
  }
  for (const auto& [fence, value] : platform_.access_waits) {
    EXPECT_EQ(fence, nullptr);
  }
}

TEST_F(D3D12InteropTest, MismatchedEyeFailsTheFrameWithAReport) {
  ASSERT_TRUE(d3d12_stereo_enable(on_done, nullptr));
  const EyeImage srgb(8, 8, WGPUTextureFormat_RGBA8UnormSrgb, {1, 1, 1, 1});
  // sRGB eye into a typeless RGBA image: accepted.
  const D3D12EyeTarget typeless = target(8, 8, 27);
  ASSERT_TRUE(d3d12_stereo_arm(1, &typeless, 1, nullptr));
  EXPECT_TRUE(run_bridge_frame(1, srgb.ref()));
  // Into a BGRA image: refused with a failure report, ready for the next arm.
  LogCapture capture;
  const D3D12EyeTarget bgra = target(8, 8, 87);
  ASSERT_TRUE(d3d12_stereo_arm(2, &bgra, 1, nullptr));
  EXPECT_FALSE(run_bridge_frame(2, srgb.ref()));
  EXPECT_TRUE(capture.contains("Stereo image 0 does not match its OpenXR D3D12 target")) << capture.all();
  ASSERT_EQ(g_done.size(), 2u);
  EXPECT_EQ(g_done[1], (std::pair<uintptr_t, uint32_t>{2, 0}));
  EXPECT_FALSE(detail::d3d12_bridge_view().armed);
  // An eye smaller than its target is refused too.
  const EyeImage small(4, 8, WGPUTextureFormat_RGBA8Unorm, {1, 1, 1, 1});
  ASSERT_TRUE(d3d12_stereo_arm(3, &typeless, 1, nullptr));
  EXPECT_FALSE(run_bridge_frame(3, small.ref()));
  EXPECT_EQ(g_done.back(), (std::pair<uintptr_t, uint32_t>{3, 0}));
}

TEST_F(D3D12InteropTest, AnotherPacketIdLeavesTheArmForTheRightFrame) {
  ASSERT_TRUE(d3d12_stereo_enable(on_done, nullptr));
  const EyeImage eye(8, 8, WGPUTextureFormat_RGBA8Unorm, {1, 1, 1, 1});
  const D3D12EyeTarget eye_target = target(8, 8, 28);
  ASSERT_TRUE(d3d12_stereo_arm(5, &eye_target, 1, nullptr));
  EXPECT_FALSE(run_bridge_frame(4, eye.ref()));
  EXPECT_TRUE(g_done.empty());
  EXPECT_TRUE(detail::d3d12_bridge_view().armed);
  EXPECT_TRUE(run_bridge_frame(5, eye.ref()));
  // Without any arm the hook waits for one, then gives up without a report.
  EXPECT_FALSE(run_bridge_frame(6, eye.ref()));
  EXPECT_EQ(g_done.size(), 1u);
}

TEST_F(D3D12InteropTest, PanelTakesSlotTwoAfterTheEye) {
  const auto surface = render_config.format;
  render_config.format = WGPUTextureFormat_RGBA8Unorm;
  gfx::set_panel_image(nullptr, 0, 0);
  ASSERT_TRUE(d3d12_stereo_enable(on_done, nullptr));
  const EyeImage eye(8, 8, WGPUTextureFormat_RGBA8Unorm, {1, 1, 1, 1});
  const D3D12EyeTarget eye_target = target(8, 8, 28);
  const D3D12EyeTarget panel = target(4, 4, 28);
  ASSERT_TRUE(d3d12_stereo_arm(1, &eye_target, 1, &panel));
  const auto view = detail::d3d12_bridge_view();
  EXPECT_EQ(view.slot_count, 2u);
  EXPECT_EQ(view.slots[0], 0u);
  EXPECT_EQ(view.slots[1], 2u);
  const bool handed = run_bridge_frame(1, eye.ref());
  render_config.format = surface;
  gfx::release_panel_images();
  EXPECT_TRUE(handed);
  EXPECT_EQ(platform_.copies.back(), "intermediate->image 4x4");
}

TEST_F(D3D12InteropTest, RetireWaitsOnlyForImagesStillInUse) {
  ASSERT_TRUE(d3d12_stereo_enable(on_done, nullptr));
  platform_.complete_on_signal = false;
  const EyeImage eye(8, 8, WGPUTextureFormat_RGBA8Unorm, {1, 1, 1, 1});
  const D3D12EyeTarget eye_target = target(8, 8, 28);
  void* other = platform_.image(8, 8, 28);
  ASSERT_TRUE(d3d12_stereo_arm(1, &eye_target, 1, nullptr));
  EXPECT_FALSE(d3d12_stereo_retire(&other, 1));  // armed
  ASSERT_TRUE(run_bridge_frame(1, eye.ref()));
  EXPECT_FALSE(d3d12_stereo_retire(nullptr, 0));
  EXPECT_TRUE(d3d12_stereo_retire(&other, 1));
  EXPECT_EQ(detail::d3d12_bridge_view().in_flight, 1u);
  platform_.wait_result = D3D12WaitResult::kTimedOut;
  LogCapture capture;
  EXPECT_FALSE(d3d12_stereo_retire(&eye_target.resource, 1));
  EXPECT_TRUE(capture.contains("Timed out waiting for the D3D12 stereo queue to become idle"));
  platform_.wait_result = D3D12WaitResult::kSignalled;
  EXPECT_TRUE(d3d12_stereo_retire(&eye_target.resource, 1));
  EXPECT_EQ(detail::d3d12_bridge_view().in_flight, 0u);
}

TEST_F(D3D12InteropTest, ShutdownFailsAnArmedFrameAndKeepsObjectsWhenTheQueueHangs) {
  ASSERT_TRUE(d3d12_stereo_enable(on_done, nullptr));
  platform_.complete_on_signal = false;
  const EyeImage eye(8, 8, WGPUTextureFormat_RGBA8Unorm, {1, 1, 1, 1});
  const D3D12EyeTarget eye_target = target(8, 8, 28);
  ASSERT_TRUE(d3d12_stereo_arm(1, &eye_target, 1, nullptr));
  ASSERT_TRUE(run_bridge_frame(1, eye.ref()));
  ASSERT_TRUE(d3d12_stereo_arm(2, &eye_target, 1, nullptr));
  platform_.wait_result = D3D12WaitResult::kTimedOut;
  EXPECT_FALSE(d3d12_stereo_shutdown());
  EXPECT_EQ(g_done.back(), (std::pair<uintptr_t, uint32_t>{2, 0}));
  EXPECT_EQ(gfx::detail::frame_hook(), nullptr);
  EXPECT_FALSE(detail::d3d12_bridge_view().exists);
  EXPECT_EQ(platform_.live("fence"), 1) << "the queue may still use them";
  EXPECT_EQ(platform_.live("intermediate"), 1);
  // Forget the abandoned objects for the fixture's leak check.
  for (FakeObject& object : platform_.objects) {
    object.refs = 0;
  }
}

TEST_F(D3D12InteropTest, CleanShutdownReleasesEverything) {
  ASSERT_TRUE(d3d12_stereo_enable(on_done, nullptr));
  const EyeImage eye(8, 8, WGPUTextureFormat_RGBA8Unorm, {1, 1, 1, 1});
  const D3D12EyeTarget eye_target = target(8, 8, 28);
  ASSERT_TRUE(d3d12_stereo_arm(1, &eye_target, 1, nullptr));
  ASSERT_TRUE(run_bridge_frame(1, eye.ref()));
  EXPECT_TRUE(d3d12_stereo_shutdown());
  EXPECT_EQ(platform_.live(), platform_.live("image")) << "only the test's own images are left";
  EXPECT_EQ(platform_.objects.front().refs, 0);
}

}  // namespace
}  // namespace ruvive::webgpu
