// Resident geometry on a recorded frame without a device: the store's 256-byte first-fit ranges,
// the once-only no-room warning, resident vertex arrays, and resident display lists turned into
// indexed batches (or interpreted from their copy when they cannot be batched).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/frame_buffer_sizes.hpp"
#include "gfx/resident_store.hpp"
#include "gx/draw_recording.hpp"
#include "gx/gx_pipeline.hpp"
#include "gx/resident_lists.hpp"
#include "processor_test_util.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"

namespace {

using namespace gxtest;
using ruvive::gx::GxDrawRecord;
using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

TEST(RangeAllocator, RoundsTo256AndMergesNeighboursInEitherOrder) {
  for (const bool lowFirst : {true, false}) {
    ruvive::gfx::RangeAllocator a;
    a.initialize(0, 1024);
    uint32_t first = 9, second = 9;
    ASSERT_TRUE(a.allocate(100, first));
    ASSERT_TRUE(a.allocate(256, second));
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 256u);
    EXPECT_EQ(a.in_use(), 512u);
    a.free(lowFirst ? first : second, lowFirst ? 100 : 256);
    a.free(lowFirst ? second : first, lowFirst ? 256 : 100);
    EXPECT_EQ(a.free_ranges(), (Ranges{{0, 1024}}));
    EXPECT_EQ(a.in_use(), 0u);
  }
  ruvive::gfx::RangeAllocator a;
  a.initialize(0, 512);
  uint32_t at = 0;
  EXPECT_FALSE(a.allocate(0, at));
  EXPECT_FALSE(a.allocate(513, at));
}

class ResidentGeometry : public ProcessorTest {
 protected:
  void SetUp() override {
    ProcessorTest::SetUp();
    ruvive::gx::reset_draw_state();
    saved_ = *ruvive::gfx::frame_buffer_sizes();
    sizes(4096, 4096, 1024);
    ruvive::gfx::reset_resident_store_for_testing();
    initialize_gx();
    // Format 0: position XYZ as unsigned bytes, direct (3 bytes a vertex).
    run(Stream().cp(0x50, 1u << 9).cp(0x60, 0).cp(0x70, 1));
    start_test_frame();
  }
  void TearDown() override {
    ProcessorTest::TearDown();
    ruvive::gfx::reset_resident_store_for_testing();
    *ruvive::gfx::frame_buffer_sizes() = saved_;
    ruvive::gx::reset_draw_state();
  }
  static void sizes(uint64_t vertices, uint64_t indices, uint64_t arrays) {
    ruvive::gfx::frame_buffer_sizes()->residentVertices = vertices;
    ruvive::gfx::frame_buffer_sizes()->residentIndices = indices;
    ruvive::gfx::frame_buffer_sizes()->residentArrays = arrays;
  }
  // Retains a copy of `bytes` under `address` as the processor does.
  static void retain(const void* address, const Bytes& bytes) {
    auto* copy = new std::vector<uint8_t>(bytes.begin(), bytes.end());
    run(Stream().port(0x0060).ptr(address).ptr(copy).u8(0));
  }
  static void call(const void* address, uint32_t length) { run(Stream().port(0x0062).ptr(address).u32(length)); }
  static std::vector<GxDrawRecord> draws() { return recorded_gx_draws(); }
  ruvive::gfx::FrameBufferSizes saved_;
};

TEST_F(ResidentGeometry, ArraysTakeWholeRangesAndGiveThemBack) {
  static uint8_t a[1], b[1], c[1];
  retain(a, Bytes(100, 1));
  retain(b, Bytes(100, 2));
  uint32_t offset = 0, length = 0;
  ASSERT_TRUE(ruvive::gfx::make_array_resident(uintptr_t(a), 100, offset, length));
  EXPECT_EQ(offset, 0u);
  ASSERT_TRUE(ruvive::gfx::make_array_resident(uintptr_t(b), 60, offset, length));
  EXPECT_EQ(offset, 256u);
  EXPECT_EQ(length, 60u);
  EXPECT_EQ(test_packet().buffer_copies.size(), 2u);
  EXPECT_FALSE(ruvive::gfx::make_array_resident(uintptr_t(b), 101, offset, length)) << "longer than the copy";
  EXPECT_EQ(ruvive::gfx::resident_bytes_in_use(), 512u);

  run(Stream().port(0x0061).ptr(a));
  retain(c, Bytes(512, 3));
  ASSERT_TRUE(ruvive::gfx::make_array_resident(uintptr_t(c), 512, offset, length));
  EXPECT_EQ(offset, 512u);

  // Retaining an address again gives its range back.
  retain(b, Bytes(8, 4));
  EXPECT_EQ(ruvive::gfx::resident_allocator(2).free_ranges(), (Ranges{{0, 512}}));
}

