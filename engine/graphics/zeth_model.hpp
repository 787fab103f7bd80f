#pragma once
// The drawable part of static geometry: points into its owner's bytes at the vertex arrays, the
// current material set and the surfaces; sorts the surfaces into an opaque and a sorted list,
// binds the arrays, waits for the set's textures and draws the surfaces with their materials or
// in one of the special passes. Owns no memory. Main thread only.
#include <cstdint>
#include <vector>

#include "engine/foundation/geometry.hpp"
#include "engine/graphics/material.hpp"
#include "engine/graphics/model_flags.hpp"
#include "engine/graphics/surface_header.hpp"

struct SMaterialSet;

struct SModelArrays {
  const void* positions = nullptr;
  const void* normals = nullptr;
  const void* colors = nullptr;
  const void* texCoords = nullptr;
  const void* texCoords16 = nullptr;
  std::uint32_t positionsSize = 0, normalsSize = 0, colorsSize = 0, texCoordsSize = 0, texCoords16Size = 0;
};

class CZethModel {
 public:
  // `setDataSize` bounds the material table: no record is read past the set's section.
  CZethModel(std::vector<CZethSurface*>* surfaces, SMaterialSet* set, const std::uint8_t* setData,
             const SModelArrays& arrays, const CAABox& bounds, bool shortNormals, bool texturesNotReady,
             std::int32_t modelIndex, std::uint32_t setDataSize);
  ~CZethModel();
  CZethModel(const CZethModel&) = delete;
  CZethModel& operator=(const CZethModel&) = delete;

  void FormatName(char* buffer, std::size_t size) const;
  void SetMaterialSet(const std::uint8_t* setData, std::uint32_t setDataSize, SMaterialSet* set);
  bool TryLockTextures();
  void UnlockTextures();
  void SetArrays();
  void SelectTexCoord0Array(bool use16);

  void Draw(const CModelFlags& flags);
  void DrawMasked(std::uint64_t mask, const CModelFlags& flags);
  void DrawOpaque(const CModelFlags& flags);
  void DrawSorted(const CModelFlags& flags);
  void DrawGeometryOnly(int mode);
  void DrawSurfaceGeometryOnly(const CZethSurface& surface);
  void DrawDepthOnly(int mode);
  void DrawSurface(const CZethSurface& surface, const CModelFlags& flags);
  static void SetWireframe(bool on);
  static bool IsWireframe();
  // The process-wide choice of texture coordinate 0's array (true: the 16-bit one).
  static bool IsTexCoord0Short();

  // The record of a material index: the fallback (after the one warning) for an index out of
  // range or a record that does not read; false when nothing may be drawn with it.
  bool GetMaterial(std::int32_t index, SMaterialRecord& out);
  const SMaterialRecord& MaterialRef(std::int32_t index);
  static const SMaterialRecord& GetFallbackMaterial();
  const SMaterialRecord& WarnBadMaterial(std::int32_t index);

  const CAABox& Bounds() const { return bounds_; }
  SMaterialSet* MaterialSet() const { return set_; }
  std::uint32_t MaterialCount() const { return materialCount_; }
  const std::vector<CZethSurface*>& Surfaces() const { return *surfaces_; }
  const SModelArrays& Arrays() const { return arrays_; }
  CZethSurface* OpaqueList() const { return opaque_; }
  CZethSurface* SortedList() const { return sorted_; }
  bool TexturesReady() const { return (flags_ & 1) != 0; }
  bool HasShortNormals() const { return shortNormals_ != 0; }
  std::int32_t ModelIndex() const { return modelIndex_; }
  std::uint32_t ResourceId() const { return resourceId_; }
  bool Warned() const { return warned_; }

 private:
  void ReadMaterialTable(const std::uint8_t* setData, std::uint32_t setDataSize);
  void DrawBothLists(const CModelFlags& flags, const std::uint64_t* mask);
  void DrawList(CZethSurface* head, const CModelFlags& flags, const std::uint64_t* mask);
  void DrawWireframeList(CZethSurface* head);
  void DrawWireframeSurface(const CZethSurface& surface);
  void WarnRecord(std::int32_t index, const char* what);

  struct SCachedRecord {
    SMaterialRecord record;
    std::uint8_t state = 0;  // 0 not read yet, 1 good, 2 damaged
  };

  std::vector<CZethSurface*>* surfaces_;
  const std::uint8_t* setData_ = nullptr;
  SModelArrays arrays_;
  SMaterialSet* set_ = nullptr;
  CAABox bounds_;
  CZethSurface* opaque_ = nullptr;
  CZethSurface* sorted_ = nullptr;
  std::uint8_t flags_ = 0;
  std::uint8_t shortNormals_ = 0;
  std::int32_t modelIndex_ = -1;
  const std::uint8_t* materialOffsets_ = nullptr;
  const std::uint8_t* materialData_ = nullptr;
  std::uint32_t materialCount_ = 0;
  std::uint32_t materialDataSize_ = 0;
  std::uint32_t setTextureCount_ = 0;
  std::uint32_t resourceId_ = 0xFFFFFFFF;
  std::int32_t areaIndex_ = -1;
  std::int32_t worldModelIndex_ = -1;
  bool warned_ = false;
  bool warnedRecord_ = false;
  std::vector<SCachedRecord> records_;
};
