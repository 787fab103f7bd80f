// The settings self-test: every row's samples through the canonical text and back, a sample of
// VR keys, every written key read by something, and a read-and-write that changes nothing.
#include <cstdio>

#include "platform/input/input_interim.hpp"
#include "platform/overlay/overlay_interim.hpp"
#include "platform/settings.hpp"
#include "platform/settings_internal.hpp"
#include "platform/settings_record.hpp"
#include "platform/vr/vr_settings_interim.hpp"

namespace {

// Everything the self-test may change, taken before it runs and put back after it. The rows
// that the file omits when empty come back as empty lines, which unset them again; values held
// as exact floats come back through their setters, not through six-digit text.
class SettingsRestorePoint {
 public:
  SettingsRestorePoint()
      : settings_(gPortSettings),
        vr_(PortVr::GetSettings()),
        dirty_(IsSettingsDirty()),
        mouseSensitivity_(MouseSensitivity()),
        mouseSensitivityY_(MouseSensitivityY()),
        stickAimRate_(StickAimRate(0)),
        stickAimRateY_(StickAimRateY(0)),
        flickOuterDeadzone_(FlickStickOuterDeadzone()),
        thirdPerson_(ThirdPersonOffsets()),
        photoSpeed_(PhotoSpeed()) {
    text_ = SerializeSettings();
    const auto written = ParseSettingsToMap(text_);
    for (const SettingEntry& row : kSettingsTable) {
      if (row.omitIfEmpty && !written.contains(row.key)) text_ += std::string(row.key) + "=\n";
    }
    for (int p = 1; p <= 3; ++p) {
      playerRate_[p] = HasPlayerAimOverride(p, 1) ? StickAimRate(p) : 0.0f;
      playerRateY_[p] = HasPlayerAimOverride(p, 3) ? StickAimRateY(p) : 0.0f;
    }
  }

  void Restore() const {
    ParseSettingsLines(text_);
    SetMouseSensitivity(mouseSensitivity_);
    SetMouseSensitivityY(mouseSensitivityY_);
    SetStickAimRate(stickAimRate_);
    SetStickAimRateY(stickAimRateY_);
    SetFlickStickOuterDeadzone(flickOuterDeadzone_);
    SetThirdPersonDistance(thirdPerson_.distance);
    SetThirdPersonShoulder(thirdPerson_.shoulder);
    SetThirdPersonHeight(thirdPerson_.height);
    SetPhotoSpeed(photoSpeed_);
    for (int p = 1; p <= 3; ++p) {
      if (playerRate_[p] > 0.0f) SetPlayerStickAimRate(p, playerRate_[p]);
      if (playerRateY_[p] > 0.0f) SetPlayerStickAimRateY(p, playerRateY_[p]);
    }
    gPortSettings = settings_;
    PortVr::SetSettings(vr_);
    RestoreSettingsDirtyFlag(dirty_);
  }

 private:
  PortSettings settings_;
  PortVr::VrSettings vr_;
  bool dirty_;
  std::string text_;
  float mouseSensitivity_, mouseSensitivityY_, stickAimRate_, stickAimRateY_, flickOuterDeadzone_;
  ThirdPersonOffsetValues thirdPerson_;
  float photoSpeed_;
  float playerRate_[4] = {};
  float playerRateY_[4] = {};
};

constexpr const char* kVrSample[] = {"vr_use_right_hand", "vr_room_scale", "vr_game_menu_screen_enabled"};

}  // namespace

bool RunSettingsSelfTest(std::string& report) { return RunSettingsSelfTest(report, kSettingsTable); }

bool RunSettingsSelfTest(std::string& report, std::span<const SettingEntry> rows) {
  // No service starts, restarts or stops while the samples go through the setters, and every
  // value is back as it was when the test ends.
  ScopedSettingSideEffectHold hold;
  const SettingsRestorePoint restorePoint;

  int keysSampled = 0;
  int failures = 0;
  char line[512];

  for (const SettingEntry& row : rows) {
    if (!row.key || !row.write || !row.selfTestValueA) continue;
    ++keysSampled;
    for (const char* sample : {row.selfTestValueA, row.selfTestValueB}) {
      if (!sample) continue;
      ParseSettingsLines(std::string(row.key) + "=" + sample + "\n");
      const auto map = ParseSettingsToMap(SerializeSettings());
      const auto it = map.find(row.key);
      const std::string back = it == map.end() ? std::string() : it->second;
      if (back != sample) {
        std::snprintf(line, sizeof line, "settings self-test: %s=%s reads back as %s=%s\n", row.key, sample, row.key,
                      back.c_str());
        report += line;
        ++failures;
      }
    }
  }

  for (const char* key : kVrSample) {
    for (const char* value : {"0", "1"}) {
      ParseSettingsLines(std::string(key) + "=" + value + "\n");
      const auto map = ParseSettingsToMap(SerializeSettings());
      const auto it = map.find(key);
      if (it == map.end() || it->second != value) {
        std::snprintf(line, sizeof line, "settings self-test: VR setting %s=%s did not round-trip\n", key, value);
        report += line;
        ++failures;
      }
    }
  }

  const std::string whole = SerializeSettings();
  const auto wholeMap = ParseSettingsToMap(whole);
  for (const auto& [key, value] : wholeMap) {
    if (!ApplySettingValue(key, value)) {
      report += "settings self-test: " + key + " is written but nothing reads it\n";
      ++failures;
    }
  }

  ParseSettingsLines(whole);
  const std::string again = SerializeSettings();
  if (again != whole) {
    report += "settings self-test: the file changes when read back\n";
    report += whole;
    report += "---\n";
    report += again;
    report += "\n";
    ++failures;
  }

  std::snprintf(line, sizeof line, "settings self-test: %d keys sampled, %zu lines round-tripped, %d failure(s)\n",
                keysSampled, wholeMap.size(), failures);
  report += line;

  restorePoint.Restore();
  return failures != 0;
}
