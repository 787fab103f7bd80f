#include "platform/save_transfer/card_transfer.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "card/card_raw_file.hpp"
#include "platform/options.hpp"
#include "platform/save_transfer/card_save_file.hpp"
#include "tests/platform/save_transfer/card_setup.hpp"

namespace fs = std::filesystem;
namespace st = save_transfer;
using save_setup::CardSave;

namespace {

class CardTransfer : public save_setup::CardTest {};

std::string Code(const std::vector<uint8_t>& file) { return std::string(file.begin(), file.begin() + 4); }

}  // namespace

TEST_F(CardTransfer, EveryCardWriteIsBackedUpFirstAndTwentyBackupsAreKept) {
  Start("HX4E", CARD_KIND_GCI_FOLDER);
  const std::vector<uint8_t> save = CardSave("HX4E", 1);
  Put("emu/OB/USA/Card A/01-HX4E-ZorvaniKavel2.gci", save);
  SetOptionCardBackup(true);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 23; ++i) BackupBeforeCardWrite("ZorvaniKavel2");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[save] card backup before the write to 'ZorvaniKavel2': " + Backups() + "/card-"),
            std::string::npos);
  const std::vector<std::string> backups = ListCardBackups();
  ASSERT_EQ(backups.size(), 20u);
  EXPECT_EQ(Read(backups.back()), save);

  SetOptionCardBackup(false);
  testing::internal::CaptureStderr();
  BackupBeforeCardWrite(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(CardTransfer, ExportGoesToAFileAFolderOrTheBackups) {
  Start("HX4E", CARD_KIND_GCI_FOLDER);
  const std::vector<uint8_t> a = CardSave("HX4E", 1), b = CardSave("HX4E", 2);
  Put("emu/OB/USA/Card A/01-HX4E-a.gci", a);
  Put("emu/OB/USA/Card A/other.gci", CardSave("UJ7E", 3));  // another game's save stays behind

  std::string message;
  ASSERT_TRUE(ExportCardSaves(temp.path() + "one.gci", message)) << message;
  EXPECT_EQ(message, "exported 1 file(s): " + temp.path() + "one.gci");
  EXPECT_EQ(Read(temp.path() + "one.gci"), a);

  ASSERT_TRUE(ExportCardSaves("", message)) << message;
  const std::vector<std::string> exports = ListSaveBackups("export-");
  ASSERT_EQ(exports.size(), 1u);
  EXPECT_EQ(message, "exported 1 file(s): " + exports[0]);

  Put("emu/OB/USA/Card A/01-HX4E-b.gci", b);
  EXPECT_FALSE(ExportCardSaves(temp.path() + "two.gci", message));
  EXPECT_EQ(message, "the card holds 2 save files; give a directory to export them into");
  ASSERT_TRUE(ExportCardSaves(temp.path() + "out/", message)) << message;
  EXPECT_EQ(Read(temp.path() + "out/01-HX4E-a.gci"), a);
  EXPECT_EQ(Read(temp.path() + "out/01-HX4E-b.gci"), b);
  // A name already taken in a folder gets a number; nothing there is replaced.
  ASSERT_TRUE(ExportCardSaves(temp.path() + "out", message)) << message;
  EXPECT_EQ(message, "exported 2 file(s): " + temp.path() + "out/01-HX4E-a-2.gci, " + temp.path() +
                         "out/01-HX4E-b-2.gci");
  EXPECT_EQ(Read(temp.path() + "out/01-HX4E-a.gci"), a);
}

TEST_F(CardTransfer, ImportIntoAGciFolderConvertsAndKeepsTheSaveItReplaces) {
  Start("HX4E", CARD_KIND_GCI_FOLDER);
  std::string message;
  EXPECT_FALSE(ImportCardSave("latest", message));
  EXPECT_EQ(message, "no card backup to import");

  // No save of the game yet: the import writes the game's own file name, nothing replaced.
  const std::string first = Put("in/first.gci", CardSave("HX4E", 5));
  ASSERT_TRUE(ImportCardSave(first, message)) << message;
  const std::string target = CardFolder() + "/01-HX4E-ZorvaniKavel2.gci";
  EXPECT_EQ(message, "imported " + first + " as " + target);
  EXPECT_TRUE(TakeCardChangedAndRemount());
  EXPECT_FALSE(TakeCardChangedAndRemount());

  // A PAL save converts in one step and replaces that file; the old one is kept.
  const std::string pal = Put("in/pal.gci", CardSave("HX4P", 6));
  ASSERT_TRUE(ImportCardSave(pal, message)) << message;
  const std::vector<std::string> replaced = ListSaveBackups("replaced-");
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_EQ(message, "imported " + pal + " as " + target + " (converted: HX4P -> HX4E, 1 slot(s), nothing lost)" +
                         " (the file it replaced is " + replaced[0] + ")");
  EXPECT_EQ(Read(replaced[0]), CardSave("HX4E", 5));
  const std::vector<uint8_t> now = Read(target);
  EXPECT_EQ(Code(now), "HX4E");
  st::CardSaveInfo info;
  std::string error;
  EXPECT_TRUE(st::ValidateCardSaveFile(target, info, error)) << error;

  // A save of the compilation's PAL build converts to HX4E in one step.
  const std::string comp = Put("in/comp.gci", CardSave("UJ7P", 7));
  ASSERT_TRUE(ImportCardSave(comp, message)) << message;
  EXPECT_NE(message.find(" (converted: UJ7P to HX4E, "), std::string::npos) << message;

  // A file that fails validation is written nowhere.
  std::vector<uint8_t> bad = CardSave("HX4E", 8);
  bad[5] = '2';
  const std::string bad_path = Put("in/bad.gci", bad);
  const std::vector<uint8_t> before = Read(target);
  EXPECT_FALSE(ImportCardSave(bad_path, message));
  EXPECT_EQ(message, bad_path + ": maker code '02', not 01");
  EXPECT_EQ(Read(target), before);

  // A bare name is looked up in the save-backups folder.
  fs::copy_file(first, Backups() + "/card-20200101-000000.gci");
  ASSERT_TRUE(ImportCardSave("card-20200101-000000.gci", message)) << message;
  EXPECT_EQ(message.rfind("imported " + Backups() + "/card-20200101-000000.gci as " + target, 0), 0u);
  ASSERT_TRUE(ImportCardSave("latest", message)) << message;
}

TEST_F(CardTransfer, ImportIntoACompilationCardTakesTwoStepsFromPal) {
  Start("UJ7E", CARD_KIND_GCI_FOLDER);
  const std::string pal = Put("in/pal.gci", CardSave("HX4P", 6));
  std::string message;
  ASSERT_TRUE(ImportCardSave(pal, message)) << message;
  const std::string head = "imported " + pal + " as " + CardFolder() +
                           "/01-UJ7E-ZorvaniKavel2.gci (converted: HX4P -> HX4E, 1 slot(s), nothing lost; HX4E to UJ7E, ";
  EXPECT_EQ(message.substr(0, head.size()), head);
  EXPECT_EQ(message.substr(message.size() - 35), " flags with no counterpart dropped)");
  EXPECT_EQ(Code(Read(CardFolder() + "/01-UJ7E-ZorvaniKavel2.gci")), "UJ7E");
}

TEST_F(CardTransfer, ImportIntoARawImageKeepsTheSaveItReplaces) {
  Start("HX4E", CARD_KIND_RAW_IMAGE);
  ASSERT_TRUE(CardIsRawImage());
  const std::string image = CardImagePath();
  const std::string first = Put("in/first.gci", CardSave("HX4E", 5));
  std::string message;
  ASSERT_TRUE(ImportCardSave(first, message)) << message;
  EXPECT_EQ(message, "imported " + first + " into " + image);
  EXPECT_TRUE(ListSaveBackups("replaced-").empty());

  const std::string second = Put("in/second.gci", CardSave("HX4E", 6));
  ASSERT_TRUE(ImportCardSave(second, message)) << message;
  const std::vector<std::string> replaced = ListSaveBackups("replaced-");
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_EQ(message, "imported " + second + " into " + image + " (the file it replaced is " + replaced[0] + ")");
  EXPECT_EQ(Read(replaced[0]), CardSave("HX4E", 5));
  EXPECT_TRUE(FindOtherReleaseSaves().empty()) << "a raw image gets no restore candidates";
  EXPECT_TRUE(RestoreOffers().empty());
}

TEST_F(CardTransfer, RestoreOffersListTheNewestSaveOfEachOtherRelease) {
  Start("HX4E", CARD_KIND_GCI_FOLDER);
  const int64_t second = 10000000;
  const int64_t t0 = (int64_t(13400000000)) * second;
  const std::string pal_old = Put("emu/OB/EUR/Card A/01-HX4P-a.gci", CardSave("HX4P", 1));
  const std::string pal_new = Put("emu/OB/EUR/Card A/01-HX4P-b.gci", CardSave("HX4P", 2));
  const std::string comp = Put("emu/OB/USA/Card A/01-UJ7E-a.gci", CardSave("UJ7E", 3));
  Put("emu/OB/EUR/Card A/01-UJ7P-junk.gci", std::vector<uint8_t>{'U', 'J', '7', 'P', '0', '2'});
  ASSERT_EQ(SetFileWriteTime(pal_old, t0), 0);
  ASSERT_EQ(SetFileWriteTime(pal_new, t0 + 5 * second), 0);
  ASSERT_EQ(SetFileWriteTime(comp, t0 + 9 * second), 0);

  std::vector<RestoreCandidate> offers = RestoreOffers();
  ASSERT_EQ(offers.size(), 2u);
  EXPECT_EQ(offers[0].game_code, "UJ7E");
  EXPECT_EQ(offers[0].display_name, "Zorvani Kavel Tessary (USA)");
  EXPECT_EQ(offers[0].folder, CardFolder());
  EXPECT_EQ(offers[0].time, 13400000009);
  EXPECT_EQ(offers[1].game_code, "HX4P");
  EXPECT_EQ(offers[1].save_file, pal_new);
  EXPECT_EQ(offers[1].folder, CardFolder("EUR"));

  MarkRestoreOffered();
  EXPECT_EQ(fixtures::TempFolder::read(CardFolder() + "/.restore-offered-HX4E"), "asked\n");
  EXPECT_TRUE(RestoreOffers().empty());
  EXPECT_EQ(FindOtherReleaseSaves().size(), 2u);
  fs::remove(RestoreOfferMarkerPath(CardFolder()));
  EXPECT_EQ(RestoreOffers().size(), 2u);

  std::string message;
  ASSERT_TRUE(offers[1].Restore(message)) << message;
  EXPECT_NE(message.find("(converted: HX4P -> HX4E"), std::string::npos);
  EXPECT_TRUE(fs::exists(pal_new)) << "the other release's file stays";
  EXPECT_TRUE(RestoreOffers().empty()) << "the card now holds a save of the game";
  EXPECT_EQ(FindOtherReleaseSaves().size(), 2u);
  EXPECT_FALSE(RestoreCandidate{}.Restore(message));
  EXPECT_EQ(message, "nothing to restore");
}

TEST(CardTransferCodes, EveryPairOfDifferentCodesConverts) {
  const char* codes[] = {"HX4E", "HX4P", "UJ7E", "UJ7P"};
  for (const char* a : codes)
    for (const char* b : codes)
      if (std::string(a) != b) EXPECT_TRUE(CanConvertSave(a, b)) << a << " " << b;
  EXPECT_FALSE(CanConvertSave("GZKE", "HX4E"));
}
