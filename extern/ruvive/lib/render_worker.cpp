#include "render_worker.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <stop_token>
#include <thread>

#include "system_info.hpp"

namespace ruvive::gfx::render_worker {

void SyncState::complete() {
  {
    std::lock_guard lock(mutex);
    finished = true;
  }
  cv.notify_all();
}

void SyncState::wait() {
  std::unique_lock lock(mutex);
  cv.wait(lock, [this] { return finished; });
}

namespace {

void complete_if_set(const std::shared_ptr<SyncState>& done) {
  if (done) {
    done->complete();
  }
}

class WorkerQueue {
 public:
  // False when the queue is closed; the task is then left with the caller.
  bool push(WorkerTask& task) {
    std::unique_lock lock(mutex_);
    not_full_.wait(lock, [this] { return closed_ || tasks_.size() < kQueueLimit; });
    if (closed_) {
      return false;
    }
    tasks_.push_back(std::move(task));
    lock.unlock();
    not_empty_.notify_one();
    return true;
  }

  // Waits until a task comes, the queue is closed or a stop is requested. Empty result: nothing
  // came; closed tells whether the queue is closed.
  std::optional<WorkerTask> pop(std::stop_token stop, bool& closed) {
    std::unique_lock lock(mutex_);
    not_empty_.wait(lock, stop, [this] { return closed_ || !tasks_.empty(); });
    closed = closed_;
    if (tasks_.empty()) {
      return std::nullopt;
    }
    WorkerTask task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    not_full_.notify_one();
    return task;
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    not_empty_.notify_all();
    not_full_.notify_all();
  }

  // Empties the queue; open decides whether it accepts tasks again. Tasks that were still queued
  // never run, but their completions are signalled so that nobody waits on them forever.
  void reset(bool open) {
    std::deque<WorkerTask> dropped;
    {
      std::lock_guard lock(mutex_);
      dropped.swap(tasks_);
      closed_ = !open;
    }
    not_full_.notify_all();
    for (WorkerTask& task : dropped) {
      complete_if_set(task.done);
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any not_empty_;  // also woken by the worker's stop request
  std::condition_variable not_full_;
  std::deque<WorkerTask> tasks_;
  bool closed_ = false;
};

WorkerQueue g_queue;
std::jthread g_thread;
std::atomic<std::thread::id> g_worker_thread_id{};
std::atomic<bool> g_running{false};
std::atomic<int64_t> g_pending{0};

void run_task(WorkerTask& task) {
  if (task.work) {
    task.work();
  }
  complete_if_set(task.done);
}

void worker_loop(std::stop_token stop) {
  g_worker_thread_id.store(std::this_thread::get_id());
  set_thread_properties({"Ruvive render worker", kThreadPriorityNormal, true});
  for (;;) {
    bool closed = false;
    std::optional<WorkerTask> task = g_queue.pop(stop, closed);
    if (task) {
      const bool is_stop = task->kind == kTaskStop;
      run_task(*task);
      g_pending.fetch_sub(1);
      if (is_stop) {
        break;
      }
    } else if (closed || stop.stop_requested()) {
      break;
    }
  }
  g_worker_thread_id.store(std::thread::id{});
}

}  // namespace

void start() {
  if (g_running.exchange(true)) {
    return;
  }
  g_queue.reset(true);
  g_pending.store(0);
  g_thread = std::jthread(worker_loop);
}

void stop() {
  if (!g_running.load()) {
    return;
  }
  WorkerTask stop_task;
  stop_task.kind = kTaskStop;
  submit(std::move(stop_task));
  if (g_thread.joinable()) {
    g_thread.join();
  }
  g_running.store(false);
  // The queue stays closed until the next start, so a submitter that raced past the running check
  // is refused (and its completion signalled) instead of queueing into a queue nobody serves.
  g_queue.close();
  g_queue.reset(false);
  g_pending.store(0);
}

void submit(WorkerTask task) {
  if (on_worker_thread() || !g_running.load()) {
    run_task(task);
    return;
  }
  g_pending.fetch_add(1);
  if (!g_queue.push(task)) {
    // Closed while stopping: the task is dropped, but a waiter on it must still wake.
    g_pending.fetch_sub(1);
    complete_if_set(task.done);
  }
}

void submit_frame_begin(uint64_t serial, std::function<void()> work) {
  submit({kTaskFrameBegin, serial, 0, std::move(work), nullptr});
}

void submit_pass(uint64_t serial, uint32_t index, std::function<void()> work) {
  submit({kTaskPass, serial, index, std::move(work), nullptr});
}

void submit_frame_end(uint64_t serial, std::function<void()> work) {
  submit({kTaskFrameEnd, serial, 0, std::move(work), nullptr});
}

void post(std::function<void()> work) { submit({kTaskWork, 0, 0, std::move(work), nullptr}); }

void wait_idle() {
  if (on_worker_thread()) {
    return;
  }
  auto done = std::make_shared<SyncState>();
  submit({kTaskWork, 0, 0, nullptr, done});
  done->wait();
}

bool on_worker_thread() { return g_worker_thread_id.load() == std::this_thread::get_id(); }

bool is_idle() { return g_pending.load() == 0; }

bool is_running() { return g_running.load(); }

SlotPool::SlotPool(uint32_t count) : count_(count), free_bits_((count + 31) / 32, 0) {
  for (uint32_t i = 0; i < count; ++i) {
    free_bits_[i / 32] |= 1u << (i % 32);
  }
}

std::optional<uint32_t> SlotPool::try_acquire() {
  std::lock_guard lock(mutex_);
  for (uint32_t i = 0; i < count_; ++i) {
    uint32_t& word = free_bits_[i / 32];
    const uint32_t bit = 1u << (i % 32);
    if (word & bit) {
      word &= ~bit;
      return i;
    }
  }
  return std::nullopt;
}

void SlotPool::release(uint32_t slot) {
  {
    std::lock_guard lock(mutex_);
    if (slot < count_) {
      free_bits_[slot / 32] |= 1u << (slot % 32);
    }
  }
  cv_.notify_one();
}

void SlotPool::release_all() {
  {
    std::lock_guard lock(mutex_);
    for (uint32_t i = 0; i < count_; ++i) {
      free_bits_[i / 32] |= 1u << (i % 32);
    }
  }
  cv_.notify_all();
}

}  // namespace ruvive::gfx::render_worker
