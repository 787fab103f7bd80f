// Display-list recording and running, resident lists, primitives and the FIFO publish points.
#include <gtest/gtest.h>

#include <cstring>

#include "gx_test_util.hpp"

namespace {

using namespace gxtest;
using ruvive::gx::api_state;
namespace fifo = ruvive::gx::fifo;

class DisplayLists : public ::testing::Test {
 protected:
  void SetUp() override { fresh_gx(); }
  void TearDown() override {
    fifo::end_frame();
    fifo::set_interpreter(nullptr);
  }
};

// Reads a 64-bit big-endian address operand.
uint64_t be64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
  return v;
}

TEST_F(DisplayLists, PaddedToThirtyTwoBytesWithNops) {
  alignas(32) uint8_t list[128];
  std::memset(list, 0xEE, sizeof list);
  GXOpenDisplayList(list, sizeof list);
  for (int i = 0; i < 8; ++i) GXWriteU32(0x11223344);  // 32 bytes
  for (int i = 0; i < 2; ++i) GXWriteU32(0x55667788);  // 40
  EXPECT_EQ(GXCloseDisplayList(), 64u);
  for (int i = 40; i < 64; ++i) EXPECT_EQ(list[i], 0x00) << i;
  EXPECT_EQ(list[64], 0xEE);  // nothing past the padded size
  EXPECT_TRUE(take().empty());

  GXOpenDisplayList(list, sizeof list);
  for (int i = 0; i < 16; ++i) GXWriteU32(0xAABBCCDD);
  EXPECT_EQ(GXCloseDisplayList(), 64u);
  EXPECT_EQ(list[64], 0xEE);
}

TEST_F(DisplayLists, PaddingStopsAtACapacityThatIsNoMultipleOf32) {
  uint8_t list[41];
  std::memset(list, 0xEE, sizeof list);
  GXOpenDisplayList(list, 40);
  GXWriteU32(1);
  EXPECT_EQ(GXCloseDisplayList(), 32u);
  GXOpenDisplayList(list, 40);
  for (int i = 0; i < 9; ++i) GXWriteU32(1);  // 36 bytes: the padded size would pass the capacity
  EXPECT_EQ(GXCloseDisplayList(), 40u);
  EXPECT_EQ(list[39], 0);
  EXPECT_EQ(list[40], 0xEE);
}

// A value that does not fit leaves the list overflowed: later values are dropped too (a smaller
// one would otherwise follow a hole), and the close reports 0 with an error.
TEST_F(DisplayLists, OverflowIsStickyAndTheListIsDropped) {
  uint8_t list[32] = {};
  GXOpenDisplayList(list, 32);
  for (int i = 0; i < 7; ++i) GXWriteU32(0x01010101);  // 28 bytes, 4 left
  GXWriteU8(0xAA);                                     // 3 left
  GXWriteU32(0xBBBBBBBB);                              // does not fit
  GXWriteU16(0xCCCC);                                  // would fit, but follows the hole
  EXPECT_TRUE(fifo::display_list_overflowed());
  testing::internal::CaptureStderr();
  EXPECT_EQ(GXCloseDisplayList(), 0u);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("did not fit its 32-byte buffer"), std::string::npos) << log;
  EXPECT_EQ(list[28], 0xAA);
  EXPECT_EQ(list[29], 0x00);  // neither the u32 nor the u16 was stored
  EXPECT_FALSE(fifo::in_display_list());
  EXPECT_EQ(api_state().inDisplayList, 0);

  // The next list starts clean.
  GXOpenDisplayList(list, 32);
  GXWriteU8(1);
  EXPECT_EQ(GXCloseDisplayList(), 32u);
}

TEST_F(DisplayLists, StateSetWhileRecordingIsInTheListButNotKept) {
  alignas(32) uint8_t list[256];
  const ruvive::gx::ApiState before = api_state();
  GXOpenDisplayList(list, sizeof list);
  EXPECT_EQ(api_state().inDisplayList, 1);
  GXSetBlendState(1, 4, 5, 0);
  GXSetCullFaces(0);
  GXSetVertexDescriptor(GX_VA_CLR0, GX_DIRECT);
  const uint32_t size = GXCloseDisplayList();
  ASSERT_GT(size, 0u);
  // The flush at the close put the generation mode and the descriptor into the list.
  const Bytes recorded(list, list + size);
  const Bytes blend = Stream().bp(0x41, 1u | 1u << 2 | 1u << 3 | 1u << 4 | 5u << 5 | 4u << 8);
  const Bytes genMode = Stream().bp(0x00, 1u);
  const Bytes descriptor = Stream().cp(0x50, 0x200 | 1u << 13);
  auto contains = [&](const Bytes& part) {
    return std::search(recorded.begin(), recorded.end(), part.begin(), part.end()) != recorded.end();
  };
  EXPECT_TRUE(contains(blend));
  EXPECT_TRUE(contains(genMode));
  EXPECT_TRUE(contains(descriptor));
  EXPECT_EQ(std::memcmp(&before, &api_state(), sizeof before), 0);
  EXPECT_TRUE(take().empty());
}

