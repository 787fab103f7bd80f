// File records, their requests and the one read worker: requests run strictly in queue order,
// completions are called on the worker without its lock, and cancel and close never wait on
// the thread that calls them.

#include "dvd/dvd_state.hpp"
#include "parking.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>

namespace ruvive::dvd::impl {

namespace {

std::atomic<bool> g_hook_fired{false};

struct Worker {
  std::mutex mutex;
  std::condition_variable finished;
  std::deque<DVDFileRecord*> queue;
  // The queue's length and the stop request, published sequentially consistent for the worker's
  // parking place: a request costs the caller no system call unless the worker sleeps.
  std::atomic<size_t> queued{0};
  std::atomic<bool> stop_requested{false};
  Parking park;
  DVDFileRecord* current = nullptr;
  // Written under the mutex; the worker looks at it without the lock after each read and takes
  // the lock only when its record is the one to cancel.
  std::atomic<DVDFileRecord*> cancel_target{nullptr};
  bool running = false;
  bool stopping = false;
  std::thread thread;
  std::thread::id id;
};

Worker& worker() {
  static Worker w;
  return w;
}

bool on_worker() { return std::this_thread::get_id() == worker().id; }

// The worker's lock guards a few pointer moves. A caller handing over a request just as the
// worker finishes the last one would otherwise sleep on the lock and make the worker pay for a
// wake-up: look again for a moment first.
void lock_soon(std::unique_lock<std::mutex>& lock) {
  for (int i = 0; i < 64; ++i) {
    if (lock.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  lock.lock();
}

int32_t state_of(int32_t result) {
  if (result == -6) return kDVDStateCancelled;
  if (result == -2) return kDVDStateNotDone;
  if (result < 0) return kDVDStateFailed;
  return kDVDStateDone;
}

void complete(DVDFileRecord* r, int32_t result, uint32_t transferred) {
  r->transferred.store(transferred, std::memory_order_relaxed);
  r->state.store(state_of(result), std::memory_order_release);
  if (r->callback) r->callback(result, r);
}

void complete_cancelled(DVDFileRecord* r) { complete(r, -6, 0); }

void forward_to_user(int32_t result, DVDFileRecord* r) {
  if (r->userCallback) r->userCallback(result, r);
}

CommandDataBase* source_of(DVDFileRecord* r) { return r->dataSource ? r->dataSource : state().whole_disc; }

// B step 5.
int32_t full_read(CommandDataBase* src, void* buffer, int32_t length, int32_t offset, uint32_t* transferred) {
  *transferred = 0;
  if (!src || !buffer || length < 0 || offset < 0) return -1;
  if (length == 0) return 0;
  if (src->seek(offset, 0) < 0) return -1;
  int64_t total = 0;
  bool previous_zero = false;
  auto* out = static_cast<uint8_t*>(buffer);
  while (total < length) {
    int64_t n = src->read(out + total, length - total);
    if (n < 0) return -1;
    if (n > 0) {
      total += n;
      previous_zero = false;
      continue;
    }
    int64_t size = src->seek(0, 2);
    if (size >= 0 && offset + total >= size) break;
    if (size < 0 || previous_zero) return -1;
    previous_zero = true;
    if (src->seek(offset + total, 0) != offset + total) return -1;
  }
  *transferred = uint32_t(total);
  return int32_t(total);
}

// B steps 4 to 6.
void carry_out(DVDFileRecord* r) {
  CommandDataBase* src = source_of(r);
  int32_t result;
  uint32_t transferred = 0;
  if (r->command == 2) {
    result = src && src->seek(r->offset, 0) >= 0 ? 0 : -1;
  } else {
    result = full_read(src, r->buffer, int32_t(r->length), int32_t(r->offset), &transferred);
  }
  Worker& w = worker();
  if (w.cancel_target.load(std::memory_order_acquire) == r) {
    std::lock_guard lock(w.mutex);
    if (w.cancel_target.load(std::memory_order_relaxed) == r) {
      w.cancel_target.store(nullptr, std::memory_order_relaxed);
      result = -6;
      transferred = 0;
    }
  }
  complete(r, result, transferred);
}

void worker_main() {
  Worker& w = worker();
  for (;;) {
    w.park.wait([&] { return w.queued.load() != 0 || w.stop_requested.load(); });
    std::unique_lock lock(w.mutex, std::defer_lock);
    lock_soon(lock);
    while (!w.stopping && !w.queue.empty()) {
      DVDFileRecord* r = w.queue.front();
      w.queue.pop_front();
      w.queued.store(w.queue.size());
      w.current = r;
      r->state.store(kDVDStateBusy, std::memory_order_release);
      lock.unlock();
      carry_out(r);
      lock_soon(lock);
      w.current = nullptr;
      if (w.cancel_target.load(std::memory_order_relaxed) == r) w.cancel_target.store(nullptr, std::memory_order_relaxed);
      w.finished.notify_all();
    }
    if (w.stopping) return;
  }
}

void queue_request(DVDFileRecord* r, uint32_t command, void* buffer, uint32_t length, uint32_t offset, DVDCallback cb) {
  r->command = command;
  r->buffer = buffer;
  r->length = length;
  r->offset = offset;
  r->transferred.store(0, std::memory_order_relaxed);
  r->callback = cb;
  r->state.store(kDVDStateBusy, std::memory_order_release);
  Worker& w = worker();
  std::unique_lock lock(w.mutex, std::defer_lock);
  lock_soon(lock);
  if (w.running && !w.stopping) {
    r->state.store(kDVDStateQueued, std::memory_order_release);
    w.queue.push_back(r);
    w.queued.store(w.queue.size());
    lock.unlock();
    w.park.wake();
    return;
  }
  w.current = r;
  r->state.store(kDVDStateBusy, std::memory_order_release);
  lock.unlock();
  carry_out(r);
  lock.lock();
  if (w.current == r) w.current = nullptr;
  if (w.cancel_target.load(std::memory_order_relaxed) == r) w.cancel_target.store(nullptr, std::memory_order_relaxed);
  lock.unlock();
  w.finished.notify_all();
}

// C.
void wait_for(DVDFileRecord* r) {
  Worker& w = worker();
  // Most reads finish within a few microseconds: look for a while before sleeping, so that the
  // worker's completion does not have to wake this thread.
  const auto until = std::chrono::steady_clock::now() + Parking::kDefaultSpin;
  do {
    const int32_t st = r->state.load(std::memory_order_acquire);
    if (st != kDVDStateBusy && st != kDVDStateQueued) break;
  } while (std::chrono::steady_clock::now() < until);
  std::unique_lock lock(w.mutex);
  w.finished.wait(lock, [&] {
    if (!w.running) return true;
    int32_t st = r->state.load(std::memory_order_acquire);
    return st != kDVDStateBusy && st != kDVDStateQueued && w.current != r;
  });
}

bool take_from_queue(Worker& w, DVDFileRecord* r) {
  for (auto it = w.queue.begin(); it != w.queue.end(); ++it) {
    if (*it == r) {
      w.queue.erase(it);
      w.queued.store(w.queue.size());
      return true;
    }
  }
  return false;
}

// Cancels a queued record (completing it with -6), or makes the record being carried out on
// another thread the cancel target and waits for its completion. False when neither applies;
// the lock is then still held.
bool cancel_queued_or_current(Worker& w, std::unique_lock<std::mutex>& lock, DVDFileRecord* r) {
  if (take_from_queue(w, r)) {
    lock.unlock();
    complete_cancelled(r);
    w.finished.notify_all();
    return true;
  }
  if (w.current == r && !on_worker()) {
    w.cancel_target.store(r, std::memory_order_release);
    w.finished.wait(lock, [&] { return !w.running || w.current != r; });
    lock.unlock();
    return true;
  }
  return false;
}

void cancel_one(DVDFileRecord* r) {
  Worker& w = worker();
  std::unique_lock lock(w.mutex);
  if (cancel_queued_or_current(w, lock, r)) return;
  r->state.store(kDVDStateCancelled, std::memory_order_release);
  lock.unlock();
  w.finished.notify_all();
}

void cancel_all() {
  Worker& w = worker();
  std::unique_lock lock(w.mutex);
  std::deque<DVDFileRecord*> taken;
  taken.swap(w.queue);
  w.queued.store(0);
  bool wait = false;
  if (w.current && !on_worker()) {
    w.cancel_target.store(w.current, std::memory_order_release);
    wait = true;
  }
  lock.unlock();
  for (DVDFileRecord* r : taken) complete_cancelled(r);
  w.finished.notify_all();
  if (wait) {
    lock.lock();
    w.finished.wait(lock, [&] { return !w.running || !w.current; });
  }
}

}  // namespace

void report_read_error() {
  void (*hook)() = g_read_error_hook.load();
  if (!hook) return;
  if (!g_hook_fired.exchange(true)) hook();
}

CommandDataDisc::~CommandDataDisc() {
  if (disc_) discimage::free(disc_);
  else if (handle_) discimage::free(handle_);
}

int64_t CommandDataDisc::read(void* buffer, int64_t length) {
  int64_t n = length < 0 ? -1 : discimage::read(handle_, buffer, uint64_t(length));
  if (n < 0 && report_) report_read_error();
  return n;
}

int64_t CommandDataDisc::seek(int64_t offset, int origin) {
  int64_t n = discimage::seek(handle_, offset, origin);
  if (n < 0 && report_) report_read_error();
  return n;
}

void start_worker() {
  Worker& w = worker();
  std::lock_guard lock(w.mutex);
  if (w.running) return;
  w.stopping = false;
  w.stop_requested.store(false);
  w.thread = std::thread(worker_main);
  w.id = w.thread.get_id();
  w.running = true;
}

void stop_worker() {
  Worker& w = worker();
  std::unique_lock lock(w.mutex);
  if (!w.running) return;
  w.stopping = true;
  w.stop_requested.store(true);
  std::deque<DVDFileRecord*> taken;
  taken.swap(w.queue);
  w.queued.store(0);
  bool self = on_worker();
  if (!self && w.current) w.cancel_target.store(w.current, std::memory_order_release);
  if (self) {
    w.running = false;
    w.thread.detach();
  }
  lock.unlock();
  for (DVDFileRecord* r : taken) complete_cancelled(r);
  w.finished.notify_all();
  if (!self) {
    w.park.wake_always();
    if (w.thread.joinable()) w.thread.join();
    lock.lock();
    w.running = false;
    w.id = {};
    lock.unlock();
    w.finished.notify_all();
  }
}

}  // namespace ruvive::dvd::impl

using namespace ruvive::dvd::impl;

bool DVDOpenByEntry(int32_t entry, DVDFileRecord* r) {
  DiscState& s = state();
  std::lock_guard lock(s.table_lock);
  if (!r || !s.mounted || !s.partition) return false;
  const FstEntry* e = entry_of(s, entry);
  if (!e || e->isDirectory) return false;
  r->link0 = r->link1 = nullptr;
  r->command = 0;
  r->state.store(0, std::memory_order_relaxed);
  r->offset = r->length = 0;
  r->buffer = nullptr;
  r->reserved0 = r->reserved2 = 0;
  r->transferred.store(0, std::memory_order_relaxed);
  r->reserved1 = nullptr;
  r->callback = r->userCallback = nullptr;
  r->dataSource = nullptr;
  r->fileLength = e->sizeOrEnd;
  if (e->isOverlay) {
    r->dataSource = open_overlay(e->overlayHandle, e->sizeOrEnd);
    if (!r->dataSource) return false;
  } else {
    ruvive::discimage::Handle* h = nullptr;
    if (ruvive::discimage::open_file(s.partition, uint32_t(entry), &h) != 0) return false;
    r->dataSource = new CommandDataDisc(h, nullptr, true);
  }
  r->state.store(kDVDStateDone, std::memory_order_release);
  return true;
}

bool DVDOpen(const char* path, DVDFileRecord* r) {
  int32_t entry = DVDPathToEntry(path);
  return entry >= 0 && DVDOpenByEntry(entry, r);
}

bool DVDCloseFile(DVDFileRecord* r) {
  if (!r) return false;
  auto& w = worker();
  std::unique_lock lock(w.mutex);
  if (!cancel_queued_or_current(w, lock, r)) lock.unlock();
  delete r->dataSource;
  r->dataSource = nullptr;
  r->state.store(kDVDStateDone, std::memory_order_release);
  return true;
}

int32_t DVDReadAsync(DVDFileRecord* r, void* buffer, int32_t length, int32_t offset, DVDCallback cb) {
  if (!r) return 0;
  r->userCallback = cb;
  queue_request(r, 1, buffer, uint32_t(length), uint32_t(offset), forward_to_user);
  return 1;
}

int32_t DVDReadAsyncQueued(DVDFileRecord* r, void* buffer, int32_t length, int32_t offset, DVDCallback cb) {
  if (!r) return 0;
  r->userCallback = cb;
  queue_request(r, 4, buffer, uint32_t(length), uint32_t(offset), forward_to_user);
  return 1;
}

int32_t DVDReadSync(DVDFileRecord* r, void* buffer, int32_t length, int32_t offset) {
  if (!r) return -1;
  r->userCallback = nullptr;
  queue_request(r, 1, buffer, uint32_t(length), uint32_t(offset), nullptr);
  wait_for(r);
  int32_t st = r->state.load(std::memory_order_acquire);
  if (st == kDVDStateCancelled) return -6;
  if (st != kDVDStateDone) return -1;
  return int32_t(r->transferred.load(std::memory_order_relaxed));
}

int32_t DVDSeekAsync(DVDFileRecord* r, int32_t offset, DVDCallback cb) {
  if (!r) return 0;
  r->userCallback = cb;
  queue_request(r, 2, nullptr, 0, uint32_t(offset), forward_to_user);
  return 1;
}

int32_t DVDSeekSync(DVDFileRecord* r, int32_t offset) {
  if (!r) return -1;
  r->userCallback = nullptr;
  queue_request(r, 2, nullptr, 0, uint32_t(offset), nullptr);
  wait_for(r);
  int32_t st = r->state.load(std::memory_order_acquire);
  return st == kDVDStateCancelled ? -6 : st == kDVDStateDone ? 0 : -1;
}

int32_t DVDRequestState(const DVDFileRecord* r) { return r ? r->state.load(std::memory_order_acquire) : 0; }
uint32_t DVDTransferredSize(const DVDFileRecord* r) {
  return r ? r->transferred.load(std::memory_order_acquire) : 0;
}

int32_t DVDAbortRead(DVDFileRecord* r, DVDCallback cb) {
  if (!r) return 0;
  cancel_one(r);
  if (cb) cb(0, r);
  return 1;
}

int32_t DVDAbortReadNoCallback(DVDFileRecord* r) {
  if (!r) return 0;
  cancel_one(r);
  return 0;
}

int32_t DVDAbortAll(DVDCallback cb) {
  cancel_all();
  if (cb) cb(-6, nullptr);
  return 1;
}

int32_t DVDAbortAllNoCallback() {
  cancel_all();
  return 0;
}

bool DVDPrepareStreamAsync(DVDFileRecord* r, uint32_t length, uint32_t offset, DVDCallback cb) {
  if (!r || !r->dataSource) return false;
  if (length == 0) length = r->fileLength - offset;
  if (offset < r->fileLength && uint64_t(offset) + length <= r->fileLength) {
    r->userCallback = cb;
    int32_t st = r->state.load(std::memory_order_acquire);
    if (st == kDVDStateQueued || st == kDVDStateBusy) return false;
    r->command = 6;
    r->transferred.store(0, std::memory_order_relaxed);
    r->state.store(kDVDStateNotDone, std::memory_order_release);
    if (cb) cb(-2, r);
    return true;
  }
  ruvive::dvd::kLog.fatal("DVDPrepareStreamAsync(): The area specified (offset(0x{:x}), length(0x{:x})) is out of the file",
                          offset, length);
}

CommandDataBase* ruvive_dvd_open_entry(int32_t entry) {
  DiscState& s = state();
  std::lock_guard lock(s.table_lock);
  if (!s.mounted || !s.partition || entry < 1 || entry >= s.disc_entry_count) return nullptr;
  ruvive::discimage::Handle* h = nullptr;
  if (ruvive::discimage::open_file(s.partition, uint32_t(entry), &h) != 0) return nullptr;
  return new CommandDataDisc(h, nullptr, true);
}

int64_t ruvive_dvd_read_file(CommandDataBase* src, void* buffer, int64_t length) {
  return src ? src->read(buffer, length) : -1;
}

int64_t ruvive_dvd_seek_file(CommandDataBase* src, int64_t offset, int origin) {
  return src ? src->seek(offset, origin) : -1;
}

void ruvive_dvd_close_file(CommandDataBase* src) { delete src; }

int32_t ruvive_dvd_read_disc(void* buffer, int32_t length, int32_t offset, DVDCallback cb) {
  uint32_t transferred = 0;
  int32_t result = full_read(state().whole_disc, buffer, length, offset, &transferred);
  if (cb) cb(result < 0 ? -1 : 0, nullptr);
  return 1;
}

int32_t ruvive_dvd_seek_disc(int32_t offset, DVDCallback cb) {
  CommandDataBase* src = state().whole_disc;
  int32_t result = src && src->seek(offset, 0) >= 0 ? 0 : -1;
  if (cb) cb(result, nullptr);
  return 1;
}
