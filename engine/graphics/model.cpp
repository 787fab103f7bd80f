#include "engine/graphics/model.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/foundation/gpu_free_queue.hpp"
#include "engine/foundation/resource_loader.hpp"
#include "engine/graphics/big_endian_bytes.hpp"
#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/gfx_state_internal.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/model_diagnostics.hpp"
#include "engine/graphics/scratch_heap.hpp"
#include "engine/graphics/surface_header.hpp"
#include "engine/graphics/texture.hpp"
#include "engine/graphics/zeth_model.hpp"
#include "gx/gx.hpp"
#include "platform/vr/cannon_repair_interim.hpp"

namespace {

void StoreBe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 24);
  p[1] = std::uint8_t(v >> 16);
  p[2] = std::uint8_t(v >> 8);
  p[3] = std::uint8_t(v);
}

constexpr std::uint32_t kEmptyModelBytes = 128;
constexpr std::uint32_t kTxtr = FourCC("TXTR");

std::uint32_t DataStart(std::uint32_t sections) { return (4 * sections + 75) & ~31u; }

// The built-in empty model: six sections, one material set of 8 bytes (no textures, no
// materials), empty arrays and a surface list of 4 bytes (no surfaces).
void WriteEmptyModel(std::uint8_t* bytes) {
  std::memset(bytes, 0, kEmptyModelBytes);
  StoreBe32(bytes + 36, 6);
  StoreBe32(bytes + 40, 1);
  StoreBe32(bytes + 44, 8);
  StoreBe32(bytes + 64, 4);
}

// Texture release: three recently-used lists of material sets (this frame, last frame, the frame
// before) and the suspension flag. Main thread only.
SMaterialSet* g_used[3] = {};
bool g_releaseSuspended = false;

void Unlink(SMaterialSet& set) {
  if (set.usedList < 0) return;
  if (set.prev) set.prev->next = set.next;
  else g_used[set.usedList] = set.next;
  if (set.next) set.next->prev = set.prev;
  set.prev = set.next = nullptr;
  set.usedList = -1;
}

void PushUsed(SMaterialSet& set) {
  Unlink(set);
  set.next = g_used[0];
  if (g_used[0]) g_used[0]->prev = &set;
  g_used[0] = &set;
  set.usedList = 0;
}

struct SBuildContext {
  std::uint32_t id = 0xFFFFFFFF;
  std::int32_t area = -1;
  std::int32_t worldModel = -1;
};
thread_local SBuildContext t_buildContext;

}  // namespace

CModel::CModel(std::uint8_t* bytes, std::uint32_t size, IObjectStore* store) : CModel(bytes, size, store, true) {}

std::unique_ptr<CModel> CModel::MakeEmpty() {
  return std::unique_ptr<CModel>(new CModel(nullptr, 0, nullptr, false));
}

