// Model and world-projected effects: the ring projected onto the visible area geometry around
// the camera, models drawn with a ramp fade, a flat colour, a projected texture or static, and
// the glowing flat spheres and cylinders.
#include "engine/graphics/model_effects.hpp"

#include <algorithm>
#include <cmath>

#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/material.hpp"
#include "engine/graphics/model.hpp"
#include "engine/graphics/model_draw_interim.hpp"
#include "engine/graphics/zeth_model.hpp"
#include "engine/graphics/renderer.hpp"
#include "gx/gx.hpp"
#include "gx/gx_vertex.hpp"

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

namespace {

constexpr std::uint32_t kOp = PackTevOperation(0, 0, 0, true, 0);

void OneFlatStage(const CColor& color) {
  CGxCache::SetTevConstantColor(0, color);
  CGxCache::SetTevStageCount(1);
  CGxCache::SetTexCoordGeneratorCount(0);
  CGxCache::SetColorChannelCount(0);
  CGxCache::SetIndirectStageCount(0);
  CGxCache::SetTevStageSources(0, 0xFF, 0xFF, kNoChannel);
  CGxCache::SelectTevConstantColor(0, 12);
  CGxCache::SelectTevConstantAlpha(0, 28);
  CGxCache::SetTevStageWords(0, PackTevInputs(15, 15, 15, 14), PackTevInputs(7, 7, 7, 6), kOp, kOp);
}

void LoadRows(const float (&rows)[3][4], std::uint32_t slot) { GXLoadTextureMatrix(&rows[0][0], slot, 0); }

void LoadTransform(const CTransform4f& t, std::uint32_t slot) {
  float rows[3][4];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) rows[r][c] = t.m[r][c];
  }
  LoadRows(rows, slot);
}

}  // namespace

CAABox SModelHolder::Bounds() const {
  if (model) return model->Bounds();
  if (animated) return animated->FirstModelBounds();
  return CAABox();
}

std::int32_t ModelHolderDrawMode(bool drawColor, bool drawAlpha) {
  if (drawColor && drawAlpha) return 2;
  if (drawColor) return 0;
  if (drawAlpha) return 1;
  return -1;
}

CTransform4f RampFadeTextureMatrix(const CAABox& bounds) {
  const CTransform4f turn = CTransform4f::RotateX(CRelAngle(-0.7853982f));
  // The box turned the same way.
  CVector3f lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
  for (int i = 0; i < 8; ++i) {
    const CVector3f corner((i & 1) ? bounds.max.x : bounds.min.x, (i & 2) ? bounds.max.y : bounds.min.y,
                           (i & 4) ? bounds.max.z : bounds.min.z);
    const CVector3f p = turn * corner;
    lo = CVector3f(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
    hi = CVector3f(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
  }
  const auto inverse = [](float extent) { return extent > 0.0f ? 5.0f / extent : 0.0f; };
  return CTransform4f::Scale(inverse(hi.x - lo.x), inverse(hi.y - lo.y), inverse(hi.z - lo.z)) *
         CTransform4f::Translate(-lo.x, -lo.y, -lo.z) * turn;
}

void RampFadePostMatrices(float t, float first[3][4], float second[3][4]) {
  const float v = 1.0f - 6.0f * (1.0f - t);
  const float a[3][4] = {{1, 1, 0, t}, {0, 0, 1, v}, {0, 0, 0, 1}};
  const float b[3][4] = {{1, 1, 0, -0.85f * t - 0.15f}, {0, 0, 1, v}, {0, 0, 0, 1}};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) first[r][c] = a[r][c], second[r][c] = b[r][c];
  }
}

SBlendFactors FlatColorBlending(std::uint8_t blendMode) {
  if (blendMode < 5) return {1, 1, 0};
  if (blendMode < 7) return {1, 4, 5};
  return {1, 4, 1};
}

float FlatShapeHeading(const CVector3f& position, const CVector3f& camera) {
  const CVector3f d = position - camera;
  if (!std::isfinite(d.x) || !std::isfinite(d.y) || (d.x == 0.0f && d.y == 0.0f)) return 0.0f;
  const float heading = -std::atan2(d.x, d.y);  // forward (y) toward the viewer's line of sight
  constexpr float kTwoPi = 6.2831855f;
  return std::clamp(heading, -kTwoPi, kTwoPi);
}

