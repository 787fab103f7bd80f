#pragma once
// The view's width for the aspect option, the widescreen scale against the game's own 4:3
// width, and field-of-view corrections for a reference aspect.

// Once per frame: sets the viewport width for the current aspect option.
void ApplyAspectRatio();
// Current viewport width / base width; 1.0 while either is 0.
float WidescreenScaleX();
float AdjustFovForAspect(float fovDegrees, float aspect);
float NarrowFovForAspect(float fovDegrees, float aspect);
float ExtraHalfWidthTan(float fovDegrees, float aspect);
// floor(4 * height / 3) while the aspect is not 4:3 and the height positive; else the fallback.
int FourByThreeWidth(int fallbackWidth, int height);
// How far the HUD may spread horizontally against the 4:3 layout.
float HudSpreadScale();

// Tests only: forget the base width; replace the window size query (null restores SDL's).
void ResetViewAspectForTest();
using WindowSizeQuery = bool (*)(int& width, int& height);
void SetWindowSizeQueryForTest(WindowSizeQuery query);
