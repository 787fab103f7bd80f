// Screen-space effects over the finished frame: the warp around a screen point, the alpha mask
// and the static drawn inside it, and the glow request; with the noise they share.
#include "engine/graphics/screen_effects.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/foundation/basics.hpp"
#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/renderer.hpp"
#include "gfx/gx_pixel_api.hpp"
#include "gx/gx.hpp"
#include "gx/gx_vertex.hpp"

namespace {

std::vector<std::uint8_t> g_noise[8];  // main thread
std::uint32_t g_noiseLength = 0;

constexpr std::uint32_t kNoChannel = 0xFF;
constexpr float kWarpStep = 0.0052083335f;  // 1 / 192

}  // namespace

const std::uint8_t* NoiseBank(std::uint32_t selector, std::uint32_t length) {
  if (length > g_noiseLength) {
    g_noiseLength = length;
    for (std::uint32_t i = 0; i < 8; ++i) {
      std::vector<std::uint8_t>& buffer = g_noise[i];
      buffer.resize(length);
      std::uint32_t x = 1u + i * 0x9E3779B9u;
      for (std::uint8_t& byte : buffer) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = std::uint8_t(x);
      }
    }
  }
  return g_noise[selector & 7].data();
}

std::uint32_t NoiseBankLength() { return g_noiseLength; }

float SmoothNoise(float x, float period, std::uint32_t seed) {
  const float q = x / period;
  const std::int32_t i = std::int32_t(q);
  const float frac = q - float(i);
  CRandom16 a(seed + std::uint32_t(i)), b(seed + std::uint32_t(i) + 1);
  return (1.0f - frac) * a.Float() + frac * b.Float();
}

SScreenWarpRegion ScreenWarpRegion(float x, float y, std::int32_t left, std::int32_t top, std::int32_t width,
                                   std::int32_t height) {
  const std::int32_t cx = (std::int32_t(std::floor(x * float(width) / 2 + float(width) / 2)) + left) & ~3;
  const std::int32_t cy = (std::int32_t(std::floor(float(height) / 2 - y * float(height) / 2)) + top) & ~3;
  SScreenWarpRegion r{cx - 96, cy - 96, cx + 96, cy + 96};
  const std::int32_t l = (left + 3) & ~3, rr = (left + width) & ~3;
  const std::int32_t t = (top + 3) & ~3, b = (top + height) & ~3;
  if (r.x0 < l) r.s0 += float(l - r.x0) * kWarpStep, r.x0 = l;
  if (r.x1 > rr) r.s1 -= float(r.x1 - rr) * kWarpStep, r.x1 = rr;
  if (r.y0 < t) r.t0 += float(t - r.y0) * kWarpStep, r.y0 = t;
  if (r.y1 > b) r.t1 -= float(r.y1 - b) * kWarpStep, r.y1 = b;
  return r;
}

