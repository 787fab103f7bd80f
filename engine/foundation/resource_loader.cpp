#include "engine/foundation/resource_loader.hpp"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <strings.h>
#include <thread>

#include "aram/aram.hpp"
#include "engine/foundation/game_allocator.hpp"
#include "platform/crash_handler.hpp"
#include "platform/vr/cannon_repair_interim.hpp"

namespace {

std::uint32_t RoundUp32(std::uint32_t n) { return (n + 31) & ~31u; }

// The id of the last reported miss; main thread only.
std::uint32_t g_lastMissingId = 0xFFFFFFFFu;
bool g_anyMissing = false;
MissingResourceObserver g_missingObserver = nullptr;
void* g_missingObserverUser = nullptr;

void FreeBlockBuffer(std::uint8_t* buffer) { FreeResourceBuffer(buffer); }

std::string PakFileName(const char* name) { return std::string(name ? name : "") + ".pak"; }

}  // namespace

std::uint8_t* AllocResourceBuffer(std::uint32_t size) {
  static const CAllocCallStack label{0, "CResourceLoader", "resource data"};
  return static_cast<std::uint8_t*>(GameHeapAlloc(RoundUp32(size ? size : 32), 0, 0, 0, &label));
}

void FreeResourceBuffer(std::uint8_t* buffer) {
  if (buffer) GameHeapFree(buffer);
}

std::uint8_t* MakeMissingResourceBuffer() {
  std::uint8_t* buffer = AllocResourceBuffer(kMissingResourceBytes);
  if (buffer) std::memset(buffer, 0, kMissingResourceBytes);
  return buffer;
}

void ReportMissingResource(const SObjectTag& tag, const char* operation) {
  if (g_anyMissing && tag.id == g_lastMissingId) return;
  g_anyMissing = true;
  g_lastMissingId = tag.id;
  const char t[4] = {char(tag.type >> 24), char(tag.type >> 16), char(tag.type >> 8), char(tag.type)};
  RecordCrumb("missing resource %08x type '%c%c%c%c' (%s)", tag.id, t[0], t[1], t[2], t[3], operation);
  std::fprintf(stderr, "[res] %s: %08x is in no loaded pak (type '%c%c%c%c'); serving an empty resource\n", operation,
               tag.id, t[0], t[1], t[2], t[3]);
  if (g_missingObserver) g_missingObserver(tag, operation, g_missingObserverUser);
}

void SetMissingResourceObserver(MissingResourceObserver observer, void* user) {
  g_missingObserver = observer;
  g_missingObserverUser = user;
}

void ResetMissingResourceReport() {
  g_anyMissing = false;
  g_lastMissingId = 0xFFFFFFFFu;
}

// ---- buffered requests ----

CBufferedDvdRequest::CBufferedDvdRequest(std::unique_ptr<CDvdRequest> request, std::uint8_t* ownedData)
    : request_(std::move(request)), ownsData_(ownedData != nullptr), data_(ownedData),
      mediaKind_(request_ ? request_->MediaKind() : 1) {}

CBufferedDvdRequest::CBufferedDvdRequest(SReadBlock* block, std::uint32_t offsetInBlock)
    : block_(block), data_(block->buffer.get() + offsetInBlock), mediaKind_(block->request->MediaKind()) {
  ++block_->useAndCancelled;
}

CBufferedDvdRequest::~CBufferedDvdRequest() {
  ReleaseBlock();
  if (ownsData_) FreeResourceBuffer(data_);
}

void CBufferedDvdRequest::ReleaseBlock() {
  if (!block_) return;
  SReadBlock* block = block_;
  block_ = nullptr;
  block->loader->ReleaseBlock(block);
}

void CBufferedDvdRequest::WaitForCompletion() {
  if (CDvdRequest* r = Request()) r->WaitForCompletion();
}

bool CBufferedDvdRequest::IsComplete() {
  CDvdRequest* r = Request();
  return r == nullptr || r->IsComplete();
}

