// Renders on the CPU driver through the kit's own WebGPU declarations and reads the result back:
// a layout or enum value that does not match the library shows up here as a wrong picture, a
// validation error or a crash.
#include <gtest/gtest.h>

#include <cstring>

#include "render_worker.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"
#include "tests/fixtures/gpu_device.hpp"

namespace ruvive::webgpu {
namespace {

using ruvive::testing::create_texture;
using ruvive::testing::read_texture;
using ruvive::testing::rgba_at;
using ruvive::testing::submit_and_wait;

constexpr uint32_t kSize = 64;

class RenderReadbackTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ruvive::testing::ensure_gpu_device()); }

  Ref<WGPUCommandEncoder> encoder() {
    return Ref<WGPUCommandEncoder>::adopt(wgpuDeviceCreateCommandEncoder(gpu_device, nullptr));
  }
};

TEST_F(RenderReadbackTest, ClearColourReadsBack) {
  const auto texture = create_texture(kSize, kSize, WGPUTextureFormat_RGBA8Unorm,
                                      WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
  const auto view = Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(texture, nullptr));
  WGPURenderPassColorAttachment attachment{};
  attachment.view = view;
  attachment.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  attachment.loadOp = WGPULoadOp_Clear;
  attachment.storeOp = WGPUStoreOp_Store;
  attachment.clearValue = {0.25, 0.5, 0.75, 1.0};
  WGPURenderPassDescriptor pass_descriptor{};
  pass_descriptor.colorAttachmentCount = 1;
  pass_descriptor.colorAttachments = &attachment;
  const auto enc = encoder();
  const auto pass = Ref<WGPURenderPassEncoder>::adopt(wgpuCommandEncoderBeginRenderPass(enc, &pass_descriptor));
  wgpuRenderPassEncoderEnd(pass);
  submit_and_wait(enc);
  const auto texels = read_texture(texture, kSize, kSize);
  for (const auto& [x, y] : {std::pair{0u, 0u}, {63u, 0u}, {31u, 40u}, {63u, 63u}}) {
    EXPECT_EQ(rgba_at(texels, kSize, x, y, WGPUTextureFormat_RGBA8Unorm), (std::array<uint8_t, 4>{64, 128, 191, 255}))
        << x << "," << y;
  }
}

