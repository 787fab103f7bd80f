// Draw submission on a recorded frame without a device: draws joined in place (runs of identical
// commands, triangles then a strip), line strips cut into line lists, too-short and out-of-frame
// draws, the index patterns, and draws whose bytes run past a game display list.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/staging.hpp"
#include "gx/draw_recording.hpp"
#include "gx/draw_submission.hpp"
#include "gx/gx_pipeline.hpp"
#include "processor_test_util.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"

namespace {

using namespace gxtest;
using ruvive::gx::GxDrawRecord;

class DrawSubmission : public ProcessorTest {
 protected:
  void SetUp() override {
    ProcessorTest::SetUp();
    ruvive::gx::reset_draw_state();
    initialize_gx();
    // Format 0: position XYZ as unsigned bytes (3 bytes a vertex), nothing else.
    run(Stream().cp(0x50, 1u << 9).cp(0x60, 0).cp(0x70, 1));
    start_test_frame();
  }
  void TearDown() override {
    ProcessorTest::TearDown();
    ruvive::gx::reset_draw_state();
  }
  static Bytes vertices(uint16_t count) { return Bytes(size_t(count) * 3, 7); }
  static std::vector<GxDrawRecord> draws() { return recorded_gx_draws(); }
  // The indices a record draws, read back from the frame's index staging.
  static std::vector<uint16_t> indices(const GxDrawRecord& draw) {
    const std::vector<uint8_t>& staged = test_packet().staging->spill[2];
    std::vector<uint16_t> out(draw.indexCount);
    EXPECT_LE(size_t(draw.indexOffset) + 2 * out.size(), staged.size());
    std::memcpy(out.data(), staged.data() + draw.indexOffset, 2 * out.size());
    return out;
  }
};

TEST_F(DrawSubmission, TenIdenticalQuadCommandsBecomeOneDraw) {
  Stream stream;
  for (int i = 0; i < 10; ++i) stream.draw(0x80, 0, 4, vertices(4));
  run(stream);
  const auto recorded = draws();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].vertexCount, 40u);
  EXPECT_EQ(recorded[0].indexCount, 60u);
  EXPECT_EQ(recorded[0].vertexLength, 120u);
  EXPECT_EQ(recorded[0].instanceCount, 1u);
  const auto got = indices(recorded[0]);
  EXPECT_EQ(std::vector<uint16_t>(got.begin() + 54, got.end()), (std::vector<uint16_t>{36, 37, 38, 38, 39, 36}));
}

TEST_F(DrawSubmission, TrianglesThenAStripShareOneIndexedDraw) {
  run(Stream().draw(0x90, 0, 3, vertices(3)).draw(0x90, 0, 3, vertices(3)).draw(0x98, 0, 4, vertices(4)));
  const auto recorded = draws();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].vertexCount, 10u);
  EXPECT_EQ(indices(recorded[0]), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 7, 9}));
}

TEST_F(DrawSubmission, TrianglesAloneDrawWithoutAnIndexList) {
  run(Stream().draw(0x90, 0, 3, vertices(3)).draw(0x90, 0, 3, vertices(3)));
  const auto recorded = draws();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].vertexCount, 6u);
  EXPECT_EQ(recorded[0].indexCount, 0u);
  EXPECT_EQ(recorded[0].indexLength, 0u);
}

TEST_F(DrawSubmission, LineStripsBecomeLineListsOfAtMost32767Segments) {
  run(Stream().draw(0xB0, 0, 5, vertices(5)));
  auto recorded = draws();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].vertexCount, 8u);
  EXPECT_EQ(recorded[0].instanceCount, 4u) << "lines draw as instanced quads";
  EXPECT_EQ(indices(recorded[0]), (std::vector<uint16_t>{0, 1, 3, 3, 2, 0}));

  start_test_frame();
  run(Stream().draw(0xB0, 0, 65535, vertices(65535)));
  recorded = draws();
  ASSERT_EQ(recorded.size(), 2u) << "a join would pass 65535 vertices";
  for (const GxDrawRecord& d : recorded) {
    EXPECT_EQ(d.vertexCount, 65534u);
    EXPECT_EQ(d.instanceCount, 32767u);
  }
}

