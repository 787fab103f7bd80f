// Benchmark: GX texture conversion per format, 256 x 256 and 1024 x 1024 with full mip chains, as
// MB/s of output against memcpy of the same output size; the mip analysis against the conversion
// it follows; XXH3-128 content keys against memcpy of the hashed bytes. One run, ratios printed.
// Times are the thread's own CPU time, so that a busy machine slows both sides alike.

#include <time.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "gfx/texture_cache.hpp"
#include "gfx/texture_convert.hpp"
#include "gfx/texture_formats.hpp"

namespace {

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Best of a few runs of `work`, each repeated until it has run for a short while; seconds per call.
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

volatile uint64_t g_sink;

}  // namespace

int main() {
  using namespace ruvive::gfx;
  struct Format {
    const char* name;
    uint32_t id;
  };
  const Format formats[] = {{"I4", GX_TF_I4},         {"I8", GX_TF_I8},         {"IA4", GX_TF_IA4},
                            {"IA8", GX_TF_IA8},       {"RGB565", GX_TF_RGB565}, {"RGB5A3", GX_TF_RGB5A3},
                            {"RGBA8", GX_TF_RGBA8},   {"C4", GX_TF_C4},         {"C8", GX_TF_C8},
                            {"C14X2", GX_TF_C14X2},   {"CMPR", GX_TF_CMPR},     {"R8_PC", GX_TF_R8_PC},
                            {"RG8_PC", GX_TF_RG8_PC}, {"BC1_PC", GX_TF_BC1_PC}};
  std::mt19937 random(7);
  std::vector<uint8_t> source(8 << 20);
  for (auto& b : source) b = uint8_t(random());
  std::vector<uint8_t> copy(32 << 20);

  std::printf("%-8s %6s %12s %12s %8s\n", "format", "side", "convert MB/s", "memcpy MB/s", "ratio");
  for (const uint32_t side : {256u, 1024u}) {
    const uint32_t levels = full_mip_count(side, side);
    for (const Format& f : formats) {
      const uint64_t in = gx_texture_bytes(f.id, side, side, levels);
      const std::span<const uint8_t> data(source.data(), in);
      uint64_t out = convert_texture(f.id, side, side, levels, data, false).data.size();
      if (out == 0) continue;  // kept as it is: nothing converted
      const double convert = time_per_call([&] {
        ConvertedImage image = convert_texture(f.id, side, side, levels, data, false);
        g_sink = image.data.data()[out - 1];
      });
      const double baseline = time_per_call([&] {
        std::memcpy(copy.data(), source.data(), out);
        g_sink = copy[out - 1];
      });
      std::printf("%-8s %6u %12.0f %12.0f %7.2fx\n", f.name, side, out / convert / 1e6, out / baseline / 1e6,
                  baseline / convert);
    }
  }

  // The mip analysis of an RGBA8 chain against the RGB565 conversion it follows.
  for (const uint32_t side : {256u, 1024u}) {
    const uint32_t levels = full_mip_count(side, side);
    const std::span<const uint8_t> data(source.data(), gx_texture_bytes(GX_TF_RGB565, side, side, levels));
    const ConvertedImage image = convert_texture(GX_TF_RGB565, side, side, levels, data, false);
    const double analysis = time_per_call([&] { g_sink = detect_distinct_mips(side, side, levels, image.data.data()); });
    const double conversion = time_per_call([&] {
      ConvertedImage again = convert_texture(GX_TF_RGB565, side, side, levels, data, false);
      g_sink = again.data.data()[0];
    });
    std::printf("detect_distinct_mips %4u: %.3f ms, the RGB565 conversion with it %.3f ms, ratio %.2fx (goal <= 1x)\n",
                side, analysis * 1e3, conversion * 1e3, analysis / conversion);
  }

  // Content keys: XXH3-128 of a texture's bytes against memcpy of them.
  for (const uint64_t bytes : {uint64_t{43712}, uint64_t{699072}}) {
    const double hash = time_per_call([&] { g_sink = content_hash(source.data(), bytes).low; });
    const double baseline = time_per_call([&] {
      std::memcpy(copy.data(), source.data(), bytes);
      g_sink = copy[bytes - 1];
    });
    std::printf("XXH3-128 of %llu bytes: %.0f MB/s, memcpy %.0f MB/s, ratio %.2fx (goal >= 1x)\n",
                static_cast<unsigned long long>(bytes), bytes / hash / 1e6, bytes / baseline / 1e6, baseline / hash);
  }
  return 0;
}
