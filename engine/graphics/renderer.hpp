#pragma once
// The engine's one world renderer: the renderer interface every game-side draw goes through, the
// weapon view particle weapons hand their generators to, and CZethRenderer, which owns the area
// geometry records, the per-frame sort buckets, the frame's lights and light sets, the generated
// effect textures and the frame flags. Main thread only.
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "engine/foundation/basics.hpp"
#include "engine/foundation/geometry.hpp"
#include "engine/foundation/object_pool.hpp"
#include "engine/foundation/transform.hpp"
#include "engine/foundation/vector_math.hpp"
#include "engine/graphics/color.hpp"
#include "engine/graphics/fog_volumes.hpp"
#include "engine/graphics/model_effects.hpp"
#include "engine/graphics/model_flags.hpp"
#include "engine/graphics/screen_effects.hpp"
#include "engine/graphics/sort_buckets.hpp"
#include "engine/graphics/texture.hpp"

class CAreaVisSet;
class CModel;
class CParticleGen;
class CAreaInstanceModel;
struct SAreaModelInstances;
struct SAreaOctree;
struct SAreaSurfaceGroup;

// The frame's nearest reflection point recorded by material drawing.
struct SReflectionPoint {
  CVector3f point;
  float distance = 0.0f;
  bool recorded = false;
};

// The draw callback of callback drawables and plane objects: (object, user data, type).
using RendererDrawCallback = void (*)(const void* object, const void* userData, std::int32_t type);
// The reflection pass's callback: (user data, graphics-layer context record).
using ReflectionDrawCallback = void (*)(void* userData, void* context);

// One {group number, scan class} item of SetAreaScanGroups.
struct SScanGroup {
  std::int32_t group;
  std::int32_t value;
};
// The scan visor's sweep record: the bars' phase offset.
struct SScanSweep {
  float phase = 0.0f;
};

// One {area index, visibility set} pair of PrepareAreaGeometry.
struct SAreaVisPair {
  std::int32_t areaIndex;
  const CAreaVisSet* set;
};
// One {id, level} pair of the ambient table.
struct SAmbientLevel {
  std::uint32_t id;
  float level;
};
// One area's own frustum.
struct SAreaFrustum {
  std::int32_t areaIndex;
  CFrustum frustum;
};

class IWeaponRenderer {
 public:
  virtual ~IWeaponRenderer() = default;
  virtual void QueueParticleGen(const CParticleGen& generator) = 0;
};

