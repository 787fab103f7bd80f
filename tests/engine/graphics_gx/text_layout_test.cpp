// Text layout and draw lists: words measured and broken into lines, justification, pages, style
// pushes and pops, the two-pass command stream, shared glyph palettes, images and their frames,
// and GUI text laid out once its resources load, with the reveal effect.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/foundation/res_factory.hpp"
#include "engine/foundation/streams.hpp"
#include "engine/graphics/gui_text_support.hpp"
#include "engine/graphics/raster_font.hpp"
#include "engine/graphics/text_draw_list.hpp"
#include "engine/graphics/text_layout.hpp"
#include "engine/graphics/texture.hpp"
#include "recording_gx.hpp"
#include "tests/fixtures/engine_boot.hpp"
#include "tests/fixtures/font_writer.hpp"
#include "tests/fixtures/game_heap.hpp"
#include "tests/fixtures/pak_writer.hpp"
#include "tests/fixtures/txtr_writer.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint32_t kFontId = 0x7000, kFontTexture = 0x7001;

// Every glyph is 8 pixels wide in a 8 x 12 cell with its baseline 10 down; the space is 10 wide.
// Nominal width 12, line height 16 + 2, baseline 13.
fixtures::FontResource TestFontResource(std::uint32_t paletteMode = 2) {
  fixtures::FontResource resource;
  resource.palette_mode = paletteMode;
  resource.texture_id = kFontTexture;
  std::u16string codes = u" !,.-abcdefghijklmnopqrstuvwxyzAHVW";
  codes += char16_t(0x3001);
  std::sort(codes.begin(), codes.end());
  for (const char16_t code : codes) {
    fixtures::FontGlyph g;
    g.code = code;
    g.width = code == u' ' ? 10 : 8;
    g.cell_width = 8, g.cell_height = 12, g.baseline_offset = 10;
    g.u0 = 0, g.v0 = 0, g.u1 = 0.125f, g.v1 = 0.1875f;
    g.layer = code == u'k' ? 2 : 0;
    resource.glyphs.push_back(g);
  }
  return resource;
}

fixtures::TxtrImage TestFontTexture() {
  fixtures::TxtrImage image;
  image.format = 4;
  image.width = 64;
  image.height = 64;
  image.texels.assign(64 * 64 / 2, 0x11);
  return image;
}

CToken Owned(std::unique_ptr<CRasterFont> font) { return CToken(TObjOwnerDerivedFromIObj<CRasterFont>::Make(std::move(font))); }

CToken Texture(std::uint16_t width, std::uint16_t height) {
  fixtures::TxtrImage image;
  image.format = 3;  // IA8
  image.width = width;
  image.height = height;
  const Bytes bytes = fixtures::write_txtr(image);
  CInputStream in(bytes.data(), std::uint32_t(bytes.size()));
  return CToken(TObjOwnerDerivedFromIObj<CTexture>::Make(std::make_unique<CTexture>(in)));
}

CToken MakeFont(const fixtures::FontResource& resource, bool withTexture = true) {
  const Bytes bytes = fixtures::write_font(resource);
  CInputStream in(bytes.data(), std::uint32_t(bytes.size()));
  auto font = std::make_unique<CRasterFont>(in, nullptr);
  if (withTexture) {
    const Bytes txtr = fixtures::write_txtr(TestFontTexture());
    CInputStream texIn(txtr.data(), std::uint32_t(txtr.size()));
    font->SetTexture(CToken(TObjOwnerDerivedFromIObj<CTexture>::Make(std::make_unique<CTexture>(texIn))));
  }
  return Owned(std::move(font));
}

