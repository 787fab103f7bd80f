// Benchmark: GX texture conversion per format, 256 x 256 and 1024 x 1024 with full mip chains, as
// MB/s of output against memcpy of the same output size; the mip analysis against the conversion
// it follows; XXH3-128 content keys against memcpy of the hashed bytes. One run, ratios printed.
// Times are the thread's own CPU time, so that a busy machine slows both sides alike. Each side is
// timed in batches (the clock is read once a batch), the two sides in turn, seven rounds: the
// best and the median ratio of the rounds are printed.
//
// Both sides are measured alike: the converter returns a new buffer, so its baseline copies into
// a new buffer of the output's size through the same allocator (and, for reference, into one
// kept warm across calls: "warm"); both read the same source bytes. The hash writes nothing: its
// baseline copies into a destination kept warm.
//
// The converters run on the widest vector unit the processor has; an argument "sse2" or "scalar"
// times a narrower one.

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "gfx/byte_buffer.hpp"
#include "gfx/texture_cache.hpp"
#include "gfx/texture_convert.hpp"
#include "gfx/texture_formats.hpp"

namespace {

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Calls of `work` a batch needs to run for about 2 ms.
template <typename Work>
int batch_size(Work work) {
  int calls = 1;
  for (;;) {
    const double start = cpu_seconds();
    for (int i = 0; i < calls; ++i) work();
    if (cpu_seconds() - start >= 0.002 || calls >= (1 << 20)) return calls;
    calls *= 2;
  }
}

template <typename Work>
double seconds_per_call(Work work, int calls) {
  const double start = cpu_seconds();
  for (int i = 0; i < calls; ++i) work();
  return (cpu_seconds() - start) / calls;
}

struct Comparison {
  double subject, baseline;  // best seconds per call of each side
  double bestRatio, medianRatio, lowestRatio;  // baseline time / subject time per round
};

// Seven rounds of the two sides in turn.
template <typename Subject, typename Baseline>
Comparison compare(Subject subject, Baseline baseline) {
  const int subjectCalls = batch_size(subject), baselineCalls = batch_size(baseline);
  Comparison c{1e30, 1e30, 0, 0, 0};
  std::vector<double> ratios;
  for (int round = 0; round < 7; ++round) {
    const double s = seconds_per_call(subject, subjectCalls);
    const double b = seconds_per_call(baseline, baselineCalls);
    c.subject = std::min(c.subject, s);
    c.baseline = std::min(c.baseline, b);
    ratios.push_back(b / s);
  }
  std::sort(ratios.begin(), ratios.end());
  c.bestRatio = ratios.back();
  c.medianRatio = ratios[ratios.size() / 2];
  c.lowestRatio = ratios.front();
  return c;
}

volatile uint64_t g_sink;

}  // namespace

int main(int argc, char** argv) {
  using namespace ruvive::gfx;
  if (argc > 1 && std::strcmp(argv[1], "sse2") == 0) force_texture_vector_path(TextureVectorPath::Sse2);
  if (argc > 1 && std::strcmp(argv[1], "scalar") == 0) force_texture_vector_path(TextureVectorPath::Scalar);
  const char* const pathNames[] = {"scalar", "SSE2", "AVX2"};
  std::printf("vector unit: %s\n", pathNames[int(texture_vector_path())]);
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

  std::printf("%-8s %5s %12s %12s %11s %13s %11s\n", "format", "side", "convert MB/s", "memcpy MB/s", "ratio best",
              "ratio median", "warm median");
  for (const uint32_t side : {256u, 1024u}) {
    const uint32_t levels = full_mip_count(side, side);
    for (const Format& f : formats) {
      const uint64_t in = gx_texture_bytes(f.id, side, side, levels);
      const std::span<const uint8_t> data(source.data(), in);
      uint64_t out = convert_texture(f.id, side, side, levels, data, false).data.size();
      if (out == 0) continue;  // kept as it is: nothing converted
      auto convert = [&] {
        ConvertedImage image = convert_texture(f.id, side, side, levels, data, false);
        g_sink = image.data.data()[out - 1];
      };
      const Comparison fresh = compare(convert, [&] {
        ByteBuffer copy;
        copy.append(source.data(), out);
        g_sink = copy.data()[out - 1];
      });
      const Comparison warm = compare(convert, [&] {
        std::memcpy(copy.data(), source.data(), out);
        g_sink = copy[out - 1];
      });
      std::printf("%-8s %5u %12.0f %12.0f %10.2fx %12.2fx %10.2fx\n", f.name, side, out / fresh.subject / 1e6,
                  out / fresh.baseline / 1e6, fresh.bestRatio, fresh.medianRatio, warm.medianRatio);
    }
  }

  // The mip analysis of an RGBA8 chain against the RGB565 conversion it follows (goal: at most 1x).
  for (const uint32_t side : {256u, 1024u}) {
    const uint32_t levels = full_mip_count(side, side);
    const std::span<const uint8_t> data(source.data(), gx_texture_bytes(GX_TF_RGB565, side, side, levels));
    const ConvertedImage image = convert_texture(GX_TF_RGB565, side, side, levels, data, false);
    // Here the subject is the conversion: ratios are analysis time over conversion time.
    const Comparison c = compare(
        [&] {
          ConvertedImage again = convert_texture(GX_TF_RGB565, side, side, levels, data, false);
          g_sink = again.data.data()[0];
        },
        [&] { g_sink = detect_distinct_mips(side, side, levels, image.data.data()); });
    std::printf("detect_distinct_mips %4u: %.3f ms, the RGB565 conversion with it %.3f ms, ratio best %.2fx median %.2fx "
                "(goal <= 1x)\n",
                side, c.baseline * 1e3, c.subject * 1e3, c.lowestRatio, c.medianRatio);
  }

  // Content keys: XXH3-128 of a texture's bytes against memcpy of them (goal: at least 1x). The
  // hash writes nothing, so the baseline copies into a destination kept warm.
  for (const uint64_t bytes : {uint64_t{43712}, uint64_t{699072}}) {
    const Comparison c = compare([&] { g_sink = content_hash(source.data(), bytes).low; },
                                 [&] {
                                   std::memcpy(copy.data(), source.data(), bytes);
                                   g_sink = copy[bytes - 1];
                                 });
    std::printf("XXH3-128 of %llu bytes: %.0f MB/s, memcpy %.0f MB/s, ratio best %.2fx median %.2fx (goal >= 1x)\n",
                static_cast<unsigned long long>(bytes), bytes / c.subject / 1e6, bytes / c.baseline / 1e6, c.bestRatio,
                c.medianRatio);
  }
  return 0;
}
