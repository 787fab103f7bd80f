// Static textures of every GX format made on the CPU driver inside a recorded frame, read back
// level by level and compared texel for texel with the formats' own rules: indices as R16Sint,
// palettes and expanded indices as RGBA8, and BC1 textures drawn into an RGBA8 target. Also the
// device's memory figures after an upload.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gfx/frame_cycle.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/gfx.hpp"
#include "gfx/texture_convert.hpp"
#include "gfx/texture_memory.hpp"
#include "gfx/texture_palette.hpp"
#include "gfx/textures.hpp"
#include "gx/processor_state.hpp"
#include "render_worker.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"
#include "tests/fixtures/gpu_device.hpp"

namespace ruvive::gfx {
namespace {

using webgpu::Ref;
using Rgba = std::array<uint8_t, 4>;

using ruvive::testing::submit_present;

// A GX chain of 8x8 with 2 levels: level 0 is its first block from `first` and the other blocks
// from `rest`, level 1 is blocks from `small`; each pattern repeats to fill a block.
std::vector<uint8_t> chain(uint32_t format, uint32_t blockW, uint32_t blockH, uint32_t blockBytes,
                           const std::vector<uint8_t>& first, const std::vector<uint8_t>& rest,
                           const std::vector<uint8_t>& small) {
  auto block = [blockBytes](std::vector<uint8_t>& out, const std::vector<uint8_t>& pattern) {
    for (uint32_t i = 0; i < blockBytes; ++i) out.push_back(pattern[i % pattern.size()]);
  };
  std::vector<uint8_t> out;
  const uint32_t level0 = (8 / blockW) * (8 / blockH);
  for (uint32_t b = 0; b < level0; ++b) block(out, b == 0 ? first : rest);
  const uint32_t level1 = ((4 + blockW - 1) / blockW) * ((4 + blockH - 1) / blockH);
  for (uint32_t b = 0; b < level1; ++b) block(out, small);
  EXPECT_EQ(out.size(), gx_texture_bytes(format, 8, 8, 2));
  return out;
}

class TexturesGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::ensure_gpu_device());
    saved_config_ = webgpu::render_config;
    webgpu::render_config.format = WGPUTextureFormat_RGBA8Unorm;
    webgpu::render_config.depthFormat = WGPUTextureFormat_Depth32Float;
    webgpu::render_config.msaaSamples = 1;
    initialize();
    webgpu::color_target = webgpu::create_render_texture(64, 48, false, WGPUTextureFormat_RGBA8Unorm);
    webgpu::depth_target = webgpu::create_depth_texture(64, 48);
    gx::ProcessorState& s = gx::g_processorState;
    s.gxViewport = {0, 0, 640, 480, 0, 1};
    s.gxScissor = {0, 0, 640, 480};
  }
  void TearDown() override {
    render_worker::wait_idle();
    shutdown();
    webgpu::color_target = {};
    webgpu::depth_target = {};
    webgpu::render_config = saved_config_;
  }
  // Runs `make` inside a recorded frame, whose uploads the render worker then replays.
  TextureHandle in_frame(const std::function<TextureHandle()>& make) {
    EXPECT_TRUE(begin_frame());
    TextureHandle t = make();
    finish();
    end_frame(submit_present);
    render_worker::wait_idle();
    return t;
  }
  webgpu::RenderConfig saved_config_;
};

