// The key schema's normalisation and the value store: loads, edits, changes, reloads, resets;
// and the game's own loader reading what the launcher wrote.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <map>
#include <set>
#include <string>

#include "launcher/settings/settings_values.hpp"
#include "platform/settings.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace {

using namespace SkyharrowLauncher;
using fixtures::TempFolder;

std::string Normalized(const char* key, std::string_view text) {
  const SettingSpec* spec = FindSettingSpec(key);
  EXPECT_NE(spec, nullptr) << key;
  return spec ? NormalizeSettingValue(*spec, text) : std::string();
}

TEST(SettingSchema, TableShape) {
  EXPECT_EQ(SettingSpecs().size(), 131u);
  std::set<std::string> keys;
  std::set<std::string> kept;
  for (const SettingSpec& spec : SettingSpecs()) {
    EXPECT_TRUE(keys.insert(spec.key).second) << "twice: " << spec.key;
    if (!spec.resetAll) kept.insert(spec.key);
    // Every default is already in normal form.
    EXPECT_EQ(NormalizeSettingValue(spec, spec.defaultText), spec.defaultText) << spec.key;
    if (spec.kind == KindFloat || spec.kind == KindInt) {
      EXPECT_LT(spec.minimum, spec.maximum) << spec.key;
      EXPECT_GT(spec.step, 0) << spec.key;
    }
  }
  EXPECT_EQ(kept, (std::set<std::string>{"quick_resume", "vr_cannon_texture_slot", "graphics_backend", "fullscreen",
                                         "vsync", "msaa", "aniso", "render_scale"}));
  EXPECT_EQ(FindSettingSpec(""), nullptr);
  EXPECT_EQ(FindSettingSpec("VSYNC"), nullptr);
  EXPECT_FALSE(FindSettingSpec("vr_mirror_view")->active);
  EXPECT_TRUE(FindSettingSpec("vr_enabled")->active);
}

TEST(SettingSchema, Normalisation) {
  struct Case {
    const char* key;
    const char* text;
    const char* normal;
  };
  const Case cases[] = {
      // General booleans are loose, VR booleans strict.
      {"fullscreen", "Yes", "1"}, {"fullscreen", "TRUE", "1"}, {"fullscreen", "2", "1"},
      {"fullscreen", "enabled", "1"}, {"fullscreen", "OFF", "0"}, {"fullscreen", "", "0"},
      {"fullscreen", "No", "0"}, {"vr_enabled", "Yes", "0"}, {"vr_enabled", "yes", "1"},
      {"vr_enabled", "on", "1"}, {"vr_enabled", "TRUE", "0"}, {"vr_enabled", "", "0"}, {"vr_enabled", " 1", "0"},
      // Floats: leading number, "%g" form, default for no number or not finite; no clamping.
      {"render_scale", "fast", "0"}, {"vr_world_scale", "2.50", "2.5"}, {"vr_world_scale", " 3.25x", "3.25"},
      {"vr_world_scale", "", "1.5"}, {"vr_world_scale", "inf", "1.5"}, {"vr_world_scale", "nan", "1.5"},
      {"vr_world_scale", "1e999", "1.5"}, {"vr_world_scale", "1e-999", "0"}, {"vr_world_scale", "99", "99"},
      {"vr_world_scale", "0.1", "0.1"}, {"vr_world_scale", "1.0", "1"}, {"vr_world_scale", "-0.5", "-0.5"},
      {"vr_world_scale", "0.00001", "1e-05"}, {"vr_world_scale", "1234567", "1.23457e+06"},
      {"vr_world_scale", "1,5", "1"}, {"vr_world_scale", "-", "1.5"}, {"vr_world_scale", "3e38x", "3e+38"},
      // Integers: leading digits, saturating at 32 bits; default without a digit.
      {"msaa", "8", "8"}, {"msaa", "3.7", "3"}, {"msaa", " -2", "-2"}, {"msaa", "+4", "4"}, {"msaa", "x", "1"},
      {"msaa", "", "1"}, {"aniso", "99999999999", "2147483647"}, {"aniso", "-99999999999", "-2147483648"},
      {"aniso", "2147483648", "2147483647"}, {"aniso", "-2147483648", "-2147483648"},
      // Choices: lower-cased, default outside the list.
      {"graphics_backend", "Vulkan", "vulkan"}, {"graphics_backend", "D3D12", "d3d12"},
      {"graphics_backend", "metal", "auto"}, {"graphics_backend", "", "auto"}, {"vr_foveation", "2", "off"},
      {"vr_foveation", "HIGH", "high"}, {"vr_controller_mode", "GamePad", "gamepad"},
  };
  for (const Case& c : cases) EXPECT_EQ(Normalized(c.key, c.text), c.normal) << c.key << "=" << c.text;
}

