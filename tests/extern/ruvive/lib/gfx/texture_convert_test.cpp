// GX texture conversion: texel rules per format, block walking at level edges, the span checks,
// the mip analysis; the block-compressed formats; palettes and indexed expansion.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "gfx/texture_cmpr.hpp"
#include "gfx/texture_convert.hpp"
#include "gfx/texture_palette.hpp"
#include "gx/gx_types.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx {
namespace {

using Rgba = std::array<uint8_t, 4>;

Rgba texel(const ByteBuffer& data, size_t index) {
  Rgba out;
  std::memcpy(out.data(), data.data() + index * 4, 4);
  return out;
}

int16_t index_at(const ByteBuffer& data, size_t index) {
  int16_t v;
  std::memcpy(&v, data.data() + index * 2, 2);
  return v;
}

// Sets the device capability flags for one test and puts them back.
struct Capabilities {
  bool bc = has_texture_compression_bc, swizzle = has_texture_component_swizzle;
  Capabilities(bool withBc, bool withSwizzle) {
    has_texture_compression_bc = withBc;
    has_texture_component_swizzle = withSwizzle;
  }
  ~Capabilities() {
    has_texture_compression_bc = bc;
    has_texture_component_swizzle = swizzle;
  }
};

TEST(ConvertTexture, TexelRulesPerFormat) {
  // One block of each format, the bytes under test at the start; the texel checked is the first.
  struct Case {
    const char* name;
    uint32_t format;
    std::vector<uint8_t> head;
    Rgba first;
  };
  const Case cases[] = {
      {"I4 high nibble is the left texel", GX_TF_I4, {0x3C}, {51, 51, 51, 51}},
      {"I8", GX_TF_I8, {0x7B}, {0x7B, 0x7B, 0x7B, 0x7B}},
      {"IA4 alpha in the high nibble", GX_TF_IA4, {0x2E}, {238, 238, 238, 34}},
      {"IA8 alpha first", GX_TF_IA8, {0x40, 0xC0}, {192, 192, 192, 64}},
      {"RGB565 widened by bit repetition", GX_TF_RGB565, {0x84, 0x10}, {132, 130, 132, 255}},
      {"RGB5A3 opaque black", GX_TF_RGB5A3, {0x80, 0x00}, {0, 0, 0, 255}},
      {"RGB5A3 3-bit alpha all set", GX_TF_RGB5A3, {0x7F, 0xFF}, {255, 255, 255, 255}},
      {"RGB5A3 3-bit alpha 1", GX_TF_RGB5A3, {0x1F, 0x00}, {255, 0, 0, 36}},
      {"RGB5A3 opaque 5-bit channels", GX_TF_RGB5A3, {0xFC, 0x21}, {255, 8, 8, 255}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> block(32);
    std::copy(c.head.begin(), c.head.end(), block.begin());
    const ConvertedImage image = convert_texture(c.format, 4, 4, 1, block, false);
    ASSERT_EQ(image.format, WGPUTextureFormat_RGBA8Unorm) << c.name;
    EXPECT_EQ(texel(image.data, 0), c.first) << c.name;
  }

  // I4's second texel is the low nibble; RGBA8 keeps (A, R) pairs then (G, B) pairs.
  std::vector<uint8_t> i4(32);
  i4[0] = 0x3C;
  EXPECT_EQ(texel(convert_texture(GX_TF_I4, 8, 8, 1, i4, false).data, 1), (Rgba{204, 204, 204, 204}));
  std::vector<uint8_t> rgba8(64);
  rgba8[2] = 0x11, rgba8[3] = 0x22, rgba8[34] = 0x33, rgba8[35] = 0x44;
  EXPECT_EQ(texel(convert_texture(GX_TF_RGBA8, 4, 4, 1, rgba8, false).data, 1), (Rgba{0x22, 0x33, 0x44, 0x11}));
}

// The whole-block converters against the texel-by-texel walk, byte for byte: every tiled format,
// sides that are and are not whole blocks, full chains, random bytes; and at 256 x 256 every
// 16-bit and 8-bit source value.
TEST(ConvertTexture, WholeBlocksMatchTheTexelWalk) {
  const uint32_t formats[] = {GX_TF_I4, GX_TF_I8,  GX_TF_IA4, GX_TF_IA8,  GX_TF_RGB565,
                              GX_TF_RGB5A3, GX_TF_RGBA8, GX_TF_C4, GX_TF_C8, GX_TF_C14X2};
  struct Size {
    uint32_t width, height;
    bool everyValue;
  };
  const Size sizes[] = {{1, 1, false},  {3, 5, false},   {4, 4, false},  {8, 8, false},   {12, 4, false},
                        {17, 9, false}, {33, 16, false}, {64, 64, false}, {40, 24, false}, {256, 256, true}};
  uint32_t seed = 5;
  for (const uint32_t format : formats) {
    for (const Size& size : sizes) {
      SCOPED_TRACE(testing::Message() << "format " << format << " " << size.width << "x" << size.height);
      uint32_t levels = 1;
      while ((size.width >> levels) > 0 || (size.height >> levels) > 0) ++levels;
      std::vector<uint8_t> source(gx_texture_bytes(format, size.width, size.height, levels));
      for (size_t i = 0; i < source.size(); ++i) {
        if (size.everyValue) {
          const uint32_t v = uint32_t(i / 2);  // big-endian counting 16-bit values; bytes cycle too
          source[i] = uint8_t(i % 2 == 0 ? v >> 8 : v);
        } else {
          seed = seed * 1664525u + 1013904223u;
          source[i] = uint8_t(seed >> 24);
        }
      }
      const bool indices = format == GX_TF_C4 || format == GX_TF_C8 || format == GX_TF_C14X2;
      const size_t bytes = texel_count(size.width, size.height, levels) * (indices ? 2 : 4);
      std::vector<uint8_t> fast(bytes, 0xAB), plain(bytes, 0xCD);
      convert_tiled_texels(format, source.data(), size.width, size.height, levels, fast.data(), false);
      convert_tiled_texels(format, source.data(), size.width, size.height, levels, plain.data(), true);
      const auto diff = std::mismatch(fast.begin(), fast.end(), plain.begin());
      ASSERT_TRUE(diff.first == fast.end()) << "first difference at byte " << (diff.first - fast.begin());
    }
  }
}

// Every vector path against the scalar one, byte for byte, on random chains: each tiled format,
// CMPR and BC1 through convert_texture and their decoders, sides that are and are not whole blocks
// or whole 256-bit runs (1x1, mip tails), and the mip analysis (reduction, per-level difference,
// flag). A path the processor lacks is skipped.
TEST(ConvertTexture, VectorPathsMatchTheScalarPath) {
  struct PathBack {
    TextureVectorPath was = texture_vector_path();
    ~PathBack() { force_texture_vector_path(was); }
  } back;
  const Capabilities noDevice(false, false);
  const uint32_t formats[] = {GX_TF_I4, GX_TF_I8,  GX_TF_IA4,   GX_TF_IA8,  GX_TF_RGB565, GX_TF_RGB5A3,
                              GX_TF_RGBA8, GX_TF_C4, GX_TF_C8, GX_TF_C14X2, GX_TF_CMPR, GX_TF_BC1_PC};
  const uint32_t sizes[][2] = {{1, 1},  {2, 3},   {5, 4},   {8, 8},   {12, 4},  {16, 16}, {17, 9},
                               {24, 8}, {33, 16}, {40, 24}, {64, 64}, {100, 36}, {256, 8}, {7, 129}};
  uint32_t seed = 11;
  auto random_bytes = [&seed](size_t n) {
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) {
      seed = seed * 1664525u + 1013904223u;
      b = uint8_t(seed >> 24);
    }
    return bytes;
  };
  struct Result {
    std::vector<uint8_t> converted, decoded, reduced;
    bool distinct = false;
    float difference = 0;
  };
  auto run = [&](uint32_t format, uint32_t w, uint32_t h, uint32_t levels, const std::vector<uint8_t>& source) {
    Result r;
    const ConvertedImage image = convert_texture(format, w, h, levels, source, false);
    r.converted.assign(image.data.data(), image.data.data() + image.data.size());
    r.distinct = image.distinct_mips;
    if (format == GX_TF_CMPR || format == GX_TF_BC1_PC) {
      const ByteBuffer d = format == GX_TF_CMPR ? decode_cmpr(w, h, levels, source) : decode_bc1(w, h, levels, source);
      r.decoded.assign(d.data(), d.data() + d.size());
    }
    // The mip analysis on random RGBA8 levels of this size.
    const std::vector<uint8_t> top = random_bytes(size_t{w} * h * 4), next = random_bytes(size_t{w} * h * 4);
    const uint32_t dw = level_side(w, 1), dh = level_side(h, 1);
    r.reduced.resize(size_t{dw} * dh * 4);
    downsample_box(top.data(), w, h, r.reduced.data(), dw, dh);
    r.difference = level_difference(top.data(), next.data(), w, h);
    return r;
  };
  const TextureVectorPath paths[] = {TextureVectorPath::Sse2, TextureVectorPath::Avx2};
  for (const TextureVectorPath path : paths) {
    if (force_texture_vector_path(path) != path) continue;  // not on this processor
    for (const uint32_t format : formats) {
      for (const auto& size : sizes) {
        const uint32_t w = size[0], h = size[1];
        uint32_t levels = 1;
        while ((w >> levels) > 0 || (h >> levels) > 0) ++levels;
        SCOPED_TRACE(testing::Message() << "path " << int(path) << " format " << format << " " << w << "x" << h);
        const std::vector<uint8_t> source = random_bytes(gx_texture_bytes(format, w, h, levels));
        const uint32_t seedHere = seed;
        force_texture_vector_path(TextureVectorPath::Scalar);
        const Result scalar = run(format, w, h, levels, source);
        seed = seedHere;
        force_texture_vector_path(path);
        const Result vector = run(format, w, h, levels, source);
        ASSERT_FALSE(scalar.converted.empty());
        ASSERT_TRUE(vector.converted == scalar.converted);
        EXPECT_TRUE(vector.decoded == scalar.decoded);
        EXPECT_TRUE(vector.reduced == scalar.reduced);
        EXPECT_EQ(vector.distinct, scalar.distinct);
        EXPECT_EQ(vector.difference, scalar.difference);
      }
    }
  }
}

// Chains whose stored levels are the box reductions of the top level, with a little noise or a
// lot: the flag on every path.
TEST(DistinctMips, SameFlagOnEveryPath) {
  struct PathBack {
    TextureVectorPath was = texture_vector_path();
    ~PathBack() { force_texture_vector_path(was); }
  } back;
  uint32_t seed = 17;
  for (const uint32_t side : {8u, 36u, 128u}) {
    for (const int noise : {0, 8, 255}) {
      uint32_t levels = 1;
      while ((side >> levels) > 0) ++levels;
      std::vector<uint8_t> chain(texel_count(side, side, levels) * 4);
      for (size_t i = 0; i < size_t{side} * side * 4; ++i) {
        seed = seed * 1664525u + 1013904223u;
        chain[i] = uint8_t(seed >> 24);
      }
      size_t at = 0;
      for (uint32_t level = 1; level < levels; ++level) {
        const uint32_t pw = level_side(side, level - 1), w = level_side(side, level);
        downsample_box(chain.data() + at, pw, pw, chain.data() + at + size_t{pw} * pw * 4, w, w);
        at += size_t{pw} * pw * 4;
        for (size_t i = 0; i < size_t{w} * w * 4; ++i) {
          seed = seed * 1664525u + 1013904223u;
          const int v = chain[at + i] + int(seed >> 24) % (noise + 1) - noise / 2;
          chain[at + i] = uint8_t(std::clamp(v, 0, 255));
        }
      }
      SCOPED_TRACE(testing::Message() << side << " noise " << noise);
      force_texture_vector_path(TextureVectorPath::Scalar);
      const bool scalar = detect_distinct_mips(side, side, levels, chain.data());
      for (const TextureVectorPath path : {TextureVectorPath::Sse2, TextureVectorPath::Avx2}) {
        if (force_texture_vector_path(path) != path) continue;
        EXPECT_EQ(detect_distinct_mips(side, side, levels, chain.data()), scalar) << "path " << int(path);
      }
      if (noise == 0) EXPECT_FALSE(scalar);
      if (noise == 255) EXPECT_TRUE(scalar);
    }
  }
}

TEST(ConvertTexture, EdgeBlocksAdvanceWholeBlocks) {
  // 6 x 3 RGB565: two 4 x 4 blocks (64 bytes); each texel's blue is its index in the block and its
  // red names the block, so every output texel names its source place.
  std::vector<uint8_t> src(64);
  for (int block = 0; block < 2; ++block) {
    for (int i = 0; i < 16; ++i) {
      src[block * 32 + i * 2] = uint8_t(block << 3);  // red 0 or 1 (widened to 0 or 8)
      src[block * 32 + i * 2 + 1] = uint8_t(i);       // blue = i
    }
  }
  ASSERT_EQ(gx_texture_bytes(GX_TF_RGB565, 6, 3, 1), 64u);
  const ConvertedImage image = convert_texture(GX_TF_RGB565, 6, 3, 1, src, false);
  ASSERT_EQ(image.data.size(), 18u * 4);
  const auto blue = [](uint8_t v) { return uint8_t(v << 3 | v >> 2); };
  EXPECT_EQ(texel(image.data, 3), (Rgba{0, 0, blue(3), 255}));           // (3, 0): block 0, texel 3
  EXPECT_EQ(texel(image.data, 4), (Rgba{8, 0, blue(0), 255}));           // (4, 0): block 1, texel 0
  EXPECT_EQ(texel(image.data, 2 * 6 + 5), (Rgba{8, 0, blue(9), 255}));   // (5, 2): block 1, texel 9
  EXPECT_EQ(texel(image.data, 2 * 6 + 0), (Rgba{0, 0, blue(8), 255}));   // (0, 2): block 0, texel 8

  // 8 x 8 I8 with two levels: 2 blocks then 1 block of which 4 x 4 is used.
  EXPECT_EQ(gx_texture_bytes(GX_TF_I8, 8, 8, 2), 96u);
  std::vector<uint8_t> i8(96);
  for (size_t i = 0; i < i8.size(); ++i) i8[i] = uint8_t(i);
  const ConvertedImage two = convert_texture(GX_TF_I8, 8, 8, 2, i8, false);
  ASSERT_EQ(two.data.size(), (64u + 16u) * 4);
  EXPECT_EQ(texel(two.data, 8 * 4)[0], 32);        // (0, 4): second block's first byte
  EXPECT_EQ(texel(two.data, 64 + 4 + 3)[0], 64 + 8 + 3);  // level 1 (3, 1): row 1 of an 8-wide block
}

TEST(ConvertTexture, PaletteIndices) {
  std::vector<uint8_t> src(32);
  src[0] = 0xA5;
  src[2] = 0xFF, src[3] = 0xFF;
  const ConvertedImage c4 = convert_texture(GX_TF_C4, 8, 8, 1, src, true);
  EXPECT_EQ(c4.format, WGPUTextureFormat_R16Sint);
  EXPECT_EQ(index_at(c4.data, 0), 0xA);
  EXPECT_EQ(index_at(c4.data, 1), 0x5);
  const ConvertedImage c8 = convert_texture(GX_TF_C8, 8, 4, 1, src, false);
  EXPECT_EQ(index_at(c8.data, 0), 0xA5);
  const ConvertedImage c14 = convert_texture(GX_TF_C14X2, 4, 4, 1, src, false);
  EXPECT_EQ(index_at(c14.data, 1), 16383);
  EXPECT_FALSE(c14.distinct_mips);
}

TEST(ConvertTexture, PortLinearFormats) {
  const std::vector<uint8_t> src = {10, 20, 30, 40, 50, 60, 70, 80};
  {
    Capabilities caps(false, false);
    const ConvertedImage rgba = convert_texture(GX_TF_RGBA8_PC, 2, 1, 1, src, true);
    EXPECT_EQ(rgba.format, WGPUTextureFormat_RGBA8Unorm);
    EXPECT_EQ(rgba.data.size(), 0u);
    const ConvertedImage r8 = convert_texture(GX_TF_R8_PC, 2, 2, 1, src, true);
    EXPECT_EQ(r8.format, WGPUTextureFormat_RGBA8Unorm);
    EXPECT_EQ(texel(r8.data, 3), (Rgba{40, 40, 40, 40}));
    const ConvertedImage rg8 = convert_texture(GX_TF_RG8_PC, 2, 2, 1, src, true);
    EXPECT_EQ(texel(rg8.data, 1), (Rgba{30, 30, 30, 40}));
  }
  {
    Capabilities caps(true, true);
    const ConvertedImage r8 = convert_texture(GX_TF_R8_PC, 2, 2, 1, src, true);
    EXPECT_EQ(r8.format, WGPUTextureFormat_R8Unorm);
    EXPECT_EQ(r8.data.size(), 0u);
    EXPECT_EQ(convert_texture(GX_TF_RG8_PC, 2, 2, 1, src, true).format, WGPUTextureFormat_RG8Unorm);
    EXPECT_EQ(convert_texture(GX_TF_BC1_PC, 4, 4, 1, src, true).format, WGPUTextureFormat_BC1RGBAUnorm);
  }
}

TEST(ConvertTexture, BadInputIsRefused) {
  const std::vector<uint8_t> bytes(4096, 0x55);
  const std::span<const uint8_t> all(bytes);
  struct Case {
    const char* name;
    uint32_t format, width, height, levels;
    std::span<const uint8_t> data;
    bool accepted;
  };
  const Case cases[] = {
      {"exact chain", GX_TF_I8, 8, 8, 2, all.first(96), true},
      {"truncated by one byte", GX_TF_I8, 8, 8, 2, all.first(95), false},
      {"oversized: the rest is ignored", GX_TF_I8, 8, 8, 2, all, true},
      {"zero width", GX_TF_I8, 0, 8, 1, all, false},
      {"zero levels", GX_TF_RGB565, 4, 4, 0, all, false},
      {"no data", GX_TF_RGBA8, 4, 4, 1, {}, false},
      {"linear format cut short", GX_TF_RGBA8_PC, 32, 32, 1, all.first(4095), false},
      {"CMPR partial tile still needs the whole tile", GX_TF_CMPR, 4, 4, 1, all.first(31), false},
      {"depth format", 17, 4, 4, 1, all, false},
      {"copy format", 40, 4, 4, 1, all, false},
      {"format 7", 7, 4, 4, 1, all, false},
  };
  for (const Case& c : cases) {
    const ConvertedImage image = convert_texture(c.format, c.width, c.height, c.levels, c.data, true);
    EXPECT_EQ(!image.refused(), c.accepted) << c.name;
    if (!c.accepted) EXPECT_EQ(image.data.size(), 0u) << c.name;
  }
  // A refused palette span and TLUT values past the table.
  EXPECT_TRUE(convert_tlut(GX_TF_RGB565, 4, all.first(7)).refused());
  EXPECT_TRUE(convert_tlut(GX_TF_RGBA8, 1, all).refused());
  EXPECT_EQ(tlut_texture_format(3), 0xFFFFFFFFu);
  EXPECT_EQ(tlut_format_name(7), "GXTlutFmt(7)");
  EXPECT_EQ(tlut_format_name(GX_TL_RGB5A3), "GX_TL_RGB5A3");
}

// The top level of a texture object, read as RGBA8: sizes and format from the packed word or the
// overrides, level 0 only, and every refusal leaving the destination and outputs as they were.
TEST(ReadTextureObject, TopLevelAsRgba8) {
  // 8 x 4 I8 (one block) then its 4 x 2 level 1: texel i has value i.
  std::vector<uint8_t> i8(32 + 32);
  for (size_t i = 0; i < i8.size(); ++i) i8[i] = uint8_t(i);
  // 4 x 4 RGB565 of 0xF800 (red), big-endian.
  std::vector<uint8_t> rgb565(32);
  for (size_t i = 0; i < rgb565.size(); i += 2) rgb565[i] = 0xF8;
  std::vector<uint8_t> bytes(64, 0x11);
  auto packed = [](uint32_t w, uint32_t h, uint32_t format) {
    return 0xFFu << 24 | (w - 1) | (h - 1) << 10 | format << 20;
  };
  auto object = [](void* data, uint32_t image0, uint32_t w, uint32_t h, uint32_t format) {
    GXTextureObject o{};
    o.image0 = image0;
    o.imageData = data;
    o.width = w;
    o.height = h;
    o.format = format;
    return o;
  };
  struct Case {
    const char* name;
    GXTextureObject object;
    uint64_t destinationSize;
    bool accepted;
    uint32_t width, height;
    Rgba first, last;
  };
  const Case cases[] = {
      {"packed word, I8", object(i8.data(), packed(8, 4, GX_TF_I8), 0, 0, 0xFFFFFFFFu), 128, true, 8, 4,
       {0, 0, 0, 0}, {31, 31, 31, 31}},
      {"overrides win over the packed word", object(rgb565.data(), packed(8, 8, GX_TF_I8), 4, 4, GX_TF_RGB565), 64,
       true, 4, 4, {255, 0, 0, 255}, {255, 0, 0, 255}},
      {"a larger destination is fine", object(i8.data(), packed(8, 4, GX_TF_I8), 0, 0, 0xFFFFFFFFu), 4096, true, 8,
       4, {0, 0, 0, 0}, {31, 31, 31, 31}},
      {"destination one byte short", object(i8.data(), packed(8, 4, GX_TF_I8), 0, 0, 0xFFFFFFFFu), 127, false},
      {"no image", object(nullptr, packed(8, 4, GX_TF_I8), 0, 0, 0xFFFFFFFFu), 128, false},
      {"packed word unset, no overrides", object(i8.data(), 0xFFFFFFFFu, 0, 0, GX_TF_I8), 128, false},
      {"palette format C8", object(bytes.data(), packed(4, 4, GX_TF_C8), 0, 0, 0xFFFFFFFFu), 64, false},
      {"palette format C14X2 by override", object(bytes.data(), packed(4, 4, GX_TF_I8), 0, 0, GX_TF_C14X2), 64,
       false},
      {"linear port format", object(bytes.data(), packed(4, 4, 0), 0, 0, GX_TF_RGBA8_PC), 64, false},
      {"format 7", object(bytes.data(), packed(4, 4, 7), 0, 0, 0xFFFFFFFFu), 64, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> destination(4096, 0xEE);
    uint32_t width = 77, height = 88;
    const bool read = read_texture_object_rgba8(&c.object, width, height, destination.data(), c.destinationSize);
    ASSERT_EQ(read, c.accepted) << c.name;
    if (!c.accepted) {
      EXPECT_EQ(width, 77u) << c.name;
      EXPECT_EQ(height, 88u) << c.name;
      EXPECT_TRUE(std::all_of(destination.begin(), destination.end(), [](uint8_t b) { return b == 0xEE; })) << c.name;
      continue;
    }
    EXPECT_EQ(width, c.width) << c.name;
    EXPECT_EQ(height, c.height) << c.name;
    const size_t texels = size_t{c.width} * c.height;
    Rgba first, last;
    std::memcpy(first.data(), destination.data(), 4);
    std::memcpy(last.data(), destination.data() + (texels - 1) * 4, 4);
    EXPECT_EQ(first, c.first) << c.name;
    EXPECT_EQ(last, c.last) << c.name;
    EXPECT_EQ(destination[texels * 4], 0xEE) << c.name << ": only level 0 is written";
  }
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> destination(128);
  EXPECT_FALSE(read_texture_object_rgba8(nullptr, width, height, destination.data(), destination.size()));
  const GXTextureObject valid = object(i8.data(), packed(8, 4, GX_TF_I8), 0, 0, 0xFFFFFFFFu);
  EXPECT_FALSE(read_texture_object_rgba8(&valid, width, height, nullptr, 128));
}

// RGBA8 chain of a single grey value per level.
std::vector<uint8_t> flat_chain(uint32_t width, uint32_t height, const std::vector<uint8_t>& values) {
  std::vector<uint8_t> chain;
  for (uint32_t level = 0; level < values.size(); ++level) {
    chain.insert(chain.end(), size_t{level_side(width, level)} * level_side(height, level) * 4, values[level]);
  }
  return chain;
}

// The box reduction against its rule written out per channel, on random levels of even, odd and
// one-texel sides (edge texels repeat).
TEST(DistinctMips, BoxReductionMatchesTheRule) {
  const uint32_t sides[][2] = {{2, 2}, {8, 2}, {16, 16}, {17, 9}, {1, 7}, {64, 3}, {30, 30}, {100, 1}};
  uint32_t seed = 3;
  for (const auto& side : sides) {
    const uint32_t sw = side[0], sh = side[1];
    const uint32_t dw = level_side(sw, 1), dh = level_side(sh, 1);
    SCOPED_TRACE(testing::Message() << sw << "x" << sh);
    std::vector<uint8_t> source(size_t{sw} * sh * 4);
    for (uint8_t& b : source) {
      seed = seed * 1664525u + 1013904223u;
      b = uint8_t(seed >> 24);
    }
    std::vector<uint8_t> reduced(size_t{dw} * dh * 4);
    downsample_box(source.data(), sw, sh, reduced.data(), dw, dh);
    for (uint32_t y = 0; y < dh; ++y)
      for (uint32_t x = 0; x < dw; ++x)
        for (uint32_t c = 0; c < 4; ++c) {
          const uint32_t x0 = std::min(2 * x, sw - 1), x1 = std::min(x0 + 1, sw - 1);
          const uint32_t y0 = std::min(2 * y, sh - 1), y1 = std::min(y0 + 1, sh - 1);
          auto at = [&](uint32_t tx, uint32_t ty) { return uint32_t{source[(size_t{ty} * sw + tx) * 4 + c]}; };
          const uint32_t want = (at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1) + 2) >> 2;
          ASSERT_EQ(reduced[(size_t{y} * dw + x) * 4 + c], want) << x << "," << y << " channel " << c;
        }
  }
}

TEST(DistinctMips, StoredLevelsAgainstReductions) {
  // 4 x 4 checkerboard whose stored level 1 is its exact box reduction.
  std::vector<uint8_t> chain(16 * 4 + 4 * 4);
  for (int i = 0; i < 16; ++i) std::memset(chain.data() + i * 4, ((i + i / 4) & 1) ? 200 : 100, 4);
  std::memset(chain.data() + 64, 150, 16);
  EXPECT_FALSE(detect_distinct_mips(4, 4, 2, chain.data()));
  EXPECT_FALSE(detect_distinct_mips(4, 4, 1, chain.data()));
  EXPECT_TRUE(detect_distinct_mips(8, 8, 2, flat_chain(8, 8, {255, 0}).data()));

  // A side of 1,024 has 11 levels, and the last one counts: two black levels under white give
  // 200 / 10 = 20 (above 15), while a cut after 10 levels would give 100 / 9.
  std::vector<uint8_t> values(11, 255);
  values[9] = values[10] = 0;
  EXPECT_TRUE(detect_distinct_mips(1024, 1, 11, flat_chain(1024, 1, values).data()));
  EXPECT_FALSE(detect_distinct_mips(1024, 1, 11, flat_chain(1024, 1, std::vector<uint8_t>(11, 90)).data()));
}

TEST(DistinctMips, ConvertedChainsCarryTheFlag) {
  std::vector<uint8_t> i8(96, 0xFF);
  std::fill(i8.begin() + 64, i8.end(), 0);
  EXPECT_TRUE(convert_texture(GX_TF_I8, 8, 8, 2, i8, false).distinct_mips);
  std::fill(i8.begin(), i8.end(), 0x40);
  EXPECT_FALSE(convert_texture(GX_TF_I8, 8, 8, 2, i8, false).distinct_mips);
}

// One 8 x 8 CMPR tile; sub-block s has the given end colours and index rows.
struct SubBlock {
  uint16_t c0, c1;
  std::array<uint8_t, 4> rows;
};
std::vector<uint8_t> cmpr_tile(const std::array<SubBlock, 4>& subs) {
  std::vector<uint8_t> tile;
  for (const SubBlock& s : subs) {
    tile.insert(tile.end(), {uint8_t(s.c0 >> 8), uint8_t(s.c0), uint8_t(s.c1 >> 8), uint8_t(s.c1)});
    tile.insert(tile.end(), s.rows.begin(), s.rows.end());
  }
  return tile;
}

TEST(Cmpr, DecodeUsesFiveEighthWeights) {
  const SubBlock redBlue{0xF800, 0x001F, {0x00, 0x55, 0xAA, 0xFF}};
  const SubBlock blueRed{0x001F, 0xF800, {0x1B, 0x1B, 0x1B, 0x1B}};
  const ByteBuffer four = decode_cmpr(8, 8, 1, cmpr_tile({redBlue, blueRed, redBlue, redBlue}));
  ASSERT_EQ(four.size(), 64u * 4);
  EXPECT_EQ(texel(four, 0), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(texel(four, 8), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(texel(four, 16), (Rgba{159, 0, 95, 255}));
  EXPECT_EQ(texel(four, 24), (Rgba{95, 0, 159, 255}));
  // Top-right sub-block, three-colour mode: indices 0, 1, 2, 3 from the left.
  EXPECT_EQ(texel(four, 4), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(texel(four, 5), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(texel(four, 6), (Rgba{127, 0, 127, 255}));
  EXPECT_EQ(texel(four, 7), (Rgba{127, 0, 127, 0}));

  // The port's BC1 blocks: little-endian colours, index 3 in three-colour mode is transparent black.
  const std::vector<uint8_t> bc1 = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4};
  const ByteBuffer linear = decode_bc1(4, 4, 1, bc1);
  EXPECT_EQ(texel(linear, 0), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(texel(linear, 2), (Rgba{127, 0, 127, 255}));
  EXPECT_EQ(texel(linear, 3), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(decode_bc1(4, 4, 1, std::span(bc1).first(7)).size(), 0u);
}

// Every block's palette against the rules written out per channel (5/8 weights with the colours
// ordered, the half sum otherwise; entry 3 then the half sum without alpha on the console,
// transparent black in BC1), on random 4x4 blocks of both kinds.
TEST(Cmpr, PalettesMatchTheRulesOnRandomBlocks) {
  auto expand = [](uint32_t c) {
    const uint32_t r = c >> 11 & 31, g = c >> 5 & 63, b = c & 31;
    return std::array<uint32_t, 3>{r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2};
  };
  auto entry = [&](uint32_t c0, uint32_t c1, uint32_t index, bool console) {
    const auto a = expand(c0), b = expand(c1);
    Rgba out{};
    for (int k = 0; k < 3; ++k) {
      uint32_t v = index == 0 ? a[k] : index == 1 ? b[k] : 0;
      if (index >= 2 && c0 > c1) v = index == 2 ? (5 * a[k] + 3 * b[k]) >> 3 : (3 * a[k] + 5 * b[k]) >> 3;
      if (index >= 2 && c0 <= c1) v = index == 3 && !console ? 0 : (a[k] + b[k]) >> 1;
      out[k] = uint8_t(v);
    }
    out[3] = index < 3 || c0 > c1 ? 255 : 0;
    if (index == 2) out[3] = 255;
    return out;
  };
  uint32_t seed = 11;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 2000; ++round) {
    uint32_t c0 = next() >> 16, c1 = next() >> 16;
    if (round % 7 == 0) c1 = c0;  // equal colours: three-colour mode
    const uint32_t indices = next();
    SCOPED_TRACE(testing::Message() << std::hex << c0 << " " << c1 << " " << indices);
    const SubBlock block{uint16_t(c0), uint16_t(c1),
                         {uint8_t(indices >> 24), uint8_t(indices >> 16), uint8_t(indices >> 8), uint8_t(indices)}};
    const ByteBuffer console = decode_cmpr(4, 4, 1, cmpr_tile({block, block, block, block}));
    const std::vector<uint8_t> bc1 = {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8),
                                      uint8_t(indices), uint8_t(indices >> 8), uint8_t(indices >> 16),
                                      uint8_t(indices >> 24)};
    const ByteBuffer linear = decode_bc1(4, 4, 1, bc1);
    for (uint32_t i = 0; i < 16; ++i) {
      const uint32_t consoleIndex = block.rows[i / 4] >> (6 - 2 * (i % 4)) & 3;
      ASSERT_EQ(texel(console, i), entry(c0, c1, consoleIndex, true)) << i;
      ASSERT_EQ(texel(linear, i), entry(c0, c1, indices >> (2 * i) & 3, false)) << i;
    }
  }
}

TEST(Cmpr, RepackAsBc1) {
  // Two tiles across (16 x 8): tile 0's sub-blocks land in BC1 blocks 0, 1, 4, 5, tile 1's in
  // 2, 3, 6, 7; colours byte-swapped, 2-bit fields reversed.
  std::vector<uint8_t> src;
  for (uint16_t t = 0; t < 2; ++t) {
    std::array<SubBlock, 4> subs;
    for (uint16_t s = 0; s < 4; ++s) subs[s] = {uint16_t(0x1200 | (t * 4 + s)), 0x0034, {0x1B, 0x00, 0xFF, 0x40}};
    const auto tile = cmpr_tile(subs);
    src.insert(src.end(), tile.begin(), tile.end());
  }
  const ByteBuffer bc1 = cmpr_to_bc1(16, 8, 1, src);
  ASSERT_EQ(bc1.size(), 8u * 8);
  const int blockOf[8] = {0, 1, 4, 5, 2, 3, 6, 7};
  for (int k = 0; k < 8; ++k) {
    const uint8_t* b = bc1.data() + blockOf[k] * 8;
    EXPECT_EQ(b[0], k) << k;
    EXPECT_EQ(b[1], 0x12) << k;
    EXPECT_EQ(b[2], 0x34) << k;
    EXPECT_EQ(b[3], 0x00) << k;
    EXPECT_EQ(b[4], 0xE4) << k;
    EXPECT_EQ(b[7], 0x01) << k;
  }
}

TEST(Cmpr, TransparencyAndTheBc1Choice) {
  const SubBlock opaque{0xF800, 0x001F, {0xFF, 0xFF, 0xFF, 0xFF}};
  const SubBlock threeColourIndex3{0x001F, 0xF800, {0x00, 0x03, 0x00, 0x00}};
  const SubBlock threeColourNoIndex3{0x001F, 0xF800, {0x00, 0x22, 0x88, 0x00}};
  struct Case {
    const char* name;
    uint32_t width, height;
    std::array<SubBlock, 4> subs;
    bool transparent;
  };
  const Case cases[] = {
      {"all opaque", 8, 8, {opaque, opaque, opaque, opaque}, false},
      {"index 3 in three-colour mode", 8, 8, {opaque, opaque, opaque, threeColourIndex3}, true},
      {"three-colour mode without index 3", 8, 8, {threeColourNoIndex3, opaque, opaque, opaque}, false},
      {"the transparent sub-block lies outside a 4 x 4 level", 4, 4, {opaque, threeColourIndex3, opaque, opaque}, false},
      {"outside an 8 x 4 level, bottom row", 8, 4, {opaque, opaque, threeColourIndex3, threeColourIndex3}, false},
  };
  Capabilities caps(true, false);
  for (const Case& c : cases) {
    const auto tile = cmpr_tile(c.subs);
    EXPECT_EQ(cmpr_has_transparency(c.width, c.height, 1, tile), c.transparent) << c.name;
    const ConvertedImage image = convert_texture(GX_TF_CMPR, c.width, c.height, 1, tile, true);
    EXPECT_EQ(image.format, c.transparent ? WGPUTextureFormat_RGBA8Unorm : WGPUTextureFormat_BC1RGBAUnorm) << c.name;
    EXPECT_EQ(image.data.size(), c.transparent ? c.width * c.height * 4u : c.width * c.height / 2u) << c.name;
  }
  const auto tile = cmpr_tile({opaque, opaque, opaque, opaque});
  EXPECT_EQ(convert_texture(GX_TF_CMPR, 8, 8, 1, tile, false).format, WGPUTextureFormat_RGBA8Unorm);
  EXPECT_EQ(convert_texture(GX_TF_CMPR, 6, 8, 1, tile, true).format, WGPUTextureFormat_RGBA8Unorm);
  Capabilities noBc(false, false);
  EXPECT_EQ(convert_texture(GX_TF_CMPR, 8, 8, 1, tile, true).format, WGPUTextureFormat_RGBA8Unorm);
}

TEST(Palette, EntriesAndExpansion) {
  const std::vector<uint8_t> ia8 = {0x80, 0xFF};
  EXPECT_EQ(texel(convert_tlut(tlut_texture_format(GX_TL_IA8), 1, ia8).data, 0), (Rgba{255, 255, 255, 128}));
  const std::vector<uint8_t> rgb565 = {0xF8, 0x00};
  EXPECT_EQ(texel(convert_tlut(tlut_texture_format(GX_TL_RGB565), 1, rgb565).data, 0), (Rgba{255, 0, 0, 255}));

  // C8 indices 200 and 15 against 16 RGB5A3 entries whose entry n is 0x8000 | n (blue n).
  std::vector<uint8_t> palette;
  for (uint8_t n = 0; n < 16; ++n) palette.insert(palette.end(), {0x80, n});
  std::vector<uint8_t> indices(32, 15);
  indices[0] = 200;
  const ConvertedImage image = expand_indexed_texture(GX_TF_C8, 8, 4, 1, indices, GX_TL_RGB5A3, 16, palette);
  ASSERT_EQ(image.format, WGPUTextureFormat_RGBA8Unorm);
  EXPECT_EQ(texel(image.data, 0), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(texel(image.data, 1), (Rgba{0, 0, 15 << 3 | 15 >> 2, 255}));

  // 8 x 8 with 4 levels: 64 + 16 + 4 + 1 texels.
  std::vector<uint8_t> chain(gx_texture_bytes(GX_TF_C4, 8, 8, 4), 0);
  EXPECT_EQ(expand_indexed_texture(GX_TF_C4, 8, 8, 4, chain, GX_TL_IA8, 1, ia8).data.size(), 340u);

  struct Case {
    const char* name;
    uint32_t tlut;
    uint16_t entries;
    std::span<const uint8_t> indices, palette;
  };
  const Case empty[] = {
      {"empty palette", GX_TL_IA8, 0, chain, ia8},
      {"palette shorter than its entries", GX_TL_IA8, 2, chain, ia8},
      {"TLUT format past the table", 3, 1, chain, ia8},
      {"indices cut short", GX_TL_IA8, 1, std::span<const uint8_t>(chain).first(40), ia8},
  };
  for (const Case& c : empty) {
    const ConvertedImage e = expand_indexed_texture(GX_TF_C4, 8, 8, 4, c.indices, c.tlut, c.entries, c.palette);
    EXPECT_TRUE(e.refused()) << c.name;
    EXPECT_EQ(e.data.size(), 0u) << c.name;
    EXPECT_EQ(e.mip_count, 1u) << c.name;
  }
}

}  // namespace
}  // namespace ruvive::gfx
