#include "gfx/gx_shader_module.hpp"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <xxhash.h>

#include "gfx/gx_wgsl.hpp"
#include "log.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx {
namespace {

constexpr LogModule kLog{"ruvive::gfx::gx"};

struct WgslDumpState {
  std::mutex mutex;
  bool envRead = false;
  std::string dumpDir;
  std::string overrideDir;
  std::unordered_set<uint64_t> dumped;
  std::unordered_map<uint64_t, gx::ShaderConfig> remembered;
};

WgslDumpState& dump_state() {
  static WgslDumpState* state = new WgslDumpState();
  return *state;
}

// The folder as the file system resolves it, so a relative path in the environment is no guess.
void log_folder(const char* what, const std::string& folder) {
  std::error_code ec;
  const std::filesystem::path resolved = std::filesystem::absolute(folder, ec);
  kLog.info("WGSL {} folder: {}", what, ec ? folder : resolved.string());
}

// Called with the mutex held.
void read_environment(WgslDumpState& s) {
  if (s.envRead) return;
  s.envRead = true;
  const char* dump = std::getenv("ZK2_WGSL_DUMP");
  const char* over = std::getenv("ZK2_WGSL_OVERRIDE");
  if (dump && *dump) {
    s.dumpDir = dump;
    log_folder("dump", s.dumpDir);
  }
  if (over && *over) {
    s.overrideDir = over;
    log_folder("override", s.overrideDir);
  }
}

uint32_t bits(uint8_t value, uint32_t shift, uint32_t mask) { return (value >> shift) & mask; }

std::string dump_header(uint64_t hash, const gx::ShaderConfig& c) {
  const char* pbrName = c.pbr == 0 ? "off" : c.pbr == 1 ? "full" : "cost test";
  std::string h = fmt::format(
      "// hash {:016x}\n// pbr {} ({}) pbrKind {} pbrCut {} sdf {} depthOnly {} volFog {} drawId {}\n"
      "// fogType {} fogRange {} lineMode {} vtxStride {}\n// tevStages {} indStages {} alphaCompare {}/{}/{}/{}/{}\n"
      "// (the PBR debug view is a uniform, not part of the config)\n",
      hash, c.pbr, pbrName, c.pbrLayers, bits(c.flags2, 4, 1), c.shaderVariant, c.depthOnlyKind, c.particleFogClass,
      bits(c.flags, 3, 1), c.fog, bits(c.flags, 2, 1), bits(c.flags, 0, 3), c.vertexSize, c.tevStageCount, c.numIndStages,
      c.alphaCompare.comp0, c.alphaCompare.ref0, c.alphaCompare.op, c.alphaCompare.comp1, c.alphaCompare.ref1);
  for (uint32_t s = 0; s < c.tevStageCount && s < 16; ++s)
    h += fmt::format("// stage {}: texCoord {} texMap {} channel {}\n", s, c.tevStages[s].texCoord, c.tevStages[s].texMap,
                     c.tevStages[s].channel);
  return h;
}

// Called with the mutex held.
bool dump_wgsl(WgslDumpState& s, uint64_t hash, const gx::ShaderConfig& c, const std::string& source) {
  if (s.dumpDir.empty()) return false;
  if (!s.dumped.insert(hash).second) return false;
  const std::filesystem::path dir(s.dumpDir);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::filesystem::path file = dir / fmt::format("{:016x}.wgsl", hash);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) {
    kLog.warn("wgsl dump: cannot write {}", file.string());
    return false;
  }
  out << dump_header(hash, c) << "\n" << source;
  out.close();
  const char* kind = c.depthOnlyKind != 0 ? "depth" : c.pbr == 0 ? "gx" : c.pbr == 1 ? "pbr" : "pbr-cost";
  std::ofstream index(dir / "index.tsv", std::ios::binary | std::ios::app);
  if (index) {
    index << fmt::format("{:016x}\t{}\tpbrKind={} volFog={} tev={} drawId={}\n", hash, kind, c.pbrLayers, c.particleFogClass,
                         c.tevStageCount, bits(c.flags, 3, 1));
  }
  return true;
}

struct DrawRegistry {
  std::mutex mutex;
  std::atomic<bool> tracking{false};
  std::unique_ptr<DrawShaderEntry[]> table;
};

DrawRegistry& draw_registry() {
  static DrawRegistry* registry = new DrawRegistry();
  return *registry;
}

webgpu::Ref<WGPUShaderModule> create_module(const std::string& source, const std::string& label) {
  WGPUShaderSourceWGSL wgsl{};
  wgsl.chain.sType = WGPUSType_ShaderSourceWGSL;
  wgsl.code = {source.c_str(), WGPU_STRLEN};
  WGPUShaderModuleDescriptor descriptor{};
  descriptor.nextInChain = &wgsl.chain;
  descriptor.label = {label.c_str(), WGPU_STRLEN};
  return webgpu::Ref<WGPUShaderModule>::adopt(wgpuDeviceCreateShaderModule(webgpu::gpu_device, &descriptor));
}

}  // namespace

uint64_t shader_config_hash(const gx::ShaderConfig& config) { return XXH3_64bits(&config, sizeof config); }

uint64_t shader_variant_hash(uint64_t config_hash, uint8_t dst_alpha_mode) {
  return XXH3_64bits_withSeed(&dst_alpha_mode, 1, config_hash);
}

