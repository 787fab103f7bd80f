// Palette conversion on the CPU driver: index textures in the three storage forms drawn through a
// palette read every entry they name; indices past the palette's width read transparent black.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "gfx/tex_palette_conv.hpp"
#include "tests/fixtures/gpu_device.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx {
namespace {

using webgpu::Ref;

TextureHandle texture_with(uint32_t width, WGPUTextureFormat format, const void* bytes, uint32_t texel_bytes,
                           bool target) {
  auto texture = std::make_shared<TextureRef>();
  const WGPUTextureUsage usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst |
                                 (target ? WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc : 0);
  texture->texture = testing::create_texture(width, 1, format, usage);
  texture->sampleView = Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(texture->texture, nullptr));
  if (target) texture->attachmentView = texture->sampleView;
  texture->size = {width, 1, 1};
  texture->format = format;
  if (bytes != nullptr) {
    WGPUTexelCopyTextureInfo destination{};
    destination.texture = texture->texture;
    destination.aspect = WGPUTextureAspect_All;
    const WGPUTexelCopyBufferLayout layout{0, width * texel_bytes, 1};
    const WGPUExtent3D extent{width, 1, 1};
    wgpuQueueWriteTexture(webgpu::gpu_queue, &destination, bytes, size_t(width) * texel_bytes, &layout, &extent);
  }
  return texture;
}

std::array<uint8_t, 4> entry(uint32_t k) { return {uint8_t(k), uint8_t(255 - k), uint8_t(k ^ 0x55), 255}; }

class TexPaletteConvGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::ensure_gpu_device());
    tex_palette_conv::initialize();
    ASSERT_TRUE(tex_palette_conv::ready());
  }
  void TearDown() override { tex_palette_conv::shutdown(); }
};

TEST_F(TexPaletteConvGpu, EveryIndexReadsItsEntry) {
  struct Case {
    const char* name;
    uint8_t variant;
    WGPUTextureFormat index_format;
    uint32_t indices;        // index texels 0 .. indices - 1 hold index k
    uint32_t palette_width;  // entries past it read transparent black
  };
  const Case cases[] = {
      {"FromFloat8", tex_palette_conv::kFromFloat8, WGPUTextureFormat_R8Unorm, 256, 256},
      {"FromFloat4", tex_palette_conv::kFromFloat4, WGPUTextureFormat_R8Unorm, 16, 16},
      {"FromFloat4, short palette", tex_palette_conv::kFromFloat4, WGPUTextureFormat_R8Unorm, 16, 8},
      {"Direct", tex_palette_conv::kDirect, WGPUTextureFormat_R8Sint, 64, 64},
      {"Direct, short palette", tex_palette_conv::kDirect, WGPUTextureFormat_R8Sint, 64, 40},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> indices(c.indices);
    for (uint32_t k = 0; k < c.indices; ++k) {
      indices[k] = uint8_t(c.variant == tex_palette_conv::kFromFloat4 ? k * 17 : k);  // k/15 as unorm8 is 17k
    }
    std::vector<uint8_t> palette(size_t(c.palette_width) * 4);
    for (uint32_t k = 0; k < c.palette_width; ++k) {
      const auto e = entry(k);
      std::copy(e.begin(), e.end(), &palette[k * 4]);
    }
    tex_palette_conv::Request request;
    request.variant = c.variant;
    request.index_texture = texture_with(c.indices, c.index_format, indices.data(), 1, false);
    request.palette_texture = texture_with(c.palette_width, WGPUTextureFormat_RGBA8Unorm, palette.data(), 4, false);
    request.destination = texture_with(c.indices, WGPUTextureFormat_RGBA8Unorm, nullptr, 4, true);
    const auto encoder = Ref<WGPUCommandEncoder>::adopt(wgpuDeviceCreateCommandEncoder(webgpu::gpu_device, nullptr));
    tex_palette_conv::convert(encoder, request);
    testing::submit_and_wait(encoder);
    const std::vector<uint8_t> out = testing::read_texture(request.destination->texture, c.indices, 1);
    for (uint32_t k = 0; k < c.indices; ++k) {
      const std::array<uint8_t, 4> expected = k < c.palette_width ? entry(k) : std::array<uint8_t, 4>{0, 0, 0, 0};
      const std::array<uint8_t, 4> got = {out[k * 4], out[k * 4 + 1], out[k * 4 + 2], out[k * 4 + 3]};
      EXPECT_EQ(got, expected) << c.name << " index " << k;
    }
  }
}

}  // namespace
}  // namespace ruvive::gfx
