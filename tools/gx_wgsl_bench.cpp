// Times the WGSL generator over the table of GX shader configurations, and over the 46 PBR
// material kinds, against creating their shader modules from the same text on the WebGPU device
// (the CPU driver here), and prints each ratio. Usage: gx_wgsl_bench [rounds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gfx/gx_wgsl.hpp"
#include "kit_config.hpp"
#include "tests/fixtures/gx_shader_configs.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Times generation of the configurations' text against creating their modules from it.
void measure(const char* name, const std::vector<fixtures::NamedShaderConfig>& table, int rounds) {
  const ruvive::gfx::WgslOptions options{};
  std::vector<std::string> texts;
  for (const auto& entry : table) texts.push_back(ruvive::gfx::generate_gx_wgsl(entry.config, options).text);

  size_t chars = 0;
  const auto gen_start = Clock::now();
  for (int r = 0; r < rounds; ++r)
    for (const auto& entry : table) chars += ruvive::gfx::generate_gx_wgsl(entry.config, options).text.size();
  const double gen = seconds_since(gen_start);

  size_t modules = 0;
  const auto mod_start = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    for (const std::string& text : texts) {
      WGPUShaderSourceWGSL wgsl{};
      wgsl.chain.sType = WGPUSType_ShaderSourceWGSL;
      wgsl.code = {text.c_str(), WGPU_STRLEN};
      WGPUShaderModuleDescriptor descriptor{};
      descriptor.nextInChain = &wgsl.chain;
      WGPUShaderModule module = wgpuDeviceCreateShaderModule(ruvive::webgpu::gpu_device, &descriptor);
      if (module) {
        ++modules;
        wgpuShaderModuleRelease(module);
      }
    }
  }
  const double mod = seconds_since(mod_start);
  std::printf("%s: %zu configurations, rounds: %d, text: %zu chars\n", name, table.size(), rounds, chars);
  std::printf("  generate_gx_wgsl: %.3f ms per configuration\n", gen * 1000.0 / double(rounds * table.size()));
  std::printf("  shader modules (baseline): %.3f ms per configuration (%zu created)\n",
              mod * 1000.0 / double(rounds * texts.size()), modules);
  std::printf("  ratio generator / modules: %.4fx (goal at most 0.1x)\n", gen / mod);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  // A device without a window, as the GPU tests make it.
  setenv("RUVIVE_HEADLESS", "1", 1);
  ruvive::reset_headless_for_testing();
  RuviveConfig config;
  config.userFolder = "";
  config.cacheFolder = "";
  ruvive::set_kit_config(config);
  if (!ruvive::webgpu::initialize(RuviveBackend_Vulkan, true)) {
    std::fprintf(stderr, "no WebGPU device\n");
    return 1;
  }
  measure("GX configuration table", fixtures::gx_shader_config_table(), rounds);
  // The 46 material kinds, each with all eight maps bound (layers, screen read) in full shading.
  std::vector<fixtures::NamedShaderConfig> kinds;
  for (uint8_t kind = 0; kind <= 45; ++kind)
    kinds.push_back({"kind " + std::to_string(kind), fixtures::pbr_shader_config(1, kind, 0xFF)});
  measure("PBR text for the 46 kinds", kinds, rounds);
  ruvive::webgpu::shutdown();
  return 0;
}