// Texels of a level as RGBA8, through a draw for block-compressed textures.
std::vector<Rgba> read_rgba(const TextureRef& t, uint32_t level) {
  const uint32_t w = level_side(t.size.width, level), h = level_side(t.size.height, level);
  std::vector<uint8_t> bytes;
  if (t.format == WGPUTextureFormat_BC1RGBAUnorm) {
    // One triangle over the target; each fragment loads its texel, rounded to the byte it decoded
    // to so that the float round trip of the draw adds nothing.
    const std::string source =
        "@group(0) @binding(0) var t: texture_2d<f32>;\n"
        "@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4f {\n"
        "  let p = vec2f(f32((i << 1u) & 2u), f32(i & 2u));\n"
        "  return vec4f(p * 2.0 - 1.0, 0.0, 1.0);\n}\n"
        "@fragment fn fs(@builtin(position) p: vec4f) -> @location(0) vec4f {\n"
        "  return round(textureLoad(t, vec2i(p.xy), " + std::to_string(level) + ") * 255.0) / 255.0;\n}\n";
    WGPUShaderSourceWGSL wgsl{};
    wgsl.chain.sType = WGPUSType_ShaderSourceWGSL;
    wgsl.code = {source.data(), source.size()};
    WGPUShaderModuleDescriptor module_descriptor{};
    module_descriptor.nextInChain = &wgsl.chain;
    const auto module =
        Ref<WGPUShaderModule>::adopt(wgpuDeviceCreateShaderModule(webgpu::gpu_device, &module_descriptor));
    WGPUBindGroupLayoutEntry entry{};
    entry.binding = 0;
    entry.visibility = WGPUShaderStage_Fragment;
    entry.texture.sampleType = WGPUTextureSampleType_Float;
    entry.texture.viewDimension = WGPUTextureViewDimension_2D;
    WGPUBindGroupLayoutDescriptor group_layout_descriptor{};
    group_layout_descriptor.entryCount = 1;
    group_layout_descriptor.entries = &entry;
    const auto group_layout = Ref<WGPUBindGroupLayout>::adopt(
        wgpuDeviceCreateBindGroupLayout(webgpu::gpu_device, &group_layout_descriptor));
    const WGPUBindGroupLayout layouts[] = {group_layout};
    WGPUPipelineLayoutDescriptor layout_descriptor{};
    layout_descriptor.bindGroupLayoutCount = 1;
    layout_descriptor.bindGroupLayouts = layouts;
    const auto layout =
        Ref<WGPUPipelineLayout>::adopt(wgpuDeviceCreatePipelineLayout(webgpu::gpu_device, &layout_descriptor));
    WGPUColorTargetState target{};
    target.format = WGPUTextureFormat_RGBA8Unorm;
    target.writeMask = WGPUColorWriteMask_All;
    WGPUFragmentState fragment{};
    fragment.module = module;
    fragment.entryPoint = {"fs", WGPU_STRLEN};
    fragment.targetCount = 1;
    fragment.targets = &target;
    WGPURenderPipelineDescriptor descriptor{};
    descriptor.layout = layout;
    descriptor.vertex.module = module;
    descriptor.vertex.entryPoint = {"vs", WGPU_STRLEN};
    descriptor.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    descriptor.multisample.count = 1;
    descriptor.multisample.mask = 0xFFFFFFFF;
    descriptor.fragment = &fragment;
    const auto pipeline =
        Ref<WGPURenderPipeline>::adopt(wgpuDeviceCreateRenderPipeline(webgpu::gpu_device, &descriptor));
    WGPUBindGroupEntry binding{};
    binding.binding = 0;
    binding.textureView = t.sampleView;
    WGPUBindGroupDescriptor group_descriptor{};
    group_descriptor.layout = group_layout;
    group_descriptor.entryCount = 1;
    group_descriptor.entries = &binding;
    const auto group = Ref<WGPUBindGroup>::adopt(wgpuDeviceCreateBindGroup(webgpu::gpu_device, &group_descriptor));
    const TextureHandle target_texture = new_render_texture(w, h, 6, "BC1 read-back target", 1,
                                                            WGPUTextureFormat_RGBA8Unorm);
    WGPURenderPassColorAttachment attachment{};
    attachment.view = target_texture->attachmentView;
    attachment.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    attachment.loadOp = WGPULoadOp_Clear;
    attachment.storeOp = WGPUStoreOp_Store;
    WGPURenderPassDescriptor pass_descriptor{};
    pass_descriptor.colorAttachmentCount = 1;
    pass_descriptor.colorAttachments = &attachment;
    const auto encoder = Ref<WGPUCommandEncoder>::adopt(wgpuDeviceCreateCommandEncoder(webgpu::gpu_device, nullptr));
    const auto pass = Ref<WGPURenderPassEncoder>::adopt(wgpuCommandEncoderBeginRenderPass(encoder, &pass_descriptor));
    wgpuRenderPassEncoderSetPipeline(pass, pipeline);
    wgpuRenderPassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
    wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
    wgpuRenderPassEncoderEnd(pass);
    testing::submit_and_wait(encoder);
    bytes = testing::read_texture_bytes(target_texture->texture, w, h, 4);
  } else {
    bytes = testing::read_texture_bytes(t.texture, w, h, 4, WGPUTextureAspect_All, level);
  }
  std::vector<Rgba> texels(size_t{w} * h);
  if (bytes.size() == texels.size() * 4) std::memcpy(texels.data(), bytes.data(), bytes.size());
  return texels;
}

