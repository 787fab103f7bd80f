#include "gfx/texture_memory.hpp"

#include <dlfcn.h>

#include <absl/container/flat_hash_set.h>
#include <absl/container/node_hash_set.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <string_view>
#include <tuple>
#include <vector>

#include "gfx/render_effects_interim.hpp"
#include "gfx/texture_formats.hpp"
#include "gfx/textures.hpp"
#include "log.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx {

namespace {
constexpr LogModule kLog{"ruvive::gfx"};

// Bytes per texel of an uncompressed format, from its name: the leading channel letters times the
// bit count after them.
uint64_t texel_bytes(WGPUTextureFormat format, std::string_view name) {
  switch (format) {
    case WGPUTextureFormat_Depth32FloatStencil8:
      return 8;
    case WGPUTextureFormat_Depth16Unorm:
      return 2;
    case WGPUTextureFormat_Stencil8:
      return 1;
    case WGPUTextureFormat_RGB10A2Uint:
    case WGPUTextureFormat_RGB10A2Unorm:
    case WGPUTextureFormat_RG11B10Ufloat:
    case WGPUTextureFormat_RGB9E5Ufloat:
      return 4;
    default:
      break;
  }
  size_t channels = 0;
  while (channels < name.size() && std::string_view("RGBA").find(name[channels]) != std::string_view::npos) ++channels;
  if (channels == 0) return 4;
  uint64_t bits = 0;
  for (size_t i = channels; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) bits = bits * 10 + (name[i] - '0');
  const uint64_t product = channels * bits;
  return product < 9 ? 1 : product / 8;
}

// ---- Live textures ----

struct LiveCounters {
  std::atomic<int64_t> plainCount{0}, plainBytes{0}, renderCount{0}, renderBytes{0};
};
LiveCounters g_live;

struct Tables {
  std::mutex mutex;
  absl::flat_hash_set<const TextureRef*> live;
  absl::node_hash_set<std::string> labels;
};
Tables& tables() {
  static auto* t = new Tables();
  return *t;
}

// The bytes of a texture's whole chain times its layers; 0 without a format.
uint64_t texture_bytes(const TextureRef& t) {
  if (t.format == WGPUTextureFormat_Undefined) return 0;
  const uint64_t layers = std::max(t.size.depthOrArrayLayers, 1u);
  if (has_format_info(t.format)) return mip_chain_size(t.format, t.size.width, t.size.height, t.mipCount) * layers;
  const uint64_t texel = texel_bytes(t.format, webgpu::texture_format_name(t.format));
  uint64_t total = 0;
  for (uint32_t i = 0; i < t.mipCount; ++i) {
    total += texel * std::max(i < 32 ? t.size.width >> i : 0u, 1u) * std::max(i < 32 ? t.size.height >> i : 0u, 1u);
  }
  return total * layers;
}

uint64_t non_negative(const std::atomic<int64_t>& v) { return uint64_t(std::max<int64_t>(v.load(), 0)); }

// ---- Allocation sites ----

std::atomic<TextureAllocationSite*> g_sites{nullptr};

// ---- GPU memory ----

// The graphics library's own memory records, laid out as this build returns them.
struct EstimatedMemoryUsage {
  uint64_t totalUsage;
  uint64_t depthStencilTexturesUsage;
  uint64_t msaaTexturesUsage;
  uint64_t msaaTexturesCount;
  uint64_t largestMsaaTextureUsage;
  uint64_t texturesUsage;
  uint64_t buffersUsage;
};
static_assert(sizeof(EstimatedMemoryUsage) == 56);
struct AllocatorMemory {
  uint64_t totalUsedMemory;
  uint64_t totalAllocatedMemory;
  uint64_t totalLazyAllocatedMemory;
  uint64_t totalLazyUsedMemory;
};
static_assert(sizeof(AllocatorMemory) == 32);

// Both records are larger than two registers, so they come back through a hidden pointer: the
// functions are called as taking (result, device).
using EstimateFn = void (*)(EstimatedMemoryUsage*, WGPUDevice);
using AllocatorFn = void (*)(AllocatorMemory*, WGPUDevice);
using ReduceFn = bool (*)(WGPUDevice);

struct MemoryFunctions {
  EstimateFn estimate = nullptr;
  AllocatorFn allocator = nullptr;
  ReduceFn reduce = nullptr;
  bool available() const { return estimate && allocator && reduce; }
};
const MemoryFunctions& memory_functions() {
  static const MemoryFunctions f = [] {
    MemoryFunctions m;
    m.estimate = reinterpret_cast<EstimateFn>(
        dlsym(RTLD_DEFAULT, "_ZN4dawn6native31ComputeEstimatedMemoryUsageInfoEP14WGPUDeviceImpl"));
    m.allocator =
        reinterpret_cast<AllocatorFn>(dlsym(RTLD_DEFAULT, "_ZN4dawn6native22GetAllocatorMemoryInfoEP14WGPUDeviceImpl"));
    m.reduce = reinterpret_cast<ReduceFn>(dlsym(RTLD_DEFAULT, "_ZN4dawn6native17ReduceMemoryUsageEP14WGPUDeviceImpl"));
    if (!m.available()) kLog.info("GPU memory figures unavailable: the graphics library exports no memory functions");
    return m;
  }();
  return f;
}

constexpr uint64_t kSlackStep = 67'108'864;

struct SampleState {
  std::mutex mutex;
  bool taken = false;
  GpuMemorySample sample;
  int64_t lastNs = 0;
  bool lastValid = false;
  // The smallest slack seen since the last release (0 at start).
  uint64_t lowWater = 0;
  bool moreToRelease = false;
};
SampleState& sample_state() {
  static auto* s = new SampleState();
  return *s;
}
std::atomic<bool> g_releaseRequested{false};

AllocatorMemory allocator_figures(const MemoryFunctions& f) {
  AllocatorMemory a{};
  f.allocator(&a, webgpu::gpu_device);
  return a;
}

// Gives idle reuse memory back when asked or when the slack grew; called with the allocator
// figures just read.
void release_step(const MemoryFunctions& f, SampleState& s, const AllocatorMemory& before) {
  const bool requested = g_releaseRequested.exchange(false);
  const uint64_t slack = before.totalAllocatedMemory > before.totalUsedMemory
                             ? before.totalAllocatedMemory - before.totalUsedMemory
                             : 0;
  s.lowWater = std::min(s.lowWater, slack);
  if (!requested && slack < s.lowWater + kSlackStep && !s.moreToRelease) return;
  s.moreToRelease = f.reduce(webgpu::gpu_device);
  const AllocatorMemory after = allocator_figures(f);
  s.lowWater = after.totalAllocatedMemory > after.totalUsedMemory ? after.totalAllocatedMemory - after.totalUsedMemory
                                                                   : 0;
  if (!requested && after.totalAllocatedMemory == before.totalAllocatedMemory) return;
  kLog.info("dawn: released recycled GPU memory ({}): allocated {} -> {} MiB, used {} MiB{}",
            requested ? "requested" : "slack", before.totalAllocatedMemory >> 20, after.totalAllocatedMemory >> 20,
            after.totalUsedMemory >> 20, s.moreToRelease ? ", more after in-flight work" : "");
}

}  // namespace

