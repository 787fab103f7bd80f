#include "engine/graphics/zeth_model.hpp"

#include <cstdio>

#include "engine/graphics/big_endian_bytes.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/material_set.hpp"
#include "engine/graphics/model.hpp"
#include "engine/graphics/model_diagnostics.hpp"
#include "engine/graphics/texture.hpp"
#include "gx/gx.hpp"
#include "gx/gx_vertex.hpp"

namespace {

// Main thread only.
bool g_wireframe = false;
bool g_texCoord0Short = false;

SMaterialRecord MakeFallback() {
  SMaterialRecord r;
  r.flags = 0x8000;
  return r;
}
const SMaterialRecord kFallback = MakeFallback();

constexpr std::uint32_t kMaxMaterials = 16385;

}  // namespace

CZethModel::CZethModel(std::vector<CZethSurface*>* surfaces, SMaterialSet* set, const std::uint8_t* setData,
                       const SModelArrays& arrays, const CAABox& bounds, bool shortNormals, bool texturesNotReady,
                       std::int32_t modelIndex, std::uint32_t setDataSize)
    : surfaces_(surfaces), arrays_(arrays), set_(set), bounds_(bounds), flags_(texturesNotReady ? 0 : 1),
      shortNormals_(shortNormals), modelIndex_(modelIndex) {
  GetModelBuildContext(&resourceId_, &areaIndex_, &worldModelIndex_);
  ReadMaterialTable(setData, setDataSize);
  const std::int32_t count = surfaces_ ? std::int32_t(surfaces_->size()) : 0;
  std::uint32_t bad = 0;
  std::int32_t firstBad = -1;
  for (std::int32_t i = 0; i < count; ++i) {
    CZethSurface* s = (*surfaces_)[i];
    if (std::uint32_t(s->MaterialIndex()) >= materialCount_) {
      if (firstBad < 0) firstBad = i;
      ++bad;
      s->SetDisplayListWord(0);
      s->SetExtraSize(0);
    }
  }
  if (bad && !warned_) {
    warned_ = true;
    char name[64];
    FormatName(name, sizeof name);
    std::fprintf(stderr,
                 "[model] %s: %u of %d surfaces have a material index out of range (surface %d: index 0x%08x, %u "
                 "materials); they draw nothing\n",
                 name, bad, count, firstBad, std::uint32_t((*surfaces_)[firstBad]->MaterialIndex()), materialCount_);
  }
  for (std::int32_t i = count - 1; i >= 0; --i) {
    CZethSurface* s = (*surfaces_)[i];
    s->SetOwner(this);
    SMaterialRecord record;
    const bool sorted = GetMaterial(s->MaterialIndex(), record) && (record.flags & 0x10);
    CZethSurface*& head = sorted ? sorted_ : opaque_;
    s->SetNext(head);
    head = s;
  }
  RegisterModelDiagnostics(this);
}

CZethModel::~CZethModel() { UnregisterModelDiagnostics(this); }

void CZethModel::FormatName(char* buffer, std::size_t size) const {
  if (areaIndex_ == -1 && resourceId_ == 0xFFFFFFFF)
    std::snprintf(buffer, size, "model@%p#%d", static_cast<const void*>(this), modelIndex_);
  else if (areaIndex_ == -1)
    std::snprintf(buffer, size, "CMDL 0x%08X", resourceId_);
  else
    std::snprintf(buffer, size, "area %d world model %d", areaIndex_, worldModelIndex_);
}

void CZethModel::ReadMaterialTable(const std::uint8_t* setData, std::uint32_t setDataSize) {
  setData_ = setData;
  materialOffsets_ = materialData_ = nullptr;
  materialCount_ = materialDataSize_ = setTextureCount_ = 0;
  records_.clear();
  if (!setData || setDataSize < 8) return;
  const std::uint32_t textures = LoadBe32(setData);
  if (textures > (setDataSize - 8) / 4) return;
  const std::uint32_t count = LoadBe32(setData + 4 + 4 * textures);
  const std::uint64_t head = 8 + 4ull * textures + 4ull * count;
  if (count >= kMaxMaterials || head > setDataSize) {
    char name[64];
    FormatName(name, sizeof name);
    std::fprintf(stderr, "[model] %s: material set claims %u materials (%d textures); drawing nothing\n", name, count,
                 std::int32_t(textures));
    return;
  }
  setTextureCount_ = textures;
  materialCount_ = count;
  materialOffsets_ = setData + 8 + 4 * textures;
  materialData_ = setData + head;
  materialDataSize_ = setDataSize - std::uint32_t(head);
  records_.assign(count, SCachedRecord{});
}

