#include "platform/disc/disc_replace.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/settings.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace fs = std::filesystem;

namespace {

std::string Header(const char* id6, char disc, char revision) {
  std::string h(id6, 6);
  h += disc;
  h += revision;
  return h + std::string(24, '\0');
}

DiscReplaceStatus WaitForWorker() {
  for (int i = 0; i < 2000; ++i) {
    const DiscReplaceStatus status = GetDiscReplaceStatus();
    if (status.state != 1) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return GetDiscReplaceStatus();
}

TEST(DiscReplace, ValidationOfPickedFiles) {
  fixtures::TempFolder folder;
  struct Case {
    const char* name;
    std::string bytes;
    const char* refusal;
    const char* release;
  };
  const Case cases[] = {
      {"five", "HX4E7", "The file is too short to be a disc image.", ""},
      {"usa", Header("HX4E77", 0, 0), "", "USA 1.00"},
      {"pal", Header("HX4P77", 0, 0), "", "PAL"},
      {"tessary-usa", Header("UJ7E77", 0, 0), "", "Zorvani Kavel Tessary (USA)"},
      {"tessary-pal", Header("UJ7P77", 0, 0), "", "Zorvani Kavel Tessary (PAL)"},
      {"usa-rev1", Header("HX4E77", 0, 1),
       "This release of Zorvani Kavel 2: Halden (HX4E77) is not one the port runs (USA 1.00, PAL or Zorvani Kavel "
       "Tessary, revision 0, disc 0).",
       ""},
      {"second-disc", Header("UJ7P77", 1, 0),
       "This release of Zorvani Kavel 2: Halden (UJ7P77) is not one the port runs (USA 1.00, PAL or Zorvani Kavel "
       "Tessary, revision 0, disc 0).",
       ""},
      {"first-game", Header("QV3P01", 0, 0), "This is Zorvani Kavel (QV3P01), not Zorvani Kavel 2: Halden.", ""},
      {"lower", Header("ab1234", 0, 0), "This disc image is not Zorvani Kavel 2: Halden (game id ??1234).", ""},
      {"rvz", std::string("RVZ\x01", 4) + std::string(60, 'x'), "", "compressed image, checked when mounted"},
      {"wbfs", "WBFS" + std::string(60, '\0'), "", "compressed image, checked when mounted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string release = "untouched";
    EXPECT_EQ(ValidatePickedDiscImage(folder.write(c.name, c.bytes), &release), c.refusal);
    EXPECT_EQ(release, *c.release ? c.release : "untouched");
  }
  EXPECT_EQ(ValidatePickedDiscImage(folder.path() + "missing.iso", nullptr), "The file can't be opened.");
  EXPECT_TRUE(IsContentUri("content://"));
  EXPECT_FALSE(IsContentUri("content:/"));
  EXPECT_FALSE(IsContentUri("/content://x"));
}

// One process-wide module: the cases run in order in one test.
TEST(DiscReplace, PicksAreCommittedOnceByApplyOrByStop) {
  fixtures::TempFolder user;
  SetSettingsUserFolder(user.path().substr(0, user.path().size() - 1));
  const std::string first = user.write("first.iso", Header("HX4P77", 0, 0));
  const std::string second = user.write("second.iso", Header("UJ7E77", 0, 0));
  const std::string bad = user.write("bad.iso", Header("GZZE01", 0, 0));
  SetRememberedDiscPath("/before.iso");

  ASSERT_TRUE(StartDiscReplace(first));
  DiscReplaceStatus status = WaitForWorker();
  EXPECT_EQ(status.state, 2);
  EXPECT_EQ(status.path, first);
  EXPECT_EQ(status.releaseName, "PAL");
  EXPECT_EQ(status.message, "Restart the game to use the new disc image.");
  EXPECT_EQ(GetRememberedDiscPath(), "/before.iso");  // nothing is stored before the commit
  EXPECT_TRUE(ApplyDiscReplace());
  EXPECT_EQ(GetRememberedDiscPath(), first);
  EXPECT_FALSE(ApplyDiscReplace());

  // A refused pick leaves the remembered image alone.
  ASSERT_TRUE(StartDiscReplace(bad));
  status = WaitForWorker();
  EXPECT_EQ(status.state, 3);
  EXPECT_EQ(status.message, "This disc image is not Zorvani Kavel 2: Halden (game id GZZE01).");
  EXPECT_TRUE(status.path.empty());
  EXPECT_FALSE(ApplyDiscReplace());
  EXPECT_EQ(GetRememberedDiscPath(), first);

  // A pick that finished while the page was closed is committed at shutdown.
  ASSERT_TRUE(StartDiscReplace(second));
  WaitForWorker();
  StopDiscReplace();
  EXPECT_EQ(GetRememberedDiscPath(), second);
  EXPECT_FALSE(ApplyDiscReplace());

  // The dialog: a cancel changes nothing, a failure is shown.
  const char* const none[] = {nullptr};
  OnDiscImageDialogResult(none);
  EXPECT_EQ(GetDiscReplaceStatus().state, 2);
  OnDiscImageDialogResult(nullptr);
  status = GetDiscReplaceStatus();
  EXPECT_EQ(status.state, 3);
  EXPECT_TRUE(status.message.starts_with("The file dialog failed: "));
}

class DiscCopy : public ::testing::Test {
 protected:
  void SetUp() override { SetSettingsUserFolder(user.path().substr(0, user.path().size() - 1)); }
  std::string Final() const { return user.path() + "disc.iso"; }
  std::string Part() const { return user.path() + "disc.iso.part"; }
  std::string Copy(const std::string& source, std::uint8_t cancelValue = 0) {
    cancel.store(cancelValue);
    newPath.clear();
    return CopyDiscImageToDataFolder(source, &newPath, &copied, &total, &cancel);
  }
  fixtures::TempFolder user;
  fixtures::TempFolder picks;
  std::string newPath;
  std::atomic<std::uint64_t> copied{0}, total{0};
  std::atomic<std::uint8_t> cancel{0};
};

TEST_F(DiscCopy, CopiesAcrossChunksAndPutsTheCopyInPlace) {
  std::string image = Header("HX4E77", 0, 0);
  for (int i = 0; image.size() < 200000; ++i) image += static_cast<char>(i * 7);
  const std::string source = picks.write("picked.iso", image);
  EXPECT_EQ(Copy(source), "");
  EXPECT_EQ(newPath, Final());
  EXPECT_EQ(fixtures::TempFolder::read(Final()), image);
  EXPECT_FALSE(fs::exists(Part()));
  EXPECT_EQ(copied.load(), image.size());
  EXPECT_EQ(total.load(), image.size());
}

TEST_F(DiscCopy, FailuresLeaveNoPartFileAndTheOldCopyAsItWas) {
  user.write("disc.iso", "old copy");
  const std::string good = picks.write("good.iso", Header("HX4P77", 0, 0) + std::string(70000, 'g'));
  EXPECT_EQ(Copy(good, 1), "cancelled");
  EXPECT_FALSE(fs::exists(Part()));
  EXPECT_EQ(fixtures::TempFolder::read(Final()), "old copy");

  const std::string text = picks.write("notes.txt", "NOTES: not a disc image");
  EXPECT_EQ(Copy(text), "This disc image is not Zorvani Kavel 2: Halden (game id NOTES?).");
  EXPECT_FALSE(fs::exists(Part()));

  EXPECT_EQ(Copy(picks.path() + "missing.iso"), "The picked image can't be read.");

  fs::remove(Final());
  fs::create_directories(Final() + "/inside");  // a folder the rename cannot replace
  EXPECT_EQ(Copy(good), "The copy can't be put in place.");
  EXPECT_FALSE(fs::exists(Part()));
  EXPECT_TRUE(fs::is_directory(Final()));
  EXPECT_TRUE(newPath.empty());
}

TEST_F(DiscCopy, AShortSourceIsCopiedAsItIs) {
  const std::string tiny = picks.write("tiny.iso", "HX4");
  EXPECT_EQ(Copy(tiny), "");
  EXPECT_EQ(fixtures::TempFolder::read(Final()), "HX4");
}

TEST(DiscCopyWithoutFolder, NeedsADataFolder) {
  SetSettingsUserFolder("");
  EXPECT_EQ(DataFolderPath(), "");
  EXPECT_EQ(CopyDiscImageToDataFolder("/nowhere.iso", nullptr, nullptr, nullptr, nullptr),
            "There is no data folder to copy the disc image into.");
}

}  // namespace