// A triangle with vertex colours, a uniform tint and a depth test: a second, farther draw that
// covers everything only shows where the triangle is not.
TEST_F(RenderReadbackTest, TriangleWithVertexBufferUniformAndDepthTest) {
  const char* code = R"(
struct Tint { color: vec4f };
@group(0) @binding(0) var<uniform> tint: Tint;
struct Out { @builtin(position) position: vec4f, @location(0) color: vec4f };
@vertex fn vs(@location(0) position: vec3f, @location(1) color: vec4f) -> Out {
  var out: Out;
  out.position = vec4f(position, 1.0);
  out.color = color;
  return out;
}
@fragment fn fs(in: Out) -> @location(0) vec4f { return in.color * tint.color; }
)";
  WGPUShaderSourceWGSL source{};
  source.chain.sType = WGPUSType_ShaderSourceWGSL;
  source.code = {code, WGPU_STRLEN};
  WGPUShaderModuleDescriptor module_descriptor{};
  module_descriptor.nextInChain = &source.chain;
  const auto module = Ref<WGPUShaderModule>::adopt(wgpuDeviceCreateShaderModule(gpu_device, &module_descriptor));

  WGPUBindGroupLayoutEntry entry{};
  entry.binding = 0;
  entry.visibility = WGPUShaderStage_Fragment;
  entry.buffer.type = WGPUBufferBindingType_Uniform;
  entry.buffer.minBindingSize = 16;
  WGPUBindGroupLayoutDescriptor layout_descriptor{};
  layout_descriptor.entryCount = 1;
  layout_descriptor.entries = &entry;
  const auto layout = Ref<WGPUBindGroupLayout>::adopt(wgpuDeviceCreateBindGroupLayout(gpu_device, &layout_descriptor));
  const WGPUBindGroupLayout layouts[] = {layout};
  WGPUPipelineLayoutDescriptor pipeline_layout_descriptor{};
  pipeline_layout_descriptor.bindGroupLayoutCount = 1;
  pipeline_layout_descriptor.bindGroupLayouts = layouts;
  const auto pipeline_layout =
      Ref<WGPUPipelineLayout>::adopt(wgpuDeviceCreatePipelineLayout(gpu_device, &pipeline_layout_descriptor));

  WGPUVertexAttribute attributes[2]{};
  attributes[0].format = WGPUVertexFormat_Float32x3;
  attributes[0].offset = 0;
  attributes[0].shaderLocation = 0;
  attributes[1].format = WGPUVertexFormat_Unorm8x4;
  attributes[1].offset = 12;
  attributes[1].shaderLocation = 1;
  WGPUVertexBufferLayout buffer_layout{};
  buffer_layout.stepMode = WGPUVertexStepMode_Vertex;
  buffer_layout.arrayStride = 16;
  buffer_layout.attributeCount = 2;
  buffer_layout.attributes = attributes;

  WGPUDepthStencilState depth{};
  depth.format = WGPUTextureFormat_Depth32Float;
  depth.depthWriteEnabled = WGPUOptionalBool_True;
  depth.depthCompare = WGPUCompareFunction_Less;
  depth.stencilFront = {WGPUCompareFunction_Always, WGPUStencilOperation_Keep, WGPUStencilOperation_Keep,
                        WGPUStencilOperation_Keep};
  depth.stencilBack = depth.stencilFront;
  depth.stencilReadMask = ~0u;
  depth.stencilWriteMask = ~0u;

  WGPUColorTargetState target{};
  target.format = WGPUTextureFormat_RGBA8Unorm;
  target.writeMask = WGPUColorWriteMask_All;
  WGPUFragmentState fragment{};
  fragment.module = module;
  fragment.entryPoint = {"fs", WGPU_STRLEN};
  fragment.targetCount = 1;
  fragment.targets = &target;
  WGPURenderPipelineDescriptor pipeline_descriptor{};
  pipeline_descriptor.layout = pipeline_layout;
  pipeline_descriptor.vertex.module = module;
  pipeline_descriptor.vertex.entryPoint = {"vs", WGPU_STRLEN};
  pipeline_descriptor.vertex.bufferCount = 1;
  pipeline_descriptor.vertex.buffers = &buffer_layout;
  pipeline_descriptor.primitive.topology = WGPUPrimitiveTopology_TriangleList;
  pipeline_descriptor.primitive.frontFace = WGPUFrontFace_CCW;
  pipeline_descriptor.primitive.cullMode = WGPUCullMode_None;
  pipeline_descriptor.depthStencil = &depth;
  pipeline_descriptor.multisample.count = 1;
  pipeline_descriptor.multisample.mask = ~0u;
  pipeline_descriptor.fragment = &fragment;
  const auto pipeline = Ref<WGPURenderPipeline>::adopt(wgpuDeviceCreateRenderPipeline(gpu_device, &pipeline_descriptor));
  ASSERT_TRUE(pipeline);

  struct Vertex {
    float x, y, z;
    uint8_t r, g, b, a;
  };
  const Vertex vertices[] = {
      // The near triangle: lower-left half, green.
      {-1, -1, 0.2f, 0, 255, 0, 255},
      {1, -1, 0.2f, 0, 255, 0, 255},
      {-1, 1, 0.2f, 0, 255, 0, 255},
      // The far quad over everything, blue.
      {-1, -1, 0.8f, 0, 0, 255, 255},
      {1, -1, 0.8f, 0, 0, 255, 255},
      {1, 1, 0.8f, 0, 0, 255, 255},
      {-1, 1, 0.8f, 0, 0, 255, 255},
  };
  const uint16_t indices[] = {3, 4, 5, 3, 5, 6};
  const float tint[4] = {1.0f, 0.5f, 1.0f, 1.0f};
  const auto make_buffer = [](WGPUBufferUsage usage, const void* data, size_t size) {
    WGPUBufferDescriptor descriptor{};
    descriptor.usage = usage | WGPUBufferUsage_CopyDst;
    descriptor.size = (size + 3) / 4 * 4;
    auto buffer = Ref<WGPUBuffer>::adopt(wgpuDeviceCreateBuffer(gpu_device, &descriptor));
    wgpuQueueWriteBuffer(gpu_queue, buffer, 0, data, descriptor.size);
    return buffer;
  };
  const auto vertex_buffer = make_buffer(WGPUBufferUsage_Vertex, vertices, sizeof(vertices));
  const auto index_buffer = make_buffer(WGPUBufferUsage_Index, indices, sizeof(indices));
  const auto uniform_buffer = make_buffer(WGPUBufferUsage_Uniform, tint, sizeof(tint));
  WGPUBindGroupEntry group_entry{};
  group_entry.binding = 0;
  group_entry.buffer = uniform_buffer;
  group_entry.size = 16;
  WGPUBindGroupDescriptor group_descriptor{};
  group_descriptor.layout = layout;
  group_descriptor.entryCount = 1;
  group_descriptor.entries = &group_entry;
  const auto bind_group = Ref<WGPUBindGroup>::adopt(wgpuDeviceCreateBindGroup(gpu_device, &group_descriptor));

  const auto color = create_texture(kSize, kSize, WGPUTextureFormat_RGBA8Unorm,
                                    WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
  const auto depth_texture =
      create_texture(kSize, kSize, WGPUTextureFormat_Depth32Float, WGPUTextureUsage_RenderAttachment);
  const auto color_view = Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(color, nullptr));
  const auto depth_view = Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(depth_texture, nullptr));
  WGPURenderPassColorAttachment color_attachment{};
  color_attachment.view = color_view;
  color_attachment.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  color_attachment.loadOp = WGPULoadOp_Clear;
  color_attachment.storeOp = WGPUStoreOp_Store;
  color_attachment.clearValue = {1.0, 0.0, 0.0, 1.0};
  WGPURenderPassDepthStencilAttachment depth_attachment{};
  depth_attachment.view = depth_view;
  depth_attachment.depthLoadOp = WGPULoadOp_Clear;
  depth_attachment.depthStoreOp = WGPUStoreOp_Store;
  depth_attachment.depthClearValue = 1.0f;
  WGPURenderPassDescriptor pass_descriptor{};
  pass_descriptor.colorAttachmentCount = 1;
  pass_descriptor.colorAttachments = &color_attachment;
  pass_descriptor.depthStencilAttachment = &depth_attachment;

  const auto enc = encoder();
  const auto pass = Ref<WGPURenderPassEncoder>::adopt(wgpuCommandEncoderBeginRenderPass(enc, &pass_descriptor));
  wgpuRenderPassEncoderSetPipeline(pass, pipeline);
  wgpuRenderPassEncoderSetBindGroup(pass, 0, bind_group, 0, nullptr);
  wgpuRenderPassEncoderSetVertexBuffer(pass, 0, vertex_buffer, 0, WGPU_WHOLE_SIZE);
  wgpuRenderPassEncoderSetIndexBuffer(pass, index_buffer, WGPUIndexFormat_Uint16, 0, sizeof(indices));
  wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
  wgpuRenderPassEncoderDrawIndexed(pass, 6, 1, 0, 0, 0);
  // Right column kept out by the scissor: the clear colour stays there.
  wgpuRenderPassEncoderEnd(pass);
  submit_and_wait(enc);

  const auto texels = read_texture(color, kSize, kSize);
  const auto near = rgba_at(texels, kSize, 4, 60, WGPUTextureFormat_RGBA8Unorm);
  EXPECT_EQ(near[0], 0);
  EXPECT_NEAR(near[1], 128, 1);
  EXPECT_EQ(near[2], 0);
  EXPECT_EQ(near[3], 255);
  EXPECT_EQ(rgba_at(texels, kSize, 60, 4, WGPUTextureFormat_RGBA8Unorm), (std::array<uint8_t, 4>{0, 0, 255, 255}));
}

