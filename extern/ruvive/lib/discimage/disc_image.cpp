// Discs, partitions and files over a container: the partition table, decryption of encrypted
// partitions, the file table with its checks, and the executable image.

#include "discimage/disc_image.hpp"

#include "discimage/container.hpp"
#include "discimage/layout.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace ruvive::discimage {

using namespace detail;

class Handle {
public:
  virtual ~Handle() = default;
};

namespace detail {

// Something with a length that can be read at any offset.
class Readable : public Handle {
public:
  virtual uint64_t size() const = 0;
  virtual int64_t read_at(uint64_t offset, void* buffer, uint64_t length) = 0;
  virtual int64_t data_offset() const { return -1; }
  std::atomic<int64_t> position{0};
};

}  // namespace detail

namespace {

bool aes_cbc_decrypt(const uint8_t key[16], const uint8_t iv[16], const uint8_t* in, uint8_t* out, size_t size) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return false;
  int n1 = 0, n2 = 0;
  bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
            EVP_DecryptUpdate(ctx, out, &n1, in, int(size)) == 1 &&
            EVP_DecryptFinal_ex(ctx, out + n1, &n2) == 1 && size_t(n1 + n2) == size;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

// Partition data read through a source that may decrypt.
class PartitionData {
public:
  virtual ~PartitionData() = default;
  virtual uint64_t size() const = 0;
  virtual int64_t read(uint64_t offset, void* buffer, uint64_t length) = 0;
};

class DirectData final : public PartitionData {
public:
  explicit DirectData(std::shared_ptr<Container> c) : c_(std::move(c)) {}
  uint64_t size() const override { return c_->size(); }
  int64_t read(uint64_t offset, void* buffer, uint64_t length) override { return c_->read(offset, buffer, length); }

private:
  std::shared_ptr<Container> c_;
};

class PlainData final : public PartitionData {
public:
  PlainData(std::shared_ptr<Container> c, PlainPartitionData* p) : c_(std::move(c)), p_(p) {}
  uint64_t size() const override { return p_->size(); }
  int64_t read(uint64_t offset, void* buffer, uint64_t length) override { return p_->read(offset, buffer, length); }

private:
  std::shared_ptr<Container> c_;  // owns p_
  PlainPartitionData* p_;
};

class EncryptedData final : public PartitionData {
public:
  EncryptedData(std::shared_ptr<Container> c, uint64_t data_offset, uint64_t clusters, const uint8_t key[16], uint64_t cache_bytes)
      : c_(std::move(c)), data_offset_(data_offset), clusters_(clusters), cache_(cache_bytes) {
    std::memcpy(key_, key, 16);
  }
  uint64_t size() const override { return clusters_ * kClusterDataSize; }
  int64_t read(uint64_t offset, void* buffer, uint64_t length) override {
    if (offset >= size()) return 0;
    length = std::min(length, size() - offset);
    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    while (done < length) {
      uint64_t pos = offset + done;
      uint64_t cluster = pos / kClusterDataSize, within = pos % kClusterDataSize;
      SharedBytes data = cache_.find(cluster);
      if (!data) {
        data = decrypt(cluster);
        if (!data) return -1;
        cache_.insert(cluster, data);
      }
      uint64_t n = std::min(length - done, kClusterDataSize - within);
      std::memcpy(out + done, data->data() + within, n);
      done += n;
    }
    return int64_t(done);
  }

private:
  SharedBytes decrypt(uint64_t cluster) {
    uint8_t raw[kClusterSize];
    uint64_t at = data_offset_ + cluster * kClusterSize;
    int64_t got = c_->read(at, raw, kClusterSize);
    if (got < 0) return nullptr;
    if (got != kClusterSize) {
      fail(kErrCorrupt, "encrypted cluster at " + hex(at) + " lies past the end of the image");
      return nullptr;
    }
    auto out = std::make_shared<Buffer>(kClusterDataSize);
    if (!aes_cbc_decrypt(key_, raw + kClusterIvOffset, raw + kClusterHashSize, out->data(), kClusterDataSize)) {
      fail(kErrIo, "decrypting the cluster at " + hex(at) + " failed");
      return nullptr;
    }
    return out;
  }

