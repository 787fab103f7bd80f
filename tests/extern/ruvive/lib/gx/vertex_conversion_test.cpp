// De-indexing on the CPU: the plan of a format (offsets, alignment only with an indexed attribute
// from the position on, the three indices of a normal/binormal/tangent normal), the copies it runs
// over tiny big-endian arrays, zeros for indices past an array's end, and the plan's hash; and the
// vertex-array check that drops a draw reading past its array.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "gx/draw_diagnostics.hpp"
#include "gx/draw_recording.hpp"
#include "gx/vertex_conversion.hpp"
#include "processor_test_util.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"

namespace {

using namespace gxtest;
using ruvive::gx::VertexConversionPlan;

class VertexConversion : public ProcessorTest {
 protected:
  void SetUp() override {
    ProcessorTest::SetUp();
    std::memset(ps().vertexDescriptors, 0, sizeof ps().vertexDescriptors);
    ps().deindexVertices = 1;
  }
  void TearDown() override {
    ps().deindexVertices = 0;
    ProcessorTest::TearDown();
  }
  static void attribute(uint32_t a, uint32_t descriptor, uint32_t count, uint32_t type) {
    ps().vertexDescriptors[a] = descriptor;
    ps().vertexFormats[0].attrs[a].count = count;
    ps().vertexFormats[0].attrs[a].type = type;
  }
  static void array(uint32_t a, const void* data, uint32_t size, uint8_t stride) {
    ps().arrays[a] = {};
    ps().arrays[a].data = reinterpret_cast<uintptr_t>(data);
    ps().arrays[a].size = size;
    ps().arrays[a].stride = stride;
  }
  static VertexConversionPlan plan() {
    VertexConversionPlan p;
    ruvive::gx::build_conversion_plan_into(p, 0);
    return p;
  }
};

TEST_F(VertexConversion, PlansOfTypicalFormats) {
  // Position XYZ f32 by 16-bit index and a direct RGBA8 colour.
  attribute(9, 3, 1, 4);
  attribute(11, 1, 1, 5);
  VertexConversionPlan p = plan();
  EXPECT_TRUE(p.active);
  EXPECT_EQ(p.sourceSize, 6u);
  EXPECT_EQ(p.outputStride, 16u);
  ASSERT_EQ(p.stepCount, 2u);
  EXPECT_EQ(p.steps[0].outputOffset, 0u);
  EXPECT_EQ(p.steps[0].elementSize, 12u);
  EXPECT_EQ(p.steps[1].sourceOffset, 2u);
  EXPECT_EQ(p.steps[1].outputOffset, 12u);

  // A direct matrix index before an indexed position: the position starts on a word.
  attribute(0, 1, 0, 0);
  attribute(11, 0, 0, 0);
  p = plan();
  EXPECT_EQ(p.steps[0].outputOffset, 0u);
  EXPECT_EQ(p.steps[0].elementSize, 1u);
  EXPECT_EQ(p.steps[1].outputOffset, 4u);
  EXPECT_EQ(p.outputStride, 16u);

  // Only direct attributes: inactive and never aligned.
  attribute(9, 1, 1, 4);
  p = plan();
  EXPECT_FALSE(p.active);
  EXPECT_EQ(p.outputStride, 13u);
}

TEST_F(VertexConversion, CopiesValuesAsTheyStandAndZerosPastTheArray) {
  // Big-endian s16 positions (6 bytes an entry) and an 8-bit index; entry 2 is past the end.
  const uint8_t positions[12] = {0, 1, 0, 2, 0, 3, 0xFF, 0xFE, 0, 5, 0, 6};
  attribute(9, 2, 1, 3);
  attribute(11, 1, 1, 5);
  array(9, positions, sizeof positions, 6);
  const uint8_t source[] = {1, 0xA, 0xB, 0xC, 0xD, 2, 1, 2, 3, 4};
  const VertexConversionPlan p = plan();
  ASSERT_EQ(p.outputStride, 12u);
  std::vector<uint8_t> out(2 * p.outputStride, 0x55);
  ruvive::gx::convert_vertices(p, source, 2, out.data());
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 6), (std::vector<uint8_t>{0xFF, 0xFE, 0, 5, 0, 6}));
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 8, out.begin() + 12), (std::vector<uint8_t>{0xA, 0xB, 0xC, 0xD}));
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 12, out.begin() + 18), (std::vector<uint8_t>(6, 0)))
      << "an index past the array gives zeros";
}

