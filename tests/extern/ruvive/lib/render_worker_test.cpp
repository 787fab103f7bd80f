#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "render_worker.hpp"

namespace ruvive::gfx::render_worker {
namespace {

using namespace std::chrono_literals;

class RenderWorkerTest : public ::testing::Test {
 protected:
  void TearDown() override { stop(); }
};

TEST_F(RenderWorkerTest, TasksRunInSubmissionOrderOnTheWorker) {
  start();
  std::vector<int> order;
  std::atomic<bool> all_on_worker{true};
  for (int i = 0; i < 50; ++i) {
    post([&, i] {
      order.push_back(i);
      all_on_worker = all_on_worker && on_worker_thread();
    });
  }
  wait_idle();
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(order[i], i);
  }
  EXPECT_TRUE(all_on_worker);
  EXPECT_FALSE(on_worker_thread());
}

TEST_F(RenderWorkerTest, SubmitFromATaskRunsAtOnceAndWaitIdleThereReturns) {
  start();
  std::vector<std::string> order;
  std::promise<void> gate;
  auto opened = gate.get_future().share();
  post([&, opened] {
    opened.wait();
    order.push_back("first");
    post([&] { order.push_back("nested"); });  // ahead of the queued one
    wait_idle();                               // on the worker: returns at once
    order.push_back("after nested");
  });
  post([&] { order.push_back("queued"); });
  gate.set_value();
  wait_idle();
  EXPECT_EQ(order, (std::vector<std::string>{"first", "nested", "after nested", "queued"}));
}

TEST_F(RenderWorkerTest, StoppedWorkerRunsTasksInlineAndStopIsIdempotent) {
  stop();  // never started: nothing happens
  bool ran = false;
  post([&] { ran = true; });
  EXPECT_TRUE(ran);
  wait_idle();
  start();
  start();  // second start is ignored
  stop();
  stop();
  ran = false;
  post([&] { ran = on_worker_thread(); });
  EXPECT_FALSE(ran);
  EXPECT_FALSE(is_running());
}

TEST_F(RenderWorkerTest, TasksQueuedBeforeStopRun) {
  start();
  std::atomic<int> count{0};
  std::promise<void> gate;
  auto opened = gate.get_future().share();
  post([opened] { opened.wait(); });
  for (int i = 0; i < 10; ++i) {
    post([&] { count++; });
  }
  std::thread releaser([&] {
    std::this_thread::sleep_for(20ms);
    gate.set_value();
  });
  stop();
  releaser.join();
  EXPECT_EQ(count.load(), 10);
}

// A wait_idle that reaches the queue behind the stop task must still return.
TEST_F(RenderWorkerTest, WaitIdleDuringStopDoesNotHang) {
  for (int round = 0; round < 3; ++round) {
    start();
    std::promise<void> gate;
    auto opened = gate.get_future().share();
    post([opened] { opened.wait(); });
    std::thread stopper([] { stop(); });
    std::this_thread::sleep_for(20ms);  // the stop task is queued by now
    auto waiter = std::async(std::launch::async, [] { wait_idle(); });
    std::this_thread::sleep_for(5ms);
    gate.set_value();
    stopper.join();
    ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready) << "round " << round;
  }
}

TEST_F(RenderWorkerTest, QueuedTaskDroppedAtStopCompletesItsSyncState) {
  start();
  std::promise<void> gate;
  auto opened = gate.get_future().share();
  auto dropped = std::make_shared<SyncState>();
  bool dropped_ran = false;
  post([opened] { opened.wait(); });
  // Queue the stop task while the worker is blocked, then a task behind it: that one never runs,
  // but its waiter is released.
  std::thread stopper([] { stop(); });
  std::this_thread::sleep_for(20ms);
  submit({kTaskWork, 0, 0, [&] { dropped_ran = true; }, dropped});
  gate.set_value();
  stopper.join();
  auto waited = std::async(std::launch::async, [&] { dropped->wait(); });
  EXPECT_EQ(waited.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(dropped_ran);
}

TEST_F(RenderWorkerTest, FullQueueBlocksTheNextSubmitter) {
  start();
  std::promise<void> gate;
  auto opened = gate.get_future().share();
  post([opened] { opened.wait(); });
  // Let the worker take the blocking task, so the queue itself is empty.
  std::this_thread::sleep_for(20ms);
  for (uint64_t i = 0; i < kQueueLimit; ++i) {
    post([] {});
  }
  std::atomic<bool> submitted{false};
  std::thread extra([&] {
    post([] {});
    submitted = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(submitted.load());
  gate.set_value();
  extra.join();
  EXPECT_TRUE(submitted.load());
  wait_idle();
}

// How many times a thread of this process has given up the processor on its own (slept).
long voluntary_switches(long tid) {
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  }
  return -1;
}

// An idle worker sleeps until a task comes: it does not wake up on its own to look at the queue.
TEST_F(RenderWorkerTest, AnIdleWorkerStaysAsleepUntilATaskComes) {
  start();
  std::atomic<long> tid{0};
  post([&] { tid = long(syscall(SYS_gettid)); });
  wait_idle();
  const long before = voluntary_switches(tid);
  ASSERT_GE(before, 0);
  std::this_thread::sleep_for(200ms);
  const long after = voluntary_switches(tid);
  EXPECT_LE(after - before, 5) << "an idle worker that polls its queue wakes about once a millisecond";
  std::atomic<bool> ran{false};
  post([&] { ran = true; });
  wait_idle();
  EXPECT_TRUE(ran);
}

TEST(SlotPoolTest, AcquireReleaseAndReleaseAll) {
  SlotPool pool(2);
  EXPECT_EQ(pool.try_acquire(), 0u);
  EXPECT_EQ(pool.try_acquire(), 1u);
  EXPECT_EQ(pool.try_acquire(), std::nullopt);
  pool.release(5);  // out of range: ignored
  EXPECT_EQ(pool.try_acquire(), std::nullopt);
  pool.release(1);
  EXPECT_EQ(pool.try_acquire(), 1u);
  pool.release_all();
  EXPECT_EQ(pool.try_acquire(), 0u);
  EXPECT_EQ(pool.try_acquire(), 1u);
}

TEST(SlotPoolTest, ManySlotsSpanSeveralWords) {
  SlotPool pool(40);
  for (uint32_t i = 0; i < 40; ++i) {
    EXPECT_EQ(pool.try_acquire(), i);
  }
  EXPECT_EQ(pool.try_acquire(), std::nullopt);
  pool.release(33);
  EXPECT_EQ(pool.try_acquire(), 33u);
}

}  // namespace
}  // namespace ruvive::gfx::render_worker