// Hands out the tokens it was given by id; anything else is a null token.
class MapStore final : public IObjectStore {
 public:
  CToken GetObj(const char*, const CVParamTransfer&) override { return {}; }
  CToken GetObj(const char*) override { return {}; }
  CToken GetObj(const SObjectTag& tag) override {
    const auto found = tokens.find(tag.id);
    return found == tokens.end() ? CToken() : found->second;
  }
  CToken GetObj(const SObjectTag& tag, const CVParamTransfer&) override { return GetObj(tag); }
  bool HasObject(const SObjectTag& tag) override { return tokens.count(tag.id) != 0; }
  bool ObjectIsLoaded(const SObjectTag& tag) override { return HasObject(tag); }
  IFactory& GetFactory() override { std::abort(); }
  void Flush() override {}
  void ObjectUnreferenced(const SObjectTag&) override {}
  std::map<std::uint32_t, CToken> tokens;
};

struct Block {
  std::int32_t width = 200, height = 200;
  bool wrap = true;
  ETextJustify justify = ETextJustify::Left;
  ETextVJustify vjustify = ETextVJustify::Top;
};

class TextLayoutTest : public testing::Test {
 protected:
  void SetUp() override {
    font = MakeFont(TestFontResource());
    store.tokens[kFontId] = font;
  }
  // Lays out markup in a block with the test font.
  void Build(const std::u16string& text, const Block& b = {}) {
    buffer.Clear();
    buffer.BuildStyle().wrap = b.wrap;
    buffer.AddBlock(0, 0, b.width, b.height, false, ETextFlow::Horizontal, b.justify, b.vjustify);
    buffer.AddFont(font);
    CTextMarkupReader(store, 0).ReadText(buffer, text.data(), std::int32_t(text.size()), nullptr);
    buffer.EndBlock();
    buffer.BuildDrawList(list);
  }
  std::vector<CLineInstruction*> Lines() {
    std::vector<CLineInstruction*> lines;
    for (const auto& i : buffer.Instructions())
      if (auto* line = dynamic_cast<CLineInstruction*>(i.get())) lines.push_back(line);
    return lines;
  }
  CBlockInstruction* FirstBlock() { return dynamic_cast<CBlockInstruction*>(buffer.Instructions().front().get()); }
  // The glyphs of a list as rows of text, top to bottom ("|" between runs more than a space apart).
  static std::vector<std::string> Rows(const CTextDrawList& l) {
    std::map<std::int32_t, std::vector<STextPrimitive>> rows;
    for (std::int32_t i = 0; i < l.PrimitiveCount(); ++i) rows[l.GetPrimitive(i).y].push_back(l.GetPrimitive(i));
    std::vector<std::string> out;
    for (auto& [y, glyphs] : rows) {
      std::string text;
      for (const auto& g : glyphs) text += g.code < 0x80 ? char(g.code) : '#';
      out.push_back(text);
    }
    return out;
  }
  static void ExpectCountedEqualsWritten(const CTextDrawList& l, const std::string& what) {
    EXPECT_EQ(l.CountedSize(), l.WrittenSize()) << what;
    EXPECT_EQ(std::size_t(l.WrittenSize()), l.Commands().size()) << what;
  }

  fixtures::GameHeap heap;
  MapStore store;
  CToken font;
  CTextInstructionBuffer buffer;
  CTextDrawList list;
};

TEST_F(TextLayoutTest, SecondWordMovesToANewLineAndTakesItsSpaceBack) {
  Build(u"abcde fghik", {60, 200});
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]->width, 40);
  EXPECT_EQ(lines[0]->wordCount, 1);
  EXPECT_EQ(lines[1]->width, 40);
  EXPECT_EQ(FirstBlock()->lineCount, 2);
  EXPECT_EQ(FirstBlock()->widestLine, 40);  // the space is never a line's widest point
  EXPECT_EQ(Rows(list), (std::vector<std::string>{"abcde", "fghik"}));
  // The second line starts one line height (18) lower, both at the left edge.
  EXPECT_EQ(list.GetPrimitive(5).y - list.GetPrimitive(0).y, 18);
  EXPECT_EQ(list.GetPrimitive(5).x, 0);
  EXPECT_EQ(list.GetPrimitive(0).y, 13 - 10);  // the font baseline less the glyph's
}

