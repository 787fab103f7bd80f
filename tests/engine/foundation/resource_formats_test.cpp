// The fixture writers of resource formats against bytes assembled by hand, and the engine's
// readers of string lists and dependency groups.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "engine/foundation/res_factory.hpp"
#include "engine/foundation/streams.hpp"
#include "engine/foundation/string_list.hpp"
#include "tests/fixtures/compressed_body.hpp"
#include "tests/fixtures/game_heap.hpp"
#include "tests/fixtures/pak_writer.hpp"
#include "tests/fixtures/resource_writers.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using fixtures::fourcc;

TEST(PakWriter, WritesTheHeadTableAndAlignedData) {
  fixtures::PakLayout layout;
  layout.named.push_back({fourcc("STLC"), 0x11, "Ab"});
  layout.resources.push_back({fourcc("STLC"), 0x11, Bytes{1, 2, 3}});
  layout.resources.push_back({fourcc("DUMB"), 0x22, Bytes(40, 9), false, -1, true});
  layout.resources.push_back({fourcc("STLC"), 0x11, {}, false, 0});  // a second copy of 0x11
  const auto pak = fixtures::write_pak(layout);
  Bytes expected = {0x00, 0x03, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0, 1,          // version, unused, named count
                    'S', 'T', 'L', 'C', 0, 0, 0, 0x11, 0, 0, 0, 2, 'A', 'b',  // named entry
                    0, 0, 0, 3,                                               // resource count
                    0, 0, 0, 0, 'S', 'T', 'L', 'C', 0, 0, 0, 0x11, 0, 0, 0, 0x20, 0, 0, 0, 0x60,
                    0, 0, 0, 1, 'D', 'U', 'M', 'B', 0, 0, 0, 0x22, 0, 0, 0, 0x40, 0, 0, 0, 0x80,
                    0, 0, 0, 0, 'S', 'T', 'L', 'C', 0, 0, 0, 0x11, 0, 0, 0, 0x20, 0, 0, 0, 0x60};
  expected.resize(0x60, 0);
  expected.insert(expected.end(), {1, 2, 3});
  expected.resize(0x80, 0);
  // 40 bytes as one literal run: 17 + 40, the bytes, the end marker; the length word first.
  const Bytes body = {0, 0, 0, 40, 0, 44, 57};
  expected.insert(expected.end(), body.begin(), body.end());
  expected.insert(expected.end(), 40, 9);
  expected.insert(expected.end(), {0x11, 0x00, 0x00});
  expected.resize(0xC0, 0);
  EXPECT_EQ(pak.bytes, expected);
  EXPECT_EQ(pak.offsets, (std::vector<std::uint32_t>{0x60, 0x80, 0x60}));
}

TEST(PakWriter, RefusesWhatNoDiscPakHolds) {
  const std::uint32_t ids[] = {0xF0000000, 0xF000000A, 0xFFFFFFFF};
  for (std::uint32_t id : ids) {
    fixtures::PakLayout l;
    l.resources.push_back({fourcc("TXTR"), id, Bytes(32)});
    EXPECT_THROW(fixtures::write_pak(l), std::invalid_argument) << std::hex << id;
  }
  fixtures::PakLayout edge;
  edge.resources.push_back({fourcc("TXTR"), 0xEFFFFFFF, Bytes(32)});
  edge.resources.push_back({fourcc("TXTR"), 0xF000000B, Bytes(32)});
  EXPECT_NO_THROW(fixtures::write_pak(edge));
  fixtures::PakLayout type;
  type.resources.push_back({fourcc("ABCD"), 1, Bytes(32)});
  EXPECT_THROW(fixtures::write_pak(type), std::invalid_argument);
  type.checked = false;
  type.truncate_to = 10;
  EXPECT_EQ(fixtures::write_pak(type).bytes.size(), 10u);
  EXPECT_EQ(fixtures::pak_types().size(), 46u);
}

