#include "engine/foundation/card_system.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "card/card_api.hpp"
#include "card_test_card.hpp"
#include "platform/save_transfer/card_transfer.hpp"

namespace {

using ruvive::testing::ScopedEnv;

struct OfferLog {
  static inline bool window = true;
  static inline int answer = 1;  // -1: the box cannot be shown
  static inline bool restoreWorks = true;
  static inline int questions = 0, warnings = 0, marks = 0, restores = 0;
  static inline std::string text;
  static void Reset() {
    window = true;
    answer = 1;
    restoreWorks = true;
    questions = warnings = marks = restores = 0;
    text.clear();
  }
};

SCardOfferSeam FakeSeam() {
  SCardOfferSeam seam;
  seam.hasWindow = [] { return OfferLog::window; };
  seam.showQuestion = [](const char*, const char* text, std::string& error) {
    ++OfferLog::questions;
    OfferLog::text = text;
    if (OfferLog::answer < 0) error = "no display";
    return OfferLog::answer;
  };
  seam.showWarning = [](const char*, const char*) { ++OfferLog::warnings; };
  seam.listCandidates = [] {
    RestoreCandidate c;
    c.display_name = "the PAL release";
    return std::vector<RestoreCandidate>{c};
  };
  seam.markAsked = [] { ++OfferLog::marks; };
  seam.restore = [](const RestoreCandidate&, std::string& message) {
    ++OfferLog::restores;
    message = OfferLog::restoreWorks ? "2 saves copied" : "nothing to restore";
    return OfferLog::restoreWorks;
  };
  return seam;
}

class CardSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCardSystemForTest();
    OfferLog::Reset();
  }
  void TearDown() override { ResetCardSystemForTest(); }
  card_fixture::RawCard card;  // the user folder and a card interface to start again
};