TEST_F(VertexConversion, ThreeIndicesReadTheThreePartsOfANormal) {
  // Normal, binormal and tangent as s8 triples: 9 bytes an entry; the vertex holds three indices.
  std::array<uint8_t, 27> normals{};
  for (size_t i = 0; i < normals.size(); ++i) normals[i] = uint8_t(i);
  attribute(9, 1, 1, 1);   // direct XYZ s8 position
  attribute(10, 2, 2, 1);  // NBT3 by 8-bit index
  array(10, normals.data(), normals.size(), 9);
  const VertexConversionPlan p = plan();
  ASSERT_EQ(p.stepCount, 2u);
  EXPECT_EQ(p.steps[1].repeat, 3u);
  EXPECT_EQ(p.steps[1].elementSize, 3u);
  EXPECT_EQ(p.sourceSize, 6u);
  const uint8_t source[6] = {7, 8, 9, 2, 0, 1};
  std::vector<uint8_t> out(p.outputStride);
  ruvive::gx::convert_vertices(p, source, 1, out.data());
  // Part j comes from entry index[j]: normal of entry 2, binormal of entry 0, tangent of entry 1.
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 4, out.begin() + 13),
            (std::vector<uint8_t>{18, 19, 20, 3, 4, 5, 15, 16, 17}));
}

TEST_F(VertexConversion, TheHashFollowsEveryFieldOfThePlan) {
  const uint8_t a[24] = {}, b[24] = {};
  attribute(9, 2, 1, 4);
  array(9, a, sizeof a, 12);
  const uint64_t first = ruvive::gx::hash_conversion_plan(plan());
  EXPECT_EQ(ruvive::gx::hash_conversion_plan(plan()), first);
  array(9, b, sizeof b, 12);
  EXPECT_NE(ruvive::gx::hash_conversion_plan(plan()), first) << "another array address";
  VertexConversionPlan p = plan();
  p.active = 0;
  EXPECT_EQ(ruvive::gx::hash_conversion_plan(p), ruvive::gx::hash_conversion_plan(plan()))
      << "the active flag takes no part";
}

TEST_F(VertexConversion, TheArrayCheckDropsADrawReadingPastItsArrayAndLogsOnce) {
  std::vector<uint8_t> positions(100 * 3);
  attribute(9, 2, 1, 1);  // XYZ s8 by 8-bit index: 3-byte entries
  array(9, positions.data(), uint32_t(positions.size()), 3);
  const uint8_t vertices[3] = {0, 200, 1};
  ruvive::gx::set_check_vertex_arrays(false);
  EXPECT_FALSE(ruvive::gx::check_vertex_arrays(vertices, 0, 0x90, 3, 1)) << "the check is off";
  ruvive::gx::set_check_vertex_arrays(true);
  ruvive::testing::LogCapture log;
  EXPECT_TRUE(ruvive::gx::check_vertex_arrays(vertices, 0, 0x90, 3, 1));
  EXPECT_TRUE(ruvive::gx::check_vertex_arrays(vertices, 0, 0x90, 3, 1));
  EXPECT_EQ(ruvive::gx::g_drawState.preparedFormat, 8);
  EXPECT_EQ(log.count("gx: vertex array overrun: attr 9 (POS), max index 200"), 1);
  const uint8_t inside[3] = {0, 99, 1};
  EXPECT_FALSE(ruvive::gx::check_vertex_arrays(inside, 0, 0x90, 3, 1));
  ruvive::gx::set_check_vertex_arrays(false);
}

}  // namespace