TEST_F(TextLayoutTest, WordsWiderThanTheBlockBreakAtAcceptedCandidates) {
  struct Case {
    const char* what;
    std::u16string text;
    std::int32_t width;
    std::vector<std::string> rows;
  } cases[] = {
      // k = 4: "Hel" | "lo" ends on a consonant and is refused; "He" | "llo" is taken.
      {"Hello at k = 4", u"Hello", 30, {"He", "llo"}},
      // A break before U+3001 is refused; the one before it is taken.
      {"before U+3001", u"eee\u3001e", 30, {"ee", "e#e"}},
      // Only U+3001: every candidate is refused until one unit is placed regardless.
      {"U+3001 only", u"\u3001\u3001\u3001\u3001\u3001", 30, {"#", "#", "###"}},
      {"fits", u"Hello", 40, {"Hello"}},
  };
  for (const Case& c : cases) {
    Build(c.text, {c.width, 200});
    EXPECT_EQ(Rows(list), c.rows) << c.what;
    ExpectCountedEqualsWritten(list, c.what);
  }
}

TEST_F(TextLayoutTest, BlocksNarrowerThanAGlyphStillPlaceEveryUnit) {
  // Block widths below the nominal width (and 0 and negative) would place nothing for ever.
  for (const std::int32_t width : {0, 5, -20}) {
    Build(u"abcd efg", {width, 200});
    EXPECT_EQ(list.PrimitiveCount(), 7) << width;
    EXPECT_EQ(Rows(list).size(), 7u) << width;
  }
  // A font whose nominal width is 0 is not divided by.
  fixtures::FontResource resource = TestFontResource();
  resource.nominal_width = 0;
  font = MakeFont(resource);
  Build(u"abcdefgh", {20, 200});
  EXPECT_EQ(list.PrimitiveCount(), 8);
}

TEST_F(TextLayoutTest, JustificationPlacesLinesAndWordGaps) {
  struct Case {
    ETextJustify justify;
    std::u16string text;
    std::vector<std::int32_t> x;  // first glyph of each word
  } cases[] = {
      // Full: 3 words 16 wide, spaces 10: line 68, (100 - 68) / 2 = 16 more at each gap.
      {ETextJustify::Full, u"aa bb cc", {0, 42, 84}},
      {ETextJustify::Full, u"aa", {0}},
      {ETextJustify::Left, u"aa bb cc", {0, 26, 52}},
      {ETextJustify::Center, u"aa bb cc", {16, 42, 68}},
      {ETextJustify::Right, u"aa bb cc", {32, 58, 84}},
  };
  for (const Case& c : cases) {
    Build(c.text, {100, 100, true, c.justify});
    std::vector<std::int32_t> x;
    for (std::int32_t i = 0; i < list.PrimitiveCount(); i += 2) x.push_back(list.GetPrimitive(i).x);
    EXPECT_EQ(x, c.x) << int(c.justify);
  }
}

TEST_F(TextLayoutTest, VerticalJustificationMovesTheBlockAndSpacing) {
  Build(u"ab\ncd", {100, 100, true, ETextJustify::Left, ETextVJustify::Bottom});
  // Two lines: 18 x 1.0 + 18 = 36 high, so the text starts 64 down.
  EXPECT_EQ(FirstBlock()->totalHeight, 36);
  EXPECT_EQ(list.GetPrimitive(0).y, 64 + 3);
  Build(u"ab\ncd", {100, 100, true, ETextJustify::Left, ETextVJustify::Full});
  EXPECT_EQ(list.GetPrimitive(2).y - list.GetPrimitive(0).y, 18 + (100 - 36));
  Build(u"&line-spacing=200;&line-extra-space=-4;ab\ncd", {100, 100});
  EXPECT_EQ(list.GetPrimitive(2).y - list.GetPrimitive(0).y, 36 - 4);
}

