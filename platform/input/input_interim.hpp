#pragma once
// Stand-in for the input subsystem's settings side: the aim settings with their per-player overrides, the pad presets and the radial selector's
// enable flag. Holds values only; no device is read.
#include <cstdint>
#include <string>
#include <string_view>

// Loads the aim options once: the settings file first, then the ZK2_ aim variables over it.
void EnsureAimOptionsLoaded();

void SetMouseAim(bool on);
bool MouseAimSetting();  // the held choice, whatever a VR session does to it
void SetTwinStick(bool on);
bool TwinStickSetting();  // the first player's held choice
bool IsTwinStickActive(int player);

void SetMouseInvertX(bool on);
void SetMouseInvertY(bool on);
void SetMouseSensitivitySplit(bool on);
void SetStickAimSplit(bool on);
void SetFlickStick(bool on);
void SetTouchFlickStick(bool on);
bool MouseInvertX();
bool MouseInvertY();
bool MouseSensitivitySplit();
bool TouchFlickStick();
bool StickAimSplit(int player);
bool FlickStick(int player);

void SetMouseSensitivity(float value);
void SetMouseSensitivityY(float value);
float MouseSensitivity();
float MouseSensitivityY();
void SetMouseDpi(std::int32_t dpi);
std::int32_t MouseDpi();
void SetStickAimRate(float rate);
void SetStickAimRateY(float rate);
float StickAimRate(int player);
float StickAimRateY(int player);
void SetFlickStickOuterDeadzone(float value);
float FlickStickOuterDeadzone();

// Per-player aim overrides (players 1 to 3): 0 twin stick, 1 stick aim rate, 2 stick aim
// split, 3 stick aim rate y, 4 flick stick.
bool HasPlayerAimOverride(int player, int override);
void ClearPlayerAimOverride(int player, int override);
void SetPlayerTwinStick(int player, bool on);
void SetPlayerStickAimSplit(int player, bool on);
void SetPlayerFlickStick(int player, bool on);
void SetPlayerStickAimRate(int player, float rate);
void SetPlayerStickAimRateY(int player, float rate);

// Pad presets of the four controller ports: "orbitrex", "ostravel", "modern", "southpaw";
// any other text clears the port's preset.
void SetPadPreset(int port, std::string_view name);
std::string PadPresetName(int port);

struct RadialSelectorRecord {
  bool enabled = true;
  int choice = -1;
  int highlighted = -1;  // the slot the stick points at, -1 none
  // What the HUD's wheels hand the radial input and read back.
  int beamSwitchFlags[2] = {0, 0};
  int currentBeam = -1;
  int currentVisor = -1;
  int openWheel = -1;  // 0 beam, 1 visor, -1 closed
  float openness[2] = {0.0f, 0.0f};
  float slotPositions[4][2] = {};
  unsigned slotMask = 0;
  int offeredCurrent = -1;

  void SetBeamSwitchFlags(int first, int second) {
    beamSwitchFlags[0] = first;
    beamSwitchFlags[1] = second;
  }
  // The open wheel's four slot positions, the mask of available slots and its current slot.
  void OfferSlots(const float (&positions)[4][2], unsigned mask, int current);
  // The slot the stick points at when it is an offered one, else -1.
  int HoveredSlot() const;
  // The open wheel opens and the others close, at 8 per second.
  void Advance(float dt);
  float Openness(int wheel) const { return wheel == 0 || wheel == 1 ? openness[wheel] : 0.0f; }
};
RadialSelectorRecord& RadialSelectorState();
void SetRadialSelectorEnabled(RadialSelectorRecord& state, bool on);
void CloseRadialSelector();

// How many times the default aim mode was restored (turning the last aim input off).
int DefaultAimModeRestores();
// Puts every value above back to its default and forgets the one-time load. Tests only.
void ResetInputSettingsForTest();
