// The gfx layer's frame services in their smallest working form: the render worker's start and
// stop, two frame slots with a command encoder each, the frame-end hand-over, frame timing, and
// the texture accounting and cache hooks the device layer calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "webgpu/wgpu_decls.h"

namespace ruvive::gfx {

inline constexpr uint32_t kFrameSlots = 2;

// Work run on the render worker right after a frame's queue submit.
using AfterSubmitList = std::vector<std::function<void()>>;
// The frame-end closure: runs on the render worker with the frame's command encoder (the closure
// owns it from then on) and the after-submit work.
using FrameEndClosure = std::function<void(WGPUCommandEncoder encoder, AfterSubmitList after_submit)>;

void initialize();
void shutdown();
bool begin_frame();
void end_frame(FrameEndClosure closure);
// Records an encoder task into the frame being recorded (after publishing the FIFO, so it follows
// every GX command written before it); false for an unknown type, a payload over 160 bytes or
// outside a frame.
bool push_encoder_task(uint32_t type, const void* payload, uint32_t size);
uint32_t current_frame();
bool frame_in_progress();
void note_frame_presented();
uint64_t frames_presented();
void end_of_frame_on_worker();
void release_recycled_memory();
void wait_worker_idle();

// Texture-memory accounting of one allocation site.
struct TextureAllocationSite {
  const char* name;
  std::atomic<uint64_t> count{0};
  std::atomic<uint64_t> bytes{0};
};
void track_texture_allocation(TextureAllocationSite& site, const WGPUTextureDescriptor& descriptor);

}  // namespace ruvive::gfx

namespace ruvive::gx::texture {
void end_frame();
void prune_caches();
}  // namespace ruvive::gx::texture
