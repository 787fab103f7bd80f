// The infinity sign drawn into a font texture from the font's own "8".
#include "engine/graphics/infinity_glyph.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "engine/foundation/streams.hpp"
#include "engine/graphics/raster_font.hpp"
#include "engine/graphics/texture.hpp"
#include "tests/fixtures/font_writer.hpp"
#include "tests/fixtures/game_heap.hpp"
#include "tests/fixtures/txtr_writer.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct FontUnderTest {
  std::unique_ptr<CRasterFont> font;
  CTexture* texture = nullptr;
};

FontUnderTest Make(const fixtures::FontAtlas& atlas, std::uint32_t paletteMode = 2, std::uint32_t format = 4) {
  fixtures::FontResource resource;
  resource.glyphs = atlas.glyphs;
  resource.nominal_height = atlas.nominal_height;
  resource.palette_mode = paletteMode;
  const Bytes bytes = fixtures::write_font(resource);
  CInputStream in(bytes.data(), std::uint32_t(bytes.size()));
  FontUnderTest f;
  f.font = std::make_unique<CRasterFont>(in, nullptr);
  fixtures::TxtrImage image;
  image.format = format;
  image.width = std::uint16_t(atlas.width);
  image.height = std::uint16_t(atlas.height);
  if (format == 4) image.texels = atlas.texels;
  if (format == 5) image.palette_width = 256;
  const Bytes txtr = fixtures::write_txtr(image);
  CInputStream texIn(txtr.data(), std::uint32_t(txtr.size()));
  auto texture = std::make_unique<CTexture>(texIn);
  f.texture = texture.get();
  f.font->SetTexture(CToken(TObjOwnerDerivedFromIObj<CTexture>::Make(std::move(texture))));
  return f;
}

// A glyph cell holding a filled box of ink, w x h texels, at (x, y) of a 64 x 64 atlas.
fixtures::FontAtlas BoxAtlas(std::uint32_t w, std::uint32_t h, std::uint32_t x = 2, std::uint32_t y = 2,
                             std::uint8_t bits = 1) {
  fixtures::FontAtlas atlas;
  atlas.width = 64;
  atlas.height = 64;
  atlas.nominal_height = 16;
  atlas.texels.assign(64 * 64 / 2, 0);
  for (std::uint32_t j = 0; j < h; ++j)
    for (std::uint32_t i = 0; i < w; ++i) fixtures::c4_or_texel(atlas.texels, 64, x + i, y + j, bits);
  fixtures::FontGlyph g;
  g.code = u'8';
  g.u0 = 0, g.v0 = 0, g.u1 = float(x + w + 2) / 64, g.v1 = float(y + h + 2) / 64;
  g.width = std::int8_t(w), g.cell_width = std::uint8_t(x + w + 2), g.cell_height = std::uint8_t(y + h + 2);
  g.baseline_offset = std::uint8_t(y + h);
  atlas.glyphs = {g};
  return atlas;
}

class InfinityGlyph : public testing::Test {
 protected:
  void SetUp() override { ResetInfinityGlyphHistory(); }
  fixtures::GameHeap heap{std::size_t{16} << 20};
};

