#include "gfx/gfx.hpp"

#include "gfx/binding_cache.hpp"
#include "gfx/depth_peek.hpp"
#include "gfx/efb_copy.hpp"
#include "gfx/gpu_selftest.hpp"
#include "gfx/scan_peek.hpp"
#include "gfx/tex_copy_conv.hpp"
#include "gfx/tex_palette_conv.hpp"
#include "webgpu/gpu/gpu.hpp"
#include "gfx/frame_cycle.hpp"
#include "gfx/geometry_cache.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/pipeline_manager.hpp"
#include "frame_encoding.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/op_executor_interim.hpp"
#include "gfx/registries.hpp"
#include "gfx/render_effects_interim.hpp"
#include "gfx/texture_replacement_interim.hpp"
#include "gfx/resources.hpp"
#include "gx/pipeline_layouts.hpp"
#include "log.hpp"
#include "render_worker.hpp"

namespace ruvive::gfx {
namespace {
constexpr LogModule kLog{"ruvive::gfx"};
}  // namespace

void initialize() {
  reset_frame_counter(0);
  clear_frame_cycle_queues();
  render_worker::start();
  depth_peek::initialize();
  tex_copy_conv::initialize();
  tex_palette_conv::initialize();
  fetch_device_limits();
  size_frame_buffers();
  if (webgpu::has_device()) {
    create_shared_buffers();
    create_staging_buffers();
    create_bind_groups();
  }
  gx::initialize_pipeline_resources();
  geometry_cache::initialize();
  set_pipeline_lookup(lookup_built_pipeline);
  set_bind_group_lookup(lookup_bind_group);
  initialize_pipeline_cache();
}

void shutdown() {
  const RenderEveryCounters counters = render_every_counters();
  kLog.info(
      "RUVIVE_RENDER_EVERY: {} frames were rendered in full because they hold an EFB copy ({} of them a read-back), {} "
      "copies were skipped because their destination was fresh",
      counters.fullFrames, counters.readbackFrames, counters.skippedCopies);
  render_worker::wait_idle();
  render_worker::stop();
  shutdown_pipeline_cache();
  clear_frame_cycle_queues();
  efb_copy::shutdown();
  scan_peek::shutdown();
  drop_gpu_selftest_run();
  depth_peek::shutdown();
  tex_copy_conv::shutdown();
  tex_palette_conv::shutdown();
  render_effect_shutdowns();
  shutdown_texture_replacement();
  shutdown_binding_caches();
  clear_registries();
  geometry_cache::shutdown();
  release_shared_buffers();
  release_staging_buffers();
  reset_frame_slots();
  shutdown_recording();
  gx::shutdown_pipeline_resources();
  release_bind_groups();
  reset_frame_counter(kNoFrame);
  release_frame_pools();
}

}  // namespace ruvive::gfx
