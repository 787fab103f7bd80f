// Benchmark, in one run: the per-draw stereo uniform staging of a stereo frame (the eye block
// behind each uniform, and two full per-eye copies) against push_uniform of the same mono block
// in a mono frame. Each stereo figure is the time of push and stereo staging less the time of the
// push alone in the same stereo frame, so it measures the stereo staging itself.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gfx/frame_buffer_sizes.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/stereo_recording.hpp"

namespace {

using namespace ruvive::gfx;
using Clock = std::chrono::steady_clock;

constexpr int kDraws = 2000;
constexpr int kFrames = 100;
constexpr stereo_math::UniformLayout kLayout{16, 80, 1040, 1520, 2176, 2160, 0xFFFFFFFFu};

StereoFrameState stereo_view() {
  StereoFrameState s;
  s.valid = true;
  s.stereo = true;
  for (int i = 0; i < 2; ++i) {
    StereoEyeState& e = s.eyes[i];
    e.eye.width = 1440;
    e.eye.height = 1600;
    e.eye.projection = {1.2f, 0, i == 0 ? 0.1f : -0.1f, 0, 0, 1.1f, 0.05f, 0, 0, 0, -1, -0.1f, 0, 0, -1, 0};
    e.world_view = {1, 0, 0, i == 0 ? 0.032f : -0.032f, 0, 1, 0, 0, 0, 0, 1, 0};
    e.head_locked_view = e.visor_view = e.sky_view = e.world_view;
    e.quad_placements[0] = e.quad_placements[1] = e.world_view;
  }
  return s;
}

struct Frames {
  std::vector<uint8_t> memory[5];
  detail::FramePacket packet;
  Frames() {
    for (uint32_t k = 0; k < 5; ++k) {
      memory[k].assign(k == 1 ? size_t(kDraws) * 3 * 2560 + 65536 : 4096, 0);
      packet.windows[k].make_window(memory[k].data(), memory[k].size());
    }
  }
  void start() {
    for (uint32_t k = 0; k < 5; ++k) packet.windows[k].make_window(memory[k].data(), memory[k].size());
    start_frame_recording(packet, 0);
  }
  void end() {
    finish();
    recorder::end_frame();
    packet = detail::FramePacket{};
  }
};

}  // namespace

int main() {
  for (uint32_t k = 0; k < kStagingKinds; ++k) frame_buffer_sizes()->frameLimit[k] = 64u << 20;
  std::vector<std::vector<uint8_t>> blocks(kDraws, std::vector<uint8_t>(kLayout.size));
  const float perspective[16] = {1.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, -0.2f, 0, 0, -1, 0};
  for (int d = 0; d < kDraws; ++d) {
    for (size_t i = 0; i < blocks[d].size(); ++i) blocks[d][i] = uint8_t(d * 7 + i);
    std::memcpy(blocks[d].data() + kLayout.proj, perspective, sizeof perspective);
  }
  Frames frames;
  const StereoFrameState view = stereo_view();
  uint64_t sink = 0;
  // mode 0: mono push; 1: push in a stereo frame; 2: push and eye block; 3: push and two copies.
  auto run = [&](int mode) {
    set_stereo_view_for_tests(mode == 0 ? nullptr : &view);
    set_screen_texmtx_pair(mode == 3 ? 3 : 0xFF, 0);
    double total = 0;
    for (int f = 0; f < kFrames; ++f) {
      frames.start();
      set_draw_class(kClassWorld);
      set_screen_texmtx_pair(mode == 3 ? 3 : 0xFF, 0);
      const auto start = Clock::now();
      for (int d = 0; d < kDraws; ++d) {
        const uint64_t range = push_uniform(blocks[d].data(), kLayout.size);
        sink += range;
        if (mode >= 2) sink += stage_stereo_uniform(blocks[d].data(), range, kLayout);
      }
      total += std::chrono::duration<double>(Clock::now() - start).count();
      frames.end();
    }
    set_stereo_view_for_tests(nullptr);
    return total;
  };
  run(0);  // warm-up
  const double mono = run(0);
  const double push = run(1);
  const double block = run(2);
  const double copies = run(3);
  std::printf("stage_stereo_uniform per draw (%u-byte block) against push_uniform of the mono block: "
              "eye block %.2fx (goal <= 1.5x), two copies %.2fx (goal <= 4x)%s\n",
              kLayout.size, (block - push) / mono, (copies - push) / mono, sink == 1 ? " " : "");
  std::printf("  mono push %.1f ns, stereo push %.1f ns, push + eye block %.1f ns, push + two copies %.1f ns a draw\n",
              mono * 1e9 / (kFrames * kDraws), push * 1e9 / (kFrames * kDraws), block * 1e9 / (kFrames * kDraws),
              copies * 1e9 / (kFrames * kDraws));
  shutdown_recording();
  return 0;
}
