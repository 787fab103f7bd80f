// The multiview gate on fake device flags, the density-map report and surface creation without a
// window.
#include <gtest/gtest.h>

#include "tests/extern/ruvive/lib/kit_test_support.hpp"
#include "webgpu/gpu/gpu.hpp"
#include "webgpu/surface_gates.hpp"

namespace ruvive::webgpu {
namespace {

TEST(SurfaceGates, MultiviewUsable) {
  struct Case {
    bool device, preference;
    uint32_t w1, h1, w2, h2, samples;
    bool usable;
  };
  const Case cases[] = {
      {true, true, 1832, 1920, 1832, 1920, 1, true},  {true, true, 1832, 1920, 1832, 1920, 0, true},
      {true, true, 1832, 1920, 1832, 1920, 4, false}, {true, true, 1832, 1920, 1832, 1921, 1, false},
      {true, true, 1832, 1920, 1833, 1920, 1, false}, {false, true, 1832, 1920, 1832, 1920, 1, false},
      {true, false, 1832, 1920, 1832, 1920, 1, false},
  };
  const bool saved = gfx::has_multiview;
  for (const Case& c : cases) {
    gfx::has_multiview = c.device;
    set_multiview_preference(c.preference);
    EXPECT_EQ(multiview_preference(), c.preference);
    EXPECT_EQ(multiview_usable(c.w1, c.h1, c.w2, c.h2, c.samples), c.usable)
        << c.device << c.preference << " " << c.w1 << "x" << c.h1 << " " << c.w2 << "x" << c.h2 << " x" << c.samples;
  }
  gfx::has_multiview = saved;
  set_multiview_preference(false);
}

TEST(SurfaceGates, DensityMapsAreUnavailableAndWarnedOnlyWhenRequested) {
  testing::LogCapture log;
  request_fragment_density_maps(false);
  report_fragment_density_maps();
  EXPECT_TRUE(log.lines().empty());
  request_fragment_density_maps(true);
  report_fragment_density_maps();
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].module, "ruvive::webgpu::fdm");
  EXPECT_EQ(log.lines()[0].level, uint32_t{kLogWarning});
  EXPECT_EQ(log.lines()[0].text,
            "Fragment density maps: unavailable; this build links a Dawn without Skyharrow's patches "
            "(quest/Build-QuestDawn)");
  request_fragment_density_maps(false);
  EXPECT_FALSE(fdm_available());
  EXPECT_EQ(fdm_texel_size(), 0u);
  EXPECT_EQ(fdm_create_map(nullptr), nullptr);
  EXPECT_FALSE(fdm_ready());
  EXPECT_FALSE(fdm_attach(nullptr));
}

TEST(SurfaceGates, NoWindowNoSurface) {
  // The instance is never touched without a window: a bogus pointer is safe here.
  EXPECT_EQ(create_window_surface(reinterpret_cast<WGPUInstance>(0x1), nullptr, "Surface"), nullptr);
}

}  // namespace
}  // namespace ruvive::webgpu
