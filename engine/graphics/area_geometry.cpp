// Area static geometry: the per-area records, the per-frame visibility and light choice of the
// surface groups, the light sets, and the passes that draw from the records.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/collision/collision_tree_interim.hpp"
#include "engine/foundation/area_vis_octree.hpp"
#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/area_tables.hpp"
#include "engine/graphics/model_draw_interim.hpp"
#include "engine/graphics/renderer.hpp"
#include "engine/world/area_geometry_interim.hpp"
#include "gx/gx.hpp"

namespace {

constexpr std::uint8_t kHiddenGroup = 0xFF;
constexpr std::uint8_t kNoLight = 63;
// Light indices are 6 bits with 63 meaning none: only the first 63 lights can be chosen.
constexpr std::size_t kChoosableLights = 63;

// PrepareAreaGeometry's scratch bitsets (main thread), kept between frames.
std::vector<std::uint32_t> g_lightBits;
std::vector<std::uint32_t> g_queryBits;

bool DebugArea() {
  static const bool on = std::getenv("ZK2_DEBUG_AREA") != nullptr;
  return on;
}
bool GuardGeometry() {
  static const bool on = std::getenv("ZK2_GUARD_GEOMETRY") != nullptr;
  return on;
}

const CModelFlags& PassFlags() {
  static const CModelFlags flags(0, 0, 0x3, CColor::White());
  return flags;
}

// The group number of a surface, or -1 when its table entry is missing or names no group.
std::int32_t SurfaceGroup(const SAreaGeometryRecord& record, const SAreaModelInstance& instance,
                          std::uint32_t surface) {
  if (surface >= instance.surfaceGroups.size()) return -1;
  const std::int32_t group = std::int32_t(instance.surfaceGroups[surface] & 0xFFFF);
  return group < record.GroupCount() ? group : -1;
}

// Squared distance of a light's sphere to a box: 0 inside, -1 out of reach.
float SphereBoxDistance(const CVector3f& p, float radius, const CAABox& box) {
  float d = 0.0f;
  const float point[3] = {p.x, p.y, p.z};
  const float lo[3] = {box.min.x, box.min.y, box.min.z};
  const float hi[3] = {box.max.x, box.max.y, box.max.z};
  for (int axis = 0; axis < 3; ++axis) {
    float gap = 0.0f;
    if (point[axis] < lo[axis]) gap = lo[axis] - point[axis];
    else if (point[axis] > hi[axis]) gap = point[axis] - hi[axis];
    if (gap > radius) return -1.0f;
    d += gap * gap;
  }
  return d > radius * radius ? -1.0f : d;
}

}  // namespace

std::int32_t SAreaGeometryRecord::GroupCount() const { return AreaGroupCount(groups); }

const SAreaGeometryRecord::SGroupSurfaces* SAreaGeometryRecord::Group(std::int32_t group) const {
  if (group < 0 || std::size_t(group) >= groupSurfaces.size()) return nullptr;
  const SGroupSurfaces& g = groupSurfaces[std::size_t(group)];
  return g.model ? &g : nullptr;
}

SAreaGeometryRecord* CZethRenderer::FindAreaEntry(std::int32_t areaIndex) {
  for (SAreaGeometryRecord& record : areas_) {
    if (record.areaIndex == areaIndex) return &record;
  }
  return nullptr;
}