class IRenderer {
 public:
  virtual ~IRenderer() = default;
  virtual void AddStaticGeometry(const SAreaModelInstances* instances, const SAreaOctree* octree,
                                 const std::vector<SAreaSurfaceGroup>* surfaceGroups,
                                 const std::vector<std::uint32_t>* ambientIds,
                                 const std::vector<std::int8_t>* groupAmbientIndices, std::int32_t areaIndex) = 0;
  virtual void SetAreaScanGroups(std::int32_t areaIndex, const std::vector<SScanGroup>& groups) = 0;
  virtual void ClearAreaScanGroups(std::int32_t areaIndex) = 0;
  virtual void PrepareAreaGeometry(const SAreaVisPair* pairs, std::int32_t pairCount, const CFrustum& frustum,
                                   const std::vector<SAreaFrustum>* areaFrusta, const std::vector<CLight>& lights,
                                   const SAmbientLevel* ambients, std::int32_t ambientCount) = 0;
  virtual void RemoveStaticGeometry(const SAreaModelInstances* instances) = 0;
  virtual void DrawUnsortedGeometry(std::int32_t areaIndex) = 0;
  virtual void DrawOneArea(std::int32_t mode, std::int32_t areaIndex) = 0;
  virtual void DrawTranslastGeometry(std::int32_t areaIndex) = 0;
  virtual void DrawAreaModel(std::int32_t areaIndex, std::int32_t group, const CModelFlags& flags) = 0;
  virtual void DrawFogVolumes() = 0;
  virtual void SetModelMatrix(const CTransform4f& transform) = 0;
  virtual void QueueDrawable(const IRenderObject* object, const CVector3f& point, const CAABox& box) = 0;
  virtual void QueueParticleGen(const CParticleGen& generator) = 0;
  virtual void QueuePlaneObject(const void* object, const CAABox& box, const CPlane& plane, std::int32_t type) = 0;
  virtual void QueueOrDrawNow(const void* object, const CVector3f& point, const CAABox& box, std::int32_t type,
                              std::int32_t mode) = 0;
  virtual void SetDrawCallback(RendererDrawCallback callback, const void* userData) = 0;
  virtual void SetViewFromCamera(const CTransform4f& camera) = 0;
  virtual void SetPerspectiveProjection(float fovDegrees, float aspect, float nearZ, float farZ) = 0;
  virtual void SetPerspectiveFromSize(float fovDegrees, float width, float height, float nearZ, float farZ) = 0;
  virtual CAABox SetOrthoOverViewport(bool centred, float nearZ, float farZ) = 0;
  virtual void SetViewportRect(std::int32_t left, std::int32_t bottom, std::int32_t width, std::int32_t height) = 0;
  virtual void SetDepthTestWrite(bool test, bool write) = 0;
  virtual void BlendAddAlpha() = 0;
  virtual void BlendAlpha() = 0;
  virtual void BlendNoColor() = 0;
  virtual void BlendMultiply() = 0;
  virtual void BlendInvert() = 0;
  virtual void BlendLogicInvCopy() = 0;
  virtual void BlendOpaque() = 0;
  virtual void BlendAddDstColor() = 0;
  virtual void SetRenderOption(std::int32_t option, std::int32_t value) = 0;
  virtual void BeginFrameDraw() = 0;
  virtual void EndFrameDraw() = 0;
  virtual void BeginImmediate(std::uint32_t primitive, std::int32_t vertexCount) = 0;
  virtual void ImmLines(std::int32_t vertexCount) = 0;
  virtual void ImmLineStrip(std::int32_t vertexCount) = 0;
  virtual void ImmTriangles(std::int32_t vertexCount) = 0;
  virtual void ImmTriangleStrip(std::int32_t vertexCount) = 0;
  virtual void ImmTriangleFan(std::int32_t vertexCount) = 0;
  virtual void ImmVertex(const CVector3f& position) = 0;
  virtual void ImmNormal(const CVector3f& normal) = 0;
  virtual void ImmColor(const CColor& color) = 0;
  virtual void ImmColorRGBA(float r, float g, float b, float a) = 0;
  virtual void EndImmediate() = 0;
  virtual void SetAmbientLight(const CColor& color) = 0;
  virtual CColor DrawDebugText(const char* text, std::int32_t x, std::int32_t y) = 0;
  virtual float FrameRate() = 0;
  virtual void RenderReflectionTexture(ReflectionDrawCallback callback, void* userData, bool clear) = 0;
  virtual void SetModelLayerFlags(std::uint32_t flags) = 0;
  virtual void DrawModelWithFlags(const void* unused, CModel* model, const CModelFlags& flags) = 0;
  virtual void SetFog(std::uint32_t mode, float start, float end, const CColor& color) = 0;
  virtual void DrawFogVolumeModel(const CColor& color, const CAABox& box, const CToken* model, std::uint32_t flag) = 0;
  virtual void SetSurfaceVertexMode(std::int32_t mode) = 0;
  virtual std::uint32_t SumAreaGeometrySize() = 0;
  virtual void SetTevRegister1Color(const CColor& color) = 0;
  virtual void SetGeometryGreyLevel(float level) = 0;
  virtual CAABox GetGroupBounds(std::int32_t areaIndex, std::int32_t group) = 0;
  virtual void BeginDstAlphaPass(std::uint8_t alpha) = 0;
  virtual void EndDstAlphaPass() = 0;
  virtual bool IsDstAlphaValid() = 0;
  virtual void CopyEfbRegion(void* destination, std::int32_t formatIndex, std::int32_t x, std::int32_t y,
                             std::int32_t width, std::int32_t height) = 0;
  virtual void DrawScreenWarp(const CVector3f& point, float strength) = 0;
  virtual bool BeginAlphaMaskPass() = 0;
  virtual void DrawMaskedStatic(const SMaskedStatic& record) = 0;
  virtual void DrawRingProjection(float t, float ringScale, float fadeStart, float radiusA, float radiusB,
                                  std::int32_t areaIndex) = 0;
  virtual void DrawModelRampFade(const SModelHolder& holder, CTexture* ramp, const CColor& color, float t) = 0;
  virtual void DrawModelFlatColor(const SModelHolder& holder, const CModelFlags& flags, bool front) = 0;
  virtual void DrawModelProjectedTexture(const SModelHolder& holder, CTexture* texture, const CVector3f& point,
                                         const CColor& color, float scale) = 0;
  virtual void DrawModelStatic(const SModelHolder& holder, const CColor& color, bool additive) = 0;
  virtual void DrawFlatShapeEffect(const SFlatShapeEffect& effect) = 0;
  virtual void DrawScreenShimmer(float strength) = 0;
  virtual void DrawRedChannelFilter(const CColor& first, const CColor& word, const CColor& second) = 0;
  virtual void DrawPaletteRemap(const CColor& k0, const CColor& k1, const CColor& k2, const CColor& k3,
                                const CVector2i& offset, const CVector2i& origin, const CVector2i& size) = 0;
  virtual void DrawCloudLayers(float strength, const CVector3f& point, const CColor& color) = 0;
};