void CBufferedDvdRequest::RequestCancel() {
  if (!block_) {
    if (request_) request_->RequestCancel();
    return;
  }
  if (block_->Uses() >= 2) {
    ReleaseBlock();
    data_ = nullptr;
    return;
  }
  block_->useAndCancelled |= 0x10000;
  block_->request->RequestCancel();
  if (block_->request->IsComplete()) {
    ReleaseBlock();
    data_ = nullptr;
  }
}

// ---- paks ----

CResourceLoader::~CResourceLoader() {
  PortCannonRepair::ResetCache();
  for (auto& pak : loading_)
    while (!pak->IsLoaded()) {
      pak->Pump();
      ARDeliverCompletions();
      std::this_thread::yield();
    }
  loading_.clear();
  discPaks_.clear();
  aramPaks_.clear();
  for (auto& block : blocks_)
    if (block->request) block->request->WaitForCompletion();
  blocks_.clear();
}

void CResourceLoader::AddPakFile(const char* name, bool keepIdList, bool tableMayLiveInARAM) {
  const std::string file = PakFileName(name);
  if (!CDvdFile::FileExists(file.c_str())) return;
  loading_.push_back(std::make_unique<CPakFile>(file.c_str(), keepIdList, tableMayLiveInARAM));
}

void CResourceLoader::PumpPakLoads() {
  bool discPakUnfinished = false;
  for (auto it = loading_.begin(); it != loading_.end();) {
    CPakFile& pak = **it;
    const bool aram = (pak.Flags() & CPakFile::kARAMFile) != 0;
    if (aram || !discPakUnfinished) pak.Pump();
    if (pak.IsLoaded()) {
      Loaded(aram ? aramPaks_ : discPaks_, std::move(*it));
      it = loading_.erase(it);
      continue;
    }
    if (!aram) discPakUnfinished = true;
    ++it;
  }
}

void CResourceLoader::Loaded(PakList& list, std::unique_ptr<CPakFile> pak) {
  const std::vector<SPakEntry>& entries = pak->Entries();
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    auto [at, added] = holders_.emplace(entries[i].id, SHolder{pak.get(), i});
    if (!added && at->second.pak != pak.get()) at->second.pak = nullptr;
  }
  list.push_back(std::move(pak));
}

void CResourceLoader::Forget(CPakFile* pak) {
  // Ids that several paks held keep asking every pak.
  std::erase_if(holders_, [&](const auto& item) { return item.second.pak == pak; });
}

void CResourceLoader::ForgetLookup() {
  currentDiscPak_ = nullptr;
  lastId_ = 0xFFFFFFFFu;
  lastEntry_ = nullptr;
  lastPak_ = nullptr;
}

void CResourceLoader::RemovePakFile(const char* name) {
  const std::string file = PakFileName(name);
  ForgetLookup();
  for (PakList* list : {&aramPaks_, &discPaks_})
    for (auto it = list->begin(); it != list->end(); ++it)
      if (strcasecmp((*it)->GetName().c_str(), file.c_str()) == 0) {
        Forget(it->get());
        list->erase(it);
        return;
      }
  for (auto it = loading_.begin(); it != loading_.end(); ++it)
    if (strcasecmp((*it)->GetName().c_str(), file.c_str()) == 0) {
      CPakFile* wanted = it->get();
      for (;;) {
        PumpPakLoads();
        for (PakList* list : {&aramPaks_, &discPaks_})
          for (auto done = list->begin(); done != list->end(); ++done)
            if (done->get() == wanted) {
              Forget(wanted);
              list->erase(done);
              return;
            }
        ARDeliverCompletions();
        std::this_thread::yield();
      }
    }
}