void CZethRenderer::AddStaticGeometry(const SAreaModelInstances* instances, const SAreaOctree* octree,
                                      const std::vector<SAreaSurfaceGroup>* surfaceGroups,
                                      const std::vector<std::uint32_t>* ambientIds,
                                      const std::vector<std::int8_t>* groupAmbientIndices, std::int32_t areaIndex) {
  if (!instances) return;
  for (const SAreaGeometryRecord& record : areas_) {
    if (record.instances == instances) return;
  }
  (void)GuardGeometry();  // surfaces are held by value here: no pointer can leave the area's mapping
  SAreaGeometryRecord record;
  record.instances = instances;
  record.octree = octree;
  record.groups = surfaceGroups;
  record.ambientIds = ambientIds;
  record.groupAmbientIndices = groupAmbientIndices;
  record.areaIndex = areaIndex;
  const std::size_t instanceCount = instances->instances.size();
  record.models.reserve(instanceCount);
  record.surfaceLists.resize(instanceCount);
  for (std::size_t i = 0; i < instanceCount; ++i) {
    const SAreaModelInstance& instance = instances->instances[i];
    if (DebugArea()) {
      std::fprintf(stderr,
                   "[area] AddStaticGeometry area %d model %d: %zu surfaces, %d bad, first %p, vertex %p material %p\n",
                   areaIndex, int(i), instance.surfaces.size(), 0,
                   instance.surfaces.empty() ? nullptr : static_cast<const void*>(&instance.surfaces[0]),
                   instance.positions, static_cast<const void*>(nullptr));
    }
    record.models.push_back(std::make_unique<CAreaInstanceModel>(instance));
    SAreaGeometryRecord::SSurfaceList& list = record.surfaceLists[i];
    for (std::uint32_t s = 0; s < instance.surfaces.size(); ++s) {
      if (!(instance.surfaces[s].materialFlags & 0x1010)) list.surfaces.push_back(std::uint16_t(s));
    }
    list.opaqueEnd = std::int32_t(list.surfaces.size());
    for (std::uint32_t s = 0; s < instance.surfaces.size(); ++s) {
      if (instance.surfaces[s].materialFlags & 0x10) list.surfaces.push_back(std::uint16_t(s));
    }
    list.sortedEnd = std::int32_t(list.surfaces.size());
    for (std::uint32_t s = 0; s < instance.surfaces.size(); ++s) {
      if (instance.surfaces[s].materialFlags & 0x1000) list.surfaces.push_back(std::uint16_t(s));
    }
    list.lastEnd = std::int32_t(list.surfaces.size());
  }

  // The area's tables are outside data: every index is bounded here once, and what does not fit
  // is left out of the passes.
  const SAreaTableBounds bounds = BoundAreaTables(*instances, surfaceGroups, octree);
  const std::int32_t groupCount = record.GroupCount();
  record.groupSurfaces.resize(bounds.groups.size());
  for (std::size_t g = 0; g < bounds.groups.size(); ++g) {
    if (bounds.groups[g].modelIndex < 0) continue;
    SAreaGeometryRecord::SGroupSurfaces& target = record.groupSurfaces[g];
    target.model = record.models[std::size_t(bounds.groups[g].modelIndex)].get();
    target.modelIndex = bounds.groups[g].modelIndex;
    target.surfaces = bounds.groups[g].surfaces;
  }
  record.octreeWords = bounds.octreeWords;
  if (!bounds.Clean()) {
    std::fprintf(stderr,
                 "[area] area %d: %d groups, %d surface-list entries and %d surface-group entries do not fit the "
                 "area's tables; left out\n",
                 areaIndex, bounds.skippedGroups, bounds.skippedSurfaces, bounds.skippedTableEntries);
  }
  record.scanBytes.assign(std::size_t(groupCount), 0);
  areas_.push_back(std::move(record));
  GXInvalidateVertexCache();
}

void CZethRenderer::RemoveStaticGeometry(const SAreaModelInstances* instances) {
  areas_.remove_if([instances](const SAreaGeometryRecord& record) { return record.instances == instances; });
}

void CZethRenderer::SetAreaScanGroups(std::int32_t areaIndex, const std::vector<SScanGroup>& groups) {
  IRenderer& self = *this;
  self.ClearAreaScanGroups(areaIndex);
  SAreaGeometryRecord* record = FindAreaEntry(areaIndex);
  if (!record) return;
  for (const SScanGroup& item : groups) {
    if (item.group >= 0 && std::size_t(item.group) < record->scanBytes.size()) {
      record->scanBytes[std::size_t(item.group)] = std::uint8_t(std::uint32_t(item.value) << 2);
    }
  }
}