TEST_F(DisplayLists, OpeningFlushesPendingStateToTheFifo) {
  alignas(32) uint8_t list[64];
  GXSetCullFaces(0);
  GXOpenDisplayList(list, sizeof list);
  EXPECT_EQ(hex(take()), hex(Stream().bp(0x00, 1u)));
  EXPECT_EQ(GXCloseDisplayList(), 0u);  // nothing recorded
}

TEST_F(DisplayLists, CloseWithoutOpenLeavesTheStateAlone) {
  alignas(32) uint8_t list[64];
  GXOpenDisplayList(list, sizeof list);
  GXCloseDisplayList();
  GXSetCullFaces(3);
  const ruvive::gx::ApiState before = api_state();
  testing::internal::CaptureStderr();
  EXPECT_EQ(GXCloseDisplayList(), 0u);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no display list is being recorded"), std::string::npos);
  EXPECT_EQ(std::memcmp(&before, &api_state(), sizeof before), 0);
}

TEST_F(DisplayLists, SecondOpenIsIgnored) {
  alignas(32) uint8_t first[64];
  alignas(32) uint8_t second[64] = {};
  GXOpenDisplayList(first, sizeof first);
  testing::internal::CaptureStderr();
  GXOpenDisplayList(second, sizeof second);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("already being recorded"), std::string::npos);
  GXWriteU8(0x42);
  EXPECT_EQ(GXCloseDisplayList(), 32u);
  EXPECT_EQ(first[0], 0x42);
  EXPECT_EQ(second[0], 0);
}

TEST_F(DisplayLists, RunCopiesTheListBytesInAGameListFrame) {
  uint8_t list[32];
  for (int i = 0; i < 32; ++i) list[i] = uint8_t(i);
  const uint32_t calls = GXRuviveGetDrawCallCount();
  GXRunDisplayList(list, 32);
  std::memset(list, 0, sizeof list);  // the caller may change the list afterwards
  const Bytes written = take();
  ASSERT_EQ(written.size(), 39u);
  EXPECT_EQ(hex(Bytes(written.begin(), written.begin() + 7)), hex(Stream().port(0x0074).u32(32)));
  EXPECT_EQ(written[7], 0);
  EXPECT_EQ(written[38], 31);
  EXPECT_EQ(GXRuviveGetDrawCallCount(), calls + 1);
}

TEST_F(DisplayLists, ListsTheKitRecordedAreSentAsRecordedLists) {
  alignas(32) static uint8_t list[64];
  GXOpenDisplayList(list, sizeof list);
  GXSetLineWidthAndOffset(12, 0);
  const uint32_t size = GXCloseDisplayList();
  ASSERT_EQ(size, 32u);
  GXRunDisplayList(list, size);
  Bytes written = take();
  ASSERT_EQ(written.size(), 7u + size);
  EXPECT_EQ(hex(Bytes(written.begin(), written.begin() + 7)), hex(Stream().port(0x0075).u32(size)));
  EXPECT_EQ(Bytes(written.begin() + 7, written.end()), Bytes(list, list + size));
  // Inside another recording its bytes are copied as they are.
  alignas(32) uint8_t outer[64];
  GXOpenDisplayList(outer, sizeof outer);
  GXRunDisplayList(list, size);
  EXPECT_EQ(GXCloseDisplayList(), size);
  EXPECT_EQ(Bytes(outer, outer + size), Bytes(list, list + size));
  // Retained, its copy is marked as the kit's.
  GXRuviveRetainDisplayList(list, size);
  written = take();
  ASSERT_EQ(written.size(), 20u);
  EXPECT_EQ(written[19], 1);
  delete reinterpret_cast<ruvive::gx::DataVector*>(be64(written.data() + 11));
  GXRuviveReleaseDisplayList(list);
  take();
  // Another size, or changed bytes: game data.
  GXRunDisplayList(list, size - 8);
  EXPECT_EQ(take()[2], 0x74);
  list[size - 1] = 0x01;
  GXRunDisplayList(list, size);
  EXPECT_EQ(take()[2], 0x74);
}

