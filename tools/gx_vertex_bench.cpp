// Throughput of the GX vertex writers: vertices per second streamed through the writers into the
// FIFO (with a vertex layout set, so that the command processor decodes them as vertices when
// they are published after the timed part), against memcpy of the same bytes, in the same run.
// Goal: at least 0.5x. Usage: gx_vertex_bench [vertex count] [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fifo.hpp"
#include "gx/gx.hpp"
#include "gx_vertex_stream.hpp"

namespace {

using bench::kVertexBytes;
using bench::write_vertices;

namespace fifo = ruvive::gx::fifo;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const size_t vertices = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2000000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;

  fifo::init();
  GXInitialize(nullptr, 0);
  bench::set_layout();
  GXFlushState();
  fifo::publish();
  write_vertices(vertices);  // grows the FIFO once
  // The memcpy side copies exactly the bytes the writers produce (vertices and draw headers).
  const std::vector<uint8_t> source(fifo::g_writer.buffer, fifo::g_writer.buffer + fifo::write_offset());
  fifo::publish();
  std::vector<uint8_t> destination(source.size());

  double writers = 1e30, copy = 1e30;
  uint64_t sink = 0;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    write_vertices(vertices);
    writers = std::min(writers, seconds_since(start));
    if (fifo::write_offset() != source.size()) {
      std::fprintf(stderr, "the writers produced %u bytes, expected %zu\n", fifo::write_offset(), source.size());
      return 1;
    }
    sink += fifo::g_writer.buffer[fifo::write_offset() - 1];
    fifo::publish();  // untimed: the processor decodes the round

    start = Clock::now();
    std::memcpy(destination.data(), source.data(), source.size());
    copy = std::min(copy, seconds_since(start));
    sink += destination[destination.size() / 2];
  }
  fifo::shutdown();

  const double writer_rate = double(vertices) / writers, copy_rate = double(vertices) / copy;
  std::printf("gx vertex writers: %zu vertices of %zu bytes (%zu bytes with draw headers), best of %d rounds\n",
              vertices, kVertexBytes, source.size(), rounds);
  std::printf("  writers  %8.3f ms  %8.1f M vertices/s\n", writers * 1e3, writer_rate / 1e6);
  std::printf("  memcpy   %8.3f ms  %8.1f M vertices/s\n", copy * 1e3, copy_rate / 1e6);
  std::printf("ratio writer throughput / memcpy throughput: %.2f (goal 0.5 or more; checksum %llu)\n",
              writer_rate / copy_rate, (unsigned long long)sink);
  return 0;
}
