// The GPU test environment of this program (headless, no surfaces).
#include "tests/fixtures/gpu_device.hpp"

namespace {
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new ruvive::testing::GpuEnvironment);
}  // namespace