uint32_t set_wgsl_dump_dir(const char* path) {
  WgslDumpState& s = dump_state();
  std::lock_guard lock(s.mutex);
  read_environment(s);
  const std::string next = path ? path : "";
  if (!next.empty() && next != s.dumpDir) log_folder("dump", next);
  s.dumpDir = next;
  s.dumped.clear();
  uint32_t written = 0;
  if (s.dumpDir.empty()) return 0;
  for (const auto& [hash, config] : s.remembered) {
    const WgslResult r = generate_gx_wgsl(config);
    if (r.ok() && dump_wgsl(s, hash, config, r.text)) ++written;
  }
  return written;
}

void set_wgsl_override_dir(const char* path) {
  WgslDumpState& s = dump_state();
  std::lock_guard lock(s.mutex);
  read_environment(s);
  const std::string next = path ? path : "";
  if (!next.empty() && next != s.overrideDir) log_folder("override", next);
  s.overrideDir = next;
}

bool has_wgsl_override(uint64_t shader_hash) {
  std::string dir;
  {
    WgslDumpState& s = dump_state();
    std::lock_guard lock(s.mutex);
    read_environment(s);
    dir = s.overrideDir;
  }
  if (dir.empty()) return false;
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(dir) / fmt::format("{:016x}.wgsl", shader_hash), ec);
}

bool set_draw_shader_tracking(bool on) {
  draw_registry().tracking = on;
  return on;
}

void record_draw_shader(uint32_t draw_id, const gx::ShaderConfig& config) {
  DrawRegistry& r = draw_registry();
  if (draw_id == 0 || !r.tracking) return;
  const uint64_t hash = shader_config_hash(config);
  std::lock_guard lock(r.mutex);
  if (!r.table) r.table = std::make_unique<DrawShaderEntry[]>(65536);
  r.table[draw_id & 0xFFFF] = {draw_id, hash};
}

uint64_t find_draw_shader(uint32_t draw_id) {
  DrawRegistry& r = draw_registry();
  std::lock_guard lock(r.mutex);
  if (!r.table) return 0;
  const DrawShaderEntry& e = r.table[draw_id & 0xFFFF];
  return e.drawId == draw_id ? e.hash : 0;
}

const DrawShaderEntry* draw_shader_entry(uint16_t index) {
  DrawRegistry& r = draw_registry();
  std::lock_guard lock(r.mutex);
  return r.table ? &r.table[index] : nullptr;
}

webgpu::Ref<WGPUShaderModule> create_validated_shader_module(const std::string& source, const std::string& label,
                                                             std::string& error) {
  wgpuDevicePushErrorScope(webgpu::gpu_device, WGPUErrorFilter_Validation);
  auto module = create_module(source, label);
  auto result = std::make_shared<webgpu::ScopeResult>();
  WGPUFutureWaitInfo wait{webgpu::pop_error_scope(result), 0};
  const WGPUWaitStatus status = wgpuInstanceWaitAny(webgpu::gpu_instance, 1, &wait, webgpu::kWaitTimeoutNs);
  if (status != WGPUWaitStatus_Success || !result->done) {
    // A verdict that never came is no approval.
    error = "validation did not answer within 5 s";
    return {};
  }
  if (result->status != WGPUPopErrorScopeStatus_Success) {
    error = fmt::format("error scope status {}", webgpu::pop_error_scope_status_name(result->status));
    return {};
  }
  if (result->type != WGPUErrorType_NoError) {
    error = result->message;
    return {};
  }
  if (!module) error = "no module";
  return module;
}

webgpu::Ref<WGPUShaderModule> create_gx_shader_module(const gx::ShaderConfig& config, uint8_t& dst_alpha_mode) {
  WgslResult generated = generate_gx_wgsl(config);
  if (!generated.ok()) return {};
  std::string& source = generated.text;
  const uint64_t config_hash = shader_config_hash(config);
  uint64_t hash = config_hash;
  if (rewrite_dst_alpha_output(source, dst_alpha_mode)) {
    if (dst_alpha_mode != 0) hash = shader_variant_hash(config_hash, dst_alpha_mode);
  } else {
    dst_alpha_mode = 0;
  }
  const std::string label = fmt::format("GX Shader {:x}", hash);
  std::string override_dir;
  {
    WgslDumpState& s = dump_state();
    std::lock_guard lock(s.mutex);
    read_environment(s);
    s.remembered.try_emplace(hash, config);
    dump_wgsl(s, hash, config, source);
    override_dir = s.overrideDir;
  }
  if (!override_dir.empty()) {
    std::ifstream in(std::filesystem::path(override_dir) / fmt::format("{:016x}.wgsl", hash), std::ios::binary);
    if (in) {
      std::stringstream text;
      text << in.rdbuf();
      const std::string override_source = text.str();
      if (dst_alpha_mode == 2 && override_source.find("@blend_src(1)") == std::string::npos) {
        kLog.error("wgsl override {:016x} has no @blend_src(1) output, using the generated source", hash);
        kLog.error("wgsl override {:016x} rejected, using the generated source: {}", hash, "");
      } else {
        std::string error;
        auto module = create_validated_shader_module(override_source, label, error);
        if (module) {
          kLog.info("wgsl override {:016x}", hash);
          return module;
        }
        kLog.error("wgsl override {:016x} rejected, using the generated source: {}", hash, error);
      }
    }
  }
  return create_module(source, label);
}

}  // namespace ruvive::gfx
