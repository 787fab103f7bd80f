// The world renderer's object, its static block, the generated textures, the frame bracket and the
// thin operations; area geometry, sorting and the effects live in their own files.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/model_draw_interim.hpp"
#include "engine/graphics/renderer.hpp"
#include "engine/foundation/gpu_free_queue.hpp"
#include "gx/gx.hpp"

namespace {

// The renderer's static block: 2,000 bytes with a reference count; allocating ignores the size.
constexpr std::size_t kStaticBlockBytes = 2000;
alignas(16) unsigned char g_block[kStaticBlockBytes];
std::int32_t g_blockReferences = 0;
CZethRenderer* g_renderer = nullptr;        // main thread
IWeaponRenderer* g_weaponRenderer = nullptr;  // main thread
static_assert(sizeof(CZethRenderer) <= kStaticBlockBytes, "the renderer must fit its static block");

void* AllocateStaticBlock() {
  ++g_blockReferences;
  return g_block;
}

constexpr const char* kBuiltinNames[7] = {"TXTR_BigRing",    "TXTR_DarkWorldCloud", "TXTR_ScanSweepBar",
                                          "CMDL_FlatSphere", "CMDL_FlatSphereLow",  "CMDL_FlatCylinder",
                                          "CMDL_FlatCylinderLow"};

// Byte offset of texel (x, y) in GX tile order: tiles of tileW x tileH texels, row-major, texels
// row-major inside; bits per texel 4, 8 or 16.
std::size_t TiledOffsetBits(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t tileW,
                            std::uint32_t tileH, std::uint32_t bits) {
  const std::uint32_t tilesPerRow = width / tileW;
  const std::uint32_t tile = (y / tileH) * tilesPerRow + x / tileW;
  const std::uint32_t inside = (y % tileH) * tileW + x % tileW;
  return std::size_t(tile) * 32 + std::size_t(inside) * bits / 8;
}

// A component of the warp map: v x 128 + 128 held to 0..255 (negative results and NaN give 0).
std::uint8_t WarpComponent(float v) {
  const float c = v * 128.0f + 128.0f;
  if (!(c > 0.0f)) return 0;
  return c >= 255.0f ? 255 : std::uint8_t(c);
}

void FillWarpMap(std::uint8_t* data) {
  for (std::uint32_t y = 0; y < 32; ++y) {
    for (std::uint32_t x = 0; x < 32; ++x) {
      CVector2f v(float(x) - 14.0f, float(y) - 14.0f);
      const float r = v.Magnitude();
      v = r <= 14.0f ? v.Normalized() * ((14.0f - r) / 14.0f) : CVector2f(0.0f, 0.0f);
      const std::uint16_t word = std::uint16_t(WarpComponent(v.x) << 8 | WarpComponent(v.y));
      std::memcpy(data + TiledOffsetBits(x, y, 32, 4, 4, 16), &word, 2);
    }
  }
}

void FillFogRamp(std::uint8_t* data) {
  for (std::uint32_t y = 0; y < 256; ++y) {
    for (std::uint32_t x = 0; x < 256; ++x) {
      const float z = float(y * 65536 + x * 256 + 127) / 16777215.0f;
      const float d = 150.0f / (750.0f - 749.8f * z) - 0.2f;
      const float t = std::clamp(3.0f * d / 749.8f, 0.0f, 1.0f);
      const float value = std::min(255.0f, 255.0f * (t * t + t) / 2.0f);
      data[TiledOffsetBits(x, y, 256, 8, 4, 8)] = std::uint8_t(value);
    }
  }
}

void FillSpot(std::uint8_t* data) {
  for (std::uint32_t y = 0; y < 32; ++y) {
    for (std::uint32_t x = 0; x < 32; ++x) {
      const float a = float(x) / 15.5f - 1.0f, b = float(y) / 15.5f - 1.0f;
      const float value = 255.0f * std::clamp(1.0f - (a * a + b * b), 0.0f, 1.0f);
      data[TiledOffsetBits(x, y, 32, 8, 4, 8)] = std::uint8_t(value);
    }
  }
}

// I4 rows of 0 or 15 by a row rule.
template <typename RowBright>
void FillI4Rows(std::uint8_t* data, std::uint32_t size, RowBright bright) {
  for (std::uint32_t y = 0; y < size; ++y) {
    for (std::uint32_t x = 0; x < size; x += 2) {
      data[TiledOffsetBits(x, y, size, 8, 8, 4)] = bright(y) ? 0xFF : 0x00;
    }
  }
}

// Fills a texture through its data lock and tells the emulation the texels changed.
template <typename Fill>
void FillTexture(CTexture& texture, Fill fill) {
  std::uint32_t size = 0;
  auto* data = static_cast<std::uint8_t*>(texture.LockData(&size));
  if (!data) return;
  fill(data);
  GXRuviveInvalidateTexData(data);
}

}  // namespace

