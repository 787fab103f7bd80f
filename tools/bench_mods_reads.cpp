// Benchmark: reading a mod's file through the mods layer's overlay callbacks (a virtual file of
// one PC-file segment, in the chunk size the DVD emulation reads) against plain pread calls on
// the same cached file, in one run. Prints the time of each and their ratio.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/disc/virtual_file.hpp"
#include "tests/fixtures/disc_image_writer.hpp"

namespace fs = std::filesystem;

namespace {

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() / ("zk2-bench-mods-" + std::to_string(rd()));
  fs::create_directories(dir);
  const fs::path path = dir / "Area1.pak";
  constexpr std::size_t kSize = 64u << 20;
  constexpr std::size_t kChunk = 32u << 10;
  constexpr int kRounds = 8;
  fixtures::write_file(path.string(), fixtures::sample_pattern(kSize, 3));

  auto file = std::make_shared<PortMods::VirtualFile>();
  file->name = "/Worlds/Area1.pak";
  file->size = kSize;
  file->segments.push_back({PortMods::HostFile, 0, kSize, 0, 0, path.string(), kSize});
  const std::shared_ptr<const PortMods::VirtualFile> served = file;
  std::vector<std::uint8_t> buffer(kChunk);
  std::uint64_t sum = 0;

  // Warm the page cache.
  int fd = ::open(path.c_str(), O_RDONLY);
  for (std::size_t at = 0; at < kSize; at += kChunk) sum += std::uint64_t(::pread(fd, buffer.data(), kChunk, off_t(at)));

  auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < kRounds; ++r)
    for (std::size_t at = 0; at < kSize; at += kChunk) {
      sum += std::uint64_t(::pread(fd, buffer.data(), kChunk, off_t(at)));
      sum += buffer[at % kChunk];
    }
  const double plain = ms_since(start);
  ::close(fd);

  start = std::chrono::steady_clock::now();
  for (int r = 0; r < kRounds; ++r) {
    void* reader = PortMods::ModsOverlayOpen(reinterpret_cast<std::uint64_t>(&served), std::uint32_t(kSize));
    for (std::size_t at = 0; at < kSize; at += kChunk) {
      PortMods::ModsOverlaySeek(reader, std::int64_t(at), 0);
      sum += std::uint64_t(PortMods::ModsOverlayRead(reader, buffer.data(), kChunk));
      sum += buffer[at % kChunk];
    }
    PortMods::ModsOverlayClose(reader);
  }
  const double overlay = ms_since(start);

  fs::remove_all(dir);
  const double mib = double(kRounds) * kSize / (1 << 20);
  std::printf("mod file reads, %d x %zu MiB in %zu KiB chunks (checksum %llu)\n", kRounds, kSize >> 20, kChunk >> 10,
              static_cast<unsigned long long>(sum));
  std::printf("  pread (baseline):   %8.1f ms  %7.0f MiB/s\n", plain, mib / plain * 1000);
  std::printf("  overlay callbacks:  %8.1f ms  %7.0f MiB/s\n", overlay, mib / overlay * 1000);
  std::printf("  ratio (pread time / overlay time): %.2fx (goal: at least 0.9x)\n", plain / overlay);
  return 0;
}
