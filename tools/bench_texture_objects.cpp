// Benchmark: resolving the eight texture maps of a draw, in one run, against named baselines doing
// the same work:
//   unchanged maps (the binding records answer)         vs one absl::flat_hash_map look-up per map
//   object-map hits (the generation moved every round)  vs one absl::flat_hash_map look-up per map
//   content-cache hits (new object ids, the same bytes)  vs XXH3-128 of the maps' bytes (the kit's
//                                                          vectorised content hash)
// Goals: at most 1x, 3x and 1.5x. Textures come from a creation double (no device needed).
#include <absl/container/flat_hash_map.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "gfx/texture_cache.hpp"
#include "gx/processor_state.hpp"
#include "gx/texture_objects.hpp"

namespace {

using namespace ruvive;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr uint32_t kMaps = 8;
constexpr uint32_t kSide = 64;                       // 64 x 64 RGBA8: 16 KiB a map
constexpr uint32_t kBytes = kSide * kSide * 4;

gfx::TextureHandle fake(uint32_t w, uint32_t h, uint32_t mips, uint32_t format) {
  auto t = std::make_shared<gfx::TextureRef>();
  t->size = {w, h, 1};
  t->mipCount = mips;
  t->format = WGPUTextureFormat_RGBA8Unorm;
  t->gxFormat = format;
  return t;
}

// Best of five runs of `rounds` calls of `work`, in nanoseconds per call.
template <typename F>
double best_ns(int rounds, F&& work) {
  double best = 1e30;
  for (int run = 0; run < 5; ++run) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) work(i);
    best = std::min(best, seconds_since(start) * 1e9 / rounds);
  }
  return best;
}

volatile uint64_t g_sink = 0;

}  // namespace

int main() {
  gx::TextureFactory factory;
  factory.newStatic = [](uint32_t w, uint32_t h, uint32_t mips, uint32_t format, const void*, uint32_t, bool,
                         const char*) { return fake(w, h, mips, format); };
  factory.newDynamic = [](uint32_t w, uint32_t h, uint32_t format, const char*) { return fake(w, h, 1, format); };
  gx::set_texture_factory(factory);
  gx::reset_texture_state();

  std::vector<std::unique_ptr<uint8_t[]>> data;
  for (uint32_t m = 0; m < kMaps; ++m) {
    data.emplace_back(new uint8_t[kBytes]);
    for (uint32_t i = 0; i < kBytes; ++i) data.back()[i] = uint8_t(i * 31 + m * 17);
  }
  uint32_t nextId = 1;
  auto load_maps = [&] {
    for (uint32_t m = 0; m < kMaps; ++m) {
      gx::TextureMapState& map = gx::g_processorState.textureMaps[m];
      std::memset(&map, 0, sizeof map);
      map.image0 = 0xFFFFFFFF;
      map.imageData = reinterpret_cast<uintptr_t>(data[m].get());
      map.width = kSide;
      map.height = kSide;
      map.format = 6;
      map.objectId = nextId++;
      map.changeCount = 1;
    }
  };
  gx::ShaderUsage usage{};
  usage.sampledTextures = 0xFF;
  load_maps();
  gx::resolve_texture_maps(usage);  // uploads once

  absl::flat_hash_map<uint32_t, gfx::TextureHandle> baselineMap;
  for (uint32_t id = 1; id < 4096; ++id) baselineMap[id] = fake(kSide, kSide, 1, 6);
  const int rounds = 200'000;
  const double lookups = best_ns(rounds, [&](int i) {
    uint64_t sum = 0;
    for (uint32_t m = 0; m < kMaps; ++m) {
      const auto it = baselineMap.find(1 + ((uint32_t(i) * 8 + m) & 4095) % 4095);
      sum += it != baselineMap.end() ? uintptr_t(it->second.get()) : 0;
    }
    g_sink = g_sink + sum;
  });

  const double unchanged = best_ns(rounds, [&](int) { gx::resolve_texture_maps(usage); });
  const double objectHits = best_ns(rounds, [&](int) {
    gx::bump_texture_generation();
    gx::resolve_texture_maps(usage);
  });

  const int hashRounds = 2'000;
  const double hashes = best_ns(hashRounds, [&](int) {
    uint64_t sum = 0;
    for (uint32_t m = 0; m < kMaps; ++m) sum += gfx::content_hash(data[m].get(), kBytes).low;
    g_sink = g_sink + sum;
  });
  const double contentHits = best_ns(hashRounds, [&](int) {
    load_maps();  // new ids: the object map does not know them; the bytes are cached
    gx::resolve_texture_maps(usage);
  });
  const gx::TextureFrameStats& stats = gx::texture_frame_stats();

  std::printf("texture objects, %u maps of %ux%u RGBA8 (%u KiB each)\n", kMaps, kSide, kSide, kBytes / 1024);
  std::printf("  baseline absl::flat_hash_map, %u look-ups: %8.1f ns\n", kMaps, lookups);
  std::printf("  baseline XXH3-128 of the %u maps' bytes:    %8.1f ns\n", kMaps, hashes);
  std::printf("  unchanged maps       %8.1f ns  %.2fx look-ups (goal <= 1x)\n", unchanged, unchanged / lookups);
  std::printf("  object-map hits      %8.1f ns  %.2fx look-ups (goal <= 3x)\n", objectHits, objectHits / lookups);
  std::printf("  content-cache hits   %8.1f ns  %.2fx XXH3-128 (goal <= 1.5x)\n", contentHits, contentHits / hashes);
  std::printf("  (this run: %llu textures created, %llu content-cache hits, %llu object-map hits)\n",
              static_cast<unsigned long long>(stats.created), static_cast<unsigned long long>(stats.cacheHits),
              static_cast<unsigned long long>(stats.objectHits));
  gx::reset_texture_state();
  gx::set_texture_factory({});
  return 0;
}