TEST_F(DrawSubmission, PointsDrawOneInstancePerVertexAndJoin) {
  run(Stream().draw(0xB8, 0, 5, vertices(5)).draw(0xB8, 0, 2, vertices(2)));
  const auto recorded = draws();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].instanceCount, 7u);
  EXPECT_EQ(recorded[0].indexCount, 6u);
}

TEST_F(DrawSubmission, ShortDrawsAndDrawsOutsideAFrameConsumeTheirBytesAndDrawNothing) {
  // Three quad vertices and two triangle vertices draw nothing; the load after them still runs.
  run(Stream().draw(0x80, 0, 3, vertices(3)).draw(0x90, 0, 2, vertices(2)).bp(0x22, 9));
  EXPECT_TRUE(draws().empty());
  EXPECT_EQ(ps().lineWidth, 9);
  abandon_test_frame();
  run(Stream().draw(0x80, 0, 4, vertices(4)).bp(0x22, 4));
  EXPECT_EQ(ps().lineWidth, 4);
}

TEST_F(DrawSubmission, AJoinThatWouldPass65535VerticesStartsANewDraw) {
  run(Stream().draw(0x90, 0, 65532, vertices(65532)).draw(0x90, 0, 6, vertices(6)));
  const auto recorded = draws();
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[1].vertexCount, 6u);
}

TEST_F(DrawSubmission, AStateChangeBetweenDrawsEndsTheJoin) {
  run(Stream().draw(0x80, 0, 4, vertices(4)).bp(0x40, 0x1F).draw(0x80, 0, 4, vertices(4)));  // depth always
  EXPECT_EQ(draws().size(), 2u);
}

TEST(IndexPatterns, TableOfPrimitives) {
  struct Case {
    uint8_t primitive;
    uint32_t count, base;
    std::vector<uint16_t> expected;
  };
  const Case cases[] = {
      {0x80, 6, 0, {0, 1, 2, 2, 3, 0}},          // the leftover vertices get no indices
      {0x80, 4, 10, {10, 11, 12, 12, 13, 10}},
      {0x90, 7, 2, {2, 3, 4, 5, 6, 7}},
      {0x98, 5, 0, {0, 1, 2, 2, 1, 3, 2, 3, 4}},  // odd vertices swap their first two
      {0xA0, 5, 1, {1, 2, 3, 1, 3, 4, 1, 4, 5}},
      {0x98, 2, 0, {}},
      {0xA8, 9, 40, {0, 1, 3, 3, 2, 0}},         // lines and points: the fixed quad
      {0xB8, 1, 3, {0, 1, 3, 3, 2, 0}},
      {0x80, 4, 65534, {65534, 65535, 0, 0, 1, 65534}},  // 16-bit wrap
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ruvive::gx::index_count(c.primitive, c.count), c.expected.size()) << int(c.primitive);
    std::vector<uint16_t> got(c.expected.size());
    ruvive::gx::write_indices(got.data(), c.primitive, c.base, c.count);
    EXPECT_EQ(got, c.expected) << "primitive " << int(c.primitive) << " count " << c.count;
  }
}

TEST(IndexPatternsDeathTest, AnUnknownPrimitiveIsFatal) {
  EXPECT_DEATH(ruvive::gx::index_count(0x88, 3), "unsupported primitive type 136");
}

TEST_F(DrawSubmission, AGameListWhoseDrawRunsPastItsEndIsDroppedAndTheFrameGoesOn) {
  // The list's draw claims 4 vertices and carries 2; the load after the call still runs.
  const Bytes list = Stream().draw(0x80, 0, 4, vertices(2));
  const uint64_t consumed = ruvive::gx::command_processor::process(
      list.data(), uint32_t(list.size()), ruvive::gx::StreamSource::DisplayList);
  EXPECT_EQ(consumed, list.size());
  EXPECT_TRUE(draws().empty());
}

using DrawSubmissionDeathTest = DrawSubmission;
TEST_F(DrawSubmissionDeathTest, AKitStreamWhoseDrawRunsPastItsEndIsFatal) {
  const Bytes stream = Stream().draw(0x80, 0, 4, vertices(2));
  EXPECT_DEATH(run(stream), "draw vertex data overrun: need 12 bytes at pos 3, have 6");
}

}  // namespace
