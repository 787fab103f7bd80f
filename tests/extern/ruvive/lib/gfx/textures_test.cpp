// Texture objects without a device: the data checks of static textures and writes (a chain
// shorter than it needs is refused, more than it needs is warned), the live-texture counters and
// size report, interned labels, allocation sites and the GPU memory sample before any sample.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/texture_convert.hpp"
#include "gfx/texture_memory.hpp"
#include "gfx/textures.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"

namespace ruvive::gfx {
namespace {

TEST(Textures, StaticTextureDataChecks) {
  struct Case {
    const char* name;
    uint32_t width, height, mips, gxFormat;
    uint32_t size;  // bytes handed over
    bool isTlut;
    bool made;
    const char* logged;  // a fragment of the line logged, or null for none
  };
  const Case cases[] = {
      {"exact RGBA8 chain", 16, 16, 5, kNoGxFormat, 1364, false, true, nullptr},
      {"oversized RGBA8 chain", 16, 16, 5, kNoGxFormat, 2000, false, true, "texture used 1364 bytes, but given 2000 bytes"},
      {"unknown size", 16, 16, 5, kNoGxFormat, kUnknownDataSize, false, true, nullptr},
      {"truncated RGBA8 chain", 16, 16, 5, kNoGxFormat, 1363, false, false, "the texture needs 1364 bytes, but given 1363 bytes"},
      {"zero-sized", 0, 16, 1, kNoGxFormat, 1024, false, false, "has no texels"},
      {"no levels", 16, 16, 0, GX_TF_I8, 1024, false, false, "has no texels"},
      {"8x8 I8 with 2 levels", 8, 8, 2, GX_TF_I8, 96, false, true, nullptr},
      {"truncated I8 chain", 8, 8, 2, GX_TF_I8, 95, false, false, "the texture needs 96 bytes, but given 95 bytes"},
      {"oversized I8 chain", 8, 8, 2, GX_TF_I8, 128, false, true, "texture used 96 bytes, but given 128 bytes"},
      {"unknown GX format", 8, 8, 1, 13, 4096, false, false, "unknown texture format 13"},
      {"palette of 16 entries", 16, 1, 1, GX_TF_RGB565, 32, true, true, nullptr},
      {"short palette", 16, 1, 1, GX_TF_RGB565, 30, true, false, "the texture needs 32 bytes, but given 30 bytes"},
      {"palette of an unknown format", 16, 1, 1, 12, 32, true, false, "unsupported tlut format 12"},
  };
  std::vector<uint8_t> data(8192, 0x5A);
  for (const Case& c : cases) {
    testing::LogCapture log;
    const TextureHandle t =
        new_static_texture_2d(c.width, c.height, c.mips, c.gxFormat, data.data(), c.size, c.isTlut, c.name);
    EXPECT_EQ(static_cast<bool>(t), c.made) << c.name;
    if (c.logged != nullptr) {
      EXPECT_EQ(log.count(c.logged), 1) << c.name;
    } else {
      EXPECT_EQ(log.lines().size(), 0u) << c.name << ": " << (log.lines().empty() ? "" : log.lines()[0].text);
    }
  }
}

TEST(Textures, StaticTextureRecords) {
  std::vector<uint8_t> data(4096, 0x10);
  const TextureHandle indices = new_static_texture_2d(8, 8, 1, GX_TF_C8, data.data(), 256, false, "indices");
  ASSERT_TRUE(indices);
  EXPECT_EQ(indices->format, WGPUTextureFormat_R16Sint);
  EXPECT_EQ(indices->gxFormat, uint32_t{GX_TF_C8});
  EXPECT_FALSE(indices->attachmentView);
  const TextureHandle palette = new_static_texture_2d(16, 1, 1, GX_TF_RGB5A3, data.data(), 32, true, "palette");
  ASSERT_TRUE(palette);
  EXPECT_EQ(palette->size.width, 16u);
  EXPECT_EQ(palette->size.height, 1u);
  EXPECT_EQ(palette->format, WGPUTextureFormat_RGBA8Unorm);
  // One- and two-channel port formats arrive expanded: this device layer has no swizzle.
  const TextureHandle r8 = new_static_texture_2d(4, 4, 1, GX_TF_R8_PC, data.data(), 16, false, "r8");
  ASSERT_TRUE(r8);
  EXPECT_EQ(r8->format, WGPUTextureFormat_RGBA8Unorm);
  EXPECT_STREQ(indices->label, "indices");
}

TEST(Textures, WriteTextureChecksItsData) {
  std::vector<uint8_t> data(4096, 0x22);
  const TextureHandle t = new_static_texture_2d(8, 8, 2, GX_TF_I8, data.data(), 96, false, "written");
  ASSERT_TRUE(t);
  testing::LogCapture log;
  EXPECT_TRUE(write_texture(*t, data.data(), 96));
  EXPECT_FALSE(write_texture(*t, data.data(), 64));
  EXPECT_EQ(log.count("write_texture[written]: the texture needs 96 bytes, but given 64 bytes"), 1);
  EXPECT_TRUE(write_texture(*t, data.data(), 200));
  EXPECT_EQ(log.count("write_texture: texture used 96 bytes, but given 200 bytes"), 1);
}

TEST(TextureMemory, RenderTexturesLeaveTheCountersWhereTheyWere) {
  TextureMemoryTotals before;
  texture_memory_totals(before);
  {
    const TextureHandle a = new_render_texture(64, 32, 6, "counted", 1, WGPUTextureFormat_RGBA8Unorm);
    const TextureHandle b = new_gx_render_texture(16, 16, GX_TF_C8, "counted conversion");
    TextureMemoryTotals during;
    texture_memory_totals(during);
    EXPECT_EQ(during.plainCount + during.renderCount, before.plainCount + before.renderCount + 2);
    EXPECT_EQ(during.plainBytes + during.renderBytes, before.plainBytes + before.renderBytes + 64 * 32 * 4 + 16 * 16 * 2);
  }
  TextureMemoryTotals after;
  texture_memory_totals(after);
  EXPECT_EQ(after.plainCount, before.plainCount);
  EXPECT_EQ(after.renderCount, before.renderCount);
  EXPECT_EQ(after.plainBytes, before.plainBytes);
  EXPECT_EQ(after.renderBytes, before.renderBytes);
  // A record made outside the texture functions was never counted and is not uncounted.
  { auto loose = std::make_shared<TextureRef>(); }
  texture_memory_totals(after);
  EXPECT_EQ(after.plainCount, before.plainCount);
}

TEST(TextureMemory, SizeReportGroupsEqualTextures) {
  std::vector<uint8_t> data(1024, 0);
  const TextureHandle a = new_static_texture_2d(8, 8, 1, kNoGxFormat, data.data(), 256, false, "report twin");
  const TextureHandle b = new_static_texture_2d(8, 8, 1, kNoGxFormat, data.data(), 256, false, "report twin");
  const TextureHandle c = new_static_texture_2d(4, 4, 1, kNoGxFormat, data.data(), 64, false, nullptr);
  EXPECT_EQ(a->label, b->label) << "equal labels share one string";
  std::vector<TextureSizeRow> rows(64);
  const size_t n = texture_size_report(rows.data(), rows.size());
  ASSERT_LE(n, rows.size());
  bool twins = false, unnamed = false;
  for (size_t i = 0; i < n; ++i) {
    if (rows[i].label == "report twin") {
      twins = true;
      EXPECT_EQ(rows[i].count, 2u);
      EXPECT_EQ(rows[i].bytes, 2u * 256);
      EXPECT_EQ(rows[i].format, "RGBA8Unorm");
      EXPECT_EQ(rows[i].width, 8u);
    }
    if (rows[i].label == "(none)" && rows[i].width == 4) unnamed = true;
    if (i > 0) EXPECT_GE(rows[i - 1].count, rows[i].count);
  }
  EXPECT_TRUE(twins);
  EXPECT_TRUE(unnamed);
  EXPECT_EQ(intern_label(nullptr), nullptr);
}

TEST(TextureMemory, AllocationSitesLinkOnce) {
  static TextureAllocationSite site{"extern/ruvive/lib/gfx/somewhere.cpp:12"};
  WGPUTextureDescriptor descriptor{};
  descriptor.format = WGPUTextureFormat_RGBA8Unorm;
  descriptor.size = {16, 16, 1};
  descriptor.mipLevelCount = 1;
  descriptor.sampleCount = 1;
  track_texture_allocation(site, descriptor);
  const size_t first = texture_allocation_sites(nullptr, 0);
  track_texture_allocation(site, descriptor);
  std::vector<TextureSiteTally> tallies(first + 1);
  EXPECT_EQ(texture_allocation_sites(tallies.data(), tallies.size()), first);
  EXPECT_STREQ(tallies[0].location, "gfx/somewhere.cpp:12") << "the newest site first, cut after \"lib/\"";
  EXPECT_EQ(tallies[0].count, 2u);
  EXPECT_EQ(tallies[0].bytes, 2u * 1024);
}

TEST(TextureMemory, NoGpuSampleWithoutADevice) {
  reset_gpu_memory_sample();
  sample_gpu_memory();
  GpuMemorySample sample;
  EXPECT_FALSE(gpu_memory_sample(sample));
  DawnMemoryRecord record;
  EXPECT_FALSE(DawnMemoryStats(record));
}

}  // namespace
}  // namespace ruvive::gfx
