#include "gfx/overdraw.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include "gfx/gx_shader_module.hpp"
#include "gfx/query_sets.hpp"
#include "gx/pipeline_config.hpp"
#include "log.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx {

namespace {

constexpr LogModule kLog{"ruvive::gfx::overdraw"};
constexpr uint64_t kResultBytes = uint64_t{8} * kOverdrawQueries;

enum State : uint8_t { kIdle = 0, kCapturing = 1, kMapping = 2, kMapped = 3, kFailed = 4 };

struct PassEntry {
  uint32_t number, width, height, samples;
};
struct QueryEntry {
  int32_t pass;
  uint64_t handle;
};

struct Overdraw {
  bool pathRead = false;
  std::string path;
  uint32_t frames = 0;
  std::atomic<uint8_t> state{kIdle};
  std::vector<PassEntry> passes;
  bool passOpen = false;
  std::vector<QueryEntry> queries;
  webgpu::Ref<WGPUQuerySet> querySet;
  webgpu::Ref<WGPUBuffer> resolve;
  webgpu::Ref<WGPUBuffer> readback;
  bool copied = false;
};

Overdraw& O() {
  static auto* o = new Overdraw();
  return *o;
}
std::once_flag g_pathOnce;
std::mutex g_mutex;  // the descriptions and the dump
absl::flat_hash_map<uint64_t, std::string>& descriptions() {
  static auto* map = new absl::flat_hash_map<uint64_t, std::string>();
  return *map;
}

void read_path() {
  std::call_once(g_pathOnce, [] {
    Overdraw& o = O();
    if (o.pathRead) return;
    o.pathRead = true;
    const char* text = std::getenv("RUVIVE_OVERDRAW");
    o.path = text != nullptr ? text : "";
    if (o.path.empty()) return;
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::absolute(o.path, error);
    kLog.info("Overdraw captures every {} frames go to {}", kOverdrawInterval,
              error ? o.path : resolved.lexically_normal().string());
  });
}

void create_objects() {
  Overdraw& o = O();
  if (o.querySet != nullptr || webgpu::gpu_device == nullptr) return;
  WGPUQuerySetDescriptor query{};
  query.label = {"Overdraw occlusion", WGPU_STRLEN};
  query.type = WGPUQueryType_Occlusion;
  query.count = kOverdrawQueries;
  o.querySet = webgpu::Ref<WGPUQuerySet>::adopt(wgpuDeviceCreateQuerySet(webgpu::gpu_device, &query));
  WGPUBufferDescriptor resolve{};
  resolve.label = {"Overdraw resolve", WGPU_STRLEN};
  resolve.size = kResultBytes;
  resolve.usage = WGPUBufferUsage_QueryResolve | WGPUBufferUsage_CopySrc;
  o.resolve = webgpu::Ref<WGPUBuffer>::adopt(wgpuDeviceCreateBuffer(webgpu::gpu_device, &resolve));
  WGPUBufferDescriptor readback{};
  readback.label = {"Overdraw readback", WGPU_STRLEN};
  readback.size = kResultBytes;
  readback.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
  o.readback = webgpu::Ref<WGPUBuffer>::adopt(wgpuDeviceCreateBuffer(webgpu::gpu_device, &readback));
}

void on_mapped(WGPUMapAsyncStatus status, WGPUStringView, void*, void*) {
  O().state.store(status == WGPUMapAsyncStatus_Success ? kMapped : kFailed);
}

}  // namespace

bool overdraw_enabled() {
  read_path();
  return !O().path.empty();
}

const std::string& overdraw_path() {
  read_path();
  return O().path;
}

std::string overdraw_description(const gx::PipelineConfig& p) {
  const gx::ShaderConfig& c = p.shaderConfig;
  const auto word = [](uint8_t on) { return on != 0 ? "true" : "false"; };
  return fmt::format("{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{:016x}", unsigned(c.pbr), unsigned(c.shaderVariant),
                     unsigned((c.flags2 >> 4) & 1), int32_t(p.blendMode), int32_t(p.blendFacSrc),
                     int32_t(p.blendFacDst), word(p.depthCompare), word(p.depthUpdate), word(p.colorUpdate),
                     shader_config_hash(c));
}

void overdraw_note_pipeline(uint64_t handle, const gx::PipelineConfig& config) {
  if (!overdraw_enabled()) return;
  std::lock_guard lock(g_mutex);
  auto& map = descriptions();
  if (!map.contains(handle)) map.emplace(handle, overdraw_description(config));
}

void overdraw_begin_frame() {
  if (!overdraw_enabled()) return;
  Overdraw& o = O();
  ++o.frames;
  if (o.frames % kOverdrawInterval != 0 || o.state.load() != kIdle) return;
  create_objects();
  if (o.querySet == nullptr) return;
  o.passes.clear();
  o.queries.clear();
  o.state.store(kCapturing);
}