  std::shared_ptr<Container> c_;
  uint64_t data_offset_;
  uint64_t clusters_;
  uint8_t key_[16];
  ChunkCache cache_;
};

}  // namespace

class Disc final : public Readable {
public:
  std::shared_ptr<Container> container;
  OpenOptions options;
  bool has_key = false;
  uint8_t key[16] = {};
  uint64_t size() const override { return container->size(); }
  int64_t read_at(uint64_t offset, void* buffer, uint64_t length) override {
    return container->read(offset, buffer, length);
  }
};

class Partition final : public Handle {
public:
  std::shared_ptr<PartitionData> data;  // shared with open files, which may outlive it
  PartitionMeta meta;
  Bytes header, bi2, fst, dol;
  uint32_t entries = 0;
  uint32_t names_at = 0;  // string table offset inside fst
  bool shifted = false;

  // Entry fields after the checks of open_partition.
  bool is_dir(uint32_t i) const { return fst[i * 12] != 0; }
  const char* name(uint32_t i) const {
    uint32_t off = be32(&fst[i * 12]) & 0x00FFFFFF;
    return reinterpret_cast<const char*>(&fst[names_at + off]);
  }
  uint64_t file_offset(uint32_t i) const { return uint64_t(be32(&fst[i * 12 + 4])) << (shifted ? 2 : 0); }
  uint32_t third(uint32_t i) const { return be32(&fst[i * 12 + 8]); }
};

namespace {

class File final : public Readable {
public:
  File(std::shared_ptr<PartitionData> data, uint64_t offset, uint64_t size)
      : data_(std::move(data)), offset_(offset), size_(size) {}
  uint64_t size() const override { return size_; }
  int64_t read_at(uint64_t offset, void* buffer, uint64_t length) override {
    if (offset >= size_) return 0;
    length = std::min(length, size_ - offset);
    int64_t n = data_->read(offset_ + offset, buffer, length);
    if (n >= 0 && uint64_t(n) < length) {
      fail(kErrCorrupt, "a file at " + hex(offset_) + " runs past the end of its partition");
      return -1;
    }
    return n;
  }
  int64_t data_offset() const override { return int64_t(offset_); }

private:
  std::shared_ptr<PartitionData> data_;
  uint64_t offset_;
  uint64_t size_;
};

bool read_exact(PartitionData& d, uint64_t offset, Bytes& out, uint64_t size, const std::string& what) {
  out.resize(size);
  int64_t n = d.read(offset, out.data(), size);
  if (n < 0) return false;
  if (uint64_t(n) != size)
    return fail(kErrCorrupt, what + " at " + hex(offset) + " (" + hex(size) + " bytes) lies past the end of the partition"), false;
  return true;
}

// Checks every entry of a file table so that later walks and lookups need no bounds tests.
bool check_file_table(const Bytes& fst, uint64_t data_size, bool shifted, uint32_t* entries, uint32_t* names_at) {
  auto bad = [](const std::string& why) { return fail(kErrCorrupt, "file table: " + why), false; };
  if (fst.size() < 12) return bad("it is smaller than one entry");
  if (fst[0] != 1) return bad("its root is not a folder");
  uint64_t count = be32(&fst[8]);
  if (count == 0 || count > fst.size() / 12)
    return bad("the root counts " + std::to_string(count) + " entries but the table holds room for " +
               std::to_string(fst.size() / 12));
  uint64_t names = count * 12;
  uint64_t names_size = fst.size() - names;
  for (uint32_t i = 1; i < count; ++i) {
    const uint8_t* e = &fst[i * 12];
    if (e[0] > 1) return bad("entry " + std::to_string(i) + " has kind " + std::to_string(e[0]));
    uint32_t name = be32(e) & 0x00FFFFFF;
    if (name >= names_size) return bad("the name of entry " + std::to_string(i) + " lies past the string table");
    if (!std::memchr(&fst[names + name], 0, names_size - name))
      return bad("the name of entry " + std::to_string(i) + " is not terminated");
    uint32_t second = be32(e + 4), third = be32(e + 8);
    if (e[0]) {
      if (second >= i) return bad("folder " + std::to_string(i) + " names parent " + std::to_string(second));
      if (third <= i || third > count) return bad("folder " + std::to_string(i) + " ends at entry " + std::to_string(third));
    } else {
      uint64_t offset = uint64_t(second) << (shifted ? 2 : 0);
      if (offset > data_size || third > data_size - offset)
        return bad("file " + std::to_string(i) + " (" + hex(offset) + ", " + hex(third) + " bytes) lies past the end of the data");
    }
  }
  *entries = uint32_t(count);
  *names_at = uint32_t(names);
  return true;
}

bool load_executable(PartitionData& d, uint64_t offset, Bytes& out) {
  Bytes header;
  if (!read_exact(d, offset, header, kDolHeaderSize, "the executable's header")) return false;
  uint64_t end = kDolHeaderSize;
  for (uint32_t s = 0; s < kDolSections; ++s) {
    uint64_t at = be32(&header[s * 4]);
    uint64_t size = be32(&header[0x90 + s * 4]);
    if (size == 0) continue;
    if (at < kDolHeaderSize || at + size > (64u << 20))
      return fail(kErrCorrupt, "executable: section " + std::to_string(s) + " (" + hex(at) + ", " + hex(size) +
                                   " bytes) is out of bounds"), false;
    end = std::max(end, at + size);
  }
  return read_exact(d, offset, out, end, "the executable");
}

Readable* as_readable(Handle* h) { return dynamic_cast<Readable*>(h); }

}  // namespace

