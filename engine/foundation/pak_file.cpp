#include "engine/foundation/pak_file.hpp"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <thread>

#include "engine/foundation/aram_manager.hpp"
#include "engine/foundation/game_allocator.hpp"
#include "engine/foundation/pak_limits.hpp"

namespace {

constexpr std::uint32_t kFirstHeadRead = 8192;
constexpr int kDestroyPumps = 0x10000;

std::uint64_t RoundUp32(std::uint64_t n) { return (n + 31) & ~std::uint64_t(31); }

bool IdLess(const SPakEntry& a, const SPakEntry& b) { return a.id < b.id; }

}  // namespace

CPakFile::CPakFile(const char* name, bool keepIdList, bool tableMayLiveInARAM)
    : file_(name), aramTable_(CARAMManager::InvalidAddress()) {
  if (keepIdList) flags_ |= kKeepIdList;
  if (file_.IsStaged()) flags_ |= kARAMFile;
  if (tableMayLiveInARAM) flags_ |= kTableMayLiveInARAM;
}

CPakFile::~CPakFile() {
  int idle = 0;
  while (phase_ != kAP_Loaded && idle < kDestroyPumps) {
    const EPhase before = phase_;
    const bool waiting = pending_ != nullptr;
    Pump();
    if (phase_ == before && waiting == (pending_ != nullptr)) {
      ++idle;
      std::this_thread::yield();
    }
  }
  if (phase_ != kAP_Loaded)
    std::fprintf(stderr, "CPakFile('%s'): gave up after %d idle pumps, phase %d != kAP_Loaded.\n", GetName().c_str(),
                 kDestroyPumps, int(phase_));
  if (reportedBytes_ != 0) GameHeapAdjustExternalBytes(std::int32_t(-reportedBytes_));
  if (aramCopy_ != -1) CARAMManager::WaitForDMA(aramCopy_);
  if (CARAMManager::IsValidAddress(aramTable_)) CARAMManager::Free(aramTable_, 0);
  pending_.reset();
}

void CPakFile::Fail(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::fprintf(stderr, "%s\n", text);
  failed_ = true;
  phase_ = kAP_Loaded;
  pending_.reset();
  head_.clear();
  head_.shrink_to_fit();
  named_.clear();
  buckets_.assign(257, 0);
}

void CPakFile::ReadHead(std::uint32_t from, std::uint32_t to) {
  // The buffer holds the rounded size; bytes beyond the file stay zero.
  head_.resize(RoundUp32(to), 0);
  headBytes_ = to;
  ++headReads_;
  pending_ = file_.AsyncSeekRead(head_.data() + from, to - from, 0, std::int32_t(from));
}

void CPakFile::Pump() {
  if (phase_ == kAP_Loaded || !file_.IsARAMFileLoaded()) return;
  if (pending_ && !pending_->IsComplete()) return;
  switch (phase_) {
    case kAP_ReadHeader:
      if (file_.Length() < 0) {
        Fail("[res] %s: the pak is not on the disc", GetName().c_str());
        return;
      }
      ReadHead(0, std::min<std::uint32_t>(std::uint32_t(file_.Length()), kFirstHeadRead));
      phase_ = kAP_ParseHeader;
      break;
    case kAP_ParseHeader:
      pending_.reset();
      ParseHeader();
      break;
    case kAP_ParseTable:
      pending_.reset();
      ParseTable();
      break;
    default:
      break;
  }
}

void CPakFile::ParseHeader() {
  SPakHead head;
  std::uint64_t needed = 0;
  bool exact = false;
  const auto result = ParsePakHead(std::span(head_.data(), headBytes_), head, &needed, &exact);
  const std::uint32_t length = std::uint32_t(file_.Length());
  switch (result) {
    case EPakHeadParse::kBadVersion:
      Fail("%s: Incompatible pak file version -- Current version is %x, you're using %x", GetName().c_str(),
           kPakVersion, head.version);
      return;
    case EPakHeadParse::kDamaged:
      Fail("[res] %s: the pak's head is damaged (a count or name length past the limits); it holds nothing",
           GetName().c_str());
      return;
    case EPakHeadParse::kNeedBytes: {
      if (needed > length) {
        Fail("[res] %s: the pak is cut off: its head needs %llu bytes, the file has %u; it holds nothing",
             GetName().c_str(), static_cast<unsigned long long>(needed), length);
        return;
      }
      // The names run past what was read: read on (doubling) until the table's end is known,
      // then exactly the missing bytes of the table.
      std::uint64_t want = exact ? needed : std::max<std::uint64_t>(needed, std::uint64_t(headBytes_) * 2);
      want = std::min<std::uint64_t>({want, length, kPakMaxHeadBytes});
      ReadHead(headBytes_, std::uint32_t(want));
      return;
    }
    case EPakHeadParse::kComplete:
      break;
  }
  named_ = std::move(head.named);
  tableOffset_ = head.tableOffset;
  count_ = head.count;
  phase_ = kAP_ParseTable;
  ParseTable();
}

