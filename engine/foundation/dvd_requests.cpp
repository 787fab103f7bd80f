#include "engine/foundation/dvd_requests.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <thread>

#include "aram/aram.hpp"
#include "dvd/dvd.hpp"
#include "engine/foundation/aram_manager.hpp"

namespace {

constexpr std::uint32_t kStagingChunk = 0x10000;
constexpr const char kAramPrefix[] = "aram:";

std::uint32_t RoundUp32(std::uint32_t n) { return (n + 31) & ~31u; }

bool ReadSwitch(const char* name) { return std::getenv(name) != nullptr; }

// Disc reads issued; written by the main thread, read by tests.
std::atomic<std::uint64_t> g_readsIssued{0};

// A state the read left after it ended in an error.
bool IsErrorState(std::int32_t state) { return state == kDVDStateFailed || state == kDVDStateNotDone; }

void NoteArrived(std::int32_t, DVDFileRecord*) {}

void FlushAll() { std::fflush(nullptr); }

struct AlignedFree {
  void operator()(std::uint8_t* p) const { std::free(p); }
};
using AlignedBuffer = std::unique_ptr<std::uint8_t, AlignedFree>;

AlignedBuffer MakeAligned(std::uint32_t size) {
  return AlignedBuffer(static_cast<std::uint8_t*>(std::aligned_alloc(32, RoundUp32(size ? size : 32))));
}

}  // namespace

bool DebugDvdEnabled() {
  static const bool on = ReadSwitch("ZK2_DEBUG_DVD");
  return on;
}

bool DebugAramEnabled() {
  static const bool on = ReadSwitch("ZK2_DEBUG_ARAM");
  return on;
}

// The staging of one "aram:" file. The DVD worker sets discReadDone (or readFailed) from its
// completion callback; the main thread reads them. ARAM completions run on the main thread.
struct SDvdStaging {
  DVDFileRecord record;
  CDvdFile* owner = nullptr;
  AlignedBuffer buffers[2];
  int current = 0;
  std::atomic<bool> aramCopyDone{true};
  std::atomic<bool> discReadDone{false};
  std::atomic<bool> readFailed{false};
  bool recordOpen = false;
  std::uint32_t total = 0;
  std::uint32_t readPosition = 0;
  std::uint32_t leftToRead = 0;
  std::uint32_t copied = 0;
  std::uint32_t leftToCopy = 0;

  static void ReadDone(std::int32_t result, DVDFileRecord* record) {
    auto* staging = static_cast<SDvdStaging*>(record->reserved1);
    if (result < 0 && result != -6) staging->readFailed.store(true, std::memory_order_release);
    staging->discReadDone.store(true, std::memory_order_release);
  }
  static void CopyDone(ARQueueRequest* request) {
    reinterpret_cast<SDvdStaging*>(request)->aramCopyDone.store(true, std::memory_order_release);
  }
};

namespace {

// Files waiting to be staged, in the order their CDvdFile objects were made; the front one is
// staging. Main thread only.
std::deque<CDvdFile*> g_stagingQueue;

}  // namespace

// ---- requests ----

CRealDvdRequest::CRealDvdRequest(const std::string& name, void* buffer, std::uint32_t roundedLength)
    : record_(std::make_unique<DVDFileRecord>()), name_(name), buffer_(buffer), length_(roundedLength) {}

CRealDvdRequest::~CRealDvdRequest() {
  if (!IsComplete()) {
    RequestCancel();
    WaitForCompletion();
  }
  DVDCloseFile(record_.get());
}

bool CRealDvdRequest::IsComplete() {
  const std::int32_t state = DVDRequestState(record_.get());
  if (state == kDVDStateDone || state == kDVDStateCancelled) return true;
  if (!IsErrorState(state)) return false;
  if (!failed_) {
    failed_ = true;
    if (buffer_) std::memset(buffer_, 0, length_);
    std::fprintf(stderr, "[dvd] read of %s (%u bytes at %u) failed; serving zeros\n", name_.c_str(), length_,
                 record_->offset);
  }
  return true;
}

void CRealDvdRequest::WaitForCompletion() {
  while (!IsComplete()) std::this_thread::yield();
}

void CRealDvdRequest::RequestCancel() { DVDAbortRead(record_.get(), nullptr); }

std::uint64_t CRealDvdRequest::ReadsIssued() { return g_readsIssued.load(); }
void CRealDvdRequest::NoteReadIssued() { g_readsIssued.fetch_add(1); }

