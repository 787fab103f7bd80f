// FONT resources, glyph lookup, kerning and measuring, through the factory from a fixture pak
// and straight from bytes; the default font found in a fixture executable.
#include "engine/graphics/raster_font.hpp"

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <cstring>
#include <string>

#include "engine/foundation/res_factory.hpp"
#include "engine/foundation/streams.hpp"
#include "engine/graphics/infinity_glyph.hpp"
#include "engine/graphics/texture.hpp"
#include "recording_gx.hpp"
#include "tests/fixtures/compressed_body.hpp"
#include "tests/fixtures/engine_boot.hpp"
#include "tests/fixtures/font_writer.hpp"
#include "tests/fixtures/game_heap.hpp"
#include "tests/fixtures/pak_writer.hpp"
#include "tests/fixtures/txtr_writer.hpp"

namespace {

using fixtures::FontGlyph;
using fixtures::FontResource;
using Bytes = std::vector<std::uint8_t>;

FontGlyph Glyph(char16_t code, std::int16_t firstKerning = 0) {
  FontGlyph g;
  g.code = code;
  g.u0 = 0.25f, g.v0 = 0.5f, g.u1 = 0.75f, g.v1 = 1.0f;
  g.layer = 1;
  g.left_bearing = 1, g.width = 10, g.right_bearing = 1;
  g.cell_width = 12, g.cell_height = 14, g.baseline_offset = 11;
  g.first_kerning = firstKerning;
  return g;
}

// "A" (kerning from pair 0), "V", and the pairs {A, V, -2}, {A, W, -1}, {B, V, -3}.
FontResource KernedFont(std::uint32_t version) {
  FontResource font;
  font.version = version;
  font.glyphs = {Glyph(u'V', 2), Glyph(u'A', 0)};
  font.kerning = {{u'A', u'V', -2}, {u'A', u'W', -1}, {u'B', u'V', -3}};
  return font;
}

std::unique_ptr<CRasterFont> Read(const Bytes& bytes) {
  CInputStream in(bytes.data(), std::uint32_t(bytes.size()));
  return std::make_unique<CRasterFont>(in, nullptr);
}

class RasterFontTest : public testing::Test {
 protected:
  fixtures::GameHeap heap;
};

TEST_F(RasterFontTest, ReadsEveryVersion) {
  struct Case {
    std::uint32_t version;
    std::int32_t baseline, lineGap;
    std::uint8_t layer;
  };
  const Case cases[] = {{0, 16, 0, 0}, {1, 13, 0, 0}, {2, 13, 2, 0}, {3, 13, 2, 1}, {4, 13, 2, 1}};
  for (const Case& c : cases) {
    auto font = Read(fixtures::write_font(KernedFont(c.version)));
    ASSERT_TRUE(font->IsLoaded()) << c.version;
    EXPECT_EQ(font->NominalWidth(), 12);
    EXPECT_EQ(font->NominalHeight(), 16);
    EXPECT_EQ(font->Baseline(), c.baseline) << c.version;
    EXPECT_EQ(font->LineGap(), c.lineGap) << c.version;
    EXPECT_EQ(font->GetLineHeight(), 16 + c.lineGap);
    EXPECT_EQ(font->GetPaletteMode(), 2);
    EXPECT_STREQ(font->Name(), "TestFace");
    EXPECT_TRUE(font->FlagA());
    EXPECT_FALSE(font->FlagB());
    EXPECT_EQ(font->ValueD(), -3);
    EXPECT_EQ(font->TextureId(), 0x12340001u);
    // Sorted by code, with the empty infinity record added.
    ASSERT_EQ(font->Glyphs().size(), 3u);
    EXPECT_EQ(font->Glyphs()[0].code, u'A');
    EXPECT_EQ(font->Glyphs()[2].code, 0x221E);
    const SRasterGlyph* v = font->GetGlyph(u'V');
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->leftBearing, 1);
    EXPECT_EQ(v->width, 10);
    EXPECT_EQ(v->cellWidth, 12);
    EXPECT_EQ(v->cellHeight, 14);
    EXPECT_EQ(v->baselineOffset, 11);
    EXPECT_EQ(v->firstKerning, 2);
    EXPECT_EQ(v->layer, c.layer);
    EXPECT_FLOAT_EQ(v->u1, 0.75f);
    EXPECT_EQ(font->GetGlyph(u'Q'), nullptr);
  }
}

