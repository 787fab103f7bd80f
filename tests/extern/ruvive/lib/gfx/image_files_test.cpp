// PNG and DDS files: every PNG layout decoded to the same RGBA, bombs and damage refused; DDS
// headers, level choice under a size limit and the RGBA writer.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "gfx/file_services.hpp"
#include "gfx/image_dds.hpp"
#include "gfx/image_png.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"
#include "tests/fixtures/image_writers.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace {

using namespace ruvive::gfx;
using Bytes = std::vector<uint8_t>;

Bytes pixels(const ConvertedImage& image) { return Bytes(image.data.data(), image.data.data() + image.data.size()); }

TEST(PngLoading, EveryLayoutBecomesEightBitRgba) {
  struct Case {
    const char* name;
    fixtures::PngSpec spec;
    Bytes expected;
  };
  fixtures::PngSpec palette{2, 1, 3, 8, false, {0, 1}, {10, 20, 30, 40, 50, 60}, {128}};
  fixtures::PngSpec palette_opaque{2, 1, 3, 8, false, {0, 1}, {10, 20, 30, 40, 50, 60}, {}};
  fixtures::PngSpec grey1{3, 1, 0, 1, false, {0b10100000}, {}, {}};
  fixtures::PngSpec rgba16{1, 1, 6, 16, false, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}, {}, {}};
  fixtures::PngSpec grey_alpha{1, 1, 4, 8, false, {77, 9}, {}, {}};
  const Case cases[] = {
      {"palette with tRNS", palette, {10, 20, 30, 128, 40, 50, 60, 255}},
      {"palette without tRNS", palette_opaque, {10, 20, 30, 255, 40, 50, 60, 255}},
      {"1-bit grey", grey1, {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
      {"16-bit RGBA keeps high bytes", rgba16, {0x12, 0x56, 0x9A, 0xDE}},
      {"grey-alpha keeps its alpha", grey_alpha, {77, 77, 77, 9}},
  };
  for (const Case& c : cases) {
    const Bytes file = fixtures::write_png(c.spec);
    const auto image = png::load_png(file.data(), file.size());
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(image->format, uint32_t(WGPUTextureFormat_RGBA8Unorm)) << c.name;
    EXPECT_EQ(image->width, c.spec.width) << c.name;
    EXPECT_EQ(image->mip_count, 1u) << c.name;
    EXPECT_FALSE(image->distinct_mips) << c.name;
    EXPECT_EQ(pixels(*image), c.expected) << c.name;
  }
}

TEST(PngLoading, InterlacedDecodesLikeItsTwin) {
  fixtures::PngSpec spec{9, 7, 2, 8, false, {}, {}, {}};
  for (size_t i = 0; i < 9 * 7 * 3; ++i) spec.rows.push_back(uint8_t(i * 37));
  const Bytes plain = fixtures::write_png(spec);
  spec.interlaced = true;
  const Bytes interlaced = fixtures::write_png(spec);
  ASSERT_NE(plain, interlaced);
  const auto a = png::load_png(plain.data(), plain.size());
  const auto b = png::load_png(interlaced.data(), interlaced.size());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(pixels(*a), pixels(*b));
}

TEST(PngLoading, DamageAndBombsAreRefusedWithOneLine) {
  ruvive::testing::LogCapture log;
  fixtures::PngSpec spec{16, 16, 6, 8, false, Bytes(16 * 16 * 4, 7), {}, {}};
  const Bytes file = fixtures::write_png(spec);
  const Bytes cut(file.begin(), file.begin() + long(file.size() - 20));
  const Bytes junk = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_FALSE(png::load_png(cut.data(), cut.size()));
  EXPECT_FALSE(png::load_png(junk.data(), junk.size()));
  EXPECT_FALSE(png::load_png(nullptr, 0));
  EXPECT_EQ(log.count("libpng encountered an error"), 3);

  // A header claiming more than the device's side limit is refused before any pixel is decoded.
  png::set_image_dimension_limit_for_testing(8);
  EXPECT_FALSE(png::load_png(file.data(), file.size()));
  png::set_image_dimension_limit_for_testing(0);
  EXPECT_TRUE(png::load_png(file.data(), file.size()));

  log.clear();
  EXPECT_FALSE(png::load_png_file("/nonexistent/zk2/missing.png"));
  EXPECT_TRUE(log.contains("failed to open file: /nonexistent/zk2/missing.png"));
}

Bytes sequence(size_t n) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = uint8_t(i * 13 + 1);
  return out;
}

