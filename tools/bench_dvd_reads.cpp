// Measures DVD reads through DVDReadAsync on a generated disc image of 256 MiB and prints ratios
// measured in the same run:
//   - the plain image against pread on the same file at the same offsets (goal 0.9x or better);
//   - each compressed container against its raw decompressor decoding the same chunks, read with
//     pread, kept in a chunk cache like the reader's and copied out (goal 0.8x or better).
// Reads are 32-byte aligned, 4 KiB to 2 MiB, sequential and random, with four requests in
// flight, after a warm-up of both sides. A ratio above 1 means the DVD path was faster than the
// baseline.
//
//   bench_dvd_reads [--formats plain,gcz,rvz-zstd,...] [--folder DIR]
//
// Formats: plain, gcz, rvz-zstd, rvz-bzip2, rvz-lzma, rvz-lzma2, wia-zstd, wia-bzip2, wia-lzma,
// wia-lzma2. The default is plain, gcz, rvz-zstd, wia-bzip2, rvz-lzma, rvz-lzma2.

#include "discimage/container.hpp"
#include "discimage/layout.hpp"
#include "dvd/dvd.hpp"
#include "tests/fixtures/disc_image_writer.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <thread>

using fixtures::Bytes;
namespace di = ruvive::discimage;
using Clock = std::chrono::steady_clock;