TEST_F(RasterFontTest, NegativeMetricsComeFromSignedBytes) {
  FontResource resource = KernedFont(2);
  resource.glyphs[0].left_bearing = -3;
  resource.glyphs[0].first_kerning = -1;
  auto font = Read(fixtures::write_font(resource));
  EXPECT_EQ(font->GetGlyph(u'V')->leftBearing, -3);
  EXPECT_EQ(font->GetGlyph(u'V')->firstKerning, -1);
  EXPECT_EQ(font->GetKerning(-1, u'V'), 0);
}

TEST_F(RasterFontTest, BadOrCutResourcesStayUnloaded) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  FontResource wrongMagic = KernedFont(4);
  wrongMagic.magic = 0x464F4E55;
  FontResource version5 = KernedFont(4);
  version5.version = 5;
  FontResource manyGlyphs = KernedFont(4);
  manyGlyphs.stated_glyph_count = 0x0A000000;  // x 27 overflows 32 bits
  FontResource moreGlyphs = KernedFont(1);
  moreGlyphs.stated_glyph_count = 3;
  FontResource manyPairs = KernedFont(4);
  manyPairs.stated_kerning_count = 0x20000001;  // x 8 overflows 32 bits
  Bytes cut = fixtures::write_font(KernedFont(3));
  cut.resize(cut.size() - 3);
  Bytes header = fixtures::write_font(KernedFont(4));
  header.resize(20);
  const Case cases[] = {{"magic", fixtures::write_font(wrongMagic)},
                        {"version 5", fixtures::write_font(version5)},
                        {"2^27 glyphs", fixtures::write_font(manyGlyphs)},
                        {"a glyph short", fixtures::write_font(moreGlyphs)},
                        {"2^29 pairs", fixtures::write_font(manyPairs)},
                        {"cut in the pairs", cut},
                        {"cut in the header", header},
                        {"nothing", {}}};
  for (const Case& c : cases) {
    auto font = Read(c.bytes);
    EXPECT_FALSE(font->IsLoaded()) << c.what;
    EXPECT_TRUE(font->Glyphs().empty()) << c.what;
    EXPECT_TRUE(font->KerningPairs().empty()) << c.what;
    EXPECT_EQ(font->NominalWidth(), 16) << c.what;
    EXPECT_EQ(font->NominalHeight(), 16) << c.what;
    EXPECT_EQ(font->GetGlyph(u'A'), nullptr) << c.what;
    EXPECT_EQ(MeasureRun(*font, {}, u"AV", -1).width, 0) << c.what;
  }
}

TEST_F(RasterFontTest, HeaderValuesOutsideTheirRange) {
  FontResource resource = KernedFont(4);
  resource.palette_mode = 7;
  resource.name = std::string(70, 'n');
  resource.glyphs.push_back(Glyph(0x221E));
  auto font = Read(fixtures::write_font(resource));
  ASSERT_TRUE(font->IsLoaded());
  EXPECT_EQ(font->GetPaletteMode(), 0);
  EXPECT_EQ(std::string(font->Name()), std::string(63, 'n'));
  EXPECT_EQ(font->Glyphs().size(), 3u);  // the file's own infinity glyph, no extra one
  EXPECT_EQ(font->GetGlyph(0x221E)->cellWidth, 12);
}