void CPakFile::ParseTable() {
  SPackedPakTable table;
  PackPakTable(std::span(head_.data() + tableOffset_, std::size_t(count_) * 20), count_, (flags_ & kKeepIdList) != 0,
               table);
  if (table.refused != 0)
    std::fprintf(stderr, "[res] %s: %u resources refused, first %s: the table cannot hold it\n", GetName().c_str(),
                 table.refused, table.firstRefused.c_str());
  entries_ = std::move(table.entries);
  buckets_ = std::move(table.buckets);
  ids_ = std::move(table.ids);
  count_ = std::uint32_t(entries_.size());
  if (flags_ & kTableMayLiveInARAM) {
    const std::uint32_t bytes = std::uint32_t(RoundUp32(std::uint64_t(count_) * 11));
    const std::uint32_t address = bytes ? CARAMManager::Alloc(bytes, 0) : CARAMManager::InvalidAddress();
    if (CARAMManager::IsValidAddress(address)) {
      aramTable_ = address;
      std::vector<std::uint8_t> copy(bytes, 0);
      std::memcpy(copy.data(), entries_.data(), std::size_t(count_) * 11);
      CARAMManager::WaitForDMA(CARAMManager::DMAToARAM(copy.data(), address, bytes, false));
    }
  }
  head_.clear();
  head_.shrink_to_fit();
  phase_ = kAP_Loaded;
  ReportBytes();
}

void CPakFile::ReportBytes() {
  const std::int64_t bytes = std::int64_t(entries_.size() + count_) * 11 + std::int64_t(ids_.size()) * 4 +
                             std::int64_t(buckets_.size()) * 4;
  if (bytes != reportedBytes_) GameHeapAdjustExternalBytes(std::int32_t(bytes - reportedBytes_));
  reportedBytes_ = bytes;
}

const SObjectTag* CPakFile::GetNamedResource(const char* name) const {
  if (IsTableEvicted() || name == nullptr) return nullptr;
  for (const SPakNamedResource& n : named_)
    if (strcasecmp(n.name.c_str(), name) == 0) return &n.tag;
  return nullptr;
}

std::pair<const SPakEntry*, const SPakEntry*> CPakFile::Copies(std::uint32_t id, std::uint32_t hint) const {
  if (phase_ != kAP_Loaded || IsTableEvicted() || buckets_.size() != 257) return {nullptr, nullptr};
  const SPakEntry* begin = entries_.data() + buckets_[id & 0xFF];
  const SPakEntry* end = entries_.data() + buckets_[(id & 0xFF) + 1];
  const SPakEntry* at = hint >= buckets_[id & 0xFF] && hint < buckets_[(id & 0xFF) + 1] && entries_[hint].id == id
                            ? entries_.data() + hint
                            : std::lower_bound(begin, end, SPakEntry{id, 0, {}}, IdLess);
  const SPakEntry* last = at;
  while (last != end && last->id == id) ++last;
  return {at, last};
}

const SPakEntry* CPakFile::FindEntry(std::uint32_t id, std::uint32_t hint) const {
  auto [first, last] = Copies(id, hint);
  return first != last ? first : nullptr;
}

const SPakEntry* CPakFile::FindEntryNearest(std::uint32_t id, std::uint32_t hint) {
  auto [first, last] = Copies(id, hint);
  if (first == last) return nullptr;
  const SPakEntry* chosen = first;
  auto distance = [&](const SPakEntry* e) {
    const std::int64_t d = std::int64_t(e->Offset()) - lastReadEnd_;
    return d < 0 ? -d : d;
  };
  for (const SPakEntry* e = first + 1; e != last; ++e)
    if (distance(e) < distance(chosen)) chosen = e;
  lastReadEnd_ = std::int64_t(chosen->Offset()) + chosen->Size();
  return chosen;
}

const SPakEntry* CPakFile::FindEntryBehind(std::uint32_t id, std::uint32_t hint) {
  auto [first, last] = Copies(id, hint);
  if (first == last) return nullptr;
  const SPakEntry* chosen = first;
  std::int64_t d = lastReadEnd_ - std::int64_t(first->Offset());
  for (const SPakEntry* e = first + 1; e != last; ++e) {
    const std::int64_t d2 = lastReadEnd_ - std::int64_t(e->Offset());
    const bool better = d < 0 ? (d2 > 0 || d2 > d) : (0 < d2 && d2 < d);
    if (better) {
      chosen = e;
      d = d2;
    }
  }
  lastReadEnd_ = std::int64_t(chosen->Offset()) + chosen->Size();
  return chosen;
}

void CPakFile::EvictTable() {
  if (!(flags_ & kTableMayLiveInARAM) || !CARAMManager::IsValidAddress(aramTable_) || IsTableEvicted()) return;
  flags_ |= kTableEvicted;
  ids_ = {};
  entries_ = {};
  buckets_ = {};
  ReportBytes();
}

void CPakFile::RestoreTable() {
  if (!(flags_ & kTableMayLiveInARAM) || !IsTableEvicted()) return;
  const std::uint32_t bytes = std::uint32_t(RoundUp32(std::uint64_t(count_) * 11));
  std::vector<std::uint8_t> copy(bytes, 0);
  CARAMManager::WaitForDMA(CARAMManager::DMAFromARAM(aramTable_, copy.data(), bytes, false));
  entries_.resize(count_);
  std::memcpy(entries_.data(), copy.data(), std::size_t(count_) * 11);
  BucketPakEntries(entries_, buckets_);
  if (flags_ & kKeepIdList) {
    ids_.clear();
    for (const SPakEntry& e : entries_) ids_.push_back(e.id);
  }
  flags_ &= std::uint8_t(~kTableEvicted);
  ReportBytes();
}