// One area's static geometry as the renderer keeps it.
struct SAreaGeometryRecord {
  struct SSurfaceList {
    std::vector<std::uint16_t> surfaces;  // opaque, then sorted (flag 0x10), then late (flag 0x1000)
    std::int32_t opaqueEnd = 0, sortedEnd = 0, lastEnd = 0;
  };
  const SAreaModelInstances* instances = nullptr;  // the key
  const SAreaOctree* octree = nullptr;
  const std::vector<SAreaSurfaceGroup>* groups = nullptr;
  const std::vector<std::uint32_t>* ambientIds = nullptr;
  const std::vector<std::int8_t>* groupAmbientIndices = nullptr;
  std::vector<std::unique_ptr<CAreaInstanceModel>> models;
  std::int32_t areaIndex = -1;
  std::vector<std::uint8_t> lightSetBytes;  // per group number: 0xFF hidden, else a light-set index
  std::vector<std::uint8_t> scanBytes;
  std::vector<SSurfaceList> surfaceLists;   // one per model
  std::uint32_t textureTokenCount = 0;
  // Each group's model and surfaces, bounded against the area's tables when the record was made.
  struct SGroupSurfaces {
    CAreaInstanceModel* model = nullptr;
    std::int32_t modelIndex = -1;
    std::vector<std::uint16_t> surfaces;
  };
  std::vector<SGroupSurfaces> groupSurfaces;
  std::uint32_t octreeWords = 0;  // the words every leaf really holds

  std::int32_t GroupCount() const;  // N - 1
  const SGroupSurfaces* Group(std::int32_t group) const;  // null without geometry
};

class CZethRenderer final : public IRenderer, public IWeaponRenderer {
 public:
  static constexpr int kMaxLightSets = 96;
  static constexpr std::uint32_t kNoLightsKey = 0x00FFFFFF;

  CZethRenderer(IObjectStore* store, void* owner);
  ~CZethRenderer() override;
  CZethRenderer(const CZethRenderer&) = delete;
  CZethRenderer& operator=(const CZethRenderer&) = delete;
  // The static block's release (the object itself is destroyed by the caller first).
  static void operator delete(void* block);

