// The area passes limited to a box: the raw draw of the groups and surfaces inside a box, the
// collection of the groups an octree query finds there, and the two passes that number the
// surfaces' ids into destination alpha or a TEV constant so that a read-back can tell them apart.
#include <algorithm>

#include "engine/foundation/area_vis_octree.hpp"
#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/model_draw_interim.hpp"
#include "engine/graphics/renderer.hpp"
#include "engine/world/area_geometry_interim.hpp"

namespace {

constexpr std::uint32_t kSortedFlag = 0x10;
constexpr int kMaxNumberedIds = 64;

// The box passes' scratch (main thread), kept between frames.
std::vector<std::uint32_t> g_recordBits;
std::vector<std::uint32_t> g_boxBits;

const CModelFlags& PassFlags() {
  static const CModelFlags flags(0, 0, 0x3, CColor::White());
  return flags;
}

// Numbers the surfaces' 16-bit ids of one record: the same id keeps its number, a new one takes
// the next while fewer than 64 are numbered and that number is at most 64.
class CSurfaceIdNumbers {
 public:
  explicit CSurfaceIdNumbers(std::int32_t first) : next_(first) {}
  void BeginRecord() {
    count_ = 0;
    havePrevious_ = false;
  }
  // True when the id differs from the previous surface's and `number` was (re)chosen.
  bool Take(std::uint16_t id, std::int32_t& number) {
    if (havePrevious_ && id == previous_) return false;
    havePrevious_ = true;
    previous_ = id;
    for (int i = 0; i < count_; ++i) {
      if (ids_[i] == id) {
        number = numbers_[i];
        return true;
      }
    }
    if (count_ < kMaxNumberedIds && next_ <= 64) {
      ids_[count_] = id;
      numbers_[count_++] = next_;
      number = next_++;
      return true;
    }
    return false;
  }
  std::int32_t Next() const { return next_; }

 private:
  std::uint16_t ids_[kMaxNumberedIds]{};
  std::int32_t numbers_[kMaxNumberedIds]{};
  int count_ = 0;
  std::int32_t next_;
  std::uint16_t previous_ = 0;
  bool havePrevious_ = false;
};

// Calls `visit(record, group)` for every set bit of each record's slice of `bits` (records with an
// octree, list order) whose group has geometry; stops when `visit` returns false.
template <typename Visit>
void ForEachCollectedGroup(std::list<SAreaGeometryRecord>& areas, const std::vector<std::uint32_t>& bits, Visit visit) {
  std::size_t offset = 0;
  for (SAreaGeometryRecord& record : areas) {
    if (!record.octree) continue;
    const std::size_t words = record.octreeWords;
    if (!visit(record, nullptr)) return;  // a record begins
    for (std::size_t w = 0; w < words && offset + w < bits.size(); ++w) {
      std::uint32_t word = bits[offset + w];
      while (word) {
        const int bit = __builtin_ctz(word);
        word &= word - 1;
        const auto* group = record.Group(std::int32_t(w * 32 + std::size_t(bit)));
        if (group && !visit(record, group)) return;
      }
    }
    offset += words;
  }
}

const CAABox& GroupBox(const SAreaGeometryRecord& record, std::int32_t group) {
  return (*record.groups)[std::size_t(group) + 1].box;
}

}  // namespace

void CZethRenderer::DrawAreaGeometryInBox(std::int32_t areaIndex, const CAreaVisSet& set, const CFrustum& frustum,
                                          const CAABox& box) {
  SAreaGeometryRecord* record = FindAreaEntry(areaIndex);
  if (!record || record->GroupCount() < 1) return;
  for (std::int32_t g = 0; g < record->GroupCount(); ++g) {
    const SAreaGeometryRecord::SGroupSurfaces* group = record->Group(g);
    if (!group || set.GetVisible(g) == kHidden) continue;
    const CAABox& groupBox = GroupBox(*record, g);
    if (!groupBox.Intersects(box) || !frustum.BoxInFrustum(groupBox)) continue;
    group->model->SetArrays();
    for (std::uint16_t surface : group->surfaces) {
      const CAABox& bounds = group->model->SurfaceBounds(surface);
      if (bounds.Intersects(box) && frustum.BoxInFrustum(bounds)) group->model->DrawSurfaceGeometryOnly(surface);
    }
  }
}