std::string describe(const Rgba& c) {
  return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + "," + std::to_string(c[3]);
}

struct ColourCase {
  const char* name;
  uint32_t format;
  uint32_t blockW, blockH, blockBytes;
  std::vector<uint8_t> first, rest, small;
  // Expected texel at (level, x, y).
  std::function<Rgba(uint32_t, uint32_t, uint32_t)> expected;
};

// The first block's texels of level 0 take `a`, the other texels of level 0 `b`, level 1 `c`.
std::function<Rgba(uint32_t, uint32_t, uint32_t)> regions(uint32_t blockW, uint32_t blockH, Rgba a, Rgba b, Rgba c) {
  return [=](uint32_t level, uint32_t x, uint32_t y) { return level == 1 ? c : (x < blockW && y < blockH ? a : b); };
}

// The case-7 block: colours 0xF800 and 0x001F, index rows 00, 55, 1B, FF.
Rgba case7(uint32_t x, uint32_t y, const Rgba& third, const Rgba& fourth) {
  const uint32_t index = y % 4 == 0 ? 0 : y % 4 == 1 ? 1 : y % 4 == 2 ? x % 4 : 3;
  const Rgba palette[4] = {{255, 0, 0, 255}, {0, 0, 255, 255}, third, fourth};
  return palette[index];
}

std::vector<ColourCase> colour_cases() {
  return {
      {"I4", GX_TF_I4, 8, 8, 32, {0xF0}, {0x33}, {0x88},
       [](uint32_t level, uint32_t x, uint32_t y) -> Rgba {
         if (level == 1) return {136, 136, 136, 136};
         if (x < 8 && y < 8) return x % 2 == 0 ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 0};  // left texel high nibble
         return {51, 51, 51, 51};
       }},
      {"I8", GX_TF_I8, 8, 4, 32, {0x40}, {0xC8}, {0x07}, regions(8, 4, {64, 64, 64, 64}, {200, 200, 200, 200}, {7, 7, 7, 7})},
      {"IA4", GX_TF_IA4, 8, 4, 32, {0x4C}, {0xF3}, {0x0F},
       regions(8, 4, {204, 204, 204, 68}, {51, 51, 51, 255}, {255, 255, 255, 0})},
      {"IA8 (alpha first)", GX_TF_IA8, 4, 4, 32, {0x40, 0xC0}, {0xFF, 0x10}, {0x00, 0x80},
       regions(4, 4, {192, 192, 192, 64}, {16, 16, 16, 255}, {128, 128, 128, 0})},
      {"RGB565", GX_TF_RGB565, 4, 4, 32, {0xF8, 0x00}, {0x07, 0xE0}, {0x00, 0x1F},
       regions(4, 4, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255})},
      {"RGB5A3", GX_TF_RGB5A3, 4, 4, 32, {0x80, 0x00}, {0x7F, 0xFF}, {0x1F, 0x00},
       regions(4, 4, {0, 0, 0, 255}, {255, 255, 255, 255}, {255, 0, 0, 36})},
      {"RGBA8", GX_TF_RGBA8, 4, 4, 64,
       [] {
         std::vector<uint8_t> b;
         for (int i = 0; i < 16; ++i) b.insert(b.end(), {0x80, 0x10});  // A, R
         for (int i = 0; i < 16; ++i) b.insert(b.end(), {0x20, 0x30});  // G, B
         return b;
       }(),
       {0xFF}, {0x00}, regions(4, 4, {16, 32, 48, 128}, {255, 255, 255, 255}, {0, 0, 0, 0})},
      {"R8_PC", GX_TF_R8_PC, 1, 1, 1, {0x11}, {0x99}, {0xEE},
       regions(1, 1, {17, 17, 17, 17}, {153, 153, 153, 153}, {238, 238, 238, 238})},
      {"RG8_PC", GX_TF_RG8_PC, 1, 1, 2, {0x11, 0x22}, {0x99, 0x00}, {0xEE, 0xFF},
       regions(1, 1, {17, 17, 17, 34}, {153, 153, 153, 0}, {238, 238, 238, 255})},
      {"RGBA8_PC", GX_TF_RGBA8_PC, 1, 1, 4, {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12},
       regions(1, 1, {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12})},
  };
}

