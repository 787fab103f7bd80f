#include "engine/foundation/reach_stubs.hpp"

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(ReachStubs, SymbolsDemangleToTheirReadableNames) {
  for (const SReachStub& stub : kReachStubs) {
    int status = -1;
    char* demangled = abi::__cxa_demangle(stub.symbol, nullptr, nullptr, &status);
    ASSERT_EQ(status, 0) << stub.symbol;
    EXPECT_STREQ(demangled, stub.readable);
    std::free(demangled);
  }
}

// The registry is process-wide, so one test walks its whole life.
TEST(ReachStubs, EachStubIsReportedOnceKnownByAddressUntilTheRegistryIsFull) {
  const std::uint32_t start = ReachStubReportCount();
  testing::internal::CaptureStderr();
  kReachStubs[0].stub();
  kReachStubs[1].stub();
  kReachStubs[0].stub();
  std::string err = testing::internal::GetCapturedStderr();
  auto line = [](std::uint32_t n, const SReachStub& s) {
    char number[32];
    std::snprintf(number, sizeof number, "[reach-stub %04u] ", n);
    return number + std::string(s.symbol) + "   (" + s.readable + ")\n";
  };
  EXPECT_EQ(err, line(start + 1, kReachStubs[0]) + line(start + 2, kReachStubs[1]));

  // Same text at another address is another stub.
  static const char copy[] = "_ZN5CMath6FloorFEf";
  testing::internal::CaptureStderr();
  ReportReachStub(copy, "copy");
  ReportReachStub(copy, "copy");
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReachStubReportCount(), start + 3);

  // Fill the registry; past 1,024 remembered stubs each new one is printed on every call.
  static char names[1100][8];
  testing::internal::CaptureStderr();
  for (std::uint32_t i = ReachStubReportCount(); i < 1024; ++i) ReportReachStub(names[i], "filler");
  ReportReachStub(names[1050], "late");
  ReportReachStub(names[1050], "late");
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReachStubReportCount(), 1026u);
  EXPECT_NE(err.find("[reach-stub 1026]"), std::string::npos);
}

}  // namespace
