// Speed of the GX draw path, each against a baseline doing the same work in the same run:
// - de-indexing a typical format (position f32 x 3 by 16-bit index, direct s16 normal, direct
//   RGBA8 colour) with convert_vertices, against memcpy of the output bytes and a generic byte
//   loop over the same plan (goal: faster than the loop, within 3x of memcpy);
// - handle_draw per joined draw (a run of identical quad commands) and per new draw, against
//   memcpy of the draw's vertex bytes;
// - a display list drawn from the geometry cache (a hit) against the same list run in place with
//   de-indexing (goal: at most 0.2x), for a position-and-colour vertex and a typical model vertex.
// Draws are recorded into a frame without a device, its staging windows on host memory as the frame
// cycle maps them (without windows every push would take the transient spill path). Usage: bench_draw_path [vertices] [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fifo.hpp"
#include "gfx/frame_recording.hpp"
#include "gx/command_processor.hpp"
#include "gx/draw_recording.hpp"
#include "gx/draw_submission.hpp"
#include "gx/geometry_cache.hpp"
#include "gx/gx.hpp"
#include "gx/processor_state.hpp"
#include "gx/vertex_conversion.hpp"
#include "tests/fixtures/gx_stream.hpp"

namespace {

// A frame as the frame cycle starts one: the five staging windows lie on mapped memory (host memory
// here, 8 MiB each), so pushes write straight into them as they do in the program.
void start_bench_frame(ruvive::gfx::detail::FramePacket& packet) {
  constexpr uint64_t kWindow = 8u << 20;
  static std::vector<uint8_t> mapped(5 * kWindow);
  packet = ruvive::gfx::detail::FramePacket{};
  for (int k = 0; k < 5; ++k) packet.windows[k].make_window(mapped.data() + k * kWindow, kWindow);
  ruvive::gfx::start_frame_recording(packet, 0);
}

using Clock = std::chrono::steady_clock;
using ruvive::gx::g_processorState;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

template <typename F>
double best_of(int rounds, F&& work) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    work();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

// The same plan run one byte at a time, with the bounds test per value.
void byte_loop(const ruvive::gx::VertexConversionPlan& plan, const uint8_t* source, uint32_t count, uint8_t* out) {
  for (uint32_t v = 0; v < count; ++v) {
    const uint8_t* in = source + size_t(v) * plan.sourceSize;
    uint8_t* dst = out + size_t(v) * plan.outputStride;
    for (uint32_t i = 0; i < plan.stepCount; ++i) {
      const ruvive::gx::AttributeCopy& s = plan.steps[i];
      const uint8_t* from = in + s.sourceOffset;
      if (s.indexSize != 0) {
        const uint32_t index = s.indexSize == 1 ? from[0] : uint32_t(from[0]) << 8 | from[1];
        const uint64_t at = (uint64_t(index) + s.baseIndex) * s.arrayStride;
        from = at + s.elementSize <= s.arraySize ? reinterpret_cast<const uint8_t*>(s.arrayAddress) + at : nullptr;
      }
      for (uint32_t b = 0; b < s.elementSize; ++b) dst[s.outputOffset + b] = from != nullptr ? from[b] : 0;
    }
  }
}

void bench_conversion(uint32_t count, int rounds) {
  ruvive::gx::ProcessorState& s = g_processorState;
  std::memset(s.vertexDescriptors, 0, sizeof s.vertexDescriptors);
  s.vertexDescriptors[9] = 3;   // position by 16-bit index
  s.vertexDescriptors[10] = 1;  // direct normal
  s.vertexDescriptors[11] = 1;  // direct colour
  auto& f = s.vertexFormats[0].attrs;
  f[9] = {1, 4, 0};   // XYZ f32
  f[10] = {0, 3, 0};  // XYZ s16
  f[11] = {1, 5, 0};  // RGBA8
  std::vector<uint8_t> positions(4096 * 12);
  for (size_t i = 0; i < positions.size(); ++i) positions[i] = uint8_t(i * 7);
  s.arrays[9] = {};
  s.arrays[9].data = reinterpret_cast<uintptr_t>(positions.data());
  s.arrays[9].size = uint32_t(positions.size());
  s.arrays[9].stride = 12;
  s.deindexVertices = 1;
  ruvive::gx::VertexConversionPlan plan;
  ruvive::gx::build_conversion_plan_into(plan, 0);
  std::vector<uint8_t> source(size_t(count) * plan.sourceSize);
  for (uint32_t v = 0; v < count; ++v) {
    uint8_t* at = source.data() + size_t(v) * plan.sourceSize;
    const uint32_t index = (v * 2654435761u) % 4096;
    at[0] = uint8_t(index >> 8);
    at[1] = uint8_t(index);
    for (uint32_t b = 2; b < plan.sourceSize; ++b) at[b] = uint8_t(v + b);
  }
  std::vector<uint8_t> out(size_t(count) * plan.outputStride), copy(out.size()), loop(out.size());
  const double convert = best_of(rounds, [&] { ruvive::gx::convert_vertices(plan, source.data(), count, out.data()); });
  const double memcpy_time = best_of(rounds, [&] { std::memcpy(copy.data(), out.data(), out.size()); });
  const double loop_time = best_of(rounds, [&] { byte_loop(plan, source.data(), count, loop.data()); });
  std::vector<uint8_t> check(out.size());
  ruvive::gx::convert_vertices(plan, source.data(), count, check.data());
  byte_loop(plan, source.data(), count, loop.data());
  for (uint32_t v = 0; v < count; ++v) {  // the bytes alignment skips are not written: compare values only
    for (uint32_t i = 0; i < plan.stepCount; ++i) {
      const size_t at = size_t(v) * plan.outputStride + plan.steps[i].outputOffset;
      if (std::memcmp(check.data() + at, loop.data() + at, plan.steps[i].elementSize) != 0) {
        std::fprintf(stderr, "convert_vertices and the byte loop disagree at vertex %u\n", v);
        std::exit(1);
      }
    }
  }
  s.deindexVertices = 0;
  std::printf("convert_vertices (%u vertices, %u -> %u bytes): %.3f ms; memcpy of the output %.3f ms (%.2fx); "
              "byte loop %.3f ms (%.2fx of the loop's time)\n",
              count, plan.sourceSize, plan.outputStride, convert * 1e3, memcpy_time * 1e3, convert / memcpy_time,
              loop_time * 1e3, convert / loop_time);
}

void bench_handle_draw(int rounds) {
  using fixtures::GxStream;
  namespace cp = ruvive::gx::command_processor;
  ruvive::gx::fifo::init();
  ruvive::gx::fifo::shutdown();
  ruvive::gx::reset_draw_state();
  GXInitialize(nullptr, 0);
  GXFlushState();
  ruvive::gx::fifo::publish();
  // Format 0: position XYZ f32 and colour RGBA8, 16 bytes a vertex.
  const std::vector<uint8_t> setup = GxStream().cp(0x50, 1u << 9 | 1u << 13).cp(0x60, 0).cp(0x70, 1 | 4u << 1 | 1u << 13 | 5u << 14);
  cp::process(setup.data(), uint32_t(setup.size()));
  constexpr int kDraws = 2000;
  const std::vector<uint8_t> quad(4 * 16, 0x3F);
  GxStream joined_stream;
  for (int i = 0; i < kDraws; ++i) joined_stream.draw(0x80, 0, 4, quad);
  // New draws: a matrix-index change between quads keeps the pipeline but ends every join.
  GxStream new_stream;
  for (int i = 0; i < kDraws; ++i) new_stream.cp(0x30, uint32_t(i & 1) * 3).draw(0x80, 0, 4, quad);
  const std::vector<uint8_t> joined = joined_stream, fresh = new_stream;
  ruvive::gfx::detail::FramePacket packet;
  const auto frame = [&](const std::vector<uint8_t>& stream) {
    start_bench_frame(packet);
    cp::process(stream.data(), uint32_t(stream.size()));
    ruvive::gfx::shutdown_recording();
  };
  frame(joined);  // builds the pipeline request and warms the buffers
  // The frame's own start and end are timed alone and taken off.
  const std::vector<uint8_t> empty;
  const double frame_time = best_of(rounds, [&] { frame(empty); });
  const double joined_time = std::max(0.0, best_of(rounds, [&] { frame(joined); }) - frame_time);
  const double new_time = std::max(0.0, best_of(rounds, [&] { frame(fresh); }) - frame_time);
  std::vector<uint8_t> destination(quad.size() * kDraws);
  const double copy = best_of(rounds, [&] {
    for (int i = 0; i < kDraws; ++i) std::memcpy(destination.data() + i * quad.size(), quad.data(), quad.size());
  });
  std::printf("handle_draw, %d quads of 64 bytes: joined %.1f ns a draw (%.1fx memcpy of its vertex bytes), new "
              "%.1f ns a draw (%.1fx); memcpy %.1f ns a draw\n",
              kDraws, joined_time / kDraws * 1e9, joined_time / copy, new_time / kDraws * 1e9, new_time / copy,
              copy / kDraws * 1e9);
  std::printf("(a frame's own start and end, taken off both: %.1f us)\n", frame_time * 1e6);
}


// One list format: the vertex descriptor and attribute words, the arrays and the bytes of one
// vertex for an index.
struct ListFormat {
  const char* name;
  uint32_t descriptor, descriptorHigh, attributes;
  uint32_t sourceSize;
};

void bench_cached_list(int rounds, const ListFormat& format) {
  using fixtures::GxStream;
  namespace cp = ruvive::gx::command_processor;
  ruvive::gx::reset_draw_state();
  ruvive::gx::set_geometry_cache_size_for_testing(uint64_t{64} << 20);
  // Positions (f32 x 3), normals (s16 x 3) and texture coordinates (f32 x 2), 4096 of each, by
  // 16-bit index; colours direct.
  std::vector<float> positions(4096 * 3), uvs(4096 * 2);
  std::vector<int16_t> normals(4096 * 3);
  for (size_t i = 0; i < positions.size(); ++i) positions[i] = float(i % 97);
  for (size_t i = 0; i < uvs.size(); ++i) uvs[i] = float(i % 13) / 13.0f;
  for (size_t i = 0; i < normals.size(); ++i) normals[i] = int16_t(i % 31);
  const std::vector<uint8_t> setup = GxStream()
                                         .cp(0x50, format.descriptor)
                                         .cp(0x60, format.descriptorHigh)
                                         .cp(0x70, format.attributes)
                                         .cp(0xB0, 12)
                                         .cp(0xB1, 6)
                                         .cp(0xB4, 8)
                                         .port(0x0010)
                                         .ptr(positions.data())
                                         .u32(uint32_t(positions.size() * 4))
                                         .u8(1)
                                         .port(0x0011)
                                         .ptr(normals.data())
                                         .u32(uint32_t(normals.size() * 2))
                                         .u8(1)
                                         .port(0x0014)
                                         .ptr(uvs.data())
                                         .u32(uint32_t(uvs.size() * 4))
                                         .u8(1);
  cp::process(setup.data(), uint32_t(setup.size()));
  g_processorState.deindexVertices = 1;
  // 128 strips of 64 vertices (8,192 vertices).
  GxStream list_stream;
  for (int strip = 0; strip < 128; ++strip) {
    std::vector<uint8_t> vertices;
    for (int v = 0; v < 64; ++v) {
      const uint16_t index = uint16_t((strip * 31 + v) % 4096);
      const uint8_t hi = uint8_t(index >> 8), lo = uint8_t(index);
      vertices.insert(vertices.end(), {hi, lo});
      if (format.sourceSize > 6) vertices.insert(vertices.end(), {hi, lo});
      vertices.insert(vertices.end(), {0x80, 0x40, 0x20, 0xFF});
      if (format.sourceSize > 6) vertices.insert(vertices.end(), {hi, lo});
    }
    list_stream.draw(0x98, 0, 64, vertices);
  }
  const std::vector<uint8_t> list = list_stream;
  const std::vector<uint8_t> cached = GxStream().port(0xF004).u32(1).ptr(list.data()).u32(uint32_t(list.size()));
  ruvive::gfx::detail::FramePacket packet;
  const auto frame = [&](const auto& work) {
    start_bench_frame(packet);
    work();
    ruvive::gfx::shutdown_recording();
  };
  const auto hit = [&] { cp::process(cached.data(), uint32_t(cached.size())); };
  const auto in_place = [&] {
    ruvive::gx::run_display_list_in_place(reinterpret_cast<uintptr_t>(list.data()), uint32_t(list.size()));
  };
  frame(hit);  // the miss: converts and uploads once
  frame(in_place);
  const auto before = ruvive::gx::geometry_cache_counters();
  const double empty = best_of(rounds, [&] { frame([] {}); });
  const double hit_time = std::max(0.0, best_of(rounds, [&] { frame(hit); }) - empty);
  const double place_time = std::max(0.0, best_of(rounds, [&] { frame(in_place); }) - empty);
  const auto after = ruvive::gx::geometry_cache_counters();
  std::printf("display list of 8192 vertices in 128 strips (%s): geometry-cache hit %.1f us, in place %.1f us "
              "(%.3fx; goal at most 0.2x; %llu hits)\n",
              format.name, hit_time * 1e6, place_time * 1e6, place_time > 0 ? hit_time / place_time : 0.0,
              static_cast<unsigned long long>(after.hits - before.hits));
  g_processorState.deindexVertices = 0;
  ruvive::gx::set_geometry_cache_size_for_testing(~uint64_t{0});
  ruvive::gx::reset_draw_state();
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t vertices = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 1000000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  bench_conversion(vertices, rounds);
  bench_handle_draw(rounds);
  // Position by index and a direct colour (16 output bytes a vertex); a typical model vertex with a
  // normal and a texture coordinate by index as well (32 output bytes).
  bench_cached_list(rounds, {"position, colour", 3u << 9 | 1u << 13, 0, 1 | 4u << 1 | 1u << 13 | 5u << 14, 6});
  bench_cached_list(rounds, {"position, normal, colour, uv", 3u << 9 | 3u << 11 | 1u << 13, 3,
                             1 | 4u << 1 | 3u << 10 | 1u << 13 | 5u << 14 | 1u << 21 | 4u << 22, 10});
  return 0;
}
