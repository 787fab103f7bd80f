#pragma once
// Stand-in for the engine graphics' viewport record.
#include <cstdint>

struct ViewportRecord {
  std::int16_t left = 0;
  std::int16_t top = 0;
  std::int16_t width = 0;
  std::int16_t height = 0;
};

// The engine's viewport.
const ViewportRecord& EngineViewport();
// Sets the whole record (the video mode set-up does this).
void SetEngineViewport(const ViewportRecord& viewport);
// Ignores 0 and an unchanged width; otherwise stores it, with the viewport and the scissor
// rectangle at (0, 0, width, height).
void SetViewportWidth(std::int16_t width);
