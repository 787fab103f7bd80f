// The kit's glue around Dear ImGui: context and file paths, the SDL3 platform backend with the
// SDL renderer or the WebGPU renderer backend, the frame's draw data handed to the render worker
// as an owned copy, and RGBA images uploaded on the render worker.
#pragma once

#include <SDL3/SDL_events.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "webgpu/wgpu_decls.h"

struct ImDrawData;
struct ImDrawList;

namespace ruvive::imgui {

struct DrawData {
  // An owned copy of one frame's draw data: the header and copies of every command list. The
  // copies are plain arrays of this record: they are not registered with the imgui context and
  // are not allocated or freed through it, so the record may be destroyed on any thread, at the
  // same time as new frames are made and after the context is gone.
  struct Impl {
    struct Storage;
    std::unique_ptr<Storage> storage;  // the arrays that `data` and `lists` point into
    std::unique_ptr<ImDrawData> data;
    std::vector<ImDrawList*> lists;
    Impl();
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
  };
};
using DrawDataRef = std::shared_ptr<DrawData::Impl>;

// Checks the library version and layout, creates the context and hands it the ini and log paths
// (no file when the folder is empty).
void initialize(const char* user_folder, const char* cache_folder);
void initialize_backends();
void shutdown();
bool initialized();
void process_event(const SDL_Event& event);
void new_frame(uint32_t width, uint32_t height, uint32_t fb_width, uint32_t fb_height, float scale);
DrawDataRef end_frame();
void render(WGPURenderPassEncoder pass, const DrawDataRef& data);
// An RGBA8 image for imgui; the handle is what imgui draws with.
uint64_t add_texture(uint32_t width, uint32_t height, const uint8_t* pixels);
void enqueue_texture_upload(WGPUBuffer buffer, const WGPUTexelCopyTextureInfo& destination,
                            const WGPUTexelCopyBufferLayout& layout, const WGPUExtent3D& extent);

// The two file paths imgui uses ("" when the folder is empty: no file is written).
const std::string& ini_path();
const std::string& log_path();
// The framebuffer scale for a window size: framebuffer / window per axis, 1 where the window is 0.
void framebuffer_scale(uint32_t width, uint32_t height, uint32_t fb_width, uint32_t fb_height, float* x, float* y);
// Row pitch of an image upload: 4 bytes a pixel rounded up to 256.
constexpr uint32_t upload_row_pitch(uint32_t width) { return (width * 4u + 255u) & ~255u; }

}  // namespace ruvive::imgui