bool CZethModel::GetMaterial(std::int32_t index, SMaterialRecord& out) {
  const SMaterialRecord& record = MaterialRef(index);
  out = record;
  return &record != &kFallback;
}

const SMaterialRecord& CZethModel::MaterialRef(std::int32_t index) {
  const std::uint32_t k = std::uint32_t(index);
  if (k >= materialCount_) return WarnBadMaterial(index);
  if (records_[k].state == 1) return records_[k].record;
  SCachedRecord& cached = records_[k];
  if (cached.state == 0) {
    const std::uint32_t start = k == 0 ? 0 : LoadBe32(materialOffsets_ + 4 * (k - 1));
    const std::uint32_t end = LoadBe32(materialOffsets_ + 4 * k);
    const char* why = nullptr;
    if (end > materialDataSize_ || end < start) {
      cached.state = 2;
      char what[96];
      std::snprintf(what, sizeof what, "spans 0x%x-0x%x of 0x%x bytes", start, end, materialDataSize_);
      WarnRecord(index, what);
    } else if (!ReadMaterialRecord(materialData_ + start, end - start, setTextureCount_, cached.record, &why)) {
      cached.state = 2;
      char what[96];
      std::snprintf(what, sizeof what, "is damaged (%s)", why);
      WarnRecord(index, what);
    } else {
      cached.state = 1;
    }
  }
  return cached.state == 1 ? cached.record : kFallback;
}

void CZethModel::WarnRecord(std::int32_t index, const char* what) {
  if (warnedRecord_) return;
  warnedRecord_ = true;
  char name[64];
  FormatName(name, sizeof name);
  std::fprintf(stderr, "[model] %s: material %d %s; drawing nothing\n", name, index, what);
}

const SMaterialRecord& CZethModel::GetFallbackMaterial() { return kFallback; }

const SMaterialRecord& CZethModel::WarnBadMaterial(std::int32_t index) {
  if (!warned_) {
    warned_ = true;
    char name[64];
    FormatName(name, sizeof name);
    std::fprintf(stderr, "[model] %s: material index %d out of range (%u materials); drawing nothing\n", name, index,
                 materialCount_);
  }
  return kFallback;
}

void CZethModel::SetMaterialSet(const std::uint8_t* setData, std::uint32_t setDataSize, SMaterialSet* set) {
  flags_ &= ~1;
  set_ = set;
  ReadMaterialTable(setData, setDataSize);
}

bool CZethModel::TryLockTextures() {
  if (flags_ & 1) return true;
  if (!set_) {
    flags_ |= 1;
    return true;
  }
  bool all = true;
  for (TCachedToken<CTexture>& entry : set_->textures) {
    if (!entry.token.IsLocked()) entry.Lock();
    CTexture* texture = entry.Resolve();
    if (!texture || !texture->MakeResident()) all = false;
  }
  if (all) flags_ |= 1;
  return all;
}

void CZethModel::UnlockTextures() {
  if (set_)
    for (TCachedToken<CTexture>& entry : set_->textures) entry.Unlock();
  flags_ &= ~1;
}

bool CZethModel::IsTexCoord0Short() { return g_texCoord0Short; }

void CZethModel::SelectTexCoord0Array(bool use16) {
  g_texCoord0Short = use16 && arrays_.texCoords16;
  if (g_texCoord0Short) CGxCache::SetArraySized(13, arrays_.texCoords16, arrays_.texCoords16Size, 4);
  else if (arrays_.texCoords) CGxCache::SetArraySized(13, arrays_.texCoords, arrays_.texCoordsSize, 8);
}

