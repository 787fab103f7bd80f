#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "card/card_api.hpp"
#include "card/card_raw_file.hpp"
#include "card_test_support.hpp"
#include "tests/fixtures/card_image.hpp"
#include "tests/fixtures/gci_builder.hpp"

using namespace ruvive::card;
using namespace card_test;

namespace {

class CardApiTest : public CardApiFixture {};

struct CallbackLog {
  static inline std::vector<std::pair<int32_t, int32_t>> calls;
  static void record(int32_t slot, int32_t result) { calls.emplace_back(slot, result); }
};

}  // namespace

TEST_F(CardApiTest, FirstStartCreatesTheGciFolderOfSlotA) {
  CARDSetCardKind(CARD_KIND_GCI_FOLDER);
  LogRecorder log;
  CARDInit("GZKE", "01");
  EXPECT_TRUE(fs::is_directory(dir / "USA" / "Card A"));
  EXPECT_TRUE(CARDSlotHasCard(0));
  EXPECT_FALSE(CARDSlotHasCard(1));
  EXPECT_EQ(CARDIsPresent(0), CARD_PATH_FORM_GCI_FOLDER);
  EXPECT_EQ(CARDAttachSync(0), kCardResultReady);
  EXPECT_EQ(CARDVerify(0), kCardResultReady);
  int32_t free_bytes = 0, free_entries = 0;
  EXPECT_EQ(CARDFreeSpace(1, &free_bytes, &free_entries), kCardResultNoCard);
  EXPECT_EQ(CARDFreeSpace(2, &free_bytes, &free_entries), kCardResultFatal);
  EXPECT_EQ(CARDFreeSpace(-1, &free_bytes, &free_entries), kCardResultFatal);
  ASSERT_EQ(CARDFreeSpace(0, &free_bytes, &free_entries), kCardResultReady);
  EXPECT_EQ(free_bytes, 0xFF6000);
  EXPECT_EQ(free_entries, 127);
  bool built_line = false;
  for (const LogLine& l : log.lines) built_line |= l.text.rfind("CARD API Initialized BUILT <", 0) == 0;
  EXPECT_TRUE(built_line);
}

TEST_F(CardApiTest, FirstStartOfARawCardFormatsTheImage) {
  CARDSetCardKind(CARD_KIND_RAW_IMAGE);
  ruvive_card_set_disc_game_code("GZKP");
  CARDInit("GZKP", "01");
  const fs::path image = dir / "MemoryCardA.EUR.raw";
  ASSERT_TRUE(fs::exists(image));
  EXPECT_EQ(fs::file_size(image), 16u * 1024 * 1024);
  EXPECT_EQ(CARDIsPresent(0), CARD_PATH_FORM_RAW_IMAGE);
  EXPECT_EQ(CARDVerify(0), kCardResultReady);
  int32_t mem = 0, sector = 0;
  EXPECT_EQ(CARDGeometry(0, &mem, &sector), kCardResultReady);
  EXPECT_EQ(mem, 128);
  EXPECT_EQ(sector, 8192);
  uint64_t serial = 0;
  EXPECT_EQ(CARDSerialNumber(0, &serial), kCardResultReady);
  EXPECT_NE(serial, 0u);
}

class CardApiKindTest : public CardApiTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(CardApiKindTest, SaveLoadRenameDelete) {
  CARDSetCardKind(GetParam());
  CARDInit("GZKE", "01");
  ASSERT_TRUE(CARDSlotHasCard(0));
  CallbackLog::calls.clear();