TEST_F(TextLayoutTest, PagesBreakBetweenLinesAndStartAtTheTop) {
  Build(u"aa\nbb\ncc\ndd\nee", {100, 40});
  const auto pages = buffer.BuildPages({100, 40});
  // Pen y after each line start: 0, 18, 36, 54, 72: the line at 54 opens the second page.
  ASSERT_EQ(pages.size(), 2u);
  std::vector<std::vector<std::string>> rows;
  for (const auto& page : pages) {
    rows.push_back(Rows(page));
    ExpectCountedEqualsWritten(page, "page");
    EXPECT_EQ(page.GetPrimitive(0).y, 3);  // every page starts at the block's top
  }
  EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"aa", "bb", "cc"}, {"dd", "ee"}}));
  std::size_t glyphs = 0;
  for (const auto& page : pages) glyphs += std::size_t(page.PrimitiveCount());
  EXPECT_EQ(glyphs, 10u);
}

TEST_F(TextLayoutTest, PopRestoresFontAndColoursAndRecordsTheFontAgain) {
  CToken other = MakeFont(TestFontResource(3));
  store.tokens[0x7100] = other;
  Build(u"a&push;&font=00007100;&main-color=#FF000080;&geometry-color=#00FF00;b&pop;c");
  ASSERT_EQ(list.PrimitiveCount(), 3);
  EXPECT_EQ(list.GetPrimitive(0).color, CColor(255, 255, 255, 255));
  EXPECT_EQ(list.GetPrimitive(1).color, CColor(0, 255, 0, 255));
  EXPECT_EQ(list.GetPrimitive(2).color, CColor(255, 255, 255, 255));
  EXPECT_EQ(list.FontCount(), 2u);
  EXPECT_EQ(list.PaletteEntryCount(), 2);  // white main in mode 2, then red in mode 3
  // Font commands: the first, the pushed one, the restored one.
  std::size_t fontCommands = 0;
  for (std::size_t i = 0; i < list.Commands().size();) {
    const std::uint8_t op = list.Commands()[i];
    fontCommands += op == 2;
    i += op == 0 ? 11 : op == 1 ? 10 : 2;
  }
  EXPECT_EQ(fontCommands, 3u);
  // More pops than pushes keep the state, building and executing.
  Build(u"&geometry-color=#0000FF;a&pop;&pop;b");
  EXPECT_EQ(list.GetPrimitive(1).color, CColor(0, 0, 255, 255));
}

TEST_F(TextLayoutTest, PalettesAreSharedByColourSetAndTheOldestIsReused) {
  Build(u"ab cd ef gh");
  EXPECT_EQ(list.PaletteEntryCount(), 1);
  std::size_t paletteCommands = 0;
  for (std::size_t i = 0; i < list.Commands().size(); i += list.Commands()[i] == 0 ? 11 : 2)
    paletteCommands += list.Commands()[i] == 3;
  EXPECT_EQ(paletteCommands, 4u);  // one per run

  // 65 colour sets: the 65th rebuilds entry 0, which earlier commands name too.
  std::u16string text;
  for (int i = 0; i < 65; ++i) {
    char tag[40];
    // Distinct in RGB5A3, which the palettes are keyed by.
    std::snprintf(tag, sizeof tag, "&main-color=#%02X%02X00; a", (i % 32) * 8, (i / 32) * 8);
    for (const char* p = tag; *p; ++p) text.push_back(char16_t(*p));
  }
  Build(text, {2000, 2000, false});
  EXPECT_EQ(list.PaletteEntryCount(), 64);
  ExpectCountedEqualsWritten(list, "65 sets");
  const std::uint16_t* entries = list.PaletteFor(0, 0)->Entries();
  // Mode 2, layer 0: odd texels take the main colour, now the 65th's.
  EXPECT_EQ(std::uint16_t(entries[1] >> 8 | entries[1] << 8), CColor(0, 16, 0, 255).ToRGB5A3());
  EXPECT_EQ(entries[0], 0);
}