TEST_F(DisplayLists, RunOfAnEmptyListStillKicks) {
  fifo::begin_frame();
  GXSetCopyClearValues(GXColor{1, 2, 3, 4}, 0);
  EXPECT_LT(fifo::published_end(), fifo::base() + fifo::write_offset());
  GXRunDisplayList(nullptr, 0);
  EXPECT_EQ(fifo::published_end(), fifo::base() + fifo::write_offset());
  EXPECT_EQ(take().size(), 15u);  // only the clear values
}

TEST_F(DisplayLists, ResidentListsRetainRunAndRelease) {
  static uint8_t list[64] = {0x61, 0x41};
  GXRuviveRetainDisplayList(list, 64);
  Bytes written = take();
  ASSERT_EQ(written.size(), 20u);
  EXPECT_EQ(hex(Bytes(written.begin(), written.begin() + 11)), hex(Stream().port(0x0060).ptr(list)));
  auto* copy = reinterpret_cast<ruvive::gx::DataVector*>(be64(written.data() + 11));
  ASSERT_EQ(copy->size(), 64u);
  EXPECT_EQ((*copy)[1], 0x41);
  EXPECT_EQ(written[19], 0);  // not a list the kit recorded
  delete copy;  // the processor's job

  GXRuviveRetainDisplayList(list, 64);  // same address and length: counted, nothing sent
  EXPECT_TRUE(take().empty());

  GXRunDisplayList(list, 64);
  EXPECT_EQ(hex(take()), hex(Stream().port(0x0062).ptr(list).u32(64)));

  GXRunDisplayList(list, 32);  // another length: inline, in its frame
  EXPECT_EQ(take().size(), 39u);

  alignas(32) uint8_t recording[128];
  GXOpenDisplayList(recording, sizeof recording);
  GXRunDisplayList(list, 64);  // while recording: the bytes, still framed as game data
  EXPECT_EQ(GXCloseDisplayList(), 96u);
  EXPECT_EQ(hex(Bytes(recording, recording + 7)), hex(Stream().port(0x0074).u32(64)));
  EXPECT_EQ(recording[7 + 1], 0x41);

  GXRuviveReleaseDisplayList(list);
  EXPECT_TRUE(take().empty());
  GXRuviveReleaseDisplayList(list);
  EXPECT_EQ(hex(take()), hex(Stream().port(0x0061).ptr(list)));
  GXRuviveReleaseDisplayList(list);  // unknown now: ignored
  EXPECT_TRUE(take().empty());
}

TEST_F(DisplayLists, RetainWithANewLengthSendsAFreshCopy) {
  static uint8_t list[64] = {1, 2, 3};
  GXRuviveRetainDisplayList(list, 64);
  GXRuviveRetainDisplayList(list, 64);
  delete reinterpret_cast<ruvive::gx::DataVector*>(be64(take().data() + 11));
  GXRuviveRetainDisplayList(list, 32);
  const Bytes written = take();
  ASSERT_EQ(written.size(), 20u);
  auto* copy = reinterpret_cast<ruvive::gx::DataVector*>(be64(written.data() + 11));
  EXPECT_EQ(copy->size(), 32u);
  delete copy;
  GXRuviveReleaseDisplayList(list);  // the count started again at 1
  EXPECT_EQ(hex(take()), hex(Stream().port(0x0061).ptr(list)));
  GXRuviveRetainDisplayList(nullptr, 64);
  GXRuviveRetainDisplayList(list, 0);
  EXPECT_TRUE(take().empty());
}

TEST_F(DisplayLists, CachedListCommands) {
  static uint8_t list[32];
  fifo::begin_frame();
  GXRuviveRunCachedDisplayList(7, list, 32);
  EXPECT_EQ(fifo::published_end(), fifo::base() + fifo::write_offset());
  GXRuviveForgetCachedGeometry(7);
  EXPECT_EQ(hex(take()), hex(Stream().port(0xF004).u32(7).ptr(list).u32(32).port(0xF005).u32(7)));
}

class Primitives : public DisplayLists {};

TEST_F(Primitives, BeginFlushesPendingStateFirst) {
  GXSetCullFaces(0);
  GXBegin(GX_QUADS, 1, 4);
  EXPECT_EQ(hex(take()), hex(Stream().bp(0x00, 1u).u8(0x81).u16(4)));
}