CZethRenderer::CZethRenderer(IObjectStore* store, void* owner)
    : owner_(owner),
      store_(store),
      defaultReflection_(7, 4, 4, 1),
      warpMap_(3, 32, 32, 1),
      fogRamp_(1, 256, 256, 1),
      spot_(1, 32, 32, 1),
      step_(0, 16, 16, 1),
      stripe_(0, 8, 8, 1) {
  frustum_.UpdatePerspective(CTransform4f(), 1.5707964f, 1.0f, 1.0f, true, 100.0f);
  viewPlane_ = CPlane(CVector3f(0.0f, 1.0f, 0.0f).Normalized(), 0.0f);
  std::uint32_t size = 0;
  if (void* data = defaultReflection_.LockData(&size)) std::memset(data, 0, std::min<std::uint32_t>(size, 32));
  lightSets_[0] = kNoLightsKey;
  lightSetCount_ = 0;
  if (store_) {
    for (int i = 0; i < 7; ++i) {
      builtins_[i] = store_->GetObj(kBuiltinNames[i]);
      if (builtins_[i].IsNull()) continue;
      builtins_[i].Lock();
      builtinObjects_[i] = builtins_[i].GetObj();
    }
    CToken paletteToken = store_->GetObj("TXTR_DarkLightworldPalette");
    if (!paletteToken.IsNull()) {
      const CTexture* source = paletteToken.GetObjAs<CTexture>();
      if (source && source->Palette()) {
        CTexturePalette* from = source->Palette();
        palette_ = std::make_unique<CTexturePalette>(from->Format(), from->EntryCount());
        std::memcpy(palette_->Entries(), from->Entries(), std::size_t(from->EntryCount()) * 2);
        palette_->Load();
      }
    }
  }
  FillTexture(warpMap_, FillWarpMap);
  FillTexture(fogRamp_, FillFogRamp);
  FillTexture(spot_, FillSpot);
  FillTexture(step_, [](std::uint8_t* d) { FillI4Rows(d, 16, [](std::uint32_t y) { return y >= 8; }); });
  FillTexture(stripe_, [](std::uint8_t* d) { FillI4Rows(d, 8, [](std::uint32_t y) { return (y & 2) == 0; }); });
  g_renderer = this;
  g_weaponRenderer = this;
  ReleaseSortBuckets();
}

CZethRenderer::~CZethRenderer() {
  if (g_renderer == this) {
    g_renderer = nullptr;
    g_weaponRenderer = nullptr;
  }
  ReleaseSortBuckets();
  glow_.reset();
  palette_.reset();
  for (int i = 6; i >= 0; --i) builtins_[i] = CToken();
}

void CZethRenderer::operator delete(void*) { --g_blockReferences; }

CZethRenderer* CreateZethRenderer(IObjectStore* store, void* owner) {
  if (g_renderer) return g_renderer;
  return new (AllocateStaticBlock()) CZethRenderer(store, owner);
}

void DestroyZethRenderer() {
  if (g_renderer) delete g_renderer;
}

