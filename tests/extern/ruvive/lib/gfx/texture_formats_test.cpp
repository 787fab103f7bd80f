// The texture format table: chain sizes, block alignment, full mip counts and the fatal lookup of
// a format outside the table.
#include <gtest/gtest.h>

#include "gfx/texture_formats.hpp"

namespace ruvive::gfx {
namespace {

TEST(TextureFormats, ChainSizes) {
  struct Case {
    WGPUTextureFormat format;
    uint32_t width, height, levels;
    uint64_t bytes;
  };
  const Case cases[] = {
      {WGPUTextureFormat_BC1RGBAUnorm, 8, 8, 4, 32 + 8 + 8 + 8},  // partial blocks count whole
      {WGPUTextureFormat_RGBA8Unorm, 640, 480, 1, 1228800},
      {WGPUTextureFormat_RGBA8Unorm, 640, 480, 0, 0},
      {WGPUTextureFormat_ASTC10x5Unorm, 20, 20, 1, 2 * 4 * 16},
      {WGPUTextureFormat_ASTC12x12UnormSrgb, 13, 1, 1, 2 * 16},
      {WGPUTextureFormat_R16Sint, 3, 5, 2, 30 + 4},
      {WGPUTextureFormat_RG8Unorm, 16, 16, 5, 2 * (256 + 64 + 16 + 4 + 1)},
      {WGPUTextureFormat_R8Unorm, 1, 1, 3, 3},  // levels past 1 x 1 stay 1 x 1
      {WGPUTextureFormat_RGBA16Float, 2, 1, 1, 16},
      {WGPUTextureFormat_BC7RGBAUnormSrgb, 5, 5, 1, 4 * 16},
      {WGPUTextureFormat_BGRA8UnormSrgb, 1024, 1024, 11, 4 * 1398101},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mip_chain_size(c.format, c.width, c.height, c.levels), c.bytes)
        << c.format << " " << c.width << "x" << c.height << " levels " << c.levels;
  }
}

TEST(TextureFormats, RowsOfTheTable) {
  struct Case {
    WGPUTextureFormat format;
    TextureFormatInfo info;
  };
  const Case cases[] = {
      {WGPUTextureFormat_R32Float, {1, 1, 4, false}},     {WGPUTextureFormat_BC1RGBAUnormSrgb, {4, 4, 8, true}},
      {WGPUTextureFormat_BC6HRGBFloat, {4, 4, 16, true}}, {WGPUTextureFormat_ASTC4x4UnormSrgb, {4, 4, 16, true}},
      {WGPUTextureFormat_ASTC8x6Unorm, {8, 6, 16, true}}, {WGPUTextureFormat_ASTC12x10Unorm, {12, 10, 16, true}},
  };
  for (const Case& c : cases) {
    const TextureFormatInfo got = format_info(c.format);
    EXPECT_EQ(got.blockWidth, c.info.blockWidth) << c.format;
    EXPECT_EQ(got.blockHeight, c.info.blockHeight) << c.format;
    EXPECT_EQ(got.blockBytes, c.info.blockBytes) << c.format;
    EXPECT_EQ(got.compressed, c.info.compressed) << c.format;
  }
}

TEST(TextureFormats, BlockAlignmentAndMipCounts) {
  EXPECT_FALSE(is_block_aligned(WGPUTextureFormat_BC1RGBAUnorm, 6, 8));
  EXPECT_TRUE(is_block_aligned(WGPUTextureFormat_BC1RGBAUnorm, 8, 8));
  EXPECT_TRUE(is_block_aligned(WGPUTextureFormat_RGBA8Unorm, 3, 5));
  EXPECT_FALSE(is_block_aligned(WGPUTextureFormat_RGBA8Unorm, 0, 5));
  // A zero size is refused before the lookup, so even a format outside the table answers.
  EXPECT_FALSE(is_block_aligned(WGPUTextureFormat_BC2RGBAUnorm, 4, 0));

  const uint32_t counts[][3] = {{1, 1, 1}, {2, 1, 2}, {3, 1, 2}, {4, 4, 3}, {1024, 16, 11}, {640, 480, 10}, {0, 0, 1}};
  for (const auto& c : counts) EXPECT_EQ(full_mip_count(c[0], c[1]), c[2]) << c[0] << "x" << c[1];
}

TEST(TextureFormatsDeathTest, FormatOutsideTheTableEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(format_info(WGPUTextureFormat_BC2RGBAUnorm), "unimplemented texture format BC2RGBAUnorm");
  EXPECT_DEATH(mip_chain_size(WGPUTextureFormat_Depth24Plus, 4, 4, 0), "unimplemented texture format Depth24Plus");
}

}  // namespace
}  // namespace ruvive::gfx