TEST(SettingSchema, FloatFormIgnoresTheLocale) {
  // The launcher runs under QApplication, which sets the user's locale: numbers keep a point.
  const char* old = std::setlocale(LC_ALL, nullptr);
  const std::string saved = old ? old : "C";
  const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "fr_FR.UTF-8");
  EXPECT_EQ(FormatSettingFloat(0.55f), "0.55");
  EXPECT_EQ(FormatSettingFloat(120.0f), "120");
  EXPECT_EQ(Normalized("vr_world_scale", "2.25"), "2.25");
  std::setlocale(LC_ALL, saved.c_str());
  if (!comma) GTEST_LOG_(INFO) << "no comma locale is installed; checked in the C locale only";
}

TEST(SettingsValuesStore, LoadEditChangesAndReset) {
  SettingsFile file;
  file.Parse("fullscreen=Yes\nvr_enabled=Yes\nmsaa=8\nvr_world_scale=2.50\nquick_resume=\nunknown=5\n");
  SettingsValues values;
  values.LoadFrom(file);
  EXPECT_EQ(values.GetText("fullscreen"), "1");
  EXPECT_EQ(values.GetText("vr_enabled"), "0");
  EXPECT_EQ(values.GetText("msaa"), "8");
  EXPECT_EQ(values.GetText("vr_world_scale"), "2.5");
  EXPECT_EQ(values.GetText("quick_resume"), "0");
  EXPECT_EQ(values.GetText("unknown"), "");
  EXPECT_FALSE(values.IsDirty());
  EXPECT_TRUE(values.Changes().empty());

  values.SetFloat("vr_render_scale", 0.1f);
  EXPECT_EQ(values.GetText("vr_render_scale"), "0.1");
  values.SetFloat("vr_render_scale", 1.0f);  // back to the saved text
  EXPECT_FALSE(values.IsDirty());
  values.SetBool("vsync", true);
  values.SetInt("aniso", 4);
  values.SetValue("graphics_backend", "OpenGL");
  values.SetValue("not_a_key", "1");
  using Changes = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(values.Changes(), (Changes{{"aniso", "4"}, {"graphics_backend", "opengl"}, {"vsync", "1"}}));
  EXPECT_EQ(values.GetInt("aniso"), 4);
  EXPECT_FLOAT_EQ(values.GetFloat("vr_world_scale"), 2.5f);
  EXPECT_FALSE(values.GetBool("not_a_key"));

  values.CommitKey("vsync");
  EXPECT_EQ(values.Changes(), (Changes{{"aniso", "4"}, {"graphics_backend", "opengl"}}));

  values.SetFloat("vr_world_scale", 3.0f);
  values.ResetToDefaults();
  EXPECT_EQ(values.GetText("vr_world_scale"), "1.5");
  EXPECT_EQ(values.GetText("aniso"), "4");  // kept
  EXPECT_EQ(values.GetText("fullscreen"), "1");
  values.ResetKey("aniso");
  EXPECT_EQ(values.GetText("aniso"), "16");
  values.MarkSaved();
  EXPECT_FALSE(values.IsDirty());
}

