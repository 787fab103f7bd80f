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

SIndirectRows ShimmerIndirectRows(float strength, float clock) {
  const float s = strength * 0.5f * (0.25f * std::sin(1.5f * clock + 2.0f) + 0.75f);
  const float c = std::cos(clock), n = std::sin(clock);
  return {{{c * s, -n * s, 0.0f}, {0.75f * n * s, 0.75f * c * s, 0.0f}}};
}

SCloudLayerRect CloudLayerRect(int layer, float x, float y, float z) {
  const float e = 1.0f - y;
  const float half = (float(3 - layer) / 3.0f + e / 3.0f) / 2.0f;
  const float cs = 0.5f + 2.0f * x, ct = 0.5f + 2.0f * z;
  return {cs - half, ct - half, cs + half, ct + half};
}

SGlowWarpScale GlowWarpScale(float scale) {
  if (!std::isfinite(scale) || scale <= 0.0f) return {0.0f, 1};
  SGlowWarpScale r{scale, 1};
  while (r.scale > 0.99f) r.scale *= 0.5f, ++r.exponent;
  while (r.scale < 0.49f) r.scale *= 2.0f, --r.exponent;
  return r;
}

std::int32_t UncoveredStrips(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::int32_t dx,
                             std::int32_t dy, SPixelRect out[2]) {
  std::int32_t n = 0;
  const std::int32_t ax = std::min(std::abs(dx), width), ay = std::min(std::abs(dy), height);
  // The region moves by (dx, dy): the strip it leaves behind lies on the opposite side.
  if (ax > 0) out[n++] = {dx > 0 ? x : x + width - ax, y, ax, height};
  if (ay > 0) out[n++] = {x, dy > 0 ? y : y + height - ay, width, ay};
  return n;
}