TEST(DdsFiles, HeadersAreReadOrRefused) {
  struct Case {
    const char* name;
    fixtures::DdsSpec spec;
    uint32_t format;  // 0: refused
  };
  auto bgra = fixtures::DdsSpec{};
  bgra.pf_flags = 0x41, bgra.fourcc = "", bgra.bit_count = 32;
  bgra.masks[0] = 0xFF0000, bgra.masks[1] = 0xFF00, bgra.masks[2] = 0xFF, bgra.masks[3] = 0xFF000000;
  auto no_alpha = bgra;
  no_alpha.masks[3] = 0;
  auto bc7 = fixtures::DdsSpec{};
  bc7.fourcc = "DX10", bc7.dxgi = 98;
  auto array6 = bc7;
  array6.array_size = 6;
  auto cube = fixtures::DdsSpec{};
  cube.caps2 = 0x200;
  auto ten_levels = fixtures::dds_with_mips("DXT1", 256, 256, 10);
  auto no_flag = fixtures::dds_with_mips("DXT1", 256, 256, 2);
  no_flag.flags &= ~0x20000u;
  auto bc4 = bc7;
  bc4.dxgi = 80;
  auto huge = fixtures::DdsSpec{};
  huge.width = 0x80000000u;
  huge.height = 0x80000000u;
  const Case cases[] = {
      {"DXT1", fixtures::DdsSpec{}, WGPUTextureFormat_BC1RGBAUnorm},
      {"BGRA masks", bgra, WGPUTextureFormat_BGRA8Unorm},
      {"alpha mask 0", no_alpha, 0},
      {"DX10 BC7", bc7, WGPUTextureFormat_BC7RGBAUnorm},
      {"DX10 array of 6", array6, 0},
      {"BC4 is not taken", bc4, 0},
      {"six faces", cube, 0},
      {"10 levels at 256", ten_levels, 0},
      {"2 levels without the flag", no_flag, 0},
      {"sides past the device limit", huge, 0},
  };
  for (const Case& c : cases) {
    const Bytes file = fixtures::write_dds(c.spec);
    const auto info = dds::parse_header(file.data(), file.size());
    EXPECT_EQ(info ? info->format : 0u, c.format) << c.name;
  }
  // A DX10 file of 140 bytes has no room for its extension.
  Bytes short_dx10 = fixtures::write_dds(bc7);
  short_dx10.resize(140);
  EXPECT_FALSE(dds::parse_header(short_dx10.data(), short_dx10.size()));
}

