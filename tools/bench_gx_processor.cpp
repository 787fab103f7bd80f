// Benchmark: the GX command processor on a synthetic frame (BP, CP and XF loads, many of them
// repeats, port commands for textures, arrays, draw tags and viewports, indexed matrix loads and
// draws) against a linear scan of the same bytes, in one run. Prints MB/s and commands per second
// of both, their ratio, and the frame's interpretation time as a share of a 16.7 ms frame.

#include <algorithm>
#include <cstdlib>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fifo.hpp"
#include "gx/command_processor.hpp"
#include "gx/gx_writer.hpp"

using namespace ruvive::gx;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Frame {
  std::vector<uint8_t> bytes;
  uint64_t commands = 0;
};

float g_matrices[64][12];
uint8_t g_positions[4096 * 12];
uint8_t g_textures[8][256];

// One frame as a world renderer would send it: per model a matrix, material state, texture
// binds and a few draws; per frame some port commands.
Frame build_frame(uint32_t models, bool draws) {
  fifo::init();
  uint64_t commands = 0;
  auto bp = [&](uint8_t id, uint32_t v) {
    write_bp(id, v);
    ++commands;
  };
  auto cp = [&](uint8_t r, uint32_t v) {
    write_cp(r, v);
    ++commands;
  };
  auto port = [&](uint16_t sub) {
    write_port(sub);
    ++commands;
  };
  // Frame start: viewport, scissor, arrays.
  port(GX_RUVIVE_SET_VIEWPORT);
  write_f32s<6>({0, 0, 640, 480, 0, 1});
  port(GX_RUVIVE_LOAD_ARRAYBASE + 0);  // positions
  write_ptr(g_positions);
  write_u32(sizeof g_positions);
  write_u8(1);
  port(GX_RUVIVE_LOAD_ARRAYBASE + 12);  // position matrix array
  write_ptr(g_matrices);
  write_u32(sizeof g_matrices);
  write_u8(1);
  cp(0xB0 + 12, 48);
  // Vertex layout: position direct XYZ f32, colour direct RGBA8, one texcoord direct ST s16.
  cp(0x50, 1u << 9 | 1u << 13);
  cp(0x60, 1u);
  cp(0x70, 1u | 4u << 1 | 1u << 13 | 5u << 14 | 1u << 21 | 3u << 22 | 8u << 25);
  constexpr uint32_t kVertexSize = 12 + 4 + 4;
  std::vector<uint8_t> vertices(kVertexSize * 48, 0x3F);
  for (uint32_t m = 0; m < models; ++m) {
    // Model matrix: half through XF directly, half through the indexed path.
    if (m & 1) {
      write_u8(GX_CMD_LOAD_INDX_A);
      write_u16(uint16_t(m & 63));
      write_u16(uint16_t(11 << 12 | 0));
      ++commands;
    } else {
      float mtx[12];
      for (int i = 0; i < 12; ++i) mtx[i] = float(m + i);
      write_xf(0, mtx);
      ++commands;
    }
    port(GX_RUVIVE_SET_DRAW_IDENTITY);
    write_u32s<3>({m, int32_t(m & 3) == 0 ? 0xFFFFFFFFu : m, 1});
    // Material: TEV, blend and depth state, mostly repeats from model to model.
    for (uint32_t s = 0; s < 2; ++s) {
      bp(uint8_t(0xC0 + 2 * s), 0x08FAF + (m % 3 == 0 ? s : 0));
      bp(uint8_t(0xC1 + 2 * s), 0x08FF0);
    }
    bp(0x28, 0x3C0 | (m & 1));
    bp(0x00, 0x10 | 1u << 10 | 2u << 14);
    bp(0x40, 0x17);
    bp(0x41, (m & 7) == 0 ? 0x4A1 : 0x018);
    bp(0xE0, 0x800000 | (m & 0xFF));
    bp(0xE1, 0x800000);
    bp(0xF3, 0x7 << 16 | 0x7 << 19);
    // Texture bind.
    port(GX_RUVIVE_LOAD_TEXTURE);
    write_u8(0);
    write_ptr(g_textures[m & 7]);
    write_u64(0);
    write_u32s<4>({64, 64, 6, 0});
    write_u8(0);
    write_u32s<2>({m & 7, 1});
    bp(0x80, 0x000000);
    bp(0x88, 0x00FC0FF | (m & 7));
    // Draws: a triangle strip and a quad batch.
    if (!draws) continue;
    for (int d = 0; d < 3; ++d) {
      write_u8(uint8_t(GX_TRIANGLESTRIP));
      write_u16(24);
      write_bytes(vertices.data(), kVertexSize * 24);
      ++commands;
    }
    write_u8(uint8_t(GX_QUADS));
    write_u16(48);
    write_bytes(vertices.data(), kVertexSize * 48);
    ++commands;
  }
  port(GX_RUVIVE_DRAW_SYNC);
  write_u16(1);
  Frame f;
  f.bytes.assign(fifo::g_writer.buffer, fifo::g_writer.buffer + fifo::write_offset());
  f.commands = commands;
  fifo::clear_buffer();
  return f;
}