namespace {

struct Request {
  uint64_t offset;  // inside the file
  uint32_t size;
};

constexpr uint64_t kFileSize = 16ull << 20;
constexpr int kFiles = 16;  // 256 MiB of file data

std::vector<Request> sequential(uint32_t size) {
  std::vector<Request> out;
  for (uint64_t at = 0; at < kFileSize; at += size) out.push_back({at, uint32_t(std::min<uint64_t>(size, kFileSize - at))});
  return out;
}

std::vector<Request> random_requests(uint32_t seed, uint64_t total) {
  std::mt19937 rng(seed);
  std::vector<Request> out;
  uint64_t sum = 0;
  while (sum < total) {
    uint32_t size = 4096u << (rng() % 10);  // 4 KiB to 2 MiB
    uint64_t at = (rng() % (kFileSize - size)) & ~uint64_t(31);
    out.push_back({at, size});
    sum += size;
  }
  return out;
}

// Disc offsets of the big files; they follow each other in the image.
std::vector<uint64_t> g_file_offsets;

double dvd_seconds(const std::vector<Request>& reqs, int file_index) {
  char path[32];
  std::snprintf(path, sizeof path, "/data/file%02d.bin", file_index);
  constexpr int kDepth = 4;
  DVDFileRecord records[kDepth];
  std::vector<Bytes> buffers(kDepth, Bytes(2u << 20));
  for (auto& r : records)
    if (!DVDOpen(path, &r)) {
      std::fprintf(stderr, "cannot open %s\n", path);
      std::exit(1);
    }
  auto start = Clock::now();
  size_t next = 0, done = 0;
  bool busy[kDepth] = {};
  while (done < reqs.size()) {
    for (int i = 0; i < kDepth; ++i) {
      if (busy[i]) {
        int32_t st = DVDRequestState(&records[i]);
        if (st == 1 || st == 2) continue;
        if (st != 0) {
          std::fprintf(stderr, "read failed\n");
          std::exit(1);
        }
        busy[i] = false;
        ++done;
      }
      if (!busy[i] && next < reqs.size()) {
        DVDReadAsync(&records[i], buffers[size_t(i)].data(), int32_t(reqs[next].size), int32_t(reqs[next].offset), nullptr);
        busy[i] = true;
        ++next;
      }
    }
#if defined(__x86_64__) || defined(__i386__)
    for (int k = 0; k < 16; ++k) __builtin_ia32_pause();  // leave the core to the worker
#endif
  }
  double s = std::chrono::duration<double>(Clock::now() - start).count();
  for (auto& r : records) DVDCloseFile(&r);
  return s;
}

double pread_seconds(int fd, const std::vector<Request>& reqs, int file_index) {
  std::vector<Bytes> buffers(4, Bytes(2u << 20));  // as many as the DVD side has in flight
  auto start = Clock::now();
  size_t k = 0;
  for (const auto& r : reqs) {
    Bytes& buf = buffers[k++ % buffers.size()];
    ssize_t n = pread(fd, buf.data(), r.size, off_t(g_file_offsets[size_t(file_index)] + r.offset));
    if (n != ssize_t(r.size)) std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A compressed container's chunks: the disc range each covers and how to decode it.
struct Chunk {
  uint64_t disc_start, disc_end, file_offset, stored;
  bool compressed;
};
struct Layout {
  uint32_t kind = 0;  // 0 zlib blocks, else the chunked containers' compression kind
  uint8_t props[7] = {};
  uint32_t exception_lists = 0;
  std::vector<Chunk> chunks;
};

Layout gcz_layout(const Bytes& img) {
  Layout l;
  uint64_t stored = di::le64(&img[8]), size = di::le64(&img[16]);
  uint32_t bs = di::le32(&img[24]), n = di::le32(&img[28]);
  uint64_t data = 32 + uint64_t(n) * 12;
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t p = di::le64(&img[32 + i * 8]), q = i + 1 < n ? di::le64(&img[32 + (i + 1) * 8]) : stored;
    uint64_t a = p & ~(1ull << 63), b = q & ~(1ull << 63);
    l.chunks.push_back({uint64_t(i) * bs, std::min<uint64_t>(size, uint64_t(i + 1) * bs), data + a, b - a, !(p >> 63)});
  }
  return l;
}

Layout chunked_layout(const Bytes& img, bool rvz) {
  Layout l;
  const uint8_t* h2 = &img[di::kWiaHeader1Size];
  l.kind = di::be32(h2 + 4);
  uint32_t chunk = di::be32(h2 + 0xC);
  std::memcpy(l.props, h2 + 0xD5, 7);
  auto table = [&](uint64_t at, uint32_t stored, size_t size) {
    Bytes out(size);
    size_t produced = 0;
    if (l.kind == 0) std::memcpy(out.data(), &img[at], size);
    else di::detail::decompress_kind(l.kind, l.props, &img[at], stored, out.data(), size, &produced, "table");
    return out;
  };
  uint32_t raw_count = di::be32(h2 + 0xB4), group_count = di::be32(h2 + 0xC4);
  Bytes raws = table(di::be64(h2 + 0xB8), di::be32(h2 + 0xC0), raw_count * 0x18);
  uint32_t gsize = rvz ? 12 : 8;
  Bytes groups = table(di::be64(h2 + 0xC8), di::be32(h2 + 0xD0), group_count * gsize);
  for (uint32_t i = 0; i < raw_count; ++i) {
    uint64_t off = di::be64(&raws[i * 0x18]), size = di::be64(&raws[i * 0x18 + 8]);
    uint32_t first = di::be32(&raws[i * 0x18 + 16]), n = di::be32(&raws[i * 0x18 + 20]);
    uint64_t start = off - off % 0x8000;
    for (uint32_t g = 0; g < n; ++g) {
      const uint8_t* e = &groups[(first + g) * gsize];
      uint32_t sz = di::be32(e + 4);
      bool comp = rvz ? (sz >> 31) != 0 : l.kind != 0;
      l.chunks.push_back({start + uint64_t(g) * chunk, std::min(start + uint64_t(g + 1) * chunk, off + size),
                          uint64_t(di::be32(e)) << 2, sz & 0x7FFFFFFFu, comp});
    }
  }
  return l;
}

// The raw decompressor on the same data: pread the stored chunk, decode it into a chunk cache of
// the reader's own kind and budget, and copy the requested bytes out, as the DVD side does. A
// chunk stays decoded for as long as the cache keeps it, for sequential and random reads alike.
double raw_seconds(int fd, const Layout& l, const std::vector<Request>& reqs, int file_index) {
  di::detail::ChunkCache cache(di::OpenOptions{}.cache_bytes);
  Bytes in, request(2u << 20);
  auto start = Clock::now();
  for (const auto& r : reqs) {
    uint64_t a = g_file_offsets[size_t(file_index)] + r.offset, b = a + r.size;
    auto it = std::upper_bound(l.chunks.begin(), l.chunks.end(), a, [](uint64_t v, const Chunk& c) { return v < c.disc_end; });
    for (; it != l.chunks.end() && it->disc_start < b; ++it) {
      const uint64_t key = uint64_t(it - l.chunks.begin());
      const uint64_t want = it->disc_end - it->disc_start;
      di::detail::SharedBytes decoded = cache.find(key);
      if (!decoded) {
        in.resize(it->stored);
        if (pread(fd, in.data(), it->stored, off_t(it->file_offset)) != ssize_t(it->stored)) std::exit(1);
        // Packed chunks decode to their run headers and data, a little more than the chunk.
        constexpr uint64_t kSlack = 64u << 10;
        auto chunk = std::make_shared<di::detail::Buffer>(want + kSlack);
        bool ok = true;
        if (!it->compressed) {
          std::memcpy(chunk->data(), in.data(), std::min<uint64_t>(want, in.size()));
        } else if (l.kind == 0) {
          uLongf n = uLongf(want + kSlack);
          ok = uncompress(chunk->data(), &n, in.data(), uLong(in.size())) == Z_OK;
        } else {
          size_t produced = 0;
          ok = di::detail::decompress_kind(l.kind, l.props, in.data(), in.size(), chunk->data(), want + kSlack,
                                           &produced, "chunk");
        }
        if (!ok) {
          std::fprintf(stderr, "the baseline could not decode chunk %llu\n", (unsigned long long)key);
          std::exit(1);
        }
        decoded = chunk;
        cache.insert(key, decoded);
      }
      const uint64_t from = std::max(a, it->disc_start), to = std::min(b, it->disc_end);
      std::memcpy(request.data() + (from - a), decoded->data() + (from - it->disc_start), to - from);
    }
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Format {
  std::string name;
  fixtures::Compression compression;
  bool packed;
  bool gcz;
};

}  // namespace

int main(int argc, char** argv) {
  std::string formats = "plain,gcz,rvz-zstd,wia-bzip2,rvz-lzma,rvz-lzma2";
  std::string folder = std::filesystem::temp_directory_path().string();
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--formats") == 0) formats = argv[i + 1];
    else if (std::strcmp(argv[i], "--folder") == 0) folder = argv[i + 1];
  }
  std::printf("building a %d MiB disc image...\n", int(kFileSize * kFiles >> 20));
  fixtures::DiscLayout spec;
  std::mt19937 rng(7);
  for (int f = 0; f < kFiles; ++f) {
    Bytes data(kFileSize);
    // Half noise, half text-like runs: about as compressible as game data.
    for (size_t i = 0; i < data.size(); i += 4096) {
      bool noisy = (i / 4096) % 2 == 0;
      for (size_t k = 0; k < 4096; ++k) data[i + k] = noisy ? uint8_t(rng()) : uint8_t("resource block "[(i / 7 + k) % 15]);
    }
    char path[32];
    std::snprintf(path, sizeof path, "/data/file%02d.bin", f);
    spec.files.push_back({path, std::move(data)});
  }
  fixtures::BuiltDisc built = fixtures::build_disc(spec);
  for (int f = 0; f < kFiles; ++f) {
    char path[32];
    std::snprintf(path, sizeof path, "/data/file%02d.bin", f);
    g_file_offsets.push_back(built.placement[path].first);
  }
  spec.files.clear();

  std::vector<std::pair<const char*, std::vector<Request>>> patterns;
  for (uint32_t size : {4096u, 65536u, 2u << 20}) {
    static char names[3][32];
    static int n = 0;
    std::snprintf(names[n], sizeof names[n], "sequential %u KiB", size / 1024);
    patterns.push_back({names[n++], sequential(size)});
  }
  patterns.push_back({"random 4 KiB-2 MiB", random_requests(11, 64ull << 20)});

  std::string iso_path = folder + "/bench_dvd_plain.iso";
  fixtures::write_file(iso_path, built.image);
  int iso_fd = open(iso_path.c_str(), O_RDONLY);
  std::vector<Format> all = {
      {"plain", fixtures::Compression::None, false, false},
      {"gcz", fixtures::Compression::None, false, true},
      {"rvz-zstd", fixtures::Compression::Zstd, true, false},
      {"rvz-bzip2", fixtures::Compression::Bzip2, true, false},
      {"rvz-lzma", fixtures::Compression::Lzma, true, false},
      {"rvz-lzma2", fixtures::Compression::Lzma2, true, false},
      {"wia-zstd", fixtures::Compression::Zstd, false, false},
      {"wia-bzip2", fixtures::Compression::Bzip2, false, false},
      {"wia-lzma", fixtures::Compression::Lzma, false, false},
      {"wia-lzma2", fixtures::Compression::Lzma2, false, false},
  };
  std::stringstream wanted(formats);
  std::string name;
  while (std::getline(wanted, name, ',')) {
    const Format* fmt = nullptr;
    for (const auto& f : all)
      if (f.name == name) fmt = &f;
    if (!fmt) {
      std::fprintf(stderr, "unknown format %s\n", name.c_str());
      return 2;
    }
    std::string path = iso_path;
    Layout layout;
    if (fmt->name != "plain") {
      std::printf("writing %s...\n", fmt->name.c_str());
      Bytes img;
      if (fmt->gcz) {
        img = fixtures::write_gcz(built.image);
        layout = gcz_layout(img);
      } else {
        fixtures::ChunkedOptions o;
        o.packed = fmt->packed;
        o.compression = fmt->compression;
        o.chunk_size = fmt->packed ? 0x20000 : 0x200000;
        o.junk = &built.junk;
        img = fixtures::write_chunked(built.image, o);
        layout = chunked_layout(img, fmt->packed);
      }
      path = folder + "/bench_dvd_" + fmt->name + ".img";
      fixtures::write_file(path, img);
    }
    if (!ruvive_dvd_mount(path.c_str())) {
      std::fprintf(stderr, "mount failed: %s\n", ruvive_dvd_last_mount_error());
      return 1;
    }
    int fd = open(path.c_str(), O_RDONLY);
    // Warm up both sides: the page cache holds the whole image, and the reader's chunk cache has
    // filled once (files 12 to 15 are read only here), as in a game that has run for a while.
    {
      Bytes buf(8u << 20);
      for (off_t at = 0; pread(fd, buf.data(), buf.size(), at) > 0; at += off_t(buf.size())) {
      }
      for (int f = 12; f < 16; ++f) dvd_seconds(sequential(2u << 20), f);
    }
    const bool plain = fmt->name == "plain";
    int file_index = 0;
    for (const auto& [label, pattern] : patterns) {
      // Each run of a compressed image reads a file of its own, so the chunk cache starts cold;
      // the best of three alternating runs counts, since the machine may be shared. A plain image
      // has no cache: its runs read their file eight times over and the best of five counts, so
      // that a run lasts long enough to outweigh a late wake-up of the read worker.
      std::vector<Request> reqs;
      for (int pass = 0; pass < (plain ? 8 : 1); ++pass) reqs.insert(reqs.end(), pattern.begin(), pattern.end());
      double dvd = 1e30, base = 1e30;
      for (int rep = 0; rep < (plain ? 5 : 3); ++rep, file_index = (file_index + 1) % 12) {
        dvd = std::min(dvd, dvd_seconds(reqs, file_index));
        base = std::min(base, plain ? pread_seconds(iso_fd, reqs, file_index)
                                                   : raw_seconds(fd, layout, reqs, file_index));
      }
      double mib = 0;
      for (const auto& r : reqs) mib += r.size / 1048576.0;
      std::printf("%-10s %-20s DVDReadAsync %8.1f MiB/s  %-16s %8.1f MiB/s  ratio %.2fx\n", fmt->name.c_str(), label,
                  mib / dvd, plain ? "pread" : "raw decompressor", mib / base, base / dvd);
    }
    close(fd);
    ruvive_dvd_unmount();
    if (fmt->name != "plain") std::filesystem::remove(path);
  }
  close(iso_fd);
  std::filesystem::remove(iso_path);
  return 0;
}
