// The kit's file services: the atomic writer's modes, its failure paths, and reads at offsets.
#include <gtest/gtest.h>

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_iostream.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gfx/file_services.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

void put(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes get(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Files in the folder other than the named one (temporary files left behind).
std::vector<std::string> others(const fs::path& folder, const std::string& name) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename() != name) found.push_back(entry.path().filename().string());
  return found;
}

TEST(FileServices, WriterModesStartFromTheRightContents) {
  struct Case {
    const char* name;
    int mode;
    bool destination_exists;
    bool opens;
    Bytes expected;  // after writing {9, 9} at offset 4 and committing
  };
  const Bytes old = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const Case cases[] = {
      {"fresh", ruvive::AtomicFileWriter::kFresh, true, true, {0, 0, 0, 0, 9, 9}},
      {"copy if it exists, it does", ruvive::AtomicFileWriter::kCopyIfExists, true, true, {0, 1, 2, 3, 9, 9, 6, 7, 8, 9}},
      {"copy if it exists, it does not", ruvive::AtomicFileWriter::kCopyIfExists, false, true, {0, 0, 0, 0, 9, 9}},
      {"copy, it does", ruvive::AtomicFileWriter::kCopy, true, true, {0, 1, 2, 3, 9, 9, 6, 7, 8, 9}},
      {"copy, it does not", ruvive::AtomicFileWriter::kCopy, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kit_test::TempDir dir("zk2-files");
    const fs::path file = dir / "card.raw";
    if (c.destination_exists) put(file, old);
    ruvive::AtomicFileWriter writer;
    ASSERT_EQ(writer.open(file, c.mode), c.opens) << SDL_GetError();
    if (!c.opens) {
      EXPECT_FALSE(fs::exists(file));
      EXPECT_TRUE(others(dir.path(), "card.raw").empty());
      continue;
    }
    const uint8_t nines[2] = {9, 9};
    ASSERT_TRUE(ruvive::write_exact_at(writer.stream(), 4, nines, 2));
    EXPECT_EQ(get(file), c.destination_exists ? old : Bytes{}) << "the destination changes only on commit";
    ASSERT_TRUE(writer.commit()) << SDL_GetError();
    EXPECT_FALSE(writer.is_open());
    EXPECT_EQ(get(file), c.expected);
    EXPECT_TRUE(others(dir.path(), "card.raw").empty());
  }
}

TEST(FileServices, AnUncommittedOrFailedWriteKeepsTheOldFile) {
  kit_test::TempDir dir("zk2-files");
  const fs::path file = dir / "bindings.dat";
  put(file, {1, 2, 3});
  {
    ruvive::AtomicFileWriter writer;
    ASSERT_TRUE(writer.open(file, ruvive::AtomicFileWriter::kFresh));
    ASSERT_TRUE(ruvive::write_exact(writer.stream(), "xyz", 3));
  }  // destroyed without commit
  EXPECT_EQ(get(file), (Bytes{1, 2, 3}));
  EXPECT_TRUE(others(dir.path(), "bindings.dat").empty());

  // A folder in the destination's place: the rename fails, the folder and nothing else remain.
  const fs::path blocked = dir / "blocked";
  fs::create_directories(blocked / "inside");
  ruvive::AtomicFileWriter writer;
  ASSERT_TRUE(writer.open(blocked, ruvive::AtomicFileWriter::kFresh));
  ASSERT_TRUE(ruvive::write_exact(writer.stream(), "xyz", 3));
  EXPECT_FALSE(writer.commit());
  EXPECT_TRUE(fs::is_directory(blocked / "inside"));
  EXPECT_EQ(others(dir.path(), "blocked"), std::vector<std::string>{"bindings.dat"});

  EXPECT_FALSE(writer.commit());
  EXPECT_STREQ(SDL_GetError(), "Atomic file writer is not open");
}

TEST(FileServices, ReadsAtOffsetsAndFolders) {
  kit_test::TempDir dir("zk2-files");
  const fs::path file = dir / "deep" / "er" / "f.bin";
  ASSERT_TRUE(ruvive::create_directory(file.parent_path()));
  EXPECT_TRUE(ruvive::create_directory(file.parent_path())) << "an existing folder is fine";
  put(file, {10, 11, 12, 13});
  SDL_IOStream* io = ruvive::open_io(file, "rb");
  ASSERT_NE(io, nullptr);
  uint8_t b[2] = {};
  EXPECT_TRUE(ruvive::read_exact_at(io, 2, b, 2));
  EXPECT_EQ(b[0], 12);
  EXPECT_FALSE(ruvive::read_exact_at(io, 3, b, 2)) << "short read";
  EXPECT_FALSE(ruvive::read_exact_at(io, uint64_t{1} << 63, b, 1));
  EXPECT_STREQ(SDL_GetError(), "Read offset is too large");
  ruvive::close_io(io);
  EXPECT_EQ(ruvive::path_from_utf8(ruvive::path_to_utf8(file)), file);
}

TEST(FileServices, WholeFileReadsAndWrites) {
  kit_test::TempDir dir("zk2-files");
  const fs::path file = dir / "new" / "folder" / "w.bin";
  ASSERT_TRUE(ruvive::write_file(file, "abcdef", 6)) << "the folder is created first";
  ruvive::FileBytes read = ruvive::read_file(file);
  EXPECT_TRUE(read.ok);
  EXPECT_EQ(read.bytes, (Bytes{'a', 'b', 'c', 'd', 'e', 'f'}));
  read = ruvive::read_file(file, 5);
  EXPECT_FALSE(read.ok) << "a file above the cap is refused";
  EXPECT_TRUE(read.bytes.empty());
  put(dir / "empty", {});
  read = ruvive::read_file(dir / "empty");
  EXPECT_TRUE(read.ok);
  EXPECT_TRUE(read.bytes.empty());
  EXPECT_FALSE(ruvive::read_file(dir / "missing").ok);

  ASSERT_TRUE(ruvive::write_file_atomic(file, "xy", 2));
  EXPECT_EQ(get(file), (Bytes{'x', 'y'}));
  EXPECT_TRUE(others(file.parent_path(), "w.bin").empty()) << "no temporary file is left";
  EXPECT_FALSE(ruvive::write_file_atomic(dir / "missing" / "\0" / "x", nullptr, 3)) << "no bytes to write";
  EXPECT_EQ(get(file), (Bytes{'x', 'y'}));
}

}  // namespace