TEST_F(CardSystemTest, OfferGoesThroughTheSeam) {
  struct Row {
    const char* name;
    const char* console;  // ZK2_CONSOLE, null for unset
    bool window;
    int answer;
    bool restoreWorks;
    int questions, marks, restores, warnings;
    const char* line;  // expected in the error output, or ""
  } rows[] = {
      {"console set empty", "", true, 1, true, 0, 0, 0, 0, ""},
      {"console set", "1", true, 1, true, 0, 0, 0, 0, ""},
      {"no window", nullptr, false, 1, true, 0, 0, 0, 0, ""},
      {"copy", nullptr, true, 1, true, 1, 1, 1, 0, "port: memory card: from the PAL release: 2 saves copied\n"},
      {"start fresh", nullptr, true, 0, true, 1, 1, 0, 0, ""},
      {"copy fails", nullptr, true, 1, false, 1, 1, 1, 1, "port: memory card: from the PAL release: nothing to restore\n"},
      {"box fails", nullptr, true, -1, true, 1, 0, 0, 0,
       "port: memory card: could not offer the other release's saves: no display\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OfferLog::Reset();
    OfferLog::window = row.window;
    OfferLog::answer = row.answer;
    OfferLog::restoreWorks = row.restoreWorks;
    SetCardOfferSeam(FakeSeam());
    ScopedEnv console("ZK2_CONSOLE", row.console);
    ScopedEnv noDialog("ZK2_NO_DISC_DIALOG", nullptr);
    testing::internal::CaptureStderr();
    OfferOtherReleaseSaves();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(OfferLog::questions, row.questions);
    EXPECT_EQ(OfferLog::marks, row.marks);
    EXPECT_EQ(OfferLog::restores, row.restores);
    EXPECT_EQ(OfferLog::warnings, row.warnings);
    if (*row.line) EXPECT_NE(err.find(row.line), std::string::npos) << err;
  }
  EXPECT_EQ(OfferLog::text.rfind("This disc has no saves yet, but there are saves from\nthe PAL release.\n\n", 0), 0u);
}

TEST_F(CardSystemTest, NoDiscDialogSwitchAlsoStopsTheOffer) {
  SetCardOfferSeam(FakeSeam());
  ScopedEnv noDialog("ZK2_NO_DISC_DIALOG", "");
  OfferOtherReleaseSaves();
  EXPECT_EQ(OfferLog::questions, 0);
}

TEST_F(CardSystemTest, DefaultFolderFromTheCardPath) {
  const std::string deep = "/" + std::string(1000, 'd') + "/USA/c";  // 1,007 characters
  const std::string exact = "/" + std::string(1014, 'e') + "/Card A/x";  // 1,024 characters
  ASSERT_EQ(exact.size(), 1024u);
  struct Row {
    std::string path;
    std::size_t length;
    std::int32_t form;
    std::string folder;
  } rows[] = {
      {"/u/MemoryCardA.USA.raw", 23, CARD_PATH_FORM_RAW_IMAGE, "/u"},
      {"/u/USA/Card A", 14, CARD_PATH_FORM_GCI_FOLDER, "/u"},
      {deep, deep.size() + 1, CARD_PATH_FORM_RAW_IMAGE, deep.substr(0, deep.size() - 2)},
      {exact, 1025, CARD_PATH_FORM_GCI_FOLDER, "/" + std::string(1014, 'e')},
      {exact + "y", 1026, CARD_PATH_FORM_RAW_IMAGE, ""},
      {"", 0, CARD_PATH_FORM_RAW_IMAGE, ""},
  };
  for (const Row& row : rows) EXPECT_EQ(DefaultCardFolderOfPath(row.path.c_str(), row.length, row.form), row.folder);
}

TEST_F(CardSystemTest, FolderSwitches) {
  EXPECT_FALSE(SwitchCardFolder("/nowhere"));  // before start-up without a default folder
  ScopedEnv noDialog("ZK2_NO_DISC_DIALOG", "1");
  ruvive::card::detail::reset_card_api();
  ruvive_card_set_disc_game_code("HX4E");
  CARDSetCardKind(CARD_KIND_RAW_IMAGE);
  CCardSystem system;
  EXPECT_TRUE(IsCardSystemAlive());
  ASSERT_FALSE(DefaultCardFolder().empty());
  EXPECT_TRUE(IsOnDefaultCardFolder());

  testing::internal::CaptureStderr();
  EXPECT_FALSE(SwitchCardFolder(DefaultCardFolder().c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  const std::string other = (card.Folder() / "elsewhere" / "deeper").string();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(SwitchCardFolder(other.c_str()));
  const std::string line = testing::internal::GetCapturedStderr();
  EXPECT_NE(line.find("port: memory card: switched to " + other + "\n"), std::string::npos) << line;
  EXPECT_EQ(line.find("(no card could be mounted there)"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(other));
  EXPECT_EQ(CurrentCardFolder(), other);
  EXPECT_FALSE(IsOnDefaultCardFolder());

  testing::internal::CaptureStderr();
  EXPECT_TRUE(SwitchCardFolder(""));
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(IsOnDefaultCardFolder());
  EXPECT_TRUE(SwitchCardFolder(other.c_str()));
  EXPECT_TRUE(SwitchCardFolder(nullptr));
  EXPECT_TRUE(IsOnDefaultCardFolder());
}

TEST_F(CardSystemTest, WorkAreasLiveWhileMounted) {
  ScopedEnv noDialog("ZK2_NO_DISC_DIALOG", "1");
  {
    CCardSystem system;
    EXPECT_TRUE(CardWorkArea(0).empty());
    EXPECT_EQ(MountCardSlot(0), 0);
    ASSERT_EQ(CardWorkArea(0).size(), std::size_t(kCardWorkAreaBytes));
    for (std::uint8_t b : CardWorkArea(0)) ASSERT_EQ(b, 0);
    EXPECT_EQ(CardSlotGeometry(0).sectorSize, 8192);
    EXPECT_EQ(CardSlotFreeSpace(0).result, 0);
    UnmountCardSlot(0);
    EXPECT_TRUE(CardWorkArea(0).empty());
    MountCardSlot(0);
    EXPECT_EQ(CardWorkArea(0).size(), std::size_t(kCardWorkAreaBytes));
  }
  EXPECT_FALSE(IsCardSystemAlive());
  EXPECT_TRUE(CardWorkArea(0).empty());
}

}  // namespace