bool decrypt_title_key(const uint8_t partition_key[16], const uint8_t encrypted_key[16], const uint8_t title_id[8],
                       uint8_t out[16]) {
  uint8_t iv[16] = {};
  std::memcpy(iv, title_id, 8);
  return aes_cbc_decrypt(partition_key, iv, encrypted_key, out, 16);
}

int open_disc(const Stream& stream, const OpenOptions& options, Disc** out) {
  if (!out) return fail(kErrArgument, "no place for the disc handle");
  *out = nullptr;
  auto file = std::make_shared<StreamFile>(stream);
  auto container = open_container(file, options);
  if (!container) return last_error().empty() ? fail(kErrCorrupt, "the image could not be opened") : kErrCorrupt;
  auto disc = std::make_unique<Disc>();
  disc->container = std::move(container);
  disc->options = options;
  if (options.partition_key) {
    disc->has_key = true;
    std::memcpy(disc->key, options.partition_key, 16);
  }
  disc->options.partition_key = nullptr;
  *out = disc.release();
  return kOk;
}

Format disc_format(const Disc* disc) { return disc->container->format(); }
uint64_t disc_size(const Disc* disc) { return disc->container->size(); }

int read_disc_header(Disc* disc, uint8_t* buffer) {
  if (!disc || !buffer) return fail(kErrArgument, "no disc or buffer");
  std::memset(buffer, 0, 1024);
  int64_t n = disc->read_at(0, buffer, 1024);
  if (n < 0) return kErrIo;
  if (n < 0x20) return fail(kErrCorrupt, "the disc header is cut off");
  return kOk;
}

