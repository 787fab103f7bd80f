// Frame op encoding on the CPU driver: staging uploads (with the spill path) land in the shared
// buffers byte for byte, encoder tasks run between ops, and passes that change nothing are left out.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <numeric>
#include <vector>

#include "frame_encoding.hpp"
#include "gfx/frame_cycle.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/gfx.hpp"
#include "render_worker.hpp"
#include "tests/fixtures/gpu_device.hpp"

namespace ruvive::gfx {
namespace {

using ruvive::testing::create_texture;
using ruvive::testing::read_buffer;
using ruvive::testing::read_texture;
using ruvive::testing::rgba_at;
using ruvive::testing::submit_and_wait;
using webgpu::Ref;

Ref<WGPUBuffer> make_buffer(uint64_t size, WGPUBufferUsage usage, const std::vector<uint8_t>* contents = nullptr) {
  WGPUBufferDescriptor descriptor{};
  descriptor.usage = usage;
  descriptor.size = size;
  descriptor.mappedAtCreation = contents != nullptr;
  auto buffer = Ref<WGPUBuffer>::adopt(wgpuDeviceCreateBuffer(webgpu::gpu_device, &descriptor));
  if (contents != nullptr) {
    std::memcpy(wgpuBufferGetMappedRange(buffer, 0, size), contents->data(), std::min<size_t>(size, contents->size()));
    wgpuBufferUnmap(buffer);
  }
  return buffer;
}

class FrameEncodingGpu : public ::testing::Test {
 protected:
  static constexpr uint64_t kBufferBytes = 256;
  void SetUp() override {
    ASSERT_TRUE(ruvive::testing::ensure_gpu_device());
    for (uint32_t k = 0; k < kStagingKinds; ++k) {
      shared_buffer(StagingKind(k)) =
          make_buffer(kBufferBytes, WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc | WGPUBufferUsage_Vertex);
    }
    recording_buffers().geometry = make_buffer(kBufferBytes, WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc);
    // The staging buffer: vertex stream at 0 (capacity 16), uniform stream at 64 (capacity 64).
    std::vector<uint8_t> contents(256);
    std::iota(contents.begin(), contents.end(), uint8_t{0});
    staging_.buffer = make_buffer(256, WGPUBufferUsage_CopySrc, &contents);
    staging_.capacity[kStreamVertex] = 16;
    staging_.staging_base[kStreamVertex] = 0;
    staging_.capacity[kStreamUniform] = 64;
    staging_.staging_base[kStreamUniform] = 64;
    staging_.gpu_base[kStreamUniform] = 32;
    staging_.spill[kStreamVertex] = {200, 201, 202, 203, 204, 205, 206, 207, 208};
    packet_.staging = &staging_;
  }
  void TearDown() override {
    release_shared_buffers();
    recording_buffers().geometry = nullptr;
  }

  Ref<WGPUCommandEncoder> encoder() {
    return Ref<WGPUCommandEncoder>::adopt(wgpuDeviceCreateCommandEncoder(webgpu::gpu_device, nullptr));
  }

