// Benchmark: saving a game in the raw card image back end (create the file, write its data, set
// its status, each change committed as the card API does) against a single plain write of the
// same bytes to a file, in one run. Prints the time of each and their ratio.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "card/card_raw_file.hpp"
#include "tests/fixtures/gci_builder.hpp"

namespace fs = std::filesystem;
using namespace ruvive::card;

namespace {

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() / ("zk2-bench-card-" + std::to_string(rd()));
  fs::create_directories(dir);
  const fs::path image = dir / "MemoryCardA.USA.raw";
  const fs::path plain = dir / "plain.bin";
  constexpr uint32_t kSaveSize = 3 * 8192;
  const std::vector<uint8_t> data = fixtures::gci_pattern(kSaveSize, 7);

  auto card = std::make_unique<CardRawFile>();
  card->set_ids("GZKE", "01");
  card->open(image);
  if (card->format(0, kFormatSizeMbit, 0) != kCardResultReady) {
    std::fprintf(stderr, "bench_card: formatting %s failed\n", image.c_str());
    return 1;
  }

  constexpr int kRounds = 10;
  double save_best = 1e30, write_best = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    CardFileHandle handle;
    bool ok = card->create_file("bench save", kSaveSize, handle) == kCardResultReady && card->commit() == kCardResultReady;
    card->seek(handle, 0, kCardSeekSet);
    ok = ok && card->write(handle, data.data(), kSaveSize) == kCardResultReady;
    CardStatus status;
    ok = ok && card->get_status(handle.file_number, status) == kCardResultReady;
    status.comment_address = 0;
    ok = ok && card->set_status(handle.file_number, status) == kCardResultReady && card->commit() == kCardResultReady;
    save_best = std::min(save_best, ms_since(start));
    if (!ok || card->delete_by_name("bench save") != kCardResultReady || card->commit() != kCardResultReady) {
      std::fprintf(stderr, "bench_card: a save failed\n");
      return 1;
    }

    start = std::chrono::steady_clock::now();
    FILE* f = std::fopen(plain.c_str(), "wb");
    const bool written = f && std::fwrite(data.data(), 1, data.size(), f) == data.size();
    if (f) std::fclose(f);
    write_best = std::min(write_best, ms_since(start));
    if (!written) {
      std::fprintf(stderr, "bench_card: the plain write failed\n");
      return 1;
    }
  }
  card.reset();
  std::error_code ec;
  fs::remove_all(dir, ec);

  std::printf("raw card save of %u bytes (create, write, set status; 128 Mbit image): %.3f ms\n", kSaveSize, save_best);
  std::printf("single write of the same bytes: %.3f ms\n", write_best);
  std::printf("ratio save/single write: %.1fx\n", save_best / write_best);
  return 0;
}
