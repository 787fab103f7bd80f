// EFB copy conversion on the CPU driver: a colour or depth "EFB" of one value converted into an
// RGBA8 destination for each console copy format, the UV transform selecting the source rectangle,
// blits into another format, the linear and HDR variants, and what is refused.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "gfx/tex_copy_conv.hpp"
#include "gfx/textures.hpp"
#include "tests/fixtures/gpu_device.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx {
namespace {

using webgpu::Ref;
using Texel = std::array<uint8_t, 4>;

constexpr uint32_t kSide = 4;

TextureHandle target_texture(uint32_t width, uint32_t height, WGPUTextureFormat format) {
  auto texture = std::make_shared<TextureRef>();
  texture->texture = testing::create_texture(
      width, height, format,
      WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc | WGPUTextureUsage_TextureBinding);
  texture->sampleView = Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(texture->texture, nullptr));
  texture->attachmentView = texture->sampleView;
  texture->size = {width, height, 1};
  texture->format = format;
  return texture;
}

// An RGBA8 colour source whose left half holds `left` and right half `right`.
Ref<WGPUTexture> colour_source(uint32_t width, uint32_t height, Texel left, Texel right) {
  auto texture = testing::create_texture(width, height, WGPUTextureFormat_RGBA8Unorm,
                                         WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
  std::vector<uint8_t> bytes(size_t(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) std::memcpy(&bytes[(size_t(y) * width + x) * 4], x < width / 2 ? left.data() : right.data(), 4);
  }
  WGPUTexelCopyTextureInfo destination{};
  destination.texture = texture;
  destination.aspect = WGPUTextureAspect_All;
  const WGPUTexelCopyBufferLayout layout{0, width * 4, height};
  const WGPUExtent3D extent{width, height, 1};
  wgpuQueueWriteTexture(webgpu::gpu_queue, &destination, bytes.data(), bytes.size(), &layout, &extent);
  return texture;
}

// A Depth32Float source cleared to `depth` (the EFB's reversed depth: 1 near, 0 far).
Ref<WGPUTexture> depth_source(float depth) {
  auto texture = testing::create_texture(kSide, kSide, WGPUTextureFormat_Depth32Float,
                                         WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment);
  const auto view = Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(texture, nullptr));
  WGPURenderPassDepthStencilAttachment attachment{};
  attachment.view = view;
  attachment.depthLoadOp = WGPULoadOp_Clear;
  attachment.depthStoreOp = WGPUStoreOp_Store;
  attachment.depthClearValue = depth;
  WGPURenderPassDescriptor descriptor{};
  descriptor.depthStencilAttachment = &attachment;
  const auto encoder = Ref<WGPUCommandEncoder>::adopt(wgpuDeviceCreateCommandEncoder(webgpu::gpu_device, nullptr));
  const auto pass = Ref<WGPURenderPassEncoder>::adopt(wgpuCommandEncoderBeginRenderPass(encoder, &descriptor));
  wgpuRenderPassEncoderEnd(pass);
  testing::submit_and_wait(encoder);
  return texture;
}

class TexCopyConvGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::ensure_gpu_device());
    tex_copy_conv::initialize();
    ASSERT_TRUE(tex_copy_conv::ready());
    WGPUBufferDescriptor descriptor{};
    descriptor.usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
    descriptor.size = 512;
    uniform_ = Ref<WGPUBuffer>::adopt(wgpuDeviceCreateBuffer(webgpu::gpu_device, &descriptor));
  }
  void TearDown() override { tex_copy_conv::shutdown(); }

  // The UV transform at offset 0 (source rectangle in normalised EFB coordinates) and three tone
  // rows at offset 256.
  void write_uniforms(const float rect[4], bool opaque_alpha, const float tone[12] = nullptr) {
    struct {
      float uv[4];
      uint32_t opaque;
      uint32_t zero[3];
    } transform{{rect[0], rect[1], rect[2], rect[3]}, opaque_alpha ? 1u : 0u, {}};
    wgpuQueueWriteBuffer(webgpu::gpu_queue, uniform_, 0, &transform, sizeof transform);
    float rows[12] = {};
    if (tone != nullptr) std::memcpy(rows, tone, sizeof rows);
    wgpuQueueWriteBuffer(webgpu::gpu_queue, uniform_, 256, rows, sizeof rows);
  }

  tex_copy_conv::TexCopyConvRequest request(uint32_t format, WGPUTexture source, const TextureHandle& destination) {
    views_.push_back(Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(source, nullptr)));
    tex_copy_conv::TexCopyConvRequest r;
    r.format = format;
    r.source = views_.back();
    r.uv_offset = 0;
    r.uv_size = 32;
    r.tone_offset = 256;
    r.tone_size = 48;
    r.destination = destination;
    r.uniform_buffer = uniform_;
    return r;
  }

  // Runs one conversion (or blit) and returns the destination's texels.
  std::vector<uint8_t> run(const tex_copy_conv::TexCopyConvRequest& r, bool blit = false) {
    const auto encoder = Ref<WGPUCommandEncoder>::adopt(wgpuDeviceCreateCommandEncoder(webgpu::gpu_device, nullptr));
    if (blit) {
      tex_copy_conv::blit(encoder, r);
    } else {
      tex_copy_conv::convert(encoder, r);
    }
    testing::submit_and_wait(encoder);
    return testing::read_texture(r.destination->texture, r.destination->size.width, r.destination->size.height);
  }

  Ref<WGPUBuffer> uniform_;
  std::vector<Ref<WGPUTextureView>> views_;
};

constexpr float kWhole[4] = {0, 0, 1, 1};

Texel texel_at(const std::vector<uint8_t>& texels, size_t index) {
  return {texels[index * 4], texels[index * 4 + 1], texels[index * 4 + 2], texels[index * 4 + 3]};
}