bool CARAMDvdRequest::IsComplete() {
  if (transfer_ == -1) return true;
  if (CARAMManager::CheckDMA(transfer_)) transfer_ = -1;
  return transfer_ == -1;
}

void CARAMDvdRequest::WaitForCompletion() {
  if (transfer_ == -1) return;
  CARAMManager::WaitForDMA(transfer_);
  transfer_ = -1;
}

// ---- files ----

const char* CDvdFile::DiscPath(const char* name) {
  return std::strncmp(name, kAramPrefix, sizeof kAramPrefix - 1) == 0 ? name + sizeof kAramPrefix - 1 : name;
}

CDvdFile::CDvdFile(const char* name) : aram_(CARAMManager::InvalidAddress()), name_(name ? name : "") {
  const char* path = DiscPath(name_.c_str());
  entry_ = DVDPathToEntry(path);
  if (entry_ >= 0) {
    DVDFileRecord record;
    if (DVDOpenByEntry(entry_, &record)) {
      length_ = std::int32_t(record.fileLength);
      DVDCloseFile(&record);
    }
  }
  if (path != name_.c_str() && length_ >= 0) TryARAMFile();
}

CDvdFile::~CDvdFile() {
  // Take the file out of the queue before it starts; a file staging now finishes first.
  if (staged_ && !stagingDone_ && (g_stagingQueue.empty() || g_stagingQueue.front() != this)) {
    for (auto it = g_stagingQueue.begin(); it != g_stagingQueue.end(); ++it)
      if (*it == this) {
        g_stagingQueue.erase(it);
        break;
      }
    stagingDone_ = true;
  }
  while (staged_ && !stagingDone_) {
    IsARAMFileLoaded();
    std::this_thread::yield();
  }
  if (staging_ && staging_->recordOpen) DVDCloseFile(&staging_->record);
  staging_.reset();
  if (CARAMManager::IsValidAddress(aram_)) CARAMManager::Free(aram_, 0);
}

bool CDvdFile::FileExists(const char* path) {
  const char* discPath = DiscPath(path);
  const std::int32_t entry = DVDPathToEntry(discPath);
  if (entry < 0) {
    if (DebugDvdEnabled()) std::fprintf(stderr, "[dvd] FileExists(\"%s\") -> false\n", path);
    return false;
  }
  std::uint32_t size = 0;
  DVDFileRecord record;
  if (DVDOpenByEntry(entry, &record)) {
    size = record.fileLength;
    DVDCloseFile(&record);
  }
  if (DebugDvdEnabled()) {
    std::fprintf(stderr, "[dvd] FileExists(\"%s\") -> true, %u bytes (entry %d)\n", path, size, entry);
    if (size == 0)
      std::fprintf(stderr,
                   "[dvd]   ^ non-zero entry but zero length: the FST entry resolved to nothing readable, which is a "
                   "disc problem, not a lookup problem.\n");
  }
  return true;
}

void CDvdFile::Seek(std::int32_t offset, int mode) {
  if (mode == 0) position_ = offset;
  else if (mode == 1) position_ += offset;
  else if (mode == 2) position_ = length_ + offset;
}

void CDvdFile::WaitForStaging() {
  while (staging_) {
    IsARAMFileLoaded();
    std::this_thread::yield();
  }
}