CModel::CModel(std::uint8_t* bytes, std::uint32_t size, IObjectStore* store, bool logFailure)
    : bytes_(bytes), size_(size), lastTouched_(CGfx::GetFrameCount() - 2) {
  std::string message;
  if (!CheckModelBytes(bytes_, size_, &message)) {
    if (logFailure)
      std::fprintf(stderr, "[res] CMDL 0x%08X: %s; drawing nothing\n", GetModelBuildId(), message.c_str());
    if (!bytes_ || size_ < kEmptyModelBytes) {
      FreeResourceBuffer(bytes_);
      bytes_ = AllocResourceBuffer(kEmptyModelBytes);
      size_ = kEmptyModelBytes;
    }
    if (bytes_) {
      WriteEmptyModel(bytes_);
    } else {
      // No heap to spare: the shared read-only copy (the empty model's bytes are never written).
      alignas(32) static std::uint8_t s_empty[kEmptyModelBytes];
      WriteEmptyModel(s_empty);
      bytes_ = s_empty;
      ownsBytes_ = false;
    }
  }
  memoryEstimate_ = size_;
  headerFlags_ = LoadBe32(bytes_ + 8);
  if (headerFlags_ & 1) state_ |= kSkinned;
  bounds_ = CAABox({LoadBeF32(bytes_ + 12), LoadBeF32(bytes_ + 16), LoadBeF32(bytes_ + 20)},
                   {LoadBeF32(bytes_ + 24), LoadBeF32(bytes_ + 28), LoadBeF32(bytes_ + 32)});
  const std::uint32_t sections = LoadBe32(bytes_ + 36);
  const std::uint32_t setCount = LoadBe32(bytes_ + 40);
  std::vector<std::uint8_t*> at(sections);
  std::vector<std::uint32_t> sizes(sections);
  std::uint32_t offset = DataStart(sections);
  for (std::uint32_t i = 0; i < sections; ++i) {
    sizes[i] = LoadBe32(bytes_ + 44 + 4 * i);
    at[i] = bytes_ + offset;
    offset += sizes[i];
  }
  sets_.resize(setCount);
  for (std::uint32_t k = 0; k < setCount; ++k) {
    SMaterialSet& set = sets_[k];
    set.section = at[k];
    set.sectionSize = sizes[k];
    set.owner = this;
    const std::uint32_t textures = LoadBe32(at[k]);
    set.textures.reserve(textures);
    for (std::uint32_t t = 0; t < textures; ++t) {
      const std::uint32_t id = LoadBe32(at[k] + 4 + 4 * t);
      set.textures.emplace_back(store ? store->GetObj(SObjectTag{kTxtr, id}) : CToken());
      set.textures.back().Lock();
    }
    memoryEstimate_ += 12 * textures;
  }
  SModelArrays arrays;
  auto array = [&](std::uint32_t index, const void** base, std::uint32_t* bytes) {
    *bytes = sizes[index];
    *base = sizes[index] ? at[index] : nullptr;
  };
  array(setCount, &arrays.positions, &arrays.positionsSize);
  array(setCount + 1, &arrays.normals, &arrays.normalsSize);
  array(setCount + 2, &arrays.colors, &arrays.colorsSize);
  array(setCount + 3, &arrays.texCoords, &arrays.texCoordsSize);
  std::uint32_t list = setCount + 4;
  if (headerFlags_ & 4) array(list++, &arrays.texCoords16, &arrays.texCoords16Size);
  positions_ = static_cast<const std::uint8_t*>(arrays.positions);
  normals_ = static_cast<const std::uint8_t*>(arrays.normals);
  positionsSize_ = arrays.positionsSize;
  normalsSize_ = arrays.normalsSize;
  const std::uint32_t count = LoadBe32(at[list]);
  surfaces_.reserve(count);
  for (std::uint32_t u = 0; u < count; ++u) {
    SwapSurfaceHeader(at[list + 1 + u]);
    surfaces_.push_back(reinterpret_cast<CZethSurface*>(at[list + 1 + u]));
  }
  zeth_ = std::make_unique<CZethModel>(&surfaces_, &sets_[0], sets_[0].section, arrays, bounds_,
                                       (headerFlags_ & 2) != 0, true, -1, sets_[0].sectionSize);
  memoryEstimate_ += 4 * count;
}

CModel::~CModel() {
  memoryEstimate_ = 0;
  for (SMaterialSet& set : sets_) Unlink(set);
  zeth_.reset();
  sets_.clear();
  surfaces_.clear();
  const std::uint32_t frame = CGfx::GetFrameCount();
  if (!ownsBytes_) return;
  if (frame == lastTouched_ || frame == lastTouched_ + 1) FreeAfterGpu(frame == lastTouched_ ? 1 : 0, bytes_);
  else FreeResourceBuffer(bytes_);
}

bool CModel::HasShortNormals() const { return (headerFlags_ & 2) != 0; }

void CModel::Stamp() { lastTouched_ = CGfx::GetFrameCount(); }

void CModel::SelectMaterialSet(std::int32_t index) {
  if (index < 0 || std::size_t(index) >= sets_.size()) index = 0;
  if (index != CurrentMaterialSet()) {
    SMaterialSet& set = sets_[std::size_t(index)];
    zeth_->SetMaterialSet(set.section, set.sectionSize, &set);
    state_ = (state_ & ~0xFFFFu) | std::uint32_t(index);
  }
  if (state_ & kManagedLocking) PushUsed(sets_[std::size_t(index)]);
}

void CModel::PrepareMaterialSet(const CModelFlags& flags) {
  CZethMaterial::ResetAll();
  Stamp();
  SelectMaterialSet(flags.materialSet);
}

void CModel::SetUpSkinnedMatrices() {
  if (!IsSkinned()) return;
  auto* block = static_cast<float*>(ScratchAlloc(96));
  if (!block) return;
  std::memcpy(block, CGfx::GetModelViewMatrix(), 48);
  const auto& normal = gfx_detail::G().normalMatrix;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) block[12 + row * 3 + col] = normal[row][col];
  CGxCache::SetArray(21, block, 96);
  CGxCache::SetArray(22, block + 12, 96);
  for (std::uint32_t slot = 3; slot <= 27; slot += 3) {
    GXLoadPositionMatrixIndexed(0, slot);
    CGxCache::LoadNormalMatrixIndexed(0, slot);
  }
}

void CModel::FinishSkinnedMatrices() {
  if (!IsSkinned()) return;
  IssueScratchToken();
  GXSelectMatrixSlot(0);
}

void CModel::DrawWithFlags(const CModelFlags& flags) {
  PrepareMaterialSet(flags);
  if (flags.flags & CModelFlags::kDepthPrePass) zeth_->DrawDepthOnly(2);
  SetUpSkinnedMatrices();
  zeth_->Draw(flags);
  FinishSkinnedMatrices();
}

