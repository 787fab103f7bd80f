// The FIFO processor's sleep and wake-up: a kick or publish must reach a processor that has
// gone to sleep (or is just going to), kicks that come while it runs must all be interpreted in
// order, and shutdown must end a sleeping processor. A lost wake-up shows as a range that is
// never interpreted; the waits below give up after a generous deadline instead of hanging.
// Built separately so that it runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "fifo.hpp"

namespace {

namespace fifo = ruvive::gx::fifo;
using namespace std::chrono_literals;

// Every byte written is the low byte of its stream position; the interpreter checks that and
// counts what it was given.
std::atomic<uint64_t> g_checked{0};
std::atomic<uint64_t> g_mismatches{0};

uint64_t check_positions(const uint8_t* data, uint32_t size) {
  const uint64_t at = g_checked.load(std::memory_order_relaxed);
  uint64_t wrong = 0;
  for (uint32_t i = 0; i < size; ++i) wrong += data[i] != uint8_t(at + i) ? 1 : 0;
  if (wrong) g_mismatches.fetch_add(wrong, std::memory_order_relaxed);
  g_checked.store(at + size, std::memory_order_relaxed);
  return size;
}

uint64_t g_written = 0;

void write_positions(uint32_t n) {
  std::vector<uint8_t> bytes(n);
  for (uint32_t i = 0; i < n; ++i) bytes[i] = uint8_t(g_written + i);
  fifo::append(bytes.data(), n);
  g_written += n;
}

template <class Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

class FifoWakeUp : public ::testing::Test {
 protected:
  void SetUp() override {
    g_checked = 0;
    g_mismatches = 0;
    g_written = 0;
    fifo::set_interpreter(check_positions);
    fifo::init();
    fifo::begin_frame();
  }
  void TearDown() override {
    fifo::end_frame();
    fifo::shutdown();
    fifo::set_interpreter(nullptr);
  }
};

// Each round kicks at a different moment of the processor's way to sleep: right after the last
// range was interpreted (while it still looks for more), and once it sleeps. Only the kick wakes
// it: nothing publishes until the end.
TEST_F(FifoWakeUp, AKickReachesAProcessorThatSleepsOrIsGoingToSleep) {
  for (int round = 0; round < 300; ++round) {
    write_positions(1 + round % 37);
    fifo::kick();
    const uint64_t end = fifo::published_end();
    ASSERT_TRUE(eventually([&] { return fifo::processed_end() == end; })) << "round " << round;
    if (round % 3 == 0) {
      ASSERT_TRUE(eventually([] { return fifo::processor_sleeping(); })) << "round " << round;
    }
  }
  EXPECT_EQ(g_checked.load(), g_written);
  EXPECT_EQ(g_mismatches.load(), 0u);
  ASSERT_TRUE(eventually([] { return fifo::processor_sleeping(); }));
  write_positions(5);
  fifo::publish();  // a publish wakes it too, and waits for it
  EXPECT_EQ(fifo::processed_end(), g_written);
}

// Many kicks while the processor runs, with the buffer growing under it: every byte is
// interpreted once, in order, and the final publish returns only after all of them.
TEST_F(FifoWakeUp, ManyKicksWhileTheProcessorRuns) {
  const uint32_t capacity = fifo::g_writer.capacity;
  for (int i = 0; i < 20000; ++i) {
    write_positions(7 + i % 29);
    fifo::kick();
  }
  EXPECT_GT(fifo::g_writer.capacity, capacity);
  fifo::publish();
  EXPECT_EQ(fifo::processed_end(), g_written);
  EXPECT_EQ(fifo::base(), g_written);
  EXPECT_EQ(g_checked.load(), g_written);
  EXPECT_EQ(g_mismatches.load(), 0u);
  // Publishes one after another (each waits for the processor, which may sleep in between).
  for (int i = 0; i < 2000; ++i) {
    write_positions(1 + i % 5);
    fifo::publish();
  }
  EXPECT_EQ(g_checked.load(), g_written);
  EXPECT_EQ(g_mismatches.load(), 0u);
}

// Shutdown ends a sleeping processor, and init starts one that is woken as before.
TEST_F(FifoWakeUp, ShutdownEndsASleepingProcessor) {
  write_positions(64);
  fifo::publish();
  ASSERT_TRUE(eventually([] { return fifo::processor_sleeping(); }));
  fifo::shutdown();
  EXPECT_FALSE(fifo::processor_running());
  // Shutdown with nothing ever published: the processor has only ever slept.
  fifo::init();
  fifo::shutdown();
  EXPECT_FALSE(fifo::processor_running());
  fifo::init();
  g_checked = 0;
  g_written = 0;
  fifo::begin_frame();
  write_positions(16);
  fifo::kick();
  ASSERT_TRUE(eventually([] { return fifo::processed_end() == 16; }));
  EXPECT_EQ(g_mismatches.load(), 0u);
}

}  // namespace
