// Screenshots: a request is a flag (and optionally a path); the present task of the next rendered
// frame copies the finished frame into a read-back buffer in the frame's own command buffer, and
// after the submit the mapped pixels are saved: BMP under the screenshot folder, or PNG at the
// requested path.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "webgpu/wgpu_decls.h"

namespace ruvive {

namespace gfx {
struct StereoEyeOutput;
}

void request_screenshot();
// How many screenshots were asked for since the start (tests).
int screenshot_requests();
void request_screenshot_to(const char* path);
// 0 pending, 1 saved, -1 failed (the latest request with a path); the size once saved.
int32_t screenshot_status(uint32_t* width, uint32_t* height);
// A screenshot is waiting for a rendered frame.
bool screenshot_requested();
// Takes the request (the present task of a rendered frame).
bool take_screenshot_request();

using AfterSubmitWork = std::vector<std::function<void()>>;
void record_screenshot(WGPUCommandEncoder encoder, AfterSubmitWork& after_submit);
void record_eye_screenshot(WGPUCommandEncoder encoder, AfterSubmitWork& after_submit, const gfx::StereoEyeOutput& eye,
                           uint32_t eye_index);

// Waits (processing device events) until every recorded read-back has been saved or failed, at
// most the given milliseconds. Kit shutdown, after the render worker went idle.
void finish_screenshots(uint32_t milliseconds);
// Read-backs recorded and not yet finished.
int32_t pending_screenshots();

// RUVIVE_SCREENSHOT_DIR when set and not empty, else "screenshots"; read once.
const char* screenshot_folder();
// RUVIVE_SCREENSHOT_EYES set and not starting with "0"; read once.
bool screenshot_eyes();

// Rows of a read-back: 4 bytes a pixel rounded up to the 256-byte copy alignment.
constexpr uint32_t screenshot_bytes_per_row(uint32_t width) { return (width * 4u + 255u) & ~255u; }
// The SDL pixel format a source format is saved as (XRGB8888 for BGRA, XBGR8888 for RGBA); 0 when
// the format cannot be saved.
uint32_t screenshot_pixel_format(WGPUTextureFormat format);
// Saves 32-bit pixels (alpha dropped) with a row pitch; PNG when png is set, else BMP. False with
// SDL's error set when the surface or the file cannot be made.
bool save_pixels(const void* pixels, uint32_t width, uint32_t height, uint32_t pitch, uint32_t sdl_format,
                 const char* path, bool png);

}  // namespace ruvive