void CZethRenderer::DrawScreenWarp(const CVector3f& point, float strength) {
  if (point.z >= 1.0f) return;
  const SViewport& v = CGfx::GetViewport();
  const SScreenWarpRegion region = ScreenWarpRegion(point.x, point.y, v.left, v.top, v.width, v.height);
  if (region.Empty()) return;
  const std::int32_t x0 = region.x0, x1 = region.x1, y0 = region.y0, y1 = region.y1;
  const float s0 = region.s0, s1 = region.s1, t0 = region.t0, t1 = region.t1;
  const std::int32_t w = x1 - x0, h = y1 - y0;

  std::uint32_t fogMode = 0;
  float fogStart = 0, fogEnd = 0, fogNear = 0, fogFar = 0;
  CColor fogColor;
  CGxCache::GetFog(&fogMode, &fogStart, &fogEnd, &fogNear, &fogFar, &fogColor);
  CGxCache::SetFog(0, fogStart, fogEnd, fogNear, fogFar, fogColor);
  void* spare = CGfx::GetSpareTextureBuffer();
  GXSetTextureCopySource(std::uint16_t(x0), std::uint16_t(y0), std::uint16_t(w), std::uint16_t(h));
  GXSetTextureCopyTarget(std::uint16_t(w), std::uint16_t(h), 6, 0);
  GXCopyToTexture(spare, 0);
  GXResyncPixelMode();
  CGfx::CopyFramebufferToTexture(std::uint32_t(w), std::uint32_t(h), 6, spare, 7);
  warpMap_.BindToSlot(1, 0);

  CGxCache::SetTevStageCount(1);
  CGxCache::SetTevStageSources(0, 0, 7, kNoChannel);
  CGxCache::SetTevStageWords(0, PackTevInputs(15, 15, 15, 8), PackTevInputs(7, 7, 7, 4),
                             PackTevOperation(0, 0, 0, true, 0), PackTevOperation(0, 0, 0, true, 0));
  CGxCache::SetIndirectStageCount(1);
  GXSetIndirectStageSources(0, 1, 1);
  GXSetIndirectCoordScale(0, 0, 0);
  const float matrix[2][3] = {{strength / 2, 0, 0}, {0, strength / 2, 0}};
  GXSetIndirectMatrix(1, matrix, -1);
  CGxCache::SetTevStageIndirect(0, 0, 0, 7, 1, 0, 0, false, false, 0);
  CGxCache::SetTexCoordGen(0, 1, 4, 60, false, 125);
  CGxCache::SetTexCoordGen(1, 1, 5, 60, false, 125);
  CGxCache::SetTexCoordGeneratorCount(2);
  CGxCache::SetColorChannelCount(0);
  CGfx::SetBlending(1, 1, 0, 0);

  const SProjectionParams projection = CGfx::SaveProjection();
  const CTransform4f camera = CGfx::GetCameraTransform();
  const CTransform4f model = CGfx::GetModelTransform();
  SetOrthoOverViewport(false, -4096.0f, 4096.0f);
  CGfx::SetDepthState(false, 3, false);
  GXSetDepthSourceMode(0);
  static const GXVtxDescList kList[] = {{9, 1}, {13, 1}, {14, 1}, {255, 0}};
  CGxCache::SetVertexDescriptorList(kList);
  CGxCache::Begin(0xA0, 0, 4);
  const float qx0 = float(x0 - v.left), qx1 = float(x1 - v.left);
  const float qy0 = float(y0 - v.top), qy1 = float(y1 - v.top);  // rows from the top
  const float corners[4][6] = {{qx0, qy0, 0, 0, s0, t0},
                               {qx1, qy0, 1, 0, s1, t0},
                               {qx1, qy1, 1, 1, s1, t1},
                               {qx0, qy1, 0, 1, s0, t1}};
  for (const auto& c : corners) {
    GXWritePositionF32x3(c[0], 0.5f, c[1]);
    GXWriteTexCoordF32x2(c[2], c[3]);
    GXWriteTexCoordF32x2(c[4], c[5]);
  }
  CGxCache::End();
  GXSetDepthSourceMode(1);
  CGxCache::SetIndirectStageCount(0);
  CGxCache::ClearTevStageIndirect(0);
  CGfx::RestoreProjection(projection);
  CGfx::SetCameraTransform(camera);
  CGfx::SetModelTransform(model);
  CGxCache::SetFog(fogMode, fogStart, fogEnd, fogNear, fogFar, fogColor);
}

bool CZethRenderer::BeginAlphaMaskPass() {
  frameFlags_ |= 0x04;
  if (!IsDstAlphaValid()) return false;
  frameFlags_ |= 0x80;
  GXSetAlphaWrite(true);
  GXSetColorWrite(false);
  CGxCache::SetConstantDestinationAlpha(false, 0);
  CGxCache::SetTevStageCount(1);
  CGxCache::SetTevConstantColor(0, CColor(0, 0, 0, 255));
  CGxCache::SelectTevConstantColor(0, 12);  // constant colour 0
  CGxCache::SelectTevConstantAlpha(0, 28);  // constant colour 0's alpha
  CGxCache::SetTevStageWords(0, PackTevInputs(15, 15, 15, 14), PackTevInputs(7, 7, 7, 6),
                             PackTevOperation(0, 0, 0, true, 0), PackTevOperation(0, 0, 0, true, 0));
  CGfx::SetBlending(1, 1, 1, 0);
  CGxCache::SetAlphaTest(7, 0, 0, 7, 0);
  return true;
}

