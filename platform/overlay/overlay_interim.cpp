#include "platform/overlay/overlay_interim.hpp"

#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "platform/online/update_check.hpp"
#include "platform/settings.hpp"

namespace {

std::mutex gTouchMutex;
std::string gTouchFile;
bool gMenuOpen = false;
std::atomic<bool> gDiscAlert{false};
bool gUpdateCheckerStarted = false;
bool gThirdPerson = false;
bool gThirdPersonView = false;
ThirdPersonOffsetValues gOffsets{3.5f, 0.9f, 0.25f};
std::int32_t gPhotoSupersample = 1;
float gPhotoSpeed = 10.0f;
SDL_Window* gMainWindow = nullptr;

void SetClampedOffset(float& field, float value, float lo, float hi) {
  if (std::isfinite(value)) field = std::clamp(value, lo, hi);
}

}  // namespace

void SetTouchConfigFolder(const std::string& folder) {
  std::lock_guard lock(gTouchMutex);
  if (folder.empty()) return;
  gTouchFile = folder + "/touch.cfg";  // the touch controls read their layout from it
}

std::string TouchConfigFilePath() {
  std::lock_guard lock(gTouchMutex);
  return gTouchFile;
}

bool IsOverlayMenuOpen() { return gMenuOpen; }
void ToggleOverlayMenu() { gMenuOpen = !gMenuOpen; }

void DrawOverlay() {
  if (IsSettingsDirty()) SaveSettingsIfChanged();
}

void ArmDiscReadFailedAlert() { gDiscAlert.store(true); }
bool DiscReadFailedAlertArmed() { return gDiscAlert.load(); }

void ApplyUpdateCheckSettings() {
  if (SettingSideEffectsHeld()) return;
  gUpdateCheckerStarted = true;
  // The game program never checks for updates: that is the launcher's job.
  ConfigureUpdateCheck(false, "", "");
}
bool UpdateCheckerStarted() { return gUpdateCheckerStarted; }

void SetThirdPersonSetting(bool on) {
  gThirdPerson = on;
  if (!on && !SettingSideEffectsHeld()) gThirdPersonView = false;
}
bool ThirdPersonSetting() { return gThirdPerson; }
bool ThirdPersonViewActive() { return gThirdPersonView; }
void SetThirdPersonViewActive(bool on) { gThirdPersonView = on; }

void SetThirdPersonDistance(float value) { SetClampedOffset(gOffsets.distance, value, 0.5f, 10.0f); }
void SetThirdPersonShoulder(float value) { SetClampedOffset(gOffsets.shoulder, value, -2.0f, 2.0f); }
void SetThirdPersonHeight(float value) { SetClampedOffset(gOffsets.height, value, -1.0f, 2.0f); }
ThirdPersonOffsetValues ThirdPersonOffsets() { return gOffsets; }

void SetPhotoSupersample(std::int32_t value) { gPhotoSupersample = value < 2 ? 1 : value < 4 ? 2 : 4; }
std::int32_t PhotoSupersample() { return gPhotoSupersample; }

// Photo mode is not available yet, so there is no live camera to move.
void SetPhotoSpeed(float value) {
  if (std::isfinite(value)) gPhotoSpeed = std::clamp(value, 0.1f, 500.0f);
}
float PhotoSpeed() { return gPhotoSpeed; }
bool IsPhotoModeActive() { return false; }
void UpdatePhotoMode(float) {}

SDL_Window* MainWindow() {
  if (gMainWindow) return gMainWindow;
  int count = 0;
  SDL_Window** windows = SDL_GetWindows(&count);
  if (windows && count > 0) gMainWindow = windows[0];
  SDL_free(windows);
  return gMainWindow;
}

void ResetOverlaySettingsForTest() {
  gMenuOpen = false;
  gDiscAlert.store(false);
  gUpdateCheckerStarted = false;
  gThirdPerson = false;
  gThirdPersonView = false;
  gOffsets = {3.5f, 0.9f, 0.25f};
  gPhotoSupersample = 1;
  gPhotoSpeed = 10.0f;
  std::lock_guard lock(gTouchMutex);
  gTouchFile.clear();
}