TEST_F(RasterFontTest, KerningAndMeasuring) {
  auto font = Read(fixtures::write_font(KernedFont(4)));
  const std::int32_t a = font->GetGlyph(u'A')->firstKerning;
  struct Kern {
    std::int32_t start;
    char16_t code;
    std::int32_t adjustment;
  };
  const Kern kerns[] = {{a, u'V', -2}, {a, u'W', -1}, {a, u'B', 0}, {2, u'V', -3}, {1, u'V', 0}, {3, u'V', 0},
                        {100, u'V', 0}};
  for (const Kern& k : kerns) EXPECT_EQ(font->GetKerning(k.start, k.code), k.adjustment) << k.start << " " << int(k.code);

  struct Run {
    const char16_t* units;
    std::int32_t count;
    SRunStyle style;
    std::int32_t width, height;
  };
  const Run runs[] = {
      {u"AV", -1, {}, 22, 16 + 14 - 11},
      {u"AV", 1, {}, 12, 19},
      {u"VA", -1, {}, 24, 19},
      {u"A?V", -1, {}, 24, 19},  // no glyph for "?": no previous glyph for "V"
      {u"AV", -1, {0, 3}, 28, 19},
      {u"AV", -1, {1, 0}, 0, 0},  // vertical flow measures nothing
      {u"", -1, {}, 0, 0},
  };
  for (const Run& r : runs) {
    const SRunSize size = MeasureRun(*font, r.style, r.units, r.count);
    EXPECT_EQ(size.width, r.width) << std::u16string(r.units).size();
    EXPECT_EQ(size.height, r.height);
  }
}

// Codes below 256 come from a direct table: every code (present, missing, duplicated, at 255 and
// 256, past the table) finds what the binary search finds, the kerning of the glyph found is
// the search's, and a change to the glyphs is seen by the next lookup.
TEST_F(RasterFontTest, DirectGlyphTableMatchesTheSearch) {
  FontResource resource = KernedFont(4);
  resource.glyphs.push_back(Glyph(0));
  resource.glyphs.push_back(Glyph(0xFF, 1));
  resource.glyphs.push_back(Glyph(0x100));
  resource.glyphs.push_back(Glyph(u'W', 3));
  FontGlyph second = Glyph(u'W', 2);
  second.width = 30;  // a second "W": the first in the file is the one found
  resource.glyphs.push_back(second);
  resource.glyphs.push_back(Glyph(0x3042));
  auto font = Read(fixtures::write_font(resource));
  ASSERT_TRUE(font->IsLoaded());
  for (std::uint32_t code = 0; code < 0x10000; ++code) {
    const SRasterGlyph* direct = font->GetGlyph(std::uint16_t(code));
    ASSERT_EQ(direct, font->SearchGlyph(std::uint16_t(code))) << code;
    if (direct) ASSERT_EQ(font->GetKerning(direct->firstKerning, u'V'), font->GetKerning(font->SearchGlyph(std::uint16_t(code))->firstKerning, u'V'));
  }
  EXPECT_EQ(font->GetGlyph(u'W')->width, 10);
  EXPECT_EQ(font->GetGlyph(u'?'), nullptr);
  EXPECT_EQ(MeasureRun(*font, {}, u"AV", -1).width, 22);

  // Glyphs changed through the accessor: the table follows.
  std::vector<SRasterGlyph>& glyphs = font->Glyphs();
  glyphs.erase(glyphs.begin() + 1);  // the glyph of code 0 stays, the next one goes
  EXPECT_EQ(font->GetGlyph(u'A'), font->SearchGlyph(u'A'));
  for (std::uint32_t code = 0; code < 0x200; ++code)
    ASSERT_EQ(font->GetGlyph(std::uint16_t(code)), font->SearchGlyph(std::uint16_t(code))) << code;
}

TEST_F(RasterFontTest, RenderStateWithoutATextureBindsNothing) {
  auto font = Read(fixtures::write_font(KernedFont(4)));
  recording_gx::Clear();
  font->SetupRenderState();
  EXPECT_EQ(recording_gx::Count("GXBindTextureObject"), 0u);  // no texture set
}

