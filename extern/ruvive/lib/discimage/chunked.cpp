// The chunked group containers: the image is cut into groups of one chunk each, stored
// compressed (bzip2, LZMA, LZMA2, zstd), purged (runs of non-zero bytes) or as they are; the
// packed variant also replaces junk by the generator's seed. Partition data are kept
// decrypted without their hash blocks, preceded in each group by hash-exception lists.

#include "discimage/container.hpp"
#include "discimage/layout.hpp"

#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace ruvive::discimage::detail {

namespace {

constexpr uint32_t kMaxChunk = 64u << 20;
constexpr uint32_t kMaxEntries = 1u << 20;

struct RawEntry {
  uint64_t start = 0;  // rounded down to a cluster
  uint64_t end = 0;
  uint32_t group_index = 0;
  uint32_t group_count = 0;
};

struct DataEntry {
  uint32_t first_sector = 0;
  uint32_t sector_count = 0;
  uint32_t group_index = 0;
  uint32_t group_count = 0;
};

struct GroupEntry {
  uint64_t offset = 0;
  uint32_t size = 0;
  bool compressed = false;
  uint32_t packed_size = 0;
};

class ChunkedContainer;

class ChunkedPartition final : public PlainPartitionData {
public:
  ChunkedPartition(ChunkedContainer* owner, uint32_t index, DataEntry d0, DataEntry d1)
      : owner_(owner), index_(index), entries_{d0, d1} {}
  uint64_t size() const override {
    return uint64_t(entries_[0].sector_count + entries_[1].sector_count) * kClusterDataSize;
  }
  int64_t read(uint64_t offset, void* buffer, uint64_t length) override;
  uint64_t data_offset() const { return uint64_t(entries_[0].first_sector) * kClusterSize; }

private:
  ChunkedContainer* owner_;
  uint32_t index_;
  DataEntry entries_[2];
};

class ChunkedContainer final : public Container {
public:
  ChunkedContainer(std::shared_ptr<StreamFile> file, const OpenOptions& options, bool rvz)
      : file_(std::move(file)), cache_(options.cache_bytes), rvz_(rvz) {}
  ~ChunkedContainer() override;

  Format format() const override { return rvz_ ? Format::Rvz : Format::Wia; }
  uint64_t size() const override { return iso_size_; }

  bool open();
  int64_t read(uint64_t offset, void* buffer, uint64_t length) override;
  PlainPartitionData* plain_partition(uint64_t data_offset) override {
    for (auto& p : partitions_)
      if (p->data_offset() == data_offset) return p.get();
    return nullptr;
  }

  // A decoded group: for raw data the chunk's bytes; for partition data the payload of
  // `sectors` clusters without hashes. `logical` is the offset the packed junk is seeded at.
  SharedBytes group(uint32_t index, uint64_t expected, bool partition, uint32_t sectors, uint64_t logical);
  uint32_t chunk_size() const { return chunk_; }

private:
  SharedBytes decode_group(uint32_t index, uint64_t expected, bool partition, uint32_t sectors, uint64_t logical);
  bool read_table(uint64_t offset, uint32_t stored_size, uint64_t decoded_size, Bytes& out, const char* what);
  bool decode_stored(const uint8_t* in, size_t in_size, bool compressed, size_t capacity, Bytes& out,
                     const std::string& what);
  bool unpack(const uint8_t* in, size_t in_size, uint8_t* out, uint64_t out_size, uint64_t logical,
              const std::string& what);

