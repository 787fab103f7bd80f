#pragma once
// A resource pak's head and table as bytes: the 46 pak types, the packed 11-byte entry, the
// parse of the head (bounded by the bytes present and the pak limits) and the packing of the
// resource table into entries sorted by id, bucketed by the id's low byte, with read-ahead.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/foundation/object_pool.hpp"

inline constexpr int kPakTypeCount = 46;
// Index 0-45 of a type in the pak type table (case-insensitive), -1 for a type not listed.
int GetPakTypeIndex(std::uint32_t type);
std::uint32_t GetPakTypeCode(int index);

// The packed entry: id, type index and compressed bit, offset / 32 in 23 bits, size / 32 in 17
// bits (the fifth size bit apart), read-ahead / 32.
#pragma pack(push, 1)
struct SPakEntry {
  std::uint32_t id;
  std::uint8_t typeAndCompressed;
  std::uint8_t bytes[6];

  static constexpr std::uint32_t kMaxOffset = 0x0FFFFFE0;
  static constexpr std::uint32_t kMaxSize = 0x3FFFE0;
  static SPakEntry Make(std::uint32_t id, int typeIndex, bool compressed, std::uint32_t offset, std::uint32_t size);

  int TypeIndex() const { return typeAndCompressed & 0x7F; }
  std::uint32_t Type() const { return GetPakTypeCode(TypeIndex()); }
  bool IsCompressed() const { return (typeAndCompressed & 0x80) != 0; }
  std::uint32_t Offset() const { return (std::uint32_t(bytes[0]) << 15 | std::uint32_t(bytes[1]) << 7 | (bytes[2] & 0x7F)) * 32; }
  std::uint32_t Size() const { return (std::uint32_t(bytes[3]) << 8 | bytes[4]) * 64 + ((bytes[2] & 0x80) ? 32 : 0); }
  std::uint32_t ReadAhead() const { return std::uint32_t(bytes[5]) * 32; }
  void SetReadAhead(std::uint32_t value) { bytes[5] = std::uint8_t(value / 32); }
};
#pragma pack(pop)
static_assert(sizeof(SPakEntry) == 11);

struct SPakNamedResource {
  std::string name;
  SObjectTag tag;
};

// What a pak's head holds. The parse takes the bytes present and never reads past them.
struct SPakHead {
  std::uint32_t version = 0;
  std::vector<SPakNamedResource> named;
  std::uint32_t tableOffset = 0;  // the first 20-byte record
  std::uint32_t count = 0;
};
enum class EPakHeadParse {
  kComplete,   // names read and the whole table present
  kNeedBytes,  // *needed leading bytes are wanted to get further
  kBadVersion,
  kDamaged,    // a count or name length past the limits
};
// *exact tells whether *needed is the table's end (known once the names are read).
// Without `withNames` the named records are stepped over, not kept.
EPakHeadParse ParsePakHead(std::span<const std::uint8_t> bytes, SPakHead& head, std::uint64_t* needed, bool* exact,
                           bool withNames = true);

// The packed table: entries grouped by the id's low byte and sorted by id in each group, with
// 257 bucket starts; records the packed entry cannot hold are refused, not truncated.
struct SPackedPakTable {
  std::vector<SPakEntry> entries;
  std::vector<std::uint32_t> buckets;
  std::vector<std::uint32_t> ids;  // in file order, when asked for
  std::uint32_t refused = 0;
  std::string firstRefused;        // "<id> type '<type>' offset 0x.. size 0x.."
};
// `records` holds `count` 20-byte records.
void PackPakTable(std::span<const std::uint8_t> records, std::uint32_t count, bool keepIds, SPackedPakTable& out);
// Groups entries already sorted by id (or in bucket order) into the 257 buckets.
void BucketPakEntries(std::vector<SPakEntry>& entries, std::vector<std::uint32_t>& buckets);
