// What the render worker's op executor keeps for itself in its least form: the geometry cache
// buffer and the bind-group variants it binds, the resident-buffer tracking of the texture layer,
// and the render-every mode's counters (nothing renders frames in full for copies yet).
#pragma once

#include <cstdint>

#include "webgpu/gpu/handle.hpp"
#include "webgpu/wgpu_decls.h"

namespace ruvive::gfx {

// The geometry cache buffer bound at vertex slot 0, the alternate group 0 and the default
// group 2 variants.
struct RecordingBuffers {
  webgpu::Ref<WGPUBuffer> geometry;
  webgpu::Ref<WGPUBindGroup> group0_alternate;
  webgpu::Ref<WGPUBindGroup> default_group2[4];
};
RecordingBuffers& recording_buffers();

// Written ranges of the vertex and storage buffers. Off unless a tracker is installed.
using ResidentRangeFn = void (*)(uint32_t stream, uint64_t lowest, uint64_t highest);
void set_resident_buffer_tracking(ResidentRangeFn tracker);
ResidentRangeFn resident_buffer_tracking();

// Frames rendered in full for an EFB copy, of them with a read-back, copies skipped because their
// destination was fresh.
struct RenderEveryCounters {
  uint32_t fullFrames = 0;
  uint32_t readbackFrames = 0;
  uint32_t skippedCopies = 0;
};
RenderEveryCounters render_every_counters();

}  // namespace ruvive::gfx