void CZethRenderer::DrawModelHolder(const SModelHolder& holder, const CModelFlags& flags, bool drawColor,
                                    bool drawAlpha) {
  if (holder.model) {
    const std::int32_t mode = ModelHolderDrawMode(drawColor, drawAlpha);
    if (mode < 0) return;
    holder.model->PrepareMaterialSet(flags);
    if (CZethModel* zeth = holder.model->GetZethModel()) zeth->DrawGeometryOnly(mode);
  } else if (holder.animated) {
    if (!drawColor && !drawAlpha) return;
    holder.animated->DrawWithMode(AnimatedModelModeValue(drawColor, drawAlpha), flags);
  }
}

void CZethRenderer::DrawModelRampFade(const SModelHolder& holder, CTexture* ramp, const CColor& color, float t) {
  if (holder.Empty()) return;
  if (ramp) ramp->BindToSlot(0, 0);
  CGxCache::SetTevConstantColor(0, color);
  CGxCache::SetTevStageCount(2);
  CGxCache::SetColorChannelCount(0);
  CGxCache::SetIndirectStageCount(0);
  CGxCache::SetTevStageSources(0, 0, 0, kNoChannel);
  CGxCache::SetTevStageWords(0, PackTevInputs(15, 15, 15, 8), PackTevInputs(7, 7, 7, 4), kOp, kOp);
  CGxCache::SetTevStageSources(1, 1, 0, kNoChannel);
  CGxCache::SelectTevConstantColor(1, 12);
  CGxCache::SetTevStageWords(1, PackTevInputs(15, 0, 8, 14), PackTevInputs(7, 0, 4, 7), kOp, kOp);
  LoadTransform(RampFadeTextureMatrix(holder.Bounds()), 30);
  float first[3][4], second[3][4];
  RampFadePostMatrices(t, first, second);
  LoadRows(first, 64);
  LoadRows(second, 67);
  CGxCache::SetTexCoordGen(0, 0, 0, 30, false, 64);
  CGxCache::SetTexCoordGen(1, 0, 0, 30, false, 67);
  CGxCache::SetTexCoordGeneratorCount(2);
  CGxCache::SetAlphaTest(4, 0, 0, 7, 0);
  CGfx::SetDepthState(true, 3, true);
  CGfx::SetBlending(1, 4, 5, 0);
  DrawModelHolder(holder, CModelFlags(5, 0, 3, color), true, true);
  CGxCache::SetAlphaTest(7, 0, 0, 7, 0);
}

void CZethRenderer::DrawModelFlatColor(const SModelHolder& holder, const CModelFlags& flags, bool front) {
  if (holder.Empty()) return;
  const SBlendFactors blend = FlatColorBlending(flags.blendMode);
  CGfx::SetBlending(blend.type, blend.source, blend.destination, 0);
  CGfx::SetDepthState(true, (flags.flags & 1) ? 3 : 7, (flags.flags & 2) != 0);
  OneFlatStage(flags.color);
  DrawModelHolder(holder, flags, true, !front);
}

void CZethRenderer::DrawModelProjectedTexture(const SModelHolder& holder, CTexture* texture, const CVector3f& point,
                                              const CColor& color, float scale) {
  if (holder.Empty()) return;
  const CModelFlags flags(5, 0, 3, color);
  CZethModel* zeth = holder.model ? holder.model->GetZethModel() : nullptr;
  if (zeth && zeth->MaterialCount() > 0) CZethMaterial::SetCurrent(zeth->MaterialRef(0), flags, nullptr, zeth);
  const CAABox bounds = holder.Bounds();
  const float ey = bounds.max.y - bounds.min.y, ez = bounds.max.z - bounds.min.z;
  const float sy = ey > 0.0f ? scale / ey : 0.0f, sz = ez > 0.0f ? scale / ez : 0.0f;
  const float rows[2][4] = {{0, sy, 0, 0.5f - sy * point.y}, {0, 0, sz, 0.5f - sz * point.z}};
  GXLoadTextureMatrix(&rows[0][0], 51, 1);  // texture matrix 7
  if (texture) texture->BindToSlot(6, 0);
  const std::uint8_t generator = CGxCache::GetTexCoordGeneratorCount();
  CGxCache::SetTexCoordGen(generator, 1, 0, 51, false, 125);
  CGxCache::SetTexCoordGeneratorCount(std::uint8_t(generator + 1));
  const int last = std::max(int(CGxCache::GetTevStageCount()) - 1, 0);
  CGxCache::SetTevStageSources(last, generator, 6, kNoChannel);
  CGxCache::SetTevStageWords(last, PackTevInputs(15, 0, 14, 8), PackTevInputs(7, 0, 4, 7), kOp, kOp);
  CGxCache::SetAlphaTest(4, 0, 0, 7, 0);
  DrawModelHolder(holder, flags, true, true);
  CGxCache::SetAlphaTest(7, 0, 0, 7, 0);
}

