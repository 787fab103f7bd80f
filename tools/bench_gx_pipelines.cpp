// GX pipeline costs, each as a ratio against a named baseline timed in the same run:
// populating a pipeline configuration plus comparing its 2,788 bytes (with the shader state the
// same from draw to draw, and changing every draw), and hashing them with
// XXH3-64, against memcpy of the same bytes; writing a 1.6 KiB and a 6 KiB uniform block against
// memcpy of the same bytes; and building 75 GX configurations (text generation, shader module,
// render pipeline) on 1, 2 and n/2 threads, against the single thread.
// Usage: bench_gx_pipelines [rounds]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <xxhash.h>

#include "gfx/byte_buffer.hpp"
#include "gfx/gfx.hpp"
#include "gfx/gx_shader_module.hpp"
#include "gfx/gx_wgsl.hpp"
#include "gfx/pipeline_manager.hpp"
#include "gx/pipeline_config.hpp"
#include "gx/processor_state.hpp"
#include "gx/render_state.hpp"
#include "gx/uniform_writer.hpp"
#include "kit_config.hpp"
#include "tests/fixtures/gx_shader_configs.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace ruvive;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

volatile uint64_t g_sink = 0;

// Keeps the compiler from dropping stores into memory it could otherwise prove unread.
inline void keep(const void* p) { asm volatile("" : : "g"(p) : "memory"); }

template <typename F>
double best_of(int rounds, F&& f) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    f();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

void set_decoded_state() {
  gx::ProcessorState& s = gx::g_processorState;
  gx::reset_processor_state(s);
  s.pixelFormat = 1;
  s.depthTest = s.depthUpdate = s.colorUpdate = s.alphaUpdate = 1;
  s.depthFunc = 3;
  s.cullMode = 2;
  s.blendMode = 1;
  s.blendSrcFactor = 4;
  s.blendDstFactor = 5;
  s.vertexDescriptors[9] = 1;
  s.vertexFormats[0].attrs[9] = {1, 4, 0};
  s.vertexDescriptors[11] = 1;
  s.vertexFormats[0].attrs[11] = {1, 5, 0};
  s.vertexDescriptors[13] = 1;
  s.vertexFormats[0].attrs[13] = {1, 4, 0};
  s.numTevStages = 2;
  s.numTexGens = 1;
  s.numChans = 1;
  for (uint32_t i = 0; i < 2; ++i) {
    gx::TevStage& t = s.tevStages[i];
    for (auto& in : t.colorInputs) in = 15;
    for (auto& in : t.alphaInputs) in = 7;
    t.colorInputs[1] = 10;
    t.colorInputs[2] = 8;
    t.alphaInputs[3] = 5;
    t.texCoord = 0;
    t.texMap = 0;
    t.channel = 4;
  }
}

// A usage record whose block takes every member it can short of PBR: about 6 KiB.
gx::ShaderUsage large_usage() {
  gx::ShaderUsage u;
  u.loadsTevReg = 15;
  u.blocks = 0x10 | 0x02 | 0x01 | 0x20;
  u.blocks2 = 0x01 | 0x10;
  u.blocks3 = 0x03;
  u.konstStageCount = 16;
  u.sampledColorChannels = 3;
  u.usesPtTexMtx = 1;
  u.usesIndMtx = 1;
  u.sampledTextures = 0xFF;
  u.uniformSize = 6144;
  return u;
}

struct BuildTimes {
  double generation = 0, module = 0, pipeline = 0;
};

