#include "engine/graphics/banded_model.hpp"

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/foundation/game_allocator.hpp"
#include "engine/foundation/gpu_free_queue.hpp"
#include "engine/graphics/big_endian_bytes.hpp"
#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/material.hpp"
#include "engine/graphics/model.hpp"
#include "engine/graphics/surface_header.hpp"
#include "engine/graphics/zeth_model.hpp"
#include "gx/gx.hpp"

namespace {

const CAllocCallStack kBandedLabel{0, "CBandedModel", "banded model data"};

struct SPrimitive {
  const std::uint8_t* at;  // the command byte
  std::uint32_t count;
};

}  // namespace

CBandedModel::CBandedModel(const CToken& model, float a, float b, const CVector3f& offset0, const CVector3f& offset1,
                           const CVector3f& offset2)
    : token_(model) {
  token_.Lock();
  model_ = token_.GetObjAs<CModel>();
  if (!model_) return;
  CZethModel& zeth = *model_->GetZethModel();
  const auto& surfaces = zeth.Surfaces();
  std::uint32_t descriptor = 0;
  if (!surfaces.empty()) {
    SMaterialRecord record;
    zeth.GetMaterial(surfaces[0]->MaterialIndex(), record);
    descriptor = record.vertexDescriptor;
  }
  const std::uint32_t v = VertexStride(descriptor);
  const std::uint32_t available = model_->GetPositionsSize() / 12;
  std::vector<SPrimitive> primitives;
  std::uint32_t largest = 0;
  std::uint64_t size = 0;
  bool warned = false;
  char name[64];
  zeth.FormatName(name, sizeof name);
  for (std::size_t si = 0; si < surfaces.size() && v >= 2; ++si) {
    const CZethSurface& surface = *surfaces[si];
    SMaterialRecord record;
    zeth.GetMaterial(surface.MaterialIndex(), record);
    if (record.vertexDescriptor != descriptor && surface.DisplayListSize() != 0) {
      if (!warned)
        std::fprintf(stderr, "[model] %s: banded drawing skips surface %zu: vertex layout 0x%08x, not 0x%08x\n", name,
                     si, record.vertexDescriptor, descriptor);
      warned = true;
      continue;
    }
    const std::uint8_t* list = surface.DisplayList();
    const std::uint32_t bytes = surface.DisplayListSize();
    std::uint32_t pos = 0;
    while (pos + 3 <= bytes && list[pos] != 0 && IsPrimitiveCommand(list[pos])) {
      const std::uint32_t count = std::uint32_t(list[pos + 1]) << 8 | list[pos + 2];
      if (std::uint64_t(count) * v > bytes - pos - 3) break;  // past the list
      const std::uint8_t* vertex = list + pos + 3;
      bool inside = true;
      std::uint32_t top = largest;
      for (std::uint32_t i = 0; i < count; ++i, vertex += v) {
        const std::uint32_t index = std::uint32_t(vertex[0] << 8 | vertex[1]);
        if (index >= available) inside = false;
        if (index > top) top = index;
      }
      if (!inside) break;  // past the positions
      largest = top;
      primitives.push_back({list + pos, count});
      size += std::uint64_t(v + 1) * count + 3;
      pos += 3 + count * v;
    }
  }
  listSize_ = std::uint32_t((size + 31) & ~std::uint64_t{31});
  positionCount_ = largest + 1;
  positions_ = static_cast<float*>(GameHeapAlloc(std::uint64_t(positionCount_) * 12, 0, 0, 0, &kBandedLabel));
  std::vector<std::uint8_t> band(positionCount_, 1);
  if (positions_) {
    for (std::uint32_t k = 0; k < positionCount_; ++k) {
      CVector3f p;
      if (k < available) {
        const std::uint8_t* at = model_->GetPositions() + 12 * k;
        p = {LoadBeF32(at), LoadBeF32(at + 4), LoadBeF32(at + 8)};
      }
      band[k] = p.x < a ? 0 : p.x < b ? 1 : 2;
      p = p + (band[k] == 0 ? offset0 : band[k] == 1 ? offset1 : offset2);
      std::memcpy(positions_ + 3 * k, &p, 12);
    }
  } else {
    positionCount_ = 0;
  }
  if (listSize_ == 0) return;
  for (int instance = 0; instance < 3; ++instance) {
    auto* out = static_cast<std::uint8_t*>(GameHeapAlloc(listSize_, 0, 0, 0, &kBandedLabel));
    if (!out) continue;
    std::memset(out, 0, listSize_);
    std::uint8_t* w = out;
    for (const SPrimitive& primitive : primitives) {
      std::memcpy(w, primitive.at, 3);
      w += 3;
      const std::uint8_t* vertex = primitive.at + 3;
      for (std::uint32_t i = 0; i < primitive.count; ++i, vertex += v) {
        const std::uint32_t index = std::uint32_t(vertex[0] << 8 | vertex[1]);
        *w++ = std::uint8_t(3 * band[index] + 9 * instance + 3);
        std::memcpy(w, vertex, v);
        w += v;
      }
    }
    lists_[instance] = out;
  }
}

CBandedModel::~CBandedModel() {
  FreeAfterGpu(1, positions_);
  for (std::uint8_t* list : lists_) FreeAfterGpu(1, list);
}

void CBandedModel::BeginDraw(const CModelFlags& flags) {
  if (!model_) return;
  model_->PrepareMaterialSet(flags);
  model_->Touch(0);
  CZethModel& zeth = *model_->GetZethModel();
  const auto& surfaces = zeth.Surfaces();
  SMaterialRecord record = CZethModel::GetFallbackMaterial();
  if (!surfaces.empty()) zeth.GetMaterial(surfaces[0]->MaterialIndex(), record);
  CZethMaterial::SetCurrent(record, flags, surfaces.empty() ? nullptr : surfaces[0], &zeth);
  zeth.SetArrays();
  if (positions_ && positionCount_) {
    CGxCache::ClearArray(9);
    CGxCache::SetNativeArray(9, positions_, positionCount_ * 12, 12);
  }
  CGxCache::SetVertexDescriptor(0, 1);
}

void CBandedModel::LoadInstanceMatrices(int instance, const CTransform4f& m0, const CTransform4f& m1,
                                        const CTransform4f& m2) {
  if (instance < 0 || instance > 2) return;
  const float(&view)[3][4] = CGfx::GetViewMatrix();
  const CTransform4f* bands[3] = {&m0, &m1, &m2};
  for (int k = 0; k < 3; ++k) {
    float out[3][4];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) {
        float sum = c == 3 ? view[r][3] : 0.0f;
        for (int i = 0; i < 3; ++i) sum += view[r][i] * bands[k]->m[i][c];
        out[r][c] = sum;
      }
    GXLoadPositionMatrix(out, std::uint32_t(9 * instance + 3 * k + 3));
  }
}

void CBandedModel::DrawInstance(int instance) {
  if (instance < 0 || instance > 2 || !lists_[instance]) return;
  CGxCache::CallDisplayList(lists_[instance], listSize_);
}

void CBandedModel::EndDraw() {
  CGxCache::SetVertexDescriptor(0, 0);
  GXSelectMatrixSlot(0);
}