  CardFileInfo info{};
  ASSERT_EQ(CARDNewFile(0, "zk2 save", 2 * 8192, &info, &CallbackLog::record), kCardResultReady);
  EXPECT_EQ(CallbackLog::calls, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}}));
  EXPECT_EQ(info.slot, 0);
  const std::vector<uint8_t> data = fixtures::gci_pattern(2 * 8192, 11);
  ASSERT_EQ(CARDWriteFile(&info, data.data(), int32_t(data.size()), 0, &CallbackLog::record), kCardResultReady);
  CardStatus status{};
  ASSERT_EQ(CARDGetStatus(0, info.file_number, &status), kCardResultReady);
  EXPECT_STREQ(std::string(status.file_name, 32).c_str(), "zk2 save");
  EXPECT_EQ(status.length, 2u * 8192);
  status.icon_address = 0;
  status.banner_flags = 1;
  status.icon_formats = 1;
  status.comment_address = 0x40;
  ASSERT_EQ(CARDSetStatus(0, info.file_number, &status, &CallbackLog::record), kCardResultReady);
  ASSERT_EQ(CARDCloseFile(&info), kCardResultReady);
  EXPECT_EQ(CARDNewFileSync(0, "zk2 save", 8192, &info), kCardResultExists);

  // Remount from disk and read everything back.
  ASSERT_TRUE(CARDRemount(0));
  CardFileInfo again{};
  ASSERT_EQ(CARDOpenFile(0, "zk2 save", &again), kCardResultReady);
  std::vector<uint8_t> got(100);
  ASSERT_EQ(CARDReadFile(&again, got.data(), int32_t(got.size()), 8190), kCardResultReady);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin() + 8190));
  CardStatus back{};
  ASSERT_EQ(CARDGetStatus(0, again.file_number, &back), kCardResultReady);
  EXPECT_EQ(back.icon_address, 0u);
  EXPECT_EQ(back.offset_icon[0], 3584u + 512);
  EXPECT_EQ(back.offset_data, 3584u + 512 + 1024 + 512);

  EXPECT_EQ(CARDReadFile(&again, got.data(), 1, -1), kCardResultFatal);
  EXPECT_EQ(CARDReadFile(&again, got.data(), -1, 0), kCardResultFatal);
  EXPECT_EQ(CARDReadFile(&again, nullptr, 1, 0), kCardResultFatal);
  EXPECT_EQ(CARDReadFile(&again, got.data(), 1, 2 * 8192), kCardResultLimit);

  ASSERT_EQ(CARDRenameFile(0, "zk2 save", "renamed"), kCardResultReady);
  EXPECT_EQ(CARDOpenFile(0, "zk2 save", &again), kCardResultNoFile);
  ASSERT_EQ(CARDOpenFile(0, "renamed", &again), kCardResultReady);
  ASSERT_EQ(CARDDeleteFileAsync(0, "renamed", &CallbackLog::record), kCardResultReady);
  EXPECT_EQ(CARDOpenFile(0, "renamed", &again), kCardResultNoFile);
  EXPECT_EQ(CARDDeleteFile(0, "renamed"), kCardResultNoFile);
  ASSERT_TRUE(CARDRemount(0));
  EXPECT_EQ(CARDOpenFile(0, "renamed", &again), kCardResultNoFile);

  ASSERT_EQ(CARDNewFileSync(0, "by number", 8192, &info), kCardResultReady);
  ASSERT_EQ(CARDDeleteByNumber(0, info.file_number, &CallbackLog::record), kCardResultReady);
  EXPECT_EQ(CARDOpenByNumber(0, info.file_number, &again), kCardResultNoFile);
  EXPECT_EQ(CallbackLog::calls.size(), 5u);
  EXPECT_EQ(CARDDetach(0), kCardResultReady);
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, CardApiKindTest, ::testing::Values(CARD_KIND_RAW_IMAGE, CARD_KIND_GCI_FOLDER),
                         [](const auto& info) { return info.param == CARD_KIND_RAW_IMAGE ? "RawImage" : "GciFolder"; });

TEST_F(CardApiTest, GciFolderSaveExportedIntoARawImageRoundTrips) {
  CARDSetCardKind(CARD_KIND_GCI_FOLDER);
  CARDInit("GZKE", "01");
  CardFileInfo info{};
  ASSERT_EQ(CARDNewFileSync(0, "journey", 3 * 8192, &info), kCardResultReady);
  const std::vector<uint8_t> data = fixtures::gci_pattern(3 * 8192, 5);
  ASSERT_EQ(CARDWriteFileSync(&info, data.data(), int32_t(data.size()), 0), kCardResultReady);
  const std::vector<uint8_t> gci = read_file(dir / "USA" / "Card A" / "01-GZKE-journey.gci");
  ASSERT_EQ(gci.size(), 64u + 3 * 8192);

  const fs::path raw = dir / "transfer.raw";
  ASSERT_TRUE(CARDRawImportGci(raw.string().c_str(), gci.data(), gci.size(), false));
  std::vector<uint8_t> exported(gci.size());
  ASSERT_EQ(CARDRawExportFile(raw.string().c_str(), "GZKE", "01", "journey", exported.data(), uint32_t(exported.size())),
            gci.size());
  // Identical apart from the first-block field, which belongs to the raw image.
  std::vector<uint8_t> a = gci, b = exported;
  a[0x36] = a[0x37] = b[0x36] = b[0x37] = 0;
  EXPECT_EQ(a, b);
}

