// The GX side of fonts: the state glyph quads are drawn with.
#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/raster_font.hpp"
#include "engine/graphics/texture.hpp"

void CRasterFont::SetupRenderState() {
  if (CTexture* texture = Texture()) texture->BindToSlot(0, 0);
  SetupTintedQuadState();
}

void CRasterFont::SetupTintedQuadState() {
  CGxCache::SelectTevConstantAlpha(0, 0x1C);
  CGxCache::SelectTevConstantColor(0, 0x0C);
  CGxCache::SetTevStageColorInputs(0, 15, 8, 14, 15);  // zero, texture colour, constant, zero
  CGxCache::SetTevStageAlphaInputs(0, 7, 4, 6, 7);     // zero, texture alpha, constant, zero
  CGxCache::SetStandardTevOps(0);
  CGxCache::ClearTevStageIndirect(0);
  static const GXVtxDescList kGlyphVertex[] = {{GX_VA_POS, GX_DIRECT}, {13, GX_DIRECT}, {255, 0}};
  CGxCache::SetVertexDescriptorList(kGlyphVertex);
  CGxCache::SetColorChannelCount(0);
  CGxCache::SetTexCoordGeneratorCount(1);
  CGxCache::SetTevStageCount(1);
  CGxCache::SetIndirectStageCount(0);
  CGxCache::SetTevStageSources(0, 0, 0, 0xFF);
  CGxCache::SetTexCoordGen(0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, false, GX_PTIDENTITY);
}
