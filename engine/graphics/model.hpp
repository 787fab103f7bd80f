#pragma once
// A CMDL model resource: its bytes are checked before anything reads them (a bad resource becomes
// the built-in empty model, with one "[res]" line), the textures of its material sets are locked
// while the sets are drawn and unlocked two frames after their last use, and its surfaces are drawn
// through the drawable model it owns. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/geometry.hpp"
#include "engine/foundation/object_pool.hpp"
#include "engine/graphics/material_set.hpp"
#include "engine/graphics/model_flags.hpp"

class CZethModel;
class CZethSurface;

// The checks of a CMDL's bytes; false with the message (at most 160 characters) of the first
// failure. Every surface's converted header must fit its section before its display list.
bool CheckModelBytes(const std::uint8_t* data, std::uint32_t size, std::string* message);

class CModel {
 public:
  // Takes the bytes (a game-heap block, as the resource factory hands it over).
  CModel(std::uint8_t* bytes, std::uint32_t size, IObjectStore* store);
  // The built-in empty model (no material sets' textures, no surfaces), without the log line.
  static std::unique_ptr<CModel> MakeEmpty();
  ~CModel();
  CModel(const CModel&) = delete;
  CModel& operator=(const CModel&) = delete;

  void PrepareMaterialSet(const CModelFlags& flags);
  void DrawWithFlags(const CModelFlags& flags);
  void DrawMasked(std::uint64_t mask, const CModelFlags& flags);
  void DrawOpaque(const CModelFlags& flags);
  void DrawSorted(const CModelFlags& flags);
  void DrawGeometryOnly(int mode);
  bool Touch(std::int32_t set);
  bool IsMaterialSetLoaded(std::int32_t set);
  bool IsOpaque() const;
  const CAABox& Bounds() const { return bounds_; }
  const std::uint8_t* GetPositions() const { return positions_; }
  const std::uint8_t* GetNormals() const { return normals_; }
  std::uint32_t GetPositionsSize() const { return positionsSize_; }
  std::uint32_t GetNormalsSize() const { return normalsSize_; }
  bool HasShortNormals() const;
  void EnableTextureRelease();

  CZethModel* GetZethModel() const { return zeth_.get(); }
  const std::vector<CZethSurface*>& Surfaces() const { return surfaces_; }
  std::size_t MaterialSetCount() const { return sets_.size(); }
  SMaterialSet& GetMaterialSet(std::size_t index) { return sets_[index]; }
  std::int32_t CurrentMaterialSet() const { return std::int32_t(state_ & 0xFFFF); }
  bool IsSkinned() const { return (state_ & kSkinned) != 0; }
  bool HasManagedTextures() const { return (state_ & kManagedLocking) != 0; }
  std::uint32_t MemoryEstimate() const { return memoryEstimate_; }
  std::uint32_t LastTouchedFrame() const { return lastTouched_; }
  const std::uint8_t* Bytes() const { return bytes_; }
  std::uint32_t Size() const { return size_; }

  // Texture release: the set's own unlock (used by the per-frame update).
  void ReleaseSetTextures(SMaterialSet& set);

 private:
  static constexpr std::uint32_t kManagedLocking = 1u << 16;
  static constexpr std::uint32_t kSkinned = 1u << 17;
  struct SEmptyTag {};
  CModel(std::uint8_t* bytes, std::uint32_t size, IObjectStore* store, bool logFailure);
  void SelectMaterialSet(std::int32_t index);
  void SetUpSkinnedMatrices();
  void FinishSkinnedMatrices();
  void Stamp();

  std::uint8_t* bytes_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t memoryEstimate_ = 0;
  std::vector<CZethSurface*> surfaces_;
  std::vector<SMaterialSet> sets_;
  std::unique_ptr<CZethModel> zeth_;
  std::uint32_t lastTouched_ = 0;
  std::uint32_t state_ = 0;
  CAABox bounds_;
  const std::uint8_t* positions_ = nullptr;
  const std::uint8_t* normals_ = nullptr;
  std::uint32_t positionsSize_ = 0;
  std::uint32_t normalsSize_ = 0;
  std::uint32_t headerFlags_ = 0;
  bool ownsBytes_ = true;
};

// The CMDL entry of the factory table: takes the bytes; the parameter's object store gives the
// texture tokens.
std::unique_ptr<IObj> BuildModel(const SObjectTag& tag, std::uint8_t* data, std::uint32_t size,
                                 const CVParamTransfer& parameter);

void UpdateMaterialSetUse();
void SuspendTextureRelease();
void ResumeTextureRelease();
bool IsTextureReleaseSuspended();

// The thread-local context that names a drawable model while it is built (-1 each when unset).
void SetModelBuildContext(std::uint32_t id, std::int32_t area, std::int32_t worldModel);
std::uint32_t GetModelBuildId();
void GetModelBuildContext(std::uint32_t* id, std::int32_t* area, std::int32_t* worldModel);
