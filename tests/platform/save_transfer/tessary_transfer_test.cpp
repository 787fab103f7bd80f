#include "platform/save_transfer/tessary_transfer.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/save_transfer/card_save_file.hpp"
#include "platform/save_transfer/compilation_conversion.hpp"
#include "platform/save_transfer/compilation_save.hpp"
#include "tests/fixtures/compilation_save_writer.hpp"
#include "tests/platform/save_transfer/card_setup.hpp"

namespace fs = std::filesystem;
namespace st = save_transfer;
using save_setup::CardSave;

namespace {

constexpr int64_t kSecond = 10000000;
constexpr int64_t kT0 = int64_t(13400000000) * kSecond;

class TessaryTransfer : public save_setup::CardTest {
 protected:
  void SetUp() override {
    Start("HX4E", CARD_KIND_GCI_FOLDER);
    SetEmulatorFolder(Emulator());
    SetShareEmulatorCard(true);
    SetMirrorTessarySave(true);
    ResetTessaryMirrorForTest();
  }
  void TearDown() override {
    ResetTessaryMirrorForTest();
    CardTest::TearDown();
  }
  std::string BinPath() const { return Emulator() + "/Vemo/554a3745/00010000/554a3745/data/save.bin"; }
  std::string PutBin(bool with_entry) {
    fixtures::CompilationSaveDesc d;
    if (with_entry) {
      fixtures::CompilationEntryDesc& e = d.entries[0];
      e.exists = e.used = e.valid_header = true;
      e.data.assign(4000, 0);
    }
    return Put("emu/Vemo/554a3745/00010000/554a3745/data/save.bin", fixtures::build_compilation_save(d));
  }
  // A valid bin whose entry 0 holds the export of a card save's slot 1.
  std::string PutBinWithProgress(const std::vector<uint8_t>& card) {
    fixtures::CompilationSaveDesc d;
    fixtures::CompilationEntryDesc& e = d.entries[0];
    e.exists = e.used = e.valid_header = true;
    e.data.assign(4000, 0);
    std::string error;
    EXPECT_TRUE(st::ExportCardSlotToCompilationFile(card, 0, e.data.data(), e.data.data() + 2000, error, nullptr))
        << error;
    return Put("emu/Vemo/554a3745/00010000/554a3745/data/save.bin", fixtures::build_compilation_save(d));
  }
  static int64_t Time(const std::string& path) {
    int64_t t = 0;
    EXPECT_TRUE(FileWriteTime(path, t));
    return t;
  }
};

}  // namespace

TEST_F(TessaryTransfer, ExportPutsTheNewestSlotIntoTheSelectedFileAndKeepsTheOldBin) {
  const std::string older = Put("emu/OB/USA/Card A/01-HX4E-a.gci", CardSave("HX4E", 1, 500));
  const std::string newer = Put("emu/OB/USA/Card A/01-HX4E-b.gci", CardSave("HX4E", 2, 900));
  ASSERT_EQ(SetFileWriteTime(older, kT0), 0);
  ASSERT_EQ(SetFileWriteTime(newer, kT0 + kSecond), 0);
  EXPECT_EQ(ListCardSaveFilesNewestFirst(), (std::vector<std::string>{newer, older}));

  std::string message;
  EXPECT_FALSE(ExportCardToTessarySave(BinPath(), message));
  EXPECT_EQ(message, "cannot open " + BinPath() + " (start the Tessary once so that it makes its save)");

  const std::string bin = PutBin(true);
  EXPECT_EQ(TessarySavePath(), bin);
  const std::vector<uint8_t> before = Read(bin);
  ASSERT_TRUE(ExportCardToTessarySave(bin, message)) << message;
  EXPECT_EQ(message, "slot 1 of " + newer + " in Tessary file 1 written into " + bin +
                         "; the previous save is kept as save.bin.bak");
  EXPECT_EQ(Read(bin + ".bak"), before);
  const std::vector<uint8_t> after = Read(bin);
  std::string error;
  ASSERT_TRUE(st::ValidateCompilationSave(after.data(), after.size(), error)) << error;
  st::CompilationFile file;
  ASSERT_TRUE(st::ReadCompilationFile(after.data(), 0, file));
  std::vector<uint8_t> expected(4000);
  ASSERT_TRUE(st::ExportCardSlotToCompilationFile(CardSave("HX4E", 2, 900), 0, expected.data(),
                                                  expected.data() + 2000, error, nullptr));
  EXPECT_EQ(file.data, expected);

  // Exporting again: ".bak" holds the bin as it was before this export.
  ASSERT_TRUE(ExportCardToTessarySave(bin, message)) << message;
  EXPECT_EQ(Read(bin + ".bak"), after);
}

