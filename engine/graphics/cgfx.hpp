#pragma once
// The engine's graphics globals: transforms, projection, viewport, lights, simple TEV stages, the
// animation clock, start-up and frames, the immediate-mode stream and screen quads. Main thread
// only.
#include <cstdint>

#include "engine/foundation/matrix.hpp"
#include "engine/foundation/transform.hpp"
#include "engine/foundation/vector_math.hpp"
#include "engine/graphics/color.hpp"

struct SEngineBootContext;
class CTexture;
struct GXFifoObject;

struct SProjectionParams {
  std::int32_t kind = 0;  // low byte 1: perspective frustum; otherwise orthographic
  float left = 0, right = 0, top = 0, bottom = 0, nearZ = 0, farZ = 0;
};

struct SViewport {
  std::int32_t left = 0;
  std::int32_t top = 0;  // top-based, as GX takes it
  std::int32_t width = 640;
  std::int32_t height = 480;
  float halfWidth = 320.0f;
  float halfHeight = 240.0f;
  float depthNear = 0.0f;
  float depthFar = 1.0f;
};

// A quad's screen rectangle for copying what lies under it out of the EFB.
struct SScreenRect {
  std::int32_t valid = 0;
  std::int32_t left = 0, top = 0, width = 0, height = 0;
  std::int32_t copyWidth = 0;  // the width padded to the copy's tile width
  std::int32_t count = 0;
  CVector2f texCoords[4];  // where each point lies in the copy, 0..1
};

struct STevStageDesc {
  std::uint32_t id;
  std::uint32_t colorA, colorB, colorC, colorD;
  std::uint32_t alphaA, alphaB, alphaC, alphaD;
  std::uint32_t colorClamp, colorOp, colorBias, colorScale, colorOutput;
  std::uint32_t alphaClamp, alphaOp, alphaBias, alphaScale, alphaOutput;
};

extern const STevStageDesc TevPassThrough;
extern const STevStageDesc TevRasTimesReg0;
extern const STevStageDesc TevReg0;
extern const STevStageDesc TevModulate;
extern const STevStageDesc TevDecal;
extern const STevStageDesc TevBlend;
extern const STevStageDesc TevReplace;
extern const STevStageDesc TevColorKeepAlphaModulate;
extern const STevStageDesc TevModulateKonstAlpha;
extern const STevStageDesc TevPremultiply;

// The console's render mode layout.
struct SRenderMode {
  std::uint32_t tvMode = 0;
  std::uint16_t fbWidth = 640;
  std::uint16_t efbHeight = 448;
  std::uint16_t xfbHeight = 448;
  std::uint16_t viXOrigin = 0, viYOrigin = 0, viWidth = 640, viHeight = 448;
  std::uint32_t xfbMode = 1;
  std::uint8_t fieldRendering = 0;
  std::uint8_t antiAliasing = 0;
  std::uint8_t samplePattern[12][2]{};
  std::uint8_t verticalFilter[7]{};
};

class CGfx {
 public:
  // Transforms.
  static const CTransform4f& IdentityTransform();
  static void SetModelTransform(const CTransform4f& transform);
  static void SetIdentityModel();
  static void SetCameraTransform(const CTransform4f& transform);
  static void SetIdentityCamera();
  static void RebuildModelView();
  static const CTransform4f& GetModelTransform();
  static const CTransform4f& GetCameraTransform();
  static const float (&GetViewMatrix())[3][4];
  static const float (&GetModelViewMatrix())[3][4];
  static std::uint32_t ModelViewRebuildCount();

  // Projection.
  static void SetPerspectiveFov(float fovDegrees, float aspect, float nearZ, float farZ);
  static void SetProjectionParams(float left, float right, float top, float bottom, float nearZ, float farZ);
  static const SProjectionParams& SaveProjection();
  static void RestoreProjection(const SProjectionParams& params);
  static void LoadProjection();
  static CMatrix4f GetPerspectiveMatrix();
  static CMatrix4f MakePerspectiveMatrix(float fovDegrees, float aspect, float nearZ, float farZ);

  // Viewport and depth.
  static void SetViewport(std::int32_t left, std::int32_t bottom, std::int32_t width, std::int32_t height);
  static void SetScissor(std::int32_t left, std::int32_t bottom, std::int32_t width, std::int32_t height);
  static void SetViewportDepthRange(float nearZ, float farZ);
  static std::int32_t FlipViewportY(std::int32_t y);
  static const SViewport& GetViewport();

  // Pipeline wrappers.
  static void SetDepthState(bool enable, std::uint32_t function, bool update);
  static void SetFaceCulling(std::uint32_t mode);
  static std::uint32_t GetFaceCulling();
  static void SetBlending(std::uint32_t type, std::uint32_t source, std::uint32_t destination, std::uint32_t logicOp);
  static void SetAlphaTest(std::uint32_t comparison0, std::uint8_t reference0, std::uint32_t operation,
                           std::uint32_t comparison1, std::uint8_t reference1);
  static void SetLineThickness(float pixels, std::uint32_t textureOffset);
  static void SetFog(std::uint32_t mode, float start, float end, const CColor& color);
  static void SetClearColor(const CColor& color, float depth);
  static void SetClearColor(const CColor& color);
  static const CColor& GetClearColor();

  // Lighting.
  static void SetAmbientLight(const CColor& color);
  static void TurnOffLights();
  static void UploadLight(int slot, const CLight& light);
  static void SetActiveLightMask(std::uint8_t mask);
  static void EnableLight(int slot);
  static std::uint8_t GetActiveLightMask();
  static std::int32_t GetActiveLightCount();
  static ELightKind GetLightKind(int slot);