TEST_F(Primitives, UnevenVertexDataWarns) {
  GXBegin(GX_TRIANGLES, 0, 3);
  GXWriteU32(1);
  GXWriteU32(2);
  GXWriteU16(3);
  testing::internal::CaptureStderr();
  GXEnd();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[warning] [ruvive::gx] GXEnd: vertex data not evenly divisible: 10 bytes for 3 vertices"),
            std::string::npos)
      << log;

  GXBegin(GX_TRIANGLES, 0, 3);
  testing::internal::CaptureStderr();
  GXEnd();
  GXEnd();  // without a begin: nothing
  EXPECT_TRUE(testing::internal::GetCapturedStderr().empty());
}

TEST_F(Primitives, RecordedPrimitivesAreNotMeasured) {
  alignas(32) uint8_t list[64];
  GXOpenDisplayList(list, sizeof list);
  GXBegin(GX_POINTS, 0, 3);
  GXWriteU8(1);
  testing::internal::CaptureStderr();
  GXEnd();
  EXPECT_TRUE(testing::internal::GetCapturedStderr().empty());
  EXPECT_EQ(GXCloseDisplayList(), 32u);
  EXPECT_EQ(list[0], 0xB8);
}

TEST_F(Primitives, EndKicksInsideAFrame) {
  // The processor thread may take kicked ranges one by one or together: compare the bytes.
  static Bytes* sink;
  Bytes processed;
  sink = &processed;
  fifo::set_interpreter([](const uint8_t* data, uint32_t size) -> uint64_t {
    sink->insert(sink->end(), data, data + size);
    return size;
  });
  fifo::begin_frame();
  GXBegin(GX_TRIANGLES, 0, GX_AUTO);
  GXWriteU32(1);
  EXPECT_EQ(fifo::published_end(), fifo::base());  // a GX_AUTO draw is published only once its size is known
  GXEnd();
  EXPECT_EQ(fifo::published_end(), fifo::base() + fifo::write_offset());
  GXBegin(GX_LINES, 0, 1);
  GXWriteU8(9);
  GXEnd();
  EXPECT_EQ(fifo::published_end(), fifo::base() + fifo::write_offset());
  GXFlushFifo();
  EXPECT_EQ(fifo::write_offset(), 0u);
  EXPECT_EQ(fifo::processed_end(), fifo::base());
  EXPECT_EQ(hex(processed), hex(Stream().port(0x0040).u8(0x90).u32(4).u32(1).u8(0xA8).u16(1).u8(9)));
}

TEST_F(Primitives, NoKickOutsideAFrame) {
  GXBegin(GX_LINES, 0, 1);
  GXWriteU8(9);
  GXEnd();
  EXPECT_EQ(fifo::published_end(), fifo::base());
}

using PrimitivesDeathTest = Primitives;

TEST_F(PrimitivesDeathTest, AutoSizeIsRefusedInDisplayLists) {
  alignas(32) uint8_t list[64];
  GXOpenDisplayList(list, sizeof list);
  EXPECT_DEATH(GXBegin(GX_TRIANGLES, 0, GX_AUTO), "GXBegin: GX_AUTO not supported in display lists");
}

TEST_F(PrimitivesDeathTest, IndexedBeginChecksItsArguments) {
  const uint16_t indices[4] = {};
  EXPECT_DEATH(GXBeginIndexed(0, 0, indices, 3), "GXBeginIndexed: vertex count must be nonzero");
  EXPECT_DEATH(GXBeginIndexed(0, 3, nullptr, 3), "GXBeginIndexed: indices must not be null");
  EXPECT_DEATH(GXBeginIndexed(0, 3, indices, 0), "GXBeginIndexed: index count must be nonzero");
  EXPECT_DEATH(GXBeginIndexed(0, 3, indices, 4), "GXBeginIndexed: index count must describe whole triangles");
  EXPECT_DEATH(GXBeginIndexed(0, 3, indices, 0x80000001u), "index data size overflow");
}

TEST_F(PrimitivesDeathTest, AutoSizeCannotBePatchedOnceKicked) {
  fifo::begin_frame();
  GXBegin(GX_TRIANGLES, 0, GX_AUTO);
  GXRuviveForgetCachedGeometry(1);  // kicks: the placeholder is now published
  EXPECT_DEATH(GXEnd(), "fifo::patch_u32: offset 4 is below the published watermark");
}

}  // namespace