TEST(TextPaletteLayers, ModesGiveTheirColours) {
  const TextColorSet set = {CColor(0, 0, 0, 0), CColor(255, 0, 0, 255), CColor(0, 0, 255, 255), CColor(0, 0, 0, 0)};
  // Colours as RGB5A3 keeps them.
  auto q = [](const CColor& c) { return CColor::FromRGB5A3(c.ToRGB5A3()); };
  auto at = [&](std::int32_t mode, std::int32_t layer, std::uint32_t texel) {
    std::uint16_t entries[16];
    BuildPaletteLayer(mode, layer, entries, set);
    return CColor::FromRGB5A3(std::uint16_t(entries[texel] >> 8 | entries[texel] << 8));
  };
  EXPECT_EQ(at(1, 3, 2), q(set[2]));
  EXPECT_EQ(at(1, 0, 7), q(set[3]));
  EXPECT_EQ(at(2, 2, 4), q(set[1]));
  EXPECT_EQ(at(2, 2, 3), q(set[0]));
  EXPECT_EQ(at(3, 1, 0x8), q(set[2]));
  EXPECT_EQ(at(3, 1, 0xC), q(set[1]));
  EXPECT_EQ(at(3, 1, 0x4), q(set[1]));
  EXPECT_EQ(at(3, 2, 0xF).a, 0);  // layer 2 of a two-layer font is transparent
  EXPECT_EQ(at(4, 0, 3), q(set[1]));
  EXPECT_EQ(at(4, 0, 2), q(CColor(255, 0, 0, 168)));  // 255 x 0.66
  EXPECT_EQ(at(4, 0, 1), q(CColor(255, 0, 0, 84)));   // 255 x 0.33
  EXPECT_EQ(at(4, 3, 0xF).a, 0);
}

TEST_F(TextLayoutTest, DrawingLoadsTheRunPaletteForEachGlyphLayer) {
  Build(u"ak");  // "k" is drawn from layer 2
  recording_gx::Clear();
  list.Draw(CColor(255, 255, 255, 255), 0.0f);
  EXPECT_EQ(recording_gx::Count("GXBegin"), 2u);
  // The run's palette for each glyph (after the texture's own when it binds).
  EXPECT_GE(recording_gx::Count("GXBindPaletteObject"), 2u);
  const auto begins = recording_gx::Named("GXBegin");
  EXPECT_EQ(begins[0].args[0], 0x98);
  EXPECT_EQ(begins[0].args[2], 4);
}

TEST_F(TextLayoutTest, PrimitivesReadBackAndEditInPlace) {
  CTextDrawList l;
  l.RecordGlyph(40000, -40000, u'a', CColor(1, 2, 3, 4));
  l.SetMode(CTextDrawList::Writing);
  l.RecordFont(font);
  l.RecordGlyph(40000, -40000, u'a', CColor(1, 2, 3, 4));
  EXPECT_EQ(l.CountedSize(), 11);  // the font was not counted
  EXPECT_EQ(l.PrimitiveCount(), 0);  // no room: the write is dropped
  l.Reset(CTextDrawList::Counting);
  l.RecordFont(font);
  l.RecordGlyph(40000, -40000, u'a', CColor(1, 2, 3, 4));
  l.RecordGlyph(10, 20, u'b', CColor(1, 2, 3, 4));
  l.SetMode(CTextDrawList::Writing);
  l.RecordFont(font);
  l.RecordGlyph(40000, -40000, u'a', CColor(1, 2, 3, 4));
  l.RecordGlyph(10, 20, u'b', CColor(1, 2, 3, 4));
  // Colour bytes A, B, G, R; positions wrap to 16 bits.
  const Bytes expected = {0, 0x9C, 0x40, 0x63, 0xC0, 0, 'a', 4, 3, 2, 1};
  EXPECT_EQ(Bytes(l.Commands().begin() + 2, l.Commands().begin() + 13), expected);
  STextPrimitive p = l.GetPrimitive(0);
  EXPECT_EQ(p.x, 40000 - 65536);
  EXPECT_EQ(p.y, 65536 - 40000);
  EXPECT_EQ(p.kind, 0);
  EXPECT_EQ(p.color, CColor(1, 2, 3, 4));
  EXPECT_EQ(l.GetPrimitive(2).kind, -1);
  const auto bounds = l.GetBounds();
  p.color.a = 200;
  l.SetPrimitive(0, p);
  EXPECT_EQ(l.Commands()[9], 200);
  EXPECT_EQ(Bytes(l.Commands().begin() + 2, l.Commands().begin() + 9), Bytes(expected.begin(), expected.begin() + 7));
  EXPECT_EQ(Bytes(l.Commands().begin() + 10, l.Commands().begin() + 14), Bytes({3, 2, 1, 0}));
  EXPECT_EQ(l.GetBounds(), bounds);
  EXPECT_EQ(bounds.first, CVector2i(-25536, 20));
  EXPECT_EQ(bounds.second, CVector2i(18, 25536 + 12));
}

