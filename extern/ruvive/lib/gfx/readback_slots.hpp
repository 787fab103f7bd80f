// The mapping step shared by the read-back kinds (depth peek, EFB copy read-back): every slot
// whose copy was recorded (state 1) moves to mapping (state 2) under the kind's mutex, and then,
// outside it, its buffer gets an asynchronous read map whose callback may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "webgpu/gpu/handle.hpp"
#include "webgpu/wgpu_decls.h"

namespace ruvive::gfx {

// The name of a buffer-mapping status as log lines print it; empty for values past the last.
inline const char* map_status_name(WGPUMapAsyncStatus status) {
  switch (status) {
    case WGPUMapAsyncStatus_Success: return "Success";
    case WGPUMapAsyncStatus_CallbackCancelled: return "CallbackCancelled";
    case WGPUMapAsyncStatus_Error: return "Error";
    case WGPUMapAsyncStatus_Aborted: return "Aborted";
    default: return "";
  }
}

// `buffer` and `size` name the slot's read-back buffer and the bytes to map; `user` (slot index)
// gives the callback's first user pointer.
template <typename Slot, size_t N, typename User>
void map_recorded_slots(std::mutex& mutex, Slot (&slots)[N], webgpu::Ref<WGPUBuffer> Slot::*buffer,
                        uint64_t Slot::*size, WGPUBufferMapCallback callback, User user) {
  struct Pending {
    uint32_t index;
    webgpu::Ref<WGPUBuffer> buffer;
    uint64_t size;
  };
  Pending pending[N];
  uint32_t count = 0;
  {
    std::lock_guard lock(mutex);
    for (uint32_t i = 0; i < N; ++i) {
      if (slots[i].state != 1) continue;
      slots[i].state = 2;
      pending[count++] = {i, slots[i].*buffer, slots[i].*size};
    }
  }
  for (uint32_t k = 0; k < count; ++k) {
    WGPUBufferMapCallbackInfo info{};
    info.mode = WGPUCallbackMode_AllowSpontaneous;
    info.callback = callback;
    info.userdata1 = user(pending[k].index);
    wgpuBufferMapAsync(pending[k].buffer, WGPUMapMode_Read, 0, size_t(pending[k].size), info);
  }
}

}  // namespace ruvive::gfx
