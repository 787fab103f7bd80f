#pragma once
// The graphics back end the kit tries first, the device toggles of the driver workarounds and the
// variables the device layer reads, decided before the kit starts. A risky start (OpenGL, OpenGL
// ES, driver workarounds) leaves an empty marker file in the user folder while it runs; a marker
// found at the next start means that start died, and the risky choice is turned off.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ruvive.hpp"

// The five back ends by settings value: 0 auto, 1 d3d12, 2 vulkan, 3 d3d11, 4 opengl.
struct BackendChoice {
  std::int32_t value = 0;
  bool valid = false;
};
// text null: the default (when allowed, else 0), valid. Otherwise the exact name when allowed.
BackendChoice ParseBackendName(std::int32_t fallback, const char* text, const std::vector<std::int32_t>& allowed);
// The driver workarounds in bit order (their names: kDriverWorkaroundNames; the list parser:
// ParseWorkaroundList, settings_record.hpp).
struct DriverWorkaround {
  std::uint32_t bit;
  const char* label;
  const char* description;
  const char* enable;   // device toggles enabled ("" none)
  const char* disable;  // device toggles disabled ("" none)
  const char* variable;  // set to "1" (null none)
};
extern const DriverWorkaround kDriverWorkarounds[5];

void ChooseGraphicsBackend(const std::string& folder, RuviveConfig& config);
void AfterKitStart();
void ClearWorkaroundsStartMarker();

// For the overlay.
bool DriverValidationThisRun();
const char* DriverWorkaroundsOverride();
bool WorkaroundsTurnedOff();
bool CustomGpuDriversSupported();
bool CustomGpuDriverPathValid(const std::string& path);
std::vector<std::string> InstalledGpuDrivers();
void CustomGpuDriverUnsupportedReason(std::string& out);
std::string& GpuDriverError();
std::string GpuDriverNotice();

// Forget this run's decisions (tests).
void ResetGraphicsBackendForTest();