void CZethRenderer::DrawMaskedStatic(const SMaskedStatic& record) {
  frameFlags_ &= std::uint8_t(~0x80);
  CGxCache::SetConstantDestinationAlpha(true, 0);
  CGfx::SetDepthState(false, 3, true);
  GXSetAlphaWrite(false);
  const SViewport& v = CGfx::GetViewport();
  const std::int32_t w = std::max(v.width / 2, 1), h = std::max(v.height / 2, 1);
  void* spare = CGfx::GetSpareTextureBuffer();
  GXSetTextureCopySource(std::uint16_t(v.left), std::uint16_t(v.top), std::uint16_t(v.width), std::uint16_t(v.height));
  GXSetTextureCopyTarget(std::uint16_t(w), std::uint16_t(h), 5, 1);  // halved by the box filter
  GXCopyToTexture(spare, 1);
  CGfx::CopyFramebufferToTexture(std::uint32_t(w), std::uint32_t(h), 5, spare, 7);
  // The 96 x 96 IA4 noise on map 0.
  static GXTextureObject noise;
  const std::uint8_t* bytes = NoiseBank(noiseSelector_.Next(), 96 * 96);
  GXInitTextureObject(&noise, const_cast<std::uint8_t*>(bytes), 96, 96, 2, 1, 1, false);
  GXBindTextureObject(&noise, 0);
  GXSetAlphaWrite(true);
  GXSetColorWrite(true);
  const SProjectionParams projection = CGfx::SaveProjection();
  const CTransform4f camera = CGfx::GetCameraTransform();
  const CTransform4f model = CGfx::GetModelTransform();
  CGfx::SetProjectionParams(-1.0f, 1.0f, 1.0f, -1.0f, -4096.0f, 4096.0f);
  CGfx::SetIdentityCamera();
  CGfx::SetIdentityModel();
  CGfx::SetDepthState(true, 7, false);
  const CColor c = CColor::FromWord(record.color);
  const auto add = [](std::uint8_t a, int b) { return std::uint8_t(std::min(255, int(a) + b)); };
  CGxCache::SetTevConstantColor(0, CColor(add(c.r, 4), add(c.g, 2), add(c.b, 4), 255));
  CGxCache::SelectTevConstantColor(0, 12);
  CGxCache::SetTevStageCount(1);
  CGxCache::SetTevStageSources(0, 0, 7, kNoChannel);
  CGxCache::SetTevStageWords(0, PackTevInputs(8, 15, 15, 14), PackTevInputs(7, 7, 7, 4),
                             PackTevOperation(0, 0, 0, true, 0), PackTevOperation(0, 0, 0, true, 0));
  CGxCache::SetIndirectStageCount(1);
  GXSetIndirectStageSources(0, 1, 0);
  GXSetIndirectCoordScale(0, 0, 0);
  const float f = 0.25f * SmoothNoise(record.time, 0.5f, 0);
  const float matrix[2][3] = {{f, 0, 0}, {0, f, 0}};
  GXSetIndirectMatrix(1, matrix, -3);
  CGxCache::SetTevStageIndirect(0, 0, 0, 7, 1, 0, 0, false, false, 0);
  CGxCache::SetTexCoordGen(0, 1, 4, 60, false, 125);
  CGxCache::SetTexCoordGen(1, 1, 5, 60, false, 125);
  CGxCache::SetTexCoordGeneratorCount(2);
  CGxCache::SetColorChannelCount(0);
  CGfx::SetBlending(1, 6, 7, 0);
  static const GXVtxDescList kList[] = {{9, 1}, {13, 1}, {14, 1}, {255, 0}};
  CGxCache::SetVertexDescriptorList(kList);
  CGxCache::Begin(0xA0, 0, 4);
  const float corners[4][4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {1, -1, 1, 1}, {-1, -1, 0, 1}};
  for (const auto& k : corners) {
    GXWritePositionF32x3(k[0], 0.0f, k[1]);
    GXWriteTexCoordF32x2(k[2], k[3]);
    GXWriteTexCoordF32x2(k[2], k[3]);
  }
  CGxCache::End();
  CGxCache::SetIndirectStageCount(0);
  CGxCache::ClearTevStageIndirect(0);
  CGfx::RestoreProjection(projection);
  CGfx::SetCameraTransform(camera);
  CGfx::SetModelTransform(model);
  CGfx::SetDepthState(true, 3, true);
}

void CZethRenderer::RequestAlphaGlow() {
  frameFlags_ |= 0x04;
  if (!glow_) {
    const SViewport& v = CGfx::GetViewport();
    glow_ = std::make_unique<CTexture>(1, std::uint16_t(std::max(v.width / 4, 1)), std::uint16_t(std::max(v.height / 4, 1)), 1);
  }
  glowCountdown_ = 2;
}