std::unique_ptr<CDvdRequest> CDvdFile::AsyncSeekRead(void* buffer, std::uint32_t length, int mode, std::int32_t offset) {
  WaitForStaging();
  Seek(offset, mode);
  const std::uint32_t rounded = RoundUp32(length);
  std::unique_ptr<CDvdRequest> request;
  if (staged_) {
    request = std::make_unique<CARAMDvdRequest>(
        CARAMManager::DMAFromARAM(aram_ + std::uint32_t(position_), buffer, rounded, false));
    if (DebugDvdEnabled()) {
      std::fprintf(stderr, "[dvd] AsyncSeekRead(%s): ARAM path, len=%u off=%d -> CARAMDvdRequest %p\n", name_.c_str(),
                   length, position_, static_cast<void*>(request.get()));
      FlushAll();
    }
  } else {
    auto real = std::make_unique<CRealDvdRequest>(name_, buffer, rounded);
    DVDFileRecord& record = real->Record();
    const bool opened = DVDOpenByEntry(entry_, &record);
    if (DebugDvdEnabled()) {
      std::fprintf(stderr, "[dvd] AsyncSeekRead(%s): DVD path, entry=%d len=%u off=%d roundLen=%u fastOpen=%d buf=%p align32=%d\n",
                   name_.c_str(), entry_, length, position_, rounded, opened ? 1 : 0, buffer,
                   (reinterpret_cast<std::uintptr_t>(buffer) & 31) == 0 ? 1 : 0);
      FlushAll();
    }
    CRealDvdRequest::NoteReadIssued();
    if (opened) {
      DVDReadAsync(&record, buffer, std::int32_t(rounded), position_, NoteArrived);
    } else {
      record.state.store(kDVDStateFailed);  // nothing to read: completes as a failed read
    }
    if (DebugDvdEnabled()) {
      std::fprintf(stderr, "[dvd] AsyncSeekRead(%s): issued; cb.state=%d userData=%p\n", name_.c_str(),
                   DVDRequestState(&record), record.reserved1);
      FlushAll();
    }
    request = std::move(real);
  }
  position_ = std::min<std::int64_t>(std::int64_t(position_) + rounded, length_) ;
  return request;
}

void CDvdFile::SyncSeekRead(void* buffer, std::uint32_t length, int mode, std::int32_t offset) {
  WaitForStaging();
  Seek(offset, mode);
  const std::uint32_t rounded = RoundUp32(length);
  if (staged_) {
    CARAMManager::WaitForDMA(CARAMManager::DMAFromARAM(aram_ + std::uint32_t(position_), buffer, rounded, false));
  } else {
    CRealDvdRequest request(name_, buffer, rounded);
    CRealDvdRequest::NoteReadIssued();
    if (DVDOpen(DiscPath(name_.c_str()), &request.Record())) {
      DVDReadAsync(&request.Record(), buffer, std::int32_t(rounded), position_, NoteArrived);
    } else {
      request.Record().state.store(kDVDStateFailed);
    }
    request.WaitForCompletion();
  }
  position_ = std::min<std::int64_t>(std::int64_t(position_) + rounded, length_);
}

// ---- staging ----

void CDvdFile::TryARAMFile() {
  const std::uint32_t address = CARAMManager::Alloc(std::uint32_t(length_), 0);
  if (!CARAMManager::IsValidAddress(address)) {
    std::fprintf(stderr,
                 "[aram] TryARAMFile(%s): CARAMManager::Alloc(%d) FAILED - this pak will not be staged, and "
                 "IsARAMFileLoaded will answer true from the start.\n",
                 name_.c_str(), length_);
    FlushAll();
    return;
  }
  aram_ = address;
  staging_ = std::make_unique<SDvdStaging>();
  staging_->owner = this;
  staging_->total = staging_->leftToRead = staging_->leftToCopy = std::uint32_t(length_);
  staged_ = true;
  if (DebugAramEnabled()) {
    std::fprintf(stderr, "[aram] TryARAMFile(%s): alloc %p ok, %d bytes; queued for staging.\n", name_.c_str(),
                 static_cast<void*>(ARPointerOfOffset(aram_)), length_);
    FlushAll();
  }
  const bool wasEmpty = g_stagingQueue.empty();
  g_stagingQueue.push_back(this);
  if (wasEmpty) StartARAMFileLoad();
}

void CDvdFile::StartARAMFileLoad() {
  SDvdStaging& s = *staging_;
  s.buffers[0] = MakeAligned(kStagingChunk);
  s.buffers[1] = MakeAligned(kStagingChunk);
  const std::uint32_t first = std::min<std::uint32_t>(s.total, kStagingChunk);
  s.leftToRead -= first;
  s.readPosition = first;
  const bool opened = DVDOpen(DiscPath(name_.c_str()), &s.record);
  s.recordOpen = opened;
  s.record.reserved1 = &s;
  if (DebugAramEnabled()) {
    std::fprintf(stderr, "[aram] StartARAMFileLoad(%s): DVDOpen(\"%s\") -> %d, first read %d bytes at 0, buf0=%p align32=%d\n",
                 name_.c_str(), DiscPath(name_.c_str()), opened ? 1 : 0, std::int32_t(first),
                 static_cast<void*>(s.buffers[0].get()), (reinterpret_cast<std::uintptr_t>(s.buffers[0].get()) & 31) == 0);
    FlushAll();
  }
  if (!opened) {
    s.readFailed.store(true);
    s.discReadDone.store(true);
    return;
  }
  CRealDvdRequest::NoteReadIssued();
  DVDReadAsync(&s.record, s.buffers[0].get(), std::int32_t(RoundUp32(first)), 0, SDvdStaging::ReadDone);
  if (DebugAramEnabled()) {
    std::fprintf(stderr, "[aram] StartARAMFileLoad(%s): DVDReadAsync issued, cb.state=%d userData=%p\n", name_.c_str(),
                 DVDRequestState(&s.record), s.record.reserved1);
    FlushAll();
  }
}

