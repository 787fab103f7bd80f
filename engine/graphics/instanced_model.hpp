#pragma once
// Swarms: one skinned model skinned once per frame on the CPU into native arrays and drawn many
// times from one display list with its matrix indices removed. Main thread only.
#include <cstdint>

#include "engine/graphics/model_flags.hpp"

class CSkinnedModel;
class CCpuSkinnedVertices;

class CInstancedModelDisplayList {
 public:
  explicit CInstancedModelDisplayList(CSkinnedModel& model);
  ~CInstancedModelDisplayList();
  CInstancedModelDisplayList(const CInstancedModelDisplayList&) = delete;
  CInstancedModelDisplayList& operator=(const CInstancedModelDisplayList&) = delete;

  void SetUpMaterial(const CModelFlags& flags);
  void Draw(const float* positions, const float* normals);
  void DrawSkinned(const CCpuSkinnedVertices& vertices);
  const std::uint8_t* List() const { return list_; }
  std::uint32_t Length() const { return length_; }

 private:
  CSkinnedModel& model_;
  std::uint8_t* list_ = nullptr;
  std::uint32_t length_ = 0;
};

class CCpuSkinnedVertices {
 public:
  explicit CCpuSkinnedVertices(CSkinnedModel& model);
  ~CCpuSkinnedVertices();
  CCpuSkinnedVertices(const CCpuSkinnedVertices&) = delete;
  CCpuSkinnedVertices& operator=(const CCpuSkinnedVertices&) = delete;

  void Update();
  const float* Positions() const { return positions_; }
  const float* Normals() const { return normals_; }
  std::uint32_t VertexCount() const { return count_; }

 private:
  CSkinnedModel& model_;
  float* positions_ = nullptr;
  float* normals_ = nullptr;
  std::uint32_t count_ = 0;
};