int open_partition(Disc* disc, uint32_t kind, Partition** out) {
  if (!disc || !out) return fail(kErrArgument, "no disc or handle");
  *out = nullptr;
  std::shared_ptr<Container> shared = disc->container;
  Container* c = shared.get();
  uint8_t head[0x20];
  if (c->read(0, head, sizeof head) != sizeof head) return fail(kErrCorrupt, "the disc header is cut off");
  auto p = std::make_unique<Partition>();
  PartitionMeta& m = p->meta;
  m.kind = kind;
  bool partitioned = be32(head + kWiiMagicOffset) == kWiiMagic;
  if (!partitioned) {
    if (kind != 0) return fail(kErrMissing, "this disc has only its data partition");
    p->data = std::make_shared<DirectData>(shared);
    m.data_size = c->size();
  } else {
    // The partition table: four groups of {count, table offset >> 2}.
    uint8_t info[32];
    if (c->read(kPartitionInfoOffset, info, sizeof info) != sizeof info)
      return fail(kErrCorrupt, "the partition table is cut off");
    uint64_t found = 0;
    bool have = false;
    for (int g = 0; g < 4 && !have; ++g) {
      uint32_t count = be32(info + g * 8);
      uint64_t table = uint64_t(be32(info + g * 8 + 4)) << 2;
      if (count > 64) return fail(kErrCorrupt, "partition group " + std::to_string(g) + " counts " + std::to_string(count) + " partitions");
      for (uint32_t i = 0; i < count; ++i) {
        uint8_t e[8];
        if (c->read(table + i * 8, e, 8) != 8) return fail(kErrCorrupt, "the partition table is cut off");
        if (be32(e + 4) == kind) {
          found = uint64_t(be32(e)) << 2;
          have = true;
          break;
        }
      }
    }
    if (!have) return fail(kErrMissing, "the disc has no partition of kind " + std::to_string(kind));
    uint8_t ph[0x2C0];
    if (c->read(found, ph, sizeof ph) != sizeof ph) return fail(kErrCorrupt, "the partition header at " + hex(found) + " is cut off");
    uint64_t data_offset = found + (uint64_t(be32(ph + kPartDataOffsetField)) << 2);
    uint64_t data_size = uint64_t(be32(ph + kPartDataSizeField)) << 2;
    m.partition_offset = found;
    m.data_offset = data_offset;
    if (PlainPartitionData* plain = c->plain_partition(data_offset)) {
      p->data = std::make_shared<PlainData>(shared, plain);
    } else {
      if (data_offset > c->size() || data_size % kClusterSize)
        return fail(kErrCorrupt, "the partition's data (" + hex(data_offset) + ", " + hex(data_size) + " bytes) are not valid");
      if (!disc->has_key)
        return fail(kErrKey, "the disc's partition is encrypted and no partition key was given");
      uint8_t title_key[16];
      if (!decrypt_title_key(disc->key, ph + kTicketTitleKey, ph + kTicketTitleId, title_key))
        return fail(kErrKey, "the partition's title key could not be decrypted");
      p->data = std::make_shared<EncryptedData>(shared, data_offset, data_size / kClusterSize, title_key,
                                                disc->options.cache_bytes);
      m.encrypted = 1;
    }
    m.data_size = p->data->size();
    p->shifted = true;
  }
  PartitionData& d = *p->data;
  if (!read_exact(d, 0, p->header, kHeaderSize, "the partition's boot header")) return kErrCorrupt;
  if (!read_exact(d, kBi2Offset, p->bi2, kBi2Size, "the partition's second header")) return kErrCorrupt;
  if (partitioned && be32(&p->header[kWiiMagicOffset]) != kWiiMagic)
    return fail(m.encrypted ? kErrKey : kErrCorrupt,
                m.encrypted ? "the partition does not decrypt with the given partition key"
                            : "the partition's boot header is not valid");
  int shift = p->shifted ? 2 : 0;
  uint64_t fst_offset = uint64_t(be32(&p->header[kFstOffsetField])) << shift;
  uint64_t fst_size = uint64_t(be32(&p->header[kFstSizeField])) << shift;
  uint64_t dol_offset = uint64_t(be32(&p->header[kDolOffsetField])) << shift;
  if (fst_size > (64u << 20) || fst_offset > m.data_size || fst_size > m.data_size - fst_offset)
    return fail(kErrCorrupt, "file table (" + hex(fst_offset) + ", " + hex(fst_size) + " bytes) lies past the end of the data");
  if (!read_exact(d, fst_offset, p->fst, fst_size, "the file table")) return kErrCorrupt;
  if (!check_file_table(p->fst, m.data_size, p->shifted, &p->entries, &p->names_at)) return kErrCorrupt;
  if (dol_offset >= m.data_size) return fail(kErrCorrupt, "executable offset " + hex(dol_offset) + " lies past the end of the data");
  if (!load_executable(d, dol_offset, p->dol)) return kErrCorrupt;
  m.header = p->header.data();
  m.header_size = p->header.size();
  m.bi2 = p->bi2.data();
  m.bi2_size = p->bi2.size();
  m.fst = p->fst.data();
  m.fst_size = p->fst.size();
  m.dol = p->dol.data();
  m.dol_size = p->dol.size();
  m.entry_count = p->entries;
  m.offsets_shifted = p->shifted;
  *out = p.release();
  return kOk;
}