CZethRenderer* GetZethRenderer() { return g_renderer; }
IWeaponRenderer* GetWeaponRenderer() { return g_weaponRenderer; }
std::int32_t RendererBlockReferences() { return g_blockReferences; }

// --- The thin operations ---

void CZethRenderer::SetModelMatrix(const CTransform4f& transform) { CGfx::SetModelTransform(transform); }

void CZethRenderer::SetDrawCallback(RendererDrawCallback callback, const void* userData) {
  drawCallback_ = callback;
  drawCallbackData_ = userData;
}

void CZethRenderer::SetViewFromCamera(const CTransform4f& camera) {
  CGfx::SetCameraTransform(camera);
  const CVector3f forward = camera.Column(1);
  viewPlane_ = CPlane(forward, forward.Dot(camera.Translation()));
}

void CZethRenderer::SetPerspectiveProjection(float fovDegrees, float aspect, float nearZ, float farZ) {
  CGfx::SetPerspectiveFov(fovDegrees, aspect, nearZ, farZ);
}

void CZethRenderer::SetPerspectiveFromSize(float fovDegrees, float width, float height, float nearZ, float farZ) {
  // The graphics layer has no aspect correction of its own: its factor is 1.
  CGfx::SetPerspectiveFov(fovDegrees, width / height, nearZ, farZ);
}

CAABox CZethRenderer::SetOrthoOverViewport(bool centred, float nearZ, float farZ) {
  const SViewport& v = CGfx::GetViewport();
  float left = 0.0f, right = float(v.width), top = 0.0f, bottom = float(v.height);
  if (centred) {
    left = float(-(v.width / 2));
    right = float(v.width / 2);
    top = float(v.height / 2);
    bottom = float(-(v.height / 2));
  }
  CGfx::SetProjectionParams(left, right, top, bottom, nearZ, farZ);
  CGfx::SetIdentityCamera();
  CGfx::SetIdentityModel();
  return CAABox(CVector3f(left, bottom, 0.0f), CVector3f(right, top, 0.0f));
}

void CZethRenderer::SetViewportRect(std::int32_t left, std::int32_t bottom, std::int32_t width, std::int32_t height) {
  CGfx::SetViewport(left, bottom, width, height);
  CGfx::SetScissor(left, bottom, width, height);
}

void CZethRenderer::SetDepthTestWrite(bool test, bool write) { CGfx::SetDepthState(test, 3, write); }

void CZethRenderer::BlendAddAlpha() { CGfx::SetBlending(1, 4, 1, 0); }
void CZethRenderer::BlendAlpha() { CGfx::SetBlending(1, 4, 5, 0); }
void CZethRenderer::BlendNoColor() { CGfx::SetBlending(1, 0, 1, 0); }
void CZethRenderer::BlendMultiply() { CGfx::SetBlending(1, 0, 2, 0); }
void CZethRenderer::BlendInvert() { CGfx::SetBlending(1, 3, 0, 0); }
void CZethRenderer::BlendLogicInvCopy() { CGfx::SetBlending(2, 1, 0, 12); }
void CZethRenderer::BlendOpaque() { CGfx::SetBlending(1, 1, 0, 0); }
void CZethRenderer::BlendAddDstColor() { CGfx::SetBlending(1, 2, 1, 0); }

void CZethRenderer::SetRenderOption(std::int32_t option, std::int32_t value) {
  if (option == 0) option0_ = value != 0;
  else if (option == 1) option1_ = value;
  else if (option == 2) frameFlags_ = std::uint8_t(value != 0 ? frameFlags_ | 0x20 : frameFlags_ & ~0x20);
}