void CZethRenderer::DrawModelStatic(const SModelHolder& holder, const CColor& color, bool additive) {
  if (holder.Empty()) return;
  static GXTextureObject noise;  // main thread
  const std::uint8_t* bytes = NoiseBank(noiseSelector_.Next(), 96 * 96);
  GXInitTextureObject(&noise, const_cast<std::uint8_t*>(bytes), 96, 96, 2, 1, 1, false);
  GXBindTextureObject(&noise, 7);
  if (additive) {
    CGfx::SetBlending(1, 1, 1, 0);
  } else {
    CGfx::SetBlending(1, 4, 5, 0);
  }
  CGfx::SetDepthState(true, 3, false);
  CGxCache::SetTevConstantColor(0, color);
  CGxCache::SetTevStageCount(1);
  CGxCache::SetColorChannelCount(0);
  CGxCache::SetIndirectStageCount(0);
  CGxCache::SetTexCoordGen(0, 1, 0, 60, false, 125);
  CGxCache::SetTexCoordGeneratorCount(1);
  CGxCache::SetTevStageSources(0, 0, 7, kNoChannel);
  CGxCache::SelectTevConstantColor(0, 12);
  CGxCache::SelectTevConstantAlpha(0, 28);
  const std::uint32_t colour = additive ? PackTevInputs(15, 8, 14, 15) : PackTevInputs(8, 15, 15, 14);
  CGxCache::SetTevStageWords(0, colour, PackTevInputs(7, 7, 7, 6), kOp, kOp);
  DrawModelHolder(holder, CModelFlags(0, 3, 0, CColor::White()), true, false);
}

