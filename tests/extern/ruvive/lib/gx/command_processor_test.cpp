// The command loop: opcodes and their low bits, draw-done stops, display-list frames, and the
// fatal reports of malformed streams.
#include <gtest/gtest.h>

#include "gx/draw_submission.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"
#include "processor_test_util.hpp"

namespace {

using namespace gxtest;
namespace cp = ruvive::gx::command_processor;
using CommandLoop = ProcessorTest;
using CommandLoopDeathTest = ProcessorTest;

TEST_F(CommandLoop, ZerosAndLowBitNopsAreConsumedWithoutEffect) {
  Bytes zeros(64, 0);
  zeros[5] = 0x07;
  const auto before = ps();
  EXPECT_EQ(run(zeros), 64u);
  EXPECT_EQ(std::memcmp(&before, &ps(), sizeof before), 0);
  EXPECT_EQ(cp::process(nullptr, 0), 0u);
}

TEST_F(CommandLoop, CommandChosenByTheHighFiveBits) {
  // 0x0F is a CP load; 0x63 a BP load; 0x9B a triangle draw of format 3.
  run(Stream().u8(0x0F).u8(0x30).u32(9).u8(0x63).u32(0x22000305));
  EXPECT_EQ(ps().currentMatrix, 3u);
  EXPECT_EQ(ps().lineWidth, 5);
  EXPECT_EQ(ps().pointSize, 3);
  const uint64_t draws = ruvive::gx::submitted_draws();
  run(Stream().cp(0x50, 1u << 9).cp(0x73, 0).u8(0x9B).u16(2).u32(0).u16(0).u32(0).u16(0));  // XY positions, u8
  EXPECT_EQ(ruvive::gx::submitted_draws(), draws + 1);
}

TEST_F(CommandLoop, DrawDoneStopsTheRunAndTheNextCallContinues) {
  const Bytes stream = Stream().bp(0x22, 1).bp(0x45, 2).bp(0x22, 7);
  const uint64_t first = run(stream);
  EXPECT_EQ(first, 10u | cp::kStoppedAtDrawDone);
  EXPECT_EQ(ps().lineWidth, 1);
  const uint64_t second = cp::process(stream.data() + 10, uint32_t(stream.size() - 10));
  EXPECT_EQ(second, 5u);
  EXPECT_EQ(ps().lineWidth, 7);
}

TEST_F(CommandLoop, DrawDoneInsideAGameListEndsOnlyThatList) {
  const Bytes list = Stream().bp(0x22, 1).bp(0x45, 2).bp(0x22, 9);
  const Bytes stream = Stream().port(0x0074).u32(uint32_t(list.size())).raw(list.data(), list.size()).bp(0x40, 0x11);
  EXPECT_EQ(run(stream), stream.size());
  EXPECT_EQ(ps().lineWidth, 1);  // the rest of the list is dropped
  EXPECT_EQ(ps().depthTest, 1);
  EXPECT_EQ(ps().depthUpdate, 1);
  EXPECT_EQ(ps().depthFunc, 0u);  // the command after the list ran
}

TEST_F(CommandLoop, InvalidateVertexCacheDropsUploadsAndSetsStorage) {
  ps().arrays[9].upload = 5;
  ps().dirty = 0;
  run(Stream().u8(0x48));
  EXPECT_EQ(ps().arrays[9].upload, 0u);
  EXPECT_EQ(ps().dirty, ruvive::gx::DirtyStorage);
}

TEST_F(CommandLoop, NestedCallIsSkippedWithAWarning) {
  kit_test::LogRecorder log;
  run(Stream().u8(0x40).u32(0x1234).u32(32).bp(0x22, 4));
  EXPECT_TRUE(log.contains(ruvive::kLogWarning, "Ignoring nested GX_CMD_CALL_DL"));
  EXPECT_EQ(ps().lineWidth, 4);
}

TEST_F(CommandLoopDeathTest, ReaderOverrunIsFatalWithItsExactText) {
  EXPECT_DEATH(run(Stream().u8(0x08).u8(0x30).u16(1)), "Reader overrun: need 4 bytes at offset 2, have 2");
  EXPECT_DEATH(run(Stream().u8(0x40).u32(1)), "Reader overrun: need 8 bytes at offset 1, have 4");
  EXPECT_DEATH(run(Stream().bp(0x22, 1).u8(0x61).u8(0x22)), "Reader overrun: need 4 bytes at offset 6, have 1");
}

TEST_F(CommandLoopDeathTest, UnknownOpcodeIsFatalAfterAHexDump) {
  Bytes stream(20, 0);
  stream[18] = 0x58;
  stream[19] = 0xAB;
  EXPECT_DEATH(run(stream),
               "hex dump \\(pos 2-19\\): 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\\[58\\] ab(.|\n)*"
               "command_processor: unknown opcode 0x58 at pos 18");
  EXPECT_DEATH(run(Stream().u8(0x7F)), "hex dump \\(pos 0-0\\):\\[7f\\](.|\n)*unknown opcode 0x7F at pos 0");
}

TEST_F(CommandLoopDeathTest, HugeCountsAreOverrunsNotWrappedLengths) {
  EXPECT_DEATH(run(Stream().port(0x0069).u32(0x04000001).u32(0)), "Reader overrun: need 4294967295 bytes");
  EXPECT_DEATH(run(Stream().port(0x0041).u8(0x90).u16(0).u32(0x80000001).u32(0)),
               "Reader overrun: need 4294967295 bytes");
}

TEST_F(CommandLoopDeathTest, UnknownSubcommandIsFatal) {
  EXPECT_DEATH(run(Stream().port(0x0004).u32(0)), "Unknown Ruvive subcommand: 0004");
  EXPECT_DEATH(run(Stream().port(0xF007)), "Unknown Ruvive subcommand: F007");
}

TEST_F(CommandLoopDeathTest, DrawBytesPastTheEndAreFatal) {
  EXPECT_DEATH(run(Stream().cp(0x50, 1u << 9).cp(0x70, 1).u8(0x90).u16(3).u32(0)), "draw vertex data overrun: need 9 bytes");
}

// A game display list is data from the disc or a mod: the faults that end the process in the
// kit's own stream abandon only that list, with one error line naming what was wrong, and the
// commands after the list still run.
TEST_F(CommandLoop, MalformedGameListsAreAbandonedNotFatal) {
  struct Case {
    const char* name;
    Bytes fault;
    const char* message;
  };
  const Case cases[] = {
      {"truncated CP load", Stream().u8(0x08).u8(0x30).u16(1), "Reader overrun: need 4 bytes"},
      {"unknown opcode", Stream().u8(0x58), "unknown opcode 0x58 at pos 5"},
      {"indexed load, no array", Stream().load_indexed(0x20, 0, 0, 4), "from unmapped array 21"},
      {"unknown subcommand", Stream().port(0xF007), "Unknown Ruvive subcommand: F007"},
      {"draw past the end", Stream().cp(0x50, 1u << 9).cp(0x70, 1).u8(0x90).u16(3).u32(0),
       "draw vertex data overrun: need 9 bytes"},
      {"huge count", Stream().port(0x0069).u32(0x04000001).u32(0), "need 4294967295 bytes"},
  };
  uint8_t width = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cp::report_refused_lists(true);  // the next line is written at once
    ruvive::testing::LogCapture log;
    // The list sets a new line width, then fails; the command after it sets a new depth function.
    Bytes list = Stream().bp(0x22, ++width);
    list.insert(list.end(), c.fault.begin(), c.fault.end());
    const uint32_t depth = width % 2 ? 0x13 : 0x11;  // depth function 1 or 0
    const Bytes stream =
        Stream().port(0x0074).u32(uint32_t(list.size())).raw(list.data(), list.size()).bp(0x40, depth);
    EXPECT_EQ(run(stream), stream.size());
    EXPECT_EQ(ps().lineWidth, width);              // the list ran up to its fault
    EXPECT_EQ(ps().depthFunc, (depth >> 1) & 7u);  // and the command after it ran
    const auto line = log.find("display list abandoned");
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->level, uint32_t(ruvive::kLogError));
    EXPECT_NE(line->text.find(c.message), std::string::npos) << line->text;
    EXPECT_EQ(cp::current_source(), ruvive::gx::StreamSource::Fifo);
  }
}

