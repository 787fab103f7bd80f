#include "gx/range_fog.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

#include "gfx/frame_recording.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/stereo_recording.hpp"
#include "gfx/staging.hpp"
#include "gx/processor_state.hpp"

namespace ruvive::gx {
namespace {

struct Entry {
  RangeFogKey key;
  std::vector<float> table;
};
std::deque<Entry> g_cache;
uint64_t g_builds = 0;

struct LastPushed {
  RangeFogKey key;
  uint64_t range = 0;
  bool valid = false;
};
LastPushed g_last;

bool push_failed(uint64_t range) { return range == 0 || uint32_t(range) == 0xFFFFFFFFu; }

}  // namespace

bool operator==(const RangeFogKey& a, const RangeFogKey& b) {
  return std::memcmp(a.k, b.k, sizeof a.k) == 0 && a.columnCount == b.columnCount &&
         a.columnOffset == b.columnOffset && a.columnScale == b.columnScale;
}

void range_fog_key(RangeFogKey& out) {
  const ProcessorState& s = g_processorState;
  std::memcpy(out.k, s.fogRangeK, sizeof out.k);
  out.columnScale = std::max(1.0f, s.viewport.width);
  const float gx_width = std::max(1.0f, s.gxViewport.width);
  out.columnOffset = 2.0f * (float(s.fogRangeCenter) - s.gxViewport.left) / gx_width - 1.0f +
                     2.0f * s.viewport.left / out.columnScale;
  uint32_t width = 0, height = 0;
  gfx::current_pass_size(&width, &height);
  out.columnCount = width;
}

void build_range_fog_table(std::vector<float>& out, const RangeFogKey& key) {
  float t[10];
  for (uint32_t i = 0; i < 10; ++i) t[i] = float(key.k[i ^ 1]) / 64.0f;
  out.resize(key.columnCount);
  for (uint32_t i = 0; i < key.columnCount; ++i) {
    const float x = 2.0f * (float(i) + 0.5f) / key.columnScale - 1.0f - key.columnOffset;
    const float f = std::clamp(9.0f - 9.0f * std::fabs(x), 0.0f, 9.0f);
    const uint32_t lo = std::isnan(f) ? 0 : uint32_t(f);
    const uint32_t hi = std::min<uint32_t>(lo + 1, 9);
    const float w = f - float(lo);
    const float k = std::max(0.000001f, (1.0f - w) * t[lo] + w * t[hi]);
    out[i] = std::sqrt(x * x + k * k) / k;
  }
}

const std::vector<float>& range_fog_table(const RangeFogKey& key) {
  for (const Entry& e : g_cache) {
    if (e.key == key) return e.table;
  }
  if (g_cache.size() >= kRangeFogCacheEntries) g_cache.pop_front();
  Entry& e = g_cache.emplace_back();
  e.key = key;
  build_range_fog_table(e.table, key);
  ++g_builds;
  return e.table;
}

uint64_t push_range_fog_table(const RangeFogKey& key) {
  const std::vector<float>& table = range_fog_table(key);
  return gfx::push_storage(table.data(), table.size() * sizeof(float));
}

bool range_fog_range(const RangeFogKey& key, uint64_t& range) {
  if (g_last.valid && g_last.key == key) {
    range = g_last.range;
    return true;
  }
  const uint64_t pushed = push_range_fog_table(key);
  if (push_failed(pushed)) {
    g_last.valid = false;
    return false;
  }
  g_last = {key, pushed, true};
  range = pushed;
  return true;
}

void reset_range_fog_frame() { g_last.valid = false; }

std::vector<RangeFogKey> range_fog_cache_keys() {
  std::vector<RangeFogKey> keys;
  for (const Entry& e : g_cache) keys.push_back(e.key);
  return keys;
}
uint64_t range_fog_builds() { return g_builds; }
void clear_range_fog_cache() {
  g_cache.clear();
  g_last.valid = false;
}

}  // namespace ruvive::gx