TEST(CompressedBodyWriter, LiteralBlocksDecodeAndTakeTheLongFormPast238Bytes) {
  struct Case {
    std::size_t n;
    Bytes head;
  } cases[] = {{1, {18}}, {238, {255}}, {239, {0, 221}}, {273, {0, 255}}, {274, {0, 0, 1}}, {0x4000, {}}};
  // 16,384 = 18 + 64 x 255 + 46: 0x00, 64 zero bytes, then 46.
  cases[5].head.assign(65, 0);
  cases[5].head.push_back(46);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    Bytes data(c.n);
    for (std::size_t i = 0; i < c.n; ++i) data[i] = std::uint8_t(i * 7);
    const Bytes block = fixtures::LzoLiteralBlock(data.data(), data.size());
    ASSERT_GE(block.size(), c.head.size() + c.n + 3);
    EXPECT_EQ(Bytes(block.begin(), block.begin() + std::ptrdiff_t(c.head.size())), c.head);
    EXPECT_EQ(Bytes(block.end() - 3, block.end()), (Bytes{0x11, 0, 0}));
    Bytes out(c.n + 16);
    std::uint32_t made = std::uint32_t(out.size());
    LzoDecompressChunk(block.data(), std::uint32_t(block.size()), out.data(), &made);
    EXPECT_EQ(made, c.n);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + std::ptrdiff_t(c.n)), data);
  }
}

TEST(ResourceWriters, StringListsAndDependencyGroups) {
  EXPECT_EQ(fixtures::write_string_list({"ab", "c"}), (Bytes{0, 0, 0, 2, 'a', 'b', 0, 'c', 0}));
  EXPECT_EQ(fixtures::write_string_list({""}), (Bytes{0, 0, 0, 1, 0}));
  EXPECT_EQ(fixtures::write_string_list({"x"}, 5), (Bytes{0, 0, 0, 5, 'x', 0}));
  EXPECT_EQ(fixtures::write_dependency_group({{fourcc("TXTR"), 0x10203040}}),
            (Bytes{0, 0, 0, 1, 'T', 'X', 'T', 'R', 0x10, 0x20, 0x30, 0x40}));
}

std::vector<std::string> ReadList(const Bytes& bytes) {
  CMemoryInStream in(bytes.data(), std::int32_t(bytes.size()));
  CStringList list;
  ReadStringList(list, in);
  std::vector<std::string> out;
  for (std::int32_t i = 0; i < list.size(); ++i) out.emplace_back(list[i].c_str());
  return out;
}

TEST(StringList, ReadsCountedZeroTerminatedStringsWithinTheBytes) {
  fixtures::GameHeap heap;
  struct Case {
    const char* what;
    Bytes bytes;
    std::vector<std::string> strings;
  } cases[] = {
      {"two strings", {0, 0, 0, 2, 0x61, 0x62, 0, 0x63, 0}, {"ab", "c"}},
      {"one empty string", {0, 0, 0, 1, 0}, {""}},
      {"none", {0, 0, 0, 0}, {}},
      {"negative count", {0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}, {}},
      {"count past the bytes", {0x7F, 0xFF, 0xFF, 0xFF, 'a', 0, 'b', 0}, {"a", "b"}},
      {"last string cut off", {0, 0, 0, 2, 'a', 0, 'b'}, {"a", "b"}},
      {"zeros of a missing resource", Bytes(64, 0), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReadList(c.bytes), c.strings);
    testing::internal::GetCapturedStderr();
  }
  const Bytes empty = {0, 0, 0, 1, 0};
  CMemoryInStream in(empty.data(), 5);
  CStringList list;
  ReadStringList(list, in);
  EXPECT_EQ(list[0].shared_block(), nullptr);  // the shared empty string, no block
}

TEST(DependencyGroup, CountsAreBoundedByTheBytes) {
  fixtures::GameHeap heap;
  Bytes bytes = fixtures::write_dependency_group({{fourcc("TXTR"), 1}, {fourcc("CMDL"), 2}, {fourcc("TXTR"), 3}});
  bytes[3] = 0xFF;  // claims 255 tags
  testing::internal::CaptureStderr();
  CMemoryInStream in(bytes.data(), std::int32_t(bytes.size()));
  std::unique_ptr<IObj> object = DependencyGroupFactory({}, in, {});
  const std::string err = testing::internal::GetCapturedStderr();
  auto* group = dynamic_cast<TObjOwnerDerivedFromIObj<CDependencyGroup>*>(object.get())->GetObj();
  ASSERT_EQ(group->tags.size(), 3u);
  EXPECT_EQ(group->CountType(fourcc("TXTR")), 2u);
  EXPECT_EQ(group->tags[1].id, 2u);
  EXPECT_EQ(err, "[res] dependency group states 255 tags, its bytes hold 3; reading those\n");
}

}  // namespace