namespace {

// A textured quad (fan) at depth `depth` in the current projection: positions (x, depth, z)
// and up to three coordinate pairs per corner, corners in fan order.
struct SFanCorner {
  float x, z;
  float st[3][2];
};
void DrawTexturedFan(const SFanCorner (&corners)[4], float depth, int coordinates, bool vertexColor = false,
                     std::uint32_t rgba = 0xFFFFFFFF) {
  static const GXVtxDescList kLists[4][6] = {
      {{9, 1}, {255, 0}},
      {{9, 1}, {13, 1}, {255, 0}},
      {{9, 1}, {13, 1}, {14, 1}, {255, 0}},
      {{9, 1}, {13, 1}, {14, 1}, {15, 1}, {255, 0}}};
  static const GXVtxDescList kColorLists[2][6] = {{{9, 1}, {11, 1}, {255, 0}}, {{9, 1}, {11, 1}, {13, 1}, {255, 0}}};
  const int n = std::clamp(coordinates, 0, 3);
  if (vertexColor) {
    CGxCache::SetVertexDescriptorList(kColorLists[std::min(n, 1)]);
  } else {
    CGxCache::SetVertexDescriptorList(kLists[n]);
  }
  CGxCache::Begin(0xA0, 0, 4);
  for (const SFanCorner& c : corners) {
    GXWritePositionF32x3(c.x, depth, c.z);
    if (vertexColor) GXWriteColorRGBA8(rgba);
    for (int i = 0; i < (vertexColor ? std::min(n, 1) : n); ++i) GXWriteTexCoordF32x2(c.st[i][0], c.st[i][1]);
  }
  CGxCache::End();
}

// A fan over (x0, z0) ... (x1, z1) with every coordinate pair 0 ... 1 (plus per-pair offsets).
SFanCorner Corner(float x, float z, float s, float t) { return {x, z, {{s, t}, {s, t}, {s, t}}}; }

void OneStageNoIndirect(std::uint8_t stages, std::uint8_t generators) {
  CGxCache::SetTevStageCount(stages);
  CGxCache::SetTexCoordGeneratorCount(generators);
  CGxCache::SetColorChannelCount(0);
  CGxCache::SetIndirectStageCount(0);
}

void IdentityGenerators(int count) {
  for (int i = 0; i < count; ++i) CGxCache::SetTexCoordGen(i, 1, std::uint32_t(4 + i), 60, false, 125);
}

struct SSavedView {
  SProjectionParams projection = CGfx::SaveProjection();
  CTransform4f camera = CGfx::GetCameraTransform();
  CTransform4f model = CGfx::GetModelTransform();
  void Restore() const {
    CGfx::RestoreProjection(projection);
    CGfx::SetCameraTransform(camera);
    CGfx::SetModelTransform(model);
  }
};

struct SSavedFog {
  std::uint32_t mode = 0;
  float start = 0, end = 0, nearZ = 0, farZ = 0;
  CColor color;
  SSavedFog() { CGxCache::GetFog(&mode, &start, &end, &nearZ, &farZ, &color); }
  void Off() const { CGxCache::SetFog(0, start, end, nearZ, farZ, color); }
  void Restore() const { CGxCache::SetFog(mode, start, end, nearZ, farZ, color); }
};

// Copies (x, y, w, h) of the frame buffer in `format` into `destination` (halved by the box
// filter when `half`).
void CopyRegion(void* destination, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint32_t format,
                bool half, bool clear) {
  const std::int32_t dw = half ? std::max(w / 2, 1) : w, dh = half ? std::max(h / 2, 1) : h;
  GXSetTextureCopySource(std::uint16_t(x), std::uint16_t(y), std::uint16_t(w), std::uint16_t(h));
  GXSetTextureCopyTarget(std::uint16_t(dw), std::uint16_t(dh), format, half ? 1 : 0);
  GXCopyToTexture(destination, clear ? 1 : 0);
}

// The warp map's indirect read of coordinate 1 from `map` into stage 0 through matrix 1.
void WarpStage(std::uint32_t map, const float (&rows)[2][3], std::int8_t exponent) {
  CGxCache::SetIndirectStageCount(1);
  GXSetIndirectStageSources(0, 1, map);
  GXSetIndirectCoordScale(0, 0, 0);
  GXSetIndirectMatrix(1, rows, exponent);
  CGxCache::SetTevStageIndirect(0, 0, 0, 7, 1, 0, 0, false, false, 0);
}

void EndIndirect() {
  CGxCache::SetIndirectStageCount(0);
  CGxCache::ClearTevStageIndirect(0);
}

constexpr std::uint32_t kOp = PackTevOperation(0, 0, 0, true, 0);

// One stage: constant colour 0 (`color`) times map 0's colour through coordinate 0, with the
// given alpha inputs.
void ConstantTimesTexture(const CColor& color, std::uint32_t alphaInputs) {
  CGxCache::SetTevConstantColor(0, color);
  IdentityGenerators(1);
  OneStageNoIndirect(1, 1);
  CGxCache::SetTevStageSources(0, 0, 0, kNoChannel);
  CGxCache::SelectTevConstantColor(0, 12);
  CGxCache::SetTevStageWords(0, PackTevInputs(15, 8, 14, 15), alphaInputs, kOp, kOp);
}

}  // namespace

void CZethRenderer::DrawWorldWarp(const CVector3f& target, const CVector3f& eye, float strength) {
  const SProjectionParams& p = CGfx::SaveProjection();
  const SViewport& v = CGfx::GetViewport();
  if ((p.kind & 0xFF) != 1 || v.width <= 0 || v.height <= 0 || p.nearZ == 0.0f) return;
  const CVector3f d = target - eye;
  const float length = d.Magnitude();
  if (!(length > 0.001f)) return;
  const float distance = std::max(length, 2.0f * p.nearZ);
  const float hx = (p.right - p.left) / (2.0f * p.nearZ) * 96.0f / (float(v.width) / 2.0f) * distance;
  const float hy = (p.top - p.bottom) / (2.0f * p.nearZ) * 96.0f / (float(v.height) / 2.0f) * distance;
  const CVector3f forward = d * (1.0f / length);
  CVector3f up = CGfx::GetCameraTransform().Column(2);
  CVector3f right = forward.Cross(up);
  if (right.Magnitude() < 1e-6f) right = CGfx::GetCameraTransform().Column(0);
  right = right.Normalized();
  up = right.Cross(forward).Normalized();

  const SSavedFog fog;
  fog.Off();
  void* spare = CGfx::GetSpareTextureBuffer();
  CopyRegion(spare, v.left, v.top, v.width, v.height, 6, false, false);
  GXResyncPixelMode();
  CGfx::CopyFramebufferToTexture(std::uint32_t(v.width), std::uint32_t(v.height), 6, spare, 7);
  warpMap_.BindToSlot(1, 0);

  const CTransform4f model = CGfx::GetModelTransform();
  CGfx::SetIdentityModel();
  CGfx::LoadProjectiveTextureMatrix(30);
  CGxCache::SetTexCoordGen(0, 0, 0, 30, false, 125);  // the screen position of each corner
  CGxCache::SetTexCoordGen(1, 1, 4, 60, false, 125);  // the corners
  OneStageNoIndirect(1, 2);
  CGxCache::SetTevStageSources(0, 0, 7, kNoChannel);
  CGxCache::SetTevStageWords(0, PackTevInputs(15, 15, 15, 8), PackTevInputs(7, 7, 7, 4), kOp, kOp);
  const float rows[2][3] = {{strength / 2, 0, 0}, {0, strength / 2, 0}};
  WarpStage(1, rows, -1);
  CGfx::SetBlending(1, 1, 0, 0);
  CGfx::SetDepthState(false, 3, false);
  GXRuviveSetDrawIndices(30, 0);
  static const GXVtxDescList kList[] = {{9, 1}, {13, 1}, {255, 0}};
  CGxCache::SetVertexDescriptorList(kList);
  CGxCache::Begin(0xA0, 0, 4);
  const float corners[4][4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {1, -1, 1, 1}, {-1, -1, 0, 1}};
  for (const auto& c : corners) {
    const CVector3f q = target + right * (c[0] * hx) + up * (c[1] * hy);
    GXWritePositionF32x3(q.x, q.y, q.z);
    GXWriteTexCoordF32x2(c[2], c[3]);
  }
  CGxCache::End();
  GXRuviveSetDrawIndices(60, 0);
  EndIndirect();
  CGfx::SetModelTransform(model);
  CGfx::SetDepthState(true, 3, true);
  fog.Restore();
}