TEST_F(TexturesGpu, EveryColourFormatReadsBackTexelExact) {
  for (const ColourCase& c : colour_cases()) {
    const std::vector<uint8_t> data = chain(c.format, c.blockW, c.blockH, c.blockBytes, c.first, c.rest, c.small);
    const TextureHandle t = in_frame([&] {
      return new_static_texture_2d(8, 8, 2, c.format, data.data(), uint32_t(data.size()), false, c.name);
    });
    ASSERT_TRUE(t && t->texture) << c.name;
    EXPECT_EQ(t->format, WGPUTextureFormat_RGBA8Unorm) << c.name;
    for (uint32_t level = 0; level < 2; ++level) {
      const std::vector<Rgba> texels = read_rgba(*t, level);
      const uint32_t w = level_side(8, level);
      int wrong = 0;
      for (uint32_t i = 0; i < texels.size() && wrong < 3; ++i) {
        const Rgba want = c.expected(level, i % w, i / w);
        if (texels[i] != want) {
          ++wrong;
          ADD_FAILURE() << c.name << " level " << level << " texel (" << i % w << "," << i / w << "): "
                        << describe(texels[i]) << ", want " << describe(want);
        }
      }
    }
  }
}

TEST_F(TexturesGpu, IndicesReadBackAsR16Sint) {
  struct Case {
    const char* name;
    uint32_t format, blockW, blockH;
    std::vector<uint8_t> first, rest, small;
    int16_t a0, a1, b, c;  // first block even and odd texels, the rest, level 1
  };
  const Case cases[] = {
      {"C4", GX_TF_C4, 8, 8, {0x5A}, {0x33}, {0x77}, 5, 10, 3, 7},
      {"C8", GX_TF_C8, 8, 4, {0xFE}, {0x01}, {0x80}, 254, 254, 1, 128},
      {"C14X2", GX_TF_C14X2, 4, 4, {0xFF, 0xFF}, {0x40, 0x05}, {0x12, 0x34}, 16383, 16383, 5, 0x1234},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> data = chain(c.format, c.blockW, c.blockH, 32, c.first, c.rest, c.small);
    const TextureHandle t = in_frame([&] {
      return new_static_texture_2d(8, 8, 2, c.format, data.data(), uint32_t(data.size()), false, c.name);
    });
    ASSERT_TRUE(t && t->texture) << c.name;
    EXPECT_EQ(t->format, WGPUTextureFormat_R16Sint);
    for (uint32_t level = 0; level < 2; ++level) {
      const uint32_t w = level_side(8, level);
      const std::vector<uint8_t> bytes = testing::read_texture_bytes(t->texture, w, w, 2, WGPUTextureAspect_All, level);
      ASSERT_EQ(bytes.size(), size_t{w} * w * 2);
      int wrong = 0;
      for (uint32_t i = 0; i < w * w && wrong < 3; ++i) {
        int16_t v;
        std::memcpy(&v, bytes.data() + 2 * i, 2);
        const uint32_t x = i % w, y = i / w;
        const int16_t want = level == 1 ? c.c : x < c.blockW && y < c.blockH ? (x % 2 == 0 ? c.a0 : c.a1) : c.b;
        if (v != want) {
          ++wrong;
          ADD_FAILURE() << c.name << " level " << level << " (" << x << "," << y << "): " << v << ", want " << want;
        }
      }
    }
  }
}

