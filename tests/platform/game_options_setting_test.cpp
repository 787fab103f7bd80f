// The game's options record kept in the settings file.
#include <gtest/gtest.h>

#include "engine/mainflow/game_options_interim.hpp"
#include "platform/game_options_setting.hpp"
#include "settings_test_support.hpp"

namespace zk2test {
namespace {

class GameOptionsSettingTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    gGameSession = &session_;
  }
  void TearDown() override {
    gGameSession = nullptr;
    SettingsTest::TearDown();
  }
  CGameSession session_;
};

GameOptions Changed() {
  GameOptions o;
  o.soundMode = 2;
  o.screenOffsetX = -30;
  o.screenOffsetY = 19;
  o.musicVolume = 12;
  o.invertY = true;
  o.playerFlags[3][1] = true;
  return o;
}

TEST_F(GameOptionsSettingTest, EncodesTheOptionImageAsLowercaseHex) {
  const std::string text = EncodeGameOptionsText(GameOptions{});
  ASSERT_EQ(text.size(), 64u);
  EXPECT_EQ(text.substr(0, 8), "4f50544e");  // "OPTN"
  EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(EncodeGameOptionsText(Changed()), text);
}

TEST_F(GameOptionsSettingTest, StoredOptionsRoundTripAndRestoreAtStartUp) {
  ParseSettingsLines("game_options=" + EncodeGameOptionsText(Changed()) + "\n");
  GameOptions read;
  ASSERT_TRUE(LoadStoredGameOptions(read));
  EXPECT_EQ(read, Changed());

  const int applied = GameOptionsAppliedForTest();
  RestoreGameOptionsFromSettings();
  EXPECT_EQ(session_.options, Changed());
  EXPECT_EQ(GameOptionsAppliedForTest(), applied + 1);
}

TEST_F(GameOptionsSettingTest, UpperCaseDecodesAndIsRewrittenOnce) {
  std::string upper = EncodeGameOptionsText(Changed());
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ParseSettingsLines("game_options=" + upper + "\n");
  RestoreGameOptionsFromSettings();
  EXPECT_EQ(session_.options, Changed());
  StoreGameOptionsIfChanged();
  EXPECT_TRUE(IsSettingsDirty());
  EXPECT_EQ(GameOptionsText(), EncodeGameOptionsText(Changed()));
}

TEST_F(GameOptionsSettingTest, InvalidTextsAreIgnoredThenReplaced) {
  const std::string good = EncodeGameOptionsText(Changed());
  std::string notOptn = good;
  notOptn[0] = '5';
  for (const std::string& bad : {good.substr(0, 63), good + "0", "g" + good.substr(1), notOptn, std::string()}) {
    ResetGameOptionsSettingForTest();
    session_.options = GameOptions{};
    ParseSettingsLines("game_options=" + bad + "\n");
    std::uint8_t bytes[32];
    EXPECT_FALSE(DecodeGameOptionsText(bytes)) << bad;
    RestoreGameOptionsFromSettings();
    EXPECT_EQ(session_.options, GameOptions{}) << bad;
    StoreGameOptionsIfChanged();
    EXPECT_EQ(GameOptionsText(), EncodeGameOptionsText(GameOptions{}));
  }
}

TEST_F(GameOptionsSettingTest, NothingIsStoredBeforeTheRestoreOrWhenNothingChanged) {
  session_.options = Changed();
  StoreGameOptionsIfChanged();
  EXPECT_EQ(GameOptionsText(), "");
  EXPECT_FALSE(IsSettingsDirty());
  RestoreGameOptionsFromSettings();  // nothing stored: the game keeps its options
  StoreGameOptionsIfChanged();
  EXPECT_TRUE(IsSettingsDirty());
  ResetSettingsStoreForTest();
  ParseSettingsLines("game_options=" + EncodeGameOptionsText(Changed()) + "\n");
  RestoreGameOptionsFromSettings();
  StoreGameOptionsIfChanged();
  EXPECT_FALSE(IsSettingsDirty()) << "identical options mark nothing";
}

}  // namespace
}  // namespace zk2test
