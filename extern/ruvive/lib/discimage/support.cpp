// Shared helpers of the reader: failure messages, the stream, the chunk cache, the decompressors
// and the junk generator.

#include "discimage/container.hpp"
#include "discimage/layout.hpp"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>
#ifdef __linux__
#include <sys/mman.h>
#endif
#include <unordered_map>
#include <cstdio>

namespace ruvive::discimage {

namespace {
thread_local std::string g_last_error;
}

const std::string& last_error() { return g_last_error; }

const char* format_name(Format format) {
  switch (format) {
    case Format::Iso: return "plain image";
    case Format::NKitIso: return "plain image without junk";
    case Format::Ciso: return "block-map image";
    case Format::Gcz: return "zlib block image";
    case Format::Wbfs: return "partition-table container";
    case Format::Wia: return "chunked group image";
    case Format::Rvz: return "packed chunked group image";
  }
  return "unknown";
}

namespace detail {

int fail(int status, std::string message) {
  g_last_error = std::move(message);
  return status;
}

std::string hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

namespace {

// Chunk memory by size. Buffers of up to 4 MiB are carved from 2 MiB-aligned slabs that ask for
// huge pages, so that a cold cache costs one page fault per 2 MiB rather than one per 4 KiB;
// they return to their size's free list and are reused. The pool keeps what it has made.
struct BufferPool {
  std::mutex mutex;
  std::unordered_map<size_t, std::vector<uint8_t*>> free;
};

BufferPool& pool() {
  static BufferPool* p = new BufferPool;  // never destroyed: buffers may outlive static teardown
  return *p;
}

constexpr size_t kSlabAlign = 2u << 20;
// Under AddressSanitizer (the fuzzers, the sanitizer test run) every buffer comes straight from
// the allocator: a read past a chunk's end or after its release is then caught instead of landing
// in a neighbour carved from the same slab.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kLargestPooled = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr size_t kLargestPooled = 0;
#else
constexpr size_t kLargestPooled = 4u << 20;
#endif
#else
constexpr size_t kLargestPooled = 4u << 20;
#endif

void add_slab(BufferPool& p, size_t n) {
  size_t per = std::max<size_t>(1, (kSlabAlign * 4) / n);
  size_t bytes = (per * n + kSlabAlign - 1) / kSlabAlign * kSlabAlign;
  per = bytes / n;
  auto* slab = static_cast<uint8_t*>(std::aligned_alloc(kSlabAlign, bytes));
  if (!slab) throw std::bad_alloc();
#ifdef __linux__
  madvise(slab, bytes, MADV_HUGEPAGE);
#endif
  auto& list = p.free[n];
  for (size_t i = per; i-- > 0;) list.push_back(slab + i * n);
}

}  // namespace

Buffer::Buffer(size_t n) : data_(nullptr), size_(n ? n : 1) {
  if (size_ > kLargestPooled) {
    data_ = new uint8_t[size_];
    return;
  }
  BufferPool& p = pool();
  std::lock_guard lock(p.mutex);
  auto& list = p.free[size_];
  if (list.empty()) add_slab(p, size_);
  data_ = list.back();
  list.pop_back();
}

Buffer::~Buffer() {
  if (size_ > kLargestPooled) {
    delete[] data_;
    return;
  }
  BufferPool& p = pool();
  std::lock_guard lock(p.mutex);
  p.free[size_].push_back(data_);
}

Bytes& scratch(int which) {
  thread_local Bytes buffers[2];
  return buffers[which & 1];
}

StreamFile::StreamFile(const Stream& stream) : stream_(stream), positional_(stream.positional) {
  size_ = stream_.size ? stream_.size(stream_.user) : -1;
}

StreamFile::~StreamFile() {
  if (stream_.close) stream_.close(stream_.user);
}

int64_t StreamFile::read_some(uint64_t offset, void* buffer, uint64_t length) {
  if (offset > uint64_t(INT64_MAX) || length > uint64_t(INT64_MAX)) {
    fail(kErrArgument, "read at " + hex(offset) + " is out of range");
    return -1;
  }
  if (!stream_.read_at) {
    fail(kErrIo, "the stream cannot be read");
    return -1;
  }
  std::unique_lock lock(mutex_, std::defer_lock);
  if (!positional_) lock.lock();
  int64_t total = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (uint64_t(total) < length) {
    int64_t n = stream_.read_at(stream_.user, int64_t(offset) + total, out + total, int64_t(length) - total);
    if (n < 0) {
      fail(kErrIo, "reading the image failed at offset " + hex(offset + uint64_t(total)));
      return -1;
    }
    if (n == 0) break;
    total += n;
  }
  return total;
}

bool StreamFile::read_exact(uint64_t offset, void* buffer, uint64_t length, const char* what) {
  int64_t n = read_some(offset, buffer, length);
  if (n < 0) return false;
  if (uint64_t(n) != length) {
    fail(kErrCorrupt, std::string(what) + " at " + hex(offset) + " (" + hex(length) +
                          " bytes) lies past the end of the image");
    return false;
  }
  return true;
}

SharedBytes ChunkCache::find(uint64_t key) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  order_.splice(order_.begin(), order_, it->second.order);
  return it->second.bytes;
}

void ChunkCache::insert(uint64_t key, SharedBytes bytes) {
  if (!bytes) return;
  std::lock_guard lock(mutex_);
  if (entries_.count(key)) return;
  order_.push_front(key);
  used_ += bytes->size();
  entries_.emplace(key, Entry{std::move(bytes), order_.begin()});
  while (used_ > budget_ && order_.size() > 1) {
    auto last = entries_.find(order_.back());
    used_ -= last->second.bytes->size();
    entries_.erase(last);
    order_.pop_back();
  }
}

namespace {
// Memory bounds of the decoders. The chunk size of a chunked image is at most 64 MiB, so no
// LZMA dictionary or zstd window needs to be larger. zlib's window is 32 KiB and bzip2's block
// memory under 4 MiB, both fixed by their formats.
constexpr uint32_t kMaxLzmaDictionary = 64u << 20;
constexpr uint64_t kDecoderMemoryLimit = 80u << 20;
constexpr int kMaxZstdWindowLog = 26;

bool too_large(const std::string& what, size_t capacity) {
  fail(kErrCorrupt, what + " decompresses to more than the expected " + std::to_string(capacity) + " bytes");
  return false;
}
}  // namespace

bool inflate_zlib(const uint8_t* in, size_t in_size, uint8_t* out, size_t capacity, size_t* produced,
                  const std::string& what) {
  struct Inflater {
    z_stream z{};
    bool ready = false;
    ~Inflater() {
      if (ready) inflateEnd(&z);
    }
  };
  thread_local Inflater inflater;
  z_stream& z = inflater.z;
  if (!inflater.ready) {
    if (inflateInit(&z) != Z_OK) return fail(kErrIo, "zlib could not start") == 0;
    inflater.ready = true;
  } else if (inflateReset(&z) != Z_OK) {
    return fail(kErrIo, "zlib could not restart") == 0;
  }
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = uInt(std::min<size_t>(in_size, UINT_MAX));
  z.next_out = out;
  z.avail_out = uInt(std::min<size_t>(capacity, UINT_MAX));
  int rc = inflate(&z, Z_FINISH);
  *produced = capacity - z.avail_out;
  if (rc == Z_STREAM_END) return true;
  if (rc == Z_BUF_ERROR && z.avail_out == 0 && z.avail_in > 0) return too_large(what, capacity);
  fail(kErrCorrupt, what + " does not inflate (zlib error " + std::to_string(rc) + ")");
  return false;
}

bool decompress_bzip2(const uint8_t* in, size_t in_size, uint8_t* out, size_t capacity, size_t* produced,
                      const std::string& what) {
  bz_stream s{};
  if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) return fail(kErrIo, "bzip2 could not start") == 0;
  s.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(in));
  s.avail_in = unsigned(std::min<size_t>(in_size, UINT_MAX));
  s.next_out = reinterpret_cast<char*>(out);
  s.avail_out = unsigned(std::min<size_t>(capacity, UINT_MAX));
  int rc = BZ_OK;
  while (rc == BZ_OK) {
    unsigned before_in = s.avail_in, before_out = s.avail_out;
    rc = BZ2_bzDecompress(&s);
    if (rc == BZ_OK && s.avail_in == before_in && s.avail_out == before_out) break;
  }
  *produced = capacity - s.avail_out;
  BZ2_bzDecompressEnd(&s);
  if (rc == BZ_STREAM_END) return true;
  if (rc == BZ_OK && s.avail_out == 0) return too_large(what, capacity);
  fail(kErrCorrupt, what + " does not decompress (bzip2 " +
                        std::string(rc == BZ_OK ? "stream ends early" : "error " + std::to_string(rc)) + ")");
  return false;
}

