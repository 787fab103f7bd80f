// Sorted drawing: the queue operations, the bucket sort split by plane objects, and the far-to-near
// walk of the buckets.
#include "engine/graphics/sort_buckets.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/model_draw_interim.hpp"
#include "engine/graphics/renderer.hpp"
#include "engine/particles/particle_gen_interim.hpp"
#include "gx/gx.hpp"
#include "platform/vr/vr_game_hooks_interim.hpp"
#include "platform/vr/vr_session_state_interim.hpp"

namespace {

// The console's block is 76,940 bytes; with 64-bit pointers the four parts need more, so the
// block is the larger of the two.
constexpr std::size_t kSortStorageBytes =
    std::max<std::size_t>(76940, sizeof(SSortDrawableArray) + sizeof(SSortBucketArray) + sizeof(SSortPlaneArray) +
                                     sizeof(SSortPlaneOrder) + 15);

// Entries of one bucket: descending depth, then descending tie value.
bool DrawsBefore(const SSortDrawable* a, const SSortDrawable* b) {
  if (a->depth != b->depth) return a->depth > b->depth;
  return a->tie > b->tie;
}

void InsertionSort(const SSortDrawable** first, const SSortDrawable** last) {
  for (const SSortDrawable** i = first + 1; i < last; ++i) {
    const SSortDrawable* value = *i;
    const SSortDrawable** j = i;
    for (; j > first && DrawsBefore(value, *(j - 1)); --j) *j = *(j - 1);
    *j = value;
  }
}

// Median-of-three quicksort above 20 entries, insertion sort below; no allocation.
void SortBucketEntries(const SSortDrawable** first, const SSortDrawable** last) {
  while (last - first > 20) {
    const SSortDrawable** mid = first + (last - first) / 2;
    if (DrawsBefore(*mid, *first)) std::swap(*mid, *first);
    if (DrawsBefore(*(last - 1), *first)) std::swap(*(last - 1), *first);
    if (DrawsBefore(*(last - 1), *mid)) std::swap(*(last - 1), *mid);
    const SSortDrawable* pivot = *mid;
    const SSortDrawable** i = first;
    const SSortDrawable** j = last - 1;
    for (;;) {
      while (DrawsBefore(*i, pivot)) ++i;
      while (DrawsBefore(pivot, *j)) --j;
      if (i >= j) break;
      std::swap(*i, *j);
      ++i;
      --j;
    }
    const SSortDrawable** split = j + 1;
    if (split - first < last - split) {
      SortBucketEntries(first, split);
      first = split;
    } else {
      SortBucketEntries(split, last);
      last = split;
    }
  }
  InsertionSort(first, last);
}

}  // namespace

SSortLayout SortLayoutFor(int planeCount) {
  if (planeCount <= 0) return {kSortBucketCount, 0.020408163f};
  const int c = kSortBucketCount / (planeCount + 1);
  return {c, 1.0f / float(c - 2)};
}

int SortBucketFraction(float depth, float minDepth, float maxDepth, float scale, int lowest, int highest) {
  const float f = (depth - minDepth) * (1.0f / (std::max(1.0f, maxDepth - minDepth) * scale));
  if (!(f >= float(lowest))) return lowest;  // NaN too
  if (f >= float(highest)) return highest;
  return int(f);
}

bool SortPassesPlane(const SSortPlaneObject& plane, const CAABox& box, bool straddle) {
  const bool horizontal = (plane.flags & 2) != 0;
  const bool cameraPositive = (plane.flags & 1) != 0;
  bool part, whole;
  if (horizontal) {
    part = box.max.z > plane.plane.d;
    whole = box.min.z > plane.plane.d;
  } else {
    part = plane.plane.PointDistance(box.SupportPointMax(plane.plane.normal)) > 0.0f;
    whole = plane.plane.PointDistance(box.SupportPointMin(plane.plane.normal)) > 0.0f;
  }
  if (straddle && horizontal) return cameraPositive ? !part : whole;
  return cameraPositive ? !whole : part;
}

std::size_t CZethRenderer::SortBucketStorageSize() { return kSortStorageBytes; }

void CZethRenderer::InitSortBuckets(void* block) {
  auto address = reinterpret_cast<std::uintptr_t>(block);
  address = (address + 15) & ~std::uintptr_t(15);
  drawables_ = reinterpret_cast<SSortDrawableArray*>(address);
  ClearSortBuckets();
}

