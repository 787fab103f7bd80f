// Text on the CPU driver: a FONT with a DejaVu Sans atlas from a fixture pak, laid out and drawn
// through the GX emulation (screen text, and a page of GUI text in colour under a tint), read back
// and compared within 2 per channel with the atlas cells composited on the CPU from the same
// draw list's glyphs and palettes.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/foundation/object_pool.hpp"
#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/gui_text_support.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/raster_font.hpp"
#include "engine/graphics/text_layout.hpp"
#include "engine/graphics/texture.hpp"
#include "fifo.hpp"
#include "gfx/frame_cycle.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/gfx.hpp"
#include "gx/draw_recording.hpp"
#include "gx/gx.hpp"
#include "gx/gx_vertex.hpp"
#include "gx/viewport_scale.hpp"
#include "render_worker.hpp"
#include "tests/fixtures/engine_boot.hpp"
#include "tests/fixtures/font_writer.hpp"
#include "tests/fixtures/gpu_device.hpp"
#include "tests/fixtures/gx_scenes.hpp"
#include "tests/fixtures/pak_writer.hpp"
#include "tests/fixtures/txtr_writer.hpp"

namespace {

using namespace ruvive;
using fixtures::fourcc;
constexpr std::uint32_t kWidth = 640, kHeight = 480;  // the kit's EFB
constexpr std::uint32_t kFontId = 0x7000, kTextureId = 0x7001;
const std::u16string kCodes = u" ABCDEFGHIKLMNOPRSTUVWXYZabcdefghiklmnoprstuvwxyz0123456789.,!";

using Image = std::vector<std::array<int, 3>>;

// A big-endian RGB5A3 palette entry as the texture unit expands it (bits repeated).
CColor ExpandRgb5a3(std::uint16_t be) {
  const std::uint32_t v = std::uint16_t(be >> 8 | be << 8);
  if (v & 0x8000) {
    auto five = [](std::uint32_t x) { return int((x << 3) | (x >> 2)); };
    return CColor(five((v >> 10) & 31), five((v >> 5) & 31), five(v & 31), 255);
  }
  auto four = [](std::uint32_t x) { return int((x << 4) | x); };
  const std::uint32_t a = (v >> 12) & 7;
  return CColor(four((v >> 8) & 15), four((v >> 4) & 15), four(v & 15), int((a << 5) | (a << 2) | (a >> 1)));
}

fixtures::DiscLayout FontDisc(const fixtures::FontAtlas& atlas) {
  fixtures::FontResource resource;
  resource.glyphs = atlas.glyphs;
  resource.nominal_width = atlas.nominal_width;
  resource.nominal_height = atlas.nominal_height;
  resource.baseline = atlas.baseline;
  resource.texture_id = kTextureId;
  resource.palette_mode = 2;
  fixtures::TxtrImage image;
  image.format = 4;
  image.width = std::uint16_t(atlas.width);
  image.height = std::uint16_t(atlas.height);
  image.texels = atlas.texels;
  fixtures::PakLayout layout;
  layout.resources.push_back({fourcc("FONT"), kFontId, fixtures::write_font(resource)});
  layout.resources.push_back({fourcc("TXTR"), kTextureId, fixtures::write_txtr(image)});
  fixtures::DiscLayout disc;
  disc.files.push_back({"/Fonts.pak", fixtures::write_pak(layout).bytes});
  return disc;
}

// What the list's glyphs give over a black backdrop: each glyph cell's texels through the
// palette of its run and layer, times the command colour and the tint, blended by alpha.
Image Composite(const CTextDrawList& list, CRasterFont& font, const fixtures::FontAtlas& atlas, const CColor& tint,
                const CTransform4f& place) {
  Image image(std::size_t(kWidth) * kHeight, {0, 0, 0});
  std::int32_t palette = -1;
  const auto& commands = list.Commands();
  std::int32_t primitive = 0;
  for (std::size_t i = 0; i < commands.size();) {
    const std::uint8_t op = commands[i];
    if (op == 3) palette = commands[i + 1];
    if (op == 0) {
      const STextPrimitive p = list.GetPrimitive(primitive++);
      const SRasterGlyph* glyph = font.GetGlyph(p.code);
      const CColor konst = CColor::Modulate(p.color, tint);
      const CVector3f origin = place * CVector3f(float(p.x), 0.0f, float(p.y));
      const std::int32_t u0 = std::int32_t(glyph->u0 * float(atlas.width) + 0.5f);
      const std::int32_t v0 = std::int32_t(glyph->v0 * float(atlas.height) + 0.5f);
      const std::uint16_t* entries = list.PaletteFor(palette, glyph->layer)->Entries();
      for (std::int32_t y = 0; y < glyph->cellHeight; ++y)
        for (std::int32_t x = 0; x < glyph->cellWidth; ++x) {
          const std::int32_t px = std::int32_t(origin.x) + x, py = std::int32_t(-origin.z) + y;
          if (px < 0 || py < 0 || px >= std::int32_t(kWidth) || py >= std::int32_t(kHeight)) continue;
          const std::uint8_t texel = fixtures::c4_texel(atlas.texels, atlas.width, std::uint32_t(u0 + x), std::uint32_t(v0 + y));
          const CColor src = CColor::Modulate(ExpandRgb5a3(entries[texel]), konst);
          auto& dst = image[std::size_t(py) * kWidth + std::size_t(px)];
          const int a = src.a;
          const int s[3] = {src.r, src.g, src.b};
          for (int ch = 0; ch < 3; ++ch) dst[ch] = (s[ch] * a + dst[ch] * (255 - a) + 127) / 255;
        }
    }
    i += op == 0 ? 11 : op == 1 ? 10 : 2;
  }
  return image;
}

using ruvive::testing::submit_present;

class TextGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ruvive::testing::ensure_gpu_device());
    fixtures::start_gx_scene_kit(kWidth, kHeight, WGPUTextureFormat_RGBA8Unorm, true);
  }
  void TearDown() override { fixtures::stop_gx_scene_kit(); }
  // The engine's frame state: the whole target as viewport, a black backdrop drawn directly.
  static void BeginScene() {
    CGxCache::Reset();
    CGfx::SetVertexFormats();
    // The engine counts viewports up from the bottom of its 448-line render mode; the kit's EFB
    // has 480 lines: a bottom of -32 puts the viewport's top on the EFB's.
    const std::int32_t bottom = CGfx::GetRenderMode().efbHeight - std::int32_t(kHeight);
    CGfx::SetViewport(0, bottom, std::int32_t(kWidth), std::int32_t(kHeight));
    CGfx::SetScissor(0, bottom, std::int32_t(kWidth), std::int32_t(kHeight));
    GXSelectMatrixSlot(0);
    GXSetFogParameters(0, 0, 0, 0, 0, GXColor{0, 0, 0, 0});
    GXSetColorWrite(true);
    GXSetAlphaWrite(true);
    GXSetCullFaces(0);
    const float projection[4][4] = {{2.0f / kWidth, 0, 0, -1}, {0, -2.0f / kHeight, 0, 1}, {0, 0, -0.01f, -0.5f}, {0, 0, 0, 1}};
    GXSetProjectionMatrix(projection, 1);
    const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    GXLoadPositionMatrix(identity, 0);
    GXClearVertexDescriptors();
    GXSetVertexDescriptor(9, 1);
    GXSetVertexDescriptor(11, 1);
    GXSetBlendState(0, 4, 5, 0);
    GXSetDepthState(false, 7, false);
    GXSetColorChannelCount(1);
    GXSetColorChannelControl(4, 0, 0, 1, 0, 0, 2);
    GXSetTexCoordGeneratorCount(0);
    GXSetTevStageCount(1);
    GXSetTevStageSources(0, 0xFF, 0xFF, 4);
    GXSetTevStagePreset(0, 4);
    GXBegin(0x80, 1, 4);
    const float corners[4][2] = {{0, 0}, {float(kWidth), 0}, {float(kWidth), float(kHeight)}, {0, float(kHeight)}};
    for (const auto& p : corners) {
      GXWritePositionF32x3(p[0], p[1], 0);
      GXWriteColorU8x4(0, 0, 0, 255);
    }
    GXEnd();
    CGxCache::Reset();
  }
  static Image EndScene() {
    GXFlushState();
    gx::fifo::publish();
    gfx::finish();
    gfx::end_frame(submit_present);
    gfx::render_worker::wait_idle();
    const std::vector<uint8_t> pixels = ruvive::testing::read_texture(webgpu::color_target.texture, kWidth, kHeight);
    Image image(std::size_t(kWidth) * kHeight);
    for (std::uint32_t y = 0; y < kHeight; ++y)
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        const auto p = ruvive::testing::rgba_at(pixels, kWidth, x, y, WGPUTextureFormat_RGBA8Unorm);
        image[std::size_t(y) * kWidth + x] = {p[0], p[1], p[2]};
      }
    return image;
  }
  // Every pixel within 2 per channel; counts the inked pixels of the expected image.
  static void ExpectClose(const Image& got, const Image& want, std::size_t& inked) {
    std::size_t bad = 0;
    inked = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (want[i] != std::array<int, 3>{0, 0, 0}) ++inked;
      for (int ch = 0; ch < 3; ++ch)
        if (std::abs(got[i][ch] - want[i][ch]) > 2) {
          if (++bad <= 5)
            ADD_FAILURE() << "pixel (" << i % kWidth << ", " << i / kWidth << ") channel " << ch << ": " << got[i][ch]
                          << " against " << want[i][ch];
          break;
        }
    }
    EXPECT_EQ(bad, 0u);
  }
};