  // Simple TEV stages.
  static void ApplyTevStage(int stage, const STevStageDesc& desc);
  static void ResetTevStage(int stage);
  static void InitTevStages();
  static void ResetTevStagesToOne();
  static void SetTevColorRegister(int index, const CColor& color);
  static void LoadProjectiveTextureMatrix(std::uint32_t matrixId);

  // Screen rectangles: four model-space points through the model and camera transforms and the
  // projection to pixels, then the even-aligned, tile-padded box over them inside the viewport.
  // Tile kind 1 pads the copy to 8 pixels, 9 to 2, any other to 4.
  static void ProjectQuadToScreen(SScreenRect& out, const CVector3f (&points)[4], std::uint32_t tileKind);
  static void GetScreenRect(SScreenRect& out, const CVector2i (&pixels)[4], std::uint32_t tileKind);
  static CVector2i ProjectToScreen(const CVector3f& eyePoint);

  // Animation clock.
  static void TickClock();
  static void AdvanceClock(std::int32_t frames);
  static bool TakeClockAdvanced();
  static void SetClockReference(double seconds);
  static void SetClockOverride(const float* const* source);
  static float GetWrappedClockSeconds();
  static std::int32_t GetClockCounter();
  static float GetClockSeconds();

  // Start-up, frames and presentation.
  static bool StartUp(SEngineBootContext& record, bool progressive);
  static void ConfigureVideoMode(bool first, bool progressive);
  static void ApplyRenderMode();
  static void SetDefaultState();
  static void ReissueState();
  static void SetVertexFormats();
  static void SetRenderWidth(std::int32_t width);
  static void ReleaseFrameMemory();
  static bool BeginKitFrame();
  static void BeginFrame();
  static void EndKitFrame();
  static void PresentFrame();
  static bool IsFrameInProgress();
  static void SetFrameMode(std::int32_t mode);
  static std::int32_t GetFrameMode();
  static void PaceFrame();
  static void PaceIdleFrame();
  static void WaitForFrameSlot(std::int64_t periodMicroseconds);
  static void SetArena(void* base);
  static void ResetArena();
  static void* ArenaAlloc(std::uint32_t size);
  static const SRenderMode& GetRenderMode();
  static void* GetXfb(int index);
  static void* GetFifoBase();
  static void* GetSpareTextureBuffer();
  static std::uint32_t GetSpareTextureSize();
  static void* GetCopyDestination();
  static void SetCopyDestination(void* destination);
  static std::uint32_t ArenaBytesUsed();

  // Switches and counters.
  static std::uint32_t GetFrameCount();
  static float GetFramesPerSecond();
  static void SetCopyFilterEnabled(bool on);
  static bool IsCopyFilterEnabled();
  static void SetNormalMatrixEnabled(bool on);
  static void SetProgressive(bool on);
  static bool IsProgressive();
  static bool CanOfferProgressive() { return false; }
  static bool IsProgressiveDefault() { return false; }
  static void GetScreenAdjust(std::int32_t& width, std::int32_t& x, std::int32_t& y);
  static void SetScreenAdjust(std::int32_t width, std::int32_t x, std::int32_t y);
  static void SetClearOnDisplayCopy(bool flag);
  static bool GetClearOnDisplayCopy();
  static void SetImmediateWriterVariant(std::int32_t value);
  static std::uint32_t SetVertexArrays(const void* positions, const void* normals, const void* colors);
  static std::uint32_t ClearVertexArrays();
  static bool EnsureStarted(SEngineBootContext& record);
  static void Shutdown();
  static bool IsStarted();

  // Immediate-mode stream.
  static void ImmBegin(std::uint32_t primitive);
  static void ImmNormal(const CVector3f& normal);
  static void ImmColor(const CColor& color);
  static void ImmColorWord(std::uint32_t rgba);
  static void ImmColorFloats(float r, float g, float b, float a);
  static void ImmTexCoord(float u, float v);
  static void ImmTexCoordVec(const CVector2f& uv) { ImmTexCoord(uv.x, uv.y); }
  static void ImmPosition(float x, float y, float z);
  static void ImmPosition(const CVector3f& p) { ImmPosition(p.x, p.y, p.z); }
  static void ImmVertex(const CVector3f& p) { ImmPosition(p.x, p.y, p.z); }
  static void ImmFlush();
  static void ImmSetupChannels(std::uint32_t flags);
  static std::uint32_t ImmCurrentColorWord();
  static std::uint8_t ImmStreamFlags();
  static void DrawPrimitive(std::uint32_t primitive, const CVector3f* positions, const CVector3f& normal,
                            const CColor& color, std::int32_t count);
  static void DrawScreenQuad(CTexture* texture, std::int32_t x, std::int32_t y, std::int32_t width,
                             std::int32_t height, const CColor& color);

  // Binding earlier EFB copies as textures.
  static void CopyFramebufferToTexture(std::uint32_t width, std::uint32_t height, std::uint32_t format, void* address,
                                       std::uint32_t slot);
  static void CopyIndexedFramebufferToTexture(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                                              std::uint32_t paletteName, void* address, std::uint32_t slot);
  static std::int32_t CopyBytesPerTexel(std::uint32_t format);

  // Tests: the frame pacing's clock and sleep, and a fresh state.
  using SteadyClock = std::int64_t (*)();
  using SleepUntil = void (*)(std::int64_t nanoseconds);
  static void SetPacingClockForTest(SteadyClock clock, SleepUntil sleep);
  static void ResetForTest();
  // The frame-buffer width and EFB height, and a viewport over them.
  static void SetFrameForTest(std::int32_t width, std::int32_t efbHeight);
  // The spare copy buffer without the arena start-up makes (device tests drawing copies).
  static void SetSpareTextureBufferForTest(void* buffer, std::uint32_t size);
};
