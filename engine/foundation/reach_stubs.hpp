#pragma once
// Reach stubs: placeholders for engine functions the port does not implement. Nothing calls
// them; one that is ever reached says so once on standard error with the function's name.
#include <cstdint>

// Reports a stub the first time its symbol string (known by address) is seen.
void ReportReachStub(const char* symbol, const char* readable);
// Reports so far; the registry remembers at most 1,024 stubs.
std::uint32_t ReachStubReportCount();

struct SReachStub {
  const char* symbol;    // the mangled name
  const char* readable;  // the name as the engine declares it
  void (*stub)();
};
inline constexpr int kReachStubCount = 16;
extern const SReachStub kReachStubs[kReachStubCount];