bool decompress_lzma(bool lzma2, const uint8_t* props, size_t props_size, const uint8_t* in, size_t in_size,
                     uint8_t* out, size_t capacity, size_t* produced, const std::string& what) {
  lzma_filter filters[2] = {};
  filters[0].id = lzma2 ? LZMA_FILTER_LZMA2 : LZMA_FILTER_LZMA1;
  filters[1].id = LZMA_VLI_UNKNOWN;
  if (lzma_properties_decode(&filters[0], nullptr, props, props_size) != LZMA_OK) {
    fail(kErrCorrupt, what + ": the compressor properties are not valid");
    return false;
  }
  // The properties come from the image. A dictionary above what any writer uses is refused; one
  // larger than this stream's output is cut to it, which decodes the same bytes (no match can
  // reach back past the start of the output) without reserving memory that is never touched.
  auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
  if (options->dict_size > kMaxLzmaDictionary) {
    fail(kErrCorrupt, what + ": the LZMA dictionary of " + std::to_string(options->dict_size) +
                          " bytes is larger than " + std::to_string(kMaxLzmaDictionary));
    ::free(filters[0].options);
    return false;
  }
  options->dict_size =
      uint32_t(std::min<uint64_t>(options->dict_size, std::max<uint64_t>(capacity, LZMA_DICT_SIZE_MIN)));
  if (lzma_raw_decoder_memusage(filters) > kDecoderMemoryLimit) {
    fail(kErrCorrupt, what + ": the LZMA decoder would need more than " + std::to_string(kDecoderMemoryLimit) +
                          " bytes");
    ::free(filters[0].options);
    return false;
  }
  // One decoder per thread, set up again for each stream: it keeps its dictionary's memory.
  struct Decoder {
    lzma_stream s = LZMA_STREAM_INIT;
    ~Decoder() { lzma_end(&s); }
  };
  thread_local Decoder decoder;
  lzma_stream& s = decoder.s;
  lzma_ret rc = lzma_raw_decoder(&s, filters);
  ::free(filters[0].options);
  if (rc != LZMA_OK) {
    fail(kErrCorrupt, what + ": the decompressor refused its properties");
    return false;
  }
  s.next_in = in;
  s.avail_in = in_size;
  s.next_out = out;
  s.avail_out = capacity;
  for (;;) {
    size_t before_out = s.avail_out, before_in = s.avail_in;
    rc = lzma_code(&s, LZMA_RUN);
    if (rc != LZMA_OK) break;
    if (s.avail_out == before_out && s.avail_in == before_in) break;  // input used up
    if (s.avail_out == 0) break;
  }
  *produced = capacity - s.avail_out;
  if (rc == LZMA_OK && s.avail_out == 0 && s.avail_in > 0) {
    // The output is full; only an end marker may remain.
    uint8_t spare;
    s.next_out = &spare;
    s.avail_out = 1;
    rc = lzma_code(&s, LZMA_RUN);
    if (s.avail_out == 0) return too_large(what, capacity);
  }
  if (rc == LZMA_OK || rc == LZMA_STREAM_END) return true;
  fail(kErrCorrupt, what + " does not decompress (" + std::string(lzma2 ? "LZMA2" : "LZMA") + " error " +
                        std::to_string(int(rc)) + ")");
  return false;
}

