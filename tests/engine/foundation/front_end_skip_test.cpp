#include "engine/foundation/front_end_skip.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/object_pool.hpp"
#include "engine/mainflow/front_end_services_interim.hpp"
#include "platform/runtime_services_interim.hpp"
#include "platform/savestate/savestate_interim.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"

namespace {

using ruvive::testing::ScopedEnv;

// Names the save screen's textures unless told to leave one out.
class NameFactory final : public IFactory {
 public:
  std::string missing;
  std::unique_ptr<IObj> Build(const SObjectTag&, const CVParamTransfer&) override { return nullptr; }
  void BuildAsync(const SObjectTag&, const CVParamTransfer&, IObj**) override {}
  void CancelBuild(const SObjectTag&) override {}
  bool CanBuild(const SObjectTag&) override { return true; }
  const SObjectTag* GetResourceIdByName(const char* name) override {
    static const SObjectTag tag{FourCC("TXTR"), 1};
    return missing == name ? nullptr : &tag;
  }
};

// A card driver that walks through a script of states, one per update (the last one repeats).
struct Script {
  std::vector<std::int32_t> states{kCardDriverSlotsKnown};
  std::int32_t error = 0;
  std::int32_t currentSlot = 0;
  std::map<int, SSaveSlotSummary> slots;
  int updates = 0, nextSteps = 0, handOvers = 0, made = 0, destroyed = 0;
  int readySlot = -1;
};
Script g_script;

class ScriptedDriver final : public CSaveCardDriver {
 public:
  ~ScriptedDriver() override { ++g_script.destroyed; }
  void Start() override {}
  void Update() override { ++g_script.updates; }
  std::int32_t State() const override {
    const auto& s = g_script.states;
    return s[std::min<std::size_t>(std::size_t(g_script.updates - 1), s.size() - 1)];
  }
  std::int32_t Error() const override { return g_script.error; }
  void NextStep() override { ++g_script.nextSteps; }
  const SSaveSlotSummary* SlotSummary(int slot) const override {
    auto it = g_script.slots.find(slot);
    return it == g_script.slots.end() ? nullptr : &it->second;
  }
  std::int32_t CurrentSlot() const override { return g_script.currentSlot; }
  void LoadedDataToGameState(CGameSession&) override { ++g_script.handOvers; }
  void GameStateToDriver(CGameSession&) override { ++g_script.handOvers; }
  void MakeSlotRecordReady(int slot) override {
    ++g_script.handOvers;
    g_script.readySlot = slot;
  }
};
std::unique_ptr<CSaveCardDriver> MakeScripted(std::int32_t) {
  ++g_script.made;
  return std::make_unique<ScriptedDriver>();
}

class FrontEndSkipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFrontEndSkipForTest();
    g_script = Script{};
    SetSaveCardDriverMaker(&MakeScripted);
    SetSkipResourceFactory(&factory);
    SetGameSession(&session);
    SetIOWinManagerExists(true);
    SetMainFlowNextState(-1);
    SetQuickResumeTarget(false, 0, 0);
    SetDirectBootPlacedPlayer(false);
  }
  void TearDown() override {
    ResetFrontEndSkipForTest();
    SetSaveCardDriverMaker(nullptr);
    SetSkipResourceFactory(nullptr);
    SetGameSession(nullptr);
    SetIOWinManagerExists(false);
  }
  // Runs the card read until it lets go of the pre-front-end screen (at most `limit` ticks) and
  // returns the error output with the seconds replaced by "T".
  std::string ReadCard(int limit = 2000) {
    testing::internal::CaptureStderr();
    for (int i = 0; i < limit && !AdvanceSkipCardRead(); ++i) {
    }
    return Untimed(testing::internal::GetCapturedStderr());
  }
  static std::string Untimed(std::string text) {
    for (std::size_t at = 0; (at = text.find(" s", at)) != std::string::npos; at += 2) {
      std::size_t begin = at;
      while (begin > 0 && (std::isdigit(static_cast<unsigned char>(text[begin - 1])) || text[begin - 1] == '.')) --begin;
      if (begin == at) continue;
      text.replace(begin, at - begin, "T");
      at = begin;
    }
    return text;
  }
  NameFactory factory;
  CGameSession session;
  ScopedEnv skip{"ZK2_SKIP_FRONTEND", "1"};
  ScopedEnv slot{"ZK2_SLOT", nullptr};
  ScopedEnv newGame{"ZK2_NEW_GAME", nullptr};
};