void CZethRenderer::DrawFlatShapeEffect(const SFlatShapeEffect& e) {
  CModel* model = nullptr;
  const int builtin = FlatShapeBuiltin(e.cylinder, e.levelOfDetail);
  if (!builtins_[builtin].IsNull()) model = builtins_[builtin].GetObjAs<CModel>();
  CGfx::SetDepthState(true, 3, false);
  if (e.inside) CGfx::SetFaceCulling(2);
  const CVector3f eye = CGfx::GetCameraTransform().Translation();
  const CTransform4f previousModel = CGfx::GetModelTransform();
  CGfx::SetModelTransform(CTransform4f::Translate(e.position) *
                          CTransform4f::RotateZ(CRelAngle(FlatShapeHeading(e.position, eye))) *
                          CTransform4f::Scale(e.scale));
  if (!e.noAlpha) {
    frameFlags_ |= 0x04;
    CGxCache::SetConstantDestinationAlpha(false, 0);
    GXSetAlphaWrite(!e.inside);
  }
  const int firstMap = e.inside ? 0 : 1;
  if (!e.inside && e.textures[0]) e.textures[0]->BindToSlot(0, 1);
  if (e.textures[1]) e.textures[1]->BindToSlot(std::uint32_t(firstMap), 1);
  if (e.textures[2]) e.textures[2]->BindToSlot(std::uint32_t(firstMap + 1), 1);
  const float a = float(e.blendLevel) / 255.0f;
  CGxCache::SetTevConstantColor(0, CColor::Lerp(e.colorE, CColor::White(), a));
  const CColor reg0 = CColor::Lerp(CColor(0, 0, 0, 255), e.colorF, a);
  GXSetTevColorRegister(1, GXColor{reg0.r, reg0.g, reg0.b, reg0.a});
  CGxCache::SetTevConstantColor(1, CColor(e.grey, e.grey, e.grey, e.grey));

  const float clock = CGfx::GetWrappedClockSeconds();
  const float scrollA[3][4] = {{e.scaleR.x, 0, 0, e.scrollP.x * clock}, {0, e.scaleR.y, 0, e.scrollP.y * clock}, {0, 0, 1, 0}};
  const float scrollB[3][4] = {{e.scaleS.x, 0, 0, e.scrollQ.x * clock}, {0, e.scaleS.y, 0, e.scrollQ.y * clock}, {0, 0, 1, 0}};
  LoadRows(scrollA, 64);
  LoadRows(scrollB, 67);
  CGxCache::SetTexCoordGen(0, 1, 4, 60, false, 64);
  CGxCache::SetTexCoordGen(1, 1, 4, 60, false, 67);
  CGxCache::SetColorChannelCount(0);
  CGxCache::SetIndirectStageCount(0);
  const std::uint32_t lastScale = e.noAlpha ? 2 : 0;
  if (!e.inside) {
    // The environment lookup: normals turned into the view, halved and centred.
    const CTransform4f view = CGfx::GetCameraTransform().InverseRigid() * CGfx::GetModelTransform();
    float env[3][4] = {};
    for (int c = 0; c < 3; ++c) {
      env[0][c] = 0.5f * view.m[0][c];
      env[1][c] = -0.5f * view.m[2][c];
      env[2][c] = 0.0f;
    }
    env[0][3] = env[1][3] = 0.5f;
    env[2][3] = 1.0f;
    LoadRows(env, 30);
    CGxCache::SetTexCoordGen(2, 0, 1, 30, true, 125);
    CGxCache::SetTexCoordGeneratorCount(3);
    CGxCache::SetTevStageCount(3);
    CGxCache::SetTevStageSources(0, 2, 0, kNoChannel);
    CGxCache::SelectTevConstantColor(0, 12);
    CGxCache::SelectTevConstantAlpha(0, 2);  // 3/4
    CGxCache::SetTevStageWords(0, PackTevInputs(15, 8, 14, 2), PackTevInputs(7, 4, 6, 7), kOp, kOp);
    CGxCache::SetTevStageSources(1, 0, 1, kNoChannel);
    CGxCache::SetTevStageWords(1, PackTevInputs(15, 8, 1, 15), PackTevInputs(7, 7, 7, 0),
                               PackTevOperation(0, 0, 0, true, 2), kOp);  // into register 1
    CGxCache::SetTevStageSources(2, 1, 2, kNoChannel);
    CGxCache::SetTevStageWords(2, PackTevInputs(15, 8, 4, 2), PackTevInputs(7, 7, 7, 0),
                               PackTevOperation(0, 0, lastScale, true, 0), kOp);
  } else {
    CGxCache::SetTexCoordGeneratorCount(2);
    CGxCache::SetTevStageCount(2);
    CGxCache::SetTevStageSources(0, 0, 0, kNoChannel);
    CGxCache::SelectTevConstantColor(0, 13);
    CGxCache::SelectTevConstantAlpha(0, 29);
    CGxCache::SetTevStageWords(0, PackTevInputs(15, 8, 14, 15), PackTevInputs(7, 7, 7, 6),
                               PackTevOperation(0, 0, 0, true, 2), kOp);
    CGxCache::SetTevStageSources(1, 1, 1, kNoChannel);
    CGxCache::SetTevStageWords(1, PackTevInputs(15, 8, 4, 0), PackTevInputs(7, 7, 7, 0),
                               PackTevOperation(0, 0, lastScale, true, 0), kOp);
  }
  CGxCache::SetAlphaTest(7, 0, 0, 7, 0);
  CGfx::SetBlending(1, 1, 1, 0);
  if (model) {
    if (CZethModel* zeth = model->GetZethModel()) zeth->DrawGeometryOnly(0);
  }
  CGfx::SetModelTransform(previousModel);
  if (e.inside) CGfx::SetFaceCulling(1);
}