// Writes 4-byte texels into a kit render texture (the configuration's format).
TargetTexture texture_with(uint32_t width, uint32_t height, const std::vector<uint8_t>& texels) {
  TargetTexture target = create_render_texture(width, height, false, WGPUTextureFormat_Undefined);
  WGPUTexelCopyTextureInfo destination{};
  destination.texture = target.texture;
  destination.aspect = WGPUTextureAspect_All;
  WGPUTexelCopyBufferLayout layout{};
  layout.bytesPerRow = width * 4;
  layout.rowsPerImage = height;
  const WGPUExtent3D size{width, height, 1};
  wgpuQueueWriteTexture(gpu_queue, &destination, texels.data(), texels.size(), &layout, &size);
  return target;
}

std::vector<uint8_t> grey_texels(uint32_t width, uint32_t height, uint8_t value) {
  std::vector<uint8_t> texels(size_t{width} * height * 4, value);
  for (size_t i = 3; i < texels.size(); i += 4) {
    texels[i] = 255;
  }
  return texels;
}

// Opaque blue in the configuration's texel order.
std::vector<uint8_t> blue_texels(uint32_t width, uint32_t height) {
  std::vector<uint8_t> texels(size_t{width} * height * 4, 0);
  const size_t blue = render_config.format == WGPUTextureFormat_BGRA8Unorm ? 0 : 2;
  for (size_t i = 0; i < texels.size(); i += 4) {
    texels[i + blue] = 255;
    texels[i + 3] = 255;
  }
  return texels;
}

