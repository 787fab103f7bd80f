#include "gfx/frame_statistics.hpp"

#include <x86intrin.h>

#include <atomic>
#include <chrono>

#include "fifo.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/op_submission.hpp"
#include "gfx/resources.hpp"
#include "gfx/stereo_recording.hpp"
#include "gx/command_processor.hpp"
#include "gx/draw_recording.hpp"
#include "gx/geometry_cache.hpp"
#include "log.hpp"

namespace ruvive::gfx {
namespace {

constexpr LogModule kLog{"ruvive::gfx::stats"};

// Recording thread only.
int g_calls = 0;
// The time-stamp counter and the nanosecond clock at the previous lines (0: not taken yet).
uint64_t g_last_ticks = 0;
uint64_t g_last_ns = 0;

uint64_t now_ns() {
  return uint64_t(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// ---- One reader per counter group ----------------------------------------------------------------

void read_passes(const detail::FramePacket& packet, FrameStatisticsInput& in) {
  for (const auto& pass : packet.passes) {
    if (!pass) continue;
    ++in.passes[0];
    if (pass->efb_pass) ++in.passes[1];
    if (pass->stereo) ++in.passes[2];
    if (pass->stereo && pass->foveated) ++in.passes[3];
    if (pass->stereo && pass->eyes_only) ++in.passes[4];
    if (pass->discardable) ++in.passes[5];
    if (pass->has_copy) ++in.copies[0];
  }
}

void read_draw_classes(FrameStatisticsInput& in) {
  static constexpr int kEntries[9] = {0, 1, 2, 7, 3, 4, 8, 13, 6};
  const detail::RecorderState& r = detail::recorder();
  for (int i = 0; i < 9; ++i) in.draws[i] = uint32_t(r.counters[kEntries[i]]);
}

void read_eye_uniforms(FrameStatisticsInput& in) {
  in.eye_uniform_ns = take_eye_uniform_nanoseconds();
  in.eye_uniform_count = take_eye_uniform_count();
}

void read_fifo(FrameStatisticsInput& in) {
  const gx::fifo::Stats s = gx::fifo::take_stats();
  in.fifo_ns = s.interpret_ns;
  in.fifo_bytes = s.interpreted_bytes;
  in.fifo_wait_ns = s.wait_ns;
  in.fifo_drains = s.publishes;
}

void read_render_worker(FrameStatisticsInput& in) {
  in.encode_ns = take_encode_time_ns();
  in.submit_ns = take_submit_time_ns();
}

void read_uploads(FrameStatisticsInput& in) {
  const FrameStats& s = *frame_stats();
  in.uploads[0] = s.vertexBytes;
  in.uploads[1] = s.indexBytes;
  in.uploads[2] = s.uniformBytes;
  in.uploads[3] = s.storageBytes;
  in.uploads[4] = s.textureUploadBytes;
}

void read_processor(FrameStatisticsInput& in) {
  const gx::ProcessorStats s = gx::take_processor_stats();
  const uint64_t values[6] = {s.xfTicks, s.xfLoads, s.bpTicks, s.bpLoads, s.cpTicks, s.portTicks};
  std::copy(values, values + 6, in.processor);
}

void read_draw_path(FrameStatisticsInput& in) {
  const gx::DrawFrameStats c = gx::take_draw_frame_stats();
  // merged, pushed, vertex, pipeline ticks and builds, bind-group ticks and builds, cache misses,
  // resolve ticks, uniform ticks and builds, push ticks, de-indexing ticks and vertices.
  const uint64_t values[14] = {c.mergedDraws,    c.pushedDraws,     c.vertexTicks,   c.pipelineTicks, c.pipelineBuilds,
                               c.bindGroupTicks, c.bindGroupBuilds, c.bindGroupMisses, c.resolveTicks,  c.uniformTicks,
                               c.uniformBuilds,  c.pushTicks,       c.deindexTicks,  c.deindexedVertices};
  std::copy(values, values + 14, in.draw_path);
  in.native_draws = c.nativeDraws;
  std::copy(c.joinFailures, c.joinFailures + 6, in.join_failures);
}

void read_geometry_cache(FrameStatisticsInput& in) {
  const gx::GeometryCacheCounters c = gx::take_geometry_cache_frame_stats();
  in.in_place[0] = c.inPlaceCalls;
  in.in_place[1] = c.inPlaceBytes;
  in.in_place[2] = c.inPlaceVertexBytes;
  in.in_place[3] = c.inPlaceVertices;
  in.in_place[4] = c.inPlaceIndexBytes;
  in.geometry[0] = c.hits;
  in.geometry[1] = c.misses;
  in.geometry[2] = c.entries;
  in.geometry[3] = c.bytesInUse;
}

void read_tick_rate(FrameStatisticsInput& in) {
  const uint64_t ticks = __rdtsc();
  const uint64_t ns = now_ns();
  in.ticks_per_ns = g_last_ns != 0 && ns > g_last_ns ? double(ticks - g_last_ticks) / double(ns - g_last_ns) : 0.0;
  g_last_ticks = ticks;
  g_last_ns = ns;
}

}  // namespace

std::array<std::string, 4> format_frame_statistics(const FrameStatisticsInput& in) {
  const auto ms = [](uint64_t ns) { return double(ns) / kStatisticsInterval / 1000000.0; };
  const auto per_frame = [](uint64_t n) { return n / kStatisticsInterval; };
  const auto kib = [](uint64_t bytes) { return bytes / (kStatisticsInterval * 1024); };
  const auto cycles = [&in](uint64_t ticks) {
    return in.ticks_per_ns > 0.0 ? double(ticks) / in.ticks_per_ns / kStatisticsInterval / 1000000.0 : 0.0;
  };
  std::array<std::string, 4> lines;
  lines[0] = fmt::format(
      "stereo frame: {} passes ({} EFB, {} replayed per eye, {} foveated, {} eyes only, {} discarded), {} EFB copies "
      "({} taken per eye), {} draws (world {}, head-locked {}, head-locked 2D {}, screen 2D {}, fullscreen {}, sky "
      "{}, visor {}, skipped {}), eye uniforms {:.2f} ms/frame ({} draws); per frame: fifo {:.2f} ms ({} KB), game "
      "waits for fifo {:.2f} ms ({} drains), encode {:.2f} ms, submit {:.2f} ms; uploads verts {} KB, indices {} KB, "
      "uniforms {} KB, storage {} KB, textures {} KB",
      in.passes[0], in.passes[1], in.passes[2], in.passes[3], in.passes[4], in.passes[5], in.copies[0], in.copies[1],
      in.draws[0], in.draws[1], in.draws[2], in.draws[3], in.draws[4], in.draws[5], in.draws[6], in.draws[7],
      in.draws[8], ms(in.eye_uniform_ns), per_frame(in.eye_uniform_count), ms(in.fifo_ns), kib(in.fifo_bytes),
      ms(in.fifo_wait_ns), per_frame(in.fifo_drains), ms(in.encode_ns), ms(in.submit_ns), in.uploads[0] >> 10,
      in.uploads[1] >> 10, in.uploads[2] >> 10, in.uploads[3] >> 10, in.uploads[4] >> 10);
  lines[1] = fmt::format("native vertex input: {} draws per frame", per_frame(in.native_draws));
  const uint64_t* p = in.processor;
  const uint64_t* d = in.draw_path;
  lines[2] = fmt::format(
      "fifo processor per frame: xf {:.2f} ms ({} loads), bp {:.2f} ms ({} loads), cp {:.2f} ms, ruvive {:.2f} ms; "
      "draws {} merged + {} pushed: verts {:.2f} ms, pipeline {:.2f} ms ({} builds), bind groups {:.2f} ms ({} builds, "
      "{} cache misses, resolve {:.2f} ms), uniform {:.2f} ms ({} builds), push {:.2f} ms; de-indexing {:.2f} ms ({} "
      "vertices); in-place dl {} calls ({} KB): {} KB of records ({} de-indexed vertices), {} KB of indices; geometry "
      "cache {} hits, {} misses ({} entries, {} MiB); tick {:.3f} GHz",
      cycles(p[0]), per_frame(p[1]), cycles(p[2]), per_frame(p[3]), cycles(p[4]), cycles(p[5]), per_frame(d[0]),
      per_frame(d[1]), cycles(d[2]), cycles(d[3]), per_frame(d[4]), cycles(d[5]), per_frame(d[6]), per_frame(d[7]),
      cycles(d[8]), cycles(d[9]), per_frame(d[10]), cycles(d[11]), cycles(d[12]), per_frame(d[13]),
      per_frame(in.in_place[0]), kib(in.in_place[1]), kib(in.in_place[2]), per_frame(in.in_place[3]),
      kib(in.in_place[4]), per_frame(in.geometry[0]), per_frame(in.geometry[1]), in.geometry[2], in.geometry[3] >> 20,
      in.ticks_per_ns);
  const uint64_t* j = in.join_failures;
  lines[3] = fmt::format(
      "new draws per frame, by what kept them from joining the last one: pipeline state {}, textures {}, uniform "
      "data {}, immediates {}, vertex format or primitive kind {}, no draw to join {}",
      per_frame(j[0]), per_frame(j[1]), per_frame(j[2]), per_frame(j[3]), per_frame(j[4]), per_frame(j[5]));
  return lines;
}

void frame_statistics(const detail::FramePacket& packet) {
  const int call = g_calls++;
  if (call % int(kStatisticsInterval) != 0) return;
  FrameStatisticsInput in;
  read_passes(packet, in);
  read_draw_classes(in);
  read_eye_uniforms(in);
  read_fifo(in);
  read_render_worker(in);
  read_uploads(in);
  read_processor(in);
  read_draw_path(in);
  read_geometry_cache(in);
  read_tick_rate(in);
  for (const std::string& line : format_frame_statistics(in)) kLog.info("{}", line);
}

void reset_frame_statistics_for_tests(int calls) { g_calls = calls; }

}  // namespace ruvive::gfx