  // Area geometry.
  void AddStaticGeometry(const SAreaModelInstances* instances, const SAreaOctree* octree,
                         const std::vector<SAreaSurfaceGroup>* surfaceGroups, const std::vector<std::uint32_t>* ambientIds,
                         const std::vector<std::int8_t>* groupAmbientIndices, std::int32_t areaIndex) override;
  void SetAreaScanGroups(std::int32_t areaIndex, const std::vector<SScanGroup>& groups) override;
  void ClearAreaScanGroups(std::int32_t areaIndex) override;
  void PrepareAreaGeometry(const SAreaVisPair* pairs, std::int32_t pairCount, const CFrustum& frustum,
                           const std::vector<SAreaFrustum>* areaFrusta, const std::vector<CLight>& lights,
                           const SAmbientLevel* ambients, std::int32_t ambientCount) override;
  void RemoveStaticGeometry(const SAreaModelInstances* instances) override;
  void DrawUnsortedGeometry(std::int32_t areaIndex) override;
  void DrawOneArea(std::int32_t mode, std::int32_t areaIndex) override;
  void DrawTranslastGeometry(std::int32_t areaIndex) override;
  void DrawAreaModel(std::int32_t areaIndex, std::int32_t group, const CModelFlags& flags) override;
  std::uint32_t SumAreaGeometrySize() override;
  CAABox GetGroupBounds(std::int32_t areaIndex, std::int32_t group) override;
  void DrawAreaGeometryInBox(std::int32_t areaIndex, const CAreaVisSet& set, const CFrustum& frustum,
                             const CAABox& box);
  // One slice of words per record with an octree, in list order; a group's bit stays set only
  // when its box overlaps `box`.
  void CollectGroupsInBox(std::vector<std::uint32_t>& bits, const CAABox& box);
  // Surfaces numbered by id from `first` into constant destination alpha (number x 4); returns
  // the next number (plus one when a group was drawn and the numbers did not run out).
  std::int32_t DrawGroupIdPass(std::int32_t first, const std::vector<std::uint32_t>& bits, const CAABox& box);
  // The same numbering into TEV constant colour 0's alpha, drawn raw.
  void DrawGroupIdKonstPass(std::int32_t first, const std::vector<std::uint32_t>& bits, const CAABox& box);
  void DrawGeometryInBoxRaw(const CAABox& box);

  // Scan visor: the opaque and late sections with each group's scan byte written as constant
  // destination alpha, and the composite of the copied scan indices.
  void DrawGeometryScan(std::int32_t areaIndex);
  void DrawGeometryScanTranslast(std::int32_t areaIndex);
  // Screen effects: the warp around a projected point (z >= 1 draws nothing), the alpha mask
  // pass (false without valid destination alpha), the static inside it and the glow request.
  void DrawScreenWarp(const CVector3f& point, float strength) override;
  bool BeginAlphaMaskPass() override;
  void DrawMaskedStatic(const SMaskedStatic& record) override;
  void RequestAlphaGlow();
  // The warp of the screen behind a world point seen from `eye` (nothing closer than 0.001).
  void DrawWorldWarp(const CVector3f& target, const CVector3f& eye, float strength);
  void DrawScreenShimmer(float strength) override;
  void DrawRedChannelFilter(const CColor& first, const CColor& word, const CColor& second) override;
  // Palette remap of the screen; flag bit 4 keeps alpha writes off into the next frame.
  void DrawPaletteRemap(const CColor& k0, const CColor& k1, const CColor& k2, const CColor& k3, const CVector2i& offset,
                        const CVector2i& origin, const CVector2i& size) override;
  void DrawCloudLayers(float strength, const CVector3f& point, const CColor& color) override;
  // The blurred destination-alpha halo (only with valid destination alpha, a live countdown and
  // a glow texture of a quarter of the viewport).
  void DrawAlphaGlowEffect(float strength, const CColor& color, const SGlowWarpSource& warp, float warpScale,
                           float xOffset, float yOffset, const CColor& tint);
  // Model effects: each draws the holder once with its own stages.
  void DrawModelHolder(const SModelHolder& holder, const CModelFlags& flags, bool drawColor, bool drawAlpha);
  void DrawModelRampFade(const SModelHolder& holder, CTexture* ramp, const CColor& color, float t) override;
  void DrawModelFlatColor(const SModelHolder& holder, const CModelFlags& flags, bool front) override;
  void DrawModelProjectedTexture(const SModelHolder& holder, CTexture* texture, const CVector3f& point,
                                 const CColor& color, float scale) override;
  void DrawModelStatic(const SModelHolder& holder, const CColor& color, bool additive) override;
  void DrawFlatShapeEffect(const SFlatShapeEffect& effect) override;
  CTexture* GlowTexture() const { return glow_.get(); }
  std::int32_t GlowCountdown() const { return glowCountdown_; }
  // The ring projected onto the visible opaque area surfaces (one area, or every one with -1).
  void DrawRingProjection(float t, float ringScale, float fadeStart, float radiusA, float radiusB,
                          std::int32_t areaIndex) override;

