#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/graphics/gfx_state_internal.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "gx/gx.hpp"
#include "gx/gx_types.hpp"
#include "os/mtx.hpp"

using gfx_detail::G;

namespace gfx_detail {
SGfxGlobals& G() {
  static SGfxGlobals globals;
  return globals;
}
}  // namespace gfx_detail

namespace {

GXColor ToGx(const CColor& c) { return GXColor{c.r, c.g, c.b, c.a}; }

void Multiply34(const float a[3][4], const float b[3][4], float out[3][4]) {
  float r[3][4];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) {
      r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + (j == 3 ? a[i][3] : 0.0f);
    }
  }
  std::memcpy(out, r, sizeof(r));
}

CVector3f ViewPoint(const CVector3f& p) {
  const float(&v)[3][4] = G().view;
  return {v[0][0] * p.x + v[0][1] * p.y + v[0][2] * p.z + v[0][3],
          v[1][0] * p.x + v[1][1] * p.y + v[1][2] * p.z + v[1][3],
          v[2][0] * p.x + v[2][1] * p.y + v[2][2] * p.z + v[2][3]};
}
CVector3f ViewDirection(const CVector3f& d) {
  const float(&v)[3][4] = G().view;
  return {v[0][0] * d.x + v[0][1] * d.y + v[0][2] * d.z, v[1][0] * d.x + v[1][1] * d.y + v[1][2] * d.z,
          v[2][0] * d.x + v[2][1] * d.y + v[2][2] * d.z};
}

std::int32_t EfbHeight() { return CGfx::GetRenderMode().efbHeight; }

void ApplyStage(int stage, const STevStageDesc& d) {
  CGxCache::SetTevStageColorInputs(stage, d.colorA, d.colorB, d.colorC, d.colorD);
  CGxCache::SetTevStageAlphaInputs(stage, d.alphaA, d.alphaB, d.alphaC, d.alphaD);
  CGxCache::SetTevStageColorOperation(stage, d.colorOp, d.colorBias, d.colorScale, d.colorClamp != 0, d.colorOutput);
  CGxCache::SetTevStageAlphaOperation(stage, d.alphaOp, d.alphaBias, d.alphaScale, d.alphaClamp != 0, d.alphaOutput);
  CGxCache::SelectTevConstantColor(stage, 0);
  CGxCache::SelectTevConstantAlpha(stage, 0);
}

void RecountTevStages() {
  G().tevStageCount = 1 + (G().tevStageUsed[1] ? 1 : 0);
  CGxCache::SetTevStageCount(std::uint8_t(G().tevStageCount));
}

void GxProjectionMatrix(const SProjectionParams& p, float out[4][4]) {
  if ((p.kind & 0xFF) == 1) MtxMakeFrustum(out, p.top, p.bottom, p.left, p.right, p.nearZ, p.farZ);
  else MtxMakeOrtho(out, p.top, p.bottom, p.left, p.right, p.nearZ, p.farZ);
}

}  // namespace

const STevStageDesc TevPassThrough = {0, 15, 15, 15, 10, 7, 7, 7, 5, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0};

const CTransform4f& CGfx::IdentityTransform() { return kIdentityTransform; }

void CGfx::SetModelTransform(const CTransform4f& transform) {
  const bool identity = &transform == &kIdentityTransform;
  if (identity && G().modelIsIdentity) return;
  G().modelIsIdentity = identity;
  G().model = transform;
  RebuildModelView();
}

void CGfx::SetIdentityModel() {
  if (G().modelIsIdentity) return;
  G().model = kIdentityTransform;
  G().modelIsIdentity = true;
  RebuildModelView();
}

void CGfx::SetCameraTransform(const CTransform4f& transform) {
  G().camera = transform;
  const CVector3f x = transform.Column(0), y = transform.Column(1), z = transform.Column(2);
  const CVector3f p = transform.Translation();
  const float rotation[3][3] = {{x.x, x.y, x.z}, {z.x, z.y, z.z}, {-y.x, -y.y, -y.z}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) G().view[i][j] = rotation[i][j];
    G().view[i][3] = -(rotation[i][0] * p.x + rotation[i][1] * p.y + rotation[i][2] * p.z);
  }
  RebuildModelView();
}

