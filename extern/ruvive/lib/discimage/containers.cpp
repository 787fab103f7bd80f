// Plain images, block-map images, the partition-table container and zlib block images, and the
// recognition of a container by its first bytes.

#include "discimage/container.hpp"
#include "discimage/layout.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace ruvive::discimage::detail {

namespace {

bool is_power_of_two(uint64_t v) { return v && !(v & (v - 1)); }

class PlainContainer final : public Container {
public:
  PlainContainer(std::shared_ptr<StreamFile> file, bool nkit) : file_(std::move(file)), nkit_(nkit) {}
  Format format() const override { return nkit_ ? Format::NKitIso : Format::Iso; }
  uint64_t size() const override { return uint64_t(file_->size()); }
  int64_t read(uint64_t offset, void* buffer, uint64_t length) override {
    if (offset >= size()) return 0;
    return file_->read_some(offset, buffer, std::min(length, size() - offset));
  }

private:
  std::shared_ptr<StreamFile> file_;
  bool nkit_;
};

// Containers that map fixed-size blocks of the logical image to stored blocks.
class BlockContainer : public Container {
public:
  int64_t read(uint64_t offset, void* buffer, uint64_t length) override {
    if (offset >= size_) return 0;
    length = std::min(length, size_ - offset);
    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    while (done < length) {
      uint64_t pos = offset + done;
      uint64_t block = pos / block_size_;
      uint64_t within = pos % block_size_;
      uint64_t n = std::min(length - done, block_size_ - within);
      if (!read_block_part(block, within, out + done, n)) return -1;
      done += n;
    }
    return int64_t(done);
  }
  uint64_t size() const override { return size_; }

protected:
  virtual bool read_block_part(uint64_t block, uint64_t within, uint8_t* out, uint64_t n) = 0;
  uint64_t block_size_ = 0;
  uint64_t size_ = 0;
};

class CisoContainer final : public BlockContainer {
public:
  explicit CisoContainer(std::shared_ptr<StreamFile> file) : file_(std::move(file)) {}
  Format format() const override { return Format::Ciso; }

  bool open() {
    uint8_t header[kCisoHeaderSize];
    if (!file_->read_exact(0, header, sizeof header, "the block-map header")) return false;
    block_size_ = le32(header + 4);
    if (!is_power_of_two(block_size_) || block_size_ < 0x800 || block_size_ > (64u << 20))
      return fail(kErrCorrupt, "block-map image: block size " + hex(block_size_) + " is not valid"), false;
    stored_.assign(kCisoMapSize, -1);
    int64_t rank = 0, last = -1;
    for (uint32_t i = 0; i < kCisoMapSize; ++i) {
      uint8_t v = header[8 + i];
      if (v > 1) return fail(kErrCorrupt, "block-map image: map entry " + std::to_string(i) + " is " + std::to_string(v)), false;
      if (v) {
        stored_[i] = rank++;
        last = i;
      }
    }
    if (last < 0) return fail(kErrCorrupt, "block-map image: the map is empty"), false;
    uint64_t need = kCisoHeaderSize + uint64_t(rank - 1) * block_size_ + 1;
    if (uint64_t(file_->size()) < need)
      return fail(kErrCorrupt, "block-map image: " + std::to_string(rank) + " blocks do not fit in the file"), false;
    size_ = uint64_t(last + 1) * block_size_;
    return true;
  }

protected:
  bool read_block_part(uint64_t block, uint64_t within, uint8_t* out, uint64_t n) override {
    int64_t rank = stored_[block];
    if (rank < 0) {
      std::memset(out, 0, n);
      return true;
    }
    uint64_t at = kCisoHeaderSize + uint64_t(rank) * block_size_ + within;
    int64_t got = file_->read_some(at, out, n);
    if (got < 0) return false;
    if (uint64_t(got) < n)
      return fail(kErrCorrupt, "block-map image: block " + std::to_string(block) + " is cut off by the end of the file at " +
                                   hex(uint64_t(file_->size()))), false;
    return true;
  }

private:
  std::shared_ptr<StreamFile> file_;
  std::vector<int64_t> stored_;
};

class WbfsContainer final : public BlockContainer {
public:
  explicit WbfsContainer(std::shared_ptr<StreamFile> file) : file_(std::move(file)) {}
  Format format() const override { return Format::Wbfs; }

