// The gfx frame resources on the CPU driver: start and stop, frames through the two slots and
// five staging buffers, encoder tasks, staging and device-buffer growth, fetch textures.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "gfx/binding_cache.hpp"
#include "gfx/frame_cycle.hpp"
#include "gfx/gfx.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/registries.hpp"
#include "gfx/resources.hpp"
#include "kit_config.hpp"
#include "render_worker.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"
#include "tests/fixtures/gpu_device.hpp"

namespace ruvive::gfx {
namespace {

using webgpu::Ref;

constexpr uint32_t kPatternFrames = 8;

// The target of the pattern task: one word per frame, written through the frame's encoder.
Ref<WGPUBuffer> g_pattern;

void write_frame_word(const EncoderContext& context, WGPUCommandEncoder encoder, const void* payload, uint32_t,
                      void*) {
  uint32_t word;
  std::memcpy(&word, payload, 4);
  WGPUBufferDescriptor descriptor{};
  descriptor.usage = WGPUBufferUsage_CopySrc;
  descriptor.size = 4;
  descriptor.mappedAtCreation = 1;
  const auto source = Ref<WGPUBuffer>::adopt(wgpuDeviceCreateBuffer(context.device, &descriptor));
  const uint32_t value = word * 0x01010101u ^ 0xA5000000u;
  std::memcpy(wgpuBufferGetMappedRange(source, 0, 4), &value, 4);
  wgpuBufferUnmap(source);
  wgpuCommandEncoderCopyBufferToBuffer(encoder, source, 0, g_pattern, uint64_t{word} * 4, 4);
}

std::atomic<int> g_after_submit{0};
void count_after_submit(const EncoderContext&, const void*, uint32_t, void*) { ++g_after_submit; }

using ruvive::testing::submit_present;

bool all_shared_handles_null() {
  const SharedResources& r = *shared_resources();
  return !r.vertexBuffer && !r.uniformBuffer && !r.indexBuffer && !r.storageBuffer && !r.vertexFetchTexture &&
         !r.vertexFetchView && !r.storageFetchTexture && !r.storageFetchView && !r.staticLayout &&
         !r.staticBindGroup && !r.uniformLayout && !r.uniformBindGroup && !r.multiviewUniformBindGroup;
}

class GfxFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::ensure_gpu_device());
    saved_ = kit_config();
  }
  void TearDown() override {
    kit_config() = saved_;
    vertex_fetch_from_textures = false;
  }
  RuviveConfig saved_;
};