void CGfx::SetIdentityCamera() { SetCameraTransform(kIdentityTransform); }

void CGfx::RebuildModelView() {
  auto& g = G();
  ++g.modelViewRebuilds;
  if (g.modelIsIdentity) std::memcpy(g.modelView, g.view, sizeof(g.view));
  else Multiply34(g.view, g.model.m, g.modelView);
  GXLoadPositionMatrix(g.modelView, 0);
  if (!g.normalMatrixEnabled) return;
  float inverseTranspose[3][4];
  if (MtxInverseTranspose34(g.modelView, inverseTranspose)) std::memcpy(g.normalMatrix, inverseTranspose, sizeof(inverseTranspose));
  GXLoadNormalMatrix(g.normalMatrix, 0);
}

const CTransform4f& CGfx::GetModelTransform() { return G().model; }
const CTransform4f& CGfx::GetCameraTransform() { return G().camera; }
const float (&CGfx::GetViewMatrix())[3][4] { return G().view; }
const float (&CGfx::GetModelViewMatrix())[3][4] { return G().modelView; }
std::uint32_t CGfx::ModelViewRebuildCount() { return G().modelViewRebuilds; }

void CGfx::SetPerspectiveFov(float fovDegrees, float aspect, float nearZ, float farZ) {
  const float t = static_cast<float>(std::tan(double(fovDegrees * 0.017453292f * 0.5f)));
  SProjectionParams& p = G().projection;
  p.right = aspect * nearZ * t;
  p.left = -p.right;
  p.top = nearZ * t;
  p.bottom = -p.top;
  p.nearZ = nearZ;
  p.farZ = farZ;
  p.kind = 1;
  LoadProjection();
}

void CGfx::SetProjectionParams(float left, float right, float top, float bottom, float nearZ, float farZ) {
  G().projection = SProjectionParams{0, left, right, top, bottom, nearZ, farZ};
  LoadProjection();
}

const SProjectionParams& CGfx::SaveProjection() { return G().projection; }

void CGfx::RestoreProjection(const SProjectionParams& params) {
  G().projection = params;
  LoadProjection();
}

void CGfx::LoadProjection() {
  const SProjectionParams& p = G().projection;
  // A projection with an empty extent (the start-up one before the game sets near and far) would
  // divide by zero: nothing is sent until a real one arrives.
  if (p.left == p.right || p.top == p.bottom || p.nearZ == p.farZ) return;
  float matrix[4][4];
  GxProjectionMatrix(p, matrix);
  GXSetProjectionMatrix(matrix, (p.kind & 0xFF) == 1 ? 0 : 1);
}

namespace {
CMatrix4f PerspectiveForm(float n, float f, float l, float r, float t, float b) {
  return CMatrix4f(2 * n / (r - l), -(r + l) / (r - l), 0, 0,  //
                   0, -(t + b) / (t - b), 2 * n / (t - b), 0,  //
                   0, (f + n) / (f - n), 0, -2 * f * n / (f - n),  //
                   0, 1, 0, 0);
}
}  // namespace

CMatrix4f CGfx::GetPerspectiveMatrix() {
  const SProjectionParams& p = G().projection;
  return PerspectiveForm(p.nearZ, p.farZ, p.left, p.right, p.top, p.bottom);
}

CMatrix4f CGfx::MakePerspectiveMatrix(float fovDegrees, float aspect, float nearZ, float farZ) {
  const float t = static_cast<float>(std::tan(double(fovDegrees * 0.017453292f * 0.5f)));
  const float right = aspect * nearZ * t, top = nearZ * t;
  return PerspectiveForm(nearZ, farZ, -right, right, top, -top);
}

void CGfx::SetViewport(std::int32_t left, std::int32_t bottom, std::int32_t width, std::int32_t height) {
  SViewport& v = G().viewport;
  v.left = left;
  v.top = EfbHeight() - bottom - height;
  v.width = width;
  v.height = height;
  v.halfWidth = float(width / 2);
  v.halfHeight = float(height / 2);
  GXSetViewportRect(float(v.left), float(v.top), float(width), float(height), v.depthNear, v.depthFar);
}