void CZethRenderer::ClearAreaScanGroups(std::int32_t areaIndex) {
  if (SAreaGeometryRecord* record = FindAreaEntry(areaIndex)) std::fill(record->scanBytes.begin(), record->scanBytes.end(), 0);
}

std::uint32_t CZethRenderer::PackLightSet(const std::uint8_t indices[4], float ambient) {
  const float scaled = ambient * 63.0f;
  std::uint32_t level = 0;
  if (scaled > 0.0f) level = scaled >= 63.0f ? 63u : std::uint32_t(scaled);
  return std::uint32_t(indices[0] & 63) | std::uint32_t(indices[1] & 63) << 6 | std::uint32_t(indices[2] & 63) << 12 |
         std::uint32_t(indices[3] & 63) << 18 | level << 24;
}

std::int32_t CZethRenderer::FindOrAddLightSet(std::uint32_t key) {
  for (std::int32_t i = 0; i < lightSetCount_; ++i) {
    if (lightSets_[i] == key) return i;
  }
  if (lightSetCount_ >= kMaxLightSets) return 0;
  lightSets_[lightSetCount_] = key;
  return lightSetCount_++;
}

void CZethRenderer::ChooseGroupLights(const CAABox& box, std::uint32_t group, const std::vector<std::uint32_t>& lightBits,
                                      std::uint32_t words, std::uint8_t out[4]) {
  float distances[4];
  int chosen = 0;
  std::fill(out, out + 4, kNoLight);
  const std::size_t count = std::min(lights_.size(), kChoosableLights);
  for (std::size_t j = 0; j < count && chosen < 4; ++j) {
    CLight& light = lights_[j];
    if (light.Kind() == ELightKind::Ranged) continue;
    if (group / 32 >= words || !TestBitsetBit(lightBits.data() + j * words, group)) continue;
    const float d = SphereBoxDistance(light.Position(), light.Radius(), box);
    bool replaced = false;
    if (light.Id() != 0) {
      for (int c = 0; c < chosen; ++c) {
        if (lights_[out[c]].Id() != light.Id()) continue;
        if (d >= 0.0f && d < distances[c]) {
          out[c] = std::uint8_t(j);
          distances[c] = d;
          replaced = true;
        }
        break;
      }
    }
    if (replaced || d < 0.0f) continue;
    out[chosen] = std::uint8_t(j);
    distances[chosen++] = d;
  }
  std::sort(out, out + 4);
}