  FrameStaging staging_;
  detail::FramePacket packet_;
};

TEST_F(FrameEncodingGpu, StagingUploadsAreIncrementalAndSpillPadded) {
  Op first;
  first.kind = 99;  // no op of its own: only the uploads
  first.marks.streams[kStreamVertex] = 6;
  first.marks.streams[kStreamUniform] = 8;
  Op second = first;
  second.marks.streams[kStreamVertex] = 21;  // crosses the staging capacity of 16

  auto enc = encoder();
  encode_op(enc, packet_, first);
  EXPECT_EQ(packet_.uploaded.streams[kStreamVertex], 6u);
  EXPECT_FALSE(encode_staging_copies(enc, packet_, first));  // nothing new
  encode_op(enc, packet_, second);
  submit_and_wait(enc);
  EXPECT_EQ(packet_.uploaded.streams[kStreamVertex], 21u);

  const std::vector<uint8_t> vertex = read_buffer(shared_resources()->vertexBuffer, 32);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(vertex[i], i) << i;  // staging bytes
  const uint8_t spilled[8] = {200, 201, 202, 203, 204, 205, 206, 207};  // 16..24: spill, rounded up to 24
  for (int i = 0; i < 8; ++i) EXPECT_EQ(vertex[16 + i], spilled[i]) << 16 + i;
  for (int i = 24; i < 32; ++i) EXPECT_EQ(vertex[i], 0) << i;

  const std::vector<uint8_t> uniform = read_buffer(shared_resources()->uniformBuffer, 48);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(uniform[32 + i], 64 + i) << i;
  EXPECT_EQ(uniform[40], 0);
}

TEST_F(FrameEncodingGpu, GeometryUploadsLandAtTheirDestination) {
  packet_.geometry_uploads.push_back({4, 8, 100});
  Op op;
  op.kind = 99;
  op.marks.geometry = 1;
  auto enc = encoder();
  EXPECT_TRUE(encode_staging_copies(enc, packet_, op));
  submit_and_wait(enc);
  const std::vector<uint8_t> geometry = read_buffer(recording_buffers().geometry, 112);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(geometry[100 + i], 4 + i) << i;
  EXPECT_EQ(geometry[99], 0);
  EXPECT_EQ(geometry[108], 0);
  EXPECT_EQ(packet_.uploaded.geometry, 1u);
}

int g_encoded = 0;
int g_after_submit = 0;

TEST_F(FrameEncodingGpu, EncoderTasksRunBetweenOpsAndQueueTheirAfterSubmitWork) {
  const uint64_t first_type = register_encoder_task_type(
      {"first", [](const EncoderContext& context, WGPUCommandEncoder, const void* payload, uint32_t size, void*) {
        EXPECT_NE(context.device, nullptr);
        EXPECT_NE(context.vertex, nullptr);
        EXPECT_EQ(size, 3u);
        EXPECT_EQ(static_cast<const uint8_t*>(payload)[2], 9);
        ++g_encoded;
      },
      nullptr, [](const EncoderContext& context, const void* payload, uint32_t, void*) {
        EXPECT_EQ(context.vertex, nullptr);  // device and queue only
        EXPECT_EQ(static_cast<const uint8_t*>(payload)[2], 9);
        ++g_after_submit;
      }});
  const uint64_t second_type = register_encoder_task_type(
      {"second", [](const EncoderContext&, WGPUCommandEncoder, const void*, uint32_t, void*) { ++g_encoded; }});
  Op task;
  task.kind = Op::kEncoderTask;
  task.task = std::make_shared<EncoderTask>();
  task.task->type = first_type;
  task.task->size = 3;
  task.task->payload[2] = 9;
  Op plain = task;
  plain.task = std::make_shared<EncoderTask>();
  plain.task->type = second_type;
  Op unknown = task;
  unknown.task = std::make_shared<EncoderTask>();
  unknown.task->type = second_type + (uint64_t{1} << 32);  // a stale generation
  Op missing;
  missing.kind = Op::kEncoderTask;  // no task: nothing
  auto enc = encoder();
  for (const Op* op : {&task, &plain, &unknown, &missing}) encode_op(enc, packet_, *op);
  EXPECT_EQ(g_encoded, 2);
  ASSERT_EQ(packet_.after_submit.size(), 1u);  // only the task type with an after-submit callback
  submit_and_wait(enc);
  packet_.after_submit[0]();
  EXPECT_EQ(g_after_submit, 1);
}

TEST_F(FrameEncodingGpu, ClearingPassesRunAndEmptyPassesAreLeftOut) {
  constexpr uint32_t kSize = 8;
  auto texture = create_texture(kSize, kSize, WGPUTextureFormat_RGBA8Unorm,
                                WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
  auto view = Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(texture, nullptr));
  auto pass = std::make_shared<PassRecord>();
  pass->width = pass->height = kSize;
  ColorAttachment color;
  color.view = view;
  color.clear = true;
  color.clear_color = {1.0, 0.0, 0.0, 1.0};
  color.format = WGPUTextureFormat_RGBA8Unorm;
  pass->colors.push_back(color);
  DrawCommand scissor;
  scissor.type = DrawCommand::kScissor;
  scissor.scissor[0] = 600;  // beyond the EFB: clamped to an empty rectangle, not an invalid one
  scissor.scissor[2] = 100;
  scissor.scissor[3] = 100;
  pass->draws.push_back(scissor);
  Op op;
  op.kind = Op::kPass;
  op.pass = pass;
  auto enc = encoder();
  encode_op(enc, packet_, op);
  submit_and_wait(enc);
  EXPECT_EQ(rgba_at(read_texture(texture, kSize, kSize), kSize, 3, 3, WGPUTextureFormat_RGBA8Unorm),
            (std::array<uint8_t, 4>{255, 0, 0, 255}));

  // The same pass loading instead of clearing changes nothing and is not encoded; a clear of
  // another colour in an inactive pass is not encoded either.
  pass->colors[0].clear = false;
  pass->colors[0].load = WGPULoadOp_Load;
  ASSERT_TRUE(pass_can_be_left_out(*pass));
  auto inactive = std::make_shared<PassRecord>(*pass);
  inactive->active = false;
  inactive->colors[0].clear = true;
  inactive->colors[0].clear_color = {0.0, 1.0, 0.0, 1.0};
  Op second = op;
  second.pass = inactive;
  enc = encoder();
  encode_op(enc, packet_, op);
  encode_op(enc, packet_, second);
  submit_and_wait(enc);
  EXPECT_EQ(rgba_at(read_texture(texture, kSize, kSize), kSize, 3, 3, WGPUTextureFormat_RGBA8Unorm),
            (std::array<uint8_t, 4>{255, 0, 0, 255}));
}

// A stereo pass is replayed into each eye's target with the pass's clear; an eyes-only pass
// leaves the flat EFB alone.
TEST_F(FrameEncodingGpu, StereoPassesReplayIntoBothEyes) {
  constexpr uint32_t kEfb = 8, kEye = 16;
  auto efb = create_texture(kEfb, kEfb, WGPUTextureFormat_RGBA8Unorm,
                            WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
  Ref<WGPUTexture> eyes[2] = {
      create_texture(kEye, kEye, WGPUTextureFormat_RGBA8Unorm, WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc),
      create_texture(kEye, kEye, WGPUTextureFormat_RGBA8Unorm, WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc)};
  auto pass = std::make_shared<PassRecord>();
  pass->width = pass->height = kEfb;
  pass->stereo = true;
  pass->eyes_only = true;
  ColorAttachment color;
  color.view = Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(efb, nullptr));
  color.clear = true;
  color.clear_color = {0.0, 0.0, 1.0, 1.0};
  pass->colors.push_back(color);
  for (int eye = 0; eye < 2; ++eye) {
    pass->eyes[eye].color = Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(eyes[eye], nullptr));
    pass->eyes[eye].width = pass->eyes[eye].height = kEye;
  }
  DrawCommand scissor;  // scaled to the eye: (2, 2, 4, 4) becomes (4, 4, 8, 8)
  scissor.type = DrawCommand::kScissor;
  scissor.scissor[0] = scissor.scissor[1] = 2;
  scissor.scissor[2] = scissor.scissor[3] = 4;
  pass->draws.push_back(scissor);
  Op op;
  op.kind = Op::kPass;
  op.pass = pass;
  auto enc = encoder();
  encode_op(enc, packet_, op);
  submit_and_wait(enc);
  for (int eye = 0; eye < 2; ++eye) {
    EXPECT_EQ(rgba_at(read_texture(eyes[eye], kEye, kEye), kEye, 15, 15, WGPUTextureFormat_RGBA8Unorm),
              (std::array<uint8_t, 4>{0, 0, 255, 255}))
        << eye;
  }
  EXPECT_EQ(rgba_at(read_texture(efb, kEfb, kEfb), kEfb, 1, 1, WGPUTextureFormat_RGBA8Unorm),
            (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

std::atomic<int> g_worker_encodes{0};
std::atomic<int> g_worker_after_submit{0};

// Tasks pushed while a frame is recorded are encoded on the render worker when the frame ends,
// and their after-submit work reaches the frame's closure.
TEST_F(FrameEncodingGpu, PushedTasksReplayOnTheWorkerAtFrameEnd) {
  initialize();
  const uint64_t type = register_encoder_task_type(
      {"pushed", [](const EncoderContext&, WGPUCommandEncoder, const void* payload, uint32_t size, void*) {
        EXPECT_TRUE(render_worker::on_worker_thread());
        EXPECT_EQ(size, 4u);
        EXPECT_EQ(static_cast<const uint8_t*>(payload)[3], 0x44);
        ++g_worker_encodes;
      },
      nullptr, [](const EncoderContext&, const void*, uint32_t, void*) { ++g_worker_after_submit; }});
  const uint8_t payload[kEncoderTaskPayloadBytes + 1] = {0x11, 0x22, 0x33, 0x44};
  EXPECT_FALSE(push_encoder_task(type, payload, 4));  // outside a frame
  ASSERT_TRUE(begin_frame());
  EXPECT_TRUE(push_encoder_task(type, payload, 4));
  EXPECT_FALSE(push_encoder_task(type, payload, kEncoderTaskPayloadBytes + 1));
  EXPECT_FALSE(push_encoder_task(type + 1, payload, 4));  // not registered
  EXPECT_EQ(g_worker_encodes.load(), 0);                // nothing runs before the frame ends
  std::atomic<size_t> after_submit_count{99};
  end_frame([&](WGPUCommandEncoder&, AfterSubmitList after_submit) {
    after_submit_count = after_submit.size();
    for (auto& work : after_submit) work();
  });
  render_worker::wait_idle();
  EXPECT_EQ(g_worker_encodes.load(), 1);
  EXPECT_EQ(after_submit_count.load(), 1u);
  EXPECT_EQ(g_worker_after_submit.load(), 1);
  shutdown();
}

}  // namespace
}  // namespace ruvive::gfx
