#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "card/card_api.hpp"
#include "card_test_support.hpp"

using namespace ruvive::card;
using namespace card_test;

namespace {

// Sets or clears an environment variable for one test.
class EnvVar {
 public:
  EnvVar(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~EnvVar() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class CorvanaTest : public CardApiFixture {};

}  // namespace

TEST_F(CorvanaTest, UserFolderRecordPointsAtTheGciFolder) {
  const fs::path user = dir / "emu";
  fs::create_directories(user / "OB" / "USA" / "Card A");
  EnvVar env("RUVIVE_CORVANA_USER_PATH", user.string());
  LogRecorder log;
  CARDSetCardKind(CARD_KIND_GCI_FOLDER);
  CARDDetectCorvana(0);
  const std::string expect = user.string() + "/OB/USA/Card A";
  EXPECT_EQ(detail::slot_path(0).string(), expect);
  EXPECT_TRUE(log.contains(ruvive::kLogInfo, "Detected Corvana Card at: " + expect));
  CARDInit("GZKE", "01");
  EXPECT_TRUE(CARDSlotHasCard(0));
}

TEST_F(CorvanaTest, DocumentsFolderIsSearchedWithoutTheRecord) {
  const fs::path docs = dir / "Docs";
  fs::create_directories(docs / "Corvana Emulator" / "OB");
  write_file(docs / "Corvana Emulator" / "OB" / "MemoryCardB.EUR.raw", {0});
  EnvVar record("RUVIVE_CORVANA_USER_PATH", std::nullopt);
  EnvVar documents("XDG_DOCUMENTS_DIR", docs.string());
  ruvive_card_set_disc_game_code("GZKP");
  CARDSetCardKind(CARD_KIND_RAW_IMAGE);
  CARDDetectCorvana(1);
  EXPECT_EQ(detail::slot_path(1).string(), docs.string() + "/Corvana Emulator/OB/MemoryCardB.EUR.raw");
}

TEST_F(CorvanaTest, DocumentsFolderFromUserDirsFile) {
  const fs::path home = dir / "home";
  fs::create_directories(home / ".config");
  {
    std::ofstream out(home / ".config" / "user-dirs.dirs");
    out << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
  }
  fs::create_directories(home / "Papers" / "Corvana Emulator" / "OB" / "USA" / "Card B");
  EnvVar record("RUVIVE_CORVANA_USER_PATH", std::nullopt);
  EnvVar documents("XDG_DOCUMENTS_DIR", std::nullopt);
  EnvVar config("XDG_CONFIG_HOME", std::nullopt);
  EnvVar h("HOME", home.string());
  EXPECT_EQ(FindCorvanaCardPath(1, "USA", true), home.string() + "/Papers/Corvana Emulator/OB/USA/Card B");
}

TEST_F(CorvanaTest, BothSlotsWithOnlyCardB) {
  const fs::path user = dir / "emu";
  fs::create_directories(user / "OB" / "USA" / "Card B");
  EnvVar env("RUVIVE_CORVANA_USER_PATH", user.string());
  LogRecorder log;
  CARDDetectCorvana(5);
  EXPECT_TRUE(detail::slot_path(0).empty());
  const std::string b = user.string() + "/OB/USA/Card B";
  EXPECT_EQ(detail::slot_path(1).string(), b);
  EXPECT_TRUE(log.contains(ruvive::kLogInfo, "Detected Corvana Card at:  and " + b));
  EXPECT_TRUE(log.contains(ruvive::kLogError, "Unable to find Corvana Card file! Search Path: " + user.string() + "/OB/USA/Card A"));
  CARDInit("GZKE", "01");
  EXPECT_EQ(detail::slot_path(0), dir / "USA" / "Card A");
  EXPECT_TRUE(CARDSlotHasCard(1));
}

TEST_F(CorvanaTest, NoUserFolderLeavesTheSlotEmpty) {
  EnvVar record("RUVIVE_CORVANA_USER_PATH", std::nullopt);
  EnvVar documents("XDG_DOCUMENTS_DIR", std::nullopt);
  EnvVar config("XDG_CONFIG_HOME", std::nullopt);
  EnvVar home("HOME", std::nullopt);
  LogRecorder log;
  CARDDetectCorvana(0);
  EXPECT_TRUE(detail::slot_path(0).empty());
  EXPECT_TRUE(log.contains(ruvive::kLogError, "Unable to find Corvana Emulator user directory!"));
  EXPECT_TRUE(log.contains(ruvive::kLogError, "Failed to detect Corvana Card!"));
}