TEST_F(CardApiTest, DamagedCardMountsAndVerifiesAsBroken) {
  CARDSetCardKind(CARD_KIND_RAW_IMAGE);
  std::vector<uint8_t> img = fixtures::CardImageBuilder(16).build();
  img[0x30] ^= 0xFF;  // header checksum wrong
  write_file(dir / "MemoryCardA.USA.raw", img);
  CARDInit("GZKE", "01");
  EXPECT_TRUE(CARDSlotHasCard(0));
  CallbackLog::calls.clear();
  EXPECT_EQ(CARDVerifyAsync(0, &CallbackLog::record), kCardResultBroken);
  EXPECT_EQ(CallbackLog::calls, (std::vector<std::pair<int32_t, int32_t>>{{0, kCardResultBroken}}));
  EXPECT_EQ(CARDVerifyAsync(1, &CallbackLog::record), kCardResultNoCard);
  EXPECT_EQ(CARDVerifyAsync(2, &CallbackLog::record), kCardResultFatal);
  EXPECT_EQ(CallbackLog::calls.size(), 1u);
  EXPECT_EQ(read_file(dir / "MemoryCardA.USA.raw"), img);  // nothing rewrote it
}

TEST_F(CardApiTest, AsynchronousCallsReportBeforeReturning) {
  CARDInit("GZKE", "01");
  CallbackLog::calls.clear();
  EXPECT_EQ(CARDAttach(0, nullptr, nullptr, &CallbackLog::record), kCardResultReady);
  EXPECT_EQ(CARDAttach(1, nullptr, nullptr, &CallbackLog::record), kCardResultNoCard);
  EXPECT_EQ(CARDAttach(2, nullptr, nullptr, &CallbackLog::record), kCardResultFatal);
  CardFileInfo info{};
  EXPECT_EQ(CARDNewFile(1, "x", 8192, &info, &CallbackLog::record), kCardResultNoCard);
  EXPECT_EQ(CARDNewFile(3, "x", 8192, &info, &CallbackLog::record), kCardResultFatal);
  EXPECT_EQ(CallbackLog::calls,
            (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, kCardResultNoCard}, {1, kCardResultNoCard}}));
  EXPECT_EQ(CARDFormatAsync(0, &CallbackLog::record), kCardResultReady);
  EXPECT_EQ(CallbackLog::calls.back(), std::make_pair(0, 0));
}

TEST_F(CardApiTest, StubsPathsAndNoCardAnswers) {
  CARDInit("GZKE", "01");
  LogRecorder log;
  uint16_t size = 0;
  EXPECT_EQ(CARDGetMemSize(1, &size), 0);
  EXPECT_TRUE(log.contains(ruvive::kLogDebug, "CARDGetMemSize is stubbed."));
  EXPECT_EQ(CARDGetMemSize(2, &size), kCardResultFatal);
  EXPECT_EQ(CARDGetXferredBytes(1), kCardResultNoCard);
  EXPECT_EQ(CARDNoCardForSlot(1), kCardResultNoCard);
  EXPECT_EQ(CARDNoCardForSlot(2), kCardResultFatal);
  EXPECT_EQ(CARDNoCard(), kCardResultNoCard);

  char small[10] = "garbage";
  const std::string path40(40, 'p');
  EXPECT_EQ(CARDCopyPathUtf8(path40.c_str(), small, sizeof small), 41u);
  EXPECT_EQ(small[0], 0);
  char big[512];
  const size_t needed = CARDImagePathOf("GZKE", CARD_PATH_FORM_GCI_FOLDER, 0, big, sizeof big);
  EXPECT_EQ(std::string(big), (dir / "USA" / "Card A").string());
  EXPECT_EQ(needed, std::strlen(big) + 1);
  CARDImagePathOf("GZKJ", CARD_PATH_FORM_RAW_IMAGE, 1, big, sizeof big);
  EXPECT_EQ(std::string(big), (dir / "MemoryCardB.JAP.raw").string());
  EXPECT_EQ(CARDImagePathOf("GZKE", 3, 0, big, sizeof big), 0u);
  EXPECT_EQ(CARDImagePathOf("GZKE", 1, -1, big, sizeof big), 0u);
  EXPECT_EQ(big[0], 0);

  LogRecorder quiet;
  CardFileInfo info{};
  EXPECT_EQ(CARDOpenFile(0, "absent", &info), kCardResultNoFile);
  EXPECT_TRUE(quiet.contains(ruvive::kLogDebug, "No file to open: absent"));
  EXPECT_EQ(CARDGetStatus(0, 99, nullptr), kCardResultFatal);
  CardStatus st;
  EXPECT_EQ(CARDGetStatus(0, 99, &st), kCardResultNoFile);
  EXPECT_TRUE(quiet.contains(ruvive::kLogError, "Failed to get status of file at idx: 99"));
}