  bool open() {
    uint8_t head[16];
    if (!file_->read_exact(0, head, sizeof head, "the partition-table container header")) return false;
    uint32_t hd_shift = head[8], sec_shift = head[9];
    if (hd_shift < 9 || hd_shift > 16 || sec_shift < 15 || sec_shift > 30 || sec_shift < hd_shift)
      return fail(kErrCorrupt, "partition-table container: sector sizes 2^" + std::to_string(hd_shift) + " and 2^" +
                                   std::to_string(sec_shift) + " are not valid"), false;
    if (head[12] == 0) return fail(kErrCorrupt, "partition-table container: it holds no disc"), false;
    block_size_ = uint64_t(1) << sec_shift;
    uint32_t count = kWbfsDiscSectors >> (sec_shift - 15);
    std::vector<uint8_t> table(size_t(count) * 2);
    uint64_t info = uint64_t(1) << hd_shift;
    if (!file_->read_exact(info + kWbfsDiscHeaderCopy, table.data(), table.size(), "the disc's sector table"))
      return false;
    map_.resize(count);
    int64_t last = -1;
    for (uint32_t i = 0; i < count; ++i) {
      map_[i] = be16(&table[2 * i]);
      if (!map_[i]) continue;
      if ((uint64_t(map_[i]) << sec_shift) >= uint64_t(file_->size()))
        return fail(kErrCorrupt, "partition-table container: sector " + std::to_string(i) + " points past the end of the file"), false;
      last = i;
    }
    if (last < 0) return fail(kErrCorrupt, "partition-table container: the disc has no sectors"), false;
    size_ = uint64_t(last + 1) << sec_shift;
    return true;
  }

protected:
  bool read_block_part(uint64_t block, uint64_t within, uint8_t* out, uint64_t n) override {
    uint16_t stored = map_[block];
    if (!stored) {
      std::memset(out, 0, n);
      return true;
    }
    int64_t got = file_->read_some(uint64_t(stored) * block_size_ + within, out, n);
    if (got < 0) return false;
    if (uint64_t(got) < n)
      return fail(kErrCorrupt, "partition-table container: sector " + std::to_string(block) +
                                   " is cut off by the end of the file at " + hex(uint64_t(file_->size()))), false;
    return true;
  }

private:
  std::shared_ptr<StreamFile> file_;
  std::vector<uint16_t> map_;
};

class GczContainer final : public BlockContainer {
public:
  GczContainer(std::shared_ptr<StreamFile> file, const OpenOptions& options)
      : file_(std::move(file)), cache_(options.cache_bytes), check_(options.check_hashes) {}
  Format format() const override { return Format::Gcz; }

  bool open() {
    uint8_t head[32];
    if (!file_->read_exact(0, head, sizeof head, "the zlib block header")) return false;
    uint64_t stored_size = le64(head + 8);
    size_ = le64(head + 16);
    block_size_ = le32(head + 24);
    uint64_t blocks = le32(head + 28);
    uint64_t file_size = uint64_t(file_->size());
    if (!is_power_of_two(block_size_) || block_size_ < 512 || block_size_ > (64u << 20))
      return fail(kErrCorrupt, "zlib block image: block size " + hex(block_size_) + " is not valid"), false;
    if (blocks == 0 || blocks * 12 + 32 > file_size)
      return fail(kErrCorrupt, "zlib block image: block count " + std::to_string(blocks) + " does not fit in the file"), false;
    if (size_ == 0 || (size_ + block_size_ - 1) / block_size_ != blocks)
      return fail(kErrCorrupt, "zlib block image: size " + hex(size_) + " does not match " + std::to_string(blocks) + " blocks"), false;
    data_start_ = 32 + blocks * 12;
    if (stored_size > file_size - data_start_)
      return fail(kErrCorrupt, "zlib block image: stored data size " + hex(stored_size) + " runs past the end of the file"), false;
    std::vector<uint8_t> table(blocks * 12);
    if (!file_->read_exact(32, table.data(), table.size(), "the block table")) return false;
    pointers_.resize(blocks + 1);
    hashes_.resize(blocks);
    for (uint64_t i = 0; i < blocks; ++i) {
      pointers_[i] = le64(&table[i * 8]);
      hashes_[i] = le32(&table[blocks * 8 + i * 4]);
    }
    pointers_[blocks] = stored_size;
    for (uint64_t i = 0; i < blocks; ++i) {
      uint64_t a = pointers_[i] & ~kRawBit, b = pointers_[i + 1] & ~kRawBit;
      if (a > b || b > stored_size || b - a > block_size_ + (block_size_ >> 4) + 1024)
        return fail(kErrCorrupt, "zlib block image: block " + std::to_string(i) + " has a bad position or length"), false;
    }
    return true;
  }

protected:
  bool read_block_part(uint64_t block, uint64_t within, uint8_t* out, uint64_t n) override {
    SharedBytes data = cache_.find(block);
    if (!data) {
      data = decode(block);
      if (!data) return false;
      cache_.insert(block, data);
    }
    std::memcpy(out, data->data() + within, n);
    return true;
  }

private:
  static constexpr uint64_t kRawBit = 1ull << 63;

