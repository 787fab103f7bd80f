// The window layer's size record. Without a window the sizes are those of the GX frame,
// 640 x 480 at scale 1.
#pragma once

#include <cstdint>

struct RuviveWindowSize {
  int32_t width = 640;           // window size in window coordinates
  int32_t height = 480;
  int32_t fbWidth = 640;         // render size the EFB targets follow
  int32_t fbHeight = 480;
  int32_t nativeFbWidth = 640;   // window size in pixels
  int32_t nativeFbHeight = 480;
  float scale = 1.0f;            // display scale
};

namespace ruvive::window {

RuviveWindowSize get_window_size();
// Asks the window layer to rebuild its scaled targets (nothing without a window).
void request_resize();
// True: keep the picture's aspect (render-scale mode 0).
void set_aspect_fit(bool fit);
// Resizes asked for and the last aspect-fit choice (for tests).
void set_render_scale(float scale);
float render_scale();
int resize_requests();
bool aspect_fit();

}  // namespace ruvive::window
