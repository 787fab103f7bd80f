// Texture content keys and the content cache: what makes keys equal, the replacement descriptor's
// index range and used-palette hash, the least-recently-used budget and the index-range cache.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <xxhash.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "gfx/texture_cache.hpp"
#include "gfx/texture_convert.hpp"
#include "gfx/texture_palette.hpp"

namespace ruvive::gfx {
namespace {

TextureImage image_of(const std::vector<uint8_t>& bytes, uint32_t w, uint32_t h, uint32_t format, uint32_t mips) {
  TextureImage image;
  image.data = bytes.data();
  image.width = w;
  image.height = h;
  image.format = format;
  image.mipCount = mips;
  return image;
}

// A texture record of the given GPU size (RGBA8, one row), no device needed.
TextureHandle texture_of_bytes(uint32_t bytes) {
  auto t = std::make_shared<TextureRef>();
  t->format = WGPUTextureFormat_RGBA8Unorm;
  t->size = {bytes / 4, 1, 1};
  t->mipCount = 1;
  return t;
}

class TextureCache : public ::testing::Test {
 protected:
  void SetUp() override { reset_texture_cache(); }
  void TearDown() override { reset_texture_cache(); }
};

TEST_F(TextureCache, ByteSizes) {
  struct Case {
    uint32_t format, w, h, mips;
    uint64_t bytes;
  };
  const Case cases[] = {
      {GX_TF_I8, 8, 8, 2, 96},        {GX_TF_RGB565, 6, 3, 1, 64}, {GX_TF_CMPR, 8, 8, 1, 32},
      {GX_TF_RGBA8, 4, 4, 1, 64},     {GX_TF_C14X2, 4, 4, 3, 96},  {GX_TF_R8_PC, 5, 3, 1, 15},
      {GX_TF_RG8_PC, 5, 3, 1, 30},    {GX_TF_RGBA8_PC, 2, 2, 2, 20}, {GX_TF_BC1_PC, 10, 6, 2, 64},
      {7, 8, 8, 1, 0},                {GX_TF_I8, 0, 8, 1, 0},      {GX_TF_I8, 8, 8, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gx_texture_bytes(c.format, c.w, c.h, c.mips), c.bytes) << c.format << " " << c.w << "x" << c.h;
  }
  EXPECT_EQ(tlut_bytes(16), 32u);
  EXPECT_EQ(tlut_bytes(0x10010), 32u) << "the entry count is 16 bits";
  EXPECT_EQ(texture_gpu_bytes(nullptr), 0u);
  EXPECT_EQ(texture_gpu_bytes(texture_of_bytes(4096)), 4096u);
}

TEST_F(TextureCache, KeysCompareContentSizeFormatMipsAndPalette) {
  std::vector<uint8_t> data(256, 3), other(256, 3), palette(512, 9), palette2(512, 8);
  other[5] = 4;
  const TlutImage tlut{palette.data(), GX_TL_RGB565, 16}, tlut2{palette2.data(), GX_TL_RGB565, 16};
  const TextureKey base = compute_texture_key(image_of(data, 8, 8, GX_TF_I8, 2), nullptr, false);
  EXPECT_EQ(base, compute_texture_key(image_of(data, 8, 8, GX_TF_I8, 2), nullptr, false));
  EXPECT_FALSE(base == compute_texture_key(image_of(other, 8, 8, GX_TF_I8, 2), nullptr, false));
  EXPECT_FALSE(base == compute_texture_key(image_of(data, 8, 8, GX_TF_I8, 1), nullptr, false));
  EXPECT_FALSE(base == compute_texture_key(image_of(data, 8, 8, GX_TF_C8, 2), nullptr, false));
  const TextureKey indexed = compute_texture_key(image_of(data, 8, 8, GX_TF_C8, 1), &tlut, false);
  EXPECT_EQ(indexed, compute_texture_key(image_of(data, 8, 8, GX_TF_C8, 1), &tlut, false));
  EXPECT_FALSE(indexed == compute_texture_key(image_of(data, 8, 8, GX_TF_C8, 1), &tlut2, false));
  EXPECT_FALSE(indexed == compute_texture_key(image_of(data, 8, 8, GX_TF_C8, 1), nullptr, false));
  // The descriptor is not part of the key.
  EXPECT_EQ(indexed, compute_texture_key(image_of(data, 8, 8, GX_TF_C8, 1), &tlut, true));
}

TEST_F(TextureCache, ReplacementDescriptorsAndIndexRanges) {
  // C8, 8x4: every index in 16..31.
  std::vector<uint8_t> indices(32);
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t(16 + i % 16);
  std::vector<uint8_t> palette(512);
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i * 7);
  const TlutImage tlut{palette.data(), GX_TL_RGB5A3, 256};
  const TextureKey key = compute_texture_key(image_of(indices, 8, 4, GX_TF_C8, 1), &tlut, true);
  EXPECT_EQ(key.replacement.present, 1);
  EXPECT_EQ(key.replacement.colourIndexed, 1);
  EXPECT_EQ(key.replacement.width, 8u);
  EXPECT_EQ(key.replacement.format, uint32_t{GX_TF_C8});
  EXPECT_EQ(key.replacement.usedPaletteHash, XXH64(palette.data() + 32, 32, 0)) << "entries 16 to 31: 32 bytes";
  EXPECT_EQ(key.replacement.level0Hash, XXH64(indices.data(), 32, 0));
  EXPECT_EQ(index_range_entries(), 1u);
  // Seen again: the range comes from the cache.
  compute_texture_key(image_of(indices, 8, 4, GX_TF_C8, 1), &tlut, true);
  EXPECT_EQ(index_range_entries(), 1u);
  // An image without an index range gets no used-palette hash.
  std::vector<uint8_t> grey(32, 1);
  EXPECT_EQ(compute_texture_key(image_of(grey, 8, 4, GX_TF_I8, 1), &tlut, true).replacement.usedPaletteHash, 0u);
  // C4 reads both nibbles; C14X2 masks the top two bits.
  std::vector<uint8_t> c4(32, 0x52);
  const TlutImage small{palette.data(), GX_TL_IA8, 16};
  EXPECT_EQ(compute_texture_key(image_of(c4, 8, 8, GX_TF_C4, 1), &small, true).replacement.usedPaletteHash,
            XXH64(palette.data() + 4, 8, 0));
  std::vector<uint8_t> c14(32);
  for (size_t i = 0; i < c14.size(); i += 2) c14[i] = 0xC0, c14[i + 1] = 3;  // 0xC003 -> index 3
  EXPECT_EQ(compute_texture_key(image_of(c14, 4, 4, GX_TF_C14X2, 1), &tlut, true).replacement.usedPaletteHash,
            XXH64(palette.data() + 6, 2, 0));
  // A palette too short for the used range: no hash.
  const TlutImage shortTlut{palette.data(), GX_TL_RGB5A3, 20};
  std::vector<uint8_t> more(indices);
  more[0] = 200;
  EXPECT_EQ(compute_texture_key(image_of(more, 8, 4, GX_TF_C8, 1), &shortTlut, true).replacement.usedPaletteHash, 0u);
}

TEST_F(TextureCache, IndexRangeCacheEmptiedAt16384) {
  std::vector<uint8_t> data(32, 0);
  for (uint32_t i = 0; i < kIndexRangeCacheLimit; ++i) {
    std::memcpy(data.data(), &i, 4);
    compute_texture_key(image_of(data, 8, 4, GX_TF_C8, 1), nullptr, true);
  }
  EXPECT_EQ(index_range_entries(), kIndexRangeCacheLimit);
  data[10] = 1;
  compute_texture_key(image_of(data, 8, 4, GX_TF_C8, 1), nullptr, true);
  EXPECT_EQ(index_range_entries(), 1u);
}

TEST_F(TextureCache, LeastRecentlyUsedWithinTheBudget) {
  auto key = [](uint32_t n) {
    TextureKey k;
    k.data = {n, 0};
    k.width = n;
    return k;
  };
  constexpr uint64_t kMiB = 1 << 20;
  set_texture_cache_budget(3 * kMiB);
  const TextureHandle a = texture_of_bytes(kMiB), b = texture_of_bytes(kMiB), c = texture_of_bytes(kMiB);
  cache_texture(key(1), a);
  cache_texture(key(2), b);
  cache_texture(key(3), c);
  EXPECT_EQ(texture_cache_stats().cachedBytes, 3 * kMiB);
  EXPECT_EQ(find_cached_texture(key(1)), a);  // 1 becomes the most recent: 2 is the oldest
  cache_texture(key(4), texture_of_bytes(kMiB));
  EXPECT_FALSE(find_cached_texture(key(2)));
  EXPECT_EQ(find_cached_texture(key(1)), a);
  EXPECT_TRUE(find_cached_texture(key(4))) << "never evicted by its own insertion";
  EXPECT_EQ(texture_cache_stats().evictions, 1u);
  // Caching a present key keeps the entry and the total.
  cache_texture(key(3), texture_of_bytes(kMiB));
  EXPECT_EQ(find_cached_texture(key(3)), c);
  EXPECT_EQ(texture_cache_stats().cachedBytes, 3 * kMiB);
  EXPECT_EQ(texture_cache_stats().cachedEntries, 3u);
  // Larger than the budget or without GPU bytes: not cached.
  cache_texture(key(5), texture_of_bytes(4 * kMiB));
  cache_texture(key(6), nullptr);
  EXPECT_FALSE(find_cached_texture(key(5)));
  EXPECT_FALSE(find_cached_texture(key(6)));
  // A smaller budget evicts without counting.
  const uint32_t evictions = texture_cache_stats().evictions;
  set_texture_cache_budget(kMiB);
  EXPECT_EQ(texture_cache_stats().cachedEntries, 1u);
  EXPECT_EQ(texture_cache_stats().evictions, evictions);
  reset_texture_cache();
  EXPECT_EQ(texture_cache_stats().cachedEntries, 0u);
  cache_texture(key(7), texture_of_bytes(128 * kMiB));
  EXPECT_TRUE(find_cached_texture(key(7))) << "the default budget is 128 MiB";
}

TEST_F(TextureCache, DebugLinePerKey) {
  std::vector<uint8_t> data(32, 0);
  setenv("ZK2_DEBUG_TEX", "", 1);
  reread_texture_debug_environment();
  ::testing::internal::CaptureStderr();
  compute_texture_key(image_of(data, 8, 4, GX_TF_I8, 1), nullptr, false);
  compute_texture_key(image_of(data, 8, 4, GX_TF_I8, 1), nullptr, false);
  const std::string err = ::testing::internal::GetCapturedStderr();
  unsetenv("ZK2_DEBUG_TEX");
  reread_texture_debug_environment();
  ::testing::internal::CaptureStderr();
  compute_texture_key(image_of(data, 8, 4, GX_TF_I8, 1), nullptr, false);
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find("[tex] hash "), std::string::npos)
      << "no line once the variable is gone";
  size_t lines = 0;
  for (size_t at = err.find("[tex] hash "); at != std::string::npos; at = err.find("[tex] hash ", at + 1)) ++lines;
  EXPECT_EQ(lines, 2u);
  EXPECT_NE(err.find("bytes=32 fmt=1 8x4 mips=1"), std::string::npos) << err;
}

}  // namespace
}  // namespace ruvive::gfx