TEST(DdsFiles, WholeChainsLoadExactly) {
  auto spec = fixtures::dds_with_mips("DXT1", 8, 8, 4);
  spec.data = sequence(32 + 8 + 8 + 8);
  Bytes file = fixtures::write_dds(spec);
  auto image = dds::load_dds(file.data(), file.size());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->mip_count, 4u);
  EXPECT_EQ(pixels(*image), spec.data);
  file.push_back(0xEE);  // trailing bytes are ignored
  EXPECT_TRUE(dds::load_dds(file.data(), file.size()));
  file.resize(file.size() - 2);  // one byte short of the last level
  EXPECT_FALSE(dds::load_dds(file.data(), file.size()));

  auto bc7 = fixtures::DdsSpec{};
  bc7.fourcc = "DX10", bc7.dxgi = 98, bc7.data = sequence(16);
  const Bytes bc7_file = fixtures::write_dds(bc7);
  image = dds::load_dds(bc7_file.data(), bc7_file.size());
  ASSERT_TRUE(image);
  EXPECT_EQ(pixels(*image), bc7.data);

  // ASTC reaches no upload on this device (no ASTC): refused, said once.
  ruvive::testing::LogCapture log;
  const bool saved = has_texture_compression_astc;
  has_texture_compression_astc = false;
  auto astc = bc7;
  astc.dxgi = 134;
  const Bytes astc_file = fixtures::write_dds(astc);
  EXPECT_FALSE(dds::load_dds(astc_file.data(), astc_file.size()));
  EXPECT_FALSE(dds::load_dds(astc_file.data(), astc_file.size()));
  EXPECT_LE(log.count("ASTC"), 1);
  has_texture_compression_astc = saved;
}

TEST(DdsFiles, LevelsWithinALimit) {
  auto spec = fixtures::dds_with_mips("DXT1", 256, 256, 9);
  spec.data = sequence(32768 + 8192 + 2048 + 512 + 128 + 32 + 8 + 8 + 8);
  const Bytes file = fixtures::write_dds(spec);
  kit_test::TempDir dir;
  const auto path = dir / "t.dds";
  ASSERT_TRUE(ruvive::write_file(path, file.data(), file.size()));
  struct Case {
    uint32_t limit;
    uint32_t side, levels;
    uint64_t offset;
    bool largest;
  };
  const Case cases[] = {{64, 64, 7, 128 + 32768 + 8192, false}, {2, 4, 3, 0, false}, {256, 256, 9, 128, true}};
  for (const Case& c : cases) {
    for (int from_file = 0; from_file < 2; ++from_file) {
      const auto got = from_file ? dds::load_dds_file_levels(path, c.limit)
                                 : dds::load_dds_levels(file.data(), file.size(), c.limit);
      ASSERT_TRUE(got) << c.limit;
      EXPECT_EQ(got->image.width, c.side) << c.limit;
      EXPECT_EQ(got->image.mip_count, c.levels) << c.limit;
      EXPECT_EQ(got->keepsLargestLevel, c.largest) << c.limit;
      if (c.offset != 0) {
        const Bytes want(file.begin() + long(c.offset), file.begin() + long(c.offset + got->image.data.size()));
        EXPECT_EQ(pixels(got->image), want) << c.limit;
      }
    }
  }
  EXPECT_FALSE(dds::load_dds_levels(file.data(), file.size(), 0));
}

TEST(DdsFiles, TheWriterRoundTripsAndRefusesAWrongLength) {
  const Bytes rgba = sequence(2 * 2 * 4);
  const ByteBuffer file = dds::make_rgba8_dds(2, 2, rgba.data(), rgba.size());
  ASSERT_EQ(file.size(), 144u);
  const auto image = dds::load_dds(file.data(), file.size());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->format, uint32_t(WGPUTextureFormat_RGBA8Unorm));
  EXPECT_EQ(pixels(*image), rgba);
  EXPECT_EQ(dds::make_rgba8_dds(2, 2, rgba.data(), rgba.size() - 1).size(), 0u);
  EXPECT_EQ(dds::make_rgba8_dds(0x10000, 0x10000, rgba.data(), rgba.size()).size(), 0u);

  kit_test::TempDir dir;
  const auto path = dir / "dump" / "a.dds";
  ASSERT_TRUE(dds::write_rgba8_dds_file(path, 2, 2, rgba.data(), rgba.size()));
  EXPECT_FALSE(dds::write_rgba8_dds_file(path, 2, 2, rgba.data(), 3)) << "a wrong length writes nothing";
  const auto back = dds::load_dds_file(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(pixels(*back), rgba);
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "dump")) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u) << "no temporary file is left";
}

}  // namespace
