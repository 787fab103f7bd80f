// libFuzzer target for the GX shader generator on configurations from damaged cache rows. The
// input edits a physically based material configuration (so that most inputs reach the PBR text,
// its edits and the HDR functions); the first byte picks the text form (fetch textures, storage
// clamp, immediates). Nothing may end the process: every configuration gives WGSL or one error
// line, never both.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gfx/gx_wgsl.hpp"
#include "gx/shader_config.hpp"
#include "tests/fuzz/fuzz_kit.hpp"
#include "webgpu/gpu/gpu.hpp"

// The device decisions the generator reads when no options are given; never a device here.
namespace ruvive {
namespace webgpu {
WGPUAdapterInfo gpu_adapter_info{};
WGPUBackendType gpu_backend_type = WGPUBackendType_Undefined;
std::string to_string(WGPUStringView view) { return view.data ? std::string(view.data, view.length) : std::string(); }
}  // namespace webgpu
namespace gfx {
bool vertex_fetch_from_textures = false;
bool has_immediate_data = false;
}  // namespace gfx
}  // namespace ruvive

namespace {

// A material: position, normal with tangent frames, colour, two texture coordinates, four maps.
ruvive::gx::ShaderConfig material() {
  ruvive::gx::ShaderConfig c;
  std::memset(static_cast<void*>(&c), 0, sizeof c);
  c.pbr = 1;
  c.lightmapAttr = 255;
  c.alphaCompare = {4, 128, 0, 7, 0};
  c.attrs[9] = {1, 3, 4, 0, 0, 0, 0, 0};
  c.attrs[10] = {1, 15, 4, 12, 0, 0, 0, 0};
  c.attrs[11] = {1, 1, 5, 72, 0, 0, 0, 0};
  c.attrs[13] = {1, 2, 4, 76, 0, 0, 0, 0};
  c.vertexSize = 84;
  c.colorChannels[0] = {1, 0, 2, 2, 1, {}};
  for (auto& table : c.tevSwapTable)
    for (uint32_t i = 0; i < 4; ++i) table[i] = i;
  for (auto& g : c.tcgs) g = {1, 4, 60, 125, 0, 0, {}};
  c.tevStageCount = 4;
  for (uint32_t s = 0; s < 4; ++s) {
    auto& st = c.tevStages[s];
    for (auto& in : st.colorIn) in = 15;
    for (auto& in : st.alphaIn) in = 7;
    st.colorIn[1] = s == 0 ? 10 : 0;
    st.colorIn[2] = 8;
    st.alphaIn[3] = s == 0 ? 4 : 0;
    st.colorClamp = st.alphaClamp = 1;
    st.texCoord = 0;
    st.texMap = s;
    st.channel = s == 0 ? 4 : 255;
  }
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const ruvive::gx::ShaderConfig base = material();
  ruvive::gx::ShaderConfig c = base;
  auto* bytes = reinterpret_cast<uint8_t*>(&c);
  // Edits of three bytes: a 16-bit little-endian offset (modulo the record) and the byte.
  for (size_t i = 1; i + 3 <= size; i += 3) bytes[(size_t{data[i]} | size_t{data[i + 1]} << 8) % sizeof c] = data[i + 2];
  ruvive::gfx::WgslOptions options;
  options.fetchTextures = data[0] & 1;
  options.storageClamp = (data[0] & 2) && !options.fetchTextures;
  options.immediates = data[0] & 4;
  const ruvive::gfx::WgslResult r = ruvive::gfx::generate_gx_wgsl(c, options);
  if (r.ok() == r.text.empty()) std::abort();
  if (!r.ok() && r.error.find('\n') != std::string::npos) std::abort();
  return 0;
}

// fuzz-sources: extern/ruvive/lib/gfx/gx_wgsl.cpp extern/ruvive/lib/gfx/gx_wgsl_variants.cpp
// fuzz-sources: extern/ruvive/lib/gfx/gx_wgsl_pbr.cpp extern/ruvive/lib/gx/shader_config.cpp
// fuzz-sources: extern/ruvive/lib/log.cpp
// fuzz-libs: @sdl3-headers -lfmt
// fuzz-max-len: 600