  void DrawScanEffects(float scanTime, std::int32_t windowWidth, std::int32_t windowHeight, const CColor& color,
                       const CColor& scanColor, const CColor& maskColor, const std::uint8_t* paletteColors,
                       std::int32_t paletteSize, const SScanSweep& sweep);

  // Fog volumes.
  void DrawFogVolumes() override;
  void DrawFogVolumeModel(const CColor& color, const CAABox& box, const CToken* model, std::uint32_t flag) override;
  void DrawFogVolume(const CColor& color, const CAABox& box, IObj* model, std::uint32_t flag);
  void DrawVolumeHull(const CAABox& box, IObj* model, const CTransform4f& transform, const CTransform4f& camera,
                      std::uint32_t flag);
  std::size_t FogQueueSize() const { return fogQueue_.size(); }

  // Sorting.
  void QueueDrawable(const IRenderObject* object, const CVector3f& point, const CAABox& box) override;
  void QueueParticleGen(const CParticleGen& generator) override;
  void QueuePlaneObject(const void* object, const CAABox& box, const CPlane& plane, std::int32_t type) override;
  void QueueOrDrawNow(const void* object, const CVector3f& point, const CAABox& box, std::int32_t type,
                      std::int32_t mode) override;
  static std::size_t SortBucketStorageSize();
  void InitSortBuckets(void* block);
  void ReleaseSortBuckets();

  // The thin operations.
  void SetModelMatrix(const CTransform4f& transform) override;
  void SetDrawCallback(RendererDrawCallback callback, const void* userData) override;
  void SetViewFromCamera(const CTransform4f& camera) override;
  void SetPerspectiveProjection(float fovDegrees, float aspect, float nearZ, float farZ) override;
  void SetPerspectiveFromSize(float fovDegrees, float width, float height, float nearZ, float farZ) override;
  CAABox SetOrthoOverViewport(bool centred, float nearZ, float farZ) override;
  void SetViewportRect(std::int32_t left, std::int32_t bottom, std::int32_t width, std::int32_t height) override;
  void SetDepthTestWrite(bool test, bool write) override;
  void BlendAddAlpha() override;
  void BlendAlpha() override;
  void BlendNoColor() override;
  void BlendMultiply() override;
  void BlendInvert() override;
  void BlendLogicInvCopy() override;
  void BlendOpaque() override;
  void BlendAddDstColor() override;
  void SetRenderOption(std::int32_t option, std::int32_t value) override;
  void BeginFrameDraw() override;
  void EndFrameDraw() override;
  void BeginImmediate(std::uint32_t primitive, std::int32_t vertexCount) override;
  void ImmLines(std::int32_t vertexCount) override { BeginImmediate(0xA8, vertexCount); }
  void ImmLineStrip(std::int32_t vertexCount) override { BeginImmediate(0xB0, vertexCount); }
  void ImmTriangles(std::int32_t vertexCount) override { BeginImmediate(0x90, vertexCount); }
  void ImmTriangleStrip(std::int32_t vertexCount) override { BeginImmediate(0x98, vertexCount); }
  void ImmTriangleFan(std::int32_t vertexCount) override { BeginImmediate(0xA0, vertexCount); }
  void ImmVertex(const CVector3f& position) override;
  void ImmNormal(const CVector3f& normal) override { immNormal_ = normal; }
  void ImmColor(const CColor& color) override { immColor_ = color; }
  void ImmColorRGBA(float r, float g, float b, float a) override;
  void EndImmediate() override;
  void SetAmbientLight(const CColor& color) override;
  CColor DrawDebugText(const char* text, std::int32_t x, std::int32_t y) override;
  float FrameRate() override;
  void RenderReflectionTexture(ReflectionDrawCallback callback, void* userData, bool clear) override;
  void SetModelLayerFlags(std::uint32_t flags) override;
  void DrawModelWithFlags(const void* unused, CModel* model, const CModelFlags& flags) override;
  void SetFog(std::uint32_t mode, float start, float end, const CColor& color) override;
  void SetSurfaceVertexMode(std::int32_t mode) override;
  void SetTevRegister1Color(const CColor& color) override;
  void SetGeometryGreyLevel(float level) override;
  void BeginDstAlphaPass(std::uint8_t alpha) override;
  void EndDstAlphaPass() override;
  bool IsDstAlphaValid() override { return (frameFlags_ >> 3) & 1; }
  void CopyEfbRegion(void* destination, std::int32_t formatIndex, std::int32_t x, std::int32_t y,
                     std::int32_t width, std::int32_t height) override;

