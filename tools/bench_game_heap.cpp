// Benchmark of the engine foundation's hot paths, each against a baseline doing the same work in
// the same run, printed as time ratios (baseline time / our time; above 1 means faster):
//   - the game heap on mixed 8 to 4,096-byte traffic, against the C runtime's malloc and free;
//   - the game heap's small tier after fragmentation, against malloc and free;
//   - LzoDecompressChunk on 16 KiB chunks, against the LZO library's safe decoder.

#include <lzo/lzo1x.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "engine/foundation/game_allocator.hpp"
#include "engine/foundation/streams.hpp"
#include "tests/fixtures/compressed_body.hpp"
#include "tests/fixtures/game_heap.hpp"

namespace {

double Seconds(const std::function<void()>& work, int repeats) {
  double best = 1e30;
  for (int r = 0; r < repeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// A recorded sequence of requests over a bounded live set: (slot, size), size 0 frees the slot.
struct Traffic {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ops;
  std::uint32_t slots;
};

Traffic MixedTraffic(std::uint32_t slots, std::size_t count, std::uint32_t minSize, std::uint32_t maxSize, unsigned seed) {
  std::mt19937 rng(seed);
  Traffic t{{}, slots};
  std::vector<bool> live(slots, false);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t slot = rng() % slots;
    // Sizes skewed toward small requests, as engine objects are.
    const std::uint32_t span = maxSize - minSize + 1;
    const std::uint32_t size = minSize + static_cast<std::uint32_t>((static_cast<std::uint64_t>(rng() % span) * (rng() % span)) / span);
    t.ops.push_back({slot, live[slot] ? 0u : size});
    live[slot] = !live[slot];
  }
  return t;
}

template <typename Alloc, typename Free>
void Replay(const Traffic& t, Alloc alloc, Free release) {
  std::vector<void*> slots(t.slots, nullptr);
  for (const auto& [slot, size] : t.ops) {
    if (size == 0) {
      release(slots[slot]);
      slots[slot] = nullptr;
    } else {
      slots[slot] = alloc(size);
      static_cast<std::uint8_t*>(slots[slot])[0] = 1;
    }
  }
  for (void* p : slots)
    if (p) release(p);
}

void CompareHeap(const char* name, const Traffic& traffic, const std::function<void()>& prepareGame,
                 const std::function<void()>& prepareMalloc) {
  const double game = Seconds(
      [&] {
        prepareGame();
        Replay(traffic, [](std::uint32_t n) { return GameHeapAlloc(n, 0, 1, 1, nullptr); }, GameHeapFree);
      },
      5);
  const double runtime = Seconds(
      [&] {
        prepareMalloc();
        Replay(traffic, [](std::uint32_t n) { return std::malloc(n); }, std::free);
      },
      5);
  std::printf("%-34s game heap %8.2f ms   malloc %8.2f ms   ratio %.2fx (goal: at least 0.5x)\n", name, game * 1e3,
              runtime * 1e3, runtime / game);
}

}  // namespace

int main() {
  fixtures::GameHeap heap(std::size_t{48} << 20);

  const Traffic mixed = MixedTraffic(4096, 400000, 8, 4096, 1);
  CompareHeap("mixed 8 to 4,096 bytes", mixed, [] {}, [] {});

  // Fragment the small tier: fill it with 16-byte blocks and free every other one, so every
  // request has to search for a hole. The same holes are made in the C runtime's heap.
  std::vector<void*> gameFill, mallocFill;
  auto fragmentGame = [&] {
    for (void* p : gameFill) GameHeapFree(p);
    gameFill.clear();
    for (int i = 0; i < 80000; ++i) gameFill.push_back(GameHeapAlloc(16, 0, 1, 1, nullptr));
    for (std::size_t i = 0; i < gameFill.size(); i += 2) {
      GameHeapFree(gameFill[i]);
      gameFill[i] = nullptr;
    }
  };
  auto fragmentMalloc = [&] {
    for (void* p : mallocFill) std::free(p);
    mallocFill.clear();
    for (int i = 0; i < 80000; ++i) mallocFill.push_back(std::malloc(16));
    for (std::size_t i = 0; i < mallocFill.size(); i += 2) {
      std::free(mallocFill[i]);
      mallocFill[i] = nullptr;
    }
  };
  const Traffic small = MixedTraffic(20000, 400000, 8, 56, 2);
  CompareHeap("fragmented small tier, 8 to 56", small, fragmentGame, fragmentMalloc);
  for (void* p : gameFill) GameHeapFree(p);
  for (void* p : mallocFill) std::free(p);

  // 16 KiB chunks of compressible data.
  std::mt19937 rng(3);
  std::vector<std::vector<std::uint8_t>> blocks;
  for (int c = 0; c < 64; ++c) {
    std::vector<std::uint8_t> data;
    while (data.size() < 0x4000) {
      if (rng() % 3 == 0 && data.size() > 64) {
        const std::size_t from = data.size() - 1 - rng() % std::min<std::size_t>(data.size() - 1, 2048);
        const std::size_t n = 3 + rng() % 30;
        for (std::size_t i = 0; i < n; ++i) data.push_back(data[from + i]);
      } else {
        data.push_back(static_cast<std::uint8_t>('a' + rng() % 20));
      }
    }
    data.resize(0x4000);
    blocks.push_back(fixtures::LzoCompressBlock(data.data(), data.size()));
  }
  std::vector<std::uint8_t> out(0x4000);
  std::size_t checksum = 0;
  const int rounds = 40;
  const double ours = Seconds(
      [&] {
        for (int r = 0; r < rounds; ++r)
          for (const auto& b : blocks) {
            std::uint32_t n = 0x4000;
            LzoDecompressChunk(b.data(), static_cast<std::uint32_t>(b.size()), out.data(), &n);
            checksum += n + out[n / 2];
          }
      },
      5);
  const double reference = Seconds(
      [&] {
        for (int r = 0; r < rounds; ++r)
          for (const auto& b : blocks) {
            lzo_uint n = 0x4000;
            lzo1x_decompress_safe(b.data(), b.size(), out.data(), &n, nullptr);
            checksum += n + out[n / 2];
          }
      },
      5);
  const double mb = rounds * blocks.size() * 0x4000 / 1e6;
  std::printf("%-34s ours %8.1f MB/s   safe decoder %8.1f MB/s   ratio %.2fx (goal: at least 0.8x)\n",
              "LZO1X 16 KiB chunks", mb / ours, mb / reference, reference / ours);
  std::printf("(checksum %zu)\n", checksum);
  return 0;
}
