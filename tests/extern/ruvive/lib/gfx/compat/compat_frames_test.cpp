// Frames on a Compatibility-level device (OpenGL ES back end): the gfx resources come up with
// the adapter's own limits (fetch textures when the vertex stage has too few storage buffers)
// and frames cycle through the staging ring.
#include <gtest/gtest.h>

#include "gfx/frame_cycle.hpp"
#include "gfx/gfx.hpp"
#include "gfx/resources.hpp"
#include "render_worker.hpp"
#include "tests/fixtures/gpu_device.hpp"

namespace ruvive::gfx {
namespace {

TEST(CompatFrames, FramesCycleOnACompatibilityDevice) {
  if (!testing::ensure_compat_gpu_device()) {
    GTEST_SKIP() << "no OpenGL ES device on this machine";
  }
  initialize();
  ASSERT_TRUE(shared_resources()->staticBindGroup);
  EXPECT_EQ(static_cast<bool>(shared_resources()->vertexFetchTexture), vertex_fetch_from_textures);
  for (uint32_t frame = 0; frame < 12; ++frame) {
    ASSERT_TRUE(begin_frame()) << frame;
    end_frame([](WGPUCommandEncoder& encoder, AfterSubmitList callbacks) {
      const auto commands = webgpu::Ref<WGPUCommandBuffer>::adopt(wgpuCommandEncoderFinish(encoder, nullptr));
      const WGPUCommandBuffer buffer = commands;
      wgpuQueueSubmit(webgpu::gpu_queue, 1, &buffer);
      for (auto& callback : callbacks) callback();
    });
  }
  render_worker::wait_idle();
  EXPECT_EQ(current_frame(), 12u);
  shutdown();
  EXPECT_EQ(current_frame(), kNoFrame);
}

}  // namespace
}  // namespace ruvive::gfx
