// Benchmark: seed generation on a synthetic world of 835 logic nodes (38 areas in a ring of
// locked doors, 114 pickup locations) against one flood of the same graph with every item, in
// one run. Prints the time of each and their ratio.

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/disc/seed_generation.hpp"

using namespace PortRandomizer;

namespace {

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

Requirement Needs(std::int32_t item) {
  Requirement r;
  r.alternatives.emplace_back();
  if (item > 0) r.alternatives[0].push_back({item, 1});
  return r;
}

// Area a has docks 0..17 (0..16 in the first six, for 678 dock nodes): dock 0 leads on to the
// next area, through a missile shield in every fifth; the other docks lead back and forth inside
// the area. Three locations per area, the third needing one of 20 items from area 10 on; a
// teleporter per area paired with the area half the ring away; five internal points.
World SyntheticWorld() {
  World w;
  w.startArea = 0;
  constexpr int kAreas = 38;
  int docks = 0;
  for (int a = 0; a < kAreas; ++a) {
    const int count = a < 6 ? 17 : 18;
    for (int d = 1; d < count; ++d) {
      w.areaEdges.push_back({a, 0, 0, 0, d, Needs(0)});
      w.areaEdges.push_back({a, 0, d, 0, 0, Needs(0)});
    }
    docks += count;
    const int next = (a + 1) % kAreas;
    DockLock lock;
    lock.blastShield = a % 5 == 4 ? 1 : 0;
    w.docks.push_back({a, 0, next, 1, true, lock});
    w.docks.push_back({next, 1, a, 0, true, {}});
    for (int l = 0; l < 3; ++l) {
      const int id = 1000 + l;
      w.areaEdges.push_back({a, 0, 0, 1, id, Needs(a >= 10 && l == 2 ? 50 + a % 20 : 0)});
      const int item = w.locations.size() < 28 ? 50 + int(w.locations.size()) % 20 : 47;
      w.locations.push_back({0x10u, std::uint32_t(a), a, id, w.locations.size() == 5 ? 44 : item, 5, 5,
                             "item" + std::to_string(item)});
    }
  }
  for (int a = 0; a < kAreas; ++a) {
    const int partner = (a + kAreas / 2) % kAreas;
    w.teleporters.push_back({a, 500 + a, partner});
    w.areaEdges.push_back({a, 0, 0, 2, 500 + a, Needs(0)});
    w.areaEdges.push_back({a, 2, 500 + a, 0, 0, Needs(0)});
  }
  for (int p = 0; p < 5; ++p) w.areaEdges.push_back({p, 0, 0, 3, 0, Needs(0)});
  (void)docks;
  return w;
}

}  // namespace

int main() {
  const WorldGraph w(SyntheticWorld());
  ItemCounts all{};
  all.fill(99);
  constexpr int kFloods = 200;
  auto start = std::chrono::steady_clock::now();
  std::size_t reached = 0;
  for (int i = 0; i < kFloods; ++i) reached += w.graph.ReachableNodes(all, w.start).size();
  const double flood = ms_since(start) / kFloods;

  std::vector<std::int32_t> placement;
  std::int32_t attempts = 0, spheres = 0;
  std::string error;
  start = std::chrono::steady_clock::now();
  const bool ok = GeneratePlacement(w, "bench seed", placement, &attempts, &spheres, &error);
  const double generate = ms_since(start);

  std::printf("seed generation on %zu nodes, %zu locations (%zu nodes per flood)\n", w.graph.NodeCount(),
              w.world.locations.size(), reached / kFloods);
  std::printf("  one flood (baseline):  %8.3f ms\n", flood);
  std::printf("  generation:            %8.3f ms  %s, %d attempt(s), %d spheres (goal: under 200 ms)\n", generate,
              ok ? "placed" : error.c_str(), attempts, spheres);
  std::printf("  ratio (generation / flood): %.0fx\n", generate / flood);
  return ok ? 0 : 1;
}
