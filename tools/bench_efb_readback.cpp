// Benchmark: delivering EFB copy read-backs from a mapped copy target into the requester's memory
// (the conversion the map callback runs, with its counter bracket), 640 x 528 in I8 (from the EFB's
// colours and from a converted intensity copy), RGB565 and A8, against memcpy of the mapped bytes.
// One run, ratios printed (memcpy time / delivery time).
// Times are the thread's own CPU time, so that a busy machine slows both sides alike.

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "gfx/efb_copy.hpp"

namespace {

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

template <typename Work>
double time_per_call(Work work) {
  double best = 1e30;
  for (int run = 0; run < 3; ++run) {
    int calls = 0;
    const double start = cpu_seconds();
    double elapsed = 0;
    do {
      work();
      ++calls;
      elapsed = cpu_seconds() - start;
    } while (elapsed < 0.1);
    best = std::min(best, elapsed / calls);
  }
  return best;
}

volatile uint32_t g_sink;

}  // namespace

int main() {
  using namespace ruvive::gfx;
  constexpr uint32_t kWidth = 640, kHeight = 528;
  const uint32_t pitch = (kWidth * 4 + 255) & ~255u;
  std::vector<uint8_t> mapped(size_t(pitch) * kHeight);
  std::mt19937 random(11);
  for (auto& b : mapped) b = uint8_t(random());
  std::vector<uint8_t> copy(mapped.size());
  const double memcpy_time = time_per_call([&] {
    std::memcpy(copy.data(), mapped.data(), mapped.size());
    g_sink = copy[size_t(g_sink) % copy.size()];
  });
  std::printf("EFB copy read-back delivery, %ux%u from an RGBA8 copy target (baseline: memcpy of the %zu mapped "
              "bytes, %.1f us)\n",
              kWidth, kHeight, mapped.size(), memcpy_time * 1e6);
  const struct {
    const char* name;
    uint32_t format;
    bool converted;  // the copy target holds the conversion pass's output
  } formats[] = {{"I8", 1, false}, {"I8 conv", 1, true}, {"RGB565", 4, false}, {"A8", 39, true}};
  for (const auto& f : formats) {
    std::vector<uint8_t> out(size_t(kWidth) * kHeight * efb_copy::bytes_per_texel(f.format));
    uint32_t sequence = 0;
    EfbReadbackRequest request{};
    request.destination = reinterpret_cast<uintptr_t>(out.data());
    request.sequence = reinterpret_cast<uintptr_t>(&sequence);
    request.capacity = uint32_t(out.size());
    request.width = kWidth;
    request.height = kHeight;
    request.format = f.format;
    const efb_copy::MappedTexels texels{mapped.data(), pitch, kWidth, kHeight, false, f.converted};
    const double deliver_time = time_per_call([&] { g_sink = uint32_t(efb_copy::deliver(request, texels)); });
    std::printf("  %-7s %8.1f us  %.2fx memcpy\n", f.name, deliver_time * 1e6, memcpy_time / deliver_time);
  }
  return 0;
}
