#include "os/os_time.hpp"

#include "gx/main_memory.hpp"
#include "kit_config.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Runs the cases in a fixed zone, then restores the process's zone.
class InZone {
public:
  explicit InZone(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (old) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~InZone() {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

private:
  bool had_ = false;
  std::string old_;
};

TEST(OsTime, ConversionsAreExact) {
  EXPECT_EQ(ruvive::os::nanoseconds_to_ticks(1000000000), kOSTicksPerSecond);
  EXPECT_EQ(ruvive::os::ticks_to_microseconds(81), 2);
  EXPECT_EQ(ruvive::os::microseconds_to_ticks(2), 81);
  EXPECT_EQ(ruvive::os::nanoseconds_to_ticks(-1), -1);
}

TEST(OsTime, CalendarInUtcAndInAZoneWithSummerTime) {
  {
    InZone utc("UTC0");
    OSDateTimeRecord d{};
    OSTicksToDateTime(0, &d);
    EXPECT_EQ(d.year, 2000);
    EXPECT_EQ(d.mon, 0);
    EXPECT_EQ(d.mday, 1);
    EXPECT_EQ(d.hour, 0);
    EXPECT_EQ(d.wday, 6);
    EXPECT_EQ(d.yday, 0);
    OSDateTimeRecord end{0, 0, 12, 31, 11, 2024, 0, 0, 0, 0};
    OSTicksToDateTime(OSDateTimeToTicks(&end), &d);
    EXPECT_EQ(d.yday, 365);
    end.year = 2025;
    OSTicksToDateTime(OSDateTimeToTicks(&end), &d);
    EXPECT_EQ(d.yday, 364);
  }
  InZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
  OSDateTimeRecord d{};
  OSTicksToDateTime(0, &d);
  EXPECT_EQ(d.hour, 1);  // the local zone's offset on that date
  OSDateTimeRecord summer{59, 30, 14, 15, 6, 2023, 0, 0, 123, 456};
  int64_t ticks = OSDateTimeToTicks(&summer);
  OSDateTimeRecord back{};
  OSTicksToDateTime(ticks, &back);
  EXPECT_EQ(back.year, 2023);
  EXPECT_EQ(back.mon, 6);
  EXPECT_EQ(back.mday, 15);
  EXPECT_EQ(back.hour, 14);
  EXPECT_EQ(back.min, 30);
  EXPECT_EQ(back.sec, 59);
  EXPECT_EQ(back.msec, 123);
  EXPECT_EQ(back.usec, 456);
  EXPECT_EQ(back.wday, 6);
  // Before 2000 too.
  OSDateTimeRecord old{1, 2, 3, 4, 4, 1999, 0, 0, 5, 6};
  OSTicksToDateTime(OSDateTimeToTicks(&old), &back);
  EXPECT_EQ(back.year, 1999);
  EXPECT_EQ(back.mday, 4);
  EXPECT_EQ(back.usec, 6);
}

TEST(OsTime, TheTimeBaseFollowsTheWallClockAndAdvances) {
  int64_t a = OSGetTimeTicks();
  int64_t wall = (int64_t(std::time(nullptr)) - 946684800) * kOSTicksPerSecond;
  EXPECT_LT(std::llabs(a - wall), 5 * kOSTicksPerSecond);
  EXPECT_GE(OSGetTickCount32(), a);
}

TEST(OsTime, ArenaAllocation) {
  auto at = [](uintptr_t address) { return reinterpret_cast<void*>(address); };
  OSSetArenaLow(at(0x1000));
  OSSetArenaHigh(at(0x9000));
  EXPECT_EQ(OSAllocFromArenaLow(10, 32), at(0x1000));
  EXPECT_EQ(OSGetArenaLow(), at(0x1020));
  EXPECT_EQ(OSAllocFromArenaHigh(10, 32), at(0x8FE0));
  EXPECT_EQ(OSGetArenaHigh(), at(0x8FE0));
}

TEST(OsTime, StartUpMakesMainMemoryAndTheArenaOnce) {
  ruvive::kit_config().mem1Size = 0x01800000;
  OSStartUp();
  uint8_t* start = ruvive::main_memory_start();
  ASSERT_NE(start, nullptr);
  ASSERT_EQ(ruvive::main_memory_end() - start, 0x01800000);
  const uint8_t size_word[4] = {0x00, 0x00, 0x80, 0x01};
  EXPECT_EQ(std::memcmp(start + 0x28, size_word, 4), 0);
  uint32_t bus_clock = 0;
  std::memcpy(&bus_clock, start + 0xF8, 4);
  EXPECT_EQ(bus_clock, 162000000u);
  EXPECT_EQ(OSGetArenaLow(), start + 0x4000);
  EXPECT_EQ(OSGetArenaHigh(), ruvive::main_memory_end());
  // The engine's first block comes from the low end; a second start-up changes nothing.
  void* block = OSAllocFromArenaLow(0x1FE000, 32);
  EXPECT_EQ(block, start + 0x4000);
  OSStartUp();
  EXPECT_EQ(ruvive::main_memory_start(), start);
  EXPECT_EQ(OSGetArenaLow(), start + 0x4000 + 0x1FE000);
}

}  // namespace