TextureRef::~TextureRef() {
  if (registered) register_texture(*this, -1);
}

uint64_t texture_allocation_estimate(WGPUTextureFormat format, uint32_t width, uint32_t height, uint32_t mipCount,
                                     uint32_t layers, uint32_t samples) {
  const std::string_view name = webgpu::texture_format_name(format);
  uint64_t bytes;
  if (name.starts_with("BC") || name.starts_with("ETC2") || name.starts_with("EAC") || name.starts_with("ASTC")) {
    bytes = mip_chain_size(format, width, height, mipCount);
  } else {
    bytes = texel_bytes(format, name) * width * height;
    if (mipCount > 1) bytes += bytes / 3;
  }
  return bytes * std::max(layers, 1u) * std::max(samples, 1u);
}

void register_texture(const TextureRef& texture, int delta) {
  const int64_t bytes = int64_t(texture_bytes(texture));
  const bool render = static_cast<bool>(texture.attachmentView);
  (render ? g_live.renderCount : g_live.plainCount).fetch_add(delta);
  (render ? g_live.renderBytes : g_live.plainBytes).fetch_add(delta * bytes);
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  if (delta >= 1) {
    t.live.insert(&texture);
  } else {
    t.live.erase(&texture);
  }
}

const char* intern_label(const char* text) {
  if (text == nullptr) return nullptr;
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  return t.labels.emplace(text).first->c_str();
}

void texture_memory_totals(TextureMemoryTotals& out) {
  out.plainCount = uint32_t(non_negative(g_live.plainCount));
  out.renderCount = uint32_t(non_negative(g_live.renderCount));
  out.plainBytes = non_negative(g_live.plainBytes);
  out.renderBytes = non_negative(g_live.renderBytes);
  pbr_texture_totals(out.pbrCount, out.pbrBytes);
}