void CGfx::SetScissor(std::int32_t left, std::int32_t bottom, std::int32_t width, std::int32_t height) {
  GXSetScissorRect(std::uint32_t(left), std::uint32_t(EfbHeight() - bottom - height), std::uint32_t(width),
                   std::uint32_t(height));
}

void CGfx::SetViewportDepthRange(float nearZ, float farZ) {
  SViewport& v = G().viewport;
  v.depthNear = nearZ;
  v.depthFar = farZ;
  GXSetViewportRect(float(v.left), float(v.top), float(v.width), float(v.height), nearZ, farZ);
}

std::int32_t CGfx::FlipViewportY(std::int32_t y) { return EfbHeight() - y - G().viewport.height; }
const SViewport& CGfx::GetViewport() { return G().viewport; }

void CGfx::SetDepthState(bool enable, std::uint32_t function, bool update) {
  G().depthFunction = function;
  CGxCache::SetDepthState(enable, function, update);
}

void CGfx::SetFaceCulling(std::uint32_t mode) {
  G().cullMode = mode;
  GXSetCullFaces(mode);
}
std::uint32_t CGfx::GetFaceCulling() { return G().cullMode; }

void CGfx::SetBlending(std::uint32_t type, std::uint32_t source, std::uint32_t destination, std::uint32_t logicOp) {
  CGxCache::SetBlendMode(type, source, destination, logicOp);
}

void CGfx::SetAlphaTest(std::uint32_t comparison0, std::uint8_t reference0, std::uint32_t operation,
                        std::uint32_t comparison1, std::uint8_t reference1) {
  CGxCache::SetAlphaTest(comparison0, reference0, operation, comparison1, reference1);
}

void CGfx::SetLineThickness(float pixels, std::uint32_t textureOffset) {
  const float sixths = pixels * 6.0f;
  CGxCache::SetLineWidth(!(sixths > 0.0f) ? 0 : sixths >= 255.0f ? 255 : std::uint8_t(sixths), textureOffset);
}

void CGfx::SetFog(std::uint32_t mode, float start, float end, const CColor& color) {
  CGxCache::SetFog(mode, start, end, G().projection.nearZ, G().projection.farZ, color);
}

void CGfx::SetClearColor(const CColor& color, float depth) {
  G().clearColor = color;
  const double scaled = double(depth) * 0xFFFFFF;
  G().clearDepth = scaled > 0.0 ? (scaled >= 0xFFFFFF ? 0xFFFFFFu : std::uint32_t(scaled)) : 0u;
  GXSetCopyClearValues(ToGx(color), G().clearDepth);
}

void CGfx::SetClearColor(const CColor& color) {
  G().clearColor = color;
  GXSetCopyClearValues(ToGx(color), G().clearDepth);
}

const CColor& CGfx::GetClearColor() { return G().clearColor; }

void CGfx::SetAmbientLight(const CColor& color) {
  CGxCache::SetChannelAmbientColor(0, color);
  CGxCache::SetChannelAmbientColor(1, color);
}

void CGfx::TurnOffLights() {
  G().lightCount = 0;
  G().lightMask = 0;
  CGxCache::SetColorChannelControl(0, false, 0, 0, 0, 0, 2);
  CGxCache::SetColorChannelControl(1, false, 0, 0, 0, 0, 2);
}

