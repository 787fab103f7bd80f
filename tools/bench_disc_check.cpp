// Benchmark: the disc check on a 512 MiB plain image against OpenSSL's SHA-1 alone over the same
// cached file, read in the same 1 MiB blocks, in one run. The check runs twice: as an image of a
// release it has a record of (SHA-1 plus a CRC-32 per MiB) and as an unknown one (SHA-1 only).
// Prints the throughput of each and the ratio check / SHA-1 alone (goal 0.8x or better).
//
//   bench_disc_check [--folder DIR]

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/disc/disc_check.hpp"

namespace {

constexpr std::size_t kMiB = 1048576;
constexpr std::size_t kImageMiB = 512;

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// SHA-1 of the file in 1 MiB reads: the baseline.
double HashAlone(const std::string& path, std::string* hex) {
  const auto start = std::chrono::steady_clock::now();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::setvbuf(f, nullptr, _IONBF, 0);
  std::vector<unsigned char> buffer(kMiB);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
  for (std::size_t n; (n = std::fread(buffer.data(), 1, kMiB, f)) > 0;) EVP_DigestUpdate(ctx, buffer.data(), n);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_DigestFinal_ex(ctx, digest, &length);
  EVP_MD_CTX_free(ctx);
  std::fclose(f);
  const double seconds = Seconds(start);
  hex->clear();
  char two[3];
  for (unsigned i = 0; i < length; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    *hex += two;
  }
  return seconds;
}

double Check(const std::string& path, DiscCheckStatus* out) {
  SetDiscCheckPath(path);
  const auto start = std::chrono::steady_clock::now();
  if (!StartDiscCheck()) std::exit(1);
  DiscCheckStatus status;
  while ((status = GetDiscCheckStatus()).state == 1) std::this_thread::sleep_for(std::chrono::microseconds(200));
  const double seconds = Seconds(start);
  StopDiscCheck();
  *out = status;
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = std::filesystem::temp_directory_path().string();
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::strcmp(argv[i], "--folder") == 0) folder = argv[i + 1];
  const std::string path = folder + "/bench_disc_check.iso";

  // An image of made-up data: a header of the USA release, then noise.
  KnownDiscRelease release;
  release.gameId = "HX4E77";
  release.label = "bench image";
  release.imageSize = kImageMiB * kMiB;
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 1;
    std::mt19937_64 rng(3);
    std::vector<std::uint64_t> block(kMiB / 8);
    for (std::size_t mib = 0; mib < kImageMiB; ++mib) {
      for (auto& word : block) word = rng();
      auto* bytes = reinterpret_cast<unsigned char*>(block.data());
      if (mib == 0) std::memcpy(bytes, "HX4E77\0\0", 8);
      release.mibCrcs.push_back(static_cast<std::uint32_t>(crc32(0, bytes, kMiB)));
      std::fwrite(bytes, 1, kMiB, f);
    }
    std::fclose(f);
  }
  std::string sha1;
  HashAlone(path, &sha1);  // warms the page cache
  release.sha1 = sha1;

  double base = 1e30, known = 1e30, unknown = 1e30;
  DiscCheckStatus status;
  for (int rep = 0; rep < 3; ++rep) {  // the best of three alternating runs: the machine is shared
    std::string ignored;
    base = std::min(base, HashAlone(path, &ignored));
    SetKnownDiscReleases({release});
    known = std::min(known, Check(path, &status));
    if (!status.sha1Matches || !status.mismatches.empty()) {
      std::fprintf(stderr, "the check did not match its own record\n");
      return 1;
    }
    SetKnownDiscReleases({});
    unknown = std::min(unknown, Check(path, &status));
    if (status.sha1 != sha1) return 1;
  }
  const double mib = double(kImageMiB);
  std::printf("SHA-1 alone             %8.1f MiB/s\n", mib / base);
  std::printf("disc check, known image %8.1f MiB/s  ratio %.2fx (goal 0.8x)\n", mib / known, base / known);
  std::printf("disc check, unknown     %8.1f MiB/s  ratio %.2fx\n", mib / unknown, base / unknown);
  std::filesystem::remove(path);
  return 0;
}