bool decompress_zstd(const uint8_t* in, size_t in_size, uint8_t* out, size_t capacity, size_t* produced,
                     const std::string& what) {
  // One-shot decoding writes straight into the output; the window limit bounds any buffer the
  // context would still make for a frame that asks for more.
  thread_local std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> ctx = [] {
    std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> made(ZSTD_createDCtx(), ZSTD_freeDCtx);
    if (made) ZSTD_DCtx_setParameter(made.get(), ZSTD_d_windowLogMax, kMaxZstdWindowLog);
    return made;
  }();
  if (!ctx) return fail(kErrIo, "zstd could not start") == 0;
  size_t n = ZSTD_decompressDCtx(ctx.get(), out, capacity, in, in_size);
  if (ZSTD_isError(n)) {
    if (ZSTD_getErrorCode(n) == ZSTD_error_dstSize_tooSmall) return too_large(what, capacity);
    fail(kErrCorrupt, what + " does not decompress (zstd: " + std::string(ZSTD_getErrorName(n)) + ")");
    return false;
  }
  *produced = n;
  return true;
}

bool decompress_kind(uint32_t kind, const uint8_t* props, const uint8_t* in, size_t in_size, uint8_t* out,
                     size_t capacity, size_t* produced, const std::string& what) {
  switch (kind) {
    case kWiaBzip2: return decompress_bzip2(in, in_size, out, capacity, produced, what);
    case kWiaLzma: return decompress_lzma(false, props, 5, in, in_size, out, capacity, produced, what);
    case kWiaLzma2: return decompress_lzma(true, props, 1, in, in_size, out, capacity, produced, what);
    case kWiaZstd: return decompress_zstd(in, in_size, out, capacity, produced, what);
  }
  fail(kErrUnsupported, what + ": compression kind " + std::to_string(kind) + " is not known");
  return false;
}