  // Material drawing's services: the reflection texture (marks the frame as sampling it, frame
  // flag bit 0, and resets the idle count; the 4 x 4 default while none exists), the plane cut's
  // step texture, the frame's nearest reflection point and the projected-shadow switch.
  CTexture* GetReflectionTexture();
  void RequestReflection() { frameFlags_ |= 1; }
  CTexture* GetStepTexture() { return &step_; }
  std::uint8_t GetFrameFlags() const { return frameFlags_; }
  void RecordReflectionPoint(const CVector3f& point, float distance);
  const SReflectionPoint& GetReflectionPoint() const { return reflectionPoint_; }
  void ClearReflectionPoint() { reflectionPoint_ = {}; }
  bool AreShadowsEnabled() const { return shadows_; }
  void SetShadowsEnabled(bool on) { shadows_ = on; }

  // Shared steps of the passes.
  void SetupStaticGeometryState(bool depthWrite);
  void ResetDrawState();
  void SetSurfaceVertexState(std::int32_t mode);
  void LoadLightSet(std::uint32_t key);
  SAreaGeometryRecord* FindAreaEntry(std::int32_t areaIndex);

  // Light sets (exposed for tests and the benchmark).
  static std::uint32_t PackLightSet(const std::uint8_t indices[4], float ambient);
  std::int32_t FindOrAddLightSet(std::uint32_t key);
  void ChooseGroupLights(const CAABox& box, std::uint32_t group, const std::vector<std::uint32_t>& lightBits,
                         std::uint32_t words, std::uint8_t out[4]);

  // Read-only views for tests and diagnostics.
  void SetFrameFlagsForTest(std::uint8_t flags) { frameFlags_ = flags; }
  std::uint32_t GeometryTint() const { return tint_; }
  CTexture& WarpMap() { return warpMap_; }
  CTexture& FogRamp() { return fogRamp_; }
  CTexture& SpotTexture() { return spot_; }
  CTexture& StepTexture() { return step_; }
  CTexture& StripeTexture() { return stripe_; }
  CTexture* ReflectionTexture() const { return reflection_.get(); }
  std::int32_t ReflectionIdleCount() const { return reflectionIdle_; }
  const std::vector<CLight>& FrameLights() const { return lights_; }
  std::int32_t LightSetCount() const { return lightSetCount_; }
  std::uint32_t LightSetKey(std::int32_t index) const { return lightSets_[index]; }
  const std::list<SAreaGeometryRecord>& AreaRecords() const { return areas_; }
  const CPlane& ViewPlane() const { return viewPlane_; }
  std::int32_t RenderOption1() const { return option1_; }
  const CFrustum& Frustum() const { return frustum_; }
  IObj* BuiltinObject(int index) const { return builtinObjects_[index]; }
  CTexturePalette* DarkLightPalette() const { return palette_.get(); }