// Builds every configuration of `configs` with index i % threads == t on thread t.
double build_all(const std::vector<gx::PipelineConfig>& configs, uint32_t threads, BuildTimes& times,
                 std::atomic<uint32_t>& built) {
  std::vector<BuildTimes> per(threads);
  const auto start = Clock::now();
  std::vector<std::thread> pool;
  for (uint32_t t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (size_t i = t; i < configs.size(); i += threads) {
        const gx::PipelineConfig& p = configs[i];
        auto a = Clock::now();
        const gfx::WgslResult text = gfx::generate_gx_wgsl(p.shaderConfig);
        per[t].generation += seconds_since(a);
        if (!text.ok()) continue;
        a = Clock::now();
        std::string error;
        auto module = gfx::create_validated_shader_module(text.text, "bench", error);
        per[t].module += seconds_since(a);
        if (!module) continue;
        a = Clock::now();
        auto pipeline = gx::create_render_pipeline(p, nullptr, 0, module, "bench", 0);
        per[t].pipeline += seconds_since(a);
        if (pipeline) built.fetch_add(1);
      }
    });
  }
  for (auto& th : pool) th.join();
  const double wall = seconds_since(start);
  for (const BuildTimes& b : per) {
    times.generation += b.generation;
    times.module += b.module;
    times.pipeline += b.pipeline;
  }
  return wall;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

  // Populate and compare, and XXH3, against memcpy of the record.
  set_decoded_state();
  constexpr int kRecords = 20000;
  gx::PipelineConfig previous, current, copy;
  gx::populate_pipeline_config(previous, gx::kPrimitiveTriangles, 0);
  const double populate = best_of(rounds, [&] {
    for (int i = 0; i < kRecords; ++i) {
      gx::populate_pipeline_config(current, gx::kPrimitiveTriangles, 0);
      keep(&current);
      g_sink += std::memcmp(&current, &previous, sizeof current) == 0;
    }
  });
  // The same with the shader state changing every draw (two states taking turns), so that the
  // canonical form's analysis runs for each record rather than being kept from the draw before.
  gx::TevStage& stage = gx::g_processorState.tevStages[1];
  const uint32_t kept_input = stage.colorInputs[0];
  const double populate_changing = best_of(rounds, [&] {
    for (int i = 0; i < kRecords; ++i) {
      stage.colorInputs[0] = (i & 1) ? 14 : kept_input;
      gx::populate_pipeline_config(current, gx::kPrimitiveTriangles, 0);
      keep(&current);
      g_sink += std::memcmp(&current, &previous, sizeof current) == 0;
    }
  });
  stage.colorInputs[0] = kept_input;
  const double hash = best_of(rounds, [&] {
    for (int i = 0; i < kRecords; ++i) {
      current.sampleCount = uint32_t(i);
      g_sink += gfx::pipeline_handle(1, &current, sizeof current);  // the id the program gives the record
    }
  });
  const double memcpy_record = best_of(rounds, [&] {
    for (int i = 0; i < kRecords; ++i) {
      current.sampleCount = uint32_t(i);
      std::memcpy(&copy, &current, sizeof copy);
      keep(&copy);
    }
  });
  std::printf("populate + memcmp of 2,788 bytes: %.3f us, %.2fx memcpy (goal <= 8x)\n",
              populate / kRecords * 1e6, populate / memcpy_record);
  std::printf("  the same, shader state changing every draw: %.3f us, %.2fx memcpy\n", populate_changing / kRecords * 1e6,
              populate_changing / memcpy_record);
  std::printf("XXH3-64 of 2,788 bytes: %.3f us, %.2fx memcpy (goal <= 1x)\n", hash / kRecords * 1e6,
              hash / memcpy_record);

  // Uniform blocks against memcpy of the same bytes.
  const gx::ShaderConfig textured = fixtures::textured_shader_config();
  const gx::ShaderUsage small = gx::build_shader_usage(textured).usage;
  for (const auto& [name, usage] : {std::pair{"1.6 KiB", small}, std::pair{"6 KiB", large_usage()}}) {
    gfx::ByteBuffer buffer;
    std::vector<uint8_t> from(usage.uniformSize, 1), to(usage.uniformSize);
    constexpr int kBlocks = 20000;
    const double write = best_of(rounds, [&] {
      for (int i = 0; i < kBlocks; ++i) {
        buffer.reset();
        gx::g_processorState.projection[0] = float(i);
        gx::write_uniform_block(buffer, usage);
        g_sink += buffer.data()[17];
      }
    });
    const double copy_bytes = best_of(rounds, [&] {
      for (int i = 0; i < kBlocks; ++i) {
        from[17] = uint8_t(i);
        std::memcpy(to.data(), from.data(), to.size());
        keep(to.data());
      }
    });
    std::printf("uniform block %s (%u bytes): %.3f us, %.2fx memcpy (goal <= 3x)\n", name, usage.uniformSize,
                write / kBlocks * 1e6, write / copy_bytes);
  }

  // Pipeline builds on the device.
  setenv("RUVIVE_HEADLESS", "1", 1);
  reset_headless_for_testing();
  RuviveConfig config;
  config.userFolder = "";
  config.cacheFolder = "";
  set_kit_config(config);
  if (!webgpu::initialize(RuviveBackend_Vulkan, true)) {
    std::fprintf(stderr, "no WebGPU device\n");
    return 1;
  }
  gfx::initialize();
  std::vector<gx::PipelineConfig> configs;
  for (const auto& entry : fixtures::gx_shader_config_table()) {
    if (configs.size() == 75) break;
    gx::PipelineConfig p{};
    p.version = gx::kPipelineConfigVersion;
    p.sampleCount = 1;
    p.shaderConfig = entry.config;
    p.depthFunc = uint32_t(configs.size() % 8);
    p.depthCompare = 1;
    p.depthUpdate = 1;
    p.cullMode = uint32_t(configs.size() % 3);
    p.blendMode = configs.size() % 2;
    p.blendFacSrc = 4;
    p.blendFacDst = 5;
    p.dstAlpha = 0xFFFFFFFFu;
    p.colorUpdate = p.alphaUpdate = 1;
    configs.push_back(p);
  }
  const uint32_t half = std::max(2u, std::thread::hardware_concurrency() / 2);
  double one = 0;
  for (uint32_t threads : {1u, 2u, half}) {
    BuildTimes times;
    std::atomic<uint32_t> built{0};
    const double wall = build_all(configs, threads, times, built);
    if (threads == 1) one = wall;
    std::printf(
        "%u thread(s): %u of %zu built, %.1f builds/s, %.2fx one thread; generation %.1f ms, module %.1f ms, "
        "pipeline %.1f ms (summed over threads)\n",
        threads, built.load(), configs.size(), built.load() / wall, one / wall, times.generation * 1e3,
        times.module * 1e3, times.pipeline * 1e3);
  }
  gfx::shutdown();
  return int(g_sink & 0);
}