TEST_F(GfxFrames, FramesCycleThroughSlotsAndStagingAndStartAgainAfterShutdown) {
  initialize();
  EXPECT_EQ(current_frame(), 0u);
  ASSERT_TRUE(shared_resources()->vertexBuffer);
  ASSERT_TRUE(shared_resources()->staticBindGroup);
  ASSERT_TRUE(shared_resources()->uniformBindGroup);
  const uint64_t staging_size = wgpuBufferGetSize(*staging_buffer(0));
  const FrameBufferSizes& z = *frame_buffer_sizes();
  EXPECT_EQ(staging_size, z.staging[0] + z.staging[1] + z.staging[2] + z.staging[3] + z.textureStaging);

  WGPUBufferDescriptor descriptor{};
  descriptor.usage = WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc;
  descriptor.size = kPatternFrames * 4;
  g_pattern = Ref<WGPUBuffer>::adopt(wgpuDeviceCreateBuffer(webgpu::gpu_device, &descriptor));
  const uint64_t task = register_encoder_task_type({"pattern", write_frame_word, nullptr, count_after_submit});
  ASSERT_NE(task, 0u);

  g_after_submit = 0;
  for (uint32_t frame = 0; frame < 300; ++frame) {
    ASSERT_TRUE(begin_frame()) << frame;
    if (frame < kPatternFrames) {
      EXPECT_TRUE(push_encoder_task(task, &frame, 4));
    }
    end_frame(submit_present);
    ASSERT_EQ(current_frame(), frame + 1);
  }
  render_worker::wait_idle();
  EXPECT_EQ(g_after_submit.load(), int(kPatternFrames));
  const std::vector<uint8_t> words = testing::read_buffer(g_pattern, kPatternFrames * 4);
  for (uint32_t frame = 0; frame < kPatternFrames; ++frame) {
    uint32_t word;
    std::memcpy(&word, words.data() + frame * 4, 4);
    EXPECT_EQ(word, frame * 0x01010101u ^ 0xA5000000u) << frame;
  }

  // An empty present frees the slot and maps the staging buffer again; callbacks do not run.
  ASSERT_TRUE(begin_frame());
  const uint32_t zero = 0;
  EXPECT_TRUE(push_encoder_task(task, &zero, 4));
  end_frame(nullptr);
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_TRUE(begin_frame());
    end_frame(nullptr);
  }
  render_worker::wait_idle();
  EXPECT_EQ(g_after_submit.load(), int(kPatternFrames));
  bool all_mapped = false;
  for (int step = 0; step < 2000 && !all_mapped; ++step) {
    enqueue_process_events();
    render_worker::wait_idle();
    all_mapped = true;
    for (uint32_t i = 0; i < kStagingBuffers; ++i) all_mapped &= staging_map_state(i) == kMapped || !*staging_buffer(i);
  }
  EXPECT_TRUE(all_mapped) << "a staging buffer did not map again after its frame";

  g_pattern = nullptr;
  shutdown();
  EXPECT_EQ(current_frame(), kNoFrame);
  EXPECT_TRUE(all_shared_handles_null());
  for (uint32_t i = 0; i < kStagingBuffers; ++i) EXPECT_FALSE(*staging_buffer(i)) << i;
  EXPECT_FALSE(find_encoder_task_type(task).found);

  initialize();
  EXPECT_EQ(current_frame(), 0u);
  EXPECT_EQ(register_draw_type({"again", [](const DrawContext&, WGPURenderPassEncoder, const void*, uint32_t,
                                            void*) {}, nullptr}),
            0x100000000u);
  ASSERT_TRUE(begin_frame());
  end_frame(submit_present);
  EXPECT_EQ(current_frame(), 1u);
  shutdown();
}