TEST_F(TexturesGpu, PalettesAndExpandedIndicesPerPaletteFormat) {
  // Palette entries 0 and 1; C8 indices 0, 1 and 7 (past the two entries).
  struct Case {
    const char* name;
    uint32_t tlutFormat;
    std::vector<uint8_t> entries;
    Rgba first, second;
  };
  const Case cases[] = {
      {"IA8 palette", GX_TL_IA8, {0x40, 0xC0, 0xFF, 0x10}, {192, 192, 192, 64}, {16, 16, 16, 255}},
      {"RGB565 palette", GX_TL_RGB565, {0xF8, 0x00, 0x00, 0x1F}, {255, 0, 0, 255}, {0, 0, 255, 255}},
      {"RGB5A3 palette", GX_TL_RGB5A3, {0x80, 0x00, 0x1F, 0x00}, {0, 0, 0, 255}, {255, 0, 0, 36}},
  };
  std::vector<uint8_t> indices(32, 7);  // one 8x4 C8 block
  indices[0] = 0;
  indices[1] = 1;
  for (const Case& c : cases) {
    const TextureHandle palette = in_frame([&] {
      return new_static_texture_2d(2, 1, 1, tlut_texture_format(c.tlutFormat), c.entries.data(), 4, true, c.name);
    });
    ASSERT_TRUE(palette && palette->texture) << c.name;
    const std::vector<Rgba> row = read_rgba(*palette, 0);
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(row[0], c.first) << c.name;
    EXPECT_EQ(row[1], c.second) << c.name;

    const ConvertedImage expanded = expand_indexed_texture(GX_TF_C8, 8, 4, 1, indices, c.tlutFormat, 2, c.entries);
    ASSERT_EQ(expanded.data.size(), 8u * 4 * 4) << c.name;
    const TextureHandle t = in_frame([&] {
      return new_static_texture_2d(8, 4, 1, kNoGxFormat, expanded.data.data(), uint32_t(expanded.data.size()), false,
                                   c.name);
    });
    ASSERT_TRUE(t && t->texture);
    const std::vector<uint8_t> bytes = testing::read_texture(t->texture, 8, 4);
    ASSERT_EQ(bytes.size(), 8u * 4 * 4);
    auto at = [&](uint32_t i) { return Rgba{bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]}; };
    EXPECT_EQ(at(0), c.first) << c.name;
    EXPECT_EQ(at(1), c.second) << c.name;
    EXPECT_EQ(at(2), (Rgba{0, 0, 0, 0})) << c.name << ": an index past the palette is transparent black";
  }
}