void CZethRenderer::PrepareAreaGeometry(const SAreaVisPair* pairs, std::int32_t pairCount, const CFrustum& frustum,
                                        const std::vector<SAreaFrustum>* areaFrusta, const std::vector<CLight>& lights,
                                        const SAmbientLevel* ambients, std::int32_t ambientCount) {
  if (lights.size() != lights_.size()) {
    lights_.clear();
    lights_.shrink_to_fit();
  }
  if (&frustum != &frustum_) frustum_ = frustum;
  lights_.clear();
  for (const CLight& light : lights) {
    if (light.Kind() == ELightKind::Ranged) continue;
    if (light.Kind() == ELightKind::Point) {
      CLight copy = light;
      if (!frustum_.SphereInFrustum(CSphere{copy.Position(), 2.0f * copy.Radius()})) continue;
    }
    lights_.push_back(light);
  }
  lightSetCount_ = 1;
  lightSets_[0] = kNoLightsKey;

  static const CAreaVisSet kAllVisible(kVisible);
  for (SAreaGeometryRecord& record : areas_) {
    const CAreaVisSet* set = &kAllVisible;
    if (pairCount > 0 && option1_ != 0 && pairs) {
      for (std::int32_t p = 0; p < pairCount; ++p) {
        if (pairs[p].areaIndex == record.areaIndex && pairs[p].set) {
          set = pairs[p].set;
          break;
        }
      }
    }
    const std::uint32_t words = record.octreeWords;
    g_lightBits.assign(lights_.size() * words, 0);
    for (std::size_t j = 0; j < lights_.size() && record.octree; ++j) {
      const float r = lights_[j].Radius();
      const CVector3f p = lights_[j].Position();
      FindOctreeGroupsInBox(*record.octree, g_queryBits, CAABox(p - CVector3f(r, r, r), p + CVector3f(r, r, r)));
      std::copy_n(g_queryBits.begin(), std::min<std::size_t>(words, g_queryBits.size()), g_lightBits.begin() + j * words);
    }
    const std::size_t n = record.ambientIds ? record.ambientIds->size() : 0;
    float ambientValues[32] = {};
    const bool haveAmbients = n > 0 && n < 33;
    if (haveAmbients) {
      for (std::size_t k = 0; k < n; ++k) {
        for (std::int32_t a = 0; a < ambientCount && ambients; ++a) {
          if (ambients[a].id == (*record.ambientIds)[k]) {
            ambientValues[k] = ambients[a].level;
            break;
          }
        }
      }
    }
    const CFrustum* areaFrustum = nullptr;
    if (areaFrusta) {
      for (const SAreaFrustum& f : *areaFrusta) {
        if (f.areaIndex == record.areaIndex) {
          areaFrustum = &f.frustum;
          break;
        }
      }
    }
    const std::int32_t groupCount = record.GroupCount();
    record.lightSetBytes.resize(std::size_t(groupCount), kHiddenGroup);
    const bool chooseLights = !lights_.empty() || haveAmbients;
    for (std::int32_t g = 0; g < groupCount; ++g) {
      const CAABox& box = (*record.groups)[std::size_t(g) + 1].box;
      const bool visible = set->GetVisible(g) != kHidden && frustum_.BoxInFrustum(box) &&
                           (!areaFrustum || areaFrustum->BoxInFrustum(box));
      std::uint8_t& byte = record.lightSetBytes[std::size_t(g)];
      if (!visible) {
        byte = kHiddenGroup;
        continue;
      }
      if (!chooseLights) {
        byte = 0;
        continue;
      }
      std::uint8_t chosen[4];
      ChooseGroupLights(box, std::uint32_t(g), g_lightBits, words, chosen);
      float ambient = 0.0f;
      const auto* indices = record.groupAmbientIndices;
      if (haveAmbients && indices && std::size_t(g) < indices->size()) {
        const std::int8_t index = (*indices)[std::size_t(g)];
        if (index >= 0 && std::size_t(index) < n) ambient = ambientValues[index];
      }
      byte = std::uint8_t(FindOrAddLightSet(PackLightSet(chosen, ambient)));
    }
    if (option1_ == 2) {
      for (std::uint8_t& byte : record.lightSetBytes) byte = byte == kHiddenGroup ? 0 : kHiddenGroup;
    }
  }
}

void CZethRenderer::LoadLightSet(std::uint32_t key) {
  int n = 0;
  for (; n < 4; ++n) {
    const std::uint32_t index = (key >> (6 * n)) & 63;
    if (index == kNoLight || index >= lights_.size()) break;
    CGfx::UploadLight(n, lights_[index]);
  }
  const std::uint8_t level = std::uint8_t((key >> 24) & 63);
  CGxCache::SetChannelAmbientColor(0, CColor(level, level, level, 255));
  if (n == 0) {
    CGfx::TurnOffLights();
  } else {
    CGfx::SetActiveLightMask(std::uint8_t((1u << n) - 1));
    CGxCache::SetChannelMaterialColor(0, CColor::White());
  }
  CGxCache::SetColorChannelControl(1, false, 0, 0, 0, 0, 2);
}