void CGfx::UploadLight(int slot, const CLight& light) {
  static GXLightObject objects[8];
  slot &= 7;
  GXLightObject* object = &objects[slot];
  const CVector3f position = ViewPoint(light.Position());
  const CVector3f direction = ViewDirection(light.Direction());
  switch (light.Kind()) {
    case ELightKind::Spot:
      GXSetLightPosition(object, position.x, position.y, position.z);
      GXSetLightDirection(object, direction.x, direction.y, direction.z);
      GXSetLightAttenuation(object, 1.0f, 0.0f, 0.0f, light.K0(), light.K1(), light.K2());
      GXSetLightSpotCutoff(object, light.SpotCutoff(), 3);
      break;
    case ELightKind::Directional: {
      const CVector3f placed = direction * -1048576.0f;
      GXSetLightDirection(object, direction.x, direction.y, direction.z);
      GXSetLightPosition(object, placed.x, placed.y, placed.z);
      GXSetLightAttenuation(object, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
      break;
    }
    case ELightKind::Custom:
    case ELightKind::Ranged:
      GXSetLightPosition(object, position.x, position.y, position.z);
      GXSetLightDirection(object, direction.x, direction.y, direction.z);
      GXSetLightAttenuation(object, light.A0(), light.A1(), light.A2(), light.K0(), light.K1(), light.K2());
      break;
    case ELightKind::Point:
    case ELightKind::LocalAmbient:
      GXSetLightPosition(object, position.x, position.y, position.z);
      GXSetLightAttenuation(object, 1.0f, 0.0f, 0.0f, light.K0(), light.K1(), light.K2());
      break;
  }
  GXSetLightColor(object, ToGx(light.Color()));
  GXLoadLightToSlot(object, 1u << slot);
  G().lightKinds[slot] = light.Kind();
}

void CGfx::SetActiveLightMask(std::uint8_t mask) {
  const bool lit = mask != 0;
  CGxCache::SetColorChannelControl(0, lit, 0, gfx_detail::ImmStreamHasColors() ? 1 : 0, mask, lit ? 2 : 0,
                                   lit ? 1 : 2);
  G().lightMask = mask;
  G().lightCount = std::popcount(mask);
}

void CGfx::EnableLight(int slot) {
  CGxCache::SetColorChannelCount(1);
  const std::uint8_t bit = std::uint8_t(1u << (slot & 7));
  if (!(G().lightMask & bit)) {
    G().lightMask |= bit;
    CGxCache::SetColorChannelControl(0, true, 0, 0, G().lightMask, 2, 1);
    ++G().lightCount;
  }
  G().savedLightMask = G().lightMask;
}

std::uint8_t CGfx::GetActiveLightMask() { return G().lightMask; }
std::int32_t CGfx::GetActiveLightCount() { return G().lightCount; }
ELightKind CGfx::GetLightKind(int slot) { return G().lightKinds[slot & 7]; }

void CGfx::ApplyTevStage(int stage, const STevStageDesc& desc) {
  if (&desc == &TevPassThrough) {
    ResetTevStage(stage);
    return;
  }
  ApplyStage(stage, desc);
  G().tevStageUsed[stage & 1] = true;
  RecountTevStages();
}

void CGfx::ResetTevStage(int stage) {
  ApplyStage(stage, TevPassThrough);
  G().tevStageUsed[stage & 1] = false;
  RecountTevStages();
}

void CGfx::InitTevStages() {
  G().tevStageUsed[0] = G().tevStageUsed[1] = true;
  G().tevStageCount = 2;
  ResetTevStage(0);
  ResetTevStage(1);
  G().tevStageUsed[0] = G().tevStageUsed[1] = false;
  RecountTevStages();
}

void CGfx::ResetTevStagesToOne() {
  G().tevStageUsed[0] = G().tevStageUsed[1] = false;
  ApplyStage(0, TevPassThrough);
  G().tevStageCount = 1;
  CGxCache::SetTevStageCount(1);
}

void CGfx::SetTevColorRegister(int index, const CColor& color) { GXSetTevColorRegister(index + 1, ToGx(color)); }

void CGfx::LoadProjectiveTextureMatrix(std::uint32_t matrixId) {
  float p[4][4];
  GxProjectionMatrix(G().projection, p);
  float t[3][4];
  for (int j = 0; j < 4; ++j) {
    t[0][j] = 0.5f * (p[0][j] + p[3][j]);
    t[1][j] = 0.5f * (p[3][j] - p[1][j]);
    t[2][j] = p[3][j];
  }
  const float(&m)[3][4] = G().modelView;
  float out[3][4];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) {
      out[i][j] = t[i][0] * m[0][j] + t[i][1] * m[1][j] + t[i][2] * m[2][j] + (j == 3 ? t[i][3] : 0.0f);
    }
  }
  GXLoadTextureMatrix(&out[0][0], matrixId, 0);
}

