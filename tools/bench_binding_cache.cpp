// Benchmark: the recording path's per-draw cache requests against XXH3-64 of the same bytes, in
// one run: a bind-group request with a three-entry descriptor (key and locked hit) and a sampler
// request (key, locked hit and the returned reference). Both caches are warm, so only hits are
// timed; without a device the cached objects are empty, which a hit does not look at.

#include <xxhash.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gfx/binding_cache.hpp"
#include "gfx/frame_cycle.hpp"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr int kDraws = 2'000'000;
constexpr int kDistinct = 64;  // bind groups of a scene

struct Descriptor {
  WGPUBindGroupEntry entries[3];
  WGPUBindGroupDescriptor descriptor{};
};

}  // namespace

int main() {
  using namespace ruvive::gfx;
  reset_frame_counter(1);
  std::vector<Descriptor> descriptors(kDistinct);
  for (int d = 0; d < kDistinct; ++d) {
    Descriptor& item = descriptors[d];
    std::memset(item.entries, 0, sizeof item.entries);
    for (uint32_t i = 0; i < 3; ++i) {
      item.entries[i].binding = i;
      item.entries[i].buffer = reinterpret_cast<WGPUBuffer>(uintptr_t(0x10000 + d * 64 + i * 8));
      item.entries[i].offset = uint64_t(d) * 256;
      item.entries[i].size = 256;
    }
    item.descriptor.layout = reinterpret_cast<WGPUBindGroupLayout>(uintptr_t(0x9000));
    item.descriptor.entryCount = 3;
    item.descriptor.entries = item.entries;
    bind_group_ref(item.descriptor);
  }
  WGPUSamplerDescriptor samplers[kDistinct] = {};
  for (int s = 0; s < kDistinct; ++s) {
    samplers[s].maxAnisotropy = uint16_t(1 + s);
    sampler_ref(samplers[s]);
  }

  uint64_t sink = 0;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kDraws; ++i) {
    const Descriptor& item = descriptors[i % kDistinct];
    const uint64_t head = XXH3_64bits(&item.descriptor.layout, 16);
    sink += XXH3_64bits_withSeed(item.entries, sizeof item.entries, head);
  }
  const double hash_groups = seconds_since(start);

  start = std::chrono::steady_clock::now();
  for (int i = 0; i < kDraws; ++i) {
    sink += bind_group_ref(descriptors[i % kDistinct].descriptor);
  }
  const double cache_groups = seconds_since(start);

  start = std::chrono::steady_clock::now();
  for (int i = 0; i < kDraws; ++i) {
    sink += XXH3_64bits(reinterpret_cast<const uint8_t*>(&samplers[i % kDistinct]) + 24, 38);
  }
  const double hash_samplers = seconds_since(start);

  start = std::chrono::steady_clock::now();
  for (int i = 0; i < kDraws; ++i) {
    sink += sampler_ref(samplers[i % kDistinct]) ? 1 : 0;
  }
  const double cache_samplers = seconds_since(start);

  std::printf("bind-group request: %.1f ns, XXH3-64 of its 184 bytes: %.1f ns, ratio %.2fx (goal <= 3x)\n",
              cache_groups / kDraws * 1e9, hash_groups / kDraws * 1e9, cache_groups / hash_groups);
  std::printf("sampler request:    %.1f ns, XXH3-64 of its 38 bytes:  %.1f ns, ratio %.2fx (goal <= 3x)\n",
              cache_samplers / kDraws * 1e9, hash_samplers / kDraws * 1e9, cache_samplers / hash_samplers);
  std::printf("(checksum %llu)\n", static_cast<unsigned long long>(sink));
  shutdown_binding_caches();
  return 0;
}
