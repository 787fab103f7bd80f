// The line-preserving settings file: parsing, lookup, placement of new lines, line endings,
// atomic saves and bad files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/settings/settings_file.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace {

using SkyharrowLauncher::ParseSettingLine;
using SkyharrowLauncher::SettingsFile;
using fixtures::TempFolder;
namespace fs = std::filesystem;

SettingsFile Parsed(std::string_view text) {
  SettingsFile file;
  file.Parse(text);
  return file;
}

TEST(SettingsFileLines, SettingLinesAndOtherLines) {
  struct Case {
    const char* line;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"vsync=1", "vsync", "1"},
      {"  vsync \t= 1\r", "vsync", "1"},
      {"\tmsaa=4 ", "msaa", "4"},
      {"VSync=1", "VSync", "1"},
      {"disc_path=a=b", "disc_path", "a=b"},
      {"aniso=", "aniso", ""},
      {"# vsync=1", "", ""},
      {"   #vsync=1", "", ""},
      {"no equals sign", "", ""},
      {"=value", "", ""},
      {"  =value", "", ""},
      {"", "", ""},
      {" \t ", "", ""},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseSettingLine(c.line);
    EXPECT_EQ(parsed.key, c.key) << c.line;
    EXPECT_EQ(parsed.value, c.value) << c.line;
  }
}

TEST(SettingsFileLines, GetTakesTheLastLineAndTellsEmptyFromAbsent) {
  const SettingsFile file = Parsed("vsync=0\n# vsync=7\nvsync = 1\naniso=\nmsaa\n");
  EXPECT_EQ(file.Get("vsync"), "1");
  EXPECT_EQ(file.Get("aniso"), "");
  EXPECT_FALSE(file.Get("msaa").has_value());
  EXPECT_FALSE(file.Get("").has_value());
  EXPECT_FALSE(file.Get("VSYNC").has_value());
}

TEST(SettingsFileLines, SetPlacesLines) {
  struct Case {
    const char* name;
    const char* before;
    const char* key;
    const char* after;
  };
  const Case cases[] = {
      {"rewrites only the last of two lines", "vsync=0\nx=1\n vsync = 0\n", "vsync", "vsync=0\nx=1\nvsync=9\n"},
      {"new general key without header goes last", "a=1\n", "vsync", "a=1\nvsync=9\n"},
      {"new vr key without header appends the header", "a=1\n", "vr_enabled", "a=1\n# VR (Skyharrow)\nvr_enabled=9\n"},
      {"new general key goes above the header", "a=1\n\n# VR (Skyharrow)\nvr_a=1\n", "vsync",
       "a=1\n\nvsync=9\n# VR (Skyharrow)\nvr_a=1\n"},
      {"new vr key after the last vr line below the header", "# VR (Skyharrow)\nvr_a=1\n# note\nvr_b=2\n\nz=1\n",
       "vr_c", "# VR (Skyharrow)\nvr_a=1\n# note\nvr_b=2\nvr_c=9\n\nz=1\n"},
      {"new vr key directly below a header without vr lines", "# VR (Skyharrow)\n# note\nz=1\n", "vr_c",
       "# VR (Skyharrow)\nvr_c=9\n# note\nz=1\n"},
      {"vr lines above the header do not count", "vr_a=1\n# VR (Skyharrow)\nz=1\n", "vr_c",
       "vr_a=1\n# VR (Skyharrow)\nvr_c=9\nz=1\n"},
      {"header with trailing blanks is recognised", "# VR (Skyharrow) \t\n", "vsync", "vsync=9\n# VR (Skyharrow) \t\n"},
      {"header without the blank is not", "#VR (Skyharrow)\n", "vsync", "#VR (Skyharrow)\nvsync=9\n"},
      {"header in other case is not", "# vr (skyharrow)\n", "vr_a", "# vr (skyharrow)\n# VR (Skyharrow)\nvr_a=9\n"},
      {"upper-case VR_ is a general key", "# VR (Skyharrow)\n", "VR_a", "VR_a=9\n# VR (Skyharrow)\n"},
      {"a commented line is never rewritten", "#vsync=1\n", "vsync", "#vsync=1\nvsync=9\n"},
  };
  for (const Case& c : cases) {
    SettingsFile file = Parsed(c.before);
    file.Set(c.key, "9");
    EXPECT_EQ(file.Text(), c.after) << c.name;
  }
}

TEST(SettingsFileLines, LineEndingsAndOddTexts) {
  struct Case {
    const char* name;
    std::string text;
    size_t lines;
    std::string written;
  };
  const Case cases[] = {
      {"LF", "a=1\nb=2\n", 2, "a=1\nb=2\n"},
      {"CRLF stays CRLF", "a=1\r\nb=2\r\n", 2, "a=1\r\nb=2\r\n"},
      {"mixed endings become CRLF", "a=1\nb=2\r\nc=3\n", 3, "a=1\r\nb=2\r\nc=3\r\n"},
      {"no final newline gains one", "a=1", 1, "a=1\n"},
      {"CRLF without final terminator", "a=1\r\nb=2", 2, "a=1\r\nb=2\r\n"},
      {"two newlines give an empty line", "a=1\n\n", 2, "a=1\n\n"},
      {"a single newline is one empty line", "\n", 1, "\n"},
      {"empty", "", 0, ""},
      {"byte-order mark stays in the first line", "\xEF\xBB\xBFvsync=1\n", 1, "\xEF\xBB\xBFvsync=1\n"},
      {"a lone CR inside a line stays", "a=1\rb\n", 1, "a=1\rb\n"},
  };
  for (const Case& c : cases) {
    const SettingsFile file = Parsed(c.text);
    EXPECT_EQ(file.Lines().size(), c.lines) << c.name;
    EXPECT_EQ(file.Text(), c.written) << c.name;
  }
  // A byte-order mark makes the first key a different key: the game reads it the same way.
  EXPECT_FALSE(Parsed("\xEF\xBB\xBFvsync=1\n").Get("vsync").has_value());
}