void CResourceLoader::ReloadAllPaks(void (*callback)(void* user), void* user) {
  PortCannonRepair::ResetCache();
  ForgetLookup();
  struct SRecord {
    PakList* list;
    std::string name;
    bool keepIds;
    bool tableInAram;
  };
  std::vector<SRecord> records;
  for (PakList* list : {&aramPaks_, &discPaks_, &loading_}) {
    for (auto& pak : *list)
      records.push_back({list, pak->GetName(), (pak->Flags() & CPakFile::kKeepIdList) != 0,
                         (pak->Flags() & CPakFile::kTableMayLiveInARAM) != 0});
    list->clear();
  }
  holders_.clear();
  if (callback) callback(user);
  for (const SRecord& r : records) {
    auto pak = std::make_unique<CPakFile>(r.name.c_str(), r.keepIds, r.tableInAram);
    while (!pak->IsLoaded()) {
      pak->Pump();
      ARDeliverCompletions();
      std::this_thread::yield();
    }
    // A pak that finished loading goes back to the list it was in, or to its finished list.
    PakList* list = r.list != &loading_ ? r.list : ((pak->Flags() & CPakFile::kARAMFile) ? &aramPaks_ : &discPaks_);
    Loaded(*list, std::move(pak));
  }
  currentDiscPak_ = discPaks_.empty() ? nullptr : discPaks_.back().get();
}

CPakFile* CResourceLoader::GetPak(std::size_t index) const {
  for (const PakList* list : {&aramPaks_, &discPaks_}) {
    if (index < list->size()) return std::next(list->begin(), std::ptrdiff_t(index))->get();
    index -= list->size();
  }
  return nullptr;
}

CPakFile* CResourceLoader::GetLoadingPak(std::size_t index) const {
  return index < loading_.size() ? std::next(loading_.begin(), std::ptrdiff_t(index))->get() : nullptr;
}

const SObjectTag* CResourceLoader::GetNamedResource(const char* name) const {
  for (const PakList* list : {&aramPaks_, &discPaks_})
    for (const auto& pak : *list)
      if (const SObjectTag* tag = pak->GetNamedResource(name)) return tag;
  return nullptr;
}

std::vector<SPakNamedResource> CResourceLoader::ListNamedResources() const {
  std::vector<SPakNamedResource> all;
  for (const PakList* list : {&aramPaks_, &discPaks_})
    for (const auto& pak : *list)
      if (!pak->IsTableEvicted()) all.insert(all.end(), pak->NamedResources().begin(), pak->NamedResources().end());
  return all;
}

// ---- lookups ----

CPakFile* CResourceLoader::FindPakForId(std::uint32_t id) {
  const auto held = holders_.find(id);
  if (held == holders_.end()) {
    // No pak holds it; the first disc pak asked would have taken the prefer-behind flag.
    if (!discPaks_.empty()) preferBehind_ = false;
    return nullptr;
  }
  auto record = [&](CPakFile* pak, const SPakEntry* entry) {
    lastId_ = id;
    lastEntry_ = entry;
    lastPak_ = pak;
  };
  // A disc pak answers with the copy nearest the last read, or behind it when the flag is set;
  // the flag goes with the first disc pak asked, whether it holds the id or not.
  auto askDisc = [&](CPakFile* pak, std::uint32_t hint = CPakFile::kNoHint) -> bool {
    const bool behind = preferBehind_;
    preferBehind_ = false;
    const SPakEntry* entry = behind ? pak->FindEntryBehind(id, hint) : pak->FindEntryNearest(id, hint);
    if (!entry) return false;
    record(pak, entry);
    currentDiscPak_ = pak;
    return true;
  };
  if (CPakFile* pak = held->second.pak) {
    const std::uint32_t hint = held->second.index;
    if (pak->Flags() & CPakFile::kARAMFile) {
      const SPakEntry* entry = pak->FindEntry(id, hint);
      if (entry) record(pak, entry);
      else if (!discPaks_.empty()) preferBehind_ = false;
      return entry ? pak : nullptr;
    }
    CPakFile* first = currentDiscPak_ ? currentDiscPak_ : discPaks_.front().get();
    if (first != pak) preferBehind_ = false;
    return askDisc(pak, hint) ? pak : nullptr;
  }
  for (auto& pak : aramPaks_)
    if (const SPakEntry* entry = pak->FindEntry(id)) {
      record(pak.get(), entry);
      return pak.get();
    }
  if (currentDiscPak_ && askDisc(currentDiscPak_)) return currentDiscPak_;
  for (auto& pak : discPaks_)
    if (pak.get() != currentDiscPak_ && askDisc(pak.get())) return pak.get();
  return nullptr;
}

