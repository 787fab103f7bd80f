#include "gfx/pipeline_refs.hpp"

#include <chrono>

#include "gfx/frame_recording.hpp"
#include "gfx/stereo_recording.hpp"
#include "render_worker.hpp"
#include "thread_phase.hpp"

namespace ruvive::gfx {

namespace {
constexpr ShaderType kClearPipelines = 0;
constexpr ShaderType kGxPipelines = 1;

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
ThreadPhase& slot(bool render_thread) { return render_thread ? render_thread_phase() : main_thread_phase(); }
}  // namespace

CompileScope::CompileScope(const char* label) : render_thread_(render_worker::on_worker_thread()) {
  ThreadPhase& phase = slot(render_thread_);
  saved_ = phase.text.load(std::memory_order_relaxed);
  phase.text.store(label, std::memory_order_relaxed);
  phase.since_ns.store(now_ns(), std::memory_order_relaxed);
}

CompileScope::~CompileScope() {
  ThreadPhase& phase = slot(render_thread_);
  phase.text.store(saved_, std::memory_order_relaxed);
  phase.since_ns.store(now_ns(), std::memory_order_relaxed);
}

PipelinePtr build_in_compile_scope(const PipelineCreator& build) {
  const CompileScope scope("compiling a GX pipeline");
  return build();
}

uint64_t request_gx_pipeline(const void* config, size_t size, PipelineCreator creator, bool urgent) {
  const uint64_t id = request_pipeline(
      kGxPipelines, config, size, [build = std::move(creator)] { return build_in_compile_scope(build); },
      urgent ? PipelineMode::Blocking : PipelineMode::Demand);
  return id;
}

uint64_t pipeline_ref(const clear::PipelineConfig& config) {
  return request_pipeline(
      kClearPipelines, &config, sizeof config, [copy = config] { return clear::create_pipeline(copy); },
      PipelineMode::Demand);
}

uint64_t multiview_clear_pipeline_ref(const clear::PipelineConfig& config) {
  if (!frame_recording_active() || !frame_renders_multiview()) return 0;
  clear::PipelineConfig copy = config;
  copy.multiview = 1;
  return pipeline_ref(copy);
}

void clear_draw_callback(const void* payload, WGPURenderPassEncoder pass, uint32_t target_width,
                         uint32_t target_height) {
  clear::draw(*static_cast<const clear::DrawPayload*>(payload), pass, target_width, target_height);
}

}  // namespace ruvive::gfx