TEST_F(TexCopyConvGpu, ColourFormatsWriteTheirChannelLayout) {
  struct Case {
    const char* name;
    uint32_t format;
    Texel colour;
    bool opaque_alpha;
    Texel expected;
  };
  const Case cases[] = {
      {"I4 white is 14/15", 0, {255, 255, 255, 255}, false, {238, 238, 238, 238}},
      {"I4 black is 1/15", 0, {0, 0, 0, 255}, false, {17, 17, 17, 17}},
      {"I8 white is 235", 1, {255, 255, 255, 255}, false, {235, 235, 235, 235}},
      {"I8 black is 16", 1, {0, 0, 0, 0}, false, {16, 16, 16, 16}},
      {"IA4 quantises alpha", 2, {255, 255, 255, 128}, false, {238, 238, 238, 136}},
      {"IA8 keeps alpha", 3, {0, 0, 0, 77}, false, {16, 16, 16, 77}},
      {"RGB565 is opaque", 4, {10, 20, 30, 40}, false, {10, 20, 30, 255}},
      {"R4", 32, {255, 0, 0, 0}, false, {255, 255, 255, 255}},
      {"RA4", 34, {0, 0, 0, 255}, false, {0, 0, 0, 255}},
      {"RA8", 35, {90, 1, 2, 33}, false, {90, 90, 90, 33}},
      {"A8", 39, {1, 2, 3, 77}, false, {77, 77, 77, 77}},
      {"A8 with opaque alpha", 39, {1, 2, 3, 77}, true, {255, 255, 255, 255}},
      {"R8", 40, {11, 22, 33, 44}, false, {11, 11, 11, 11}},
      {"G8", 41, {11, 22, 33, 44}, false, {22, 22, 22, 22}},
      {"B8", 42, {11, 22, 33, 44}, false, {33, 33, 33, 33}},
      {"RG8", 43, {11, 22, 33, 44}, false, {11, 11, 11, 22}},
      {"GB8", 44, {11, 22, 33, 44}, false, {22, 22, 22, 33}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(tex_copy_conv::has_conversion_pipeline(c.format));
    write_uniforms(kWhole, c.opaque_alpha);
    const auto source = colour_source(kSide, kSide, c.colour, c.colour);
    const auto out = run(request(c.format, source, target_texture(kSide, kSide, WGPUTextureFormat_RGBA8Unorm)));
    for (size_t i = 0; i < kSide * kSide; ++i) ASSERT_EQ(texel_at(out, i), c.expected) << "texel " << i;
  }
}

TEST_F(TexCopyConvGpu, DepthFormatsReadReversedDepth) {
  struct Case {
    const char* name;
    uint32_t format;
    float depth;
    Texel expected;
  };
  const Case cases[] = {
      {"Z16 far", 19, 0.0f, {255, 255, 255, 255}},
      {"Z16 near", 19, 1.0f, {0, 0, 0, 0}},
      {"Z16 middle", 19, 0.5f, {128, 128, 128, 0}},
      {"Z8 far", 17, 0.0f, {255, 255, 255, 255}},
      {"Z8 middle", 17, 0.5f, {128, 128, 128, 128}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(tex_copy_conv::has_depth_conversion_pipeline(c.format, 1));
    write_uniforms(kWhole, false);
    const auto source = depth_source(c.depth);
    const auto out = run(request(c.format, source, target_texture(kSide, kSide, WGPUTextureFormat_RGBA8Unorm)));
    for (size_t i = 0; i < kSide * kSide; ++i) ASSERT_EQ(texel_at(out, i), c.expected) << "texel " << i;
  }
}

// The transform maps the destination onto the source rectangle: the right half of an 8 x 8 EFB
// copied into 2 x 4 texels (a scaled copy) reads only the right half's colour.
TEST_F(TexCopyConvGpu, UvTransformSelectsTheSourceRectangle) {
  const float right_half[4] = {0.5f, 0.0f, 0.5f, 1.0f};
  write_uniforms(right_half, false);
  const auto source = colour_source(8, 8, {255, 0, 0, 255}, {0, 0, 255, 255});
  const auto out = run(request(40, source, target_texture(2, 4, WGPUTextureFormat_RGBA8Unorm)));  // R8
  for (size_t i = 0; i < 8; ++i) ASSERT_EQ(texel_at(out, i), (Texel{0, 0, 0, 0})) << "texel " << i;
  const auto blue = run(request(42, source, target_texture(2, 4, WGPUTextureFormat_RGBA8Unorm)));  // B8
  for (size_t i = 0; i < 8; ++i) ASSERT_EQ(texel_at(blue, i), (Texel{255, 255, 255, 255})) << "texel " << i;
}

// Blits keep the colour in any destination format (BGRA8 here, the swap done by the target).
TEST_F(TexCopyConvGpu, BlitsIntoOtherFormats) {
  write_uniforms(kWhole, false);
  const auto source = colour_source(kSide, kSide, {10, 20, 30, 40}, {10, 20, 30, 40});
  for (const WGPUTextureFormat format : {WGPUTextureFormat_BGRA8Unorm, WGPUTextureFormat_RGBA8Unorm}) {
    const auto out = run(request(6, source, target_texture(kSide, kSide, format)), true);
    const std::array<uint8_t, 4> got = testing::rgba_at(out, kSide, 1, 1, format);
    EXPECT_EQ(got, (Texel{10, 20, 30, 40})) << "format " << int(format);
  }
}

// HDR copies tone-map the scene light to display values: with the curve off (t1.x = 0) a value
// is clamped to [0, 1] and sRGB-encoded (0.5 gives 188); a second request reuses the variant.
TEST_F(TexCopyConvGpu, HdrVariantEncodesDisplayValues) {
  const float tone[12] = {};
  write_uniforms(kWhole, false, tone);
  const auto source = colour_source(kSide, kSide, {128, 0, 255, 200}, {128, 0, 255, 200});
  auto r = request(6, source, target_texture(kSide, kSide, WGPUTextureFormat_RGBA8Unorm));
  r.mode = tex_copy_conv::kModeHdr;
  const auto out = run(r, true);
  const Texel got = texel_at(out, 5);
  EXPECT_NEAR(got[0], 188, 1);
  EXPECT_EQ(got[1], 0);
  EXPECT_EQ(got[2], 255);
  EXPECT_EQ(got[3], 200);
  EXPECT_TRUE(tex_copy_conv::has_variant_pipeline(6, tex_copy_conv::kModeHdr, WGPUTextureFormat_RGBA8Unorm));
  r.format = 1;  // I8 of the display value
  const Texel i8 = texel_at(run(r), 0);
  EXPECT_NEAR(i8[0], int((0.7354f * 0.257f + 0.098f + 16.0f / 255.0f) * 255.0f + 0.5f), 1);
}

// Copy mips: each of levels 1 to 3 of a 32 x 32 destination is blitted from the level above in
// the destination's own format, so a linear scene copy (RGBA16Float) keeps values above 1 and an
// RGBA8 copy its bytes; halves of two colours stay apart at every level.
TEST_F(TexCopyConvGpu, CopyMipsAreBlittedLevelByLevelInTheDestinationFormat) {
  write_uniforms(kWhole, false);
  for (const WGPUTextureFormat format : {WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_RGBA16Float}) {
    const bool half = format == WGPUTextureFormat_RGBA16Float;
    const uint32_t texel = half ? 8 : 4;
    WGPUTextureDescriptor td{};
    td.usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopySrc |
               WGPUTextureUsage_CopyDst;
    td.dimension = WGPUTextureDimension_2D;
    td.size = {32, 32, 1};
    td.format = format;
    td.mipLevelCount = 4;
    td.sampleCount = 1;
    auto destination = std::make_shared<TextureRef>();
    destination->texture = Ref<WGPUTexture>::adopt(wgpuDeviceCreateTexture(webgpu::gpu_device, &td));
    destination->size = {32, 32, 1};
    destination->format = format;
    destination->mipCount = 4;
    // Left half (2.0 or 255, 0, 0.5 or 128, 1), right half (0, 1 or 255, 0, 1).
    const std::array<uint16_t, 4> leftHalf = {0x4000, 0, 0x3800, 0x3C00}, rightHalf = {0, 0x3C00, 0, 0x3C00};
    const Texel left8 = {255, 0, 128, 255}, right8 = {0, 255, 0, 255};
    std::vector<uint8_t> level0(32 * 32 * texel);
    for (uint32_t y = 0; y < 32; ++y) {
      for (uint32_t x = 0; x < 32; ++x) {
        uint8_t* p = &level0[(y * 32 + x) * texel];
        if (half) {
          std::memcpy(p, x < 16 ? leftHalf.data() : rightHalf.data(), 8);
        } else {
          std::memcpy(p, x < 16 ? left8.data() : right8.data(), 4);
        }
      }
    }
    WGPUTexelCopyTextureInfo to{};
    to.texture = destination->texture;
    to.aspect = WGPUTextureAspect_All;
    const WGPUTexelCopyBufferLayout layout{0, 32 * texel, 32};
    const WGPUExtent3D extent{32, 32, 1};
    wgpuQueueWriteTexture(webgpu::gpu_queue, &to, level0.data(), level0.size(), &layout, &extent);

    const auto encoder = Ref<WGPUCommandEncoder>::adopt(wgpuDeviceCreateCommandEncoder(webgpu::gpu_device, nullptr));
    EXPECT_EQ(tex_copy_conv::generate_mips(encoder, destination, 0, 32, uniform_), 3u);
    testing::submit_and_wait(encoder);
    for (uint32_t level = 1; level < 4; ++level) {
      const uint32_t side = 32 >> level;
      const std::vector<uint8_t> out =
          testing::read_texture_bytes(destination->texture, side, side, texel, WGPUTextureAspect_All, level);
      for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
          const uint8_t* p = &out[(y * side + x) * texel];
          const bool isLeft = x < side / 2;
          if (half) {
            uint16_t got[4];
            std::memcpy(got, p, 8);
            const auto& want = isLeft ? leftHalf : rightHalf;
            ASSERT_EQ((std::array<uint16_t, 4>{got[0], got[1], got[2], got[3]}), want)
                << "RGBA16Float level " << level << " (" << x << ", " << y << ")";
          } else {
            ASSERT_EQ((Texel{p[0], p[1], p[2], p[3]}), isLeft ? left8 : right8)
                << "RGBA8 level " << level << " (" << x << ", " << y << ")";
          }
        }
      }
    }
  }
  // A destination of one level has nothing to fill.
  const auto encoder = Ref<WGPUCommandEncoder>::adopt(wgpuDeviceCreateCommandEncoder(webgpu::gpu_device, nullptr));
  EXPECT_EQ(tex_copy_conv::generate_mips(encoder, target_texture(8, 8, WGPUTextureFormat_RGBA8Unorm), 0, 32, uniform_),
            0u);
}