bool CDvdFile::IsARAMFileLoaded() {
  if (!staged_) return true;
  if (DebugAramEnabled()) {
    char line[256];
    const SDvdStaging* s = staging_.get();
    std::snprintf(line, sizeof line, "[aram] %s: popped=%d aramIRQ=%d dvdIRQ=%d bufferLen=%d curBufferLen=%d fileSize2=%u -> loaded=%d\n",
                  name_.c_str(), stagingDone_ ? 1 : 0, s ? int(s->aramCopyDone.load()) : -1,
                  s ? int(s->discReadDone.load()) : -1, s ? std::int32_t(s->leftToCopy) : 0,
                  s ? std::int32_t(s->leftToRead) : 0, s ? s->readPosition : 0u, stagingDone_ ? 1 : 0);
    if (lastAramLine_ != line) {
      lastAramLine_ = line;
      std::fputs(line, stderr);
      FlushAll();
    }
  }
  if (!stagingDone_) {
    ARDeliverCompletions();
    SDvdStaging& s = *staging_;
    if (s.aramCopyDone.load(std::memory_order_acquire) && s.discReadDone.load(std::memory_order_acquire)) {
      if (s.readFailed.load()) {
        StopStaging("a disc read failed");
        return true;
      }
      if (s.recordOpen) DVDCloseFile(&s.record);
      s.recordOpen = false;
      StageNextChunk();
    }
    return false;
  }
  if (staging_) {
    if (staging_->recordOpen) DVDCloseFile(&staging_->record);
    staging_.reset();
  }
  return true;
}

void CDvdFile::StageNextChunk() {
  SDvdStaging& s = *staging_;
  if (s.leftToCopy == 0) {
    FinishARAMStaging();
    return;
  }
  const std::uint32_t n = std::min(s.leftToCopy, kStagingChunk);
  s.aramCopyDone.store(false);
  ARTransfer(reinterpret_cast<ARQueueRequest*>(&s), 0, 0, 0, reinterpret_cast<std::uintptr_t>(s.buffers[s.current].get()),
             aram_ + s.copied, RoundUp32(n), SDvdStaging::CopyDone);
  s.copied += n;
  s.leftToCopy -= n;
  s.current ^= 1;
  if (s.leftToRead != 0) {
    const std::uint32_t next = std::min(s.leftToRead, kStagingChunk);
    s.discReadDone.store(false);
    s.recordOpen = DVDOpenByEntry(entry_, &s.record);
    s.record.reserved1 = &s;
    if (!s.recordOpen) {
      s.readFailed.store(true);
      s.discReadDone.store(true);
      return;
    }
    CRealDvdRequest::NoteReadIssued();
    DVDReadAsync(&s.record, s.buffers[s.current].get(), std::int32_t(RoundUp32(next)), std::int32_t(s.readPosition),
                 SDvdStaging::ReadDone);
    s.readPosition += next;
    s.leftToRead -= next;
  }
}

void CDvdFile::FinishARAMStaging() {
  stagingDone_ = true;
  if (!g_stagingQueue.empty() && g_stagingQueue.front() == this) g_stagingQueue.pop_front();
  if (!g_stagingQueue.empty()) g_stagingQueue.front()->StartARAMFileLoad();
}

void CDvdFile::StopStaging(const char* why) {
  std::fprintf(stderr, "[dvd] staging of %s into ARAM stopped: %s; the file is read from the disc\n", name_.c_str(), why);
  FlushAll();
  ARDeliverCompletions();
  while (!staging_->aramCopyDone.load()) ARDeliverCompletions();
  CARAMManager::Free(aram_, 0);
  aram_ = CARAMManager::InvalidAddress();
  staged_ = false;
  FinishARAMStaging();
  if (staging_->recordOpen) DVDCloseFile(&staging_->record);
  staging_.reset();
}
