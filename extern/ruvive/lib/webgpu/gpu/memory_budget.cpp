// The local video-memory budget comes from DXGI, which this platform does not have: the query
// always answers "unavailable" and writes nothing.
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::webgpu {

bool query_gpu_memory(uint64_t* budget, uint64_t* usage) {
  (void)budget;
  (void)usage;
  return false;
}

}  // namespace ruvive::webgpu