// What has no conversion records nothing: the destination keeps what it held.
TEST_F(TexCopyConvGpu, FormatsWithoutAConversionLeaveTheDestination) {
  write_uniforms(kWhole, false);
  const auto source = colour_source(kSide, kSide, {255, 255, 255, 255}, {255, 255, 255, 255});
  const auto destination = target_texture(kSide, kSide, WGPUTextureFormat_RGBA8Unorm);
  auto r = request(1, source, destination);
  r.mode = tex_copy_conv::kModeLinear;  // only RGB565 and RGBA8 have a linear variant
  EXPECT_EQ(texel_at(run(r), 0), (Texel{0, 0, 0, 0}));
  EXPECT_FALSE(tex_copy_conv::has_variant_pipeline(1, tex_copy_conv::kModeLinear, WGPUTextureFormat_RGBA8Unorm));
  for (const uint32_t format : {5u, 14u, 22u, 48u}) {  // RGB5A3, CMPR, Z24X8, Z4
    EXPECT_FALSE(tex_copy_conv::has_conversion_pipeline(format)) << format;
    r = request(format, source, destination);
    EXPECT_EQ(texel_at(run(r), 0), (Texel{0, 0, 0, 0})) << format;
  }
}

// Depth snapshots hold the stored depth as it is (reversed: near 1.0, far 0.0), values just below
// 1.0 included.
TEST_F(TexCopyConvGpu, DepthSnapshotsHoldTheStoredDepth) {
  ASSERT_TRUE(tex_copy_conv::has_depth_snapshot_pipeline(1));
  for (const float depth : {0.0f, 0.25f, 0.99999994f, 1.0f}) {
    const auto source = depth_source(depth);
    views_.push_back(Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(source, nullptr)));
    const auto target = target_texture(kSide, kSide, WGPUTextureFormat_R32Float);
    const auto encoder = Ref<WGPUCommandEncoder>::adopt(wgpuDeviceCreateCommandEncoder(webgpu::gpu_device, nullptr));
    tex_copy_conv::depth_snapshot(encoder, views_.back(), 1, target->attachmentView);
    testing::submit_and_wait(encoder);
    const std::vector<uint8_t> bytes = testing::read_texture_bytes(target->texture, kSide, kSide, 4);
    for (size_t i = 0; i < kSide * kSide; ++i) {
      float got;
      std::memcpy(&got, &bytes[i * 4], 4);
      ASSERT_EQ(got, depth) << "texel " << i;
    }
  }
}

TEST(TexCopyConvNames, FormatNamesAndSets) {
  EXPECT_EQ(tex_copy_conv::format_name(1), "GX_TF_I8");
  EXPECT_EQ(tex_copy_conv::format_name(0x3C), "GX_CTF_Z16L");
  EXPECT_EQ(tex_copy_conv::format_name(7), "GXTexFmt(7)");
  for (uint32_t format = 0; format < 80; ++format) {
    const bool depth = format == 0x11 || format == 0x13 || format == 0x16 || format == 0x30 || format == 0x39 ||
                       format == 0x3A || format == 0x3C;
    EXPECT_EQ(tex_copy_conv::is_depth_format(format), depth) << format;
    EXPECT_EQ(tex_copy_conv::is_channel_copy_format(format), format >= 39 && format <= 42) << format;
  }
  EXPECT_FALSE(tex_copy_conv::is_depth_format(0x11 + 64));  // the mask is not taken modulo 64
}

}  // namespace
}  // namespace ruvive::gfx