// The factory builds fonts from a pak; the font's texture comes from the same store.
fixtures::DiscLayout FontDisc(const fixtures::FontAtlas& atlas) {
  FontResource resource;
  resource.glyphs = atlas.glyphs;
  resource.nominal_width = atlas.nominal_width;
  resource.nominal_height = atlas.nominal_height;
  resource.baseline = atlas.baseline;
  resource.texture_id = 0x7001;
  fixtures::TxtrImage image;
  image.format = 4;
  image.width = std::uint16_t(atlas.width);
  image.height = std::uint16_t(atlas.height);
  image.texels = atlas.texels;
  fixtures::PakLayout layout;
  layout.resources.push_back({fixtures::fourcc("FONT"), 0x7000, fixtures::write_font(resource)});
  layout.resources.push_back({fixtures::fourcc("TXTR"), 0x7001, fixtures::write_txtr(image)});
  fixtures::DiscLayout disc;
  disc.files.push_back({"/Fonts.pak", fixtures::write_pak(layout).bytes});
  return disc;
}

fixtures::EngineBootOptions WithFonts() {
  fixtures::EngineBootOptions o;
  o.startupPaks = false;
  o.paks = {"Fonts"};
  return o;
}

TEST(RasterFontFactory, BuildsTheFontAndLocksItsTexture) {
  const auto atlas = fixtures::draw_font_atlas(fixtures::dejavu_sans_path(), u"AV8", 16);
  ASSERT_FALSE(atlas.glyphs.empty()) << "DejaVu Sans is missing";
  fixtures::EngineBoot boot(FontDisc(atlas), WithFonts());
  ASSERT_TRUE(boot.ok()) << boot.error();
  CToken token = boot.pool().GetObj({fixtures::fourcc("FONT"), 0x7000});
  token.Lock();
  CRasterFont* font = token.GetObjAs<CRasterFont>();
  ASSERT_NE(font, nullptr);
  EXPECT_TRUE(font->IsLoaded());
  // The texture's load was started by the font and completes with the factory's pump.
  ASSERT_TRUE(boot.PumpUntil([&] { return font->IsTextureLoaded(); }));
  ASSERT_NE(font->Texture(), nullptr);
  EXPECT_EQ(font->Texture()->Format(), 4);
  recording_gx::Clear();
  font->SetupRenderState();
  EXPECT_EQ(recording_gx::Count("GXBindTextureObject"), 1u);
}

// A fixture executable with both pieces compressed at odd offsets.
struct Executable {
  Bytes image;
  SDefaultFontDescriptors descriptors;
  fixtures::FontAtlas atlas;
};

SDefaultFontPiece Describe(const char* name, const Bytes& piece, std::uint32_t decompressed) {
  SDefaultFontPiece d{};
  d.name = name;
  std::memcpy(d.prefix, piece.data(), 16);
  d.size = std::uint32_t(piece.size());
  d.decompressedSize = decompressed;
  SHA256(piece.data(), piece.size(), d.digest);
  return d;
}

Executable MakeExecutable() {
  Executable e;
  e.atlas = fixtures::draw_font_atlas(fixtures::dejavu_sans_path(), u"Hel8o", 14);
  FontResource resource;
  resource.glyphs = e.atlas.glyphs;
  resource.nominal_height = e.atlas.nominal_height;
  const Bytes font = fixtures::write_font(resource);
  fixtures::TxtrImage image;
  image.format = 4;
  image.width = std::uint16_t(e.atlas.width);
  image.height = std::uint16_t(e.atlas.height);
  image.texels = e.atlas.texels;
  const Bytes texture = fixtures::write_txtr(image);
  const Bytes fontPiece = fixtures::CompressedChunks(font);
  const Bytes texturePiece = fixtures::CompressedChunks(texture);
  e.image.assign(0x101, 0x5A);
  e.image.insert(e.image.end(), fontPiece.begin(), fontPiece.end());
  e.image.insert(e.image.end(), 0x33, 0xC3);
  e.image.insert(e.image.end(), texturePiece.begin(), texturePiece.end());
  e.image.insert(e.image.end(), 0x11, 0);
  e.descriptors.font = Describe("sDefaultFontData", fontPiece, std::uint32_t(font.size()));
  e.descriptors.texture = Describe("sDefaultFontTexture", texturePiece, std::uint32_t(texture.size()));
  return e;
}

