#include "platform/input/input_interim.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "platform/input/controls_store.hpp"
#include "platform/settings.hpp"
#include "platform/vr/vr_session_state_interim.hpp"

namespace {

struct AimSettings {
  bool mouseAim = false;
  bool twinStick = false;
  bool invertX = false;
  bool invertY = false;
  bool sensitivitySplit = false;
  bool stickAimSplit = false;
  bool flickStick = false;
  bool touchFlickStick = false;
  float sensitivity = 0.0035f;
  float sensitivityY = 0.0035f;
  std::int32_t dpi = 800;
  float stickAimRate = 900.0f;
  float stickAimRateY = 900.0f;
  float flickOuterDeadzone = 10.0f;
};

struct PlayerOverrides {
  bool set[5] = {};
  bool twinStick = false;
  float stickAimRate = 900.0f;
  bool stickAimSplit = false;
  float stickAimRateY = 900.0f;
  bool flickStick = false;
};

constexpr const char* kPadPresetNames[] = {"orbitrex", "ostravel", "modern", "southpaw"};

bool gAimLoaded = false;
AimSettings gAim;
PlayerOverrides gPlayers[4];
int gPadPresets[4] = {-1, -1, -1, -1};
RadialSelectorRecord gRadial;
int gAimModeRestores = 0;

// The aim variables' own grammar: set, not empty and not exactly "0" is true.
bool AimEnvFlag(const char* name, bool& out) {
  const char* v = std::getenv(name);
  if (!v || !*v) return false;
  out = std::string_view(v) != "0";
  return true;
}

// Number overrides: decimal text, invalid text reads 0, which the positivity test refuses.
bool AimEnvPositive(const char* name, float& out) {
  const char* v = std::getenv(name);
  if (!v || !*v) return false;
  float f = std::strtof(v, nullptr);
  if (!(f > 0.0f) || !std::isfinite(f)) return false;
  out = f;
  return true;
}

bool PositiveFinite(float v) { return v > 0.0f && std::isfinite(v); }

void RestoreDefaultAimModeIfAllOff() {
  if (gAim.mouseAim || gAim.twinStick || gAim.touchFlickStick) return;
  if (SettingSideEffectsHeld()) return;
  ++gAimModeRestores;
}

bool ValidPlayer(int player) { return player >= 1 && player <= 3; }

}  // namespace

void EnsureAimOptionsLoaded() {
  if (gAimLoaded) return;
  // While the settings file is being applied, the rows call the setters here; the variables
  // are folded in at the first use after that, so that they win over the file.
  if (IsSettingsLoadInProgress()) return;
  gAimLoaded = true;
  LoadSettingsFile();
  AimEnvFlag("ZK2_MOUSE_AIM", gAim.mouseAim);
  AimEnvFlag("ZK2_TWIN_STICK", gAim.twinStick);
  AimEnvFlag("ZK2_MOUSE_INVERT_X", gAim.invertX);
  AimEnvFlag("ZK2_MOUSE_INVERT_Y", gAim.invertY);
  AimEnvFlag("ZK2_STICK_AIM_SPLIT", gAim.stickAimSplit);
  AimEnvFlag("ZK2_FLICK_STICK", gAim.flickStick);
  AimEnvFlag("ZK2_TOUCH_FLICK_STICK", gAim.touchFlickStick);
  AimEnvPositive("ZK2_STICK_AIM_RATE", gAim.stickAimRate);
  AimEnvPositive("ZK2_STICK_AIM_RATE_Y", gAim.stickAimRateY);
  AimEnvPositive("ZK2_MOUSE_SENS", gAim.sensitivity);
  AimEnvFlag("ZK2_MOUSE_SENS_SPLIT", gAim.sensitivitySplit);
  AimEnvPositive("ZK2_MOUSE_SENS_Y", gAim.sensitivityY);
}

void SetMouseAim(bool on) {
  EnsureAimOptionsLoaded();
  gAim.mouseAim = on;
  if (!on) RestoreDefaultAimModeIfAllOff();
}