TEST_F(TextLayoutTest, ImagesTakeTheirPlaceAndStopAt256) {
  CToken frame = Texture(16, 8);
  store.tokens[0x9000] = frame;
  Build(u"a&image=00009000;b");
  ASSERT_EQ(list.PrimitiveCount(), 3);
  const STextPrimitive image = list.GetPrimitive(1);
  EXPECT_EQ(image.kind, 1);
  EXPECT_EQ(image.x, 8);
  // h = 8, q = 5: y = baseline 13 + (5 - 16) / 2 = 8.
  EXPECT_EQ(image.y, 13 - 5);
  EXPECT_EQ(image.color, CColor(255, 255, 255, 255));
  EXPECT_EQ(list.GetPrimitive(2).x, 24);
  // A frameless "A" image takes no room and draws nothing.
  Build(u"a&image=A,2;b");
  EXPECT_EQ(list.PrimitiveCount(), 2);
  EXPECT_EQ(list.GetPrimitive(1).x, 8);
  // Images are named by one byte: the 257th and later are not recorded.
  std::u16string text;
  for (int i = 0; i < 300; ++i) text += u"&image=00009000;";
  Build(text, {100000, 100, false});
  EXPECT_EQ(list.PrimitiveCount(), 256);
  EXPECT_EQ(list.ImageCount(), 256u);
  ExpectCountedEqualsWritten(list, "300 images");
}

TEST(TextImageFrames, FrameFollowsTheRateAndTime) {
  fixtures::GameHeap heap;
  CTextImageDef image;
  image.framesPerSecond = 2.0f;
  for (int i = 0; i < 4; ++i) image.frames.push_back(Texture(8, 8));
  const struct {
    float time;
    std::int32_t frame;
  } rows[] = {{0.0f, 0}, {0.5f, 1}, {1.49f, 2}, {2.0f, 0}, {3.9f, 3}};
  for (const auto& row : rows) EXPECT_EQ(TextImageFrameIndex(image, row.time), row.frame) << row.time;
  image.framesPerSecond = 1e30f;
  EXPECT_EQ(TextImageFrameIndex(image, 900.0f), 0);
  image.frames.clear();
  EXPECT_EQ(TextImageFrameIndex(image, 1.0f), -1);
}

TEST_F(TextLayoutTest, UnloadedFontsPlaceNothingAndMoveNoPen) {
  // A font without its texture, and one whose data were cut.
  fixtures::FontResource resource = TestFontResource();
  font = MakeFont(resource, false);
  Build(u"abc def");
  EXPECT_EQ(list.PrimitiveCount(), 0);
  Bytes cut = fixtures::write_font(TestFontResource());
  cut.resize(40);
  CInputStream in(cut.data(), std::uint32_t(cut.size()));
  auto broken = std::make_unique<CRasterFont>(in, nullptr);
  const Bytes txtr = fixtures::write_txtr(TestFontTexture());
  CInputStream texIn(txtr.data(), std::uint32_t(txtr.size()));
  broken->SetTexture(CToken(TObjOwnerDerivedFromIObj<CTexture>::Make(std::make_unique<CTexture>(texIn))));
  font = Owned(std::move(broken));
  Build(u"abc def");
  EXPECT_EQ(list.PrimitiveCount(), 0);
  ExpectCountedEqualsWritten(list, "cut font");
}

