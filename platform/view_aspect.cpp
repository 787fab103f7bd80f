#include "platform/view_aspect.hpp"

#include <SDL3/SDL_video.h>

#include <cmath>

#include "engine/graphics/cgfx.hpp"
#include "platform/options.hpp"
#include "platform/overlay/overlay_interim.hpp"

namespace {

int gBaseWidth = 0;

bool MainWindowSize(int& width, int& height) {
  SDL_Window* window = MainWindow();
  return window && SDL_GetWindowSize(window, &width, &height);
}
WindowSizeQuery gWindowSize = MainWindowSize;

constexpr float kPi = 3.1415927f;

// The game's own view aspect (base width / height), or 0 when it is not known yet.
float ViewAspect() {
  const int height = CGfx::GetViewport().height;
  if (gBaseWidth <= 0 || height == 0) return 0.0f;
  return static_cast<float>(gBaseWidth) / static_cast<float>(height);
}

float HalfTan(float fovDegrees) { return std::tan(fovDegrees / 2.0f * kPi / 180.0f); }
float ToDegrees(float radians) { return radians * 180.0f / kPi; }

}  // namespace

void ApplyAspectRatio() {
  const SViewport& viewport = CGfx::GetViewport();
  const int h = viewport.height;
  if (h == 0) return;
  if (gBaseWidth == 0) gBaseWidth = viewport.width;
  int width = 0;
  switch (OptionAspect()) {
    case 0:
      width = gBaseWidth;
      break;
    case 1:
      width = (16 * h + 8) / 9;
      break;
    default: {
      int ww = 0, wh = 0;
      if (!gWindowSize(ww, wh) || ww <= 0 || wh <= 0) {
        ww = 854;
        wh = 480;
      }
      width = static_cast<int>(std::trunc(static_cast<double>(ww) * h / wh + 0.5));
      break;
    }
  }
  if (width < 2) return;
  int w = width & ~1;
  if (w > 3754) w = 3754;
  if (w != viewport.width) CGfx::SetRenderWidth(w);
}

float WidescreenScaleX() {
  const int width = CGfx::GetViewport().width;
  if (width == 0 || gBaseWidth == 0) return 1.0f;
  return static_cast<float>(width) / static_cast<float>(gBaseWidth);
}

float AdjustFovForAspect(float fovDegrees, float aspect) {
  const float view = ViewAspect();
  if (aspect <= 0.0f || view <= 0.0f || aspect >= view) return fovDegrees;
  return ToDegrees(2.0f * std::atan(HalfTan(fovDegrees) * view / aspect));
}

float NarrowFovForAspect(float fovDegrees, float aspect) {
  const float view = ViewAspect();
  if (aspect <= 0.0f || view <= 0.0f || aspect >= view) return fovDegrees;
  return ToDegrees(2.0f * std::atan(HalfTan(fovDegrees) * aspect / view));
}

float ExtraHalfWidthTan(float fovDegrees, float aspect) {
  const float view = ViewAspect();
  if (aspect <= 0.0f || view <= 0.0f || aspect >= view) return 0.0f;
  return (view / aspect - 1.0f) * HalfTan(fovDegrees);
}

int FourByThreeWidth(int fallbackWidth, int height) {
  if (height > 0 && OptionAspect() != 0) return 4 * height / 3;
  return fallbackWidth;
}

float HudSpreadScale() {
  switch (OptionHudSpreadMax()) {
    case 0: return 1.3333333f;
    case 1: return 1.7499999f;
    default: return 1000000.0f;
  }
}

void ResetViewAspectForTest() { gBaseWidth = 0; }
void SetWindowSizeQueryForTest(WindowSizeQuery query) { gWindowSize = query ? query : MainWindowSize; }