int partition_meta(const Partition* partition, PartitionMeta* out) {
  if (!partition || !out) return fail(kErrArgument, "no partition or record");
  *out = partition->meta;
  return kOk;
}

int walk_file_table(const Partition* p, WalkCallback callback, void* user) {
  if (!p || !callback) return fail(kErrArgument, "no partition or callback");
  uint32_t i = 1;
  while (i < p->entries) {
    uint32_t next = callback(i, p->is_dir(i), p->name(i), p->third(i), user);
    i = next > i ? next : i + 1;
  }
  return kOk;
}

bool offsets_in_four_byte_units(const Partition* p) { return p && p->shifted; }

int open_file(Partition* p, uint32_t index, Handle** out) {
  if (!p || !out) return fail(kErrArgument, "no partition or handle");
  *out = nullptr;
  if (index == 0 || index >= p->entries) return fail(kErrMissing, "no file-table entry " + std::to_string(index));
  if (p->is_dir(index)) return fail(kErrArgument, "entry " + std::to_string(index) + " is a folder");
  *out = new File(p->data, p->file_offset(index), p->third(index));
  return kOk;
}

int64_t read_at(Handle* handle, uint64_t offset, void* buffer, uint64_t length) {
  Readable* r = as_readable(handle);
  if (!r || (!buffer && length)) return fail(kErrArgument, "no handle or buffer");
  return r->read_at(offset, buffer, length);
}

int64_t read(Handle* handle, void* buffer, uint64_t length) {
  Readable* r = as_readable(handle);
  if (!r || (!buffer && length)) return fail(kErrArgument, "no handle or buffer");
  int64_t pos = r->position.load();
  int64_t n = r->read_at(uint64_t(pos), buffer, length);
  if (n > 0) r->position.store(pos + n);
  return n;
}

int64_t seek(Handle* handle, int64_t offset, int origin) {
  Readable* r = as_readable(handle);
  if (!r) return fail(kErrArgument, "no handle");
  int64_t base = origin == 0 ? 0 : origin == 1 ? r->position.load() : origin == 2 ? int64_t(r->size()) : -1;
  if (base < 0) return fail(kErrArgument, "seek origin " + std::to_string(origin) + " is not known");
  int64_t target = base + offset;
  if (target < 0) return fail(kErrArgument, "seek before the start");
  r->position.store(target);
  return target;
}

int64_t length(const Handle* handle) {
  auto* r = dynamic_cast<const Readable*>(handle);
  return r ? int64_t(r->size()) : fail(kErrArgument, "no handle");
}

int64_t file_data_offset(const Handle* handle) {
  auto* r = dynamic_cast<const Readable*>(handle);
  return r ? r->data_offset() : -1;
}

void free(Handle* handle) { delete handle; }
void free(Disc* disc) { delete disc; }
void free(Partition* partition) { delete partition; }
Handle* disc_handle(Disc* disc) { return disc; }

}  // namespace ruvive::discimage
