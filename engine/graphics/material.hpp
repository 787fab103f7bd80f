#pragma once
// Model materials: the big-endian material record of a model's material set, read within its
// bytes and turned into GX state through the state cache, with the engine's own stages on top
// (tint, plane cut, reflection, projected shadow) and the silhouette and single-stage variants.
// Main thread only.
#include <cstdint>

#include "engine/foundation/transform.hpp"
#include "engine/foundation/vector_math.hpp"
#include "engine/graphics/model_flags.hpp"

class CTexture;
class CZethModel;
class CZethSurface;
struct SMaterialSet;

// GX's limits on what one record may ask for.
inline constexpr std::uint32_t kMaxMaterialTextures = 8;
inline constexpr std::uint32_t kMaxMaterialKonst = 4;
inline constexpr std::uint32_t kMaxMaterialChannels = 2;
inline constexpr std::uint32_t kMaxMaterialStages = 16;
inline constexpr std::uint32_t kMaxMaterialTexGens = 8;
inline constexpr std::uint32_t kMaxMaterialAnimations = 8;

// One record's fields, every count checked against GX's limits and every field inside the record.
struct SMaterialRecord {
  const std::uint8_t* base = nullptr;
  std::uint32_t size = 0;
  std::uint32_t flags = 0;
  std::uint32_t textureCount = 0;
  const std::uint8_t* textureSlots = nullptr;
  std::uint32_t vertexDescriptor = 0;
  std::uint64_t drawMask = 0;
  std::uint32_t group = 0;
  std::uint32_t konstCount = 0;
  const std::uint8_t* konst = nullptr;
  std::uint32_t blendFactors = 0;
  std::uint32_t indirectSlot = 0;
  std::uint32_t channelCount = 0;
  const std::uint8_t* channels = nullptr;
  std::uint32_t stageCount = 0;
  const std::uint8_t* stages = nullptr;
  const std::uint8_t* orders = nullptr;
  std::uint32_t texGenCount = 0;
  const std::uint8_t* texGens = nullptr;
  std::uint32_t animationCount = 0;
  const std::uint8_t* animations = nullptr;
  const std::uint8_t* animationEnd = nullptr;
};

// Reads the record at `record` of `size` bytes; `setTextures` is the length of the set's texture
// list. False, with the reason, for a record that does not fit or asks past a limit.
bool ReadMaterialRecord(const std::uint8_t* record, std::uint32_t size, std::uint32_t setTextures,
                        SMaterialRecord& out, const char** why);

class CZethMaterial {
 public:
  static void SetCurrent(const SMaterialRecord& record, const CModelFlags& flags, const CZethSurface* surface,
                         CZethModel* model);
  static void ResetCache();
  static void ResetAll();
  static void SetViewer(const CVector3f& viewer);
  static void BeginProjectedShadow(CTexture* texture, const CTransform4f& projection, std::uint8_t shadowLightMask,
                                   std::uint8_t channel1LightMask);
  static void EndProjectedShadow();
  static void SetSimpleMode(bool on);
  static bool IsSimpleMode();
  static void ClearReflectionIndirect();
  static void UseStandardStages();
  static void UseSingleStage();
  static void SetDrawHiddenMaterials(bool draw);
  static std::uint32_t GetSkipMask();
  static std::uint32_t GetBlendFactors(const SMaterialRecord& record) { return record.blendFactors; }
  static float GetReflectionStrength();
  // Start-up: no reflection point, the viewer at the origin, the shadow projection the identity.
  static void StartUp();
};

std::uint32_t GetPlaneCutPostMatrixId();
std::uint32_t GetPlaneCutTexCoord();
void ResetPlaneCutTexCoord();
std::int32_t GetTintKonstRegister();
void ResetTintKonstRegister();
// The plane cut's texture matrix: plane normal with its distance in w, model-view, model matrix.
void ComputePlaneCutTexMatrix(const float plane[4], const CTransform4f& modelView, const CTransform4f& model);
