// libFuzzer target for the disc-image reader: every container kind is told apart by its own
// signature, so one target covers them all. The input is the image itself, held in memory.
//
// An image that opens is walked like the mount does: the header, the data partition, its file
// table and the first bytes of every file, and reads spread over the logical image. Reads are
// bounded so that an image claiming gigabytes costs no more than a small one.
#include "discimage/disc_image.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace di = ruvive::discimage;

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
};

di::Stream memory_stream(Input* input) {
  di::Stream stream;
  stream.user = input;
  stream.positional = true;
  stream.read_at = [](void* user, int64_t offset, void* buffer, int64_t length) -> int64_t {
    const auto* in = static_cast<const Input*>(user);
    if (offset < 0 || length < 0 || buffer == nullptr) return -1;
    if (uint64_t(offset) >= in->size) return 0;
    const size_t n = size_t(std::min<uint64_t>(uint64_t(length), in->size - uint64_t(offset)));
    std::memcpy(buffer, in->data + offset, n);
    return int64_t(n);
  };
  stream.size = [](void* user) -> int64_t { return int64_t(static_cast<const Input*>(user)->size); };
  return stream;
}

constexpr uint64_t kReadEach = 4096;
constexpr uint32_t kMostFiles = 64;

struct Walk {
  di::Partition* partition;
  uint32_t files = 0;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kReadEach);
};

uint32_t visit(uint32_t index, bool is_directory, const char* name, uint32_t size_or_end, void* user) {
  auto& walk = *static_cast<Walk*>(user);
  if (std::strlen(name) > 4096) std::abort();  // names end inside the table
  if (is_directory || walk.files++ >= kMostFiles) return index + 1;
  di::Handle* file = nullptr;
  if (di::open_file(walk.partition, index, &file) != di::kOk) return index + 1;
  if (di::length(file) != int64_t(size_or_end)) std::abort();
  const int64_t got = di::read(file, walk.buffer.data(), std::min<uint64_t>(kReadEach, size_or_end));
  if (got > int64_t(kReadEach)) std::abort();
  di::seek(file, -int64_t(std::min<uint64_t>(16, size_or_end)), 2);
  di::read(file, walk.buffer.data(), 16);
  di::free(file);
  return index + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input{data, size};
  di::OpenOptions options;
  options.check_hashes = size > 0 && (data[size - 1] & 1) != 0;
  options.cache_bytes = 8u << 20;
  di::Disc* disc = nullptr;
  if (di::open_disc(memory_stream(&input), options, &disc) != di::kOk) return 0;

  uint8_t header[1024];
  di::read_disc_header(disc, header);
  // Reads at the start, the middle and the end of the logical image.
  const uint64_t total = di::disc_size(disc);
  std::vector<uint8_t> buffer(kReadEach);
  for (uint64_t at : {uint64_t(0), total / 2, total > kReadEach ? total - kReadEach : 0, total}) {
    const int64_t got = di::read_at(di::disc_handle(disc), at, buffer.data(), buffer.size());
    if (got > int64_t(buffer.size())) std::abort();
  }

  di::Partition* partition = nullptr;
  if (di::open_partition(disc, 0, &partition) == di::kOk) {
    di::PartitionMeta meta;
    if (di::partition_meta(partition, &meta) == di::kOk && meta.fst_size > 0) {
      Walk walk{partition};
      di::walk_file_table(partition, visit, &walk);
    }
    di::free(partition);
  }
  di::free(disc);
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: extern/ruvive/lib/discimage/disc_image.cpp
// fuzz-sources: extern/ruvive/lib/discimage/containers.cpp extern/ruvive/lib/discimage/chunked.cpp
// fuzz-sources: extern/ruvive/lib/discimage/support.cpp
// fuzz-libs: -lz -lbz2 -llzma -lzstd -lcrypto
// fuzz-max-len: 1048576
