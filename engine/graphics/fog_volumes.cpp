// Fog volumes: the frame's queue, its ordering, the per-pixel thickness measured by drawing the
// volume's hull into the depth buffer and copying the depth out tile by tile, and the fog colour
// blended over the scene through the fog ramp.
#include "engine/graphics/fog_volumes.hpp"

#include <algorithm>
#include <cmath>

#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/model.hpp"
#include "engine/graphics/zeth_model.hpp"
#include "engine/graphics/renderer.hpp"
#include "gfx/gx_pixel_api.hpp"
#include "gx/gx.hpp"
#include "gx/gx_types.hpp"
#include "gx/gx_vertex.hpp"
#include "platform/vr/vr_session_state_interim.hpp"

namespace {

CVector3f Corner(const CAABox& b, int i) {
  return CVector3f((i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y, (i & 4) ? b.max.z : b.min.z);
}

constexpr int kBoxEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                  {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// The box moved by a transform, as an axis-aligned box.
CAABox TransformedBox(const CAABox& box, const CTransform4f& xf) {
  CAABox out(CVector3f(3.4e38f, 3.4e38f, 3.4e38f), CVector3f(-3.4e38f, -3.4e38f, -3.4e38f));
  for (int i = 0; i < 8; ++i) out.ExpandToInclude(xf * Corner(box, i));
  return out;
}

struct SProjected {
  float x, y, ratio;
};

// Normalised screen coordinates and the depth ratio (-1 at the near plane, 1 at the far plane,
// above 1 behind the camera) of a world point, through the current camera and projection.
SProjected Project(const CVector3f& world) {
  const CTransform4f& camera = CGfx::GetCameraTransform();
  const SProjectionParams& p = CGfx::SaveProjection();
  const CVector3f rel = world - camera.Translation();
  const float d = rel.Dot(camera.Column(1));
  const float xv = rel.Dot(camera.Column(0)), yv = rel.Dot(camera.Column(2));
  const float n = p.nearZ, f = p.farZ;
  const float ratio = (f + n) / (f - n) - 2.0f * f * n / ((f - n) * d);
  const float sx = xv * n / d, sy = yv * n / d;
  return {(sx - (p.right + p.left) * 0.5f) / ((p.right - p.left) * 0.5f),
          (sy - (p.top + p.bottom) * 0.5f) / ((p.top - p.bottom) * 0.5f), ratio};
}

constexpr std::uint32_t kFogOp = PackTevOperation(0, 0, 0, true, 0);

void SetPositionOnlyDescriptor() {
  static const GXVtxDescList kPosition[] = {{9, 1}, {255, 0}};
  CGxCache::SetVertexDescriptorList(kPosition);
}

void DrawFan(const std::vector<CVector3f>& polygon) {
  CGxCache::Begin(0xA0, 0, std::uint16_t(polygon.size()));
  for (const CVector3f& v : polygon) GXWritePositionF32x3(v.x, v.y, v.z);
  CGxCache::End();
}

}  // namespace

SFogRegion FogVolumeRegion(const CAABox& box, const CTransform4f& model, std::int32_t width, std::int32_t height) {
  SFogRegion region{0, 0, width, height};
  if (PortVr::IsImmersive()) return region;
  CVector3f corners[8];
  SProjected projected[8];
  for (int i = 0; i < 8; ++i) {
    corners[i] = model * Corner(box, i);
    projected[i] = Project(corners[i]);
  }
  bool any = false;
  float minX = 3.4e38f, minY = 3.4e38f, maxX = -3.4e38f, maxY = -3.4e38f;
  auto use = [&](const SProjected& s) {
    if (!(s.ratio <= 1.001f)) return;
    const float x = -s.x * float(width) / 2 + float(width) / 2, y = -s.y * float(height) / 2 + float(height) / 2;
    minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    any = true;
  };
  for (const SProjected& s : projected) use(s);
  for (const auto& e : kBoxEdges) {
    const float w0 = projected[e[0]].ratio, w1 = projected[e[1]].ratio;
    if ((w0 < 1.0f) == (w1 < 1.0f)) continue;
    const float t = (1.0f - w0) / (w1 - w0);
    if (!(t > 0.0f && t < 1.0f)) continue;
    use(Project(corners[e[0]] + (corners[e[1]] - corners[e[0]]) * t));
  }
  if (!any) return region;
  const auto down4 = [](float v) { return std::int32_t(std::floor(v / 4.0f)) * 4; };
  const auto up4 = [](float v) { return std::int32_t(std::ceil(v / 4.0f)) * 4; };
  const std::int32_t left = std::max(0, down4(std::max(minX, -1e9f))), top = std::max(0, down4(std::max(minY, -1e9f)));
  const std::int32_t right = std::min(width - 4, up4(std::min(maxX, 1e9f)));
  const std::int32_t bottom = std::min(height - 4, up4(std::min(maxY, 1e9f)));
  return {left, top, right - left, bottom - top};
}

std::vector<std::vector<CVector3f>> BuildVolumeHull(const CAABox& box, const CTransform4f& transform,
                                                   const CTransform4f& camera) {
  CVector3f c[8];
  for (int i = 0; i < 8; ++i) c[i] = transform * Corner(box, i);
  CVector3f centre(0, 0, 0);
  for (const CVector3f& v : c) centre = centre + v * 0.125f;
  // Six faces (corner triples), each plane facing into the box, and the near plane.
  static constexpr int kFaces[6][4] = {{0, 2, 4, 1}, {1, 3, 5, 0}, {0, 1, 4, 2}, {2, 3, 6, 0}, {0, 1, 2, 4}, {4, 5, 6, 0}};
  CPlane planes[7];
  for (int f = 0; f < 6; ++f) {
    CVector3f n = (c[kFaces[f][1]] - c[kFaces[f][0]]).Cross(c[kFaces[f][2]] - c[kFaces[f][0]]);
    const float mag = n.Magnitude();
    n = mag > 0.0f ? n * (1.0f / mag) : CVector3f(0, 0, 1);
    if (n.Dot(centre - c[kFaces[f][0]]) < 0.0f) n = n * -1.0f;
    planes[f] = CPlane(n, n.Dot(c[kFaces[f][0]]));
  }
  const CVector3f forward = camera.Column(1), eye = camera.Translation();
  planes[6] = CPlane(forward, forward.Dot(eye) + 0.2f + 0.1f);
  float extent = 0.0f;
  for (const CVector3f& v : c) extent = std::max(extent, (v - centre).Magnitude());
  const float half = 2.0f * std::max(extent * 2.0f, (centre - eye).Magnitude());

  std::vector<std::vector<CVector3f>> polygons;
  for (int p = 0; p < 7; ++p) {
    const CPlane& plane = planes[p];
    const CVector3f onPlane = centre - plane.normal * plane.PointDistance(centre);
    const CVector3f axis = std::fabs(plane.normal.z) < 0.9f ? CVector3f(0, 0, 1) : CVector3f(1, 0, 0);
    const CVector3f u = plane.normal.Cross(axis).Normalized(), v = plane.normal.Cross(u);
    std::vector<CVector3f> polygon = {onPlane + (u + v) * half, onPlane + (u - v) * half, onPlane - (u + v) * half,
                                      onPlane - (u - v) * half};
    for (int q = 0; q < 7 && polygon.size() >= 3; ++q) {
      if (q == p) continue;
      std::vector<CVector3f> kept;
      for (std::size_t i = 0; i < polygon.size(); ++i) {
        const CVector3f& a = polygon[i];
        const CVector3f& b = polygon[(i + 1) % polygon.size()];
        const float da = planes[q].PointDistance(a), db = planes[q].PointDistance(b);
        if (da >= 0.0f) kept.push_back(a);
        if ((da >= 0.0f) != (db >= 0.0f)) {
          const float t = da / (da - db);
          if (t > 0.0f && t < 1.0f) kept.push_back(a + (b - a) * t);
        }
      }
      polygon.swap(kept);
    }
    if (polygon.size() >= 3) polygons.push_back(std::move(polygon));
  }
  return polygons;
}

void CZethRenderer::DrawFogVolumeModel(const CColor& color, const CAABox& box, const CToken* model, std::uint32_t flag) {
  if (frameFlags_ & 0x20) return;
  SFogVolumeEntry entry{CGfx::GetModelTransform(), color.Word(), box, CToken(), false, flag};
  if (model && !model->IsNull()) {
    entry.model = *model;
    entry.model.Lock();
    entry.hasModel = true;
  }
  fogQueue_.push_back(std::move(entry));
}

void CZethRenderer::DrawFogVolumes() {
  const CTransform4f& camera = CGfx::GetCameraTransform();
  const CVector3f eye = camera.Translation(), forward = camera.Column(1);
  auto containsCamera = [&](const SFogVolumeEntry& e) {
    const CAABox b = TransformedBox(e.box, e.transform);
    return b.PointInside(CVector3f(eye.x, eye.y, b.min.z));
  };
  auto reach = [&](const SFogVolumeEntry& e) {
    return TransformedBox(e.box, e.transform).SupportPointMax(forward).Dot(forward);
  };
  // Selection ordering: outside volumes first, then by the farther reach along the view.
  for (auto position = fogQueue_.begin(); position != fogQueue_.end(); ++position) {
    for (auto other = std::next(position); other != fogQueue_.end(); ++other) {
      const bool a = containsCamera(*position), b = containsCamera(*other);
      const bool otherFirst = a == b ? reach(*other) > reach(*position) : a;
      if (otherFirst) std::swap(*position, *other);
    }
  }
  for (SFogVolumeEntry& entry : fogQueue_) {
    CGfx::SetModelTransform(entry.transform);
    DrawFogVolume(CColor::FromWord(entry.color), entry.box, entry.hasModel ? entry.model.GetObj() : nullptr, entry.flag);
  }
  fogQueue_.clear();
}

void CZethRenderer::DrawVolumeHull(const CAABox& box, IObj* model, const CTransform4f& transform,
                                   const CTransform4f& camera, std::uint32_t flag) {
  if (flag) return;
  if (model) {
    // The model's own geometry with material set 0, no materials.
    auto* owner = dynamic_cast<TObjOwnerDerivedFromIObj<CModel>*>(model);
    if (CModel* m = owner ? owner->GetObj() : nullptr) {
      m->PrepareMaterialSet(CModelFlags{});
      if (CZethModel* zeth = m->GetZethModel()) zeth->DrawGeometryOnly(2);
    }
    return;
  }
  CTransform4f eye = camera;
  (void)eye;  // no VR head position is provided without a headset runtime
  const CTransform4f saved = CGfx::GetModelTransform();
  CGfx::SetIdentityModel();
  SetPositionOnlyDescriptor();
  for (const auto& polygon : BuildVolumeHull(box, transform, camera)) DrawFan(polygon);
  CGfx::SetModelTransform(saved);
}

void CZethRenderer::DrawFogVolume(const CColor& color, const CAABox& box, IObj* model, std::uint32_t flag) {
  const SViewport& viewport = CGfx::GetViewport();
  const std::int32_t width = viewport.width, height = viewport.height;
  // Tiles of at least one pixel: a viewport under two pixels would otherwise give empty tiles.
  const std::int32_t tileW = std::max(1, width / 2), tileH = std::max(1, height / 2);
  const CTransform4f transform = CGfx::GetModelTransform();
  SFogRegion region = FogVolumeRegion(box, transform, width, height);
  region.width = std::min(region.width, width - region.left);
  region.height = std::min(region.height, height - region.top);
  if (region.width < 1 || region.height < 1) return;
  std::int32_t left = (viewport.left + region.left) & ~1, top = (viewport.top + region.top) & ~1;
  const std::int32_t right = viewport.left + region.left + region.width;
  const std::int32_t bottom = viewport.top + region.top + region.height;
  const bool filter = CGfx::IsCopyFilterEnabled();
  CGfx::SetCopyFilterEnabled(false);

  CTexture& ramp = fogRamp_;
  const float ramp0[2][4] = {{0, 0, 0, 0.5f / float(ramp.Width())}, {0, 0, 0, 0.5f / float(ramp.Height())}};
  GXLoadTextureMatrix(&ramp0[0][0], 30, 1);

  const CTransform4f& camera = CGfx::GetCameraTransform();
  const CAABox grown = [&] {
    CAABox b = TransformedBox(box, transform);
    b.min = b.min - CVector3f(1, 1, 1);
    b.max = b.max + CVector3f(1, 1, 1);
    return b;
  }();
  bool inside = false;
  if (grown.PointInside(camera.Translation()) && (model || flag)) {
    frameFlags_ |= 0x04;
    inside = (frameFlags_ & 0x08) != 0;
  }
  const float half[2][3] = {{0.5f, 0, 0}, {0, 0.5f, 0}};
  GXSetIndirectMatrix(1, half, 1);

  auto* spare = static_cast<std::uint8_t*>(CGfx::GetSpareTextureBuffer());
  std::uint8_t* second = spare ? spare + std::size_t(tileW) * std::size_t(tileH) * 2 : nullptr;
  const SProjectionParams projection = CGfx::SaveProjection();
  const GXColor fog{color.r, color.g, color.b, color.a};
  for (std::int32_t y = top; y < bottom; y += tileH) {
    const std::int32_t h = std::min(tileH, bottom - y);
    for (std::int32_t x = left; x < right; x += tileW) {
      const std::int32_t w = std::min(tileW, right - x);
      CGfx::SetModelTransform(transform);
      GXSetTextureCopySource(std::uint16_t(x), std::uint16_t(y), std::uint16_t(w), std::uint16_t(h));
      GXSetScissorRect(std::uint32_t(x), std::uint32_t(y), std::uint32_t(w), std::uint32_t(h));
      GXSetTextureCopyTarget(std::uint16_t(w), std::uint16_t(h), 19, 0);
      CGfx::SetDepthState(true, 3, true);
      CGxCache::SetTevStageCount(1);
      CGxCache::SetTexCoordGeneratorCount(1);
      CGxCache::SetColorChannelCount(0);
      CGfx::SetBlending(1, 0, 1, 0);
      ramp.BindToSlot(2, 0);
      GXSetDepthSourceMode(2);
      CGxCache::SetConstantDestinationAlpha(true, 255);
      DrawVolumeHull(box, model, transform, camera, flag);
      if (inside) {
        CGfx::SetDepthState(false, 3, true);
        DrawVolumeHull(box, model, transform, camera, flag);
        CGfx::SetDepthState(true, 3, true);
      }
      GXCopyToTexture(spare, 0);
      GXResyncPixelMode();
      CGfx::CopyFramebufferToTexture(std::uint32_t(w), std::uint32_t(h), 3, spare, 0);
      GXSetDepthSourceMode(1);
      DrawVolumeHull(box, model, transform, camera, flag);
      if (inside) {
        CGfx::SetDepthState(true, 4, false);
        DrawVolumeHull(box, model, transform, camera, flag);
        CGfx::SetDepthState(true, 3, true);
      }
      GXCopyToTexture(second, 0);
      GXResyncPixelMode();
      CGfx::CopyFramebufferToTexture(std::uint32_t(w), std::uint32_t(h), 3, second, 1);

      // The fog pass over the tile.
      GXSetTevConstantColor(0, fog);
      CGxCache::SetTexCoordGen(0, 1, 4, 60, false, 125);
      CGxCache::SetTexCoordGen(1, 1, 0, 30, false, 125);
      CGxCache::SetTexCoordGeneratorCount(2);
      CGxCache::SetColorChannelCount(0);
      CGfx::SetProjectionParams(0.0f, float(width), 0.0f, float(height), -4096.0f, 4096.0f);
      CGfx::SetIdentityCamera();
      CGfx::SetIdentityModel();
      CGfx::SetDepthState(false, 3, false);
      GXSetDepthSourceMode(0);
      GXSetAlphaWrite(false);
      // Stage 0: the fog colour, coordinate 1 moved by the second depth copy's bytes; stage 1:
      // moved again by the first copy's, the fog ramp's alpha there.
      CGxCache::SetIndirectStageCount(2);
      GXSetIndirectStageSources(0, 0, 1);
      GXSetIndirectStageSources(1, 0, 0);
      GXSetIndirectCoordScale(0, 0, 0);
      GXSetIndirectCoordScale(1, 0, 0);
      CGxCache::SetTevStageCount(2);
      CGxCache::SetTevStageSources(0, 1, 0xFF, 0xFF);
      CGxCache::SelectTevConstantColor(0, 12);
      CGxCache::SetTevStageWords(0, PackTevInputs(15, 15, 15, 14), PackTevInputs(7, 7, 7, 7), kFogOp, kFogOp);
      CGxCache::SetTevStageIndirect(0, 0, 0, 0, 1, 0, 0, false, false, 0);
      CGxCache::SetTevStageSources(1, 1, 2, 0xFF);
      CGxCache::SetTevStageWords(1, PackTevInputs(15, 15, 15, 0), PackTevInputs(7, 7, 7, 4), kFogOp, kFogOp);
      CGxCache::SetTevStageIndirect(1, 1, 0, 0, 1, 0, 0, true, false, 0);
      CGfx::SetBlending(1, 4, 1, 0);
      DrawFogTile(x - viewport.left, y - viewport.top, w, h);
      if (inside) {
        // The second pass: the first copy alone, the previous colour times the ramp's alpha.
        CGxCache::SetIndirectStageCount(1);
        CGxCache::ClearTevStageIndirect(0);
        CGxCache::SetTevStageIndirect(1, 0, 0, 0, 1, 0, 0, false, false, 0);
        GXSetIndirectStageSources(0, 0, 0);
        CGxCache::SetTevStageWords(1, PackTevInputs(15, 0, 9, 15), PackTevInputs(7, 7, 7, 4), kFogOp, kFogOp);
        CGfx::SetBlending(1, 6, 1, 0);
        DrawFogTile(x - viewport.left, y - viewport.top, w, h);
      }
      CGxCache::ClearTevStageIndirect(0);
      CGxCache::ClearTevStageIndirect(1);
      GXSetAlphaWrite(true);
      CGfx::SetCameraTransform(camera);
      CGxCache::SetIndirectStageCount(0);
      GXSetDepthSourceMode(1);
      CGfx::RestoreProjection(projection);
      CGfx::SetBlending(1, 1, 0, 0);
    }
  }
  GXSetScissorRect(std::uint32_t(viewport.left), std::uint32_t(viewport.top), std::uint32_t(width),
                   std::uint32_t(height));
  CGfx::SetCopyFilterEnabled(filter);
}

void CZethRenderer::DrawFogTile(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  static const GXVtxDescList kFan[] = {{9, 1}, {13, 1}, {255, 0}};
  CGxCache::SetVertexDescriptorList(kFan);
  const float s0 = 0.5f / float(w), s1 = float(w - 1) / float(w) + 0.5f / float(w);
  const float t0 = 0.5f / float(h), t1 = float(h - 1) / float(h) + 0.5f / float(h);
  CGxCache::Begin(0xA0, 0, 4);
  const float corners[4][4] = {{float(x), float(y), s0, t0},
                               {float(x + w), float(y), s1, t0},
                               {float(x + w), float(y + h), s1, t1},
                               {float(x), float(y + h), s0, t1}};
  for (const auto& c : corners) {
    GXWritePositionF32x3(c[0], 0.5f, c[1]);  // (x, depth, y): the identity camera looks along y
    GXWriteTexCoordF32x2(c[2], c[3]);
  }
  CGxCache::End();
}
