// libFuzzer target for the in-memory pipeline-cache seed: arbitrary bytes are handed to the cache
// as the seed carried in the program, merged at the cache's open into a fresh database, and then
// every stored row is loaded for queueing, with a recording creator in place of the manager.
// Nothing may end the process, and every GX record that reaches the creator must be one the
// validator accepts as it stands (a seed is untrusted input).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "gfx/pipeline_cache.hpp"
#include "gfx/pipeline_manager.hpp"
#include "gfx/sqlite_cache.hpp"
#include "gx/gx_pipeline.hpp"
#include "gx/pipeline_config.hpp"
#include "gx/shader_config.hpp"
#include "tests/fuzz/fuzz_gx_device.hpp"
#include "tests/fuzz/fuzz_kit.hpp"
#include "webgpu/surface_gates.hpp"

// The manager's side, which the recording creator replaces: nothing is built or counted.
namespace ruvive {
namespace webgpu {
bool multiview_preference() { return false; }
}  // namespace webgpu
namespace gfx {
bool has_multiview = false;
void add_known_pipelines(const std::vector<uint64_t>&) {}
CachedEntryState admit_cached_pipeline(uint64_t, bool, bool) { return CachedEntryState::Absent; }
void note_prefetch(uint64_t) {}
void pin_pipeline(uint64_t) {}
uint64_t pipeline_context() { return 1; }
uint64_t pipeline_handle(ShaderType type, const void*, size_t size) { return type ^ size; }
uint32_t pipeline_manager_frame() { return 0; }
void pipeline_stats(PipelineCacheStats* out) { *out = PipelineCacheStats{}; }
bool pipeline_workers_running() { return false; }
bool promote_background_pipeline(uint64_t, uint64_t) { return false; }
uint64_t request_pipeline(ShaderType, const void*, size_t, PipelineCreator, PipelineMode, std::optional<uint32_t>,
                          bool) {
  std::abort();  // the recording creator takes every row
}
void request_pipeline_eviction(int32_t) {}
void set_pipeline_idle_eviction(uint32_t) {}
namespace clear {
webgpu::Ref<WGPURenderPipeline> create_pipeline(const PipelineConfig&) { return {}; }
}  // namespace clear
}  // namespace gfx
namespace gx {
webgpu::Ref<WGPURenderPipeline> build_gx_pipeline(const PipelineConfig&) { return {}; }
}  // namespace gx
}  // namespace ruvive

namespace {

std::string cache_folder() {
  static const std::string folder = [] {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("pipeline_seed_fuzz_" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    return path.string();
  }();
  return folder;
}

void record(ruvive::gfx::ShaderType type, const uint8_t* config, size_t size, uint32_t) {
  using namespace ruvive;
  if (type == 1) {
    if (size != gfx::kGxConfigSize) std::abort();
    gx::PipelineConfig checked;
    std::memcpy(&checked, config, sizeof checked);
    if (!gx::canonicalize_shader_config(checked.shaderConfig)) std::abort();
    if (!gx::validate_pipeline_config(checked).empty()) std::abort();
  } else if (type != 0 || size != gfx::kClearConfigSize) {
    std::abort();  // only clear and GX rows are kept from a seed
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ruvive::gfx;
  static const std::string folder = cache_folder();
  static ruvive::gfx::CacheDeviceFacts facts;
  set_cache_device_facts_for_testing(&facts);
  set_cached_row_sink_for_testing(record);
  RuviveConfig& config = ruvive::kit_config();
  config.cacheFolder = folder.c_str();
  config.skipPipelineSeed = false;
  config.pipelineCacheSeed = RuviveBlob{data, size};
  reset_pipeline_cache_for_testing();
  delete_cache_database(pipeline_cache_db_path(), {"fuzz"});
  if (open_pipeline_cache_db()) {
    load_pipeline_rows(0, kClearConfigVersion);
    load_pipeline_rows(1, kGxConfigVersion);
  }
  reset_pipeline_cache_for_testing();
  config.pipelineCacheSeed = RuviveBlob{};
  set_cached_row_sink_for_testing(nullptr);
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: extern/ruvive/lib/gfx/pipeline_cache.cpp extern/ruvive/lib/gfx/pipeline_seed.cpp
// fuzz-sources: extern/ruvive/lib/gfx/pipeline_rows.cpp extern/ruvive/lib/gfx/sqlite_cache.cpp
// fuzz-sources: extern/ruvive/lib/gfx/file_services.cpp
// fuzz-sources: extern/ruvive/lib/gx/pipeline_config.cpp extern/ruvive/lib/gx/render_state.cpp
// fuzz-sources: extern/ruvive/lib/gx/shader_config.cpp extern/ruvive/lib/gx/processor_state.cpp
// fuzz-sources: extern/ruvive/lib/gx/gx_component.cpp extern/ruvive/lib/gx/vertex_size.cpp
// fuzz-sources: extern/ruvive/lib/log.cpp
// fuzz-libs: @sdl3 -lfmt -lsqlite3 -lxxhash -labsl_hash -labsl_city -labsl_low_level_hash -labsl_raw_hash_set
// fuzz-max-len: 1048576