CVector2i CGfx::ProjectToScreen(const CVector3f& eyePoint) {
  const SViewport& v = G().viewport;
  const CVector3f ndc = GetPerspectiveMatrix().ProjectPoint(eyePoint);
  return {std::int32_t(ndc.x * v.halfWidth + v.halfWidth), std::int32_t(-ndc.y * v.halfHeight + v.halfHeight)};
}

void CGfx::ProjectQuadToScreen(SScreenRect& out, const CVector3f (&points)[4], std::uint32_t tileKind) {
  out = SScreenRect{};
  const CTransform4f& camera = G().camera;
  const CVector3f eye = camera.Translation();
  CVector2i pixels[4];
  for (int i = 0; i < 4; ++i) {
    const CVector3f world = G().model * points[i];
    const CVector3f local = camera.InverseRotateVector(world - eye);
    // Y is depth in camera space; behind the near plane or past the far one, there is no rectangle.
    if (local.y < G().projection.nearZ || local.y > G().projection.farZ) return;
    pixels[i] = ProjectToScreen(local);
  }
  GetScreenRect(out, pixels, tileKind);
}

void CGfx::GetScreenRect(SScreenRect& out, const CVector2i (&pixels)[4], std::uint32_t tileKind) {
  out = SScreenRect{};
  const SViewport& v = G().viewport;
  std::int32_t minX = pixels[0].x, minY = pixels[0].y, maxX = pixels[0].x, maxY = pixels[0].y;
  for (const CVector2i& p : pixels) {
    minX = std::min(minX, p.x);
    minY = std::min(minY, p.y);
    maxX = std::max(maxX, p.x);
    maxY = std::max(maxY, p.y);
  }
  auto downEven = [](std::int32_t x) { return x & ~1; };
  auto upEven = [](std::int32_t x) { return (x + 1) & ~1; };
  minX = downEven(minX);
  minY = downEven(minY);
  maxX = downEven(maxX) + 2;
  maxY = downEven(maxY) + 2;
  const std::int32_t right = v.left + v.width, bottomEdge = v.top + v.height;
  if (!(minX < right && v.left < maxX && minY < bottomEdge && v.top < maxY)) return;

  const std::int32_t tile = tileKind == 1 ? 8 : tileKind == 9 ? 2 : 4;
  const std::int32_t x0 = std::max(v.left, minX);
  const std::int32_t x1 = upEven(std::min(right, maxX));
  const std::int32_t copyWidth = (x1 - (x0 | 1) + tile) / tile * tile;
  std::int32_t left = downEven(x0);
  if (left + copyWidth > right) left = right - copyWidth;
  const std::int32_t y0 = downEven(std::max(v.top, minY));
  const std::int32_t bottom = upEven(std::min(bottomEdge, maxY));

  out.valid = 1;
  out.left = left;
  out.top = y0;
  out.width = x1 - left;
  out.height = bottom - y0;
  out.copyWidth = copyWidth;
  out.count = 4;
  const float spanX = float(copyWidth - 1), spanY = float(bottom - (y0 | 1));
  for (int i = 0; i < 4; ++i) {
    out.texCoords[i] = {spanX > 0 ? float(pixels[i].x - left) / spanX : 0.0f,
                        spanY > 0 ? float(pixels[i].y - y0) / spanY : 0.0f};
  }
}

void CGfx::TickClock() {
  G().clockCounter = (G().clockCounter + 1) % 54000;
  G().clockSeconds = float(G().clockCounter) / 60.0f;
}

void CGfx::AdvanceClock(std::int32_t frames) {
  std::int64_t counter = (std::int64_t(G().clockCounter) + frames) % 54000;
  if (counter < 0) counter += 54000;
  G().clockCounter = std::int32_t(counter);
  G().clockSeconds = float(G().clockCounter) / 60.0f;
  G().clockAdvanced = true;
}

