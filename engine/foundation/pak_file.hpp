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
#include "engine/foundation/pak_head.hpp"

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
  // `hint`: the index in Entries() of the id's first copy when the caller knows it.
  static constexpr std::uint32_t kNoHint = 0xFFFFFFFFu;
  const SPakEntry* FindEntry(std::uint32_t id, std::uint32_t hint = kNoHint) const;
  const SPakEntry* FindEntryNearest(std::uint32_t id, std::uint32_t hint = kNoHint);
  const SPakEntry* FindEntryBehind(std::uint32_t id, std::uint32_t hint = kNoHint);
  void EvictTable();
  void RestoreTable();

  const std::string& GetName() const { return file_.GetName(); }
  CDvdFile& File() { return file_; }
  std::uint8_t Flags() const { return flags_; }
  bool IsTableEvicted() const { return (flags_ & kTableEvicted) != 0; }
  const std::vector<SPakNamedResource>& NamedResources() const { return named_; }
  const std::vector<std::uint32_t>& IdList() const { return ids_; }
  // The packed entries in bucket order (empty while the table is evicted).
  const std::vector<SPakEntry>& Entries() const { return entries_; }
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
  void ReportBytes();
  std::pair<const SPakEntry*, const SPakEntry*> Copies(std::uint32_t id, std::uint32_t hint) const;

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
