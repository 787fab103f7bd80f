// Benchmark, in one run: uniform staging (1.6 KiB and 6 KiB blocks, unique and repeated within a
// frame) against memcpy of the same bytes into the same window; pipeline requests answered by the
// repeated-request memo and by the ready table against a flat-hash-map lookup of the handle; and
// queued builds per second on 2 and n/2 compile workers against one. Without a device the
// builds are a fixed amount of hashing standing in for a pipeline compile.

#include <absl/container/flat_hash_map.h>
#include <xxhash.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gfx/pipeline_manager.hpp"
#include "gfx/staging.hpp"

namespace {

using namespace ruvive::gfx;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Window {
  std::vector<uint8_t> memory;
  ByteBuffer window;
  std::vector<uint8_t> spill;
  StagingSpace space;
  explicit Window(uint64_t bytes) : memory(bytes) {
    window.make_window(memory.data(), bytes);
    space.window = &window;
    space.spill = &spill;
    space.spill_limit = bytes;
  }
  void restart() {
    window.make_window(memory.data(), memory.size());
    spill.clear();
  }
};

void bench_uniforms(size_t block) {
  constexpr int kDraws = 2000;  // one frame's worth
  constexpr int kFrames = 200;
  Window w(uint64_t{kDraws} * ((block + 255) / 256 * 256) + kUniformReserve + 4096);
  std::vector<std::vector<uint8_t>> blocks(kDraws, std::vector<uint8_t>(block));
  for (int d = 0; d < kDraws; ++d) {
    for (size_t i = 0; i < block; ++i) blocks[d][i] = static_cast<uint8_t>(d * 7 + i);
  }
  UniformDedup dedup;
  uint64_t sink = 0;
  auto run = [&](bool repeated, bool baseline) {
    const auto start = Clock::now();
    for (int f = 0; f < kFrames; ++f) {
      w.restart();
      dedup.clear();
      uint64_t position = 0;
      for (int d = 0; d < kDraws; ++d) {
        const std::vector<uint8_t>& b = blocks[repeated ? d % 4 : d];
        if (baseline) {
          std::memcpy(w.memory.data() + position, b.data(), block);
          position += (block + 255) / 256 * 256;
          sink += position;
        } else {
          sink += dedup.push(w.space, b.data(), block, 256);
        }
      }
    }
    return seconds_since(start);
  };
  const double copy = run(false, true);
  const double unique = run(false, false);
  const double repeated = run(true, false);
  std::printf("push_uniform %zu-byte blocks: unique %.2fx memcpy (goal <= 2x), repeated %.2fx memcpy (goal <= 1x)%s\n",
              block, unique / copy, repeated / copy, sink == 1 ? " " : "");
}

void bench_requests() {
  constexpr int kRequests = 2'000'000;
  constexpr int kDistinct = 64;
  initialize_pipeline_cache(PipelineBackend::WebGPU);
  pipeline_cache_begin_frame();
  struct Config {
    uint8_t bytes[64];
  };
  std::vector<Config> configs(kDistinct);
  absl::flat_hash_map<uint64_t, int> baseline;
  for (int i = 0; i < kDistinct; ++i) {
    std::memset(configs[i].bytes, i, sizeof configs[i].bytes);
    const uint64_t h = request_pipeline(0, &configs[i], sizeof(Config), [] { return PipelinePtr{}; },
                                        PipelineMode::Demand);
    baseline[h] = i;
    if (i % 5 == 4) pipeline_cache_begin_frame();  // five synchronous builds a frame
  }
  uint64_t sink = 0;
  auto start = Clock::now();
  for (int i = 0; i < kRequests; ++i) {
    const Config& c = configs[(i / 64) % kDistinct];
    const uint64_t h = XXH3_64bits_withSeed(&c, sizeof c, 0);
    sink += baseline.find(h)->second;
  }
  const double lookup = seconds_since(start);
  start = Clock::now();
  for (int i = 0; i < kRequests; ++i) {
    sink += request_pipeline(0, &configs[(i / 64) % kDistinct], sizeof(Config), nullptr, PipelineMode::Demand);
  }
  const double memo = seconds_since(start);
  start = Clock::now();
  for (int i = 0; i < kRequests; ++i) {
    sink += request_pipeline(0, &configs[i % kDistinct], sizeof(Config), nullptr, PipelineMode::Demand);
  }
  const double ready = seconds_since(start);
  std::printf("request_pipeline: memo hits %.2fx a flat-hash-map lookup (goal <= 1x), ready-table hits %.2fx (goal <= 4x)%s\n",
              memo / lookup, ready / lookup, sink == 1 ? " " : "");
  shutdown_pipeline_cache();
}

double builds_per_second(uint32_t workers, int builds) {
  setenv("ZK2_PIPELINE_THREADS", std::to_string(workers).c_str(), 1);
  initialize_pipeline_cache(PipelineBackend::Vulkan);
  pipeline_cache_begin_frame();
  std::vector<uint8_t> work(1 << 20, 7);
  const auto start = Clock::now();
  for (int i = 0; i < builds; ++i) {
    uint32_t config[16] = {static_cast<uint32_t>(i)};
    request_pipeline(0, config, sizeof config, [&work] {
      uint64_t h = 0;
      for (int r = 0; r < 4; ++r) h ^= XXH3_64bits_withSeed(work.data(), work.size(), h);
      return h == 1 ? PipelinePtr{} : PipelinePtr{};
    }, PipelineMode::Demand);
  }
  while (built_pipeline_count() < static_cast<size_t>(builds)) std::this_thread::sleep_for(std::chrono::microseconds(200));
  const double seconds = seconds_since(start);
  shutdown_pipeline_cache();
  return builds / seconds;
}

}  // namespace

int main() {
  bench_uniforms(1638);
  bench_uniforms(6144);
  bench_requests();
  const uint32_t n = std::max(2u, std::thread::hardware_concurrency());
  constexpr int kBuilds = 400;
  const double one = builds_per_second(1, kBuilds);
  const double two = builds_per_second(2, kBuilds);
  const double half = builds_per_second(n / 2, kBuilds);
  std::printf("queued builds per second (synthetic): 2 workers %.2fx one (goal >= 1.5x), %u workers %.2fx one\n",
              two / one, n / 2, half / one);
  return 0;
}