bool CGfx::TakeClockAdvanced() {
  const bool advanced = G().clockAdvanced;
  G().clockAdvanced = false;
  return advanced;
}

void CGfx::SetClockReference(double seconds) { G().clockReference = seconds; }
void CGfx::SetClockOverride(const float* const* source) { G().clockOverride = source; }

float CGfx::GetWrappedClockSeconds() {
  if (G().clockOverride && *G().clockOverride) return **G().clockOverride;
  if (G().clockReference > 0.0) {
    double seconds = double(G().clockSeconds) - G().clockReference;
    if (seconds < 0.0) seconds += 900.0;
    return float(seconds);
  }
  return G().clockSeconds;
}

std::int32_t CGfx::GetClockCounter() { return G().clockCounter; }
float CGfx::GetClockSeconds() { return G().clockSeconds; }

void CGfx::SetDefaultState() {
  auto& g = G();
  for (ELightKind& kind : g.lightKinds) kind = ELightKind::Directional;
  g.lightMask = 0;
  SetDepthState(false, g.depthFunction, false);
  SetFaceCulling(0);
  SetAmbientLight(CColor(0.2f, 0.2f, 0.2f, 1.0f));
  g.modelIsIdentity = false;
  SetIdentityCamera();
  SetIdentityModel();
  SetViewport(0, 0, g.viewport.width, g.viewport.height);
  SetPerspectiveFov(60.0f, float(g.viewport.width) / float(g.viewport.height), g.projection.nearZ, g.projection.farZ);
  SetClearColor(g.clearColor, 1.0f);
  CGxCache::SetChannelMaterialColor(0, CColor::White());
}

void CGfx::ReissueState() {
  auto& g = G();
  SetViewportDepthRange(0.0f, 1.0f);
  g.modelIsIdentity = false;
  const CTransform4f model = g.model;
  SetModelTransform(model);
  const CTransform4f camera = g.camera;
  SetCameraTransform(camera);
  SetDepthState(false, g.depthFunction, false);
  SetFaceCulling(g.cullMode);
  // The stored viewport is top-based; SetViewport takes a bottom, so it is turned back first.
  const SViewport v = g.viewport;
  SetViewport(v.left, EfbHeight() - v.top - v.height, v.width, v.height);
  LoadProjection();
  TurnOffLights();
  SetVertexFormats();
}

// Inputs: colour CPREV 0, APREV 1, C0 2, A0 3, TEXC 8, TEXA 9, RASC 10, RASA 11, ONE 12, ZERO 15;
// alpha APREV 0, A0 1, TEXA 4, RASA 5, KONST 6, ZERO 7.
#define ZK2_TEV_PRESET(name, id, ca, cb, cc, cd, aa, ab, ac, ad) \
  const STevStageDesc name = {id, ca, cb, cc, cd, aa, ab, ac, ad, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0};
ZK2_TEV_PRESET(TevRasTimesReg0, 1, 15, 10, 2, 15, 7, 5, 1, 7)
ZK2_TEV_PRESET(TevReg0, 2, 15, 15, 15, 2, 7, 7, 7, 1)
ZK2_TEV_PRESET(TevModulate, 3, 15, 10, 8, 15, 7, 5, 4, 7)
ZK2_TEV_PRESET(TevDecal, 4, 10, 8, 9, 15, 7, 7, 7, 5)
ZK2_TEV_PRESET(TevBlend, 5, 10, 12, 8, 15, 7, 4, 5, 7)
ZK2_TEV_PRESET(TevReplace, 6, 15, 15, 15, 8, 7, 7, 7, 4)
ZK2_TEV_PRESET(TevColorKeepAlphaModulate, 8, 15, 15, 15, 10, 7, 4, 5, 7)
ZK2_TEV_PRESET(TevModulateKonstAlpha, 9, 15, 8, 10, 15, 7, 6, 5, 7)
ZK2_TEV_PRESET(TevPremultiply, 10, 15, 0, 1, 15, 7, 7, 7, 0)
#undef ZK2_TEV_PRESET
