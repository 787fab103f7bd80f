#include "platform/embedded_files.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

const unsigned char kBytes[] = {1, 2, 3};

// A small sorted table of the same shape as the build's.
const std::array<EmbeddedFile, 6> kTable = {{
    {"initial_pipeline_cache.db", kBytes, 3},
    {"textures/bindings/orbitrex_a.dds", kBytes, 3},
    {"textures/bindings/orbitrex_a_64x32.dds", kBytes, 2},
    {"textures/bindings/orbitrex_a_64x64.dds", kBytes, 1},
    {"textures/bindings/orbitrex_b.dds", kBytes, 3},
    {"textures/xbox/tex1_32x32_0123456789abcdef_5.dds", kBytes, 3},
}};

TEST(EmbeddedFiles, FindsExactNamesOnly) {
  struct Case {
    const char* key;
    std::size_t size;  // 0: not found
  } cases[] = {
      {"initial_pipeline_cache.db", 3},
      {"textures/bindings/orbitrex_a.dds", 3},
      {"textures/bindings/orbitrex_a_64x64.dds", 1},
      {"Textures/bindings/orbitrex_a.dds", 0},
      {"textures\\bindings\\orbitrex_a.dds", 0},
      {"textures/bindings/orbitrex_a", 0},
      {"textures/bindings/orbitrex_a.dds.extra", 0},
      {"", 0},
      {"zzz", 0},
  };
  for (const Case& c : cases) {
    auto found = FindEmbeddedFileIn(kTable, c.key);
    EXPECT_EQ(found.size(), c.size) << c.key;
    EXPECT_EQ(found.data() != nullptr, c.size != 0) << c.key;
  }
}

TEST(EmbeddedFiles, PrefixesAreContiguousRanges) {
  EXPECT_EQ(EmbeddedFilesWithPrefixIn(kTable, "").size(), 6u);
  EXPECT_EQ(EmbeddedFilesWithPrefixIn(kTable, "textures/").size(), 5u);
  auto a = EmbeddedFilesWithPrefixIn(kTable, "textures/bindings/orbitrex_a");
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(std::string(a[0].name), "textures/bindings/orbitrex_a.dds");
  EXPECT_EQ(EmbeddedFilesWithPrefixIn(kTable, "textures/bindings/orbitrex_a.dds.x").size(), 0u);
  EXPECT_EQ(EmbeddedFilesWithPrefixIn(kTable, "textures/ps").size(), 0u);
}

TEST(EmbeddedFiles, BuildTableIsSortedAndUnique) {
  auto table = EmbeddedFiles();
  for (std::size_t i = 1; i < table.size(); ++i) {
    EXPECT_LT(std::string(table[i - 1].name), std::string(table[i].name));
  }
  for (const EmbeddedFile& f : table) {
    auto found = FindEmbeddedFile(f.name);
    EXPECT_EQ(found.data(), f.data) << f.name;
    EXPECT_EQ(found.size(), f.size) << f.name;
  }
}

}  // namespace

namespace {

TEST(EmbeddedFiles, ProgramCarriesThePromptImages) {
  EXPECT_EQ(EmbeddedFilesWithPrefix("textures/").size(), 646u);
  EXPECT_EQ(EmbeddedFilesWithPrefix("textures/bindings/").size(), 630u);
  for (const char* family : {"textures/keyboard/", "textures/playstation/", "textures/switch/", "textures/xbox/"}) {
    EXPECT_EQ(EmbeddedFilesWithPrefix(family).size(), 4u) << family;
  }
  auto a = FindEmbeddedFile("textures/bindings/orbitrex_a.dds");
  ASSERT_EQ(a.size(), 16512u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.data()), 4), "DDS ");
  EXPECT_EQ(FindEmbeddedFile("textures/bindings/orbitrex_a_64x64.dds").size(), 128u + 128 * 128 * 4);
  EXPECT_EQ(EmbeddedFilesWithPrefix("textures/bindings/orbitrex_a").size(), 3u);
  EXPECT_TRUE(FindEmbeddedFile("Textures/bindings/orbitrex_a.dds").empty());
  EXPECT_EQ(FindEmbeddedFile("textures/xbox/tex1_32x32_e14785826e0e103f_5.dds").size(), 128u + 32 * 32 * 4);
}

// The pipeline-cache seed sits beside the images, under its bare name: 647 entries in all. It is
// an SQLite database (rollback journal) of user_version 0, the kind an initial seed must be.
TEST(EmbeddedFiles, ProgramCarriesThePipelineCacheSeed) {
  EXPECT_EQ(EmbeddedFiles().size(), 647u);
  EXPECT_EQ(EmbeddedFilesWithPrefix("").size(), 647u);
  auto seed = FindEmbeddedFile("initial_pipeline_cache.db");
  ASSERT_GE(seed.size(), 100u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(seed.data()), 16), std::string("SQLite format 3\0", 16));
  const unsigned char* header = seed.data();
  const unsigned page = header[16] << 8 | header[17];
  EXPECT_EQ(seed.size() % (page == 1 ? 65536 : page), 0u);
  EXPECT_EQ(header[18], 1);  // written with the rollback journal
  EXPECT_EQ(header[60] | header[61] | header[62] | header[63], 0);  // user_version 0
}

}  // namespace
