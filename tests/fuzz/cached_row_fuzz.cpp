// libFuzzer target for the pipeline cache's row check: an arbitrary stored row goes through
// queue_cached_row with a recording creator in place of the manager. Nothing may end the process,
// and every record that reaches the creator must be one the kit can build: the kind's exact size
// and version, and for a GX row a configuration the validator accepts as it stands.
// The first byte picks the kind (0 clear, 1 GX, 3 particle effect, 4 water, others as they are),
// the second the device facts (sample count, lightmap binding, multiview, per-pixel lighting, no
// PBR) and whether the row keeps its own size and version word; the rest is the row.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gfx/pipeline_cache.hpp"
#include "gx/pipeline_config.hpp"
#include "gx/shader_config.hpp"
#include "tests/fuzz/fuzz_gx_device.hpp"
#include "tests/fuzz/fuzz_kit.hpp"
#include "webgpu/surface_gates.hpp"

namespace ruvive {
namespace webgpu {
bool multiview_preference() { return false; }
}  // namespace webgpu
namespace gfx {
bool has_multiview = false;

// The recording creator: checks what would be queued.
uint64_t g_recorded = 0;
void queue_cached_config(ShaderType type, const uint8_t* record, size_t size, uint32_t, const CachedRowOptions&,
                         CachedRowStats& stats) {
  static constexpr size_t kSizes[5] = {kClearConfigSize, kGxConfigSize, 0, kVfxConfigSize, kWaterConfigSize};
  if (type > 4 || kSizes[type] == 0 || size != kSizes[type]) std::abort();
  if (type == 1) {
    gx::PipelineConfig config;
    std::memcpy(&config, record, sizeof config);
    const gx::PipelineConfig before = config;
    if (!gx::canonicalize_shader_config(config.shaderConfig)) std::abort();
    if (!gx::validate_pipeline_config(config).empty()) std::abort();
    // The check hands on the normalised record: normalising again changes nothing.
    if (std::memcmp(&config, &before, sizeof config) != 0) std::abort();
  }
  ++g_recorded;
  ++stats.queued;
}
}  // namespace gfx
}  // namespace ruvive

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ruvive::gfx;
  if (size < 2) return 0;
  const uint32_t type = data[0] % 6;
  const uint8_t facts_bits = data[1];
  static constexpr uint32_t kVersions[5] = {kClearConfigVersion, kGxConfigVersion, 0, kVfxConfigVersion,
                                            kWaterConfigVersion};
  static constexpr size_t kSizes[5] = {kClearConfigSize, kGxConfigSize, 0, kVfxConfigSize, kWaterConfigSize};
  static constexpr size_t kVersionAt[5] = {44, 0, 0, 36, 36};
  const uint32_t version = type < 5 ? kVersions[type] : 1;
  std::vector<uint8_t> row(data + 2, data + size);
  if ((facts_bits & 0x80) == 0 && type < 5 && kSizes[type] != 0) {
    // Most inputs become rows of the kind's size with its version word, so that the fuzzer spends
    // its time on the contents.
    row.resize(kSizes[type]);
    std::memcpy(row.data() + kVersionAt[type], &version, 4);
  }
  CacheDeviceFacts facts;
  facts.msaa = (facts_bits & 1) ? 4 : 1;
  facts.lightmap_binding = (facts_bits & 2) != 0;
  facts.multiview = (facts_bits & 4) != 0;
  facts.per_pixel_lighting = (facts_bits & 8) != 0;
  set_cache_device_facts_for_testing(&facts);
  ruvive::kit_config().skipPbrPipelines = (facts_bits & 0x10) != 0;
  CachedRowStats stats;
  queue_cached_row(type, (facts_bits & 0x40) ? version + 1 : version, row.data(), row.size(), 0, CachedRowOptions{},
                   stats);
  set_cache_device_facts_for_testing(nullptr);
  if (stats.queued > 2) std::abort();  // one row, at most twice (the device's sample count and its own)
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: extern/ruvive/lib/gfx/pipeline_rows.cpp
// fuzz-sources: extern/ruvive/lib/gx/pipeline_config.cpp extern/ruvive/lib/gx/render_state.cpp
// fuzz-sources: extern/ruvive/lib/gx/shader_config.cpp extern/ruvive/lib/gx/processor_state.cpp
// fuzz-sources: extern/ruvive/lib/gx/gx_component.cpp extern/ruvive/lib/gx/vertex_size.cpp
// fuzz-sources: extern/ruvive/lib/log.cpp
// fuzz-libs: @sdl3-headers -lfmt
// fuzz-max-len: 2800