void CZethRenderer::CollectGroupsInBox(std::vector<std::uint32_t>& bits, const CAABox& box) {
  std::size_t total = 0;
  for (const SAreaGeometryRecord& record : areas_) {
    if (record.octree) total += record.octreeWords;
  }
  bits.assign(total, 0);
  std::size_t offset = 0;
  for (const SAreaGeometryRecord& record : areas_) {
    if (!record.octree) continue;
    FindOctreeGroupsInBox(*record.octree, g_recordBits, box);
    const std::size_t words = record.octreeWords;
    std::copy_n(g_recordBits.begin(), std::min(words, g_recordBits.size()), bits.begin() + std::ptrdiff_t(offset));
    const std::int32_t groupCount = record.GroupCount();
    for (std::size_t w = 0; w < words; ++w) {
      std::uint32_t word = bits[offset + w];
      while (word) {
        const int bit = __builtin_ctz(word);
        word &= word - 1;
        const std::int32_t g = std::int32_t(w * 32 + std::size_t(bit));
        if (g >= groupCount || !GroupBox(record, g).Intersects(box)) bits[offset + w] &= ~(1u << bit);
      }
    }
    offset += words;
  }
}

namespace {

// The walk both group-id passes share: every collected group's surfaces with their id numbers
// (`number` called on each change), `draw` called for each surface lacking the sorted flag whose
// bounds overlap the box; stops after the group where the numbers pass 63.
struct SGroupIdWalk {
  std::int32_t next = 0;
  bool drewGroup = false;
  bool stopped = false;
};
template <typename Number, typename Draw>
SGroupIdWalk WalkGroupIds(std::list<SAreaGeometryRecord>& areas, std::int32_t first,
                          const std::vector<std::uint32_t>& bits, const CAABox& box, Number number, Draw draw) {
  CSurfaceIdNumbers numbers(first);
  SGroupIdWalk walk;
  ForEachCollectedGroup(areas, bits, [&](SAreaGeometryRecord&, const SAreaGeometryRecord::SGroupSurfaces* group) {
    if (!group) {
      numbers.BeginRecord();
      return true;
    }
    ZethModelForgetCachedState();
    group->model->SetArrays();
    for (std::uint16_t surface : group->surfaces) {
      std::int32_t n = 0;
      if (numbers.Take(group->model->SurfaceId(surface), n)) number(n);
      if (group->model->MaterialFlags(surface) & kSortedFlag) continue;
      if (group->model->SurfaceBounds(surface).Intersects(box)) draw(*group->model, surface);
    }
    walk.drewGroup = true;
    walk.stopped = numbers.Next() > 63;
    return !walk.stopped;
  });
  walk.next = numbers.Next();
  return walk;
}

}  // namespace

std::int32_t CZethRenderer::DrawGroupIdPass(std::int32_t first, const std::vector<std::uint32_t>& bits,
                                            const CAABox& box) {
  SetupStaticGeometryState(true);
  CGxCache::SetConstantDestinationAlpha(true, std::uint8_t(first * 4));
  const SGroupIdWalk walk = WalkGroupIds(
      areas_, first, bits, box,
      [](std::int32_t n) { CGxCache::SetConstantDestinationAlpha(true, std::uint8_t(n * 4)); },
      [](const CAreaInstanceModel& model, std::uint16_t surface) { model.DrawSurface(surface, PassFlags()); });
  ResetDrawState();
  if (walk.stopped) return walk.next;
  return walk.drewGroup ? walk.next + 1 : walk.next;
}

void CZethRenderer::DrawGroupIdKonstPass(std::int32_t first, const std::vector<std::uint32_t>& bits,
                                         const CAABox& box) {
  WalkGroupIds(
      areas_, first, bits, box,
      [](std::int32_t n) {
        CColor konst = CGxCache::State().tevConstantColors[0];
        konst.a = std::uint8_t(n * 4);
        CGxCache::SetTevConstantColor(0, konst);
      },
      [](const CAreaInstanceModel& model, std::uint16_t surface) { model.DrawSurfaceGeometryOnly(surface); });
}

void CZethRenderer::DrawGeometryInBoxRaw(const CAABox& box) {
  CollectGroupsInBox(g_boxBits, box);
  ForEachCollectedGroup(areas_, g_boxBits, [&](SAreaGeometryRecord&, const SAreaGeometryRecord::SGroupSurfaces* group) {
    if (!group) return true;
    group->model->SetArrays();
    for (std::uint16_t surface : group->surfaces) {
      if (group->model->MaterialFlags(surface) & kSortedFlag) continue;
      if (group->model->SurfaceBounds(surface).Intersects(box)) group->model->DrawSurfaceGeometryOnly(surface);
    }
    return true;
  });
}
