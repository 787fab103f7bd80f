#include "engine/graphics/instanced_model.hpp"

#include <cstring>
#include <vector>

#include "engine/animation/skinned_model_interim.hpp"
#include "engine/foundation/game_allocator.hpp"
#include "engine/foundation/gpu_free_queue.hpp"
#include "engine/graphics/big_endian_bytes.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/material.hpp"
#include "engine/graphics/model.hpp"
#include "engine/graphics/surface_header.hpp"
#include "engine/graphics/zeth_model.hpp"

namespace {

const CAllocCallStack kSwarmLabel{0, "CInstancedModelDisplayList", "swarm data"};

// Material 0 of the current set, or the fallback when the set has none.
SMaterialRecord FirstMaterial(CZethModel& zeth) {
  SMaterialRecord record = CZethModel::GetFallbackMaterial();
  if (zeth.MaterialCount() > 0) zeth.GetMaterial(0, record);
  return record;
}

}  // namespace

CInstancedModelDisplayList::CInstancedModelDisplayList(CSkinnedModel& model) : model_(model) {
  CZethModel& zeth = *model.GetModel().GetZethModel();
  const std::uint32_t descriptor = FirstMaterial(zeth).vertexDescriptor;
  std::uint32_t m = 0;
  for (std::uint32_t attribute = 0; attribute < 8; ++attribute) m += AttributeKind(descriptor, attribute);
  const std::uint32_t s = VertexStride(descriptor);
  std::uint64_t total = 0;
  for (const CZethSurface* surface : zeth.Surfaces()) total += surface->DisplayListSize();
  if (total == 0 || s == 0) return;
  std::vector<std::uint8_t> out;
  out.reserve(total);
  for (const CZethSurface* surface : zeth.Surfaces()) {
    const std::uint8_t* list = surface->DisplayList();
    const std::uint32_t size = surface->DisplayListSize();
    std::uint32_t pos = 0;
    while (pos + 3 <= size) {
      const std::uint8_t command = list[pos];
      if (command == 0 || !IsPrimitiveCommand(command)) break;
      const std::uint32_t count = std::uint32_t(list[pos + 1]) << 8 | list[pos + 2];
      if (std::uint64_t(count) * s > size - pos - 3) break;  // the vertices would run past the list
      out.insert(out.end(), list + pos, list + pos + 3);
      const std::uint8_t* v = list + pos + 3;
      for (std::uint32_t i = 0; i < count; ++i, v += s) out.insert(out.end(), v + m, v + s);
      pos += 3 + count * s;
    }
  }
  length_ = (std::uint32_t(out.size()) + 31) & ~31u;
  if (length_ == 0) return;
  list_ = static_cast<std::uint8_t*>(GameHeapAlloc(length_, 0, 0, 0, &kSwarmLabel));
  if (!list_) {
    length_ = 0;
    return;
  }
  std::memcpy(list_, out.data(), out.size());
  std::memset(list_ + out.size(), 0, length_ - out.size());
}

CInstancedModelDisplayList::~CInstancedModelDisplayList() { FreeAfterGpu(1, list_); }

void CInstancedModelDisplayList::SetUpMaterial(const CModelFlags& flags) {
  CModel& model = model_.GetModel();
  CZethModel& zeth = *model.GetZethModel();
  model.PrepareMaterialSet(flags);
  zeth.TryLockTextures();
  const SMaterialRecord record = FirstMaterial(zeth);
  CZethMaterial::SetCurrent(record, flags, zeth.Surfaces().empty() ? nullptr : zeth.Surfaces()[0], &zeth);
  CGxCache::SetVertexDescriptorWord(record.vertexDescriptor & 0x00FFFFFF);
  zeth.SetArrays();
}

void CInstancedModelDisplayList::Draw(const float* positions, const float* normals) {
  if (!list_) return;
  const std::uint32_t bytes = model_.GetSkinRules().vertexCount * 12;
  CGxCache::ClearArray(9);
  CGxCache::SetNativeArray(9, positions, bytes, 12);
  CGxCache::ClearArray(10);
  CGxCache::SetNativeArray(10, normals, bytes, 12);
  CGxCache::CallDisplayList(list_, length_);
}