size_t texture_size_report(TextureSizeRow* out, size_t capacity) {
  using Key = std::tuple<std::string, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>;
  std::map<Key, TextureSizeRow> groups;
  {
    Tables& t = tables();
    std::lock_guard lock(t.mutex);
    for (const TextureRef* texture : t.live) {
      const std::string label = texture->label ? texture->label : "(none)";
      const Key key{label, texture->size.width, texture->size.height, texture->size.depthOrArrayLayers,
                    texture->mipCount, uint32_t(texture->format)};
      TextureSizeRow& row = groups[key];
      if (row.count == 0) {
        row.label = label;
        row.format = std::string(webgpu::texture_format_name(texture->format).substr(0, 23));
        row.width = texture->size.width;
        row.height = texture->size.height;
        row.mipCount = texture->mipCount;
      }
      ++row.count;
      row.bytes += texture_bytes(*texture);
    }
  }
  std::vector<TextureSizeRow> rows;
  rows.reserve(groups.size());
  for (auto& [key, row] : groups) rows.push_back(std::move(row));
  std::stable_sort(rows.begin(), rows.end(), [](const TextureSizeRow& a, const TextureSizeRow& b) {
    return a.count != b.count ? a.count > b.count : a.bytes > b.bytes;
  });
  for (size_t i = 0; i < rows.size() && i < capacity; ++i) out[i] = std::move(rows[i]);
  return rows.size();
}

void track_texture_allocation(TextureAllocationSite& site, const WGPUTextureDescriptor& descriptor) {
  if (!site.linked.exchange(true)) {
    TextureAllocationSite* head = g_sites.load();
    do {
      site.next = head;
    } while (!g_sites.compare_exchange_weak(head, &site));
  }
  site.count.fetch_add(1);
  site.bytes.fetch_add(texture_allocation_estimate(descriptor.format, descriptor.size.width, descriptor.size.height,
                                                   descriptor.mipLevelCount, descriptor.size.depthOrArrayLayers,
                                                   descriptor.sampleCount));
}

size_t texture_allocation_sites(TextureSiteTally* out, size_t capacity) {
  size_t n = 0;
  for (TextureAllocationSite* site = g_sites.load(); site != nullptr; site = site->next, ++n) {
    if (n >= capacity) continue;
    const char* location = site->location ? site->location : "";
    const std::string_view text(location);
    const size_t lib = text.find("lib/");
    out[n] = {lib == std::string_view::npos ? location : location + lib + 4, site->count.load(), site->bytes.load()};
  }
  return n;
}

void sample_gpu_memory() {
  if (webgpu::gpu_device == nullptr) return;
  const MemoryFunctions& f = memory_functions();
  if (!f.available()) return;
  SampleState& s = sample_state();
  const int64_t now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  {
    std::lock_guard lock(s.mutex);
    if (s.lastValid && now - s.lastNs < 1'000'000'000) return;
    s.lastNs = now;
    s.lastValid = true;
  }
  EstimatedMemoryUsage usage{};
  f.estimate(&usage, webgpu::gpu_device);
  const AllocatorMemory before = allocator_figures(f);
  release_step(f, s, before);
  const AllocatorMemory after = allocator_figures(f);
  std::lock_guard lock(s.mutex);
  s.sample = {usage.totalUsage, usage.texturesUsage, usage.buffersUsage, after.totalUsedMemory,
              after.totalAllocatedMemory};
  s.taken = true;
}

void request_gpu_memory_release() { g_releaseRequested.store(true); }

bool gpu_memory_sample(GpuMemorySample& out) {
  SampleState& s = sample_state();
  std::lock_guard lock(s.mutex);
  out = s.sample;
  return s.taken;
}

void reset_gpu_memory_sample() {
  SampleState& s = sample_state();
  std::lock_guard lock(s.mutex);
  s.taken = false;
  s.sample = {};
  s.lastValid = false;
  s.lowWater = 0;
  s.moreToRelease = false;
}

}  // namespace ruvive::gfx

void KitTextureStats(KitTextureStatsRecord& out) {
  ruvive::gfx::TextureMemoryTotals totals;
  ruvive::gfx::texture_memory_totals(totals);
  out = {totals.plainCount, totals.plainBytes, totals.renderCount, totals.renderBytes, totals.pbrCount,
         totals.pbrBytes};
}

bool DawnMemoryStats(DawnMemoryRecord& out) {
  ruvive::gfx::GpuMemorySample sample;
  if (!ruvive::gfx::gpu_memory_sample(sample)) return false;
  out = {sample.total, sample.textures, sample.buffers, sample.allocatorAllocated};
  return true;
}