CPakFile* CResourceLoader::FindPakPreferBehind(const SObjectTag& tag) {
  preferBehind_ = false;
  CPakFile* pak = FindPakForId(tag.id);
  preferBehind_ = true;
  return pak;
}

const SPakEntry* CResourceLoader::Lookup(std::uint32_t id, CPakFile** pak) {
  *pak = FindPakForId(id);
  return *pak ? lastEntry_ : nullptr;
}

bool CResourceLoader::ResourceExists(const SObjectTag& tag) { return FindPakForId(tag.id) != nullptr; }

std::uint32_t CResourceLoader::GetResourceTypeById(std::uint32_t id) {
  CPakFile* pak;
  const SPakEntry* entry = Lookup(id, &pak);
  return entry ? entry->Type() : 0;
}

std::uint32_t CResourceLoader::GetResourceSize(const SObjectTag& tag) {
  CPakFile* pak;
  const SPakEntry* entry = Lookup(tag.id, &pak);
  return entry ? entry->Size() : 0;
}

std::uint32_t CResourceLoader::GetResourceOffset(const SObjectTag& tag) {
  CPakFile* pak;
  const SPakEntry* entry = Lookup(tag.id, &pak);
  return entry ? entry->Offset() : 0;
}

bool CResourceLoader::IsResourceCompressed(const SObjectTag& tag) {
  CPakFile* pak;
  const SPakEntry* entry = Lookup(tag.id, &pak);
  return entry && entry->IsCompressed();
}

// ---- reads ----

std::unique_ptr<CBufferedDvdRequest> CResourceLoader::LoadResourceAsync(const SObjectTag& tag) {
  CPakFile* pak;
  const SPakEntry* found = Lookup(tag.id, &pak);
  if (!found) {
    ReportMissingResource(tag, "LoadResourceAsync");
    return std::make_unique<CBufferedDvdRequest>(std::make_unique<CPortMissingDvdRequest>(), MakeMissingResourceBuffer());
  }
  const SPakEntry entry = *found;
  const std::uint32_t offset = entry.Offset(), size = entry.Size();
  CDvdFile* file = &pak->File();
  for (auto& block : blocks_)
    if (block->file == file && !block->Cancelled() && block->offset <= offset &&
        std::uint64_t(offset) + size <= std::uint64_t(block->offset) + block->size)
      return std::make_unique<CBufferedDvdRequest>(block.get(), offset - block->offset);
  if (entry.ReadAhead() == 0) {
    std::uint8_t* buffer = AllocResourceBuffer(size);
    return std::make_unique<CBufferedDvdRequest>(file->AsyncSeekRead(buffer, size, 0, std::int32_t(offset)), buffer);
  }
  auto block = std::make_unique<SReadBlock>();
  block->size = size + entry.ReadAhead();
  block->buffer = {AllocResourceBuffer(block->size), FreeBlockBuffer};
  block->file = file;
  block->offset = offset;
  block->loader = this;
  block->request = file->AsyncSeekRead(block->buffer.get(), block->size, 0, std::int32_t(offset));
  SReadBlock* raw = block.get();
  blocks_.push_back(std::move(block));
  return std::make_unique<CBufferedDvdRequest>(raw, 0);
}

void CResourceLoader::ReleaseBlock(SReadBlock* block) {
  if (block->Uses() > 0) --block->useAndCancelled;
  if (block->Uses() != 0) return;
  for (auto it = blocks_.begin(); it != blocks_.end(); ++it)
    if (it->get() == block) {
      blocks_.erase(it);  // the request's destructor cancels and waits for a read still running
      return;
    }
}