TEST_F(CardApiTest, BasePathWithAFileNameUsesItsFolder) {
  const fs::path folder = dir / "cards";
  write_file(folder / "settings.txt", {1});
  LogRecorder log;
  CARDSetCardKind(CARD_KIND_RAW_IMAGE);
  CARDSetBasePath((folder / "settings.txt").string().c_str(), 5);
  EXPECT_TRUE(log.contains(ruvive::kLogWarning, "Path supplied a filename, discarding. New Path: " + folder.string()));
  EXPECT_EQ(detail::slot_path(0), folder / "MemoryCardA.USA.raw");
  EXPECT_EQ(detail::slot_path(1), folder / "MemoryCardB.USA.raw");
  CARDSetBasePath((dir / "elsewhere/").string().c_str(), 1);
  EXPECT_EQ(detail::slot_path(1), dir / "elsewhere" / "MemoryCardB.USA.raw");
  CARDInit("GZKE", "01");
  EXPECT_TRUE(fs::exists(folder / "MemoryCardA.USA.raw"));
}

TEST_F(CardApiTest, MoveBaseFolderRemountsBothSlots) {
  CARDInit("GZKE", "01");
  CardFileInfo info{};
  ASSERT_EQ(CARDNewFileSync(0, "here", 8192, &info), kCardResultReady);
  const fs::path shared = dir / "shared";
  LogRecorder log;
  EXPECT_TRUE(CARDMoveBaseFolder(shared.string().c_str()));
  EXPECT_TRUE(log.contains(ruvive::kLogInfo, "Card base moved to: " + shared.string()));
  EXPECT_TRUE(fs::is_directory(shared / "USA" / "Card A"));
  EXPECT_EQ(CARDOpenFile(0, "here", &info), kCardResultNoFile);
  EXPECT_FALSE(CARDMoveBaseFolder(""));
  EXPECT_TRUE(CARDMoveBaseFolder(dir.path().string().c_str()));
  EXPECT_EQ(CARDOpenFile(0, "here", &info), kCardResultReady);
}

TEST_F(CardApiTest, SetUpCallsAfterInitEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CARDInit("GZKE", "01");
  EXPECT_DEATH(CARDSetBasePath("/tmp/", 0), "CARDSetBasePath\\(\\) called after CARDInit\\(\\)!");
  EXPECT_DEATH(CARDDetectCorvana(0), "CARDDetectCorvana\\(\\) called after CARDInit\\(\\)!");
}

TEST_F(CardApiTest, NothingWorksBeforeInit) {
  EXPECT_EQ(CARDIsPresent(0), 0);
  EXPECT_FALSE(CARDSlotHasCard(0));
  EXPECT_FALSE(CARDProbe(0));
  EXPECT_FALSE(CARDRemount(0));
  EXPECT_EQ(CARDGeometry(0, nullptr, nullptr), kCardResultNoCard);
  EXPECT_EQ(CARDVerify(0), kCardResultNoCard);
  CardFileInfo info{0, 0, 0};
  uint8_t b;
  EXPECT_EQ(CARDReadFile(&info, &b, 1, 0), kCardResultNoCard);
}