TEST_F(TextLayoutTest, AssetsAreTheFontsTheirTexturesAndImageFrames) {
  store.tokens[0x9000] = Texture(8, 8);
  store.tokens[0x9001] = Texture(8, 8);
  Build(u"&image=A,1,00009000,00009001;");
  const auto assets = buffer.CollectAssets();
  ASSERT_EQ(assets.size(), 4u);
  EXPECT_EQ(assets[0].GetReference(), font.GetReference());
  EXPECT_EQ(assets[2].GetReference(), store.tokens[0x9000].GetReference());
}

// GUI text over the engine's pool: the font and its texture load from a pak.
fixtures::DiscLayout FontDisc() {
  fixtures::PakLayout layout;
  layout.resources.push_back({fixtures::fourcc("FONT"), kFontId, fixtures::write_font(TestFontResource())});
  layout.resources.push_back({fixtures::fourcc("TXTR"), kFontTexture, fixtures::write_txtr(TestFontTexture())});
  fixtures::DiscLayout disc;
  disc.files.push_back({"/Fonts.pak", fixtures::write_pak(layout).bytes});
  return disc;
}

class GuiTextTest : public testing::Test {
 protected:
  static fixtures::EngineBootOptions Options() {
    fixtures::EngineBootOptions o;
    o.startupPaks = false;
    o.paks = {"Fonts"};
    return o;
  }
  GuiTextTest() : boot(FontDisc(), Options()) {}
  std::unique_ptr<CGuiTextSupport> Make(std::int32_t width = 200) {
    CTextLayoutProps props;
    props.wrap = 1;
    return std::make_unique<CGuiTextSupport>(std::int32_t(kFontId), width, 100, props, CColor(255, 255, 255, 255),
                                             CColor(0, 0, 0, 255), CColor(255, 255, 255, 255), &boot.pool());
  }
  bool WaitReady(CGuiTextSupport& text) { return boot.PumpUntil([&] { return text.IsReady(); }); }
  fixtures::EngineBoot boot;
};

TEST_F(GuiTextTest, LaysOutOnceItsTokensLoadAndOncePerChange) {
  ASSERT_TRUE(boot.ok()) << boot.error();
  auto text = Make();
  text->ReplaceTextFromString("abc def");
  // The font's texture is still loading: nothing is laid out.
  EXPECT_FALSE(text->IsReady());
  EXPECT_EQ(text->PageCount(), -1);
  EXPECT_EQ(text->CurrentDrawList(), nullptr);
  ASSERT_TRUE(WaitReady(*text));
  EXPECT_EQ(text->LayoutCount(), 1u);
  EXPECT_EQ(text->PageCount(), 0);
  ASSERT_NE(text->CurrentDrawList(), nullptr);
  EXPECT_EQ(text->CurrentDrawList()->PrimitiveCount(), 6);
  const struct {
    const char* what;
    std::function<void(CGuiTextSupport&)> change;
    std::uint32_t layouts;
  } rows[] = {
      {"same main colour", [](CGuiTextSupport& t) { t.SetMainColor(CColor(255, 255, 255, 255)); }, 1},
      {"same text", [](CGuiTextSupport& t) { t.ReplaceTextFromString("abc def"); }, 1},
      {"tint", [](CGuiTextSupport& t) { t.SetDrawTint(CColor(1, 2, 3, 4)); }, 1},
      {"other main colour", [](CGuiTextSupport& t) { t.SetMainColor(CColor(255, 0, 0, 255)); }, 2},
      {"other outline colour", [](CGuiTextSupport& t) { t.SetOutlineColor(CColor(0, 0, 255, 255)); }, 3},
      {"wrap", [](CGuiTextSupport& t) { t.SetWrap(false); }, 4},
      {"other text", [](CGuiTextSupport& t) { t.ReplaceTextFromString("xyz"); }, 5},
  };
  for (const auto& row : rows) {
    row.change(*text);
    EXPECT_TRUE(text->IsReady()) << row.what;
    EXPECT_TRUE(text->IsReady()) << row.what;
    EXPECT_EQ(text->LayoutCount(), row.layouts) << row.what;
  }
  EXPECT_EQ(text->CurrentDrawList()->GetPrimitive(0).color, CColor(255, 255, 255, 255));
}