TEST_F(ResidentGeometry, TheNoRoomWarningComesOnceAndNeverWithoutResidentRoom) {
  static uint8_t a[1], b[1];
  ruvive::testing::LogCapture log;
  retain(a, Bytes(2048, 1));
  retain(b, Bytes(2048, 1));
  uint32_t offset = 0, length = 0;
  EXPECT_FALSE(ruvive::gfx::make_array_resident(uintptr_t(a), 4, offset, length));
  EXPECT_FALSE(ruvive::gfx::make_array_resident(uintptr_t(b), 4, offset, length));
  EXPECT_EQ(log.count("No room left for a resident vertex array of 2048 bytes (vertices 0, indices 0, arrays 0 in "
                      "use); it is sent every frame instead"),
            1);
  EXPECT_EQ(log.count("No room left"), 1);

  ruvive::gfx::reset_resident_store_for_testing();
  sizes(0, 4096, 0);
  log.clear();
  retain(a, Bytes(2048, 1));
  EXPECT_FALSE(ruvive::gfx::make_array_resident(uintptr_t(a), 4, offset, length));
  EXPECT_FALSE(log.contains("No room left"));
}

TEST_F(ResidentGeometry, AStripListBecomesOneBatchDrawnFromTheResidentBuffers) {
  static uint8_t address[1];
  // Zero vertex bytes read as no-ops once the vertices shrink below.
  const Bytes list = Stream().draw(0x98, 0, 4, Bytes(12, 0)).u8(0).draw(0x98, 0, 3, Bytes(9, 0));
  retain(address, list);
  call(address, uint32_t(list.size()));
  auto recorded = draws();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].vertexCount, 7u);
  EXPECT_EQ(recorded[0].indexCount, 9u);  // 6 + 3
  EXPECT_EQ(recorded[0].vertexLength, 21u);
  EXPECT_EQ(recorded[0].indexLength, 18u);
  const ruvive::gfx::ResidentEntry* entry = ruvive::gfx::find_resident(uintptr_t(address));
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(entry->recordedDraws.size(), 1u);
  EXPECT_EQ(entry->recordedDraws[0].contiguous, 0) << "the second header lies between the vertex bytes";
  EXPECT_EQ(test_packet().buffer_copies.size(), 2u);

  // Later calls upload nothing. A native cached surface drawn before leaves them in the storage
  // layout.
  start_test_frame();
  ps().nativeDraw = 1;
  call(address, uint32_t(list.size()));
  EXPECT_EQ(draws().size(), 1u);
  EXPECT_TRUE(test_packet().buffer_copies.empty());
  EXPECT_EQ(draws()[0].nativeVertex, 0);
  EXPECT_EQ(ps().nativeDraw, 0);

  // A format change that alters the vertex size rebuilds the batches.
  run(Stream().cp(0x70, 0));  // position XY: 2 bytes a vertex
  const uint64_t before = ruvive::gfx::resident_bytes_in_use();
  call(address, uint32_t(list.size()));
  EXPECT_EQ(ruvive::gfx::find_resident(uintptr_t(address))->arrayIdentities[0], 2u);
  EXPECT_EQ(ruvive::gfx::resident_bytes_in_use(), before);
}

TEST_F(ResidentGeometry, ListsThatCannotBeBatchedAreInterpretedAndUnknownCallsDrawNothing) {
  static uint8_t quads[1], single[1];
  const Bytes six = Stream().draw(0x80, 0, 6, Bytes(18, 1));
  retain(quads, six);
  call(quads, uint32_t(six.size()));
  EXPECT_EQ(draws().size(), 1u) << "drawn from the retained copy";
  EXPECT_TRUE(ruvive::gfx::find_resident(uintptr_t(quads))->recordedDraws.empty());
  EXPECT_TRUE(test_packet().buffer_copies.empty());

  // One draw alone keeps its batch contiguous.
  const Bytes tri = Stream().draw(0x90, 0, 3, Bytes(9, 1));
  retain(single, tri);
  call(single, uint32_t(tri.size()));
  EXPECT_EQ(ruvive::gfx::find_resident(uintptr_t(single))->recordedDraws.at(0).contiguous, 1);

  ruvive::testing::LogCapture log;
  start_test_frame();
  call(single, uint32_t(tri.size()) + 1);
  EXPECT_TRUE(draws().empty());
  EXPECT_TRUE(log.contains("GX_RUVIVE_RESIDENT_CALL_DL: "));
  EXPECT_TRUE(log.contains("is not retained with " + std::to_string(tri.size() + 1) + " bytes"));
}

}  // namespace