void CZethRenderer::SetupStaticGeometryState(bool depthWrite) {
  CGfx::TurnOffLights();
  CGfx::SetIdentityModel();
  CGfx::SetAmbientLight(CColor(0, 0, 0, 0));
  CGfx::SetDepthState(true, 3, depthWrite);
  CGxCache::SetAlphaTest(7, 0, 0, 7, 0);
  ZethModelForgetCachedState();
  const CColor tint = CColor::FromWord(tint_);
  GXSetTevColorRegister(2, GXColor{tint.r, tint.g, tint.b, tint.a});
}

void CZethRenderer::ResetDrawState() {
  CGfx::TurnOffLights();
  CGfx::SetIdentityModel();
  CGfx::ResetTevStagesToOne();
  CGfx::SetAmbientLight(CColor(0.4f, 0.4f, 0.4f, 1.0f));
  CGxCache::SetChannelMaterialColor(0, CColor::White());
  CGfx::SetDepthState(true, 3, true);
  CGxCache::SetColorChannelControl(1, false, 0, 0, 0, 0, 2);
  ZethModelDefaultMaterialState();
  CGxCache::SetAlphaTest(7, 0, 0, 7, 0);
}

void CZethRenderer::SetSurfaceVertexState(std::int32_t mode) {
  if (mode == surfaceMode_) return;
  surfaceMode_ = mode;
  if (mode == 0 || mode == 1) ZethModelUseSurfaceSetup(mode);
}

void CZethRenderer::DrawAreaSection(std::int32_t areaIndex, int section, bool scan) {
  SetupStaticGeometryState(true);
  std::uint8_t lastScan = 0;
  if (scan) {
    (GetZethRenderer() ? GetZethRenderer() : this)->BeginDstAlphaPass(0);
    CGxCache::SetAlphaTest(7, 0, 0, 7, 0);
  }
  SetSurfaceVertexState(requestedSurfaceMode_);
  if (SAreaGeometryRecord* record = FindAreaEntry(areaIndex)) {
    for (std::size_t m = 0; m < record->models.size(); ++m) {
      CAreaInstanceModel& model = *record->models[m];
      const SAreaModelInstance& instance = model.Instance();
      const SAreaGeometryRecord::SSurfaceList& list = record->surfaceLists[m];
      const std::int32_t begin = section == 0 ? 0 : list.sortedEnd;
      const std::int32_t end = section == 0 ? list.opaqueEnd : list.lastEnd;
      model.TryLockTextures();
      model.SetArrays();
      if (lightSetCount_ == 0 || begin == end) continue;
      for (std::int32_t s = 0; s < lightSetCount_; ++s) {
        bool loaded = false;
        for (std::int32_t k = begin; k < end; ++k) {
          const std::uint32_t surface = list.surfaces[std::size_t(k)];
          const std::int32_t group = SurfaceGroup(*record, instance, surface);
          if (group < 0 || std::size_t(group) >= record->lightSetBytes.size()) continue;
          if (record->lightSetBytes[std::size_t(group)] != s) continue;
          if (!loaded) {
            LoadLightSet(lightSets_[s]);
            loaded = true;
          }
          if (scan && record->scanBytes[std::size_t(group)] != lastScan) {
            lastScan = record->scanBytes[std::size_t(group)];
            CGxCache::SetConstantDestinationAlpha(true, lastScan);
          }
          model.DrawSurface(surface, PassFlags());
        }
      }
    }
  }
  if (scan) GXSetAlphaWrite(false);
  SetSurfaceVertexState(0);
  ResetDrawState();
}

void CZethRenderer::DrawUnsortedGeometry(std::int32_t areaIndex) { DrawAreaSection(areaIndex, 0, false); }
void CZethRenderer::DrawTranslastGeometry(std::int32_t areaIndex) { DrawAreaSection(areaIndex, 2, false); }
void CZethRenderer::DrawGeometryScan(std::int32_t areaIndex) { DrawAreaSection(areaIndex, 0, true); }
void CZethRenderer::DrawGeometryScanTranslast(std::int32_t areaIndex) { DrawAreaSection(areaIndex, 2, true); }