TEST_F(GfxFrames, StagingGrowsAfterASpillAndDeviceBuffersGrowDuringAFrame) {
  kit_config().frameBufferBudgetMiB = 8;  // room for resident geometry raises the vertex limit to 30 MiB
  initialize();
  FrameBufferSizes& z = *frame_buffer_sizes();
  ASSERT_EQ(z.staging[0], 4 * kMiB);
  ASSERT_EQ(z.frameLimit[0], 30 * kMiB);
  {
    testing::LogCapture log;
    ASSERT_TRUE(begin_frame());
    note_staging_peak(StagingKind::Vertex, 6 * kMiB);
    note_staging_peak(StagingKind::Vertex, 5 * kMiB);  // the peak keeps the larger
    end_frame(submit_present);
    ASSERT_TRUE(begin_frame());
    EXPECT_EQ(log.count("frame vertex staging buffers grown from 4096 to 8192 KiB after a frame spilled out of them "
                        "(peak 6144 KiB)"),
              1)
        << log.all();
    end_frame(submit_present);
  }
  EXPECT_EQ(z.staging[0], 8 * kMiB);
  const uint64_t total = z.staging[0] + z.staging[1] + z.staging[2] + z.staging[3] + z.textureStaging;
  for (uint32_t i = 0; i < kStagingBuffers; ++i) EXPECT_EQ(wgpuBufferGetSize(*staging_buffer(i)), total) << i;

  // Device growth keeps resident bytes and what the frame uploaded, and renames the static group.
  render_worker::wait_idle();
  const uint64_t resident = z.residentVertices;
  ASSERT_GT(resident, 0u);
  std::vector<uint8_t> bytes(resident + 4096);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 3);
  wgpuQueueWriteBuffer(webgpu::gpu_queue, shared_resources()->vertexBuffer, 0, bytes.data(), bytes.size());
  const WGPUBuffer old_buffer = shared_resources()->vertexBuffer;
  const WGPUBindGroup old_group = shared_resources()->staticBindGroup;
  auto encoder = Ref<WGPUCommandEncoder>::adopt(wgpuDeviceCreateCommandEncoder(webgpu::gpu_device, nullptr));
  WGPUCommandEncoder raw = encoder;
  {
    testing::LogCapture log;
    grow_frame_buffer(StagingKind::Vertex, z.device[0], raw);  // enough already: nothing
    EXPECT_EQ(shared_resources()->vertexBuffer.get(), old_buffer);
    grow_frame_buffer(StagingKind::Vertex, 5'000'000, raw);
    EXPECT_EQ(z.device[0], 8 * kMiB);
    EXPECT_TRUE(log.contains("frame vertex device buffer grown from 4096 to 8192 KiB during frame 2 (needed 4882 KiB)"))
        << log.all();
  }
  EXPECT_NE(shared_resources()->vertexBuffer.get(), old_buffer);
  EXPECT_NE(shared_resources()->staticBindGroup.get(), old_group);
  EXPECT_EQ(wgpuBufferGetSize(shared_resources()->vertexBuffer), resident + 8 * kMiB);
  EXPECT_EQ(bind_group_invalidation_mark(), current_frame() + 2);
  testing::submit_and_wait(encoder);
  EXPECT_EQ(testing::read_buffer(shared_resources()->vertexBuffer, bytes.size()), bytes);
  const WGPUBindGroup old_uniform = shared_resources()->uniformBindGroup;
  const WGPUBindGroup old_multiview = shared_resources()->multiviewUniformBindGroup;
  auto second = Ref<WGPUCommandEncoder>::adopt(wgpuDeviceCreateCommandEncoder(webgpu::gpu_device, nullptr));
  WGPUCommandEncoder second_raw = second;
  grow_frame_buffer(StagingKind::Uniform, 9 * kMiB, second_raw);
  testing::submit_and_wait(second);
  EXPECT_EQ(z.device[1], 16 * kMiB);
  EXPECT_NE(shared_resources()->uniformBindGroup.get(), old_uniform);
  EXPECT_NE(shared_resources()->multiviewUniformBindGroup.get(), old_multiview);
  shutdown();
}

TEST_F(GfxFrames, FetchTexturesMirrorTheBuffers) {
  vertex_fetch_from_textures = true;
  // A 10 MiB vertex region from the start.
  testing::ScopedEnv start("RUVIVE_STAGING_START_KIB", "10240");
  testing::ScopedEnv mask("RUVIVE_STAGING_START_MASK", "1");
  testing::LogCapture log;
  initialize();
  const SharedResources& shared = *shared_resources();
  ASSERT_EQ(wgpuBufferGetSize(shared.vertexBuffer), 10 * kMiB);
  ASSERT_TRUE(shared.vertexFetchTexture);
  EXPECT_EQ(wgpuTextureGetHeight(shared.vertexFetchTexture), 640u);
  EXPECT_EQ(wgpuTextureGetWidth(shared.vertexFetchTexture), 4096u);
  EXPECT_TRUE(log.contains("Texture vertex fetch: 640 rows of vertices, 512 rows of arrays")) << log.all();
  std::vector<uint8_t> bytes(10 * kMiB);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t((i >> 2) * 13 + i);
  wgpuQueueWriteBuffer(webgpu::gpu_queue, shared.vertexBuffer, 0, bytes.data(), bytes.size());
  auto encoder = Ref<WGPUCommandEncoder>::adopt(wgpuDeviceCreateCommandEncoder(webgpu::gpu_device, nullptr));
  copy_to_fetch_texture(encoder, StagingKind::Vertex, 0, bytes.size());
  testing::submit_and_wait(encoder);
  EXPECT_EQ(testing::read_texture_bytes(shared.vertexFetchTexture, 4096, 640, 4), bytes);
  shutdown();
}

}  // namespace
}  // namespace ruvive::gfx