bool MouseAimSetting() {
  EnsureAimOptionsLoaded();
  return gAim.mouseAim;
}

void SetTwinStick(bool on) {
  EnsureAimOptionsLoaded();
  gAim.twinStick = on;
  if (!on) RestoreDefaultAimModeIfAllOff();
}

bool TwinStickSetting() {
  EnsureAimOptionsLoaded();
  return gAim.twinStick;
}

bool IsTwinStickActive(int player) {
  EnsureAimOptionsLoaded();
  if (ValidPlayer(player)) return gPlayers[player].set[0] ? gPlayers[player].twinStick : gAim.twinStick;
  return gAim.twinStick && !PortVr::IsSessionRunning();
}

#define ZK2_AIM_FLAG(Setter, Getter, field)  \
  void Setter(bool on) {                     \
    EnsureAimOptionsLoaded();                \
    gAim.field = on;                         \
  }                                          \
  bool Getter() {                            \
    EnsureAimOptionsLoaded();                \
    return gAim.field;                       \
  }
ZK2_AIM_FLAG(SetMouseInvertX, MouseInvertX, invertX)
ZK2_AIM_FLAG(SetMouseInvertY, MouseInvertY, invertY)
ZK2_AIM_FLAG(SetMouseSensitivitySplit, MouseSensitivitySplit, sensitivitySplit)
ZK2_AIM_FLAG(SetTouchFlickStick, TouchFlickStick, touchFlickStick)
#undef ZK2_AIM_FLAG

void SetStickAimSplit(bool on) {
  EnsureAimOptionsLoaded();
  gAim.stickAimSplit = on;
}

void SetFlickStick(bool on) {
  EnsureAimOptionsLoaded();
  gAim.flickStick = on;
}

bool StickAimSplit(int player) {
  EnsureAimOptionsLoaded();
  if (ValidPlayer(player) && gPlayers[player].set[2]) return gPlayers[player].stickAimSplit;
  return gAim.stickAimSplit;
}

bool FlickStick(int player) {
  EnsureAimOptionsLoaded();
  if (ValidPlayer(player) && gPlayers[player].set[4]) return gPlayers[player].flickStick;
  return gAim.flickStick;
}

void SetMouseSensitivity(float value) {
  EnsureAimOptionsLoaded();
  if (PositiveFinite(value)) gAim.sensitivity = value;
}

void SetMouseSensitivityY(float value) {
  EnsureAimOptionsLoaded();
  if (PositiveFinite(value)) gAim.sensitivityY = value;
}

float MouseSensitivity() {
  EnsureAimOptionsLoaded();
  return gAim.sensitivity;
}

float MouseSensitivityY() {
  EnsureAimOptionsLoaded();
  return gAim.sensitivityY;
}

void SetMouseDpi(std::int32_t dpi) {
  EnsureAimOptionsLoaded();
  gAim.dpi = std::clamp<std::int32_t>(dpi, 100, 64000);
}

std::int32_t MouseDpi() {
  EnsureAimOptionsLoaded();
  return gAim.dpi;
}

void SetStickAimRate(float rate) {
  EnsureAimOptionsLoaded();
  if (PositiveFinite(rate)) gAim.stickAimRate = rate;
}

void SetStickAimRateY(float rate) {
  EnsureAimOptionsLoaded();
  if (PositiveFinite(rate)) gAim.stickAimRateY = rate;
}

float StickAimRate(int player) {
  EnsureAimOptionsLoaded();
  if (ValidPlayer(player) && gPlayers[player].set[1]) return gPlayers[player].stickAimRate;
  return gAim.stickAimRate;
}

float StickAimRateY(int player) {
  EnsureAimOptionsLoaded();
  if (ValidPlayer(player) && gPlayers[player].set[3]) return gPlayers[player].stickAimRateY;
  return gAim.stickAimRateY;
}

void SetFlickStickOuterDeadzone(float value) {
  EnsureAimOptionsLoaded();
  if (std::isfinite(value)) gAim.flickOuterDeadzone = std::clamp(value, 0.0f, 50.0f);
}