TEST_F(FrontEndSkipTest, Switches) {
  struct Row {
    const char* skip;
    const char* slot;
    const char* newGame;
    bool enabled;
    std::optional<int> forced;
    bool isNewGame;
    const char* output;
  } rows[] = {
      {nullptr, "1", "1", false, {}, false, ""},
      {"0", nullptr, nullptr, false, {}, false, ""},
      {"", nullptr, nullptr, false, {}, false, ""},
      {"1", nullptr, nullptr, true, {}, false,
       "[skip] ZK2_SKIP_FRONTEND=1: the front end is skipped, save slot 0 (T s)\n"},
      {"yes", "2", "0", true, 2, false, "[skip] ZK2_SKIP_FRONTEND=yes: the front end is skipped, save slot 2 (T s)\n"},
      {"1", "3", "1", true, {}, true,
       "[skip] ZK2_SLOT='3' is not a save slot; using the card's own\n"
       "[skip] ZK2_SKIP_FRONTEND=1: the front end is skipped, save slot 0 (T s)\n"},
      {"1", "-1", "", true, {}, false,
       "[skip] ZK2_SLOT='-1' is not a save slot; using the card's own\n"
       "[skip] ZK2_SKIP_FRONTEND=1: the front end is skipped, save slot 0 (T s)\n"},
      {"1", "1x", nullptr, true, {}, false,
       "[skip] ZK2_SLOT='1x' is not a save slot; using the card's own\n"
       "[skip] ZK2_SKIP_FRONTEND=1: the front end is skipped, save slot 0 (T s)\n"},
      {"1", "", nullptr, true, {}, false,
       "[skip] ZK2_SLOT='' is not a save slot; using the card's own\n"
       "[skip] ZK2_SKIP_FRONTEND=1: the front end is skipped, save slot 0 (T s)\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.output);
    ResetFrontEndSkipForTest();
    ScopedEnv a("ZK2_SKIP_FRONTEND", row.skip), b("ZK2_SLOT", row.slot), c("ZK2_NEW_GAME", row.newGame);
    testing::internal::CaptureStderr();
    EXPECT_EQ(IsFrontEndSkipEnabled(), row.enabled);
    EXPECT_EQ(IsFrontEndSkipEnabled(), row.enabled);  // read once
    EXPECT_EQ(Untimed(testing::internal::GetCapturedStderr()), row.output);
    if (!row.enabled) EXPECT_EQ(FrontEndSkipState(), kSkipOff);
    if (row.forced) EXPECT_EQ(FrontEndSkipSlot(), *row.forced);
    // An empty card shows whether the new-game flag was taken.
    if (row.enabled) {
      g_script = Script{};
      ReadCard();
      EXPECT_EQ(FrontEndSkipState(), row.isNewGame ? kSkipBootPending : kSkipOff);
    }
  }
}

TEST_F(FrontEndSkipTest, ScriptedCardDriver) {
  struct Row {
    const char* name;
    std::vector<std::int32_t> states;
    std::int32_t error;
    const char* newGame;
    std::int32_t endState;
    int nextSteps;
    const char* last;  // the last line of the output
  } rows[] = {
      {"slots known", {kCardDriverSlotsKnown}, 0, nullptr, kSkipBootPending, 0, "[skip] booting slot 1\n"},
      {"next step then known", {7, 7, 1}, 0, nullptr, kSkipBootPending, 2, "[skip] booting slot 1\n"},
      {"busy then known", {19, 23, 20, 1}, 0, nullptr, kSkipBootPending, 0, "[skip] booting slot 1\n"},
      {"no save file", {14}, 7, nullptr, kSkipOff, 0,
       "[skip] the card's save file is unusable (error 7); the front end plays as usual\n"},
      {"no save file, new game", {14}, 7, "1", kSkipBootPending, 0, "[skip] booting slot 1\n"},
      {"broken card", {14}, 5, "1", kSkipOff, 0,
       "[skip] the card's save file is unusable (error 5); the front end plays as usual\n"},
      {"odd state", {3}, 2, nullptr, kSkipOff, 0,
       "[skip] the card read stopped at state 3 with error 2; the front end plays as usual\n"},
      {"never settles", {21}, 0, nullptr, kSkipOff, 0, "[skip] the card read did not settle; the front end plays as usual\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetFrontEndSkipForTest();
    ScopedEnv n("ZK2_NEW_GAME", row.newGame);
    g_script = Script{};
    g_script.states = row.states;
    g_script.error = row.error;
    g_script.currentSlot = 1;
    g_script.slots[1] = {3725.0, 0x12345678, 42};
    const std::string out = ReadCard();
    EXPECT_EQ(FrontEndSkipState(), row.endState);
    EXPECT_EQ(g_script.nextSteps, row.nextSteps);
    EXPECT_EQ(g_script.made, 1);
    EXPECT_EQ(g_script.destroyed, 1);  // the driver never outlives the read
    ASSERT_GE(out.size(), std::strlen(row.last));
    EXPECT_EQ(out.substr(out.size() - std::strlen(row.last)), row.last) << out;
    if (std::string(row.name) == "never settles") EXPECT_EQ(g_script.updates, 900);
  }
}

TEST_F(FrontEndSkipTest, WaitsForTheGameStateAndNeedsTheSaveScreenTextures) {
  SetGameSession(nullptr);
  EXPECT_FALSE(AdvanceSkipCardRead());
  EXPECT_EQ(g_script.made, 0);
  SetGameSession(&session);
  factory.missing = "TXTR_SaveIcon0";
  EXPECT_EQ(ReadCard(),
            "[skip] 'TXTR_SaveIcon0' is in no loaded pak\n"
            "[skip] the save screen's textures are not in any loaded pak; the front end plays as usual\n");
  EXPECT_EQ(g_script.made, 0);
  EXPECT_TRUE(AdvanceSkipCardRead());
}

TEST_F(FrontEndSkipTest, SlotChoice) {
  struct Row {
    const char* name;
    const char* forced;
    std::int32_t current;
    std::vector<int> used;
    const char* newGame;
    std::int32_t slot;  // -1: gives up
    const char* table;
  } rows[] = {
      {"the card's own", nullptr, 2, {0, 2}, nullptr, 2, " 0=00000001 10% 01:01 1=empty 2=00000003 30% 03:03\n"},
      {"current empty", nullptr, 1, {2}, nullptr, 2, " 0=empty 1=empty 2=00000003 30% 03:03\n"},
      {"current above 2", nullptr, 7, {1}, nullptr, 1, ""},
      {"current above 2, none used", nullptr, 5, {}, nullptr, -1, ""},
      {"current above 2, none used, new game", nullptr, 5, {}, "1", 0, ""},
      {"forced", "0", 2, {0, 2}, nullptr, 0, ""},
      {"forced empty", "1", 2, {0, 2}, nullptr, -1, ""},
      {"forced empty, new game", "1", 2, {0, 2}, "1", 1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetFrontEndSkipForTest();
    ScopedEnv s("ZK2_SLOT", row.forced), n("ZK2_NEW_GAME", row.newGame);
    g_script = Script{};
    g_script.currentSlot = row.current;
    for (int used : row.used) g_script.slots[used] = {used * 3661.0 + 3661.0, std::uint32_t(used + 1), (used + 1) * 10};
    session.currentSlot = -5;
    const std::string out = ReadCard();
    if (*row.table) EXPECT_NE(out.find(row.table), std::string::npos) << out;
    if (row.slot < 0) {
      EXPECT_EQ(FrontEndSkipState(), kSkipOff);
      EXPECT_NE(out.find("is empty, so there is no save to boot; the front end plays as usual\n"), std::string::npos)
          << out;
      EXPECT_EQ(g_script.handOvers, 0);
    } else {
      EXPECT_EQ(FrontEndSkipState(), kSkipBootPending);
      EXPECT_EQ(session.currentSlot, row.slot);
      EXPECT_EQ(g_script.readySlot, row.slot);
      EXPECT_EQ(g_script.handOvers, 3);
    }
  }
  // The exact lines of a current slot above 2 with no used slot.
  ResetFrontEndSkipForTest();
  g_script = Script{};
  g_script.currentSlot = 5;
  EXPECT_EQ(ReadCard(),
            "[skip] ZK2_SKIP_FRONTEND=1: the front end is skipped, save slot 0 (T s)\n"
            "[skip] card slots at T s (the card points at 5): 0=empty 1=empty 2=empty\n"
            "[skip] slot 5 is empty, so there is no save to boot; the front end plays as usual\n");
}

TEST_F(FrontEndSkipTest, SplashRemoval) {
  ParseSkipSettings();
  for (int i = 0; i < 11; ++i) AddIOWin("SplashScreen");
  AddIOWin("Console");
  testing::internal::CaptureStderr();
  DismissBootSplashes();
  EXPECT_EQ(IOWinCount(), 4u);  // 8 a frame
  DismissBootSplashes();
  EXPECT_EQ(IOWinCount(), 1u);
  for (int i = 0; i < 29; ++i) DismissBootSplashes();
  AddIOWin("SplashScreen");  // a late one restarts the quiet count
  DismissBootSplashes();
  EXPECT_EQ(IOWinCount(), 1u);
  for (int i = 0; i < 29; ++i) DismissBootSplashes();
  EXPECT_EQ(Untimed(testing::internal::GetCapturedStderr()), "");
  testing::internal::CaptureStderr();
  DismissBootSplashes();
  DismissBootSplashes();  // done: nothing more
  EXPECT_EQ(Untimed(testing::internal::GetCapturedStderr()),
            "[skip] dismissed 12 boot splash window(s); the chain is gone at T s\n");

  ArmFrontEndSkip(0);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 6000; ++i) DismissBootSplashes();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  DismissBootSplashes();
  DismissBootSplashes();
  EXPECT_EQ(Untimed(testing::internal::GetCapturedStderr()),
            "[skip] no boot splash window after 6000 iterations; no longer looking (T s)\n");
}

TEST_F(FrontEndSkipTest, BootAndQuickResume) {
  EXPECT_FALSE(BootSkippedSave());  // nothing read yet
  g_script.slots[0] = {10.0, 0xAA, 1};
  ReadCard();
  ASSERT_EQ(FrontEndSkipState(), kSkipBootPending);
  session.keptRecord[3] = 9;
  session.keptEntries.resize(2);
  session.player1ControllerIndex = 2;
  session.currentWorld = 0x0BADF00D;
  session.desiredArea = 4;
  SetQuickResumeTarget(true, 0x11223344, 7);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(BootSkippedSave());
  EXPECT_EQ(Untimed(testing::internal::GetCapturedStderr()),
            "[skip] player 1 was on controller 2 in the save; moving it to 0 for the run\n"
            "[skip] quick resume: starting in world 11223344 area 00000007\n"
            "[skip] the save is the running state at T s: world 11223344, desired area 00000007\n");
  EXPECT_TRUE(IsSkipBooted());
  EXPECT_EQ(session.LoadedSlot(), 0);
  EXPECT_TRUE(session.HasSinglePlayerMode());
  EXPECT_EQ(session.FinishSteps(), 2);
  EXPECT_EQ(session.keptRecord[3], 9);
  EXPECT_EQ(session.keptEntries.size(), 2u);
  EXPECT_EQ(session.player1ControllerIndex, 0);
  EXPECT_EQ(MainFlowNextState(), kMainFlowGameLoading);
  EXPECT_FALSE(BootSkippedSave());  // once

  // A direct boot that placed the player wins over the quick resume; without one, the save's own.
  for (bool placed : {true, false}) {
    ResetFrontEndSkipForTest();
    g_script = Script{};
    g_script.slots[0] = {10.0, 0xAA, 1};
    ReadCard();
    SetDirectBootPlacedPlayer(placed);
    SetQuickResumeTarget(!placed, 0x55, 1);
    session.currentWorld = 0x0BADF00D;
    session.desiredArea = 4;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(BootSkippedSave());
    const std::string out = Untimed(testing::internal::GetCapturedStderr());
    EXPECT_EQ(out.find("quick resume") != std::string::npos, !placed) << out;
    if (placed) EXPECT_EQ(session.currentWorld, 0x0BADF00Du);
  }
}

}  // namespace