void CZethRenderer::DrawScreenShimmer(float strength) {
  const SViewport& v = CGfx::GetViewport();
  if (v.width <= 0 || v.height <= 0) return;
  static GXTextureObject noise;  // main thread
  CRandom16 selector(99);
  const std::uint8_t* bytes = NoiseBank(selector.Next(), 64 * 64);
  GXInitTextureObject(&noise, const_cast<std::uint8_t*>(bytes), 64, 64, 2, 1, 1, false);
  GXBindTextureObject(&noise, 0);
  const std::int32_t top = v.top & ~1, height = (v.height + 1) & ~1;
  void* spare = CGfx::GetSpareTextureBuffer();
  CopyRegion(spare, v.left, top, v.width, height, 6, true, false);
  CGfx::CopyFramebufferToTexture(std::uint32_t(std::max(v.width / 2, 1)), std::uint32_t(std::max(height / 2, 1)), 6,
                                 spare, 7);
  const SSavedView view;
  const SSavedFog fog;
  const float w = float(v.width), h = float(v.height);
  CGfx::SetProjectionParams(0.0f, w, 0.0f, h, 0.0f, 1000.0f);
  CGfx::SetIdentityCamera();
  CGfx::SetIdentityModel();
  fog.Off();
  CGfx::SetDepthState(false, 3, false);
  const float clock = CGfx::GetWrappedClockSeconds();
  const SIndirectRows rows = ShimmerIndirectRows(strength, clock);
  IdentityGenerators(2);
  OneStageNoIndirect(1, 2);
  CGxCache::SetTevStageSources(0, 0, 7, kNoChannel);
  CGxCache::SetTevStageWords(0, PackTevInputs(15, 15, 15, 8), PackTevInputs(7, 7, 7, 4), kOp, kOp);
  CGxCache::SetIndirectStageCount(1);
  GXSetIndirectStageSources(0, 1, 0);
  GXSetIndirectCoordScale(0, 0, 0);
  GXSetIndirectMatrix(1, rows.m, -5);
  CGxCache::SetTevStageIndirect(0, 0, 0, 7, 1, 0, 0, false, false, 0);
  CGfx::SetBlending(1, 6, 7, 0);
  const float os = std::cos(clock / 15.0f), ot = std::sin(clock / 20.0f);
  const SFanCorner corners[4] = {{0, 0, {{0, 0}, {os, ot}}},
                                 {w, 0, {{1, 0}, {1 + os, ot}}},
                                 {w, h, {{1, 1}, {1 + os, 1 + ot}}},
                                 {0, h, {{0, 1}, {os, 1 + ot}}}};
  DrawTexturedFan(corners, 995.0f, 2);
  EndIndirect();
  view.Restore();
  fog.Restore();
  CGfx::SetDepthState(true, 3, true);
  BlendAlpha();
}