void JunkGenerator::set_seed(const uint8_t seed_be[kSeedWords * 4]) {
  for (size_t i = 0; i < kSeedWords; ++i) buffer_[i] = be32(seed_be + 4 * i);
  for (size_t i = kSeedWords; i < kK; ++i)
    buffer_[i] = (buffer_[i - 17] << 23) ^ (buffer_[i - 16] >> 9) ^ buffer_[i - 1];
  // The output takes bits 18-25 for its second byte; fold that in once here.
  for (uint32_t& x : buffer_) x = (x & 0xFF00FFFF) | ((x >> 2) & 0x00FF0000);
  for (int i = 0; i < 4; ++i) step();
  position_ = 0;
}

void JunkGenerator::step() {
  for (size_t i = 0; i < kJ; ++i) buffer_[i] ^= buffer_[i + kK - kJ];
  for (size_t i = kJ; i < kK; ++i) buffer_[i] ^= buffer_[i - kJ];
}

void JunkGenerator::skip(uint64_t bytes) {
  position_ += bytes % (kK * 4);
  for (uint64_t whole = bytes / (kK * 4); whole > 0; --whole) step();
  while (position_ >= kK * 4) {
    step();
    position_ -= kK * 4;
  }
}

void JunkGenerator::fill(uint8_t* out, size_t length) {
  while (length > 0) {
    if (position_ == kK * 4) {
      step();
      position_ = 0;
    }
    size_t word = position_ / 4;
    uint8_t bytes[4];
    put_be32(bytes, buffer_[word]);
    size_t within = position_ % 4;
    size_t n = std::min<size_t>(4 - within, length);
    std::memcpy(out, bytes + within, n);
    out += n;
    length -= n;
    position_ += n;
  }
}

}  // namespace detail
}  // namespace ruvive::discimage