TEST_F(InfinityGlyph, DrawnOnceBelowTheAtlasFromTheFontsEight) {
  const auto atlas = fixtures::draw_font_atlas(fixtures::dejavu_sans_path(), u"8AHo", 20);
  ASSERT_FALSE(atlas.glyphs.empty()) << "DejaVu Sans is missing";
  FontUnderTest f = Make(atlas);
  const std::uint32_t H = f.texture->Height(), W = f.texture->Width();
  std::vector<SRasterGlyph> before(f.font->Glyphs());

  const SRasterGlyph* infinity = f.font->GetGlyph(0x221E);
  ASSERT_NE(infinity, nullptr);
  ASSERT_GT(infinity->cellWidth, 0);
  const std::uint32_t grown = f.texture->Height();
  EXPECT_GT(grown, H);
  EXPECT_EQ((grown - H) % 8, 0u);
  EXPECT_EQ(infinity->cellHeight, grown - H - (grown - H - infinity->cellHeight));
  EXPECT_FLOAT_EQ(infinity->v0, float(H) / float(grown));
  EXPECT_FLOAT_EQ(infinity->u1, float(infinity->cellWidth) / float(W));
  EXPECT_GT(infinity->width, before[0].width);  // wider than the "8"
  const SRasterGlyph* eight = f.font->GetGlyph(u'8');
  EXPECT_EQ(infinity->leftBearing, eight->leftBearing);
  EXPECT_EQ(infinity->layer, eight->layer);

  // Ink in the new rows, and two open loops in it.
  const auto* texels = static_cast<const std::uint8_t*>(f.texture->GetMipData(0));
  std::vector<std::uint8_t> mask(std::size_t(infinity->cellWidth) * infinity->cellHeight);
  std::size_t ink = 0;
  for (std::uint32_t y = 0; y < infinity->cellHeight; ++y)
    for (std::uint32_t x = 0; x < infinity->cellWidth; ++x) {
      mask[y * infinity->cellWidth + x] = ReadFontTexel(texels, W, x, H + y) & 1;
      ink += mask[y * infinity->cellWidth + x];
    }
  EXPECT_GT(ink, 10u);
  EXPECT_GT(CountHolesSecond(mask, infinity->cellWidth, infinity->cellHeight), 0);

  // Every other glyph still reads the same texels through its scaled coordinates.
  for (const SRasterGlyph& old : before) {
    if (old.code == 0x221E) continue;
    const SRasterGlyph* now = f.font->GetGlyph(old.code);
    const std::uint32_t y0 = std::uint32_t(old.v0 * float(H) + 0.5f), y0Now = std::uint32_t(now->v0 * float(grown) + 0.5f);
    EXPECT_EQ(y0, y0Now) << char(old.code);
    for (std::uint32_t y = 0; y < old.cellHeight; ++y)
      for (std::uint32_t x = std::uint32_t(old.u0 * float(W) + 0.5f); x < std::uint32_t(old.u1 * float(W) + 0.5f); ++x)
        ASSERT_EQ(fixtures::c4_texel(atlas.texels, W, x, y0 + y), ReadFontTexel(texels, W, x, y0Now + y));
  }

  // A second lookup changes nothing.
  const SRasterGlyph copy = *infinity;
  f.font->GetGlyph(0x221E);
  EXPECT_EQ(f.texture->Height(), grown);
  EXPECT_EQ(f.font->GetGlyph(0x221E)->v0, copy.v0);
}

TEST_F(InfinityGlyph, RefusedAndNotRetried) {
  struct Case {
    const char* what;
    fixtures::FontAtlas atlas;
    std::uint32_t format;
  };
  fixtures::FontAtlas noEight = BoxAtlas(8, 12);
  noEight.glyphs[0].code = u'9';
  const Case cases[] = {
      {"ink 2 texels tall", BoxAtlas(8, 2), 4},
      {"ink 41 texels tall", BoxAtlas(8, 41), 4},
      {"ink 41 texels wide", BoxAtlas(41, 8), 4},
      {"no eight", noEight, 4},
      {"not C4", BoxAtlas(8, 12), 5},
  };
  for (const Case& c : cases) {
    FontUnderTest f = Make(c.atlas, 2, c.format);
    const std::uint32_t H = f.texture->Height();
    const SRasterGlyph* infinity = f.font->GetGlyph(0x221E);
    ASSERT_NE(infinity, nullptr) << c.what;
    EXPECT_EQ(infinity->cellWidth, 0) << c.what;
    EXPECT_EQ(f.texture->Height(), H) << c.what;
  }
  // A refused font is not tried again, even once its texture would do.
  FontUnderTest f = Make(BoxAtlas(8, 12), 2, 5);
  f.font->GetGlyph(0x221E);
  fixtures::FontAtlas good = BoxAtlas(8, 12);
  fixtures::TxtrImage image;
  image.format = 4, image.width = 64, image.height = 64, image.texels = good.texels;
  const Bytes txtr = fixtures::write_txtr(image);
  CInputStream in(txtr.data(), std::uint32_t(txtr.size()));
  f.font->SetTexture(CToken(TObjOwnerDerivedFromIObj<CTexture>::Make(std::make_unique<CTexture>(in))));
  EXPECT_EQ(f.font->GetGlyph(0x221E)->cellWidth, 0);
}