  std::shared_ptr<StreamFile> file_;
  ChunkCache cache_;
  // Names this container in the threads' last-group slots; never reused within the process.
  const uint64_t serial_ = next_serial_.fetch_add(1) + 1;
  static inline std::atomic<uint64_t> next_serial_{0};
  bool rvz_;
  uint64_t iso_size_ = 0;
  uint32_t compression_ = 0;
  uint32_t chunk_ = 0;
  uint8_t disc_header_[kWiaDiscHeaderBytes] = {};
  uint8_t props_[7] = {};
  std::vector<RawEntry> raw_;
  std::vector<GroupEntry> groups_;
  std::vector<std::unique_ptr<ChunkedPartition>> partitions_;
};

bool ChunkedContainer::open() {
  const char* name = rvz_ ? "packed chunked image" : "chunked image";
  auto bad = [&](const std::string& why) { return fail(kErrCorrupt, std::string(name) + ": " + why), false; };
  uint8_t h1[kWiaHeader1Size];
  if (!file_->read_exact(0, h1, sizeof h1, "the first header")) return false;
  uint8_t digest[SHA_DIGEST_LENGTH];
  SHA1(h1, 0x34, digest);
  if (std::memcmp(digest, h1 + 0x34, 20) != 0) return bad("the first header fails its hash");
  uint32_t compatible = be32(h1 + 8);
  if (compatible > 0x01000000) return bad("it needs a newer reader (version " + hex(compatible) + ")");
  uint32_t h2_size = be32(h1 + 0xC);
  iso_size_ = be64(h1 + 0x24);
  if (h2_size < kWiaHeader2Size || h2_size > 0x10000) return bad("the second header's size " + hex(h2_size) + " is not valid");
  if (iso_size_ == 0 || iso_size_ > (16ull << 30)) return bad("the disc size " + hex(iso_size_) + " is not valid");
  Bytes h2(h2_size);
  if (!file_->read_exact(kWiaHeader1Size, h2.data(), h2.size(), "the second header")) return false;
  SHA1(h2.data(), h2.size(), digest);
  if (std::memcmp(digest, h1 + 0x10, 20) != 0) return bad("the second header fails its hash");

  compression_ = be32(&h2[4]);
  chunk_ = be32(&h2[0xC]);
  if (compression_ > kWiaZstd || (rvz_ && compression_ == kWiaPurge))
    return bad("compression kind " + std::to_string(compression_) + " is not known");
  if (chunk_ < kClusterSize || chunk_ > kMaxChunk || chunk_ % kClusterSize)
    return bad("chunk size " + hex(chunk_) + " is not valid");
  std::memcpy(disc_header_, &h2[0x10], sizeof disc_header_);
  uint8_t props_size = h2[0xD4];
  if (props_size > 7) return bad("compressor data of " + std::to_string(props_size) + " bytes");
  if ((compression_ == kWiaLzma && props_size != 5) || (compression_ == kWiaLzma2 && props_size != 1))
    return bad("the LZMA properties are missing");
  std::memcpy(props_, &h2[0xD5], 7);

  uint32_t part_count = be32(&h2[0x90]);
  uint32_t part_size = be32(&h2[0x94]);
  uint64_t part_offset = be64(&h2[0x98]);
  uint32_t raw_count = be32(&h2[0xB4]);
  uint64_t raw_offset = be64(&h2[0xB8]);
  uint32_t raw_stored = be32(&h2[0xC0]);
  uint32_t group_count = be32(&h2[0xC4]);
  uint64_t group_offset = be64(&h2[0xC8]);
  uint32_t group_stored = be32(&h2[0xD0]);
  if (part_count > 64 || (part_count && part_size < kWiaPartitionEntrySize) || part_size > 0x1000)
    return bad(std::to_string(part_count) + " partition entries of " + std::to_string(part_size) + " bytes");
  if (raw_count == 0 || raw_count > kMaxEntries) return bad(std::to_string(raw_count) + " raw data entries");
  if (group_count > kMaxEntries) return bad(std::to_string(group_count) + " group entries");

  Bytes parts(size_t(part_count) * part_size);
  if (part_count && !file_->read_exact(part_offset, parts.data(), parts.size(), "the partition entries")) return false;
  if (part_count) {
    SHA1(parts.data(), parts.size(), digest);
    if (std::memcmp(digest, &h2[0xA0], 20) != 0) return bad("the partition entries fail their hash");
  }
  Bytes raws, grps;
  if (!read_table(raw_offset, raw_stored, uint64_t(raw_count) * kWiaRawEntrySize, raws, "the raw data entries")) return false;
  uint32_t group_entry_size = rvz_ ? kRvzGroupEntrySize : kWiaGroupEntrySize;
  if (!read_table(group_offset, group_stored, uint64_t(group_count) * group_entry_size, grps, "the group entries")) return false;

  uint64_t file_size = uint64_t(file_->size());
  groups_.resize(group_count);
  for (uint32_t i = 0; i < group_count; ++i) {
    const uint8_t* g = &grps[size_t(i) * group_entry_size];
    GroupEntry& e = groups_[i];
    e.offset = uint64_t(be32(g)) << 2;
    uint32_t size = be32(g + 4);
    e.compressed = rvz_ ? (size & 0x80000000u) != 0 : compression_ != kWiaNone;
    e.size = rvz_ ? size & 0x7FFFFFFFu : size;
    e.packed_size = rvz_ ? be32(g + 8) : 0;
    if (e.size > 2ull * chunk_ + 0x10000 || e.offset > file_size || e.size > file_size - e.offset)
      return bad("group " + std::to_string(i) + " lies outside the file (offset " + hex(e.offset) + ", size " + hex(e.size) + ")");
    if (e.packed_size > 2ull * chunk_ + 0x10000) return bad("group " + std::to_string(i) + " has a packed size of " + hex(e.packed_size));
  }
  auto check_groups = [&](uint32_t first, uint32_t count, uint64_t bytes, const std::string& what) {
    uint64_t need = (bytes + chunk_ - 1) / chunk_;
    if (uint64_t(first) + count > group_count || count < need)
      return bad(what + " needs groups " + std::to_string(first) + "+" + std::to_string(need) + " of " + std::to_string(group_count));
    return true;
  };

  raw_.resize(raw_count);
  for (uint32_t i = 0; i < raw_count; ++i) {
    const uint8_t* r = &raws[size_t(i) * kWiaRawEntrySize];
    uint64_t offset = be64(r), size = be64(r + 8);
    if (offset > iso_size_ || size > iso_size_ - offset)
      return bad("raw data entry " + std::to_string(i) + " lies outside the disc");
    RawEntry& e = raw_[i];
    e.start = offset - offset % kClusterSize;
    e.end = offset + size;
    e.group_index = be32(r + 0x10);
    e.group_count = be32(r + 0x14);
    if (!check_groups(e.group_index, e.group_count, e.end - e.start, "raw data entry " + std::to_string(i))) return false;
  }

  for (uint32_t i = 0; i < part_count; ++i) {
    const uint8_t* p = &parts[size_t(i) * part_size];
    DataEntry d[2];
    for (int k = 0; k < 2; ++k) {
      const uint8_t* q = p + 16 + 16 * k;
      d[k] = {be32(q), be32(q + 4), be32(q + 8), be32(q + 12)};
      uint64_t end = (uint64_t(d[k].first_sector) + d[k].sector_count) * kClusterSize;
      std::string what = "partition " + std::to_string(i) + " data entry " + std::to_string(k);
      if (end > iso_size_ + kClusterSize) return bad(what + " lies outside the disc");
      if (!check_groups(d[k].group_index, d[k].group_count,
                        uint64_t(d[k].sector_count) * kClusterSize, what)) return false;
    }
    if (d[1].sector_count && d[1].first_sector != d[0].first_sector + d[0].sector_count)
      return bad("partition " + std::to_string(i) + " has a gap between its data entries");
    partitions_.push_back(std::make_unique<ChunkedPartition>(this, i, d[0], d[1]));
  }
  return true;
}

bool ChunkedContainer::read_table(uint64_t offset, uint32_t stored_size, uint64_t decoded_size, Bytes& out,
                                  const char* what) {
  if (decoded_size > (64u << 20) || stored_size > (64u << 20) || offset > uint64_t(file_->size()))
    return fail(kErrCorrupt, std::string(what) + " are too large"), false;
  Bytes stored(stored_size);
  if (!file_->read_exact(offset, stored.data(), stored.size(), what)) return false;
  if (!decode_stored(stored.data(), stored.size(), compression_ != kWiaNone, decoded_size, out, what)) return false;
  if (out.size() != decoded_size)
    return fail(kErrCorrupt, std::string(what) + " decode to " + std::to_string(out.size()) + " bytes, not " +
                                 std::to_string(decoded_size)), false;
  return true;
}

bool ChunkedContainer::decode_stored(const uint8_t* in, size_t in_size, bool compressed, size_t capacity, Bytes& out,
                                     const std::string& what) {
  if (!compressed || compression_ == kWiaNone) {
    if (in_size > capacity) return fail(kErrCorrupt, what + " is larger than expected"), false;
    out.assign(in, in + in_size);
    return true;
  }
  if (compression_ == kWiaPurge) {
    // Runs of {offset, size, bytes}, then a hash of the result.
    if (in_size < 20) return fail(kErrCorrupt, what + " is too short for its purge hash"), false;
    out.assign(capacity, 0);
    size_t pos = 0, end = in_size - 20, last = 0;
    while (pos < end) {
      if (end - pos < 8) return fail(kErrCorrupt, what + " ends inside a purge run header"), false;
      uint32_t at = be32(in + pos), n = be32(in + pos + 4);
      pos += 8;
      if (at < last || n > end - pos || at > capacity || n > capacity - at)
        return fail(kErrCorrupt, what + " has a purge run outside its bounds"), false;
      std::memcpy(out.data() + at, in + pos, n);
      pos += n;
      last = at + n;
    }
    return true;
  }
  out.resize(capacity);
  size_t produced = 0;
  if (!decompress_kind(compression_, props_, in, in_size, out.data(), capacity, &produced, what)) return false;
  out.resize(produced);
  return true;
}

bool ChunkedContainer::unpack(const uint8_t* in, size_t in_size, uint8_t* out, uint64_t out_size, uint64_t logical,
                              const std::string& what) {
  size_t pos = 0;
  uint64_t done = 0;
  JunkGenerator junk;
  while (done < out_size) {
    if (in_size - pos < 4) return fail(kErrCorrupt, what + ": the packed data end early"), false;
    uint32_t word = be32(in + pos);
    pos += 4;
    uint32_t n = word & 0x7FFFFFFFu;
    if (n > out_size - done) return fail(kErrCorrupt, what + ": a packed run is longer than the group"), false;
    if (word & 0x80000000u) {
      if (in_size - pos < JunkGenerator::kSeedWords * 4) return fail(kErrCorrupt, what + ": a junk seed is cut off"), false;
      junk.set_seed(in + pos);
      pos += JunkGenerator::kSeedWords * 4;
      junk.skip((logical + done) % kClusterSize);
      junk.fill(out + done, n);
    } else {
      if (in_size - pos < n) return fail(kErrCorrupt, what + ": a packed run is cut off"), false;
      std::memcpy(out + done, in + pos, n);
      pos += n;
    }
    done += n;
  }
  return true;
}

// Skips `lists` hash-exception lists at body[pos]; false when they are cut off.
static bool skip_exception_lists(const uint8_t* body, size_t size, uint32_t lists, size_t& pos) {
  for (uint32_t l = 0; l < lists; ++l) {
    if (size - pos < 2) return false;
    uint32_t n = be16(body + pos);
    pos += 2;
    if (uint64_t(n) * 22 > size - pos) return false;
    pos += size_t(n) * 22;
  }
  return true;
}

// The group a thread read last, so that a sequential run of reads inside one decoded group is
// served without a look into the shared cache and its lock.
struct LastGroup {
  uint64_t container = 0;
  uint64_t key = 0;
  SharedBytes bytes;
};
thread_local LastGroup t_last_group;

ChunkedContainer::~ChunkedContainer() {
  if (t_last_group.container == serial_) t_last_group = {};
}

SharedBytes ChunkedContainer::group(uint32_t index, uint64_t expected, bool partition, uint32_t sectors, uint64_t logical) {
  uint64_t key = (uint64_t(partition) << 63) | index;
  LastGroup& last = t_last_group;
  if (last.container == serial_ && last.key == key && last.bytes) return last.bytes;
  SharedBytes hit = cache_.find(key);
  if (!hit) hit = decode_group(index, expected, partition, sectors, logical);
  if (hit) last = {serial_, key, hit};
  return hit;
}

SharedBytes ChunkedContainer::decode_group(uint32_t index, uint64_t expected, bool partition, uint32_t sectors,
                                           uint64_t logical) {
  const uint64_t key = (uint64_t(partition) << 63) | index;
  const GroupEntry& g = groups_[index];
  auto result = std::make_shared<Buffer>(expected);
  std::string what = "group " + std::to_string(index);
  auto cut = [&]() { return fail(kErrCorrupt, what + ": its hash-exception lists are cut off"), SharedBytes(); };
  if (g.size == 0) {
    std::memset(result->data(), 0, expected);
    cache_.insert(key, result);
    return result;
  }
  Bytes& stored = scratch(0);
  stored.resize(g.size);
  if (!file_->read_exact(g.offset, stored.data(), stored.size(), "a group")) return nullptr;
  // Partition groups begin with hash-exception lists.
  uint32_t lists = partition ? std::max<uint32_t>(1, chunk_ / kWiaExceptionSpan) : 0;
  uint64_t exception_room = uint64_t(lists) * 2 + uint64_t(sectors) * (kClusterHashSize / 20 + 1) * 22 + 4;
  const uint8_t* body = stored.data();
  size_t body_size = stored.size();
  size_t pos = 0;
  bool raw_lists = !g.compressed || compression_ == kWiaNone || compression_ == kWiaPurge;
  if (raw_lists && lists) {
    // Exception lists stay outside the compressed data, padded to four bytes.
    if (!skip_exception_lists(body, body_size, lists, pos)) return cut();
    pos = (pos + 3) & ~size_t(3);
    if (pos > body_size) return cut();
  }
  uint64_t payload_stored = g.packed_size ? g.packed_size : expected;
  if (g.compressed && !g.packed_size && !lists && compression_ > kWiaPurge) {
    // The common case: decode straight into the chunk.
    size_t produced = 0;
    if (!decompress_kind(compression_, props_, body, body_size, result->data(), expected, &produced, what)) return nullptr;
    if (produced != expected)
      return fail(kErrCorrupt, what + " holds " + std::to_string(produced) + " bytes, not " + std::to_string(expected)), nullptr;
    cache_.insert(key, result);
    return result;
  }
  Bytes& decoded = scratch(1);
  if (g.compressed) {
    uint64_t capacity = payload_stored + (raw_lists ? 0 : exception_room);
    if (!decode_stored(body + pos, body_size - pos, true, capacity, decoded, what)) return nullptr;
    body = decoded.data();
    body_size = decoded.size();
    pos = 0;
    if (!raw_lists && !skip_exception_lists(body, body_size, lists, pos)) return cut();
  }
  const uint8_t* payload = body + pos;
  size_t payload_size = body_size - pos;
  if (g.packed_size) {
    if (payload_size < g.packed_size) return fail(kErrCorrupt, what + ": its packed data are cut off"), nullptr;
    if (!unpack(payload, g.packed_size, result->data(), expected, logical, what)) return nullptr;
  } else {
    if (payload_size != expected)
      return fail(kErrCorrupt, what + " holds " + std::to_string(payload_size) + " bytes, not " + std::to_string(expected)), nullptr;
    std::memcpy(result->data(), payload, expected);
  }
  cache_.insert(key, result);
  return result;
}

int64_t ChunkedContainer::read(uint64_t offset, void* buffer, uint64_t length) {
  if (offset >= iso_size_) return 0;
  length = std::min(length, iso_size_ - offset);
  auto* out = static_cast<uint8_t*>(buffer);
  uint64_t done = 0;
  while (done < length) {
    uint64_t pos = offset + done;
    uint64_t n = length - done;
    if (pos < kWiaDiscHeaderBytes) {
      n = std::min<uint64_t>(n, kWiaDiscHeaderBytes - pos);
      std::memcpy(out + done, disc_header_ + pos, n);
      done += n;
      continue;
    }
    const RawEntry* hit = nullptr;
    uint64_t next_start = iso_size_;
    for (const RawEntry& e : raw_) {
      if (pos >= e.start && pos < e.end) { hit = &e; break; }
      if (e.start > pos) next_start = std::min(next_start, e.start);
    }
    if (!hit) {
      for (auto& p : partitions_) {
        uint64_t a = p->data_offset();
        uint64_t b = a + p->size() / kClusterDataSize * kClusterSize;
        if (pos >= a && pos < b)
          return fail(kErrUnsupported, "this image keeps its partition decrypted; raw reads at " + hex(pos) +
                                           " inside it are not served"), -1;
      }
      n = std::min(n, next_start - pos);
      std::memset(out + done, 0, n);
      done += n;
      continue;
    }
    uint64_t k = (pos - hit->start) / chunk_;
    uint64_t group_start = hit->start + k * chunk_;
    uint64_t group_end = std::min(group_start + chunk_, hit->end);
    SharedBytes data = group(hit->group_index + uint32_t(k), group_end - group_start, false, 0, group_start);
    if (!data) return -1;
    n = std::min(n, group_end - pos);
    std::memcpy(out + done, data->data() + (pos - group_start), n);
    done += n;
  }
  return int64_t(done);
}

int64_t ChunkedPartition::read(uint64_t offset, void* buffer, uint64_t length) {
  if (offset >= size()) return 0;
  length = std::min(length, size() - offset);
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t per_group = owner_->chunk_size() / kClusterSize;
  uint64_t done = 0;
  while (done < length) {
    uint64_t pos = offset + done;
    uint64_t sector = pos / kClusterDataSize;  // from the partition's first data sector
    const DataEntry* e = &entries_[0];
    uint64_t base = 0;
    if (sector >= entries_[0].sector_count) {
      e = &entries_[1];
      base = entries_[0].sector_count;
    }
    uint64_t k = (sector - base) / per_group;
    uint64_t first = base + k * per_group;
    uint32_t sectors = uint32_t(std::min<uint64_t>(per_group, base + e->sector_count - first));
    uint64_t group_pos = first * kClusterDataSize;
    uint64_t bytes = uint64_t(sectors) * kClusterDataSize;
    SharedBytes data = owner_->group(e->group_index + uint32_t(k), bytes, true, sectors, group_pos);
    if (!data) return -1;
    uint64_t n = std::min(length - done, group_pos + bytes - pos);
    std::memcpy(out + done, data->data() + (pos - group_pos), n);
    done += n;
  }
  (void)index_;
  return int64_t(done);
}

}  // namespace

std::unique_ptr<Container> open_wia(std::shared_ptr<StreamFile> file, const OpenOptions& options, bool rvz) {
  auto c = std::make_unique<ChunkedContainer>(std::move(file), options, rvz);
  return c->open() ? std::move(c) : nullptr;
}

}  // namespace ruvive::discimage::detail