WGPUQuerySet overdraw_begin_pass(uint32_t pass_number, uint32_t width, uint32_t height, uint32_t samples) {
  if (!overdraw_enabled()) return nullptr;
  Overdraw& o = O();
  if (o.state.load() != kCapturing) return nullptr;
  o.passes.push_back({pass_number, width, height, samples});
  o.passOpen = true;
  wgpuQuerySetAddRef(o.querySet);
  return o.querySet;
}

void overdraw_end_pass() { O().passOpen = false; }

int32_t overdraw_begin_draw(uint64_t handle, WGPURenderPassEncoder pass) {
  Overdraw& o = O();
  if (o.state.load() != kCapturing || !o.passOpen || o.queries.size() >= kOverdrawQueries) return -1;
  const auto n = int32_t(o.queries.size());
  o.queries.push_back({int32_t(o.passes.size()) - 1, handle});
  wgpuRenderPassEncoderBeginOcclusionQuery(pass, uint32_t(n));
  return n;
}

void overdraw_end_draw(int32_t query, WGPURenderPassEncoder pass) {
  if (query >= 0) wgpuRenderPassEncoderEndOcclusionQuery(pass);
}

void overdraw_resolve(WGPUCommandEncoder encoder) {
  if (!overdraw_enabled()) return;
  Overdraw& o = O();
  if (o.state.load() != kCapturing) return;
  if (o.queries.empty()) {
    o.state.store(kIdle);
    return;
  }
  const auto n = uint32_t(o.queries.size());
  wgpuCommandEncoderResolveQuerySet(encoder, o.querySet, 0, n, o.resolve, 0);
  wgpuCommandEncoderCopyBufferToBuffer(encoder, o.resolve, 0, o.readback, 0, uint64_t{8} * n);
  o.copied = true;
}

void overdraw_collect() {
  if (!overdraw_enabled()) return;
  Overdraw& o = O();
  if (o.copied) {
    o.copied = false;
    o.state.store(kMapping);
    WGPUBufferMapCallbackInfo callback{};
    callback.mode = WGPUCallbackMode_AllowProcessEvents;
    callback.callback = on_mapped;
    wgpuBufferMapAsync(o.readback, WGPUMapMode_Read, 0, size_t(8) * o.queries.size(), callback);
  }
  if (o.state.load() == kMapping && webgpu::gpu_instance != nullptr) wgpuInstanceProcessEvents(webgpu::gpu_instance);
  const uint8_t state = o.state.load();
  if (state == kMapped) {
    const auto* samples = static_cast<const uint64_t*>(
        wgpuBufferGetConstMappedRange(o.readback, 0, size_t(8) * o.queries.size()));
    if (samples != nullptr) write_overdraw_dump(o.path, samples, o.queries.size());
    wgpuBufferUnmap(o.readback);
    o.state.store(kIdle);
  } else if (state == kFailed) {
    o.state.store(kIdle);
  }
}

bool write_overdraw_dump(const std::string& path, const uint64_t* samples, size_t count) {
  Overdraw& o = O();
  const std::string temporary = path + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "w");
  if (file == nullptr) {
    kLog.warn("cannot write {}", temporary);
    return false;
  }
  std::fputs("pass\twidth\theight\tmsaa\tdraw\tsamples\tpipeline\tpbr\tkind\tcut\tblend\tsrc\tdst\tzcomp\tzupd\tcolor\t"
             "shader\n",
             file);
  std::lock_guard lock(g_mutex);
  const auto& map = descriptions();
  for (size_t i = 0; i < count && i < o.queries.size(); ++i) {
    const QueryEntry& q = o.queries[i];
    const PassEntry pass = q.pass >= 0 && size_t(q.pass) < o.passes.size() ? o.passes[size_t(q.pass)] : PassEntry{};
    const auto it = map.find(q.handle);
    const char* description = it != map.end() ? it->second.c_str() : "?\t?\t?\t?\t?\t?\t?\t?\t?\t?";
    std::fprintf(file, "%u\t%u\t%u\t%u\t%zu\t%llu\t%016llx\t%s\n", pass.number, pass.width, pass.height, pass.samples,
                 i, static_cast<unsigned long long>(samples[i]), static_cast<unsigned long long>(q.handle),
                 description);
  }
  const bool written = std::fclose(file) == 0;
  if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    kLog.warn("cannot write {}", temporary);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

void set_overdraw_path_for_testing(std::optional<std::string> path) {
  read_path();
  Overdraw& o = O();
  o.path = path.value_or("");
  o.passes.clear();
  o.queries.clear();
  o.frames = 0;
  o.state.store(kIdle);
}

void overdraw_add_for_testing(uint32_t pass_number, uint32_t width, uint32_t height, uint32_t samples,
                              uint64_t handle) {
  Overdraw& o = O();
  o.passes.push_back({pass_number, width, height, samples});
  o.queries.push_back({int32_t(o.passes.size()) - 1, handle});
}

}  // namespace ruvive::gfx