class SettingsFileDisk : public ::testing::Test {
 protected:
  void TearDown() override {
    SkyharrowLauncher::SetSettingsFileOpenForTest(nullptr);
    SkyharrowLauncher::SetSettingsFileRenameForTest(nullptr);
  }
  TempFolder folder;
};

TEST_F(SettingsFileDisk, SaveChangesOnlyTheSetLinesAndKeepsTheRestByteForByte) {
  const std::string original = "\xEF\xBB\xBF# top\r\nvsync=0\r\n\r\nunknown_key = x \r\nmsaa=1\r\n# VR (Skyharrow)\r\nvr_enabled=1";
  const std::string path = folder.write("settings.cfg", original);
  SettingsFile file;
  ASSERT_TRUE(file.Load(path));
  file.Set("vsync", "1");
  file.Set("vr_world_scale", "2");
  std::string error;
  ASSERT_TRUE(file.Save(path, error)) << error;
  EXPECT_EQ(TempFolder::read(path),
            "\xEF\xBB\xBF# top\r\nvsync=1\r\n\r\nunknown_key = x \r\nmsaa=1\r\n# VR (Skyharrow)\r\nvr_enabled=1\r\n"
            "vr_world_scale=2\r\n");
  EXPECT_FALSE(fs::exists(path + ".launcher.tmp"));
}

TEST_F(SettingsFileDisk, MissingEmptyAndLargeFiles) {
  SettingsFile file;
  EXPECT_TRUE(file.Load(folder.path() + "nothing/settings.cfg"));
  EXPECT_TRUE(file.Lines().empty());
  std::string error;
  // Saving creates the missing folder; an empty model writes an empty file.
  ASSERT_TRUE(file.Save(folder.path() + "nothing/settings.cfg", error)) << error;
  EXPECT_EQ(TempFolder::read(folder.path() + "nothing/settings.cfg"), "");
  EXPECT_TRUE(file.Load(folder.path() + "nothing/settings.cfg"));
  EXPECT_TRUE(file.Lines().empty());

  // A mebibyte of junk bytes loads and survives a save of one key unchanged.
  std::string junk(1 << 20, '\0');
  uint32_t x = 12345;
  for (char& c : junk) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
    if (c == '\n' || c == '\r') c = 'j';
  }
  junk += "\n";
  const std::string path = folder.write("junk.cfg", junk);
  ASSERT_TRUE(file.Load(path));
  file.Set("vsync", "1");
  ASSERT_TRUE(file.Save(path, error)) << error;
  EXPECT_EQ(TempFolder::read(path), junk + "vsync=1\n");
}

TEST_F(SettingsFileDisk, UnreadableFilesAreReadFailures) {
  const std::string path = folder.write("settings.cfg", "vsync=1\n");
  SkyharrowLauncher::SetSettingsFileOpenForTest([](const char*, const char*) -> std::FILE* {
    errno = EACCES;
    return nullptr;
  });
  SettingsFile file;
  EXPECT_FALSE(file.Load(path));
  EXPECT_TRUE(file.Lines().empty());
  SkyharrowLauncher::SetSettingsFileOpenForTest(nullptr);

  // A status that cannot be read (a link that points at itself) is a failure too, not a missing
  // file: a save after it would otherwise drop every line.
  const std::string loop = folder.path() + "loop.cfg";
  ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
  EXPECT_FALSE(file.Load(loop));
  // So is a folder in the file's place.
  fs::create_directories(folder.path() + "folder.cfg");
  EXPECT_FALSE(file.Load(folder.path() + "folder.cfg"));
}

TEST_F(SettingsFileDisk, FailedWritesLeaveTheOldFile) {
  const std::string path = folder.write("settings.cfg", "vsync=0\n");
  SettingsFile file;
  ASSERT_TRUE(file.Load(path));
  file.Set("vsync", "1");
  std::string error;

  SkyharrowLauncher::SetSettingsFileOpenForTest([](const char*, const char*) -> std::FILE* { return nullptr; });
  EXPECT_FALSE(file.Save(path, error));
  EXPECT_EQ(error, "cannot write the settings file");
  SkyharrowLauncher::SetSettingsFileOpenForTest(nullptr);

  static int attempts = 0;
  attempts = 0;
  SkyharrowLauncher::SetSettingsFileRenameForTest([](const char*, const char*) {
    ++attempts;
    return -1;
  });
  error.clear();
  EXPECT_FALSE(file.Save(path, error));
  EXPECT_EQ(error, "cannot replace the settings file");
  EXPECT_EQ(attempts, 10);
  EXPECT_EQ(TempFolder::read(path), "vsync=0\n");
  EXPECT_FALSE(fs::exists(path + ".launcher.tmp"));

  // A rename that succeeds on a later attempt saves.
  attempts = 0;
  SkyharrowLauncher::SetSettingsFileRenameForTest([](const char* from, const char* to) {
    return ++attempts < 3 ? -1 : std::rename(from, to);
  });
  EXPECT_TRUE(file.Save(path, error));
  EXPECT_EQ(TempFolder::read(path), "vsync=1\n");
}

}  // namespace