 private:
  void FillGeneratedTextures();
  void BlurAlphaMask(float strengthX, float strengthY);
  void DrawFogTile(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);
  void DrawAreaSection(std::int32_t areaIndex, int section, bool scan);
  float SortDepth(const CVector3f& point) const { return viewPlane_.normal.Dot(point) - viewPlane_.d; }
  void SortBucketsInsert(std::uint8_t type, std::uint8_t straddle, std::uint16_t tie, const void* data,
                         const CAABox& bounds, float depth);
  void SortBucketsSort();
  void DrawSortedBuckets(SAreaGeometryRecord* record, bool scanMode);
  void QueueSortedAreaSurfaces(const SAreaGeometryRecord& record);
  void DrawSortedSurface(SAreaGeometryRecord& record, std::uint32_t packed, bool scanMode);
  void ClearSortBuckets();

  void* owner_;
  IObjectStore* store_;
  std::list<SAreaGeometryRecord> areas_;
  CFrustum frustum_;
  RendererDrawCallback drawCallback_ = nullptr;
  const void* drawCallbackData_ = nullptr;
  CPlane viewPlane_;
  bool option0_ = false;
  std::int32_t option1_ = 0;
  CTexture defaultReflection_;
  std::unique_ptr<CTexture> reflection_;
  CTexture warpMap_;
  CTexture fogRamp_;
  CTexture spot_;
  CTexture step_;
  CTexture stripe_;
  CRandom16 noiseSelector_{20};
  std::list<SFogVolumeEntry> fogQueue_;
  std::int32_t reflectionIdle_ = 2;
  CColor immColor_ = CColor::White();
  CVector3f immNormal_{0.0f, 1.0f, 0.0f};
  std::int32_t immRemaining_ = 0;
  std::uint32_t tint_ = 0xFFFF00FF;
  std::vector<CLight> lights_;
  std::int32_t lightSetCount_ = 0;
  std::uint32_t lightSets_[kMaxLightSets]{};
  std::int32_t glowCountdown_ = 0;
  std::unique_ptr<CTexture> glow_;
  CToken builtins_[7];
  IObj* builtinObjects_[7]{};
  std::unique_ptr<CTexturePalette> palette_;
  std::uint8_t frameFlags_ = 0;
  bool shadows_ = true;
  SReflectionPoint reflectionPoint_;
  std::int32_t surfaceMode_ = 0;
  std::int32_t requestedSurfaceMode_ = 0;

  // Sort buckets: pointers into the caller's block while it is lent.
  // The four parts lie back to back from the aligned start of the block.
  SSortDrawableArray* drawables_ = nullptr;
  SSortBucketArray* Buckets() const { return reinterpret_cast<SSortBucketArray*>(drawables_ + 1); }
  SSortPlaneArray* Planes() const { return reinterpret_cast<SSortPlaneArray*>(Buckets() + 1); }
  SSortPlaneOrder* PlaneOrder() const { return reinterpret_cast<SSortPlaneOrder*>(Planes() + 1); }
  // The walk order is always bucket 49 down to 0: only how many of them are walked is kept.
  std::uint32_t bucketOrderCount_ = 0;
  float minDepth_ = 100000.0f;
  float maxDepth_ = -100000.0f;

  // Per-pass caches of the area drawing.
  std::uint32_t cachedLightSet_ = 0xFFFFFFFF;
  const CAreaInstanceModel* cachedModel_ = nullptr;
};

// The ring's alpha: full up to the fade start, then down to 0 at t = 1.
std::uint8_t RingProjectionAlpha(float t, float fadeStart);

// The one renderer, made in its static block; publishes the renderer and weapon pointers.
CZethRenderer* CreateZethRenderer(IObjectStore* store = nullptr, void* owner = nullptr);
// Destroys it and clears the pointers.
void DestroyZethRenderer();
CZethRenderer* GetZethRenderer();
IWeaponRenderer* GetWeaponRenderer();
// The static block's reference count (for tests).
std::int32_t RendererBlockReferences();