TEST_F(GuiTextTest, MultiPageTextsCountAndChoosePages) {
  ASSERT_TRUE(boot.ok()) << boot.error();
  auto text = Make();
  text->ReplaceText(u"aa\nbb\ncc\ndd\nee\nff\ngg", true);
  ASSERT_TRUE(WaitReady(*text));
  EXPECT_EQ(text->PageCount(), 2);  // 100 high: lines at 0..90 on the first page
  text->SetPage(1);
  ASSERT_NE(text->CurrentDrawList(), nullptr);
  EXPECT_EQ(text->CurrentDrawList()->PrimitiveCount(), 2);
  text->SetPage(2);
  EXPECT_EQ(text->CurrentDrawList(), nullptr);
  text->DrawText();  // a page past the last draws nothing
}

TEST_F(GuiTextTest, RevealFadesPrimitivesInTurnAndAppendedTextFollows) {
  ASSERT_TRUE(boot.ok()) << boot.error();
  auto text = Make();
  text->SetRevealEffect(true, 0.0f, 0.5f);
  text->ReplaceTextFromString("abcd");
  ASSERT_TRUE(WaitReady(*text));
  EXPECT_FLOAT_EQ(text->RevealDuration(), 4.0f);  // the rate was raised to 1
  text->SetRevealEffect(true, 0.5f, 4.0f);  // primitive i starts at i / 4 s and takes 0.5 s
  auto alphas = [&] {
    std::vector<int> a;
    for (std::int32_t i = 0; i < text->CurrentDrawList()->PrimitiveCount(); ++i)
      a.push_back(text->CurrentDrawList()->GetPrimitive(i).color.a);
    return a;
  };
  EXPECT_EQ(alphas(), (std::vector<int>{0, 0, 0, 0}));
  text->Advance(0.5f);  // alphas are set from the elapsed time before this step
  text->Advance(0.0f);
  EXPECT_EQ(alphas(), (std::vector<int>{255, 127, 0, 0}));
  EXPECT_FLOAT_EQ(text->RevealDuration(), 1.0f);
  EXPECT_FLOAT_EQ(text->RevealEndTime(), 1.0f);
  EXPECT_FLOAT_EQ(text->RevealedCount(), 2.0f);

  // Appended while the first text still reveals: starts when it ends (1 s).
  text->AppendText(u"ef");
  ASSERT_TRUE(WaitReady(*text));
  text->Advance(0.75f);  // elapsed 1.25
  text->Advance(0.0f);
  EXPECT_EQ(alphas(), (std::vector<int>{255, 255, 255, 255, 127, 0}));
  EXPECT_FLOAT_EQ(text->RevealEndTime(), 1.5f);
  // Appended after the end: starts at once.
  text->Advance(5.0f);
  text->AppendText(u"gh");
  ASSERT_TRUE(WaitReady(*text));
  text->Advance(0.25f);
  text->Advance(0.0f);
  EXPECT_EQ(alphas()[6], 127);
  // The same text again keeps the progress.
  text->ReplaceText(text->Text());
  EXPECT_EQ(alphas()[6], 127);
}

TEST_F(GuiTextTest, AnimationTimeWrapsAt900Seconds) {
  ASSERT_TRUE(boot.ok()) << boot.error();
  auto text = Make();
  text->Advance(899.5f);
  text->Advance(1.0f);
  EXPECT_NEAR(text->AnimationTime(), 0.5f, 1e-3f);
}

}  // namespace
