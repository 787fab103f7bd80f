#include "platform/disc_kind.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(DiscKind, HeadersClassifyOnlyWithMakerDiscAndRevision) {
  struct Case { const char* header; int32_t kind; } cases[] = {
      {"HX4E77\0\0", 1}, {"HX4P77\0\0", 2}, {"UJ7E77\0\0", 3}, {"UJ7P77\0\0", 4},
      {"HX4E77\0\1", 0},  // a later revision
      {"HX4E00\0\0", 0},  // another maker
      {"UJ7P77\1\0", 0},  // disc number 1
      {"GZZE77\0\0", 0},
  };
  for (const auto& c : cases) {
    auto* h = reinterpret_cast<const uint8_t*>(c.header);
    EXPECT_EQ(DiscKindOf(h), c.kind) << c.header;
    EXPECT_EQ(IsSupportedDisc(h), c.kind != 0);
    EXPECT_EQ(IsSupportedDiscHeader(h, 8), c.kind != 0);
    EXPECT_FALSE(IsSupportedDiscHeader(h, 7));
  }
  EXPECT_EQ(DiscKindOfHeader("HX4P", "77", 0, 0), 2);
  EXPECT_STREQ(DiscKindName(0), "unknown");
  EXPECT_STREQ(DiscKindName(5), "unknown");
  EXPECT_STREQ(DiscKindName(3), "Zorvani Kavel Tessary (USA)");
  EXPECT_STREQ(DiscKindGameCode(0), "HX4E");
  EXPECT_STREQ(DiscKindGameCode(5), "HX4E");
  EXPECT_STREQ(DiscKindGameCode(4), "UJ7P");
  EXPECT_TRUE(IsTessaryDiscKind(4));
  EXPECT_FALSE(IsTessaryDiscKind(2));
  EXPECT_TRUE(IsPalDiscKind(2));
  EXPECT_FALSE(IsPalDiscKind(3));
}

TEST(DiscKind, ContainerSignatures) {
  const uint8_t wia[] = {'W', 'I', 'A', 1}, rvz[] = {'R', 'V', 'Z', 1}, ciso[] = {'C', 'I', 'S', 'O'},
                wbfs[] = {'W', 'B', 'F', 'S'}, gcz[] = {0x01, 0xC0, 0x0B, 0xB1}, other[] = {'W', 'I', 'A', 2};
  for (const uint8_t* m : {wia, rvz, ciso, wbfs, gcz}) EXPECT_TRUE(IsContainerImageMagic(m, 4));
  EXPECT_FALSE(IsContainerImageMagic(other, 4));
  EXPECT_FALSE(IsContainerImageMagic(wia, 3));
  EXPECT_FALSE(IsContainerImageMagic(nullptr, 4));
}

}  // namespace
