#pragma once
// Stand-in for the overlay menus: the F1 menu's open flag, its per-frame work, the touch
// controls file, the disc alert, the update checker's start, the third-person and photo-mode
// settings, and the main window lookup. Nothing is drawn yet.
#include <cstdint>
#include <string>

struct SDL_Window;

// The touch controls file becomes folder + "/touch.cfg" (an empty folder sets nothing).
void SetTouchConfigFolder(const std::string& folder);
std::string TouchConfigFilePath();

bool IsOverlayMenuOpen();
void ToggleOverlayMenu();
// The overlay's work for one frame, between the kit's frame begin and end: saves the settings
// while they are marked changed.
void DrawOverlay();

// Shows "The last session crashed: the disc image is damaged." for 20 seconds.
void ArmDiscReadFailedAlert();
bool DiscReadFailedAlertArmed();

// Configures the update-check service off: no version, no cache file, no thread.
void ApplyUpdateCheckSettings();
bool UpdateCheckerStarted();

void SetThirdPersonSetting(bool on);
bool ThirdPersonSetting();
bool ThirdPersonViewActive();
void SetThirdPersonViewActive(bool on);
void SetThirdPersonDistance(float value);
void SetThirdPersonShoulder(float value);
void SetThirdPersonHeight(float value);
struct ThirdPersonOffsetValues {
  float distance;
  float shoulder;
  float height;
};
ThirdPersonOffsetValues ThirdPersonOffsets();

void SetPhotoSupersample(std::int32_t value);
std::int32_t PhotoSupersample();
void SetPhotoSpeed(float value);
float PhotoSpeed();
bool IsPhotoModeActive();
// Photo mode's per-frame step (the per-frame option services pass 0.0).
void UpdatePhotoMode(float dt);

// The first window SDL lists (cached once found); null when there is none.
SDL_Window* MainWindow();

// Tests only.
void ResetOverlaySettingsForTest();