std::unique_ptr<CDvdRequest> CResourceLoader::LoadResourceAsync(const SObjectTag& tag, void* buffer) {
  CPakFile* pak;
  const SPakEntry* entry = Lookup(tag.id, &pak);
  if (!entry) {
    ReportMissingResource(tag, "LoadResourceAsync(extBuf)");
    return std::make_unique<CPortMissingDvdRequest>();
  }
  return pak->File().AsyncSeekRead(buffer, entry->Size(), 0, std::int32_t(entry->Offset()));
}

std::unique_ptr<CDvdRequest> CResourceLoader::LoadResourcePartAsync(const SObjectTag& tag, std::uint32_t offset,
                                                                    std::uint32_t length, void* buffer) {
  CPakFile* pak;
  const SPakEntry* entry = Lookup(tag.id, &pak);
  if (!entry) {
    ReportMissingResource(tag, "LoadResourcePartAsync");
    if (buffer) std::memset(buffer, 0, length);
    return std::make_unique<CPortMissingDvdRequest>();
  }
  return pak->File().AsyncSeekRead(buffer, length, 0, std::int32_t(entry->Offset() + offset));
}

std::unique_ptr<CInputStream> CResourceLoader::StreamOver(const SPakEntry& entry, std::uint8_t* data, bool owned) {
  auto memory = std::make_unique<CMemoryInStream>(data, std::int32_t(entry.Size()), !owned);
  if (!entry.IsCompressed()) return memory;
  const std::uint32_t uncompressed = memory->ReadU32();
  const std::uint32_t compressed = memory->Remaining();
  return std::make_unique<CLZOInputStream>(SInputStreamHandle{true, memory.release()}, compressed, uncompressed);
}

std::unique_ptr<CInputStream> CResourceLoader::LoadNewResourceSync(const SObjectTag& tag, void* buffer) {
  CPakFile* pak;
  const SPakEntry* found = Lookup(tag.id, &pak);
  if (!found) {
    ReportMissingResource(tag, "LoadNewResourceSync");
    if (buffer) {
      std::memset(buffer, 0, kMissingResourceBytes);
      return std::make_unique<CMemoryInStream>(buffer, std::int32_t(kMissingResourceBytes), true);
    }
    return std::make_unique<CMemoryInStream>(MakeMissingResourceBuffer(), std::int32_t(kMissingResourceBytes), false);
  }
  const SPakEntry entry = *found;
  auto* data = buffer ? static_cast<std::uint8_t*>(buffer) : AllocResourceBuffer(entry.Size());
  pak->File().SyncSeekRead(data, entry.Size(), 0, std::int32_t(entry.Offset()));
  return StreamOver(entry, data, buffer == nullptr);
}

std::uint8_t* CResourceLoader::ReadResourceSync(const SObjectTag& tag, std::uint32_t* size) {
  CPakFile* pak;
  const SPakEntry* found = Lookup(tag.id, &pak);
  if (!found) {
    ReportMissingResource(tag, "ReadResourceSync");
    *size = 0;
    return MakeMissingResourceBuffer();
  }
  const SPakEntry entry = *found;
  std::uint8_t* data = AllocResourceBuffer(entry.Size());
  pak->File().SyncSeekRead(data, entry.Size(), 0, std::int32_t(entry.Offset()));
  *size = entry.Size();
  return data;
}

std::unique_ptr<CInputStream> CResourceLoader::LoadResourceFromBuffer(const SObjectTag& tag, void* buffer) {
  CPakFile* pak;
  const SPakEntry* found = Lookup(tag.id, &pak);
  if (!found) {
    ReportMissingResource(tag, "LoadResourceFromBuffer");
    return std::make_unique<CMemoryInStream>(buffer, 0, true);
  }
  return StreamOver(*found, static_cast<std::uint8_t*>(buffer), false);
}
