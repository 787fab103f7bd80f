// Benchmark of model drawing, in one run:
//  - a 200-surface model's CModel::DrawWithFlags against a bare GXRunDisplayList loop over the same
//    display lists (the baseline); goal: at most 3x;
//  - CZethMaterial::SetCurrent of a surface in the same material group as the previous one against
//    the full set-up of a new group; goal: at most 0.3x.
// Frames are recorded into a display list that is thrown away, so only the engine's and the GX
// front end's work is timed. Best of five rounds.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/foundation/resource_loader.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/material.hpp"
#include "engine/graphics/model.hpp"
#include "engine/graphics/zeth_model.hpp"
#include "gx/gx.hpp"
#include "tests/fixtures/cmdl_writer.hpp"
#include "tests/fixtures/game_heap.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSurfaces = 200;
constexpr int kRounds = 5;
constexpr int kFrames = 200;
std::vector<std::uint8_t> gList(std::size_t{4} << 20);

fixtures::CmdlMaterial Material(std::uint32_t group, std::uint32_t konst) {
  fixtures::CmdlMaterial m;
  m.group = group;
  m.flags = 0x80;
  m.konst = {konst};
  m.channels = {0x1};
  m.stages.push_back({0x7BDEF, 0x39CE7, 0x100, 0x100, 0x1C0C04, 0xFFFF});
  m.stages.push_back({0x0A10F, 0x39CE7, 0x100, 0x100, 0x1C0CFF, 0xFFFF});
  m.texgens = {0};
  return m;
}

std::vector<std::uint8_t> TwoHundredSurfaces() {
  fixtures::CmdlModel m;
  fixtures::CmdlMaterialSet set;
  for (std::uint32_t i = 0; i < 8; ++i) set.materials.push_back(Material(i, 0x10203040u * (i + 1)));
  m.sets.push_back(set);
  for (int i = 0; i < 64; ++i) m.positions.insert(m.positions.end(), {float(i), float(i % 7), 0});
  for (int s = 0; s < kSurfaces; ++s) {
    fixtures::CmdlSurface surface;
    surface.material = std::uint32_t((s / 25) % 8);
    std::vector<std::uint16_t> strip;
    for (std::uint16_t v = 0; v < 24; ++v) strip.push_back(std::uint16_t((s + v) % 64));
    surface.display_list = fixtures::dl_primitive(0x98, 24, fixtures::dl_indices16(strip));
    m.surfaces.push_back(surface);
  }
  return fixtures::write_cmdl(m);
}

template <typename Work>
double BestNanoseconds(Work work, int perRound) {
  double best = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = Clock::now();
    for (int i = 0; i < perRound; ++i) {
      GXOpenDisplayList(gList.data(), std::uint32_t(gList.size()));
      work();
      GXCloseDisplayList();
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / perRound;
    if (ns < best) best = ns;
  }
  return best;
}

}  // namespace

int main() {
  fixtures::GameHeap heap(std::size_t{16} << 20);
  static std::vector<std::uint8_t> fifo(0x60000);
  GXInitialize(fifo.data(), std::uint32_t(fifo.size()));
  CGxCache::Reset();
  const std::vector<std::uint8_t> bytes = TwoHundredSurfaces();
  std::uint8_t* buffer = AllocResourceBuffer(std::uint32_t(bytes.size()));
  std::memcpy(buffer, bytes.data(), bytes.size());
  CModel model(buffer, std::uint32_t(bytes.size()), nullptr);
  const CModelFlags flags(0, 0, 0x1 | 0x2 | 0x4, CColor(255, 255, 255, 255));
  const auto& surfaces = model.Surfaces();

  model.DrawWithFlags(flags);
  const double drawNs = BestNanoseconds([&] { model.DrawWithFlags(flags); }, kFrames);
  const double bareNs = BestNanoseconds(
      [&] {
        for (const CZethSurface* s : surfaces) GXRunDisplayList(s->DisplayList(), s->DisplayListSize());
      },
      kFrames);

  // Material set-up alone: the same group again (surfaces 1..24 of group 0) against a new group
  // every time (alternating two records of different groups).
  CZethModel& zeth = *model.GetZethModel();
  SMaterialRecord group0, group1;
  zeth.GetMaterial(0, group0);
  zeth.GetMaterial(1, group1);
  const CZethSurface* surface = surfaces[0];
  constexpr int kCalls = 1000;
  // The same group: alternate two surfaces' records of group 0 (distinct records, same group).
  SMaterialRecord sameA = group0, sameB = group0;
  static std::vector<std::uint8_t> copy(group0.base, group0.base + group0.size);
  const char* why = nullptr;
  ReadMaterialRecord(copy.data(), std::uint32_t(copy.size()), 0, sameB, &why);
  const double sameNs = BestNanoseconds(
                            [&] {
                              CZethMaterial::ResetAll();
                              for (int i = 0; i < kCalls; ++i)
                                CZethMaterial::SetCurrent((i & 1) ? sameB : sameA, flags, surface, &zeth);
                            },
                            20) /
                        kCalls;
  const double fullNs = BestNanoseconds(
                            [&] {
                              CZethMaterial::ResetAll();
                              for (int i = 0; i < kCalls; ++i)
                                CZethMaterial::SetCurrent((i & 1) ? group1 : group0, flags, surface, &zeth);
                            },
                            20) /
                        kCalls;

  std::printf("model of %d surfaces (triangle strips of 24 vertices, 8 materials in runs of 25)\n", kSurfaces);
  std::printf("  bare GXRunDisplayList loop (baseline): %8.1f us/draw\n", bareNs / 1000.0);
  std::printf("  CModel::DrawWithFlags:                 %8.1f us/draw\n", drawNs / 1000.0);
  std::printf("  ratio draw/baseline:                   %8.2fx (goal <= 3)\n", drawNs / bareNs);
  std::printf("material set-up per surface\n");
  std::printf("  full set-up, new group (baseline):     %8.1f ns\n", fullNs);
  std::printf("  same group:                            %8.1f ns\n", sameNs);
  std::printf("  ratio same/full:                       %8.2fx (goal <= 0.3)\n", sameNs / fullNs);
  return 0;
}
