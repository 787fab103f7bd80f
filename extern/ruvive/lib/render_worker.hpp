// The render worker: one thread that runs GPU tasks in submission order from a bounded queue,
// plus the numbered slot pools that limit how many frames are in flight.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ruvive::gfx::render_worker {

// A completion flag a submitter can wait on.
struct SyncState {
  std::mutex mutex;
  std::condition_variable cv;
  bool finished = false;

  void complete();
  void wait();
};

enum TaskKind : uint8_t {
  kTaskFrameBegin = 0,
  kTaskPass = 1,
  kTaskFrameEnd = 2,
  kTaskWork = 3,
  kTaskStop = 4,
};

struct WorkerTask {
  uint8_t kind = kTaskWork;
  uint64_t serial = 0;
  uint32_t index = 0;
  std::function<void()> work;
  std::shared_ptr<SyncState> done;
};

inline constexpr uint64_t kQueueLimit = 256;

void start();
void stop();
void submit(WorkerTask task);
void submit_frame_begin(uint64_t serial, std::function<void()> work);
void submit_pass(uint64_t serial, uint32_t index, std::function<void()> work);
void submit_frame_end(uint64_t serial, std::function<void()> work);
void post(std::function<void()> work);
// Returns when every task submitted before the call has run (or was discarded by stop).
void wait_idle();
bool on_worker_thread();
bool is_idle();
bool is_running();

// A fixed set of numbered slots, each free or taken. Acquisition never blocks.
class SlotPool {
 public:
  explicit SlotPool(uint32_t count);
  SlotPool(const SlotPool&) = delete;
  SlotPool& operator=(const SlotPool&) = delete;

  std::optional<uint32_t> try_acquire();
  void release(uint32_t slot);
  void release_all();
  uint32_t count() const { return count_; }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  uint32_t count_;
  std::vector<uint32_t> free_bits_;
};

}  // namespace ruvive::gfx::render_worker