void CZethRenderer::ReleaseSortBuckets() {
  drawables_ = nullptr;
}

void CZethRenderer::ClearSortBuckets() {
  if (!drawables_) return;
  SSortBucketArray* const buckets_ = Buckets();
  drawables_->count = 0;
  buckets_->count = kSortBucketCount;
  for (SSortBucket& bucket : buckets_->buckets) bucket.count = 0;
  Planes()->count = 0;
  PlaneOrder()->count = 0;
  bucketOrderCount_ = 0;
  minDepth_ = 100000.0f;
  maxDepth_ = -100000.0f;
}

void CZethRenderer::SortBucketsInsert(std::uint8_t type, std::uint8_t straddle, std::uint16_t tie, const void* data,
                                      const CAABox& bounds, float depth) {
  if (!drawables_ || drawables_->count >= kSortMaxDrawables) return;
  // Field by field into the entry: a whole temporary copied in would be read back in wide loads
  // over its narrow stores, which stalls.
  SSortDrawable& entry = drawables_->entries[drawables_->count++];
  entry.type = type;
  entry.straddle = straddle;
  entry.tie = tie;
  entry.data = data;
  entry.bounds = bounds;
  entry.depth = depth;
  minDepth_ = std::min(minDepth_, depth);
  maxDepth_ = std::max(maxDepth_, depth);
}

void CZethRenderer::QueueDrawable(const IRenderObject* object, const CVector3f& point, const CAABox& box) {
  SortBucketsInsert(1, 1, 0, object, box, SortDepth(point));
}

void CZethRenderer::QueueParticleGen(const CParticleGen& generator) {
  const std::optional<CAABox> bounds = generator.BoundsIfAny();
  if (!bounds) return;
  const CVector3f point = bounds->SupportPointMin(viewPlane_.normal);
  SortBucketsInsert(1, 1, 0, static_cast<const IRenderObject*>(&generator), *bounds, SortDepth(point));
}

void CZethRenderer::QueueOrDrawNow(const void* object, const CVector3f& point, const CAABox& box,
                                   std::int32_t type, std::int32_t mode) {
  if (mode == 2) {
    if (drawCallback_) drawCallback_(object, drawCallbackData_, type);
    return;
  }
  SortBucketsInsert(std::uint8_t(type + 2), mode == 1 ? 1 : 0, 0, object, box, SortDepth(point));
}

void CZethRenderer::QueuePlaneObject(const void* object, const CAABox& box, const CPlane& plane, std::int32_t type) {
  if (!drawables_) return;
  SSortPlaneArray* const planes_ = Planes();
  const float nearDepth = SortDepth(box.SupportPointMin(viewPlane_.normal));
  const float farDepth = SortDepth(box.SupportPointMax(viewPlane_.normal));
  if (nearDepth < 0.0f && farDepth < 0.0f && !PortVr::IsImmersive()) return;
  const CVector3f camera = CGfx::GetCameraTransform().Translation();
  const bool horizontal = plane.normal.x == 0.0f && plane.normal.y == 0.0f && plane.normal.z == 1.0f;
  const bool cameraPositive = horizontal ? plane.d <= camera.z : plane.PointDistance(camera) >= 0.0f;
  if (planes_->count >= kSortMaxPlanes) return;
  SSortPlaneObject& entry = planes_->entries[planes_->count++];
  entry = SSortPlaneObject{std::uint8_t(type + 2), 0, 0, object, box, nearDepth, 0, farDepth, plane,
                           std::uint8_t((cameraPositive ? 1 : 0) | (horizontal ? 2 : 0))};
}