TEST(SettingsValuesStore, ReloadKeepsTheEditsOnTopOfTheFile) {
  SettingsFile file;
  file.Parse("vr_world_scale=1.5\nvr_render_scale=1\n");
  SettingsValues values;
  values.LoadFrom(file);
  values.SetFloat("vr_render_scale", 1.25f);
  file.Parse("vr_world_scale=3\nvr_render_scale=0.5\n");  // the game changed both meanwhile
  values.ReloadKeepingEdits(file);
  EXPECT_EQ(values.GetText("vr_world_scale"), "3");
  EXPECT_EQ(values.GetText("vr_render_scale"), "1.25");
  using Changes = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(values.Changes(), (Changes{{"vr_render_scale", "1.25"}}));
  // An edit that the file now agrees with is clean after the reload.
  file.Parse("vr_world_scale=3\nvr_render_scale=1.25\n");
  values.ReloadKeepingEdits(file);
  EXPECT_FALSE(values.IsDirty());
}

// A value the game keeps in range for each kind, away from the default.
std::string OtherValue(const SettingSpec& spec) {
  switch (spec.kind) {
    case KindBool:
      return std::string(spec.defaultText) == "1" ? "0" : "1";
    case KindChoice: {
      std::string choices = spec.choices;
      const std::string second = choices.substr(choices.find(',') + 1);
      const std::string pick = second.substr(0, second.find(','));
      return pick == spec.defaultText ? choices.substr(0, choices.find(',')) : pick;
    }
    case KindInt:
      if (std::string(spec.key) == "msaa") return "4";
      return std::to_string(static_cast<int>(spec.maximum) == std::stoi(spec.defaultText)
                                ? static_cast<int>(spec.minimum)
                                : static_cast<int>(spec.maximum));
    case KindFloat: {
      const float steps = std::floor((spec.maximum - spec.minimum) / spec.step / 3);
      float v = spec.minimum + steps * spec.step;
      if (FormatSettingFloat(v) == spec.defaultText) v += spec.step;
      return FormatSettingFloat(v);
    }
  }
  return {};
}

TEST(SettingsValuesStore, TheGamesLoaderReadsWhatTheLauncherWrote) {
  for (const bool crlf : {false, true}) {
    TempFolder folder;
    const std::string path =
        folder.write("settings.cfg", crlf ? "# kept\r\nmouse_dpi=800\r\n# VR (Skyharrow)\r\n" : "# kept\nmouse_dpi=800\n");
    SettingsFile file;
    ASSERT_TRUE(file.Load(path));
    SettingsValues values;
    values.LoadFrom(file);
    std::map<std::string, std::string> wanted;
    for (const SettingSpec& spec : SettingSpecs()) {
      values.SetValue(spec.key, OtherValue(spec));
      wanted[spec.key] = values.GetText(spec.key);
    }
    values.ApplyTo(file);
    std::string error;
    ASSERT_TRUE(file.Save(path, error)) << error;
    const std::string written = TempFolder::read(path);
    EXPECT_EQ(written.find("\r\n") != std::string::npos, crlf);

    ResetSettingsStoreForTest();
    ParseSettingsLines(written);
    const std::map<std::string, std::string> game = ParseSettingsFileToMap(SerializeSettings());
    ResetSettingsStoreForTest();
    EXPECT_EQ(game.at("mouse_dpi"), "800");
    int compared = 0;
    for (const auto& [key, text] : wanted) {
      const auto it = game.find(key);
      if (it == game.end()) continue;  // a key the game does not keep yet
      ++compared;
      const SettingSpec& spec = *FindSettingSpec(key);
      if (spec.kind == KindFloat) {
        EXPECT_NEAR(std::stof(it->second), std::stof(text), 1e-4) << key;
      } else if (spec.kind == KindBool) {
        EXPECT_EQ(ParseLooseBool(it->second), text == "1") << key << "=" << it->second;
      } else {
        EXPECT_EQ(it->second, text) << key;
      }
    }
    EXPECT_GT(compared, 100);
  }
}

}  // namespace
