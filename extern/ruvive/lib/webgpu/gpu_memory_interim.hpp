#pragma once
// The GPU memory budget query in its least form: no adapter is pinned in this build, so the
// budget is never known. Replaced by the WebGPU device layer's own query.
#include <cstdint>

namespace ruvive::webgpu {

// True with both written when the pinned adapter's budget and usage are known.
bool query_gpu_memory(std::uint64_t* budget, std::uint64_t* usage);

}  // namespace ruvive::webgpu
