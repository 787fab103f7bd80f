// The GX side of text draw lists: glyph and image quads.
#include <cstdint>

#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/raster_font.hpp"
#include "engine/graphics/text_draw_commands.hpp"
#include "engine/graphics/text_draw_list.hpp"
#include "engine/graphics/texture.hpp"
#include "gx/gx.hpp"
#include "gx/gx_vertex.hpp"

using namespace text_commands;

void CTextDrawList::DrawGlyph(std::uint32_t offset, const CColor& tint) {
  const std::uint8_t* p = commands_.data() + offset;
  if (pendingFont_ >= 0 && std::size_t(pendingFont_) < fonts_.size()) {
    if (CRasterFont* font = fonts_[std::size_t(pendingFont_)].GetObjAs<CRasterFont>()) font->SetupRenderState();
    pendingFont_ = -1;
  }
  if (currentFont_ < 0 || std::size_t(currentFont_) >= fonts_.size()) return;
  CRasterFont* font = fonts_[std::size_t(currentFont_)].GetObjAs<CRasterFont>();
  if (!font) return;
  const SRasterGlyph* glyph = font->GetGlyph(std::uint16_t(p[5] << 8 | p[6]));
  if (!glyph) return;
  const std::int32_t palette = pendingPalette_ >= 0 ? pendingPalette_ : currentPalette_;
  if (palette >= 0 && glyph->layer < 4) {
    if (CTexturePalette* layer = PaletteFor(palette, glyph->layer)) layer->Load();
    pendingPalette_ = -1;
  }
  CGxCache::SetTevConstantColor(0, CColor::Modulate(GetColor(p + 7), tint));
  static const GXVtxDescList kVertex[] = {{GX_VA_POS, GX_DIRECT}, {13, GX_DIRECT}, {255, 0}};
  CGxCache::SetVertexDescriptorList(kVertex);
  CGxCache::SetColorChannelCount(0);
  CGxCache::SetTexCoordGeneratorCount(1);
  const float x = GetS16(p + 1), y = GetS16(p + 3);
  const float w = glyph->cellWidth, h = glyph->cellHeight;
  CGxCache::Begin(0x98, 0, 4);
  GXWritePositionF32x3(x, 0, y);
  GXWriteTexCoordF32x2(glyph->u0, glyph->v0);
  GXWritePositionF32x3(x, 0, y + h);
  GXWriteTexCoordF32x2(glyph->u0, glyph->v1);
  GXWritePositionF32x3(x + w, 0, y);
  GXWriteTexCoordF32x2(glyph->u1, glyph->v0);
  GXWritePositionF32x3(x + w, 0, y + h);
  GXWriteTexCoordF32x2(glyph->u1, glyph->v1);
  GXEnd();
}

void CTextDrawList::DrawImage(std::uint32_t offset, const CColor& tint, float time) {
  const std::uint8_t* p = commands_.data() + offset;
  if (p[5] >= images_.size()) return;
  CTextImageDef& image = images_[p[5]];
  const std::int32_t index = TextImageFrameIndex(image, time);
  if (index < 0) return;
  CToken& token = image.frames[std::size_t(index)];
  if (!token.IsLoaded()) return;
  CTexture* texture = token.GetObjAs<CTexture>();
  if (!texture) return;
  texture->BindToSlot(0, 0);
  CRasterFont::SetupTintedQuadState();
  CGxCache::SetTevConstantColor(0, CColor::Modulate(GetColor(p + 6), tint));
  const float x = GetS16(p + 1), y = GetS16(p + 3);
  const float w = float(std::int32_t(float(texture->Width()) * image.scale.x));
  const float h = float(TextImageHeight(image));
  const float sx = image.scale.x / 2, sy = image.scale.y / 2;
  CGxCache::Begin(0x98, 0, 4);
  GXWritePositionF32x3(x, 0, y);
  GXWriteTexCoordF32x2(0.5f - sx, 0.5f + sy);
  GXWritePositionF32x3(x, 0, y + h);
  GXWriteTexCoordF32x2(0.5f - sx, 0.5f - sy);
  GXWritePositionF32x3(x + w, 0, y);
  GXWriteTexCoordF32x2(0.5f + sx, 0.5f + sy);
  GXWritePositionF32x3(x + w, 0, y + h);
  GXWriteTexCoordF32x2(0.5f + sx, 0.5f - sy);
  GXEnd();
  pendingFont_ = currentFont_;
}

void CTextDrawList::Draw(const CColor& tint, float time) {
  currentFont_ = currentPalette_ = -1;
  for (std::int32_t offset = 0; offset < writtenSize_;) {
    const std::uint8_t* p = commands_.data() + offset;
    const std::uint8_t op = p[0];
    if (op > kPalette) break;
    switch (op) {
      case kFont: currentFont_ = pendingFont_ = std::int8_t(p[1]); break;
      case kPalette: currentPalette_ = pendingPalette_ = std::int8_t(p[1]); break;
      case kGlyph: DrawGlyph(std::uint32_t(offset), tint); break;
      case kImage: DrawImage(std::uint32_t(offset), tint, time); break;
    }
    offset += kSizes[op];
  }
}