void CZethRenderer::BeginFrameDraw() {
  const SRenderMode& mode = CGfx::GetRenderMode();
  CGfx::SetCopyFilterEnabled(true);
  CGfx::SetViewport(0, 0, mode.fbWidth, mode.efbHeight);
  CGfx::SetClearColor(CColor::FromWord(0));
  CGfx::SetFaceCulling(1);
  CGfx::SetDepthState(true, 3, true);
  CGfx::SetBlending(1, 4, 5, 0);
  CGfx::SetPerspectiveFov(75.0f, 1.3333334f, 1.0f, 4096.0f);
  CGfx::SetIdentityModel();
  if (!CGfx::TakeClockAdvanced()) CGfx::TickClock();
  if (glowCountdown_ != 0) {
    if (glowCountdown_-- == 1 && glow_) {
      std::uint32_t size = 0;
      if (void* data = glow_->LockData(&size)) GXRuviveInvalidateTexData(data);
      glow_.reset();
    }
  }
  const std::uint8_t old = frameFlags_;
  frameFlags_ = std::uint8_t((frameFlags_ & ~0x08) | ((old >> 2) & 1) << 3);
  if (!(old & 0x40)) frameFlags_ &= std::uint8_t(~0x44);
  GXSetPixelFmt((old & 0x04) ? 1 : 0, 0);
  if (frameFlags_ & 0x10) frameFlags_ &= std::uint8_t(~0x10);
  else GXSetAlphaWrite(true);
  CGxCache::SetConstantDestinationAlpha(true, 0);
}

void CZethRenderer::EndFrameDraw() {
  frameFlags_ = std::uint8_t(CGfx::GetClearOnDisplayCopy() ? frameFlags_ & ~0x40 : frameFlags_ | 0x40);
  CGfx::PresentFrame();
  if (reflectionIdle_ < 2) ++reflectionIdle_;
  else reflection_.reset();
  CGfx::SetClearColor(CColor::FromWord(0));
}

void CZethRenderer::BeginImmediate(std::uint32_t primitive, std::int32_t vertexCount) {
  CGxCache::SetColorChannelControl(0, false, 0, 1, 0, 0, 2);
  CGxCache::SetColorChannelCount(1);
  CGxCache::SetTexCoordGeneratorCount(0);
  CGxCache::SetTevStageCount(1);
  CGxCache::SetTevStageSources(0, 0xFF, 0xFF, 4);
  CGxCache::SetTevStageColorInputs(0, 15, 15, 15, 10);
  CGxCache::SetTevStageAlphaInputs(0, 7, 7, 7, 5);
  CGxCache::SetStandardTevOps(0);
  immRemaining_ = vertexCount;
  CGxCache::SetVertexDescriptor(9, 1);
  CGxCache::SetVertexDescriptor(10, 1);
  CGxCache::SetVertexDescriptor(11, 1);
  CGxCache::Begin(primitive, 0, std::uint16_t(std::max(vertexCount, 0)));
}

void CZethRenderer::ImmVertex(const CVector3f& position) {
  GXWritePositionF32x3(position.x, position.y, position.z);
  GXWriteNormalF32x3(immNormal_.x, immNormal_.y, immNormal_.z);
  GXWriteColorRGBA8(immColor_.RGBA());
  --immRemaining_;
}

void CZethRenderer::ImmColorRGBA(float r, float g, float b, float a) { immColor_ = CColor(r, g, b, a); }

void CZethRenderer::EndImmediate() {
  while (immRemaining_ > 0) ImmVertex(CVector3f(0.0f, 0.0f, 0.0f));
  CGxCache::End();
}

void CZethRenderer::SetAmbientLight(const CColor& color) { CGfx::SetAmbientLight(color); }

CColor CZethRenderer::DrawDebugText(const char*, std::int32_t, std::int32_t) { return CColor::White(); }

float CZethRenderer::FrameRate() { return CGfx::GetFramesPerSecond(); }

