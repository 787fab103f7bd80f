#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "platform/input/controls_store.hpp"

namespace fs = std::filesystem;

namespace {

std::int64_t gNowNs = 0;
std::int64_t FakeClock() { return gNowNs; }

constexpr std::int64_t kSecond = 1'000'000'000;

const char* kOneProfile = "[[profile]]\nname = \"one\"\n";
const char* kTwoProfiles = "[[profile]]\nname = \"one\"\n[[profile]]\nname = \"two\"\n";

class ControlsStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zk2_controls_" + std::to_string(::getpid()) + "_" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ResetControlsStoreForTest();
    gNowNs = 5 * kSecond;
    SetControlsClockForTest(FakeClock);
    SetControlsFolder(dir_.string());
  }
  void TearDown() override {
    SetControlsClockForTest(nullptr);
    ResetControlsStoreForTest();
    fs::remove_all(dir_);
  }
  // Writes the file and moves its write time on, so that a rewrite within the file system's time
  // resolution still counts as a change.
  void Write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    const bool existed = fs::exists(p);
    const auto before = existed ? fs::last_write_time(p) : fs::file_time_type{};
    std::ofstream(p, std::ios::binary) << text;
    if (existed) fs::last_write_time(p, before + std::chrono::seconds(1));
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

TEST_F(ControlsStoreTest, PathsAndPortsOutsideTheRange) {
  EXPECT_EQ(ControlsFilePath(0), (dir_ / "controls.toml").string());
  EXPECT_EQ(ControlsFilePath(2), (dir_ / "controls_p3.toml").string());
  EXPECT_EQ(ControlsFilePath(7), ControlsFilePath(0));
  EXPECT_EQ(ControlsFilePath(-1), ControlsFilePath(0));
  Write("controls.toml", kTwoProfiles);
  ASSERT_TRUE(CurrentUserBindings(-1));
  EXPECT_EQ(CurrentUserBindings(7)->profiles.size(), 2u);
  EXPECT_FALSE(CurrentUserBindings(1));  // no file for the second port
}

TEST_F(ControlsStoreTest, ThrottleChangeAndDeletion) {
  Write("controls.toml", kOneProfile);
  const UserBindingsPtr first = CurrentUserBindings(0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->profiles.size(), 1u);
  const std::uint64_t gen = ControlsGeneration(0);

  Write("controls.toml", "[[profile]]\n");  // edited twice within the second
  Write("controls.toml", kTwoProfiles);
  gNowNs += kSecond - 1;
  EXPECT_EQ(CurrentUserBindings(0), first);  // not checked yet
  gNowNs += 1;
  EXPECT_EQ(CurrentUserBindings(0)->profiles.size(), 2u);  // only the latest content
  EXPECT_EQ(ControlsGeneration(0), gen + 1);
  EXPECT_EQ(first->profiles.size(), 1u);  // the old snapshot is unchanged

  fs::remove(dir_ / "controls.toml");
  gNowNs += kSecond;
  EXPECT_TRUE(CurrentUserBindings(0)->profiles.empty());
  EXPECT_EQ(ControlsGeneration(0), gen + 2);
  gNowNs += 3 * kSecond;
  EXPECT_EQ(ControlsGeneration(0), gen + 2);  // emptied once

  Write("controls.toml", kOneProfile);
  gNowNs += kSecond;
  EXPECT_EQ(CurrentUserBindings(0)->profiles.size(), 1u);
}

TEST_F(ControlsStoreTest, BadAndOversizedFilesKeepTheLastGoodBindings) {
  Write("controls.toml", kOneProfile);
  const UserBindingsPtr good = CurrentUserBindings(0);
  Write("controls.toml", "[[profile]]\nname = 3\n");
  gNowNs += kSecond;
  EXPECT_EQ(CurrentUserBindings(0), good);

  std::string big(1'048'577, '#');
  big[0] = '#';
  for (std::size_t i = 100; i < big.size(); i += 100) big[i] = '\n';
  Write("controls.toml", big);
  gNowNs += kSecond;
  EXPECT_EQ(CurrentUserBindings(0), good);

  big.pop_back();  // exactly 1 MiB is read
  Write("controls.toml", big);
  gNowNs += kSecond;
  ASSERT_NE(CurrentUserBindings(0), good);
  EXPECT_TRUE(CurrentUserBindings(0)->profiles.empty());
}

TEST_F(ControlsStoreTest, SaveWritesAndIsNotReadBack) {
  Write("controls_p2.toml", kOneProfile);
  ASSERT_TRUE(CurrentUserBindings(1));
  PortInput::UserBindings b;
  b.profiles.resize(3);
  b.profiles[2].name = "mine";
  ASSERT_TRUE(SaveControlsFile(b, 1));
  EXPECT_EQ(Read("controls_p2.toml"), SerializeUserBindings(b));
  EXPECT_FALSE(fs::exists(dir_ / "controls_p2.toml.tmp"));
  const std::uint64_t gen = ControlsGeneration(1);
  const UserBindingsPtr saved = CurrentUserBindings(1);
  EXPECT_EQ(saved->profiles[2].name, "mine");
  for (int i = 0; i < 3; ++i) {
    gNowNs += kSecond;
    EXPECT_EQ(CurrentUserBindings(1), saved);
    EXPECT_EQ(ControlsGeneration(1), gen);
  }
}

TEST_F(ControlsStoreTest, SaveThatWouldNotReadBackKeepsTheFile) {
  Write("controls.toml", kOneProfile);
  ASSERT_TRUE(CurrentUserBindings(0));
  PortInput::UserBindings b;
  b.profiles.resize(1);
  b.profiles[0].name = "line\nfeed";
  EXPECT_FALSE(SaveControlsFile(b, 0));
  EXPECT_EQ(Read("controls.toml"), kOneProfile);
  EXPECT_FALSE(fs::exists(dir_ / "controls.toml.tmp"));
  EXPECT_EQ(CurrentUserBindings(0)->profiles[0].name, "line\nfeed");  // in use for this run
}

TEST_F(ControlsStoreTest, SaveWhoseWriteFailsKeepsTheFile) {
  Write("controls.toml", kOneProfile);
  fs::create_directories(dir_ / "controls.toml.tmp");  // cannot be opened for writing
  PortInput::UserBindings b;
  b.profiles.resize(2);
  EXPECT_FALSE(SaveControlsFile(b, 0));
  EXPECT_EQ(Read("controls.toml"), kOneProfile);
  EXPECT_EQ(CurrentUserBindings(0)->profiles.size(), 2u);
}

TEST_F(ControlsStoreTest, SaveWithoutAFolderIsUsedButNotWritten) {
  SetControlsFolder("");
  PortInput::UserBindings b;
  b.profiles.resize(1);
  EXPECT_FALSE(SaveControlsFile(b, 3));
  ASSERT_TRUE(CurrentUserBindings(3));
  EXPECT_EQ(CurrentUserBindings(3)->profiles.size(), 1u);
}

TEST_F(ControlsStoreTest, ReadersOnOtherThreadsSeeWholeSnapshots) {
  Write("controls.toml", kOneProfile);
  std::thread reader([] {
    for (int i = 0; i < 2000; ++i) {
      const UserBindingsPtr b = CurrentUserBindings(0);
      if (b) ASSERT_LE(b->profiles.size(), 3u);
    }
  });
  PortInput::UserBindings b;
  for (int i = 0; i < 50; ++i) {
    b.profiles.resize(1 + i % 3);
    SaveControlsFile(b, 0);
  }
  reader.join();
}

}  // namespace