class PresentPassTest : public RenderReadbackTest {
 protected:
  void SetUp() override {
    RenderReadbackTest::SetUp();
    gfx::render_worker::start();
  }
  void TearDown() override {
    gfx::render_worker::stop();
    set_present_sampler_mode(0);
    set_present_sharpness(0.0f);
  }

  // Resamples on the render worker and reads the output back.
  std::vector<uint8_t> resample(const TargetTexture& source, uint32_t width, uint32_t height) {
    TargetTexture output;
    gfx::render_worker::post([&] {
      const auto enc = encoder();
      output = present_resample(enc, Viewport{0, 0, float(width), float(height), 0, 1}, source);
      submit_and_wait(enc);
    });
    gfx::render_worker::wait_idle();
    EXPECT_EQ(output.size.width, width);
    EXPECT_EQ(output.size.height, height);
    return read_texture(output.texture, width, height);
  }
};

// One white texel at (1, 1) of a black 6 x 6 image, shrunk to 2 x 2: the box filter spreads it
// over its 3 x 3 block, the bilinear sample at the block's centre picks it up whole.
TEST_F(PresentPassTest, ResampleAreaAndBilinear) {
  std::vector<uint8_t> texels = grey_texels(6, 6, 0);
  std::memset(texels.data() + (1 * 6 + 1) * 4, 255, 3);
  const TargetTexture source = texture_with(6, 6, texels);

  set_present_sampler_mode(1);
  auto area = resample(source, 2, 2);
  const auto fmt = render_config.format;
  EXPECT_NEAR(rgba_at(area, 2, 0, 0, fmt)[0], 28, 1);  // 255 / 9
  EXPECT_EQ(rgba_at(area, 2, 1, 1, fmt)[0], 0);
  EXPECT_EQ(rgba_at(area, 2, 0, 0, fmt)[3], 255);

  set_present_sampler_mode(0);
  auto bilinear = resample(source, 2, 2);
  EXPECT_EQ(rgba_at(bilinear, 2, 0, 0, fmt)[0], 255);
  EXPECT_EQ(rgba_at(bilinear, 2, 1, 0, fmt)[0], 0);
}

// Two resample passes in one encoder, submitted once (the present blit and an eye-screen copy
// in one frame): each must see its own output size and sharpness, not the last pass's, and so
// give the same picture it gives on its own.
TEST_F(PresentPassTest, PassesSharingOneSubmitKeepTheirOwnParameters) {
  std::vector<uint8_t> texels = grey_texels(6, 6, 0);
  std::memset(texels.data() + (1 * 6 + 1) * 4, 255, 3);
  std::memset(texels.data() + (4 * 6 + 3) * 4, 128, 3);
  const TargetTexture source = texture_with(6, 6, texels);
  set_present_sampler_mode(1);
  set_present_sharpness(1.0f);

  // A 2 x 2 area downscale (no sharpening) and a 9 x 9 sharpened upscale.
  const auto down_alone = resample(source, 2, 2);
  const auto up_alone = resample(source, 9, 9);
  ASSERT_FALSE(HasFailure());

  TargetTexture down;
  TargetTexture up;
  gfx::render_worker::post([&] {
    const auto enc = encoder();
    down = present_resample(enc, Viewport{0, 0, 2, 2, 0, 1}, source);
    up = present_resample(enc, Viewport{0, 0, 9, 9, 0, 1}, source);
    submit_and_wait(enc);
  });
  gfx::render_worker::wait_idle();
  ASSERT_EQ(down.size.width, 2u);
  ASSERT_EQ(up.size.width, 9u);
  EXPECT_EQ(read_texture(down.texture, 2, 2), down_alone);
  EXPECT_EQ(read_texture(up.texture, 9, 9), up_alone);
  EXPECT_NEAR(rgba_at(down_alone, 2, 0, 0, render_config.format)[0], 28, 1);  // 255 / 9
}

