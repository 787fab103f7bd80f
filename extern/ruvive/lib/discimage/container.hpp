#pragma once

// Inside the disc-image reader: the logical image of each container format, the decoded-chunk
// cache, the decompressors and the junk generator.

#include "discimage/disc_image.hpp"

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ruvive::discimage::detail {

// Records a failure message for last_error() and returns the status.
int fail(int status, std::string message);
std::string hex(uint64_t value);

using Bytes = std::vector<uint8_t>;

// A decoded chunk: a buffer that is not cleared when made, since decoding fills it whole. Its
// memory comes from a pool and goes back there, so that steady reading does not map and fault
// in fresh pages for every chunk.
class Buffer {
public:
  explicit Buffer(size_t n);
  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

private:
  uint8_t* data_;
  size_t size_;
};
using SharedBytes = std::shared_ptr<const Buffer>;

// A scratch vector per thread for stored (compressed) bytes.
Bytes& scratch(int which);

// The caller's stream with its size, read under one lock (the stream may seek internally).
class StreamFile {
public:
  explicit StreamFile(const Stream& stream);
  ~StreamFile();
  int64_t size() const { return size_; }
  // Reads exactly length bytes at offset; false (with a message) on a short read or error.
  bool read_exact(uint64_t offset, void* buffer, uint64_t length, const char* what);
  // Reads up to length bytes; the count read, or -1 with a message.
  int64_t read_some(uint64_t offset, void* buffer, uint64_t length);

private:
  Stream stream_;
  int64_t size_ = -1;
  bool positional_ = false;
  std::mutex mutex_;
};

// Decoded chunks by key, least recently used first out, bounded in bytes.
class ChunkCache {
public:
  explicit ChunkCache(uint64_t budget) : budget_(budget) {}
  SharedBytes find(uint64_t key);
  void insert(uint64_t key, SharedBytes bytes);

private:
  struct Entry {
    SharedBytes bytes;
    std::list<uint64_t>::iterator order;
  };
  uint64_t budget_;
  uint64_t used_ = 0;
  std::mutex mutex_;
  std::list<uint64_t> order_;  // front: most recent
  std::unordered_map<uint64_t, Entry> entries_;
};

// Partition data kept decrypted by the container (the chunked group containers).
class PlainPartitionData {
public:
  virtual ~PlainPartitionData() = default;
  virtual uint64_t size() const = 0;
  virtual int64_t read(uint64_t offset, void* buffer, uint64_t length) = 0;
};

// The logical disc image of one container.
class Container {
public:
  virtual ~Container() = default;
  virtual Format format() const = 0;
  virtual uint64_t size() const = 0;
  // Reads raw image bytes; bytes past size() read as short. -1 with a message on failure.
  virtual int64_t read(uint64_t offset, void* buffer, uint64_t length) = 0;
  // Decrypted data of the partition whose data begin at the given disc offset, when the
  // container keeps it so; null otherwise.
  virtual PlainPartitionData* plain_partition(uint64_t data_offset) { return nullptr; }
};

std::unique_ptr<Container> open_container(std::shared_ptr<StreamFile> file, const OpenOptions& options);
std::unique_ptr<Container> open_plain(std::shared_ptr<StreamFile> file, bool nkit);
std::unique_ptr<Container> open_ciso(std::shared_ptr<StreamFile> file, const OpenOptions& options);
std::unique_ptr<Container> open_gcz(std::shared_ptr<StreamFile> file, const OpenOptions& options);
std::unique_ptr<Container> open_wbfs(std::shared_ptr<StreamFile> file, const OpenOptions& options);
std::unique_ptr<Container> open_wia(std::shared_ptr<StreamFile> file, const OpenOptions& options, bool rvz);

// Decompressors: each decodes one whole stream into at most `capacity` bytes and reports the
// count, or fails with a message naming `what` (also when the output would not fit).
bool inflate_zlib(const uint8_t* in, size_t in_size, uint8_t* out, size_t capacity, size_t* produced,
                  const std::string& what);
bool decompress_bzip2(const uint8_t* in, size_t in_size, uint8_t* out, size_t capacity, size_t* produced,
                      const std::string& what);
// Raw LZMA streams: props are the container's compressor data (5 bytes for LZMA, 1 for LZMA2).
bool decompress_lzma(bool lzma2, const uint8_t* props, size_t props_size, const uint8_t* in, size_t in_size,
                     uint8_t* out, size_t capacity, size_t* produced, const std::string& what);
bool decompress_zstd(const uint8_t* in, size_t in_size, uint8_t* out, size_t capacity, size_t* produced,
                     const std::string& what);
// The chunked containers' compression kinds 2 to 5 through one entry point.
bool decompress_kind(uint32_t kind, const uint8_t* props, const uint8_t* in, size_t in_size, uint8_t* out,
                     size_t capacity, size_t* produced, const std::string& what);

// The junk generator whose output fills the unused areas of a disc; packed images store only
// its 17-word seed. Shared with the image writers of the tests.
class JunkGenerator {
public:
  static constexpr size_t kSeedWords = 17;
  void set_seed(const uint8_t seed_be[kSeedWords * 4]);
  void skip(uint64_t bytes);
  void fill(uint8_t* out, size_t length);

private:
  static constexpr size_t kK = 521;
  static constexpr size_t kJ = 32;
  void step();
  uint32_t buffer_[kK] = {};
  size_t position_ = 0;  // bytes consumed of the current buffer
};

}  // namespace ruvive::discimage::detail