fixtures::EngineBootOptions WithFonts() {
  fixtures::EngineBootOptions o;
  o.startupPaks = false;
  o.paks = {"Fonts"};
  return o;
}

TEST_F(TextGpu, ScreenTextAndAGuiTextPageMatchTheirCellsComposited) {
  const auto atlas = fixtures::draw_font_atlas(fixtures::dejavu_sans_path(), kCodes, 18, 256);
  ASSERT_FALSE(atlas.glyphs.empty()) << "DejaVu Sans is missing";
  fixtures::EngineBoot boot(FontDisc(atlas), WithFonts());
  ASSERT_TRUE(boot.ok()) << boot.error();
  CToken token = boot.pool().GetObj({fourcc("FONT"), kFontId});
  token.Lock();
  CRasterFont* font = token.GetObjAs<CRasterFont>();
  ASSERT_NE(font, nullptr);
  ASSERT_TRUE(boot.PumpUntil([&] { return font->IsTextureLoaded(); }));

  // Screen text: drawn by DrawScreenText; the same layout built here for the expected image.
  const char* kScreen = "Screen text, wrapped at the right edge of the viewport.";
  ASSERT_TRUE(gfx::begin_frame());
  BeginScene();
  DrawScreenText(kScreen, 400, 30, token);
  const Image screen = EndScene();
  CTextInstructionBuffer buffer;
  buffer.BuildStyle().wrap = 1;
  buffer.AddBlock(400, 30, std::int32_t(kWidth) - 400, std::int32_t(kHeight) - 30, false, ETextFlow::Horizontal,
                  ETextJustify::Left, ETextVJustify::Center);
  buffer.AddFont(token);
  std::u16string wide(kScreen, kScreen + std::strlen(kScreen));
  buffer.AppendPlainText(wide.data(), std::int32_t(wide.size()));
  buffer.EndBlock();
  CTextDrawList list;
  buffer.BuildDrawList(list);
  ASSERT_GT(list.PrimitiveCount(), 40);
  std::size_t inked = 0;
  ExpectClose(screen, Composite(list, *font, atlas, CColor(255, 255, 255, 255), CTransform4f::Scale(1, 1, -1)), inked);
  EXPECT_GT(inked, 500u);

  // A page of GUI text: coloured runs and a tint, the second of three pages, placed by the
  // model transform in force (the text flips its own third axis).
  CTextLayoutProps props;
  props.wrap = 1;
  CGuiTextSupport text(std::int32_t(kFontId), 300, 60, props, CColor(255, 255, 255, 255), CColor(0, 0, 0, 255),
                       CColor(255, 200, 160, 255), &boot.pool());
  text.ReplaceText(u"First page of text. Second line here.\nThe second page &main-color=#40E0A0;in colour "
                   u"&geometry-color=#FF8080;and tinted.\nThird page at last, far down.",
                   true);
  ASSERT_TRUE(boot.PumpUntil([&] { return text.IsReady(); }));
  ASSERT_GE(text.PageCount(), 2);
  text.SetPage(1);
  ASSERT_TRUE(gfx::begin_frame());
  BeginScene();
  CGfx::SetProjectionParams(0.0f, float(kWidth), 0.0f, -float(kHeight), -100.0f, 100.0f);
  CGfx::SetIdentityCamera();
  const CTransform4f place = CTransform4f::Translate(120.0f, 0.0f, -200.0f);
  CGfx::SetModelTransform(place);
  CGfx::SetBlending(1, 4, 5, 0);
  CGfx::SetDepthState(true, 7, false);
  CGfx::SetAlphaTest(7, 0, 0, 7, 0);
  text.DrawText();
  const Image page = EndScene();
  CTextDrawList* current = text.CurrentDrawList();
  ASSERT_NE(current, nullptr);
  ExpectClose(page, Composite(*current, *font, atlas, CColor(255, 200, 160, 255), place * CTransform4f::Scale(1, 1, -1)),
              inked);
  EXPECT_GT(inked, 300u);
}

}  // namespace