  SharedBytes decode(uint64_t block) {
    uint64_t a = pointers_[block] & ~kRawBit, b = pointers_[block + 1] & ~kRawBit;
    Bytes& stored = scratch(0);
    stored.resize(b - a);
    if (!file_->read_exact(data_start_ + a, stored.data(), stored.size(), "a zlib block")) return nullptr;
    std::string what = "block " + std::to_string(block) + " of the zlib block image";
    if (check_ && adler32(1, stored.data(), uInt(stored.size())) != hashes_[block]) {
      fail(kErrCorrupt, what + " fails its checksum");
      return nullptr;
    }
    auto out = std::make_shared<Buffer>(block_size_);
    if (pointers_[block] & kRawBit) {
      if (stored.size() != block_size_) {
        fail(kErrCorrupt, what + " is stored with " + std::to_string(stored.size()) + " bytes");
        return nullptr;
      }
      std::memcpy(out->data(), stored.data(), stored.size());
    } else {
      size_t produced = 0;
      if (!inflate_zlib(stored.data(), stored.size(), out->data(), out->size(), &produced, what)) return nullptr;
      if (produced != out->size()) {
        fail(kErrCorrupt, what + " inflates to " + std::to_string(produced) + " bytes, not " + std::to_string(out->size()));
        return nullptr;
      }
    }
    return out;
  }

  std::shared_ptr<StreamFile> file_;
  ChunkCache cache_;
  bool check_;
  uint64_t data_start_ = 0;
  std::vector<uint64_t> pointers_;
  std::vector<uint32_t> hashes_;
};

}  // namespace

std::unique_ptr<Container> open_plain(std::shared_ptr<StreamFile> file, bool nkit) {
  return std::make_unique<PlainContainer>(std::move(file), nkit);
}

std::unique_ptr<Container> open_ciso(std::shared_ptr<StreamFile> file, const OpenOptions&) {
  auto c = std::make_unique<CisoContainer>(std::move(file));
  return c->open() ? std::move(c) : nullptr;
}

std::unique_ptr<Container> open_wbfs(std::shared_ptr<StreamFile> file, const OpenOptions&) {
  auto c = std::make_unique<WbfsContainer>(std::move(file));
  return c->open() ? std::move(c) : nullptr;
}

std::unique_ptr<Container> open_gcz(std::shared_ptr<StreamFile> file, const OpenOptions& options) {
  auto c = std::make_unique<GczContainer>(std::move(file), options);
  return c->open() ? std::move(c) : nullptr;
}

std::unique_ptr<Container> open_container(std::shared_ptr<StreamFile> file, const OpenOptions& options) {
  if (file->size() < 0) return fail(kErrIo, "the image's size cannot be read"), nullptr;
  uint8_t head[0x204] = {};
  int64_t got = file->read_some(0, head, sizeof head);
  if (got < 0) return nullptr;
  if (got < 4) return fail(kErrCorrupt, "the file is too small to be a disc image"), nullptr;
  switch (le32(head)) {
    case kWiaMagic: return open_wia(file, options, false);
    case kRvzMagic: return open_wia(file, options, true);
    case kCisoMagic: return open_ciso(file, options);
    case kWbfsMagic: return open_wbfs(file, options);
    case kGczMagic: return open_gcz(file, options);
  }
  if (got >= 0x20 && (be32(head + kGcMagicOffset) == kGcMagic || be32(head + kWiiMagicOffset) == kWiiMagic)) {
    bool nkit = got >= 0x204 && std::memcmp(head + kNkitMarkerOffset, "NKIT", 4) == 0;
    return open_plain(file, nkit);
  }
  return fail(kErrCorrupt, "not a disc image: no known signature in the first bytes"), nullptr;
}

}  // namespace ruvive::discimage::detail
