// Benchmark of the resource road, in one run:
//   lookups: CResourceLoader::FindPakForId over 10 paks of 5,000 resources against a
//            std::unordered_map from id to entry holding the same resources (goal: within 4x);
//   pump:    the worst overshoot of a 5,000 us CResFactory::PumpPendingLoads budget while big
//            compressed resources are decoded against the decode of one chunk (goal: below it).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "aram/aram.hpp"
#include "dvd/dvd.hpp"
#include "engine/foundation/res_factory.hpp"
#include "engine/foundation/streams.hpp"
#include "engine/mainflow/engine_startup_interim.hpp"
#include "kit_config.hpp"
#include "tests/fixtures/compressed_body.hpp"
#include "tests/fixtures/disc_image_writer.hpp"
#include "tests/fixtures/game_heap.hpp"
#include "tests/fixtures/pak_writer.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using fixtures::fourcc;

constexpr int kPaks = 10;
constexpr std::uint32_t kPerPak = 5000;
constexpr int kBigResources = 12;
constexpr std::size_t kBigBytes = std::size_t{1} << 20;  // 64 chunks each

double Microseconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::micro>(to - from).count();
}

// Text-like data that compresses as game data does.
std::vector<std::uint8_t> Compressible(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out;
  out.reserve(n);
  while (out.size() < n) {
    if (rng() % 3 == 0 && out.size() > 64) {
      const std::size_t from = out.size() - 1 - rng() % 60;
      for (int i = 0; i < 6 && out.size() < n; ++i) out.push_back(out[from + i]);
    } else {
      out.push_back(std::uint8_t(rng() % 16 + (rng() % 5 == 0 ? rng() % 200 : 40)));
    }
  }
  return out;
}

struct Blob {
  std::uint32_t size;
};
std::unique_ptr<IObj> BlobFactory(const SObjectTag&, CInputStream& in, const CVParamTransfer&) {
  return TObjOwnerDerivedFromIObj<Blob>::Make(std::make_unique<Blob>(Blob{in.Length()}));
}

}  // namespace

int main() {
  fixtures::DiscLayout disc;
  std::vector<std::uint32_t> ids;
  std::mt19937 rng(7);
  for (int p = 0; p < kPaks; ++p) {
    fixtures::PakLayout layout;
    for (std::uint32_t i = 0; i < kPerPak; ++i) {
      std::uint32_t id;
      do id = rng(); while (id >= 0xF0000000u);
      ids.push_back(id);
      layout.resources.push_back({fourcc("DUMB"), id, std::vector<std::uint8_t>(32, std::uint8_t(i))});
    }
    disc.files.push_back({"/Bench" + std::to_string(p) + ".pak", fixtures::write_pak(layout).bytes});
  }
  fixtures::PakLayout big;
  std::vector<std::uint8_t> sample;
  for (int i = 0; i < kBigResources; ++i) {
    std::vector<std::uint8_t> data = Compressible(kBigBytes, unsigned(i + 1));
    if (i == 0) sample = data;
    fixtures::PakResource r{fourcc("DUMB"), 0x00C00000u + std::uint32_t(i), fixtures::CompressedBody(data), true};
    big.resources.push_back(std::move(r));
  }
  disc.files.push_back({"/Big.pak", fixtures::write_pak(big).bytes});

  fixtures::TempFolder folder;
  const std::string image = folder.file("bench.iso");
  if (!fixtures::write_file(image, fixtures::build_disc(disc, false).image) || !ruvive_dvd_mount(image.c_str())) {
    std::fprintf(stderr, "bench_resources: the disc did not mount\n");
    return 1;
  }
  fixtures::GameHeap heap(std::size_t{96} << 20);
  ruvive::kit_config().mem2Size = 0x1000000;
  CreateGameGlobals();
  InitEngineGlobals();
  CResFactory& factory = *GameGlobals().factory;
  CResourceLoader& loader = factory.GetLoader();
  for (int p = 0; p < kPaks; ++p) loader.AddPakFile(("Bench" + std::to_string(p)).c_str(), false, false);
  loader.AddPakFile("Big", false, false);
  while (!loader.IsIdle()) loader.PumpPakLoads();
  factory.AddFactory(fourcc("DUMB"), BlobFactory);

  // Lookups: the same random ids on both sides.
  std::unordered_map<std::uint32_t, SPakEntry> map;
  for (std::size_t i = 0; i < loader.GetPakCount(); ++i) {
    CPakFile* pak = loader.GetPak(i);
    for (std::uint32_t id : ids)
      if (const SPakEntry* e = pak->FindEntry(id)) map.emplace(id, *e);
  }
  std::vector<std::uint32_t> order(200000);
  for (auto& id : order) id = ids[rng() % ids.size()];
  double best[2] = {1e30, 1e30};
  std::uint64_t sink = 0;
  for (int round = 0; round < 7; ++round) {
    auto t0 = Clock::now();
    for (std::uint32_t id : order) sink += reinterpret_cast<std::uintptr_t>(loader.FindPakForId(id)) & 1;
    auto t1 = Clock::now();
    for (std::uint32_t id : order) sink += map.find(id)->second.Size();
    auto t2 = Clock::now();
    best[0] = std::min(best[0], Microseconds(t0, t1));
    best[1] = std::min(best[1], Microseconds(t1, t2));
  }
  const double perLookup = best[0] * 1000 / double(order.size());
  const double perMap = best[1] * 1000 / double(order.size());
  std::printf("lookups: FindPakForId %.1f ns, unordered_map %.1f ns: %.2fx (goal <= 4x) [%llu]\n", perLookup, perMap,
              perLookup / perMap, static_cast<unsigned long long>(sink % 2));

  // One chunk's decode, from the first big resource's first chunk.
  const std::vector<std::uint8_t> body = fixtures::CompressedBody(sample);
  const std::uint32_t chunkLength = std::uint32_t(body[4]) << 8 | body[5];
  std::vector<std::uint8_t> out(kCompressedChunkBytes);
  double chunk = 1e30;
  for (int i = 0; i < 200; ++i) {
    std::uint32_t made = kCompressedChunkBytes;
    auto t0 = Clock::now();
    LzoDecompressChunk(body.data() + 6, chunkLength, out.data(), &made);
    chunk = std::min(chunk, Microseconds(t0, Clock::now()));
  }

  // Pump: every big resource locked; reads arrive, then budgeted pumps decode them.
  std::vector<CToken> tokens;
  for (int i = 0; i < kBigResources; ++i) {
    tokens.push_back(GameGlobals().pool->GetObj({fourcc("DUMB"), 0x00C00000u + std::uint32_t(i)}));
    tokens.back().Lock();
  }
  for (const SLoadingData& load : factory.Pending()) load.request->WaitForCompletion();
  double worst = 0, total = 0;
  int pumps = 0;
  while (factory.PendingCount() != 0) {
    auto t0 = Clock::now();
    factory.PumpPendingLoads(5000, false);
    const double spent = Microseconds(t0, Clock::now());
    worst = std::max(worst, spent - 5000);
    total += spent;
    ++pumps;
  }
  std::printf("pump: %d pumps of 5000 us for %d x 1 MiB, worst overshoot %.0f us, one chunk %.0f us: %.2fx (goal < 1x)\n",
              pumps, kBigResources, std::max(worst, 0.0), chunk, std::max(worst, 0.0) / chunk);
  tokens.clear();
  DestroyGameGlobals();
  ShutdownEngineGlobals();
  ruvive_dvd_unmount();
  return 0;
}
