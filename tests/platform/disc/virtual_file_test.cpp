#include "platform/disc/virtual_file.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <numeric>

#include "tests/fixtures/temp_folder.hpp"

using namespace PortMods;

namespace {

// A disc source over bytes in memory that records what it was asked for.
struct FakeDisc {
  std::vector<std::uint8_t> bytes;
  bool openFails = false;
  int opens = 0;
  int reads = 0;
};
FakeDisc* gDisc = nullptr;

DiscSourceHandle* FakeOpen(const VirtualFile&) {
  ++gDisc->opens;
  if (gDisc->openFails) return nullptr;
  return new DiscSourceHandle{gDisc, 0};
}
std::int64_t FakeRead(DiscSourceHandle*, std::uint64_t offset, void* buffer, std::uint64_t length) {
  ++gDisc->reads;
  if (offset >= gDisc->bytes.size()) return 0;
  const auto n = std::min<std::uint64_t>(length, gDisc->bytes.size() - offset);
  std::memcpy(buffer, gDisc->bytes.data() + offset, n);
  return static_cast<std::int64_t>(n);
}
void FakeClose(DiscSourceHandle* h) { delete h; }
constexpr DiscSourceRoutines kFake{FakeOpen, FakeRead, FakeClose};

std::vector<std::uint8_t> Iota(std::size_t n, std::uint8_t start) {
  std::vector<std::uint8_t> v(n);
  std::iota(v.begin(), v.end(), start);
  return v;
}

class VirtualFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disc.bytes = Iota(200, 100);
    gDisc = &disc;
    host = folder.write("mod/host.bin", "ABCDEFGHIJ");
  }
  void TearDown() override { gDisc = nullptr; }

  // [0,4) memory "wxyz", [4,14) disc bytes 50..59, [14,46) host file from offset 5 with hostSize 10.
  std::shared_ptr<const VirtualFile> Mixed() {
    auto f = std::make_shared<VirtualFile>();
    f->buffers.push_back({'w', 'x', 'y', 'z'});
    f->segments.push_back({Memory, 0, 4, 0, 0, {}, 0});
    f->segments.push_back({DiscEntry, 4, 10, 0, 50, {}, 0});
    f->segments.push_back({HostFile, 14, 32, 0, 5, host, 10});
    f->size = 46;
    return f;
  }

  fixtures::TempFolder folder;
  FakeDisc disc;
  std::string host;
};

TEST_F(VirtualFileTest, ReadsAcrossMemoryDiscAndHostSegmentsWithZeroFill) {
  VirtualFileReader r(Mixed(), kFake);
  std::vector<std::uint8_t> out(60, 0xEE);
  ASSERT_EQ(r.Read(out.data(), out.size()), 46);
  std::vector<std::uint8_t> want{'w', 'x', 'y', 'z'};
  for (int i = 50; i < 60; ++i) want.push_back(std::uint8_t(100 + i));
  for (char c : std::string("FGHIJ")) want.push_back(std::uint8_t(c));
  want.resize(46, 0);  // past hostSize: zeros
  out.resize(46);
  EXPECT_EQ(out, want);
  EXPECT_EQ(r.Read(out.data(), 1), 0);
}

TEST_F(VirtualFileTest, EveryBoundaryReadsTheSameBytesAsOneWholeRead) {
  std::vector<std::uint8_t> whole(46);
  {
    VirtualFileReader r(Mixed(), kFake);
    ASSERT_EQ(r.Read(whole.data(), whole.size()), 46);
  }
  for (std::uint64_t start = 0; start < 46; ++start)
    for (std::uint64_t len : {1u, 3u, 9u, 33u, 60u}) {
      VirtualFileReader r(Mixed(), kFake);
      ASSERT_EQ(r.Seek(std::int64_t(start), 0), std::int64_t(start));
      std::vector<std::uint8_t> out(len);
      const auto want = std::min<std::uint64_t>(len, 46 - start);
      ASSERT_EQ(r.Read(out.data(), len), std::int64_t(want)) << start << "+" << len;
      EXPECT_TRUE(std::equal(out.begin(), out.begin() + want, whole.begin() + start)) << start << "+" << len;
      EXPECT_EQ(r.position(), start + want);
    }
}

