// The frame cycle between the recording main thread and the render worker: two frame slots, five
// mapped staging buffers whose regions become a frame's write windows, staging growth after a
// frame spilled, the kit-wide frame counter and the present-rate counter.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "gfx/frame_buffer_sizes.hpp"
#include "webgpu/gpu/handle.hpp"
#include "webgpu/wgpu_decls.h"

namespace ruvive::gfx {

inline constexpr uint32_t kFrameSlots = 2;
inline constexpr uint32_t kStagingBuffers = 5;
inline constexpr uint32_t kNoFrame = 0xFFFFFFFFu;

// Map states of a staging buffer.
inline constexpr uint32_t kUnmapped = 0;
inline constexpr uint32_t kMapRequested = 1;
inline constexpr uint32_t kMapped = 2;
inline constexpr uint32_t kMapFailed = 3;  // an Error status, judged by the main thread

// A frame's end-of-frame callbacks: run on the render worker after the frame's submit.
using AfterSubmitList = std::vector<std::function<void()>>;
// Runs on the render worker with the frame's command encoder (the end work keeps and releases
// it) and the end-of-frame callbacks; it replays, submits, presents and runs the callbacks.
using PresentFn = std::function<void(WGPUCommandEncoder& encoder, AfterSubmitList callbacks)>;

// Main thread. False when no staging buffer could be mapped (the caller skips the frame).
bool begin_frame();
void end_frame(PresentFn present);
uint32_t current_frame();

void note_staging_peak(StagingKind kind, uint64_t bytes);
webgpu::Ref<WGPUBuffer>* staging_buffer(uint32_t index);
uint32_t staging_map_state(uint32_t index);

// On the render worker: processes WebGPU events now; elsewhere queues one task for the worker.
void enqueue_process_events();
// Called by the present path once per frame, presented or not.
void note_present();
float frames_per_second();
uint64_t frames_presented();
void wait_render_worker_idle();

// Steps of gfx initialisation and shutdown, and of the buffer take-over.
void reset_frame_counter(uint32_t value);
void clear_frame_cycle_queues();
void create_staging_buffers();
void release_staging_buffers();
void reset_frame_slots();
void release_frame_pools();
void hold_all_staging_buffers();
void release_all_staging_buffers();

}  // namespace ruvive::gfx