void CZethRenderer::SortBucketsSort() {
  SSortBucketArray* const buckets_ = Buckets();
  SSortPlaneArray* const planes_ = Planes();
  SSortPlaneOrder* const planeOrder_ = PlaneOrder();
  const std::uint32_t planeCount = planes_->count;
  planeOrder_->count = planeCount;
  for (std::uint32_t i = 0; i < planeCount; ++i) planeOrder_->indices[i] = std::uint16_t(i);
  // Ascending near depth, stable (at most eight planes).
  for (std::uint32_t i = 1; i < planeCount; ++i) {
    const std::uint16_t index = planeOrder_->indices[i];
    std::uint32_t j = i;
    for (; j > 0 && planes_->entries[index].nearDepth < planes_->entries[planeOrder_->indices[j - 1]].nearDepth; --j) {
      planeOrder_->indices[j] = planeOrder_->indices[j - 1];
    }
    planeOrder_->indices[j] = index;
  }
  const SSortLayout layout = SortLayoutFor(int(planeCount));
  for (std::uint32_t k = 0; k < planeCount; ++k) planes_->entries[planeOrder_->indices[k]].bucket = layout.perPlane * int(k + 1);

  for (std::uint32_t i = 0; i < drawables_->count; ++i) {
    const SSortDrawable& d = drawables_->entries[i];
    int h;
    if (planeCount == 0) {
      h = SortBucketFraction(d.depth, minDepth_, maxDepth_, layout.scale, 1, kSortBucketCount - 1);
    } else {
      h = SortBucketFraction(d.depth, minDepth_, maxDepth_, layout.scale, 0, layout.perPlane - 2);
      for (std::uint32_t k = 0; k < planeCount; ++k) {
        if (!SortPassesPlane(planes_->entries[planeOrder_->indices[k]], d.bounds, d.straddle != 0)) break;
        h += layout.perPlane;
      }
    }
    SSortBucket& bucket = buckets_->buckets[h];
    if (bucket.count < kSortBucketCapacity) bucket.entries[bucket.count++] = &d;
  }

  bucketOrderCount_ = kSortBucketCount;
  for (int b = 0; b < kSortBucketCount; ++b) {
    SSortBucket& bucket = buckets_->buckets[b];
    if (bucket.count > 1) SortBucketEntries(bucket.entries, bucket.entries + bucket.count);
  }
  // Plane objects follow their bucket's drawables; they share the drawables' leading fields.
  for (std::uint32_t k = 0; k < planeCount; ++k) {
    const SSortPlaneObject& plane = planes_->entries[planeOrder_->indices[k]];
    SSortBucket& bucket = buckets_->buckets[plane.bucket];
    if (bucket.count < kSortBucketCapacity) bucket.entries[bucket.count++] = reinterpret_cast<const SSortDrawable*>(&plane);
  }
}

void CZethRenderer::DrawSortedBuckets(SAreaGeometryRecord* record, bool scanMode) {
  if (scanMode) GXSetAlphaWrite(false);
  int previousType = -1;
  for (std::uint32_t o = 0; o < bucketOrderCount_; ++o) {
    const SSortBucket& bucket = Buckets()->buckets[kSortBucketCount - 1 - o];
    for (std::uint32_t e = 0; e < bucket.count; ++e) {
      const SSortDrawable& d = *bucket.entries[e];
      if (d.type == 0) {
        if (previousType != 0) {
          SetupStaticGeometryState(false);
          SetSurfaceVertexState(requestedSurfaceMode_);
          cachedLightSet_ = 0xFFFFFFFF;
          cachedModel_ = nullptr;
        }
        previousType = 0;
        if (record) DrawSortedSurface(*record, std::uint32_t(reinterpret_cast<std::uintptr_t>(d.data)), scanMode);
        continue;
      }
      if (previousType == 0) {
        ResetDrawState();
        SetSurfaceVertexState(0);
        if (scanMode) {
          CGxCache::SetConstantDestinationAlpha(false, 0);
          GXSetAlphaWrite(false);
        }
      }
      previousType = d.type;
      if (d.type == 1) {
        const auto* object = static_cast<const IRenderObject*>(d.data);
        const bool bracket = object->VrDrawClassFlag() == 1;
        if (bracket) VrDrawClassBegin();
        object->Render();
        if (bracket) VrDrawClassEnd();
      } else if (drawCallback_) {
        drawCallback_(d.data, drawCallbackData_, std::int32_t(d.type) - 2);
      }
    }
  }
  if (scanMode) {
    CGxCache::SetConstantDestinationAlpha(false, 0);
    GXSetAlphaWrite(false);
  }
  SetSurfaceVertexState(0);
}

void CZethRenderer::DrawOneArea(std::int32_t mode, std::int32_t areaIndex) {
  if (!drawables_) return;
  SetupStaticGeometryState(true);
  SAreaGeometryRecord* record = FindAreaEntry(areaIndex);
  if (record) QueueSortedAreaSurfaces(*record);
  SortBucketsSort();
  DrawSortedBuckets(record, mode == 1);
  ResetDrawState();
  ClearSortBuckets();
}
