#include "engine/foundation/dvd_requests.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "dvd/dvd.hpp"
#include "engine/foundation/preloaded_file.hpp"
#include "engine/foundation/res_factory.hpp"
#include "tests/fixtures/engine_boot.hpp"
#include "tests/fixtures/pak_writer.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(seed + i * 11 + (i >> 8));
  return b;
}

fixtures::DiscLayout Disc() {
  fixtures::DiscLayout disc;
  disc.files = {{"/Movie.thp", Pattern(40000, 1)}, {"/Small.bin", Pattern(100, 2)}, {"/Empty.bin", {}},
                {"/Staged.pak", Pattern(150000, 3)}};
  return disc;
}

fixtures::EngineBootOptions Bare() {
  fixtures::EngineBootOptions o;
  o.startupPaks = false;
  return o;
}

TEST(DvdFile, ReadsAreRoundedTo32BytesWithinTheFile) {
  fixtures::EngineBoot boot(Disc(), Bare());
  ASSERT_TRUE(boot.ok()) << boot.error();
  CDvdFile file("Small.bin");
  EXPECT_EQ(file.Length(), 100);
  Bytes buffer(128, 0xEE);
  auto request = file.AsyncRead(buffer.data(), 100);
  EXPECT_EQ(file.Position(), 100);  // advanced by 128, but not past the end
  request->WaitForCompletion();
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 100), Pattern(100, 2));
  file.Seek(-36, 2);
  EXPECT_EQ(file.Position(), 64);
  file.Seek(4, 1);
  EXPECT_EQ(file.Position(), 68);
  file.Seek(4, 7);  // unknown mode: unchanged
  EXPECT_EQ(file.Position(), 68);
  EXPECT_TRUE(CDvdFile::FileExists("aram:Small.bin"));
  EXPECT_FALSE(CDvdFile::FileExists("aram:Nothing.bin"));
}

TEST(DvdFile, AFailedReadCompletesWithZerosAndOneLine) {
  fixtures::EngineBoot boot(Disc(), Bare());
  Bytes buffer(64, 0xEE);
  CRealDvdRequest request("Small.bin", buffer.data(), 64);
  request.Record().state.store(kDVDStateFailed);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(request.IsComplete());
  EXPECT_TRUE(request.IsComplete());
  request.WaitForCompletion();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(request.Failed());
  EXPECT_EQ(buffer, Bytes(64, 0));
  EXPECT_EQ(err, "[dvd] read of Small.bin (64 bytes at 0) failed; serving zeros\n");
}

TEST(DvdFile, AStagedFileIsCopiedInto64KiBChunks) {
  fixtures::EngineBoot boot(Disc(), Bare());
  const std::uint64_t before = CRealDvdRequest::ReadsIssued();
  CDvdFile file("aram:Staged.pak");
  ASSERT_TRUE(file.IsStaged());
  ASSERT_TRUE(boot.PumpUntil([&] { return file.IsARAMFileLoaded(); }));
  EXPECT_EQ(CRealDvdRequest::ReadsIssued() - before, 3u);  // 65,536 + 65,536 + 18,928
  EXPECT_FALSE(file.HasStagingRecord());
  Bytes out(150016);
  file.SyncSeekRead(out.data(), 150000, 0, 0);
  EXPECT_EQ(CRealDvdRequest::ReadsIssued() - before, 3u);  // served from ARAM
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 150000), Pattern(150000, 3));
  auto request = file.AsyncSeekRead(out.data(), 64, 0, 70000);
  EXPECT_EQ(request->MediaKind(), 0);
  request->WaitForCompletion();
  const Bytes whole = Pattern(150000, 3);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 64), Bytes(whole.begin() + 70000, whole.begin() + 70064));
}

// An added disc file served by callbacks whose second read fails, as a scratched sector would.
struct FlakyFile {
  Bytes data = Pattern(150000, 4);
  int reads = 0;
  std::int64_t pos = 0;
};
FlakyFile* g_flaky = nullptr;