TEST_F(TessaryTransfer, ExportAndImportFailuresLeaveEveryFileAsItWas) {
  std::string message;
  const std::string bin = PutBin(false);
  EXPECT_FALSE(ExportCardToTessarySave(bin, message));
  EXPECT_EQ(message, "the card has no save file to export");

  std::vector<uint8_t> no_slots = CardSave("HX4E", 3);
  no_slots[64 + 0x2000 + 8 + 8] = 0;
  no_slots[64 + 0x4000 + 8 + 8] = 0;
  fixtures::fix_card_save_crcs(no_slots, fixtures::CopyCrcOrder::kBigEndian, fixtures::CopyCrcOrder::kBigEndian);
  const std::string card = Put("emu/OB/USA/Card A/01-HX4E-a.gci", no_slots);
  EXPECT_FALSE(ExportCardToTessarySave(bin, message));
  EXPECT_EQ(message, "the Tessary save has no Zorvani Kavel file yet: start Zorvani Kavel in the Tessary once first");
  PutBin(true);
  const std::vector<uint8_t> before = Read(bin);
  EXPECT_FALSE(ExportCardToTessarySave(bin, message));
  EXPECT_EQ(message, "the card's save has no slots");
  EXPECT_EQ(Read(bin), before);
  EXPECT_FALSE(fs::exists(bin + ".bak"));

  PutBin(false);
  EXPECT_FALSE(ImportTessarySaveIntoCard(bin, message));
  EXPECT_EQ(message, "the Tessary save has no Halden progress");
  fs::remove(card);
  PutBinWithProgress(CardSave("HX4E", 4));
  EXPECT_FALSE(ImportTessarySaveIntoCard(bin, message));
  EXPECT_EQ(message, "there is no Halden save on the card to put the Tessary file into: save once in the port first");
  EXPECT_FALSE(fs::exists(Backups()));
}

TEST_F(TessaryTransfer, ImportBacksUpTheCardSaveAndWritesTheProgressIntoIt) {
  const std::string card = Put("emu/OB/USA/Card A/01-HX4E-a.gci", CardSave("HX4E", 5, 100));
  const std::vector<uint8_t> old = Read(card);
  const std::string bin = PutBinWithProgress(CardSave("HX4E", 6, 4444));
  std::string message;
  ASSERT_TRUE(ImportTessarySaveIntoCard(bin, message)) << message;
  EXPECT_EQ(message, "Tessary file 1 imported as " + card);
  const std::vector<std::string> backups = ListCardBackups();
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(Read(backups[0]), old);
  st::CardSaveInfo info;
  std::string error;
  ASSERT_TRUE(st::ValidateCardSaveFile(card, info, error)) << error;
  EXPECT_EQ(info.slots[0].save_time, 4444u);
}

TEST_F(TessaryTransfer, MirrorFollowsTheNewerSideAndKeepsItsThrottle) {
  const std::string card = Put("emu/OB/USA/Card A/01-HX4E-a.gci", CardSave("HX4E", 7, 700));
  const std::string bin = PutBin(true);
  ASSERT_EQ(SetFileWriteTime(bin, kT0), 0);
  ASSERT_EQ(SetFileWriteTime(card, kT0 + 3 * kSecond + 1234), 0);
  EXPECT_EQ(TessarySavePathIfMirroring(), bin);

  // The card is newer: its save goes out, and the bin takes the card's time.
  EXPECT_FALSE(MirrorTessarySave(false));
  EXPECT_EQ(Time(bin), kT0 + 3 * kSecond + 1234);
  EXPECT_TRUE(fs::exists(bin + ".bak"));

  // Within 0.5 s nothing runs, even with the bin newer.
  const std::vector<uint8_t> card_before = Read(card);
  const std::string progress = PutBinWithProgress(CardSave("HX4E", 8, 8888));
  ASSERT_EQ(SetFileWriteTime(progress, kT0 + 10 * kSecond), 0);
  EXPECT_FALSE(MirrorTessarySave(true));
  EXPECT_EQ(Read(card), card_before);
  EXPECT_EQ(Time(card), kT0 + 3 * kSecond + 1234);

  // In step after the throttle: an in-game save screen never imports; the front end does.
  ResetTessaryMirrorForTest(true);
  EXPECT_FALSE(MirrorTessarySave(false));
  ResetTessaryMirrorForTest(true);
  EXPECT_TRUE(MirrorTessarySave(true));
  EXPECT_EQ(Time(card), kT0 + 10 * kSecond);
  st::CardSaveInfo info;
  std::string error;
  ASSERT_TRUE(st::ValidateCardSaveFile(card, info, error)) << error;
  EXPECT_EQ(info.slots[0].save_time, 8888u);
  ResetTessaryMirrorForTest(true);
  EXPECT_FALSE(MirrorTessarySave(true)) << "both sides carry one time now";

  SetMirrorTessarySave(false);
  EXPECT_EQ(TessarySavePathIfMirroring(), "");
}

TEST_F(TessaryTransfer, AFailedTransferIsLoggedOnceUntilItsSideChanges) {
  const std::string bin = PutBinWithProgress(CardSave("HX4E", 9));
  ASSERT_EQ(SetFileWriteTime(bin, kT0), 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(MirrorTessarySave(true));
  ResetTessaryMirrorForTest(true);
  EXPECT_FALSE(MirrorTessarySave(true));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "[save] Tessary mirror: import failed: there is no Halden save on the card to put the Tessary file "
                 "into: save once in the port first\n");
  ASSERT_EQ(SetFileWriteTime(bin, kT0 + kSecond), 0);
  ResetTessaryMirrorForTest(true);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(MirrorTessarySave(true));
  log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("import failed"), std::string::npos) << "a newer bin is tried again";
}
