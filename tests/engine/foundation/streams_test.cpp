#include "engine/foundation/streams.hpp"

#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <random>
#include <vector>

#include "tests/fixtures/compressed_body.hpp"
#include "tests/fixtures/game_heap.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Compressible data: runs and repeats of random words.
Bytes MixedData(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < n) {
    if (rng() % 3 == 0 && out.size() > 16) {
      const std::size_t from = rng() % (out.size() - 8);
      for (int i = 0; i < 8; ++i) out.push_back(out[from + i]);
    } else {
      out.push_back(static_cast<std::uint8_t>(rng() % 7 == 0 ? rng() : 'a' + rng() % 4));
    }
  }
  out.resize(n);
  return out;
}

Bytes Decode(const Bytes& block, std::uint32_t capacity) {
  Bytes out(capacity + 1, 0xEE);
  std::uint32_t n = capacity;
  LzoDecompressChunk(block.data(), static_cast<std::uint32_t>(block.size()), out.data(), &n);
  EXPECT_EQ(out[capacity], 0xEE) << "wrote past the capacity";
  out.resize(n);
  return out;
}

TEST(InputStream, ReadsAreBoundedByTheBuffer) {
  const std::uint8_t data[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  CMemoryInStream in(data, sizeof data);
  EXPECT_EQ(in.ReadLong(), 0x12345678u);
  EXPECT_EQ(in.ReadU32(), 0u);  // only two bytes left: zeros, no move
  EXPECT_TRUE(in.Failed());
  EXPECT_EQ(in.Position(), 4u);
  EXPECT_EQ(in.Advance(3), nullptr);
  EXPECT_EQ(in.ReadU16(), 0x9ABCu);
  std::uint8_t out[4] = {1, 1, 1, 1};
  in.ReadBytes(out, 4);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(in.Read(out, 4), 0u);
  EXPECT_TRUE(in.Failed());  // sticky
}

TEST(InputStream, ReadCopiesWhatIsLeftAndSkipsWithoutADestination) {
  const std::uint8_t data[] = {1, 2, 3, 4, 5};
  CMemoryInStream in(data, sizeof data);
  EXPECT_EQ(in.Read(nullptr, 2), 2u);
  std::uint8_t out[8] = {};
  EXPECT_EQ(in.Read(out, 8), 3u);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(in.Read(out, 1), 0u);
  EXPECT_EQ(in.Position(), 5u);
  EXPECT_FALSE(in.Failed());
}

TEST(InputStream, FreesAnOwnedBufferOnTheGameHeap) {
  fixtures::GameHeap heap;
  const std::uint32_t live = heap.LiveBlocks();
  void* kept = GameNew(2000);
  void* owned = GameNew(2000);
  { CMemoryInStream keep(kept, 2000, true); }
  { CMemoryInStream own(owned, 2000, false); }
  EXPECT_EQ(heap.LiveBlocks(), live + 1);
  GameHeapFree(kept);
}

TEST(OutputStream, BuffersUntilFullAndFlushesOnTheNextWrite) {
  std::uint8_t sink[16] = {};
  CMemoryStreamOut out(sink, sizeof sink, true, 4);
  const std::uint8_t four[4] = {1, 2, 3, 4};
  out.Write(four, 4);
  EXPECT_EQ(out.Position(), 0u);  // a write that exactly fills the buffer stays there
  out.Write(four, 1);
  EXPECT_EQ(out.Position(), 4u);
  out.Write(four, 0);
  EXPECT_EQ(out.Total(), 5u);
  out.Flush();
  EXPECT_EQ(out.Position(), 5u);

  CMemoryStreamOut small(sink, sizeof sink, true, 64);
  CMemoryStreamOut large(sink, sizeof sink, true, 65);
  EXPECT_TRUE(small.UsesScratch());
  EXPECT_FALSE(large.UsesScratch());
}

TEST(OutputStream, AMemorySinkDropsBytesBeyondItsCapacity) {
  std::uint8_t sink[12] = {};
  {
    CMemoryStreamOut out(sink, 10);
    const std::uint8_t bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    out.Write(bytes, 12);
    out.Flush();
    EXPECT_EQ(out.Position(), 10u);
  }
  EXPECT_EQ(sink[9], 10);
  EXPECT_EQ(sink[10], 0);
}

TEST(BitStreams, ReadExactlyTheBytesTheyNeed) {
  const std::uint8_t data[] = {0xA5, 0x3C, 0xFF, 0x01};
  CMemoryInStream in(data, sizeof data);
  CBitStreamIn bits(in);
  EXPECT_EQ(bits.ReadBits(0), 0u);
  EXPECT_EQ(in.Position(), 0u);
  EXPECT_EQ(bits.ReadBits(3), 0x5u);
  EXPECT_EQ(bits.ReadBits(13), 0x053Cu);
  EXPECT_EQ(in.Position(), 2u);
  EXPECT_EQ(bits.ReadBits(4), 0xFu);
  EXPECT_EQ(&bits.DetachStream(), &in);
  EXPECT_EQ(in.ReadU8(), 0x01);  // the rest of the third byte was dropped
}

TEST(BitStreams, WriteWholeWordsAndFlushThePartialOne) {
  struct Case {
    std::vector<int> widths;
    std::uint32_t bytesBeforeFlush;
    int freeBits;
    std::uint32_t bytesAfterFlush;
  };
  const Case cases[] = {
      {{3}, 0, 29, 1},
      {{9}, 0, 23, 2},
      {{20, 20}, 4, 24, 5},
      {{32}, 0, 0, 4},
      {{32, 1}, 4, 31, 5},
  };
  for (const Case& c : cases) {
    std::uint8_t sink[16] = {};
    CMemoryStreamOut out(sink, sizeof sink);
    CBitStreamOut bits(out);
    for (int w : c.widths) bits.WriteBits(0xFFFFFFFFu, w);
    EXPECT_EQ(out.Total(), c.bytesBeforeFlush);
    EXPECT_EQ(bits.FreeBits(), c.freeBits);
    bits.FlushAll();
    EXPECT_EQ(out.Position(), c.bytesAfterFlush);
  }
}

TEST(BitStreams, RoundTripMixedWidths) {
  std::mt19937 rng(7);
  std::vector<std::pair<std::uint32_t, int>> values;
  std::uint8_t sink[4096] = {};
  {
    CMemoryStreamOut out(sink, sizeof sink);
    CBitStreamOut bits(out);
    for (int i = 0; i < 500; ++i) {
      const int n = static_cast<int>(rng() % 33);
      const std::uint32_t v = n == 32 ? rng() : rng() & ((1u << n) - 1);
      values.push_back({v, n});
      bits.WriteBits(v, n);
    }
    bits.FlushAll();
  }
  CMemoryInStream in(sink, sizeof sink);
  CBitStreamIn bits(in);
  for (const auto& [v, n] : values) ASSERT_EQ(bits.ReadBits(n), v) << n;
}

TEST(LzoChunk, DecodesWhatTheLzoLibraryCompressed) {
  for (std::size_t size : {1u, 3u, 17u, 300u, 4096u, 0x4000u}) {
    const Bytes data = MixedData(size, static_cast<unsigned>(size));
    const Bytes block = fixtures::LzoCompressBlock(data.data(), data.size());
    EXPECT_EQ(Decode(block, static_cast<std::uint32_t>(size)), data) << size;
    // The reference decoder agrees on the same block.
    Bytes reference(size);
    lzo_uint n = size;
    ASSERT_EQ(lzo1x_decompress_safe(block.data(), block.size(), reference.data(), &n, nullptr), LZO_E_OK);
    EXPECT_EQ(reference, data);
  }
}

TEST(LzoChunk, HandAssembledBlocks) {
  Bytes longRun = {0x00, 0x00, 0x1B};
  for (int i = 0; i < 300; ++i) longRun.push_back(static_cast<std::uint8_t>(i * 7));
  longRun.insert(longRun.end(), {0x11, 0x00, 0x00});
  Bytes longRunExpected(longRun.begin() + 3, longRun.begin() + 303);

  struct Case {
    const char* name;
    Bytes block;
    std::uint32_t capacity;
    Bytes expected;
  };
  const Case cases[] = {
      {"overlapping copy", {0x13, 'a', 'b', 0xA4, 0x00, 0x11, 0x00, 0x00}, 64, {'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b'}},
      {"long literal run", longRun, 400, longRunExpected},
      {"end marker only", {0x11, 0x00, 0x00}, 64, {}},
      {"reference before the output", {0x13, 'a', 'b', 0xA4, 0x05, 0x11, 0x00, 0x00}, 64, {'a', 'b'}},
      {"output capacity", {0x13, 'a', 'b', 0xA4, 0x00, 0x11, 0x00, 0x00}, 5, {'a', 'b'}},
      {"input ends inside literals", {0x00, 0x05, 'x', 'y'}, 64, {}},
      {"empty input", {}, 64, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.block, c.capacity), c.expected) << c.name;
}

TEST(CompressedBody, TwoChunksMakeOneStreamOfTheStatedLength) {
  fixtures::GameHeap heap;
  const Bytes data = MixedData(0x5234, 3);
  const Bytes chunks = fixtures::CompressedChunks(data);
  auto* source = new CMemoryInStream(chunks.data(), static_cast<std::int32_t>(chunks.size()));
  CLZOInputStream body({true, source}, static_cast<std::uint32_t>(chunks.size()), 0x5234);
  EXPECT_FALSE(body.Failed());
  ASSERT_EQ(body.Length(), 0x5234u);
  EXPECT_EQ(Bytes(body.Data(), body.Data() + body.Length()), data);
}

TEST(CompressedBody, DamagedBodiesStopZeroFilledAndFailed) {
  fixtures::GameHeap heap(std::size_t{24} << 20);
  const Bytes data = MixedData(0x5234, 4);
  const Bytes chunks = fixtures::CompressedChunks(data);
  const std::uint32_t firstChunk = (chunks[0] << 8) | chunks[1];

  struct Case {
    const char* name;
    Bytes source;
    std::uint32_t stated;
    std::uint32_t expectedLength;
    std::uint32_t intactPrefix;
  };
  Bytes emptyChunk = chunks;
  emptyChunk[2 + firstChunk] = 0;  // second chunk of length 0 yields nothing
  emptyChunk[3 + firstChunk] = 0;
  const Case cases[] = {
      {"source runs out", Bytes(chunks.begin(), chunks.begin() + 2 + firstChunk), 0x5234, 0x5234, 0x4000},
      {"chunk longer than the source", Bytes(chunks.begin(), chunks.end() - 10), 0x5234, 0x5234, 0x4000},
      {"chunk that yields nothing", emptyChunk, 0x5234, 0x5234, 0x4000},
      {"stated size beyond the limit", chunks, 0xFFFFFFF0u, kMaxCompressedBodyBytes, 0x5234},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    auto* source = new CMemoryInStream(c.source.data(), static_cast<std::int32_t>(c.source.size()));
    CLZOInputStream body({true, source}, 0, c.stated);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(body.Failed()) << c.name;
    ASSERT_EQ(body.Length(), c.expectedLength) << c.name;
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + c.intactPrefix, body.Data())) << c.name;
    for (std::uint32_t i = std::max<std::uint32_t>(c.intactPrefix, 0x5234); i < body.Length(); i += 4099)
      ASSERT_EQ(body.Data()[i], 0) << c.name;
  }
}

TEST(CompressedBody, ReleasedBuffersChangeHandsWithoutACopy) {
  fixtures::GameHeap heap;
  const Bytes data = MixedData(100, 5);
  const Bytes chunks = fixtures::CompressedChunks(data);
  auto* source = new CMemoryInStream(chunks.data(), static_cast<std::int32_t>(chunks.size()));
  SBufferHandle handle;
  {
    CLZOInputStream body({true, source}, 0, 100);
    handle = body.ReleaseBuffer();
    EXPECT_EQ(handle.data, body.Data());
  }
  EXPECT_TRUE(handle.owns);
  CMemoryInStream owner(handle.data, 100, false);
  EXPECT_EQ(owner.ReadU8(), data[0]);
}

}  // namespace