TEST_F(TexturesGpu, CompressedFormatsDecodeWithTheirOwnWeights) {
  ASSERT_TRUE(has_texture_compression_bc) << "the CPU driver samples BC1";
  const std::vector<uint8_t> cmprBlock = {0xF8, 0x00, 0x00, 0x1F, 0x00, 0x55, 0x1B, 0xFF};
  // The same block in the port's BC1 layout: little-endian colours, 2-bit fields from the low bits.
  const std::vector<uint8_t> bc1Block = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x55, 0xE4, 0xFF};
  // BC1's thirds: (2 x 255 + 0) / 3 = 170 and 255 / 3 = 85. The CPU driver's own BC1 decoder
  // rounds a third of a channel one step down (84, 169), so the device rows allow one step; the
  // console's fifths-of-eight (159, 95) stay eleven steps away.
  const Rgba deviceThird{170, 0, 85, 255}, deviceFourth{85, 0, 170, 255};
  const Rgba cpuThird{159, 0, 95, 255}, cpuFourth{95, 0, 159, 255};
  struct Case {
    const char* name;
    uint32_t format, blockW, blockH, blockBytes;
    const std::vector<uint8_t>& block;
    bool bc;
    WGPUTextureFormat made;
    Rgba third, fourth;
    int tolerance;
  };
  const Case cases[] = {
      {"CMPR kept as BC1", GX_TF_CMPR, 8, 8, 32, cmprBlock, true, WGPUTextureFormat_BC1RGBAUnorm, deviceThird,
       deviceFourth, 1},
      {"BC1_PC", GX_TF_BC1_PC, 4, 4, 8, bc1Block, true, WGPUTextureFormat_BC1RGBAUnorm, deviceThird, deviceFourth, 1},
      {"CMPR decoded on the CPU", GX_TF_CMPR, 8, 8, 32, cmprBlock, false, WGPUTextureFormat_RGBA8Unorm, cpuThird,
       cpuFourth, 0},
  };
  for (const Case& c : cases) {
    const bool saved = has_texture_compression_bc;
    has_texture_compression_bc = c.bc;
    const std::vector<uint8_t> data = chain(c.format, c.blockW, c.blockH, c.blockBytes, c.block, c.block, c.block);
    const TextureHandle t = in_frame([&] {
      return new_static_texture_2d(8, 8, 2, c.format, data.data(), uint32_t(data.size()), false, c.name);
    });
    has_texture_compression_bc = saved;
    ASSERT_TRUE(t && t->texture) << c.name;
    EXPECT_EQ(t->format, c.made) << c.name;
    for (uint32_t level = 0; level < 2; ++level) {
      const std::vector<Rgba> texels = read_rgba(*t, level);
      const uint32_t w = level_side(8, level);
      int wrong = 0;
      for (uint32_t i = 0; i < texels.size() && wrong < 3; ++i) {
        const Rgba want = case7(i % w, i / w, c.third, c.fourth);
        bool close = true;
        for (int k = 0; k < 4; ++k) close = close && std::abs(int{texels[i][k]} - int{want[k]}) <= c.tolerance;
        if (!close) {
          ++wrong;
          ADD_FAILURE() << c.name << " level " << level << " (" << i % w << "," << i / w << "): "
                        << describe(texels[i]) << ", want " << describe(want);
        }
      }
    }
  }
}

TEST_F(TexturesGpu, ViewsAndMemoryFigures) {
  const TextureHandle render = new_render_texture(16, 16, 6, "view test", 1, WGPUTextureFormat_RGBA8Unorm);
  EXPECT_EQ(render->sampleView.get(), render->attachmentView.get());
  const TextureHandle mipped = new_render_texture(16, 16, 6, "view test", 3, WGPUTextureFormat_RGBA8Unorm);
  EXPECT_NE(mipped->sampleView.get(), mipped->attachmentView.get());
  const WGPUTextureView first = array_view(*mipped);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(array_view(*mipped), first) << "made once";
  const TextureHandle converted = new_gx_render_texture(8, 8, GX_TF_C14X2, "Copy Conv Texture");
  EXPECT_EQ(converted->format, WGPUTextureFormat_R16Sint);
  EXPECT_EQ(converted->sampleView.get(), converted->attachmentView.get());

  std::vector<uint8_t> data(256 * 256 * 4, 0x7F);
  reset_gpu_memory_sample();
  const TextureHandle big = in_frame([&] {
    return new_static_texture_2d(256, 256, 1, kNoGxFormat, data.data(), uint32_t(data.size()), false, "big");
  });
  ASSERT_TRUE(big);
  sample_gpu_memory();
  GpuMemorySample sample;
  ASSERT_TRUE(gpu_memory_sample(sample)) << "this library exports its memory figures";
  EXPECT_GT(sample.total, 0u);
  EXPECT_GT(sample.textures, 0u);
  EXPECT_GT(sample.allocatorAllocated, 0u);
  DawnMemoryRecord record;
  EXPECT_TRUE(DawnMemoryStats(record));
  EXPECT_EQ(record.total, sample.total);
  // A requested release is logged as requested at the next sample.
  testing::LogCapture log;
  reset_gpu_memory_sample();
  request_gpu_memory_release();
  sample_gpu_memory();
  EXPECT_TRUE(gpu_memory_sample(sample));
  EXPECT_EQ(log.count("dawn: released recycled GPU memory (requested)"), 1);
}

}  // namespace
}  // namespace ruvive::gfx