void CZethRenderer::DrawRedChannelFilter(const CColor& first, const CColor& word, const CColor& second) {
  const SViewport& v = CGfx::GetViewport();
  if (v.width <= 0 || v.height <= 0) return;
  SetupStaticGeometryState(false);
  CGxCache::SetConstantDestinationAlpha(true, 0);
  GXSetAlphaWrite(false);
  const std::int32_t hw = std::max(v.width / 2, 1), hh = std::max(v.height / 2, 1);
  void* spare = CGfx::GetSpareTextureBuffer();
  CopyRegion(spare, v.left, v.top, v.width, v.height, 40, true, false);
  CGfx::CopyFramebufferToTexture(std::uint32_t(hw), std::uint32_t(hh), 1, spare, 0);
  const SSavedView view;
  const SSavedFog fog;
  const CAABox rect = SetOrthoOverViewport(false, -4096.0f, 4096.0f);
  const float x0 = rect.min.x, x1 = rect.max.x, z0 = rect.max.y, z1 = rect.min.y;  // z0 = top
  fog.Off();
  CGxCache::SetTevConstantColor(0, word);
  CGxCache::SetTevConstantColor(1, CColor(std::uint8_t(word.r / 2), std::uint8_t(word.g / 2), std::uint8_t(word.b / 2), 255));
  CGxCache::SetTevConstantColor(2, first);
  GXSetTevColorRegister(1, GXColor{8, 8, 8, 8});
  IdentityGenerators(3);
  OneStageNoIndirect(4, 3);
  CGxCache::SetTevStageSources(0, 0, 0, kNoChannel);
  CGxCache::SelectTevConstantColor(0, 13);
  CGxCache::SetTevStageWords(0, PackTevInputs(15, 8, 14, 15), PackTevInputs(7, 7, 7, 7), kOp, kOp);
  CGxCache::SetTevStageSources(1, 1, 0, kNoChannel);
  CGxCache::SelectTevConstantColor(1, 13);
  CGxCache::SetTevStageWords(1, PackTevInputs(15, 8, 14, 0), PackTevInputs(7, 7, 7, 7), kOp, kOp);
  CGxCache::SetTevStageSources(2, 2, 0, kNoChannel);
  CGxCache::SelectTevConstantColor(2, 12);
  CGxCache::SetTevStageWords(2, PackTevInputs(15, 8, 14, 0), PackTevInputs(7, 7, 7, 7),
                             PackTevOperation(1, 0, 1, true, 0), kOp);  // 2 x (previous - K0 x tap)
  CGxCache::SetTevStageSources(3, 0xFF, 0xFF, kNoChannel);
  CGxCache::SelectTevConstantColor(3, 14);
  CGxCache::SelectTevConstantAlpha(3, 0);  // 1
  CGxCache::SetTevStageWords(3, PackTevInputs(0, 2, 0, 14), PackTevInputs(7, 7, 7, 6),
                             PackTevOperation(14, 0, 0, true, 0), kOp);  // K2 + (previous > register 0, per channel)
  CGfx::SetBlending(1, 1, 0, 0);
  const float sx = 2.0f / float(hw), sy = 2.0f / float(hh);
  const auto corner = [&](float x, float z, float s, float t) {
    return SFanCorner{x, z, {{s + sx, t + sy}, {s - sx, t - sy}, {s, t}}};
  };
  DrawTexturedFan({corner(x0, z0, 0, 0), corner(x1, z0, 1, 0), corner(x1, z1, 1, 1), corner(x0, z1, 0, 1)}, 0.0f, 3);

  // The stripes over what the filter wrote.
  stripe_.BindToSlot(0, 1);
  ConstantTimesTexture(second, PackTevInputs(7, 7, 7, 7));
  CGfx::SetBlending(1, 6, 1, 0);
  CGxCache::SetConstantDestinationAlpha(true, 0);
  GXSetAlphaWrite(true);
  const float sw = float(v.width) / 8.0f, sh = float(v.height) / 8.0f;
  DrawTexturedFan({Corner(x0, z0, 0, 0), Corner(x1, z0, sw, 0), Corner(x1, z1, sw, sh), Corner(x0, z1, 0, sh)}, 0.0f, 1);
  view.Restore();
  fog.Restore();
  ResetDrawState();
}

