// Benchmark of save transfer over a 3-slot card save, in one run: validating the file against
// zlib's CRC-32 of the same bytes (goal: within 3x), and converting HX4E -> UJ7E -> HX4E (goal:
// within 5x) and USA -> PAL -> USA against a plain walk of the same slots there and back with the
// bit reader. Prints the time of each side (thread CPU time, best of five) and their ratio.

#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/save_transfer/card_save_file.hpp"
#include "platform/save_transfer/compilation_conversion.hpp"
#include "platform/save_transfer/release_conversion.hpp"
#include "platform/save_transfer/save_bits.hpp"
#include "tests/fixtures/card_save_writer.hpp"
#include "tests/fixtures/save_data_writer.hpp"

namespace st = save_transfer;

namespace {

// Thread CPU time, so that a loaded machine's waits stay out of the figures; each side is timed
// five times and its best time kept.
double ThreadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

template <typename Work>
double BestMs(Work&& work) {
  double best = 1e300;
  for (int repeat = 0; repeat < 5; ++repeat) {
    const double start = ThreadMs();
    if (!work()) return -1;
    best = std::min(best, ThreadMs() - start);
  }
  return best;
}

void Print(const char* what, double ours, const char* baseline, double base) {
  std::printf("%s: %.3f ms, %s: %.3f ms, ratio %.2f\n", what, ours, baseline, base, ours / base);
}

}  // namespace

int main() {
  fixtures::SaveDataDesc d;
  d.signature = fixtures::usa_counts().signature;
  for (size_t k = 0; k < 3; ++k) {
    fixtures::SaveSlot slot = fixtures::make_save_slot(fixtures::usa_counts(), uint32_t(k + 1));
    d.slots[k] = fixtures::write_save_slot(slot);
  }
  d.system_block = fixtures::write_system_block(1, std::vector<uint8_t>(fixtures::usa_counts().system_flags, 1), 7);
  fixtures::CardSaveDesc c;
  c.copies[0] = {fixtures::build_save_data(d), 1, fixtures::CopyCrcOrder::kBigEndian};
  c.copies[1] = c.copies[0];
  const std::vector<uint8_t> card = fixtures::build_card_save(c);
  constexpr int kRounds = 2000;
  volatile uint32_t sink = 0;

  const double validate = BestMs([&] {
    for (int i = 0; i < kRounds; ++i) {
      st::CardSaveInfo info;
      std::string error;
      sink = sink + uint32_t(st::ValidateCardSaveBytes("bench.gci", card.data(), card.size(), info, error));
    }
    return true;
  });
  const double zlib = BestMs([&] {
    for (int i = 0; i < kRounds; ++i) sink = sink + uint32_t(crc32(0, card.data(), uInt(card.size())));
    return true;
  });
  Print("validate a card save", validate, "zlib crc32 of its bytes", zlib);

  const double structured = BestMs([&] {
    for (int i = 0; i < kRounds / 10; ++i) {
      std::vector<uint8_t> comp, back;
      std::string error;
      if (!st::ConvertCardFileViaCompilationLayout(card, "UJ7E", comp, error, nullptr) ||
          !st::ConvertCardFileViaCompilationLayout(comp, "HX4E", back, error, nullptr)) {
        std::fprintf(stderr, "conversion failed: %s\n", error.c_str());
        return false;
      }
    }
    return true;
  });

  const double convert = BestMs([&] {
    for (int i = 0; i < kRounds / 10; ++i) {
      std::vector<uint8_t> pal, back;
      st::ConversionReport report;
      std::string error;
      if (!st::ConvertCardFileBetweenReleases(card, "HX4P", pal, report, error) ||
          !st::ConvertCardFileBetweenReleases(pal, "HX4E", back, report, error)) {
        std::fprintf(stderr, "conversion failed: %s\n", error.c_str());
        return false;
      }
    }
    return true;
  });
  if (structured < 0 || convert < 0) return 1;
  // The baseline walks every bit of the three slots twice (there and back) in 32-bit reads.
  const double walk = BestMs([&] {
    for (int i = 0; i < kRounds / 10; ++i) {
      for (int pass = 0; pass < 2; ++pass) {
        for (size_t k = 0; k < 3; ++k) {
          st::BitReader r(card.data() + 64 + 0x2000 + 8 + 335 + 2616 * k, 2616 * 8);
          for (size_t bit = 0; bit < 2616 * 8; bit += 32) sink = sink + r.ReadBits(32);
        }
      }
    }
    return true;
  });
  Print("HX4E -> UJ7E -> HX4E of a 3-slot card save", structured, "a plain bit-reader walk of the slots", walk);
  Print("USA -> PAL -> USA of a 3-slot card save", convert, "a plain bit-reader walk of the slots", walk);
  return 0;
}