TEST_F(VirtualFileTest, SeekOrigins) {
  VirtualFileReader r(Mixed(), kFake);
  struct Case { std::int64_t offset; int origin; std::int64_t result; std::uint64_t position; };
  const Case cases[] = {
      {0, 2, 46, 46}, {-6, 1, 40, 40}, {-1, 0, -1, 40}, {-41, 1, -1, 40},
      {3, 7, -1, 40}, {100, 0, 100, 100}, {2, 0, 2, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(r.Seek(c.offset, c.origin), c.result) << c.offset << "/" << c.origin;
    EXPECT_EQ(r.position(), c.position);
  }
  std::uint8_t b = 0;
  ASSERT_EQ(r.Read(&b, 1), 1);  // continues at the kept position
  EXPECT_EQ(b, 'y');
  EXPECT_EQ(r.Read(&b, 0), 0);
  r.Seek(100, 0);
  EXPECT_EQ(r.Read(&b, 1), 0);
}

TEST_F(VirtualFileTest, PaddingPastHostSizeReadsNoInput) {
  auto f = std::make_shared<VirtualFile>();
  f->segments.push_back({HostFile, 0, 32, 0, 0, folder.path() + "missing-on-purpose", 5});
  f->segments.push_back({HostFile, 32, 32, 0, 0, host, 5});
  f->size = 64;
  VirtualFileReader r(f, kFake);
  std::vector<std::uint8_t> out(64, 0xEE);
  ASSERT_EQ(r.Read(out.data(), 64), 64);  // a missing file reads as zeros, never as an error
  std::vector<std::uint8_t> want(64, 0);
  std::memcpy(want.data() + 32, "ABCDE", 5);
  EXPECT_EQ(out, want);
  // Reading only the padding never opens anything: remove the file, then read the tail.
  auto g = std::make_shared<VirtualFile>(*f);
  VirtualFileReader tail(g, kFake);
  std::filesystem::remove(host);
  tail.Seek(40, 0);
  std::vector<std::uint8_t> pad(24, 0xEE);
  ASSERT_EQ(tail.Read(pad.data(), 24), 24);
  EXPECT_EQ(pad, std::vector<std::uint8_t>(24, 0));
  EXPECT_EQ(disc.reads, 0);
}

TEST_F(VirtualFileTest, DeletedHostFileReadsAsZerosOfTheMountedSize) {
  auto f = Mixed();
  std::filesystem::remove(host);
  VirtualFileReader r(f, kFake);
  r.Seek(14, 0);
  std::vector<std::uint8_t> out(40, 0xEE);
  ASSERT_EQ(r.Read(out.data(), 40), 32);
  out.resize(32);
  EXPECT_EQ(out, std::vector<std::uint8_t>(32, 0));
}

TEST_F(VirtualFileTest, HostFileBehindASymlinkIsNotFollowed) {
  const std::string link = folder.path() + "link.bin";
  std::filesystem::create_symlink(host, link);
  auto f = std::make_shared<VirtualFile>();
  f->segments.push_back({HostFile, 0, 4, 0, 0, link, 4});
  f->size = 4;
  VirtualFileReader r(f, kFake);
  std::vector<std::uint8_t> out(4, 0xEE);
  ASSERT_EQ(r.Read(out.data(), 4), 4);
  EXPECT_EQ(out, std::vector<std::uint8_t>(4, 0));
}

TEST_F(VirtualFileTest, DiscThatDoesNotOpenFailsOnlyWhereItIsNeeded) {
  disc.openFails = true;
  VirtualFileReader r(Mixed(), kFake);
  std::vector<std::uint8_t> out(20);
  EXPECT_EQ(r.Read(out.data(), 20), 4);  // the memory bytes, then the disc fails
  EXPECT_EQ(r.Read(out.data(), 20), -1);
  EXPECT_EQ(r.Read(out.data(), 20), -1);
  EXPECT_EQ(disc.opens, 1);  // tried once per reader
  r.Seek(14, 0);
  EXPECT_EQ(r.Read(out.data(), 5), 5);
}

TEST_F(VirtualFileTest, TwoReadersKeepTheirOwnPositions) {
  auto f = Mixed();
  VirtualFileReader a(f, kFake), b(f, kFake);
  std::uint8_t x = 0, y = 0;
  a.Seek(2, 0);
  ASSERT_EQ(a.Read(&x, 1), 1);
  ASSERT_EQ(b.Read(&y, 1), 1);
  EXPECT_EQ(x, 'y');
  EXPECT_EQ(y, 'w');
  EXPECT_EQ(a.position(), 3u);
  EXPECT_EQ(b.position(), 1u);
}

TEST_F(VirtualFileTest, OverlayCallbacksHoldTheFileAliveAfterTheListIsGone) {
  auto list = std::make_unique<std::vector<std::shared_ptr<const VirtualFile>>>();
  list->push_back(Mixed());
  void* reader = ModsOverlayOpen(reinterpret_cast<std::uint64_t>(&(*list)[0]), 46);
  list.reset();
  // Default routines reach the DVD emulation, which has no disc here: only memory is read.
  std::vector<std::uint8_t> out(8);
  EXPECT_EQ(ModsOverlayRead(reader, out.data(), 8), 4);
  EXPECT_EQ(ModsOverlaySeek(reader, 0, 2), 46);
  EXPECT_EQ(ModsOverlayRead(reader, out.data(), 8), 0);
  ModsOverlayClose(reader);
}

}  // namespace