void CZethRenderer::DrawPaletteRemap(const CColor& k0, const CColor& k1, const CColor& k2, const CColor& k3,
                                     const CVector2i& offset, const CVector2i& origin, const CVector2i& size) {
  const SViewport& v = CGfx::GetViewport();
  if (v.width <= 0 || v.height <= 0) return;
  // The region on even pixels, inside the viewport.
  std::int32_t px = origin.x & ~1, py = origin.y & ~1, qw = size.x & ~1, qh = size.y & ~1;
  if (px < 0) qw += px, px = 0;
  if (py < 0) qh += py, py = 0;
  qw = std::min(qw, v.width - px);
  qh = std::min(qh, v.height - py);
  frameFlags_ |= 0x04;
  CGxCache::SetConstantDestinationAlpha(false, 0);
  GXSetAlphaWrite(false);
  const SSavedView view;
  const SSavedFog fog;
  fog.Off();
  SetOrthoOverViewport(false, -4096.0f, 4096.0f);
  const float w = float(v.width), h = float(v.height);

  // Pass 1: noise times k0 plus the red channel times k1, doubled.
  static GXTextureObject noise;  // main thread
  const std::int32_t nw = std::max(v.width / 2, 1);
  const std::uint32_t noiseBytes = std::uint32_t(((v.height + 3) & ~3) * ((nw + 3) & ~3) * 2);
  const std::uint8_t* bytes = NoiseBank(noiseSelector_.Next(), noiseBytes);
  GXInitTextureObject(&noise, const_cast<std::uint8_t*>(bytes), std::uint16_t(nw), std::uint16_t(v.height), 3, 0, 0, false);
  GXBindTextureObject(&noise, 0);
  void* spare = CGfx::GetSpareTextureBuffer();
  CopyRegion(spare, v.left, v.top, v.width, v.height, 40, false, false);
  CGfx::CopyFramebufferToTexture(std::uint32_t(v.width), std::uint32_t(v.height), 1, spare, 7);
  CGfx::SetDepthState(true, 7, false);
  BlendAlpha();
  CGxCache::SetTevConstantColor(0, k0);
  CGxCache::SetTevConstantColor(1, k1);
  CGxCache::SetTevConstantColor(2, k2);
  CGxCache::SetTevConstantColor(3, k3);
  IdentityGenerators(2);
  OneStageNoIndirect(2, 2);
  CGxCache::SetTevStageSources(0, 0, 0, kNoChannel);
  CGxCache::SelectTevConstantColor(0, 12);
  CGxCache::SelectTevConstantAlpha(0, 28);
  CGxCache::SetTevStageWords(0, PackTevInputs(15, 8, 14, 15), PackTevInputs(7, 7, 7, 6), kOp, kOp);
  CGxCache::SetTevStageSources(1, 1, 7, kNoChannel);
  CGxCache::SelectTevConstantColor(1, 13);
  CGxCache::SetTevStageWords(1, PackTevInputs(15, 8, 14, 0), PackTevInputs(7, 7, 7, 0),
                             PackTevOperation(0, 0, 1, true, 0), kOp);
  DrawTexturedFan({Corner(0, 0, 0, 0), Corner(w, 0, 1, 0), Corner(w, h, 1, 1), Corner(0, h, 0, 1)}, 0.0f, 2);
  if (qw <= 0 || qh <= 0) {
    GXSetColorWrite(true);
    frameFlags_ |= 0x10;
    view.Restore();
    fog.Restore();
    return;
  }

  // Pass 2: the region's destination alpha through the dark/light palette, added.
  const float rx0 = float(px), rx1 = float(px + qw), rz0 = float(py), rz1 = float(py + qh);
  CopyRegion(spare, v.left + px, v.top + py, qw, qh, 39, false, false);
  if (palette_) palette_->Load();
  CGfx::CopyIndexedFramebufferToTexture(std::uint32_t(qw), std::uint32_t(qh), 9, 0, spare, 7);
  IdentityGenerators(1);
  OneStageNoIndirect(1, 1);
  CGxCache::SetTevStageSources(0, 0, 7, kNoChannel);
  CGxCache::SelectTevConstantColor(0, 14);
  const std::uint32_t colour = IsDstAlphaValid() ? PackTevInputs(15, 8, 14, 15) : PackTevInputs(15, 15, 15, 15);
  CGxCache::SetTevStageWords(0, colour, PackTevInputs(7, 7, 7, 7), kOp, kOp);
  CGfx::SetBlending(1, 1, 1, 0);
  DrawTexturedFan({Corner(rx0, rz0, 0, 0), Corner(rx1, rz0, 1, 0), Corner(rx1, rz1, 1, 1), Corner(rx0, rz1, 0, 1)}, 0.0f, 1);

  // Pass 3: the region's alpha, less k3's share, written back moved by (-o.x, o.y).
  GXSetAlphaWrite(true);
  GXSetColorWrite(false);
  GXSetTevColorRegister(1, GXColor{255, 255, 255, 255});
  CGfx::CopyFramebufferToTexture(std::uint32_t(qw), std::uint32_t(qh), 1, spare, 7);
  CGxCache::SelectTevConstantAlpha(0, 31);
  CGxCache::SetTevStageWords(0, PackTevInputs(15, 15, 15, 15), PackTevInputs(7, 1, 6, 4), kOp,
                             PackTevOperation(1, 0, 0, true, 0));
  CGfx::SetBlending(1, 1, 0, 0);
  const float mx = float(-offset.x), mz = float(offset.y);
  DrawTexturedFan({Corner(rx0 + mx, rz0 + mz, 0, 0), Corner(rx1 + mx, rz0 + mz, 1, 0), Corner(rx1 + mx, rz1 + mz, 1, 1),
                   Corner(rx0 + mx, rz1 + mz, 0, 1)},
                  0.0f, 1);

  // Pass 4: zero alpha over what the move uncovered.
  SPixelRect strips[2];
  const std::int32_t count = UncoveredStrips(px, py, qw, qh, -offset.x, offset.y, strips);
  if (count > 0) {
    OneStageNoIndirect(1, 0);
    CGxCache::SetTevStageSources(0, 0xFF, 0xFF, kNoChannel);
    CGxCache::SetTevStageWords(0, PackTevInputs(15, 15, 15, 15), PackTevInputs(7, 7, 7, 7), kOp, kOp);
    for (std::int32_t i = 0; i < count; ++i) {
      const float a0 = float(strips[i].x), a1 = float(strips[i].x + strips[i].width);
      const float b0 = float(strips[i].y), b1 = float(strips[i].y + strips[i].height);
      DrawTexturedFan({Corner(a0, b0, 0, 0), Corner(a1, b0, 0, 0), Corner(a1, b1, 0, 0), Corner(a0, b1, 0, 0)}, 0.0f, 0);
    }
  }
  GXSetAlphaWrite(false);
  GXSetColorWrite(true);
  frameFlags_ |= 0x10;
  view.Restore();
  fog.Restore();
}

