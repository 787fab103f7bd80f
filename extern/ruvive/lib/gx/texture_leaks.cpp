// The texture-leak watcher: uploads made for objects the object map did not know are counted per
// frame; a window of 300 frames qualifies when at least half of its frames had such uploads, and
// two qualifying windows in a row (then every twelve more) log the most frequent kind of upload.
#include <absl/container/flat_hash_map.h>

#include <vector>

#include "gfx/texture_cache.hpp"
#include "gx/texture_objects.hpp"
#include "log.hpp"

namespace ruvive::gx {
namespace {

constexpr LogModule kLog{"ruvive::gx::texture"};
constexpr uint64_t kWindowFrames = 300;
constexpr uint64_t kQualifyingFrames = 150;

struct UploadRecord {
  uint32_t objectId, mipCount, format, height, width;
  uint64_t bytes;
  uint64_t imageData;
};

struct GroupKey {
  uint32_t mipCount, format, height, width;
  bool operator==(const GroupKey&) const = default;
  template <typename H>
  friend H AbslHashValue(H h, const GroupKey& k) {
    return H::combine(std::move(h), k.mipCount, k.format, k.height, k.width);
  }
};

struct UploadGroup {
  uint64_t count = 0, bytes = 0;
  uint64_t lastData = 0;
};

struct Detector {
  std::vector<UploadRecord> frame;
  absl::flat_hash_map<GroupKey, UploadGroup> groups;
  uint64_t windowFrames = 0, uploadFrames = 0, uploads = 0, bytes = 0;
  uint64_t streak = 0, reports = 0;
};

Detector& detector() {
  static auto* d = new Detector();
  return *d;
}

}  // namespace

void record_new_upload(const TextureMapState& object, const gfx::TextureHandle& texture) {
  detector().frame.push_back(UploadRecord{object.objectId, effective_mip_count(object), effective_format(object),
                                          effective_height(object), effective_width(object),
                                          gfx::texture_gpu_bytes(texture), object.imageData});
}

void forget_pending_uploads(uint32_t objectId) {
  std::erase_if(detector().frame, [objectId](const UploadRecord& r) { return r.objectId == objectId; });
}

void leak_detector_frame() {
  Detector& d = detector();
  ++d.windowFrames;
  if (!d.frame.empty()) {
    ++d.uploadFrames;
    for (const UploadRecord& r : d.frame) {
      ++d.uploads;
      d.bytes += r.bytes;
      UploadGroup& g = d.groups[GroupKey{r.mipCount, r.format, r.height, r.width}];
      ++g.count;
      g.bytes += r.bytes;
      g.lastData = r.imageData;
    }
    d.frame.clear();
  }
  if (d.windowFrames < kWindowFrames) return;
  if (d.uploadFrames >= kQualifyingFrames) {
    const uint64_t before = d.streak++;
    if (d.streak >= 2 && before % 12 == 1) report_texture_leak();
  } else {
    d.streak = 0;
  }
  d.windowFrames = d.uploadFrames = d.uploads = d.bytes = 0;
  d.frame.clear();
  d.groups.clear();
}

void report_texture_leak() {
  Detector& d = detector();
  const GroupKey* topKey = nullptr;
  const UploadGroup* top = nullptr;
  for (const auto& [key, group] : d.groups) {
    if (top == nullptr || group.count > top->count) {
      topKey = &key;
      top = &group;
    }
  }
  const GroupKey noKey{};
  const UploadGroup noGroup{};
  if (top == nullptr) {
    topKey = &noKey;
    top = &noGroup;
  }
  const ObjectMapSummary summary = object_map_summary();
  kLog.warn(
      "Possible texture leak: new texture objects with new content were uploaded on {}/{} frames for {} windows in a "
      "row ({} uploads, {} KiB this window). Most uploaded: {}x{} format {} mips {} ({} uploads, {} KiB, last data "
      "{:#x}). Object cache: {} entries, {} MiB of distinct textures.",
      d.uploadFrames, d.windowFrames, d.streak, d.uploads, d.bytes / 1024, topKey->width, topKey->height,
      topKey->format, topKey->mipCount, top->count, top->bytes / 1024, top->lastData, summary.entries,
      summary.distinctBytes / 1048576);
  ++d.reports;
}

uint64_t leak_report_count() { return detector().reports; }

size_t pending_upload_count() { return detector().frame.size(); }

void reset_leak_detector() { detector() = Detector{}; }

}  // namespace ruvive::gx