void CZethModel::SetArrays() {
  CGxCache::SetArraySized(9, arrays_.positions, arrays_.positionsSize, 12);
  CGxCache::SetArraySized(10, arrays_.normals, arrays_.normalsSize, shortNormals_ ? 6 : 12);
  CGxCache::SetArraySized(11, arrays_.colors, arrays_.colorsSize, 4);
  if (!arrays_.texCoords16) g_texCoord0Short = false;
  if (g_texCoord0Short) CGxCache::SetArraySized(13, arrays_.texCoords16, arrays_.texCoords16Size, 4);
  else if (arrays_.texCoords) CGxCache::SetArraySized(13, arrays_.texCoords, arrays_.texCoordsSize, 8);
  if (arrays_.texCoords)
    for (std::uint32_t attribute = 14; attribute <= 20; ++attribute)
      CGxCache::SetArraySized(attribute, arrays_.texCoords, arrays_.texCoordsSize, 8);
  CZethMaterial::ResetCache();
}

void CZethModel::DrawSurface(const CZethSurface& surface, const CModelFlags& flags) {
  const SMaterialRecord& record = MaterialRef(surface.MaterialIndex());
  if (record.flags & CZethMaterial::GetSkipMask()) return;
  CZethMaterial::SetCurrent(record, flags, &surface, this);
  if (DrawDiagnosticsOn()) CheckDraw(this, &flags, &surface);
  CGxCache::CallDisplayList(surface.DisplayList(), surface.DisplayListSize());
}

void CZethModel::DrawList(CZethSurface* head, const CModelFlags& flags, const std::uint64_t* mask) {
  for (CZethSurface* s = head; s; s = s->Next()) {
    if (mask && !(MaterialRef(s->MaterialIndex()).drawMask & *mask)) continue;
    DrawSurface(*s, flags);
  }
}

void CZethModel::Draw(const CModelFlags& flags) { DrawBothLists(flags, nullptr); }

void CZethModel::DrawMasked(std::uint64_t mask, const CModelFlags& flags) { DrawBothLists(flags, &mask); }

void CZethModel::DrawBothLists(const CModelFlags& flags, const std::uint64_t* mask) {
  CZethMaterial::ResetCache();
  SetArrays();
  if (g_wireframe) {
    DrawWireframeList(opaque_);
    DrawWireframeList(sorted_);
    return;
  }
  if (!(flags.flags & CModelFlags::kNoTextures) && !TryLockTextures()) return;
  DrawList(opaque_, flags, mask);
  DrawList(sorted_, flags, mask);
}

void CZethModel::DrawOpaque(const CModelFlags& flags) {
  CZethMaterial::ResetCache();
  SetArrays();
  if (g_wireframe) return DrawWireframeList(opaque_);
  if (TryLockTextures()) DrawList(opaque_, flags, nullptr);
}

void CZethModel::DrawSorted(const CModelFlags& flags) {
  CZethMaterial::ResetCache();
  SetArrays();
  if (g_wireframe) return DrawWireframeList(sorted_);
  if (TryLockTextures()) DrawList(sorted_, flags, nullptr);
}

void CZethModel::DrawGeometryOnly(int mode) {
  SetArrays();
  if (DrawDiagnosticsOn()) CheckDraw(this, nullptr, nullptr);
  auto walk = [&](CZethSurface* head) {
    for (CZethSurface* s = head; s; s = s->Next()) {
      SMaterialRecord record;
      GetMaterial(s->MaterialIndex(), record);
      CGxCache::SetVertexDescriptorWord(record.vertexDescriptor);
      CGxCache::CallDisplayList(s->DisplayList(), s->DisplayListSize());
    }
  };
  if (mode != 1) walk(opaque_);
  if (mode != 0) walk(sorted_);
}

void CZethModel::DrawSurfaceGeometryOnly(const CZethSurface& surface) {
  SMaterialRecord record;
  GetMaterial(surface.MaterialIndex(), record);
  if (record.flags & CZethMaterial::GetSkipMask()) return;
  if (DrawDiagnosticsOn()) CheckDraw(this, nullptr, nullptr);
  CGxCache::SetVertexDescriptorWord(record.vertexDescriptor);
  CGxCache::CallDisplayList(surface.DisplayList(), surface.DisplayListSize());
}