void CModel::DrawMasked(std::uint64_t mask, const CModelFlags& flags) {
  PrepareMaterialSet(flags);
  if (flags.flags & CModelFlags::kDepthPrePass) zeth_->DrawDepthOnly(2);
  SetUpSkinnedMatrices();
  zeth_->DrawMasked(mask, flags);
  FinishSkinnedMatrices();
}

void CModel::DrawOpaque(const CModelFlags& flags) {
  PrepareMaterialSet(flags);
  if (flags.flags & CModelFlags::kDepthPrePass) zeth_->DrawDepthOnly(0);
  SetUpSkinnedMatrices();
  zeth_->DrawOpaque(flags);
  FinishSkinnedMatrices();
}

void CModel::DrawSorted(const CModelFlags& flags) {
  PrepareMaterialSet(flags);
  if (flags.flags & CModelFlags::kDepthPrePass) zeth_->DrawDepthOnly(1);
  SetUpSkinnedMatrices();
  zeth_->DrawSorted(flags);
  FinishSkinnedMatrices();
}

void CModel::DrawGeometryOnly(int mode) {
  CZethMaterial::ResetAll();
  Stamp();
  zeth_->DrawGeometryOnly(mode);
}

bool CModel::Touch(std::int32_t set) {
  Stamp();
  SelectMaterialSet(set);
  return zeth_->TryLockTextures();
}

bool CModel::IsMaterialSetLoaded(std::int32_t set) {
  SelectMaterialSet(set);
  for (TCachedToken<CTexture>& entry : sets_[std::size_t(CurrentMaterialSet())].textures)
    if (!entry.object && !entry.token.IsLoaded()) return false;
  return true;
}

bool CModel::IsOpaque() const { return zeth_->SortedList() == nullptr; }

void CModel::ReleaseSetTextures(SMaterialSet& set) {
  if (&set == &sets_[std::size_t(CurrentMaterialSet())]) {
    zeth_->UnlockTextures();
    return;
  }
  for (TCachedToken<CTexture>& entry : set.textures) entry.Unlock();
}

void CModel::EnableTextureRelease() {
  if (state_ & kManagedLocking) return;
  state_ |= kManagedLocking;
  for (SMaterialSet& set : sets_) ReleaseSetTextures(set);
}

std::unique_ptr<IObj> BuildModel(const SObjectTag& tag, std::uint8_t* data, std::uint32_t size,
                                 const CVParamTransfer& parameter) {
  GXInvalidateVertexCache();
  SetModelBuildContext(tag.id, -1, -1);
  const std::uint8_t* repairedEnd = nullptr;
  if (const std::uint8_t* repaired = PortCannonRepair::FindRepairedModel(tag.id, &repairedEnd)) {
    const auto bytes = std::uint32_t(repairedEnd - repaired);
    std::uint8_t* copy = AllocResourceBuffer(bytes);
    if (copy) {
      std::memcpy(copy, repaired, bytes);
      FreeResourceBuffer(data);
      data = copy;
      size = bytes;
    }
  }
  IObjectStore* store = nullptr;
  if (auto* param = dynamic_cast<TObjOwnerParam<IObjectStore*>*>(parameter.get())) store = param->GetParam();
  auto model = std::make_unique<CModel>(data, size, store);
  SetModelBuildContext(0xFFFFFFFF, -1, -1);
  NameModelResource(model->GetZethModel(), tag.id);
  return TObjOwnerDerivedFromIObj<CModel>::Make(std::move(model));
}

void UpdateMaterialSetUse() {
  if (g_releaseSuspended) return;
  while (SMaterialSet* set = g_used[2]) {
    Unlink(*set);
    set->owner->ReleaseSetTextures(*set);
  }
  g_used[2] = g_used[1];
  g_used[1] = g_used[0];
  g_used[0] = nullptr;
  for (int list = 1; list <= 2; ++list)
    for (SMaterialSet* set = g_used[list]; set; set = set->next) set->usedList = list;
}

void SuspendTextureRelease() { g_releaseSuspended = true; }
void ResumeTextureRelease() { g_releaseSuspended = false; }
bool IsTextureReleaseSuspended() { return g_releaseSuspended; }

void SetModelBuildContext(std::uint32_t id, std::int32_t area, std::int32_t worldModel) {
  t_buildContext = {id, area, worldModel};
}

std::uint32_t GetModelBuildId() { return t_buildContext.id; }

void GetModelBuildContext(std::uint32_t* id, std::int32_t* area, std::int32_t* worldModel) {
  if (id) *id = t_buildContext.id;
  if (area) *area = t_buildContext.area;
  if (worldModel) *worldModel = t_buildContext.worldModel;
}
