// The frame statistics for tuning the stereo renderer: every 600 frames four log lines sum up the
// frame just recorded and the average per-frame cost of recording, FIFO processing, encoding and
// uploading since the previous lines. The counters live with their owners; each group is read
// (and cleared) here through one reader.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "gfx/frame_packet.hpp"

namespace ruvive::gfx {

inline constexpr uint32_t kStatisticsInterval = 600;

// What one set of lines reports; the totals are over the interval, the pass figures and uploads
// are the frame's own.
struct FrameStatisticsInput {
  // Passes: all, EFB, per eye, foveated, eyes only, discarded; EFB copies, taken per eye.
  uint32_t passes[6] = {};
  uint32_t copies[2] = {};
  // This frame's draws, then world, head-locked, head-locked 2D, screen 2D, fullscreen, sky,
  // visor, skipped.
  uint32_t draws[9] = {};
  uint64_t eye_uniform_ns = 0, eye_uniform_count = 0;
  uint64_t fifo_ns = 0, fifo_bytes = 0, fifo_wait_ns = 0, fifo_drains = 0;
  uint64_t encode_ns = 0, submit_ns = 0;
  // The last frame's uploads: vertices, indices, uniforms, storage, textures (bytes).
  uint64_t uploads[5] = {};
  uint64_t native_draws = 0;
  // Processor cycles and counts: xf ticks, xf loads, bp ticks, bp loads, cp ticks, port ticks.
  uint64_t processor[6] = {};
  // Draw path: merged, pushed, vertex ticks, pipeline ticks, pipeline builds, bind-group ticks,
  // bind-group builds, cache misses, resolve ticks, uniform ticks, uniform builds, push ticks,
  // de-indexing ticks, de-indexed vertices.
  uint64_t draw_path[14] = {};
  // In-place display lists: calls, bytes, record bytes, de-indexed vertices, index bytes; the
  // geometry cache's hits and misses, then its entries and bytes now.
  uint64_t in_place[5] = {};
  uint64_t geometry[4] = {};
  double ticks_per_ns = 0.0;
  uint64_t join_failures[6] = {};
};

std::array<std::string, 4> format_frame_statistics(const FrameStatisticsInput& in);

// Called by finish after the frame's last pass was closed, while the switch is on: prints the
// lines at the first call and every 600th after it.
void frame_statistics(const detail::FramePacket& packet);
// Tests: the number of frames the statistics have seen (0: the next frame prints).
void reset_frame_statistics_for_tests(int calls = 0);

}  // namespace ruvive::gfx