void CZethRenderer::DrawCloudLayers(float strength, const CVector3f& point, const CColor& color) {
  GXSetAlphaWrite(false);
  const SSavedView view;
  const CAABox rect = SetOrthoOverViewport(true, -4096.0f, 4096.0f);
  if (!builtins_[1].IsNull()) {
    if (CTexture* clouds = builtins_[1].GetObjAs<CTexture>()) clouds->BindToSlot(0, 1);
  }
  const CColor zero(0, 0, 0, 0);
  const CColor k[3] = {CColor::Lerp(zero, color, point.y * strength / 3.0f), CColor::Lerp(zero, color, strength / 3.0f),
                       CColor::Lerp(zero, color, strength / 3.0f * (1.0f - point.y))};
  IdentityGenerators(3);
  OneStageNoIndirect(3, 3);
  for (int i = 0; i < 3; ++i) {
    CGxCache::SetTevConstantColor(i, k[i]);
    CGxCache::SetTevStageSources(i, std::uint32_t(i), 0, kNoChannel);
    CGxCache::SelectTevConstantColor(i, std::uint8_t(12 + i));
    CGxCache::SelectTevConstantAlpha(i, std::uint8_t(28 + i));
    CGxCache::SetTevStageWords(i, PackTevInputs(15, 8, 14, i == 0 ? 15 : 0), PackTevInputs(7, 4, 6, 7), kOp, kOp);
  }
  CGxCache::SetAlphaTest(7, 0, 0, 7, 0);
  BlendAlpha();
  CGfx::SetDepthState(false, 3, false);
  SCloudLayerRect r[3];
  for (int i = 0; i < 3; ++i) r[i] = CloudLayerRect(i, point.x, point.y, point.z);
  const float x0 = rect.min.x, x1 = rect.max.x, z0 = rect.max.y, z1 = rect.min.y;
  static const GXVtxDescList kList[] = {{9, 1}, {13, 1}, {14, 1}, {15, 1}, {255, 0}};
  CGxCache::SetVertexDescriptorList(kList);
  CGxCache::Begin(0x98, 0, 4);
  const float corners[4][4] = {{x0, z0, 0, 0}, {x1, z0, 1, 0}, {x0, z1, 0, 1}, {x1, z1, 1, 1}};
  for (const auto& c : corners) {
    GXWritePositionF32x3(c[0], 0.0f, c[1]);
    for (const SCloudLayerRect& l : r) {
      GXWriteTexCoordF32x2(c[2] == 0 ? l.s0 : l.s1, c[3] == 0 ? l.t0 : l.t1);
    }
  }
  CGxCache::End();
  view.Restore();
  CGfx::SetDepthState(true, 3, true);
}