TEST(DvdFile, AFailedStagingReadStopsStagingAndTheFileIsReadFromTheDisc) {
  fixtures::EngineBoot boot(Disc(), Bare());
  ASSERT_TRUE(boot.ok()) << boot.error();
  FlakyFile flaky;
  g_flaky = &flaky;
  RuviveDvdOverlayCallbacks callbacks{};
  callbacks.open = [](std::uint64_t, std::uint32_t) -> void* { return g_flaky; };
  callbacks.close = [](void*) {};
  callbacks.read = [](void* f, void* buffer, std::int64_t length) -> std::int64_t {
    auto* file = static_cast<FlakyFile*>(f);
    if (++file->reads == 2) return -1;
    const std::int64_t n = std::max<std::int64_t>(0, std::min<std::int64_t>(length, std::int64_t(file->data.size()) - file->pos));
    std::memcpy(buffer, file->data.data() + file->pos, std::size_t(n));
    file->pos += n;
    return n;
  };
  callbacks.seek = [](void* f, std::int64_t offset, int origin) -> std::int64_t {
    auto* file = static_cast<FlakyFile*>(f);
    const std::int64_t base = origin == 0 ? 0 : origin == 1 ? file->pos : std::int64_t(file->data.size());
    return file->pos = base + offset;
  };
  ruvive_dvd_overlay_callbacks(&callbacks);
  const RuviveDvdOverlayItem item{"/Flaky.pak", 1, flaky.data.size()};
  std::int32_t entry = -1;
  ruvive_dvd_overlay_files(&item, 1, &entry);
  ASSERT_GE(entry, 0);
  {
    testing::internal::CaptureStderr();
    CDvdFile file("aram:Flaky.pak");
    ASSERT_TRUE(file.IsStaged());
    EXPECT_TRUE(boot.PumpUntil([&] { return file.IsARAMFileLoaded(); }));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[dvd] staging of aram:Flaky.pak into ARAM stopped: a disc read failed; the file is read from the disc\n"),
              std::string::npos)
        << err;
    EXPECT_FALSE(file.IsStaged());
    EXPECT_FALSE(file.HasStagingRecord());
    Bytes out(150016);
    file.SyncSeekRead(out.data(), 150000, 0, 0);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 150000), flaky.data);
  }
  ruvive_dvd_overlay_files(nullptr, 0, nullptr);
  g_flaky = nullptr;
}

TEST(PreloadedFile, ReadsWholeFilesInChunksAndSharesThemByName) {
  fixtures::EngineBoot boot(Disc(), Bare());
  CPreloadedFile* movie = CPreloadedFile::Open("Movie.thp");
  CPreloadedFile* again = CPreloadedFile::Open("MOVIE.THP");
  EXPECT_EQ(movie, again);
  EXPECT_EQ(movie->References(), 2);
  EXPECT_EQ(movie->ChunkCount(), 3u);
  ASSERT_TRUE(boot.PumpUntil([&] { return CPreloadedFile::IsLoaded(movie); }));
  Bytes out(100);
  CPreloadedFile::Read(movie, out.data(), 16350, 100);  // 34 bytes of the first chunk, 66 of the second
  const Bytes whole = Pattern(40000, 1);
  EXPECT_EQ(out, Bytes(whole.begin() + 16350, whole.begin() + 16450));
  CPreloadedFile::Read(movie, out.data(), 39950, 100);  // cut at the end of the file
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 50), Bytes(whole.begin() + 39950, whole.end()));
  const std::size_t open = CPreloadedFile::OpenCount();
  CPreloadedFile::Release(again);
  EXPECT_EQ(CPreloadedFile::OpenCount(), open);
  CPreloadedFile::Release(movie);
  EXPECT_EQ(CPreloadedFile::OpenCount(), open - 1);
  CPreloadedFile* empty = CPreloadedFile::Open("Empty.bin");
  EXPECT_EQ(empty->ChunkCount(), 0u);
  EXPECT_TRUE(CPreloadedFile::IsLoaded(empty));
  CPreloadedFile::Release(empty);
}

}  // namespace