TEST_F(RasterFontTest, DefaultFontFoundInTheExecutable) {
  const Executable e = MakeExecutable();
  testing::internal::CaptureStdout();
  CToken token = LoadDefaultFontFromImage(e.image.data(), std::int32_t(e.image.size()), {e.descriptors});
  const std::string out = testing::internal::GetCapturedStdout();
  const std::size_t textureAt = 0x101 + e.descriptors.font.size + 0x33;
  char expected[512];
  std::snprintf(expected, sizeof expected,
                "port: default font: sDefaultFontData found in the disc's DOL at file offset 0x101\n"
                "port: default font: sDefaultFontTexture found in the disc's DOL at file offset 0x%zx\n"
                "port: default font: loaded from the disc's DOL\n",
                textureAt);
  EXPECT_EQ(out, expected);
  ASSERT_FALSE(token.IsNull());
  ASSERT_NE(DefaultFontToken(), nullptr);
  CRasterFont* font = token.GetObjAs<CRasterFont>();
  ASSERT_NE(font, nullptr);
  EXPECT_TRUE(font->IsLoaded());
  EXPECT_TRUE(font->IsTextureLoaded());
  EXPECT_EQ(font->Texture()->Width(), e.atlas.width);
  EXPECT_NE(font->GetGlyph(u'H'), nullptr);
  EXPECT_GT(MeasureRun(*font, {}, u"Hello", -1).width, 20);
  ReleaseDefaultFont(token);
  EXPECT_TRUE(token.IsNull());
  EXPECT_EQ(DefaultFontToken(), nullptr);
}

TEST_F(RasterFontTest, DefaultFontErrors) {
  const Executable e = MakeExecutable();
  Bytes otherBytes = e.image;
  otherBytes[0x101 + 40] ^= 1;  // the prefix still matches; the digest does not
  Bytes noTexture = e.image;
  noTexture.resize(0x101 + e.descriptors.font.size + 0x40);
  const std::string kUnreadable =
      "port: default font: ERROR the mounted disc's DOL is unreadable; text that needs the default font is skipped\n";
  const std::string kNoFont =
      "port: default font: ERROR sDefaultFontData not found in the disc's DOL (no prefix+SHA-256 match); text that "
      "needs the default font is skipped\n";
  const std::string kNoTexture =
      "port: default font: sDefaultFontData found in the disc's DOL at file offset 0x101\n"
      "port: default font: ERROR sDefaultFontTexture not found in the disc's DOL (no prefix+SHA-256 match); text "
      "that needs the default font is skipped\n";
  struct Case {
    const char* what;
    const std::uint8_t* image;
    std::int32_t length;
    std::vector<SDefaultFontDescriptors> known;
    std::string out;
  };
  const Case cases[] = {
      {"no executable", nullptr, 100, {e.descriptors}, kUnreadable},
      {"empty executable", e.image.data(), 0, {e.descriptors}, kUnreadable},
      {"other bytes", otherBytes.data(), std::int32_t(otherBytes.size()), {e.descriptors}, kNoFont},
      {"no texture", noTexture.data(), std::int32_t(noTexture.size()), {e.descriptors}, kNoTexture},
      {"no known executable", e.image.data(), std::int32_t(e.image.size()), {}, kNoFont},
      {"piece longer than the executable", e.image.data(), 0x120, {e.descriptors}, kNoFont},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    CToken token = LoadDefaultFontFromImage(c.image, c.length, c.known);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.what;
    EXPECT_TRUE(token.IsNull()) << c.what;
    EXPECT_EQ(DefaultFontToken(), nullptr) << c.what;
  }
}

}  // namespace