void CZethRenderer::BlurAlphaMask(float strengthX, float strengthY) {
  const SViewport& v = CGfx::GetViewport();
  CGfx::SetProjectionParams(0.0f, 1.0f, 1.0f, 0.0f, -1.0f, 1.0f);
  CGfx::SetIdentityCamera();
  CGfx::SetIdentityModel();
  CGfx::SetDepthState(false, 3, false);
  const std::int32_t hw = std::max(v.width / 2, 1), hh = std::max(v.height / 2, 1);
  const std::int32_t qw = std::max(v.width / 4, 1), qh = std::max(v.height / 4, 1);
  auto* base = static_cast<std::uint8_t*>(CGfx::GetSpareTextureBuffer());
  void* second = base + CGfx::GetSpareTextureSize() / 2;

  // The alpha at half size, added back into the bottom-left corner's alpha.
  CopyRegion(second, v.left, v.top, v.width, v.height, 39, true, true);
  CGfx::CopyFramebufferToTexture(std::uint32_t(hw), std::uint32_t(hh), 1, second, 0);
  GXSetColorWrite(false);
  GXSetAlphaWrite(true);
  IdentityGenerators(1);
  OneStageNoIndirect(1, 1);
  CGxCache::SetColorChannelCount(1);
  CGxCache::SetColorChannelControl(0, false, 0, 1, 0, 0, 2);
  CGxCache::SetTevStageSources(0, 0, 0, 4);
  CGxCache::SetTevStageWords(0, PackTevInputs(15, 15, 15, 15), PackTevInputs(7, 4, 5, 7), kOp, kOp);  // texel x vertex alpha
  CGfx::SetBlending(1, 1, 1, 0);
  const auto quad = [](float x0, float z0, float x1, float z1, float alpha) {
    const std::uint32_t rgba = 0xFFFFFF00u | std::uint32_t(std::clamp(alpha, 0.0f, 1.0f) * 255.0f);
    DrawTexturedFan({Corner(x0, z0, 0, 0), Corner(x1, z0, 1, 0), Corner(x1, z1, 1, 1), Corner(x0, z1, 0, 1)}, 0.0f, 1,
                    true, rgba);
  };
  quad(0.0f, 0.5f, 0.5f, 0.0f, 1.0f);

  // The corner at half size again, spread eight ways, less the unshifted copy: the halo.
  const std::int32_t cornerTop = v.top + v.height - hh;
  const auto spread = [&](float step, float alpha) {
    CopyRegion(second, v.left, cornerTop, hw, hh, 39, true, true);
    CGfx::CopyFramebufferToTexture(std::uint32_t(qw), std::uint32_t(qh), 1, second, 0);
    CGfx::SetBlending(1, 4, 1, 0);
    for (const auto& o : kGlowBlurOffsets) {
      const float dx = o[0] * step * strengthX, dz = o[1] * step * strengthY;
      quad(dx, 0.25f + dz, 0.25f + dx, dz, alpha);
    }
  };
  spread(2.0f / float(v.width), 0.3f);
  CGxCache::SetAlphaTest(4, 0, 0, 7, 0);
  CGfx::SetBlending(3, 1, 1, 0);
  quad(0.0f, 0.25f, 0.25f, 0.0f, 1.0f);
  CGxCache::SetAlphaTest(7, 0, 0, 7, 0);
  // The quarter once more, spread wider.
  CopyRegion(second, v.left, v.top + v.height - qh, qw, qh, 39, false, true);
  CGfx::CopyFramebufferToTexture(std::uint32_t(qw), std::uint32_t(qh), 1, second, 0);
  CGfx::SetBlending(1, 4, 1, 0);
  for (const auto& o : kGlowBlurOffsets) {
    const float step = 1.5f / float(v.width);
    const float dx = o[0] * step * strengthX, dz = o[1] * step * strengthY;
    quad(dx, 0.25f + dz, 0.25f + dx, dz, 0.35f);
  }
  GXSetColorWrite(true);
}