void CInstancedModelDisplayList::DrawSkinned(const CCpuSkinnedVertices& vertices) {
  Draw(vertices.Positions(), vertices.Normals());
}

CCpuSkinnedVertices::CCpuSkinnedVertices(CSkinnedModel& model) : model_(model) {
  count_ = model.GetSkinRules().vertexCount;
  if (count_ == 0) return;
  positions_ = static_cast<float*>(GameHeapAlloc(std::uint64_t(count_) * 12, 0, 0, 0, &kSwarmLabel));
  normals_ = static_cast<float*>(GameHeapAlloc(std::uint64_t(count_) * 12, 0, 0, 0, &kSwarmLabel));
  if (!positions_ || !normals_) {
    GameHeapFree(positions_);
    GameHeapFree(normals_);
    positions_ = normals_ = nullptr;
    count_ = 0;
    return;
  }
  std::memset(positions_, 0, std::size_t(count_) * 12);
  std::memset(normals_, 0, std::size_t(count_) * 12);
  const CModel& m = model.GetModel();
  const std::uint32_t positions = std::min(count_, m.GetPositionsSize() / 12);
  for (std::uint32_t i = 0; i < 3 * positions; ++i) positions_[i] = LoadBeF32(m.GetPositions() + 4 * i);
  if (m.HasShortNormals()) {
    const std::uint32_t normals = std::min(count_, m.GetNormalsSize() / 6);
    for (std::uint32_t i = 0; i < 3 * normals; ++i) {
      const std::uint8_t* p = m.GetNormals() + 2 * i;
      normals_[i] = float(std::int16_t(p[0] << 8 | p[1])) / 16384.0f;
    }
  } else {
    const std::uint32_t normals = std::min(count_, m.GetNormalsSize() / 12);
    for (std::uint32_t i = 0; i < 3 * normals; ++i) normals_[i] = LoadBeF32(m.GetNormals() + 4 * i);
  }
}

CCpuSkinnedVertices::~CCpuSkinnedVertices() {
  FreeAfterGpu(1, positions_);
  FreeAfterGpu(1, normals_);
}

void CCpuSkinnedVertices::Update() {
  if (count_ == 0) return;
  SPoseBuffer pose;
  model_.GetPoseBuffer(pose);
  const CModel& m = model_.GetModel();
  const std::uint32_t positions = std::min(count_, m.GetPositionsSize() / 12);
  const bool shortNormals = m.HasShortNormals();
  const std::uint32_t normals = std::min(count_, m.GetNormalsSize() / (shortNormals ? 6 : 12));
  const auto& groups = model_.GetSkinRules().boneGroups;
  std::uint32_t vertex = 0;
  for (std::size_t bone = 0; bone < groups.size() && bone < pose.bones.size() && vertex < count_; ++bone) {
    const CTransform4f& xf = pose.bones[bone];
    CTransform4f normalXf = xf;
    if (!pose.rigid) {
      const CTransform4f inverse = xf.InverseRigid();
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) normalXf.m[r][c] = inverse.m[c][r];
    }
    for (std::uint32_t i = 0; i < groups[bone] && vertex < count_; ++i, ++vertex) {
      if (vertex < positions) {
        const std::uint8_t* p = m.GetPositions() + 12 * vertex;
        const CVector3f out = xf * CVector3f{LoadBeF32(p), LoadBeF32(p + 4), LoadBeF32(p + 8)};
        std::memcpy(positions_ + 3 * vertex, &out, 12);
      }
      if (vertex < normals) {
        CVector3f n;
        if (shortNormals) {
          const std::uint8_t* p = m.GetNormals() + 6 * vertex;
          auto s16 = [](const std::uint8_t* q) { return float(std::int16_t(q[0] << 8 | q[1])) / 16384.0f; };
          n = {s16(p), s16(p + 2), s16(p + 4)};
        } else {
          const std::uint8_t* p = m.GetNormals() + 12 * vertex;
          n = {LoadBeF32(p), LoadBeF32(p + 4), LoadBeF32(p + 8)};
        }
        const CVector3f out = normalXf.Rotate(n);
        std::memcpy(normals_ + 3 * vertex, &out, 12);
      }
    }
  }
}