// The cheapest pass that reads every byte: 64-bit words folded together.
uint64_t linear_scan(const std::vector<uint8_t>& bytes) {
  uint64_t acc = 0;
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, bytes.data() + i, 8);
    acc = (acc ^ w) * 0x9E3779B97F4A7C15ull;
  }
  for (; i < bytes.size(); ++i) acc = (acc ^ bytes[i]) * 0x9E3779B97F4A7C15ull;
  return acc;
}

struct Timing {
  double processor, scan;
};

Timing measure(const Frame& frame) {
  constexpr int kRounds = 60;
  reset_command_processor();
  interpret_commands(frame.bytes.data(), uint32_t(frame.bytes.size()));  // warm-up
  auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < kRounds; ++r) {
    const uint64_t result = interpret_commands(frame.bytes.data(), uint32_t(frame.bytes.size()));
    if (uint32_t(result) != frame.bytes.size()) {
      std::fprintf(stderr, "processor stopped early\n");
      std::exit(1);
    }
  }
  const double processor = seconds_since(start) / kRounds;
  volatile uint64_t sink = 0;
  start = std::chrono::steady_clock::now();
  for (int r = 0; r < kRounds; ++r) sink = sink + linear_scan(frame.bytes);
  return Timing{processor, seconds_since(start) / kRounds};
}

void report(const char* name, const Frame& frame) {
  const double megabytes = double(frame.bytes.size()) / (1024.0 * 1024.0);
  const Timing t = measure(frame);
  std::printf("%s: %.2f MiB, %llu commands\n", name, megabytes, static_cast<unsigned long long>(frame.commands));
  std::printf("  processor:   %8.3f ms/frame  %9.1f MB/s  %12.0f commands/s\n", t.processor * 1e3,
              megabytes / t.processor, double(frame.commands) / t.processor);
  std::printf("  linear scan: %8.3f ms/frame  %9.1f MB/s  (baseline)\n", t.scan * 1e3, megabytes / t.scan);
  std::printf("  ratio processor/scan: %.2f\n", t.processor / t.scan);
  std::printf("  share of a 16.7 ms frame: %.2f%% (goal: under 5%%)\n", t.processor * 1e3 / 16.7 * 100.0);
}

}  // namespace

int main() {
  for (uint32_t i = 0; i < sizeof g_positions; ++i) g_positions[i] = uint8_t(i);
  for (auto& m : g_matrices) std::fill(std::begin(m), std::end(m), 1.0f);
  std::printf("Draws are stepped over here (vertex size and bounds only); their submission is measured with the "
              "draw path.\n");
  report("frame mix (2000 models, 8000 draws)", build_frame(2000, true));
  report("state only (2000 models, no draws)", build_frame(2000, false));
  return 0;
}