void CZethRenderer::DrawAlphaGlowEffect(float strength, const CColor& color, const SGlowWarpSource& warp,
                                        float warpScale, float xOffset, float yOffset, const CColor& tint) {
  if (!IsDstAlphaValid() || glowCountdown_ == 0 || !glow_) return;
  const SViewport& v = CGfx::GetViewport();
  const std::int32_t qw = std::max(v.width / 4, 1), qh = std::max(v.height / 4, 1);
  if (glow_->Width() != qw || glow_->Height() != qh) return;
  const SSavedView view;
  BlurAlphaMask(strength, strength);
  std::uint32_t size = 0;
  void* glowData = glow_->LockData(&size);
  if (!glowData) {
    view.Restore();
    return;
  }
  CopyRegion(glowData, v.left, v.top + v.height - qh, qw, qh, 39, false, true);
  CGfx::CopyFramebufferToTexture(std::uint32_t(qw), std::uint32_t(qh), 1, glowData, 0);
  CGxCache::SetColorChannelCount(0);
  CGxCache::SetConstantDestinationAlpha(false, 0);
  GXSetAlphaWrite(false);
  const float full[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};  // fan corners in the 0 ... 1 projection
  const auto fan = [&](int coordinates) {
    SFanCorner corners[4];
    for (int i = 0; i < 4; ++i) {
      const float s = full[i][0], t = 1.0f - full[i][1];
      corners[i] = Corner(full[i][0], full[i][1], s, t);
    }
    DrawTexturedFan(corners, 0.0f, coordinates);
  };
  if (warp.flag == 1 && warp.texture) {
    const std::int32_t hw = std::max(v.width / 2, 1), hh = std::max(v.height / 2, 1);
    CGfx::CopyFramebufferToTexture(std::uint32_t(hw), std::uint32_t(hh), 4, CGfx::GetSpareTextureBuffer(), 7);
    warp.texture->BindToSlot(1, 1);
    const SGlowWarpScale scale = GlowWarpScale(warpScale);
    const float c = scale.scale;
    const float rows[2][3] = {{c, 0, xOffset * c}, {0, c, yOffset * c}};
    const float a = float(tint.a) / 255.0f;
    CGxCache::SetTevConstantColor(0, CColor(std::uint8_t(float(tint.r) * a), std::uint8_t(float(tint.g) * a),
                                            std::uint8_t(float(tint.b) * a), std::uint8_t(0.25f * float(tint.a))));
    IdentityGenerators(2);
    CGxCache::SetTevStageCount(2);
    CGxCache::SetTexCoordGeneratorCount(2);
    // Stage 0: the warped copy tinted; stage 1: its alpha masked by the glow.
    CGxCache::SetTevStageSources(0, 0, 7, kNoChannel);
    CGxCache::SelectTevConstantColor(0, 12);
    CGxCache::SelectTevConstantAlpha(0, 28);
    CGxCache::SetTevStageWords(0, PackTevInputs(15, 8, 14, 15), PackTevInputs(7, 7, 7, 6), kOp, kOp);
    WarpStage(1, rows, std::int8_t(std::clamp(scale.exponent, -17, 14)));
    CGxCache::SetTevStageSources(1, 0, 0, kNoChannel);
    CGxCache::SetTevStageWords(1, PackTevInputs(15, 15, 15, 0), PackTevInputs(7, 0, 4, 7), kOp, kOp);
    CGfx::SetBlending(1, 1, 5, 0);
    fan(2);
    EndIndirect();
  } else {
    ConstantTimesTexture(color, PackTevInputs(7, 7, 7, 4));
    CGfx::SetBlending(1, 1, 1, 0);
    fan(1);
  }
  view.Restore();
  CGfx::SetDepthState(true, 3, true);
  glowCountdown_ = 2;
  CGxCache::SetConstantDestinationAlpha(false, 0);
}
