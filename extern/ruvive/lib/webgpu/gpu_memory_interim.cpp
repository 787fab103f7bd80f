#include "webgpu/gpu_memory_interim.hpp"

namespace ruvive::webgpu {

bool query_gpu_memory(std::uint64_t*, std::uint64_t*) { return false; }

}  // namespace ruvive::webgpu
