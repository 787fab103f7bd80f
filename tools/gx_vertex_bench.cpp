// Streams vertices through the GX vertex writers into the FIFO and compares the time with a
// memcpy of the same bytes. Usage: gx_vertex_bench [vertex count] [rounds]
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
using bench::kVerticesPerDraw;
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
  const size_t bytes = vertices * kVertexBytes;

  fifo::init();
  GXInitialize(nullptr, 0);
  GXFlushState();
  fifo::publish();
  write_vertices(vertices);  // grows the FIFO once
  fifo::publish();

  std::vector<uint8_t> source(bytes + 3 * (vertices / kVerticesPerDraw + 1));
  std::memcpy(source.data(), fifo::g_writer.buffer, std::min<size_t>(source.size(), fifo::g_writer.capacity));
  std::vector<uint8_t> destination(source.size());

  double writers = 1e30, copy = 1e30;
  uint64_t sink = 0;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    write_vertices(vertices);
    writers = std::min(writers, seconds_since(start));
    sink += fifo::g_writer.buffer[fifo::g_writer.write_offset - 1];
    fifo::publish();

    start = Clock::now();
    std::memcpy(destination.data(), source.data(), source.size());
    copy = std::min(copy, seconds_since(start));
    sink += destination[destination.size() / 2];
  }

  std::printf("gx vertex writers: %zu vertices of %zu bytes, best of %d rounds\n", vertices, kVertexBytes, rounds);
  std::printf("  writers  %8.3f ms  %8.1f MB/s\n", writers * 1e3, bytes / writers / 1e6);
  std::printf("  memcpy   %8.3f ms  %8.1f MB/s\n", copy * 1e3, bytes / copy / 1e6);
  std::printf("ratio writers / memcpy: %.2f (checksum %llu)\n", writers / copy, (unsigned long long)sink);
  return 0;
}
