// libFuzzer target for GX pipeline configurations. The first byte picks the input's use:
// - even: a configuration populated from the reset processor state is edited as a damaged cache row
//   would be; the validator either refuses it with one line or every render-state translation
//   accepts it;
// - odd: the processor's decoded state is edited, then a configuration is populated for a draw
//   twice (the two records must be byte for byte equal) and goes through the same checks.
// The other bits of the first byte pick the primitive and the vertex format.
// Nothing may end the process: a record the validator passes must become a pipeline description.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "gx/pipeline_config.hpp"
#include "gx/processor_state.hpp"
#include "gx/render_state.hpp"
#include "tests/fuzz/fuzz_gx_device.hpp"
#include "tests/fuzz/fuzz_kit.hpp"

namespace {

using ruvive::gx::PipelineConfig;

void check_translations(const PipelineConfig& config) {
  if (!ruvive::gx::validate_pipeline_config(config).empty()) return;
  if (!ruvive::gx::to_primitive_state(config.cullMode)) std::abort();
  if (config.depthCompare && !ruvive::gx::to_compare_function(config.depthFunc)) std::abort();
  const uint8_t mode = ruvive::gx::dst_alpha_mode(config);
  if (!ruvive::gx::to_blend_state(config.blendMode, config.blendFacSrc, config.blendFacDst, config.blendOp,
                                  config.dstAlpha, mode == 2)) {
    std::abort();
  }
  (void)ruvive::gx::to_depth_bias(config.depthBias);
  if (ruvive::gx::texture_layout_kind(config.shaderConfig) > 2) std::abort();
}

}  // namespace

// The input after its first byte is a list of edits, three bytes each: a 16-bit little-endian
// offset (taken modulo the edited record's size) and the byte stored there.
template <typename T>
void apply_edits(T& record, const uint8_t* data, size_t size) {
  auto* bytes = reinterpret_cast<uint8_t*>(&record);
  for (size_t i = 0; i + 3 <= size; i += 3) {
    const size_t offset = (size_t{data[i]} | size_t{data[i + 1]} << 8) % sizeof(T);
    bytes[offset] = data[i + 2];
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t use = data[0];
  static const uint8_t kPrimitives[4] = {ruvive::gx::kPrimitiveTriangles, ruvive::gx::kPrimitiveLines,
                                         ruvive::gx::kPrimitiveLineStrip, ruvive::gx::kPrimitivePoints};
  const uint8_t primitive = kPrimitives[(use >> 1) & 3];
  const uint32_t format = (use >> 3) & 7;
  static_assert(std::is_trivially_copyable_v<ruvive::gx::ProcessorState>);
  ruvive::gx::ProcessorState& state = ruvive::gx::g_processorState;
  std::memset(static_cast<void*>(&state), 0, sizeof state);
  static PipelineConfig first, second;
  if ((use & 1) == 0) {
    // A cache row: a configuration populated from the reset state, then edited.
    ruvive::gx::populate_pipeline_config(first, primitive, format);
    apply_edits(first, data + 1, size - 1);
    check_translations(first);
    return 0;
  }
  apply_edits(state, data + 1, size - 1);
  // Values as the command decoder and the draw's vertex sizing leave them: attribute types from
  // two-bit fields, counts from one bit (normals up to the NBT3 form), component types 0-4.
  for (auto& type : state.vertexDescriptors) type &= 3;
  for (auto& vf : state.vertexFormats) {
    for (uint32_t a = 0; a < 26; ++a) {
      vf.attrs[a].count &= a == 10 ? 3 : 1;
      vf.attrs[a].type %= 5;
    }
  }
  ruvive::gx::populate_pipeline_config(first, primitive, format);
  ruvive::gx::populate_pipeline_config(second, primitive, format);
  if (std::memcmp(&first, &second, sizeof first) != 0) std::abort();
  check_translations(first);
  return 0;
}

// fuzz-sources: extern/ruvive/lib/gx/pipeline_config.cpp extern/ruvive/lib/gx/render_state.cpp
// fuzz-sources: extern/ruvive/lib/gx/shader_config.cpp extern/ruvive/lib/gx/processor_state.cpp
// fuzz-sources: extern/ruvive/lib/gx/gx_component.cpp extern/ruvive/lib/gx/vertex_size.cpp
// fuzz-sources: extern/ruvive/lib/log.cpp
// fuzz-libs: @sdl3-headers -lfmt
// fuzz-max-len: 3000
