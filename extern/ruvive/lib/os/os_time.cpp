#include "os/os_time.hpp"

#include "gfx/clock.hpp"
#include "gx/main_memory.hpp"
#include "log.hpp"

#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

const ruvive::LogModule kLog{"ruvive::os"};
constexpr int64_t k1970To2000 = 9466848000000000;  // 100-ns units
constexpr int64_t kDay100ns = 864000000000;

std::once_flag g_time_once;
int64_t g_offset = 0;
uintptr_t g_arena_low = 0;
uintptr_t g_arena_high = 0;

// The bus-clock word of the low-memory globals.
constexpr size_t kBusClockOffset = 0xF8;
constexpr uint32_t kBusClock = 162000000;

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Proleptic Gregorian calendar, years starting in March.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = floor_div(y, 400);
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

void civil_from_days(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = floor_div(z, 146097);
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = int64_t(yoe) + era * 400 + (*m <= 2);
}

int64_t wall_clock_ticks() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  int64_t t = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100 - k1970To2000;
  return floor_div(t, 10000000) * kOSTicksPerSecond + (t - floor_div(t, 10000000) * 10000000) * 4050000000 / 1000000000;
}

void init_time_base() {
  std::call_once(g_time_once, [] {
    g_offset = wall_clock_ticks() - ruvive::os::nanoseconds_to_ticks(ruvive::clock_now());
  });
}

}  // namespace

namespace ruvive::os {

int64_t nanoseconds_to_ticks(int64_t ns) {
  int64_t s = floor_div(ns, 1000000000);
  return s * kOSTicksPerSecond + (ns - s * 1000000000) * kOSTicksPerSecond / 1000000000;
}
int64_t ticks_to_microseconds(int64_t ticks) { return ticks * 8 / 324; }
int64_t microseconds_to_ticks(int64_t us) { return us * 324 / 8; }

int64_t system_time_to_local_time(int64_t t) {
  int64_t secs = floor_div(t, 10000000);
  time_t tt = time_t(secs);
  struct tm tm {};
  if (!localtime_r(&tt, &tm)) kLog.fatal("localtime_s failed in system_time_to_local_time");
  int64_t local = days_from_civil(int64_t(tm.tm_year) + 1900, unsigned(tm.tm_mon + 1), unsigned(tm.tm_mday)) * 86400 +
                  tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
  return local * 10000000 + (t - secs * 10000000);
}

int64_t local_time_to_system_time(int64_t l) {
  int64_t days = floor_div(l, kDay100ns);
  int64_t us = (l - days * kDay100ns) / 10;
  int64_t y;
  unsigned m, d;
  civil_from_days(days, &y, &m, &d);
  struct tm tm {};
  tm.tm_year = int(y - 1900);
  tm.tm_mon = int(m) - 1;
  tm.tm_mday = int(d);
  int64_t sec_of_day = us / 1000000;
  tm.tm_hour = int(sec_of_day / 3600);
  tm.tm_min = int(sec_of_day / 60 % 60);
  tm.tm_sec = int(sec_of_day % 60);
  tm.tm_isdst = -1;
  time_t secs = mktime(&tm);
  if (secs == time_t(-1) && !(tm.tm_year == 69 && tm.tm_mon == 11 && tm.tm_mday == 31))
    kLog.fatal("mktime failed in local_time_to_system_time");
  return int64_t(secs) * 10000000 + (us % 1000000) * 10;
}

}  // namespace ruvive::os

void OSTimeBaseStartUp() {
  init_time_base();
  uint8_t* globals = ruvive::low_memory_globals();
  if (globals && ruvive::main_memory_end() - globals >= ptrdiff_t(kBusClockOffset + sizeof kBusClock))
    std::memcpy(globals + kBusClockOffset, &kBusClock, sizeof kBusClock);
}

void OSArenaStartUp() {
  uint8_t* start = ruvive::main_memory_start();
  uint8_t* end = ruvive::main_memory_end();
  if (start && end - start >= 0x4000) {
    g_arena_low = reinterpret_cast<uintptr_t>(start) + 0x4000;
    g_arena_high = reinterpret_cast<uintptr_t>(end);
  }
}

void OSStartUp() {
  static std::once_flag once;
  std::call_once(once, [] {
    ruvive::allocate_main_memory();
    ruvive::store_memory_size();
    OSTimeBaseStartUp();
    OSArenaStartUp();
  });
}

int64_t OSGetTimeTicks() {
  init_time_base();
  return g_offset + ruvive::os::nanoseconds_to_ticks(ruvive::clock_now());
}
int64_t OSGetTickCount32() { return OSGetTimeTicks(); }

void* OSGetArenaLow() { return reinterpret_cast<void*>(g_arena_low); }
void* OSGetArenaHigh() { return reinterpret_cast<void*>(g_arena_high); }
void OSSetArenaLow(void* low) { g_arena_low = reinterpret_cast<uintptr_t>(low); }
void OSSetArenaHigh(void* high) { g_arena_high = reinterpret_cast<uintptr_t>(high); }

void* OSAllocFromArenaLow(uint32_t size, uint32_t alignment) {
  uintptr_t a = alignment ? alignment : 1;
  uintptr_t result = (g_arena_low + a - 1) & ~(a - 1);
  g_arena_low = (result + size + a - 1) & ~(a - 1);
  return reinterpret_cast<void*>(result);
}

void* OSAllocFromArenaHigh(uint32_t size, uint32_t alignment) {
  uintptr_t a = alignment ? alignment : 1;
  g_arena_high = ((g_arena_high & ~(a - 1)) - size) & ~(a - 1);
  return reinterpret_cast<void*>(g_arena_high);
}

void OSTicksToDateTime(int64_t ticks, OSDateTimeRecord* out) {
  if (!out) return;
  int64_t utc = ruvive::os::ticks_to_microseconds(ticks) * 10 + k1970To2000;
  int64_t local = ruvive::os::system_time_to_local_time(utc);
  int64_t days = floor_div(local, kDay100ns);
  int64_t us = (local - days * kDay100ns) / 10;
  int64_t y;
  unsigned m, d;
  civil_from_days(days, &y, &m, &d);
  out->year = int32_t(y);
  out->mon = int32_t(m) - 1;
  out->mday = int32_t(d);
  out->wday = int32_t(((days + 4) % 7 + 7) % 7);
  out->yday = int32_t(days - days_from_civil(y, 1, 1));
  out->hour = int32_t(us / 3600000000);
  out->min = int32_t(us / 60000000 % 60);
  out->sec = int32_t(us / 1000000 % 60);
  out->msec = int32_t(us / 1000 % 1000);
  out->usec = int32_t(us % 1000);
  if (out->usec < 0) kLog.fatal("0 <= td->usec");
  if (out->msec < 0) kLog.fatal("0 <= td->msec");
  if (out->sec < 0) kLog.fatal("0 <= td->sec");
}

int64_t OSDateTimeToTicks(const OSDateTimeRecord* r) {
  int64_t days = days_from_civil(r->year, unsigned(r->mon + 1), unsigned(r->mday));
  int64_t local = (days * 86400 + int64_t(r->hour) * 3600 + int64_t(r->min) * 60 + r->sec) * 10000000 +
                  int64_t(r->msec) * 10000 + int64_t(r->usec) * 10;
  int64_t utc = ruvive::os::local_time_to_system_time(local);
  return (utc - k1970To2000) / 10 * 324 / 8;
}
