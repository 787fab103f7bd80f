// The immediate-mode vertex stream and screen quads.
#include <gtest/gtest.h>

#include <vector>

#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "gx/gx.hpp"
#include "recording_gx.hpp"

namespace {

using recording_gx::Count;
using recording_gx::Named;

class ImmStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CGfx::ResetForTest();
    recording_gx::Clear();
  }
  // Vertex bytes written between the GX begins, caught in a display list of the kit's writer.
  std::vector<std::uint8_t> list_ = std::vector<std::uint8_t>(1 << 16);
};

std::vector<double> BeginCounts() {
  std::vector<double> counts;
  for (const auto& call : Named("GXBegin")) counts.push_back(call.args[2]);
  return counts;
}

TEST_F(ImmStreamTest, LongFansContinueAndListsAreCut) {
  struct Case {
    std::uint32_t primitive;
    std::vector<double> counts;
  } cases[] = {{0xA0, {240, 3}}, {0x90, {240, 1}}, {0x98, {240, 1}}};
  for (const Case& c : cases) {
    recording_gx::Clear();
    CGfx::ImmBegin(c.primitive);
    for (int i = 0; i < 241; ++i) CGfx::ImmPosition(float(i), 0, 0);
    CGfx::ImmFlush();
    EXPECT_EQ(BeginCounts(), c.counts) << std::hex << c.primitive;
  }
}

TEST_F(ImmStreamTest, FanContinuationStartsAtTheCentreAndTheLastVertex) {
  GXOpenDisplayList(list_.data(), std::uint32_t(list_.size()));
  CGfx::ImmBegin(0xA0);
  for (int i = 0; i < 241; ++i) CGfx::ImmPosition(float(i), 0, 0);
  CGfx::ImmFlush();
  const std::uint32_t bytes = GXCloseDisplayList();
  // Position and colour per vertex (16 bytes): 240 + 3 vertices; the list ends on 32 bytes.
  ASSERT_EQ(bytes, (243u * 16u + 31u) & ~31u);
  auto xOf = [&](int vertex) {
    const std::uint8_t* p = list_.data() + vertex * 16;
    const std::uint32_t word = std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    return std::bit_cast<float>(word);
  };
  EXPECT_EQ(xOf(240), 0.0f);
  EXPECT_EQ(xOf(241), 239.0f);
  EXPECT_EQ(xOf(242), 240.0f);
}

TEST_F(ImmStreamTest, ColoursAreAlwaysSent) {
  CGfx::ImmBegin(0x90);
  CGfx::ImmFlush();
  EXPECT_EQ(Count("GXBegin"), 0u);
  CGfx::ImmBegin(0x90);
  for (int i = 0; i < 3; ++i) CGfx::ImmPosition(0, 0, 0);
  CGfx::ImmFlush();
  const auto lists = Named("GXSetVertexDescriptorList");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].args, (std::vector<double>{9, 1, 11, 1}));
  CGfx::ImmColorFloats(1.0f, 0.5f, 0.0f, 1.0f);
  EXPECT_EQ(CGfx::ImmCurrentColorWord(), 0xFF7F00FFu);
}

TEST_F(ImmStreamTest, ScreenQuadCoversTheViewport) {
  CGfx::SetFrameForTest(640, 480);
  GXOpenDisplayList(list_.data(), std::uint32_t(list_.size()));
  CGfx::DrawScreenQuad(nullptr, 0, 0, 640, 480, CColor::Red());
  const std::uint32_t bytes = GXCloseDisplayList();
  ASSERT_EQ(bytes, 4u * 24u);
  auto f = [&](int offset) {
    const std::uint8_t* p = list_.data() + offset;
    return std::bit_cast<float>(std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
  };
  EXPECT_EQ(f(0), -320.0f);
  EXPECT_EQ(f(4), -240.0f);
  EXPECT_EQ(f(72), 320.0f);
  EXPECT_EQ(f(76), 240.0f);
  EXPECT_EQ(Named("GXBegin")[0].args, (std::vector<double>{0x98, 0, 4}));
}

TEST(ImmStreamDeathTest, BadPrimitiveEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        CGfx::ImmBegin(0x88);
        CGfx::ImmPosition(0, 0, 0);
        CGfx::ImmFlush();
      },
      "\\[gx\\] FlushStream with primitive 136, 1 primitives queued, stream flags 02");
}

}  // namespace