// Indexed XF loads read the matrix arrays at index x stride, in either byte order.
class IndexedLoads : public ProcessorTest {
 protected:
  void set_array(uint32_t attribute, const void* data, uint32_t size, uint8_t stride, bool littleEndian) {
    run(Stream().port(uint16_t(attribute + 7)).ptr(data).u32(size).u8(littleEndian ? 1 : 0).cp(
        uint8_t(0xB0 + attribute - 9), stride));
  }
};
using IndexedLoadsDeathTest = IndexedLoads;

TEST_F(IndexedLoads, BothByteOrders) {
  struct Case {
    bool littleEndian;
  };
  for (const Case c : {Case{true}, Case{false}}) {
    SCOPED_TRACE(c.littleEndian);
    ruvive::gx::reset_command_processor();
    float matrices[2][12];
    for (int i = 0; i < 24; ++i) (&matrices[0][0])[i] = float(i + 1);
    uint32_t words[24];
    std::memcpy(words, matrices, sizeof words);
    if (!c.littleEndian) {
      for (uint32_t& w : words) w = __builtin_bswap32(w);
    }
    set_array(GX_POS_MTX_ARRAY, words, sizeof words, 48, c.littleEndian);
    // Matrix 1 into position slot 2 (XF address 24), twelve words.
    run(Stream().u8(0x20).u16(1).u16(uint16_t(11 << 12 | 24)));
    for (int i = 0; i < 12; ++i) EXPECT_EQ(ps().matrixSlots[2].pos[i], float(13 + i));
    // Light array: colour word and attenuation of light 1 (address 0x613).
    set_array(GX_LIGHT_ARRAY, words, sizeof words, 4, c.littleEndian);
    run(Stream().u8(0x38).u16(5).u16(uint16_t(1 << 12 | 0x614)));
    EXPECT_EQ(ps().lights[1].cosAtten[0], 6.0f);
    EXPECT_EQ(ps().lights[1].cosAtten[1], 7.0f);
  }
}

TEST_F(IndexedLoads, WordsEndingAtTheArrayEndAreAccepted) {
  float words[12];
  for (int i = 0; i < 12; ++i) words[i] = float(i + 1);
  set_array(GX_NRM_MTX_ARRAY, words, sizeof words, 12, true);
  run(Stream().u8(0x28).u16(1).u16(uint16_t(8 << 12 | 0x400)));  // offset 12, nine words: 48 bytes
  // Words 3-11 land in normal slot 0, three rows of three (the fourth column is padding).
  for (int i = 0; i < 9; ++i) EXPECT_EQ(ps().matrixSlots[0].nrm[i + i / 3], float(4 + i)) << i;
}

TEST_F(IndexedLoadsDeathTest, OneWordPastTheArrayIsFatal) {
  static uint32_t words[12] = {};
  set_array(GX_NRM_MTX_ARRAY, words, sizeof words, 12, true);
  EXPECT_DEATH(run(Stream().u8(0x28).u16(1).u16(uint16_t(9 << 12 | 0x400))),
               "indexed XF load outside array 22: offset=12, size=40, array size=48");
  EXPECT_DEATH(run(Stream().u8(0x30).u16(0).u16(0)), "indexed XF load from unmapped array 23");
}

}  // namespace
