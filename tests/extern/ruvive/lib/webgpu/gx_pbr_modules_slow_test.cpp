// Every PBR material kind with every flag variant compiles on the CPU driver, in a validation
// scope, in the storage, fetch-texture and storage-clamp forms (a few minutes on one core).
#include <gtest/gtest.h>

#include "gfx/gx_shader_module.hpp"
#include "gfx/gx_wgsl.hpp"
#include "tests/fixtures/gpu_device.hpp"
#include "tests/fixtures/gx_shader_configs.hpp"

namespace ruvive::gfx {
namespace {

// This program is built apart from the other GPU tests: it sets up the CPU driver, headless, itself.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new ruvive::testing::GpuEnvironment);

TEST(GxPbrModulesSlowTest, EveryKindAndVariantCompilesInEveryForm) {
  ASSERT_TRUE(ruvive::testing::ensure_gpu_device());
  const auto table = fixtures::pbr_shader_config_table(false);
  ASSERT_EQ(table.size(), 46u * 18u);
  for (const WgslOptions& options : {WgslOptions{false, false, false}, WgslOptions{true, false, false}, WgslOptions{false, true, false}}) {
    for (const auto& [name, config] : table) {
      const WgslResult r = generate_gx_wgsl(config, options);
      ASSERT_TRUE(r.ok()) << name << ": " << r.error;
      std::string error;
      ASSERT_TRUE(create_validated_shader_module(r.text, name, error)) << name << ": " << error;
    }
  }
}

}  // namespace
}  // namespace ruvive::gfx
