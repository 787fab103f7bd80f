// World-projected effects: the ring projected onto the visible area geometry around the camera.
#include <algorithm>

#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/model_draw_interim.hpp"
#include "engine/graphics/renderer.hpp"
#include "gx/gx.hpp"

namespace {

constexpr std::uint32_t kNoChannel = 0xFF;

// Rows (s, 0, 0, 0.5 - s cx), (0, s, 0, 0.5 - s cy) over the world position.
void LoadCentredScale(float s, const CVector3f& centre, std::uint32_t slot) {
  const float rows[2][4] = {{s, 0, 0, 0.5f - s * centre.x}, {0, s, 0, 0.5f - s * centre.y}};
  GXLoadTextureMatrix(&rows[0][0], slot, 1);
}

}  // namespace

std::uint8_t RingProjectionAlpha(float t, float fadeStart) {
  if (t <= fadeStart) return 255;
  const float a = 255.0f * (1.0f - (t - fadeStart) / (1.0f - fadeStart));
  return std::uint8_t(std::clamp(a, 0.0f, 255.0f));
}

void CZethRenderer::DrawRingProjection(float t, float ringScale, float fadeStart, float radiusA, float radiusB,
                                       std::int32_t areaIndex) {
  SetupStaticGeometryState(true);
  frameFlags_ |= 0x04;
  CGxCache::SetConstantDestinationAlpha(false, 0);
  CGxCache::SetAlphaTest(7, 0, 0, 7, 0);
  if (!builtins_[0].IsNull()) {
    if (CTexture* ring = builtins_[0].GetObjAs<CTexture>()) ring->BindToSlot(0, 0);
  }
  spot_.BindToSlot(1, 0);
  GXSetTevColorRegister(2, GXColor{0, 0, 0, RingProjectionAlpha(t, fadeStart)});

  CGxCache::SetTevStageCount(2);
  CGxCache::SetColorChannelCount(0);
  CGxCache::SetTevStageSources(0, 0, 0, kNoChannel);
  CGxCache::SetTevStageWords(0, PackTevInputs(15, 15, 15, 15), PackTevInputs(7, 2, 4, 7),
                             PackTevOperation(0, 0, 0, true, 0), PackTevOperation(0, 0, 0, true, 0));  // register 1 alpha x ring alpha
  CGxCache::SetTevStageSources(1, 1, 1, kNoChannel);
  CGxCache::SelectTevConstantAlpha(1, 4);  // 1/2
  CGxCache::SetTevStageWords(1, PackTevInputs(15, 15, 15, 15), PackTevInputs(7, 6, 4, 0),
                             PackTevOperation(0, 0, 0, true, 0), PackTevOperation(0, 0, 0, true, 0));  // spot alpha x 1/2 + previous

  const CVector3f eye = CGfx::GetCameraTransform().Translation();
  const float r = radiusA * t + radiusB * (1.0f - t);
  LoadCentredScale(1.0f / (ringScale * t + 1.0f), eye, 30);
  LoadCentredScale(r != 0.0f ? 1.0f / r : 0.0f, eye, 33);
  LoadCentredScale(r != 0.0f ? 1.0f / r : 0.0f, eye, 36);
  CGxCache::SetTexCoordGen(0, 1, 0, 30, false, 125);
  CGxCache::SetTexCoordGen(1, 1, 0, 33, false, 125);
  CGxCache::SetTexCoordGeneratorCount(2);
  CGfx::SetBlending(1, 1, 0, 0);
  GXSetColorWrite(true);

  for (SAreaGeometryRecord& record : areas_) {
    if (areaIndex != -1 && record.areaIndex != areaIndex) continue;
    for (std::int32_t g = 0; g < record.GroupCount(); ++g) {
      const SAreaGeometryRecord::SGroupSurfaces* group = record.Group(g);
      if (!group || std::size_t(g) >= record.lightSetBytes.size() || record.lightSetBytes[std::size_t(g)] == 0xFF) {
        continue;
      }
      group->model->SetArrays();
      for (std::uint16_t surface : group->surfaces) {
        if (!(group->model->MaterialFlags(surface) & 0x10)) group->model->DrawSurfaceGeometryOnly(surface);
      }
    }
    GXSetColorWrite(true);
    GXSetAlphaWrite(true);
    CGxCache::SetConstantDestinationAlpha(true, 0);
  }
  ResetDrawState();
}