void CZethRenderer::RenderReflectionTexture(ReflectionDrawCallback callback, void* userData, bool clear) {
  if (!(frameFlags_ & 1)) return;
  frameFlags_ &= std::uint8_t(~1);
  reflectionIdle_ = 0;
  if (!reflection_) reflection_ = std::make_unique<CTexture>(7, 128, 128, 1);
  const SViewport saved = CGfx::GetViewport();
  const std::int32_t height = CGfx::GetRenderMode().efbHeight;
  CGfx::SetViewport(0, height - 256, 256, 256);
  CGfx::SetScissor(0, height - 256, 256, 256);
  GXSetTextureCopySource(0, 0, 256, 256);
  GXSetTextureCopyTarget(128, 128, 4, 1);
  CGfx::SetDepthState(true, 3, true);
  GXCopyToTexture(CGfx::GetSpareTextureBuffer(), 1);
  if (callback) callback(userData, nullptr);
  std::uint32_t size = 0;
  GXCopyToTexture(reflection_->LockData(&size), clear ? 1 : 0);
  const std::int32_t bottom = height - saved.top - saved.height;
  CGfx::SetViewport(saved.left, bottom, saved.width, saved.height);
  CGfx::SetScissor(saved.left, bottom, saved.width, saved.height);
}

CTexture* CZethRenderer::GetReflectionTexture() {
  frameFlags_ |= 1;
  reflectionIdle_ = 0;
  return reflection_ ? reflection_.get() : &defaultReflection_;
}

void CZethRenderer::RecordReflectionPoint(const CVector3f& point, float distance) {
  if (reflectionPoint_.recorded && !(distance < reflectionPoint_.distance)) return;
  reflectionPoint_ = SReflectionPoint{point, distance, true};
}

void CZethRenderer::SetModelLayerFlags(std::uint32_t flags) {
  SetModelLayerFlag((flags & 1) != 0);
  frameFlags_ = std::uint8_t((flags & 2) ? frameFlags_ | 0x02 : frameFlags_ & ~0x02);
}

void CZethRenderer::DrawModelWithFlags(const void*, CModel* model, const CModelFlags& flags) {
  CGfx::SetDepthState(true, (flags.flags & 1) ? 3 : 7, (flags.flags & 2) != 0);
  DrawModel(model, flags);
}

void CZethRenderer::SetFog(std::uint32_t mode, float start, float end, const CColor& color) {
  CGfx::SetFog((frameFlags_ & 0x20) ? 0 : mode, start, end, color);
}

void CZethRenderer::SetSurfaceVertexMode(std::int32_t mode) {
  requestedSurfaceMode_ = mode;
  if (mode == 0) SetSurfaceVertexState(0);
}

void CZethRenderer::SetTevRegister1Color(const CColor& color) { GXSetTevColorRegister(2, GXColor{color.r, color.g, color.b, color.a}); }

void CZethRenderer::SetGeometryGreyLevel(float level) {
  const float scaled = level * 255.0f;
  std::uint32_t g = 0;
  if (scaled > 0.0f) g = scaled >= 255.0f ? 255u : std::uint32_t(scaled);
  tint_ = 0xFF000000u + g * 0x010101u;
}

void CZethRenderer::BeginDstAlphaPass(std::uint8_t alpha) {
  frameFlags_ |= 0x04;
  GXSetAlphaWrite(true);
  CGxCache::SetConstantDestinationAlpha(true, alpha);
}

void CZethRenderer::EndDstAlphaPass() {
  GXSetAlphaWrite(false);
  CGxCache::SetConstantDestinationAlpha(true, 0);
}

void CZethRenderer::CopyEfbRegion(void* destination, std::int32_t formatIndex, std::int32_t x, std::int32_t y,
                                  std::int32_t width, std::int32_t height) {
  const auto even = [](std::int32_t v) { return v & ~1; };
  const auto size = [](std::int32_t v) { return v < 9 ? 8 : v & ~1; };
  const std::uint16_t w = std::uint16_t(size(width)), h = std::uint16_t(size(height));
  GXSetTextureCopySource(std::uint16_t(even(x)), std::uint16_t(even(y)), w, h);
  static constexpr std::uint32_t kFormats[3] = {39, 19, 58};
  if (formatIndex < 0 || formatIndex > 2) return;
  GXSetTextureCopyTarget(w, h, kFormats[formatIndex], 0);
  GXCopyToTexture(destination, 0);
}
