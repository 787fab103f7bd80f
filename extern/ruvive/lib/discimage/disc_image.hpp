#pragma once

// The disc-image reader: opens the console's disc images from a caller's stream and serves the
// disc header, the data partition's file table, its executable image and its files.
//
// Containers, recognised by their first bytes: plain images (also with their junk removed),
// block-map images, zlib block images, the partition-table container and the two chunked
// group containers (bzip2, LZMA, LZMA2, zstd and packed junk). Encrypted partitions of plain
// and partition-table images are decrypted with a 16-byte partition key that the caller
// supplies; the chunked group containers keep their partition decrypted and need none.
//
// Every call is safe from several threads at once: reads are positional, each file handle
// keeps its own position, and the decoded-chunk cache has its own lock.
//
// Failures return a negative status; last_error() then names what was wrong (per thread).

#include <cstddef>
#include <cstdint>
#include <string>

namespace ruvive::discimage {

// The caller's stream. read_at returns the bytes read (short only at the end of the stream)
// or a negative value on error; size returns the stream's length or a negative value. The
// reader owns the stream once open_disc succeeds and calls close exactly once.
struct Stream {
  void* user = nullptr;
  int64_t (*read_at)(void* user, int64_t offset, void* buffer, int64_t length) = nullptr;
  int64_t (*size)(void* user) = nullptr;
  void (*close)(void* user) = nullptr;
  bool positional = false;  // read_at may run on several threads at once (no shared seek)
};

struct OpenOptions {
  bool check_hashes = false;   // check stored block checksums where the container has them
  uint32_t decode_threads = 1; // decoding runs on the calling threads; kept for the record form
  const uint8_t* partition_key = nullptr;  // 16 bytes, needed only for encrypted partitions
  uint64_t cache_bytes = 64ull << 20;      // budget of the decoded-chunk cache
};

enum Status : int {
  kOk = 0,
  kErrIo = -1,        // the stream failed
  kErrCorrupt = -2,   // the image contradicts its own format
  kErrArgument = -3,  // a bad handle, index or origin
  kErrMissing = -4,   // no such partition or entry
  kErrKey = -5,       // an encrypted partition and no usable key
  kErrUnsupported = -6,
};

enum class Format : uint8_t { Iso, NKitIso, Ciso, Gcz, Wbfs, Wia, Rvz };
const char* format_name(Format format);

class Handle;
class Disc;
class Partition;

// Partition metadata; the pointers stay valid until the partition is freed.
struct PartitionMeta {
  const uint8_t* header = nullptr;  // the partition's 0x440-byte boot header
  uint64_t header_size = 0;
  const uint8_t* bi2 = nullptr;     // the 0x2000-byte record after it
  uint64_t bi2_size = 0;
  const uint8_t* fst = nullptr;     // raw file-table bytes, names included
  uint64_t fst_size = 0;
  const uint8_t* dol = nullptr;     // the executable image
  uint64_t dol_size = 0;
  uint64_t partition_offset = 0;    // disc offset of the partition, 0 when unpartitioned
  uint64_t data_offset = 0;         // disc offset where the partition's data begin
  uint64_t data_size = 0;           // bytes of partition data (decrypted, hashes removed)
  uint32_t kind = 0;                // partition kind, 0 for data
  uint32_t entry_count = 0;         // file-table entries, root included
  uint8_t offsets_shifted = 0;      // file offsets are stored in four-byte units
  uint8_t encrypted = 0;            // the partition was decrypted on read
  uint8_t reserved[46] = {};
};
static_assert(sizeof(PartitionMeta) == 144);

// Called for every file-table entry from index 1 on; returns the index to continue at.
using WalkCallback = uint32_t (*)(uint32_t index, bool is_directory, const char* name,
                                  uint32_t size_or_end, void* user);

int open_disc(const Stream& stream, const OpenOptions& options, Disc** out);
Format disc_format(const Disc* disc);
uint64_t disc_size(const Disc* disc);
int read_disc_header(Disc* disc, uint8_t* buffer1024);
int open_partition(Disc* disc, uint32_t kind, Partition** out);
int partition_meta(const Partition* partition, PartitionMeta* out);
int walk_file_table(const Partition* partition, WalkCallback callback, void* user);
bool offsets_in_four_byte_units(const Partition* partition);
int open_file(Partition* partition, uint32_t index, Handle** out);

// Reads and seeks on a file handle, or on a disc handle (the whole logical image).
int64_t read(Handle* handle, void* buffer, uint64_t length);
int64_t read_at(Handle* handle, uint64_t offset, void* buffer, uint64_t length);  // no seek
int64_t seek(Handle* handle, int64_t offset, int origin);  // 0 from the start, 1 current, 2 end
int64_t length(const Handle* handle);
// Partition-relative offset of a file handle's first byte, or -1 for other handles.
int64_t file_data_offset(const Handle* handle);

// Frees a disc, partition or file handle. Open files keep what they read from alive, so they
// may be freed after their partition and disc.
void free(Handle* handle);
void free(Disc* disc);
void free(Partition* partition);
// The disc as a readable handle over the whole logical image (owned by the disc).
Handle* disc_handle(Disc* disc);

// The message of the last failure on this thread.
const std::string& last_error();

// Decrypts a 16-byte title key for an encrypted partition: AES-128-CBC with the partition key
// and an IV of the 8-byte title ID followed by zeros. Shared with the image writers of the
// tests.
bool decrypt_title_key(const uint8_t partition_key[16], const uint8_t encrypted_key[16],
                       const uint8_t title_id[8], uint8_t out[16]);

}  // namespace ruvive::discimage