void CZethRenderer::DrawAreaModel(std::int32_t areaIndex, std::int32_t group, const CModelFlags& flags) {
  SAreaGeometryRecord* record = FindAreaEntry(areaIndex);
  if (!record) return;
  const SAreaGeometryRecord::SGroupSurfaces* g = record->Group(group);
  if (!g) return;
  ZethModelForgetCachedState();
  g->model->SetArrays();
  for (std::uint16_t surface : g->surfaces) g->model->DrawSurface(surface, flags);
}

CAABox CZethRenderer::GetGroupBounds(std::int32_t areaIndex, std::int32_t group) {
  SAreaGeometryRecord* record = FindAreaEntry(areaIndex);
  if (!record) return CAABox(CVector3f(0, 0, 0), CVector3f(0, 0, 0));
  constexpr float kHuge = 3.4028235e38f;
  CAABox box(CVector3f(kHuge, kHuge, kHuge), CVector3f(-kHuge, -kHuge, -kHuge));
  if (const SAreaGeometryRecord::SGroupSurfaces* g = record->Group(group)) {
    for (std::uint16_t surface : g->surfaces) {
      const CAABox& b = g->model->SurfaceBounds(surface);
      box.ExpandToInclude(b.min);
      box.ExpandToInclude(b.max);
    }
  }
  return box;
}

std::uint32_t CZethRenderer::SumAreaGeometrySize() {
  std::uint32_t sum = 0;
  for (const SAreaGeometryRecord& record : areas_) sum += record.textureTokenCount * 24;
  return sum;
}

void CZethRenderer::QueueSortedAreaSurfaces(const SAreaGeometryRecord& record) {
  for (std::size_t m = 0; m < record.models.size(); ++m) {
    const CAreaInstanceModel& model = *record.models[m];
    const SAreaGeometryRecord::SSurfaceList& list = record.surfaceLists[m];
    for (std::int32_t k = list.opaqueEnd; k < list.sortedEnd; ++k) {
      const std::uint32_t surface = list.surfaces[std::size_t(k)];
      const std::int32_t group = SurfaceGroup(record, model.Instance(), surface);
      if (group < 0 || std::size_t(group) >= record.lightSetBytes.size()) continue;
      if (record.lightSetBytes[std::size_t(group)] == kHiddenGroup) continue;
      const CAABox& bounds = model.SurfaceBounds(surface);
      const CVector3f point = bounds.SupportPointMin(viewPlane_.normal);
      const std::uint16_t tie = model.Instance().surfaces[surface].blendFactors == 0x00050004 ? 1 : 0;
      const auto packed = std::uintptr_t(m) << 16 | surface;
      SortBucketsInsert(0, 0, tie, reinterpret_cast<const void*>(packed), bounds, SortDepth(point));
    }
  }
}

void CZethRenderer::DrawSortedSurface(SAreaGeometryRecord& record, std::uint32_t packed, bool scanMode) {
  const std::uint32_t m = packed >> 16, surface = packed & 0xFFFF;
  if (m >= record.models.size()) return;
  const CAreaInstanceModel* model = record.models[m].get();
  if (surface >= model->SurfaceCount()) return;
  if (model != cachedModel_) {
    model->SetArrays();
    cachedModel_ = model;
  }
  const std::int32_t group = SurfaceGroup(record, model->Instance(), surface);
  if (group < 0 || std::size_t(group) >= record.lightSetBytes.size()) return;
  const std::uint8_t byte = record.lightSetBytes[std::size_t(group)];
  if (byte != cachedLightSet_ && byte < lightSetCount_) {
    LoadLightSet(lightSets_[byte]);
    cachedLightSet_ = byte;
  }
  if (scanMode) {
    const std::uint8_t scan = record.scanBytes[std::size_t(group)];
    CGxCache::SetConstantDestinationAlpha(scan != 0, scan);
    GXSetAlphaWrite(scan != 0);
  }
  static const CModelFlags kSortedFlags(0, 0, 0x1, CColor::White());
  model->DrawSurface(surface, kSortedFlags);
}