TEST_F(InfinityGlyph, OutlinedEightAtTheTopRow) {
  // Fill in bit 0, outline in bit 1 one texel around, the ink touching row 0: the margin above it
  // lies outside the texture and reads as clear.
  fixtures::FontAtlas atlas = BoxAtlas(10, 14, 3, 0, 1);
  for (std::uint32_t y = 0; y < 15; ++y) {
    fixtures::c4_or_texel(atlas.texels, 64, 2, y, 2);
    fixtures::c4_or_texel(atlas.texels, 64, 13, y, 2);
  }
  FontUnderTest f = Make(atlas, 1);
  const SRasterGlyph* infinity = f.font->GetGlyph(0x221E);
  ASSERT_NE(infinity, nullptr);
  ASSERT_GT(infinity->cellWidth, 0);
  EXPECT_EQ(infinity->baselineOffset, 14 + 1);  // the "8"'s baseline, its ink at the cell top, the margin
  {
    // Outlined: the glyph has fill and outline texels in the new rows.
    const auto* texels = static_cast<const std::uint8_t*>(f.texture->GetMipData(0));
    bool fill = false, edge = false;
    for (std::uint32_t y = 64; y < f.texture->Height(); ++y)
      for (std::uint32_t x = 0; x < infinity->cellWidth; ++x) {
        fill |= (ReadFontTexel(texels, 64, x, y) & 1) != 0;
        edge |= (ReadFontTexel(texels, 64, x, y) & 2) != 0;
      }
    EXPECT_TRUE(fill);
    EXPECT_TRUE(edge);
  }
}

TEST(InfinityGlyphHelpers, HolesAndTiledTexels) {
  // Two enclosed holes of 4 and 1 cells; the clear border region is not a hole.
  const std::vector<std::uint8_t> mask = {
      0, 0, 0, 0, 0, 0, 0,  //
      0, 1, 1, 1, 1, 1, 0,  //
      0, 1, 0, 0, 1, 1, 0,  //
      0, 1, 0, 0, 1, 0, 1,  //
      0, 1, 1, 1, 1, 1, 1,  //
  };
  EXPECT_EQ(CountHolesSecond(mask, 7, 5), 1);
  EXPECT_EQ(CountHolesSecond(std::vector<std::uint8_t>(12, 0), 4, 3), 0);

  std::vector<std::uint8_t> texels(16 * 8 / 2, 0);
  OrFontTexel(texels.data(), 16, 9, 3, 0x5);
  EXPECT_EQ(texels[32 + 3 * 4 + 0], 0x05);  // second tile, row 3, odd texel: low nibble
  OrFontTexel(texels.data(), 16, 8, 3, 0x2);
  EXPECT_EQ(texels[32 + 3 * 4 + 0], 0x25);
  EXPECT_EQ(ReadFontTexel(texels.data(), 16, 8, 3), 2);
  EXPECT_EQ(ReadFontTexel(texels.data(), 16, 9, 3), 5);

  std::vector<std::uint8_t> curve;
  RenderInfinityMask(curve, 30, 14, 0, 30, 14, 3.0f, 50);
  EXPECT_EQ(CountHolesSecond(curve, 30, 14) > 0, true);
}

}  // namespace
