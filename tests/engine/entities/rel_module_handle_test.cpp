// The module handle's four states on a fixture disc holding module images.
#include <gtest/gtest.h>

#include "engine/entities/rel_module_handle.hpp"
#include "rel/compiled_modules.hpp"
#include "tests/fixtures/engine_boot.hpp"

namespace {

// A module image of `length` bytes whose header gives a BSS size and a fixed-part size.
fixtures::Bytes Image(std::uint32_t length, std::uint32_t bss, std::uint32_t fixed) {
  fixtures::Bytes bytes(length, 0x5A);
  const auto put = [&](std::uint32_t at, std::uint32_t v) {
    if (at + 4 > length) return;
    for (int i = 0; i < 4; ++i) bytes[at + i] = std::uint8_t(v >> (24 - 8 * i));
  };
  put(CRelModuleHandle::kBssSizeOffset, bss);
  put(CRelModuleHandle::kFixedSizeOffset, fixed);
  return bytes;
}

fixtures::DiscLayout Disc() {
  fixtures::DiscLayout disc;
  disc.files.push_back({"/Shrieker.rel", Image(100, 200, 64)});
  disc.files.push_back({"/Splinter.rel", Image(100, 0xFFFFFFF0u, 64)});
  disc.files.push_back({"/Ripper.rel", Image(40, 0, 0)});
  return disc;
}

class RelModuleHandleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(boot.ok()) << boot.error(); }
  // Updates until the handle leaves the loading state.
  bool UpdateUntilSettled(CRelModuleHandle& handle) {
    return boot.PumpUntil([&] {
      handle.Update();
      return handle.State() != CRelModuleHandle::kLoading && handle.State() != CRelModuleHandle::kCancelling;
    });
  }
  fixtures::EngineBoot boot{Disc()};
};

TEST_F(RelModuleHandleTest, AWantedModuleLoadsGrowsForItsBssLinksAndUnloads) {
  const int row = FindCompiledModule("Shrieker");
  CRelModuleHandle handle(rstl::string("Shrieker.rel"));
  EXPECT_EQ(handle.State(), CRelModuleHandle::kUnloaded);
  handle.AddReference();
  handle.Update();  // not wanted: stays unloaded
  EXPECT_EQ(handle.State(), CRelModuleHandle::kUnloaded);
  handle.Want();
  handle.Update();
  EXPECT_EQ(handle.State(), CRelModuleHandle::kLoading);
  EXPECT_EQ(handle.BufferSize(), 128u);
  ASSERT_TRUE(UpdateUntilSettled(handle));
  EXPECT_EQ(handle.State(), CRelModuleHandle::kLinked);
  EXPECT_TRUE(CompiledModuleLoaded(row));
  // 128 - 64 < 200: the buffer becomes the fixed part plus the rounded BSS, image kept.
  EXPECT_EQ(handle.BufferSize(), 64u + 224u);
  EXPECT_EQ(handle.Image()[0], 0x5A);
  handle.Unwant();
  handle.Update();
  EXPECT_EQ(handle.State(), CRelModuleHandle::kUnloaded);
  EXPECT_FALSE(CompiledModuleLoaded(row));
  EXPECT_EQ(handle.Image(), nullptr);
  EXPECT_FALSE(handle.IsUnloadedAndUnreferenced());
  handle.ReleaseReference();
  EXPECT_TRUE(handle.IsUnloadedAndUnreferenced());
}

TEST_F(RelModuleHandleTest, AModuleWithoutAnImageCountsAsLinked) {
  const int row = FindCompiledModule("Tryclops");
  CRelModuleHandle handle(rstl::string("Tryclops.rel"));
  handle.Want();
  handle.Update();
  EXPECT_EQ(handle.State(), CRelModuleHandle::kLinked);
  EXPECT_FALSE(CompiledModuleLoaded(row));  // no link call
  handle.Unwant();
  handle.Update();
  EXPECT_EQ(handle.State(), CRelModuleHandle::kUnloaded);
}

TEST_F(RelModuleHandleTest, AnUnwantedReadIsCancelledAndAWantedOneStartsAgain) {
  CRelModuleHandle handle(rstl::string("Shrieker.rel"));
  handle.Want();
  handle.Update();
  ASSERT_EQ(handle.State(), CRelModuleHandle::kLoading);
  handle.Unwant();
  handle.Update();
  // Either the read had already arrived (linked) or it is being cancelled.
  if (handle.State() == CRelModuleHandle::kCancelling) {
    handle.Want();
    ASSERT_TRUE(boot.PumpUntil([&] {
      handle.Update();
      return handle.State() != CRelModuleHandle::kCancelling;
    }));
    EXPECT_EQ(handle.State(), CRelModuleHandle::kLoading);  // the next read started in that step
    ASSERT_TRUE(UpdateUntilSettled(handle));
    handle.Unwant();
  }
  handle.Update();
  EXPECT_EQ(handle.State(), CRelModuleHandle::kUnloaded);
}

TEST_F(RelModuleHandleTest, ABadHeaderLinksWithoutGrowing) {
  for (const char* name : {"Splinter.rel", "Ripper.rel"}) {
    CRelModuleHandle handle{rstl::string(name)};
    handle.Want();
    handle.Update();
    const std::uint32_t size = handle.BufferSize();
    ASSERT_TRUE(UpdateUntilSettled(handle)) << name;
    EXPECT_EQ(handle.State(), CRelModuleHandle::kLinked) << name;
    EXPECT_EQ(handle.BufferSize(), size) << name;
    handle.Unwant();
    handle.Update();
  }
}

}  // namespace
