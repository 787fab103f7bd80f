#pragma once
// One resource pak: its head is read asynchronously in a few steps, then the resource table is
// packed into 11 bytes a resource, sorted by id and bucketed by the id's low byte. A pak that
// cannot be read (wrong version, cut off, damaged head) counts as loaded and holds nothing.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/foundation/dvd_requests.hpp"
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
EPakHeadParse ParsePakHead(std::span<const std::uint8_t> bytes, SPakHead& head, std::uint64_t* needed, bool* exact);

class CPakFile {
 public:
  enum EPhase { kAP_ReadHeader = 0, kAP_ParseHeader = 1, kAP_ParseTable = 2, kAP_Loaded = 3 };
  enum EFlags : std::uint8_t { kKeepIdList = 1, kARAMFile = 2, kTableMayLiveInARAM = 4, kTableEvicted = 8 };

  CPakFile(const char* name, bool keepIdList, bool tableMayLiveInARAM);
  ~CPakFile();
  CPakFile(const CPakFile&) = delete;
  CPakFile& operator=(const CPakFile&) = delete;

  void Pump();
  bool IsARAMFileLoaded() { return file_.IsARAMFileLoaded(); }
  bool IsLoaded() const { return phase_ == kAP_Loaded; }
  // Loaded but unreadable: it holds nothing.
  bool IsFailed() const { return failed_; }
  EPhase Phase() const { return phase_; }

  const SObjectTag* GetNamedResource(const char* name) const;
  const SPakEntry* FindEntry(std::uint32_t id) const;
  const SPakEntry* FindEntryNearest(std::uint32_t id);
  const SPakEntry* FindEntryBehind(std::uint32_t id);
  void EvictTable();
  void RestoreTable();

  const std::string& GetName() const { return file_.GetName(); }
  CDvdFile& File() { return file_; }
  std::uint8_t Flags() const { return flags_; }
  bool IsTableEvicted() const { return (flags_ & kTableEvicted) != 0; }
  const std::vector<SPakNamedResource>& NamedResources() const { return named_; }
  const std::vector<std::uint32_t>& IdList() const { return ids_; }
  std::uint32_t ResourceCount() const { return count_; }
  std::int64_t LastReadEnd() const { return lastReadEnd_; }
  void SetLastReadEnd(std::int64_t end) { lastReadEnd_ = end; }
  std::uint32_t HeadReads() const { return headReads_; }
  std::uint32_t AramTableAddress() const { return aramTable_; }

 private:
  void ReadHead(std::uint32_t from, std::uint32_t to);
  void ParseHeader();
  void ParseTable();
  void Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Bucket(std::vector<SPakEntry>& sorted);
  void ReportBytes();
  std::pair<const SPakEntry*, const SPakEntry*> Copies(std::uint32_t id) const;

  CDvdFile file_;
  std::uint8_t flags_ = 0;
  EPhase phase_ = kAP_ReadHeader;
  bool failed_ = false;
  std::unique_ptr<CDvdRequest> pending_;
  std::vector<std::uint8_t> head_;
  std::uint32_t headBytes_ = 0;  // of head_, the bytes that belong to the file
  std::uint32_t tableOffset_ = 0;
  std::uint32_t count_ = 0;
  std::int64_t reportedBytes_ = 0;
  std::uint32_t aramTable_;
  std::int32_t aramCopy_ = -1;
  std::vector<SPakNamedResource> named_;
  std::vector<std::uint32_t> ids_;
  std::vector<SPakEntry> entries_;
  std::vector<std::uint32_t> buckets_;
  std::int64_t lastReadEnd_ = -1;
  std::uint32_t headReads_ = 0;
};
