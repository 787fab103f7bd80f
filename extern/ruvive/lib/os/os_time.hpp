#pragma once

// The console's OS time base (40.5 MHz from 2000-01-01 UTC), calendar conversions in the local
// zone, the main-memory arena and the OS start-up.

#include <cstdint>

struct OSDateTimeRecord {
  int32_t sec;
  int32_t min;
  int32_t hour;
  int32_t mday;
  int32_t mon;   // 0 = January
  int32_t year;  // full year
  int32_t wday;  // 0 = Sunday
  int32_t yday;  // 0 = 1 January
  int32_t msec;
  int32_t usec;
};

inline constexpr int64_t kOSTicksPerSecond = 40500000;

// Once per process: the emulated main memory with its size and bus-clock words, the time base and
// the arena.
void OSStartUp();
void OSTimeBaseStartUp();
void OSArenaStartUp();
int64_t OSGetTimeTicks();
int64_t OSGetTickCount32();
// The arena is the free part of the emulated main memory; its bounds stay null without it.
void* OSGetArenaLow();
void* OSGetArenaHigh();
void OSSetArenaLow(void* low);
void OSSetArenaHigh(void* high);
void* OSAllocFromArenaLow(uint32_t size, uint32_t alignment);
void* OSAllocFromArenaHigh(uint32_t size, uint32_t alignment);
void OSTicksToDateTime(int64_t ticks, OSDateTimeRecord* out);
int64_t OSDateTimeToTicks(const OSDateTimeRecord* record);

namespace ruvive::os {
// 100-ns units since 1970-01-01, between UTC and the local zone.
int64_t system_time_to_local_time(int64_t system_time);
int64_t local_time_to_system_time(int64_t local_time);
int64_t nanoseconds_to_ticks(int64_t ns);
int64_t ticks_to_microseconds(int64_t ticks);
int64_t microseconds_to_ticks(int64_t us);
}  // namespace ruvive::os