void CZethModel::DrawDepthOnly(int mode) {
  CGxCache::SetIndirectStageCount(0);
  CGxCache::SetTevStageCount(1);
  CGxCache::SetTexCoordGeneratorCount(1);
  CGxCache::SetDepthState(true, 3, true);
  CGxCache::SetBlendMode(1, 0, 1, 0);
  CGxCache::SetTevStageWords(0, PackTevInputs(15, 15, 15, 15), PackTevInputs(7, 7, 7, 7),
                             PackTevOperation(0, 0, 0, true, 0), PackTevOperation(0, 0, 0, true, 0));
  CGxCache::SetTevStageSources(0, 0xFF, 0xFF, 0xFF);
  CGxCache::SetAlphaTest(7, 0, 0, 7, 0);
  DrawGeometryOnly(mode);
}

void CZethModel::SetWireframe(bool on) { g_wireframe = on; }
bool CZethModel::IsWireframe() { return g_wireframe; }

void CZethModel::DrawWireframeList(CZethSurface* head) {
  CGxCache::SetVertexDescriptorWord(3);
  CGxCache::SetIndirectStageCount(0);
  CGxCache::SetTevStageWords(0, PackTevInputs(15, 15, 15, 12), PackTevInputs(7, 7, 7, 7),
                             PackTevOperation(0, 0, 0, true, 0), PackTevOperation(0, 0, 0, true, 0));
  CGxCache::SetTevStageSources(0, 0xFF, 0xFF, 0xFF);
  CGxCache::SetTevStageCount(1);
  CGxCache::SetTexCoordGeneratorCount(1);
  CGxCache::SetColorChannelCount(0);
  CGxCache::SetBlendMode(1, 1, 0, 0);
  CGxCache::SetAlphaTest(7, 0, 0, 7, 0);
  for (CZethSurface* s = head; s; s = s->Next()) DrawWireframeSurface(*s);
}

void CZethModel::DrawWireframeSurface(const CZethSurface& surface) {
  SMaterialRecord record;
  GetMaterial(surface.MaterialIndex(), record);
  std::uint32_t fields = 0;
  for (int i = 0; i < 16; ++i) fields += ((record.vertexDescriptor >> (2 * i)) & 3) != 0;
  if (fields == 0) return;
  const std::uint8_t* list = surface.DisplayList();
  const std::uint32_t size = surface.DisplayListSize();
  const std::uint32_t positions = arrays_.positionsSize / 12;
  const std::uint32_t vertexBytes = 2 * fields;
  std::uint32_t pos = 0;
  while (pos + 3 <= size) {
    const std::uint8_t command = list[pos];
    const std::uint32_t count = std::uint32_t(list[pos + 1]) << 8 | list[pos + 2];
    const std::uint8_t primitive = command & 0xF8;
    if (command <= 7 || count < 3 || (primitive != 0x90 && primitive != 0x98 && primitive != 0xA0)) return;
    if (std::uint64_t(count) * vertexBytes > size - pos - 3) return;  // the vertices would run past the list
    const std::uint8_t* v = list + pos + 3;
    auto index = [&](std::uint32_t i) { return std::uint16_t(v[i * vertexBytes] << 8 | v[i * vertexBytes + 1]); };
    CGxCache::FlushState();
    auto triangle = [&](std::uint16_t a, std::uint16_t b, std::uint16_t c) {
      if (a >= positions || b >= positions || c >= positions) return false;
      CGxCache::Begin(0xB0, 0, 4);
      GXWritePositionIndex16(a);
      GXWritePositionIndex16(b);
      GXWritePositionIndex16(c);
      GXWritePositionIndex16(a);
      return true;
    };
    if (primitive == 0x90) {
      for (std::uint32_t i = 0; i + 2 < count; i += 3)
        if (!triangle(index(i), index(i + 1), index(i + 2))) return;
    } else if (primitive == 0x98) {
      for (std::uint32_t i = 2; i < count; ++i) {
        const bool ok = (i & 1) ? triangle(index(i - 1), index(i - 2), index(i)) : triangle(index(i - 2), index(i - 1), index(i));
        if (!ok) return;
      }
    } else {
      for (std::uint32_t i = 2; i < count; ++i)
        if (!triangle(index(0), index(i - 1), index(i))) return;
    }
    pos += 3 + count * vertexBytes;
  }
}
