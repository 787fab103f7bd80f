// The GPU test environment of this program (Mesa's CPU Vulkan driver, headless).
#include "tests/fixtures/gpu_device.hpp"

namespace {
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new ruvive::testing::GpuEnvironment);
}  // namespace
