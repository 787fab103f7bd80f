#include "platform/save_transfer/card_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/fixtures/card_save_writer.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace fs = std::filesystem;

namespace {

class CardFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { SetSaveTransferUserFolder(temp.path() + "user"); }
  void TearDown() override { SetSaveTransferUserFolder(""); }
  fixtures::TempFolder temp;
};

std::vector<std::string> Names(const std::vector<std::string>& paths) {
  std::vector<std::string> names;
  for (const auto& p : paths) names.push_back(PathFileName(p));
  return names;
}

}  // namespace

TEST_F(CardFilesTest, WriteFileAtomicallyReplacesAndLeavesNoTemporaryFile) {
  const std::string path = temp.write("save.gci", "old");
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(path, {'n', 'e', 'w'}, error)) << error;
  EXPECT_EQ(fixtures::TempFolder::read(path), "new");
  EXPECT_FALSE(fs::exists(path + ".tmp"));

  const std::string nowhere = temp.path() + "missing/save.gci";
  EXPECT_FALSE(WriteFileAtomically(nowhere, {1}, error));
  EXPECT_EQ(error, "cannot write " + nowhere);
  EXPECT_FALSE(fs::exists(temp.path() + "missing")) << "no folder is created";

  // A rename that fails (the target is a folder) keeps the folder and removes the temporary file.
  fs::create_directories(temp.path() + "taken");
  EXPECT_FALSE(WriteFileAtomically(temp.path() + "taken", {1}, error));
  EXPECT_EQ(error, "cannot write " + temp.path() + "taken");
  EXPECT_TRUE(fs::is_directory(temp.path() + "taken"));
  EXPECT_FALSE(fs::exists(temp.path() + "taken.tmp"));
}

TEST_F(CardFilesTest, UniqueTargetPathNumbersNamesAndGivesUpWithoutOverwriting) {
  const std::string base = temp.path() + "card-20260101-120000.gci";
  EXPECT_EQ(UniqueTargetPath(base), base);
  temp.write("card-20260101-120000.gci", "x");
  EXPECT_EQ(UniqueTargetPath(base), temp.path() + "card-20260101-120000-2.gci");
  for (int n = 2; n <= 99; ++n) temp.write("card-20260101-120000-" + std::to_string(n) + ".gci", "x");
  EXPECT_EQ(UniqueTargetPath(base), "");
  EXPECT_EQ(UniqueTargetPath(temp.path() + "noext"), temp.path() + "noext");
  temp.write("noext", "x");
  EXPECT_EQ(UniqueTargetPath(temp.path() + "noext"), temp.path() + "noext-2");
}

TEST_F(CardFilesTest, BackupsGoToTheUserFolderAndTheNewestTwentyAreKept) {
  const std::vector<uint8_t> card = fixtures::build_card_save({});
  const std::string source = temp.write("Card A/HX4E.gci", std::string(card.begin(), card.end()));
  EXPECT_EQ(SaveBackupsFolder(), temp.path() + "user/save-backups");

  // Older backups of earlier seconds, and of one second with numbered names.
  const std::string folder = SaveBackupsFolder();
  for (int i = 0; i < 18; ++i) temp.write("user/save-backups/card-20000101-0000" + std::to_string(10 + i) + ".gci", "o");
  temp.write("user/save-backups/card-20000102-000000.gci", "a");
  temp.write("user/save-backups/card-20000102-000000-2.gci", "b");
  temp.write("user/save-backups/replaced-20000101-000000.gci", "r");
  temp.write("user/save-backups/export-20000101-000000.gci", "e");
  ASSERT_EQ(ListCardBackups().size(), 20u);

  std::string backup, error;
  ASSERT_TRUE(BackupCardSave(source, &backup, error)) << error;
  EXPECT_EQ(fixtures::TempFolder::read(backup), std::string(card.begin(), card.end()));
  const std::vector<std::string> names = Names(ListCardBackups());
  ASSERT_EQ(names.size(), 20u);
  // The oldest by time went; of the two made in one second both stay, and "-2" is the newer.
  EXPECT_EQ(std::count(names.begin(), names.end(), "card-20000101-000010.gci"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "card-20000102-000000.gci"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "card-20000102-000000-2.gci"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), PathFileName(backup)), 1);
  EXPECT_EQ(ListSaveBackups("replaced-").size(), 1u);
  EXPECT_EQ(ListSaveBackups("export-").size(), 1u);
  EXPECT_EQ(ListSaveBackups("").size(), 22u);

  // Two backups in one second get a numbered second name.
  std::string second;
  ASSERT_TRUE(BackupCardSave(source, &second, error)) << error;
  EXPECT_NE(second, backup);

  EXPECT_FALSE(BackupCardSave(temp.path() + "absent.gci", nullptr, error));
  EXPECT_EQ(error, "cannot open " + temp.path() + "absent.gci");
}

TEST_F(CardFilesTest, OlderSameSecondBackupIsPrunedFirst) {
  const std::vector<uint8_t> card = fixtures::build_card_save({});
  const std::string source = temp.write("c.gci", std::string(card.begin(), card.end()));
  // Twenty backups of one second: T, T-2 ... T-20. Byte order puts "T-2" before "T".
  temp.write("user/save-backups/card-20000101-000000.gci", "1");
  for (int n = 2; n <= 20; ++n) temp.write("user/save-backups/card-20000101-000000-" + std::to_string(n) + ".gci", "n");
  std::string backup, error;
  ASSERT_TRUE(BackupCardSave(source, &backup, error)) << error;
  const std::vector<std::string> names = Names(ListCardBackups());
  EXPECT_EQ(std::count(names.begin(), names.end(), "card-20000101-000000.gci"), 0) << "the oldest goes";
  EXPECT_EQ(std::count(names.begin(), names.end(), "card-20000101-000000-2.gci"), 1);
}

TEST_F(CardFilesTest, NoFolderForBackupsWithoutAUserFolderOrCard) {
  SetSaveTransferUserFolder("");
  std::string error;
  if (SaveBackupsFolder().empty()) {
    EXPECT_FALSE(BackupCardSave(temp.path() + "x.gci", nullptr, error));
    EXPECT_EQ(error, "no user directory for the backups folder");
  }
  EXPECT_EQ(PathFileName("a/b\\c.gci"), "c.gci");
  EXPECT_EQ(LocalTimestamp().size(), 15u);
}
