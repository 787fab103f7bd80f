#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pad/pad.hpp"
#include "platform/harness.hpp"
#include "platform/input/scripted_input.hpp"
#include "platform/warp_requests.hpp"

namespace {

TEST(ScriptedTokens, Parse) {
  struct Want {
    int port;
    const char* text;
    std::uint32_t start;
    std::uint32_t duration;
  };
  struct Case {
    const char* value;
    std::vector<Want> tokens;
  };
  const Case cases[] = {
      {"START@1,A@300+2", {{0, "START", 1, 8}, {0, "A", 300, 2}}},
      {"p1:A@100", {{1, "A", 100, 8}}},
      {"P0.X@5", {{0, "X", 5, 8}}},
      {"p4:X@5", {{0, "p4:X", 5, 8}}},    // digit out of range: no prefix
      {"p1:@5", {{0, "p1:", 5, 8}}},      // fewer than four characters: no prefix
      {"v1:A@5", {{0, "v1:A", 5, 8}}},    // another letter
      {"A@", {{0, "A", 0, 8}}},           // a missing number is 0
      {"A@3x,B@4", {{0, "A", 3, 8}, {0, "x,B", 4, 8}}},
      {"@7,,B@2+", {{0, "", 7, 8}, {0, ",B", 2, 0}}},
      {"A@99999999999+99999999999", {{0, "A", 0xFFFFFFFFu, 0xFFFFFFFFu}}},
      {"A 1@2", {{0, "A 1", 2, 8}}},
      {"no at sign", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<ScriptedToken> tokens;
    ParseScriptedTokenText(c.value, "ZK2_INPUT", 'p', tokens);
    ASSERT_EQ(tokens.size(), c.tokens.size()) << c.value;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      EXPECT_EQ(tokens[i].port, c.tokens[i].port) << c.value;
      EXPECT_EQ(tokens[i].text, c.tokens[i].text) << c.value;
      EXPECT_EQ(tokens[i].startFrame, c.tokens[i].start) << c.value;
      EXPECT_EQ(tokens[i].duration, c.tokens[i].duration) << c.value;
    }
  }
}

TEST(ScriptedTokens, MoreThan512ItemsAreDroppedWithOneMessage) {
  std::string value;
  for (int i = 0; i < 600; ++i) value += "A@" + std::to_string(i + 1) + ",";
  std::vector<ScriptedToken> tokens;
  testing::internal::CaptureStderr();
  ParseScriptedTokenText(value, "ZK2_INPUT", 'p', tokens);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(tokens.size(), 512u);
  EXPECT_EQ(tokens.back().startFrame, 512u);
  EXPECT_EQ(log, "[input] ZK2_INPUT holds more than 512 tokens; the rest are ignored\n");
}

TEST(ScriptedTokens, WindowsAndFrameClock) {
  ScriptedToken late{0, "A", 0xFFFFFFF0u, 0xFFFFFFFFu};
  EXPECT_TRUE(StepScriptedToken(late, 0xFFFFFFF5u).active);  // the end does not wrap round
  ScriptedToken zero{0, "A", 0, 2};
  EXPECT_FALSE(StepScriptedToken(zero, 0).reached);
  const TokenStep first = StepScriptedToken(zero, 1);
  EXPECT_TRUE(first.active && first.firstTime);
  EXPECT_FALSE(StepScriptedToken(zero, 2).firstTime);
  EXPECT_FALSE(StepScriptedToken(zero, 3).active);

  ScriptedFrameClock clock;
  const std::uint32_t counts[] = {0, 0, 5, 5, 5, 6, 0};
  const std::uint32_t frames[] = {1, 1, 6, 7, 8, 7, 7};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(clock.Next(counts[i]), frames[i]) << i;
}

class ScriptedInputRun : public testing::Test {
 protected:
  void SetUp() override {
    ruvive::pad::detail::reset_pad_state();
    PADInit();
    ResetScriptedInputForTest();
    ResetHarnessForTest();
    ClearWarpRequests();
  }
  void TearDown() override {
    unsetenv("ZK2_INPUT");
    ResetScriptedInputForTest();
    ruvive::pad::detail::reset_pad_state();
    ClearWarpRequests();
  }
  static PadStatusRecord Read(int port) {
    PadStatusRecord s[4];
    PADRead(s);
    return s[port];
  }
};

TEST_F(ScriptedInputRun, ButtonsSticksAndTheirLog) {
  setenv("ZK2_INPUT", "START@1,A@300+2,p3:SUP@10+60,SUP@10,SDOWN@10,L@20+1,A@0+1", 1);
  struct Want {
    std::uint32_t frame;
    int port;
    std::uint16_t buttons;
    std::int8_t stickY;
    std::uint8_t triggerL;
  };
  const Want wants[] = {
      {1, 0, PAD_BUTTON_START | PAD_BUTTON_A, 0, 0},  // A@0 is A@1
      {1, 3, 0, 0, 0},                                // a named port is injected, neutral, from the start
      {8, 0, PAD_BUTTON_START, 0, 0},
      {9, 0, 0, 0, 0},
      {10, 0, 0, 0, 0},                               // up and down cancel
      {10, 3, 0, 127, 0},
      {20, 0, PAD_TRIGGER_L, 0, 255},
      {69, 3, 0, 127, 0},
      {70, 3, 0, 0, 0},
      {300, 0, PAD_BUTTON_A, 0, 0},
      {301, 0, PAD_BUTTON_A, 0, 0},
      {302, 0, 0, 0, 0},
  };
  testing::internal::CaptureStderr();
  for (const Want& w : wants) {
    RunScriptedInput(w.frame);
    const PadStatusRecord s = Read(w.port);
    EXPECT_EQ(s.err, PAD_ERR_NONE) << w.frame;
    EXPECT_EQ(s.buttons, w.buttons) << w.frame << " port " << w.port;
    EXPECT_EQ(s.stick_y, w.stickY) << w.frame << " port " << w.port;
    EXPECT_EQ(s.trigger_l, w.triggerL) << w.frame << " port " << w.port;
  }
  const std::string log = testing::internal::GetCapturedStderr();
  for (const char* line : {"[input] START at frame 1 (", "[input] A at frame 1 (", "[input] SUP at frame 10 (",
                           "[input] SDOWN at frame 10 (", "[input] A at frame 300 ("}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(log.find("[input] START at frame 8"), std::string::npos);  // once only
  // Port 1 was never named: the PAD reports it as without a controller.
  EXPECT_EQ(Read(1).err, PAD_ERR_NO_CONTROLLER);
}

TEST_F(ScriptedInputRun, ActionsPostWarpsOnceForTheFirstPort) {
  setenv("ZK2_INPUT", "KILL@50+0,LAYER3@20,LAYER@20,p1:HEAL@5,NEXTAREA@5,kill@5", 1);
  struct Posted {
    std::uint32_t frame, kind;
    std::int32_t value;
    bool operator==(const Posted&) const = default;
  };
  std::vector<Posted> posted;
  testing::internal::CaptureStderr();
  for (std::uint32_t f = 1; f <= 60; ++f) {
    RunScriptedInput(f);
    for (WarpRequest r; TakeWarpRequest(r);) posted.push_back({f, r.kind, r.value});
  }
  const std::string log = testing::internal::GetCapturedStderr();
  const std::vector<Posted> want = {{5, kWarpAdjacentArea, 1}, {20, kWarpLayerActivation, 3}, {50, kWarpKillPlayer, 1}};
  EXPECT_EQ(posted, want);
  EXPECT_NE(log.find("[input] KILL at frame 50 ("), std::string::npos);
  EXPECT_NE(log.find("[input] LAYER3 at frame 20 ("), std::string::npos);
  EXPECT_EQ(log.find("HEAL"), std::string::npos);
}

TEST_F(ScriptedInputRun, ConsoleHold) {
  testing::internal::CaptureStderr();
  HoldConsoleInput(PAD_BUTTON_X, 0, 100, 0, 0, 2, 1);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "[input] console holds 0x400 stick 0,100 c-stick 0,0 for 2 updates (in 1)\n");
  const std::uint16_t want[] = {0, PAD_BUTTON_X, PAD_BUTTON_X, PAD_BUTTON_X, 0, 0};
  for (int update = 0; update < 6; ++update) {
    RunScriptedInput(update + 1);
    EXPECT_EQ(Read(0).buttons, want[update]) << update;
    HarnessOnGameUpdate();
  }
  // Zero updates: held until the next hold.
  testing::internal::CaptureStderr();
  HoldConsoleInput(PAD_BUTTON_Y, 0, 0, 0, 0, 0, 0);
  testing::internal::GetCapturedStderr();
  for (int update = 0; update < 100; ++update) HarnessOnGameUpdate();
  RunScriptedInput(200);
  EXPECT_EQ(Read(0).buttons, PAD_BUTTON_Y);
}

}  // namespace
