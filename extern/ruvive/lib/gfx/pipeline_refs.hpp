// Pipeline ids for recorded draws: a draw carries the id the pipeline manager hands out for its
// configuration, and a builder that makes the pipeline later on whatever thread the manager picks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/pipeline_manager.hpp"
#include "gx/efb_clear.hpp"

namespace ruvive::gfx {

// The id of a GX pipeline configuration (the whole record, copied into the builder by the
// caller's creator); urgent requests block until the pipeline is built.
uint64_t request_gx_pipeline(const void* config, size_t size, PipelineCreator creator, bool urgent);
// Runs a GX pipeline build inside a compile scope, so a watchdog report shows what the thread does.
PipelinePtr build_in_compile_scope(const PipelineCreator& build);

uint64_t pipeline_ref(const clear::PipelineConfig& config);
// The id of the config's multiview variant in a multiview stereo frame, else 0.
uint64_t multiview_clear_pipeline_ref(const clear::PipelineConfig& config);
// The draw callback of recorded clear draws: draws the clear over its rectangle on the target.
void clear_draw_callback(const void* payload, WGPURenderPassEncoder pass, uint32_t target_width,
                         uint32_t target_height);

// The compile scope: the activity slot of the current thread (the render worker's or the main
// thread's) shows the label while the scope is open.
class CompileScope {
 public:
  explicit CompileScope(const char* label);
  ~CompileScope();
  CompileScope(const CompileScope&) = delete;
  CompileScope& operator=(const CompileScope&) = delete;

 private:
  const char* saved_;
  bool render_thread_;
};

}  // namespace ruvive::gfx