float FlickStickOuterDeadzone() {
  EnsureAimOptionsLoaded();
  return gAim.flickOuterDeadzone;
}

bool HasPlayerAimOverride(int player, int override) {
  if (!ValidPlayer(player) || override < 0 || override > 4) return false;
  return gPlayers[player].set[override];
}

void ClearPlayerAimOverride(int player, int override) {
  if (!ValidPlayer(player) || override < 0 || override > 4) return;
  gPlayers[player].set[override] = false;
}

void SetPlayerTwinStick(int player, bool on) {
  if (player <= 0) return SetTwinStick(on);
  if (player > 3) return;
  gPlayers[player].twinStick = on;
  gPlayers[player].set[0] = true;
}

void SetPlayerStickAimSplit(int player, bool on) {
  if (player <= 0) return SetStickAimSplit(on);
  if (player > 3) return;
  gPlayers[player].stickAimSplit = on;
  gPlayers[player].set[2] = true;
}

void SetPlayerFlickStick(int player, bool on) {
  if (player <= 0) return SetFlickStick(on);
  if (player > 3) return;
  gPlayers[player].flickStick = on;
  gPlayers[player].set[4] = true;
}

void SetPlayerStickAimRate(int player, float rate) {
  if (player <= 0) return SetStickAimRate(rate);
  if (player > 3 || !PositiveFinite(rate)) return;
  gPlayers[player].stickAimRate = rate;
  gPlayers[player].set[1] = true;
}

void SetPlayerStickAimRateY(int player, float rate) {
  if (player <= 0) return SetStickAimRateY(rate);
  if (player > 3 || !PositiveFinite(rate)) return;
  gPlayers[player].stickAimRateY = rate;
  gPlayers[player].set[3] = true;
}

void SetPadPreset(int port, std::string_view name) {
  if (port < 0 || port > 3) return;
  gPadPresets[port] = -1;
  for (int i = 0; i < 4; ++i) {
    if (name == kPadPresetNames[i]) gPadPresets[port] = i;
  }
}

std::string PadPresetName(int port) {
  if (port < 0 || port > 3 || gPadPresets[port] < 0) return {};
  return kPadPresetNames[gPadPresets[port]];
}

RadialSelectorRecord& RadialSelectorState() { return gRadial; }

void SetRadialSelectorEnabled(RadialSelectorRecord& state, bool on) {
  state.enabled = on;
  if (!on) state.choice = -1;
}

void CloseRadialSelector() {
  gRadial.choice = -1;
  gRadial.highlighted = -1;
  gRadial.openWheel = -1;
}

void RadialSelectorRecord::OfferSlots(const float (&positions)[4][2], unsigned mask, int current) {
  for (int k = 0; k < 4; ++k) {
    slotPositions[k][0] = positions[k][0];
    slotPositions[k][1] = positions[k][1];
  }
  slotMask = mask;
  offeredCurrent = current;
}

int RadialSelectorRecord::HoveredSlot() const {
  return highlighted >= 0 && highlighted < 4 && (slotMask >> highlighted & 1u) ? highlighted : -1;
}

void RadialSelectorRecord::Advance(float dt) {
  constexpr float kOpenPerSecond = 8.0f;
  for (int wheel = 0; wheel < 2; ++wheel) {
    const float target = enabled && openWheel == wheel ? 1.0f : 0.0f;
    const float step = kOpenPerSecond * dt;
    openness[wheel] = openness[wheel] < target ? std::min(target, openness[wheel] + step)
                                               : std::max(target, openness[wheel] - step);
  }
}

int DefaultAimModeRestores() { return gAimModeRestores; }

void ResetInputSettingsForTest() {
  gAimLoaded = false;
  gAim = AimSettings{};
  for (auto& p : gPlayers) p = PlayerOverrides{};
  for (int& p : gPadPresets) p = -1;
  gRadial = RadialSelectorRecord{};
  gAimModeRestores = 0;
  SetControlsFolder({});
}
