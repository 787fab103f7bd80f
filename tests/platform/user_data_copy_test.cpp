#include "platform/user_data_copy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/fixtures/temp_folder.hpp"

namespace fs = std::filesystem;
using fixtures::TempFolder;

namespace {

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(UserDataCopy, ArtifactRule) {
  struct Case {
    const char* path;
    bool artifact;
  } cases[] = {
      {".zkcopy_incomplete", true},       {"sub/.zkcopy_incomplete", false}, {"a.part", true},
      {"cards/a.partial", true},          {"x/y.zkcopy", true},             {".port_write_test", true},
      {"sub/.port_write_test", true},     {"settings.cfg", false},          {"part", false},
      {"a.partial/inner.txt", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsCopyArtifact(c.path), c.artifact) << c.path;
}

TEST(UserDataCopy, CopiesEverythingButArtifacts) {
  TempFolder src, dst;
  src.write("settings.cfg", "a=1\n");
  src.write("cards/card_a.raw", std::string(3000, 'c'));
  src.write("download.part", "x");
  src.write("old.zkcopy", "x");
  src.write("stash.partial/inside.txt", "x");
  EXPECT_EQ(Sorted(ListFolderFiles(src.path())), (std::vector<std::string>{"cards/card_a.raw", "settings.cfg"}));

  CopyProgress progress;
  std::string error;
  ASSERT_TRUE(CopyUserFolder(src.path(), dst.path(), progress, error, false)) << error;
  EXPECT_EQ(TempFolder::read(dst.path() + "cards/card_a.raw"), std::string(3000, 'c'));
  EXPECT_EQ(progress.filesDone.load(), 2u);
  EXPECT_EQ(progress.bytesCopied.load(), 3004u);
  EXPECT_FALSE(fs::exists(dst.path() + "download.part"));
  EXPECT_FALSE(fs::exists(dst.path() + "stash.partial"));
  EXPECT_TRUE(IsCopyComplete(dst.path()));
  EXPECT_EQ(FolderStats(dst.path()).fileCount, 2u);
  EXPECT_EQ(FolderStats(dst.path()).totalBytes, 3004u);
}

TEST(UserDataCopy, CancelLeavesMarkerAndResumeSkipsFilesInPlace) {
  TempFolder src, dst;
  src.write("a.txt", "first");
  src.write("b.bin", std::string(3 << 20, 'b'));
  CopyProgress progress;
  progress.cancel = 1;
  std::string error;
  EXPECT_FALSE(CopyUserFolder(src.path(), dst.path(), progress, error, false));
  EXPECT_EQ(error, "Cancelled.");
  EXPECT_FALSE(IsCopyComplete(dst.path()));
  for (const auto& e : fs::recursive_directory_iterator(dst.path())) {
    EXPECT_EQ(e.path().string().find(".zkcopy", dst.path().size()) == std::string::npos ||
                  e.path().filename() == kIncompleteCopyMarker,
              true)
        << "no temporary left: " << e.path();
  }

  // One file already in place (same size, newer): skipped and counted as done.
  dst.write("a.txt", "FIRST");
  CopyProgress resumed;
  ASSERT_TRUE(CopyUserFolder(src.path(), dst.path(), resumed, error, true)) << error;
  EXPECT_EQ(TempFolder::read(dst.path() + "a.txt"), "FIRST");
  EXPECT_EQ(resumed.filesDone.load(), 2u);
  EXPECT_EQ(resumed.bytesCopied.load(), std::uint64_t{3} << 20);
  EXPECT_TRUE(IsCopyComplete(dst.path()));
}

TEST(UserDataCopy, DifferentSizeIsCopiedAgain) {
  TempFolder src, dst;
  src.write("a.txt", "new contents");
  dst.write("a.txt", "old");
  CopyProgress progress;
  std::string error;
  ASSERT_TRUE(CopyUserFolder(src.path(), dst.path(), progress, error, true));
  EXPECT_EQ(TempFolder::read(dst.path() + "a.txt"), "new contents");
}

TEST(UserDataCopy, LinkedSourceListsNothing) {
  TempFolder tmp;
  tmp.write("real/a.txt", "x");
  fs::create_directory_symlink(tmp.path() + "real", tmp.path() + "link");
  EXPECT_TRUE(ListFolderFiles(tmp.path() + "link").empty());
  TempFolder dst;
  CopyProgress progress;
  std::string error;
  EXPECT_TRUE(CopyUserFolder(tmp.path() + "link", dst.path(), progress, error, false));
  EXPECT_FALSE(FolderHasFiles(dst.path()));
}

TEST(UserDataCopy, RemoveContentsKeepsWhatThePredicateKeeps) {
  TempFolder tmp;
  tmp.write("keep.cfg", "k");
  tmp.write("sub/deep/a.txt", "a");
  tmp.write("other/b.txt", "b");
  RemoveFolderContents(tmp.path(), [](const std::string& rel) { return rel == "keep.cfg"; });
  EXPECT_TRUE(fs::exists(tmp.path() + "keep.cfg"));
  EXPECT_FALSE(fs::exists(tmp.path() + "sub"));
  EXPECT_FALSE(fs::exists(tmp.path() + "other"));
  EXPECT_TRUE(fs::exists(tmp.path()));
}

TEST(UserDataCopy, PointerFileKeepsOtherLinesInOrder) {
  TempFolder tmp;
  const std::string file = tmp.write("portable.txt", "# pointer\r\n  user=/old/place\nmode=1\n\nlast\n");
  ASSERT_TRUE(WriteUserPointerFile(file, "/new/place/"));
  EXPECT_EQ(TempFolder::read(file), "user=/new/place/\n# pointer\nmode=1\n\nlast\n");
  const std::string fresh = tmp.path() + "none.txt";
  ASSERT_TRUE(WriteUserPointerFile(fresh, "/u/"));
  EXPECT_EQ(TempFolder::read(fresh), "user=/u/\n");
}

}  // namespace