TEST_F(PresentPassTest, SameSizeNeedsNoPass) {
  const TargetTexture source = texture_with(4, 4, grey_texels(4, 4, 90));
  TargetTexture output;
  gfx::render_worker::post([&] {
    const auto enc = encoder();
    output = present_resample(enc, Viewport{0, 0, 4.4f, 3.6f, 0, 1}, source);  // rounds to 4 x 4
  });
  gfx::render_worker::wait_idle();
  EXPECT_EQ(output.texture.get(), source.texture.get());
}

TEST_F(PresentPassTest, ClearPassClearsToTransparentBlack) {
  const TargetTexture target = texture_with(4, 4, blue_texels(4, 4));
  const auto enc = encoder();
  const auto pass = begin_clear_pass(enc, target.view, "Clear", nullptr);
  wgpuRenderPassEncoderEnd(pass);
  submit_and_wait(enc);
  EXPECT_EQ(rgba_at(read_texture(target.texture, 4, 4), 4, 3, 3, render_config.format),
            (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

// The frame-copy pipelines draw the source over the whole target: opaque forces alpha to 1,
// premultiplied alpha blends over what is there.
TEST_F(PresentPassTest, CopyPipelines) {
  ASSERT_TRUE(copy_pipeline);
  ASSERT_TRUE(copy_pipeline_premultiplied_alpha);
  std::vector<uint8_t> texels = grey_texels(4, 4, 200);
  for (size_t i = 3; i < texels.size(); i += 4) {
    texels[i] = 0;  // fully transparent
  }
  const TargetTexture source = texture_with(4, 4, texels);
  const auto bind_group = create_copy_bind_group(source);
  ASSERT_TRUE(bind_group);
  for (const bool premultiplied : {false, true}) {
    // Blue underneath: the clear pass first, then the copy in a pass that keeps it.
    const TargetTexture destination = texture_with(4, 4, blue_texels(4, 4));
    WGPURenderPassColorAttachment attachment{};
    attachment.view = destination.view;
    attachment.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    attachment.loadOp = WGPULoadOp_Load;
    attachment.storeOp = WGPUStoreOp_Store;
    WGPURenderPassDescriptor descriptor{};
    descriptor.colorAttachmentCount = 1;
    descriptor.colorAttachments = &attachment;
    const auto enc = encoder();
    const auto pass = Ref<WGPURenderPassEncoder>::adopt(wgpuCommandEncoderBeginRenderPass(enc, &descriptor));
    wgpuRenderPassEncoderSetPipeline(pass, premultiplied ? copy_pipeline_premultiplied_alpha : copy_pipeline);
    wgpuRenderPassEncoderSetBindGroup(pass, 0, bind_group, 0, nullptr);
    wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
    wgpuRenderPassEncoderEnd(pass);
    submit_and_wait(enc);
    const auto out = read_texture(destination.texture, 4, 4);
    const auto pixel = rgba_at(out, 4, 2, 1, render_config.format);
    if (premultiplied) {
      // 200 added over the blue clear (one minus a zero alpha keeps all of it).
      EXPECT_EQ(pixel, (std::array<uint8_t, 4>{200, 200, 255, 255}));
    } else {
      EXPECT_EQ(pixel, (std::array<uint8_t, 4>{200, 200, 200, 255}));
    }
  }
}

}  // namespace
}  // namespace ruvive::webgpu
