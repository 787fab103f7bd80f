// Two costs of a frame, each as a ratio against a plain baseline measured in the same run:
//  1. GX FIFO appends per vertex (the GX vertex writers into the FIFO, handed to the processor
//     thread) against memcpy of the same bytes;
//  2. encoding a frame's ops with their staging uploads against writing the same bytes to the GPU
//     buffers with plain queue writes.
// Usage: frame_bench [vertices] [ops] [rounds]. The GPU part runs on the null device unless
// FRAME_BENCH_VULKAN=1 asks for the CPU Vulkan driver.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fifo.hpp"
#include "frame_encoding.hpp"
#include "gx/gx.hpp"
#include "gx_vertex_stream.hpp"
#include "gx/gx_vertex.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace {

using bench::kVertexBytes;
using bench::kVerticesPerDraw;
using bench::write_vertices;

namespace fifo = ruvive::gx::fifo;
namespace gfx = ruvive::gfx;
using ruvive::webgpu::Ref;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void bench_fifo(size_t vertices, int rounds) {
  fifo::set_interpreter([](const uint8_t*, uint32_t size) -> uint64_t { return size; });
  fifo::init();
  GXInitialize(nullptr, 0);
  GXFlushState();
  fifo::publish();
  fifo::begin_frame();  // primitives are kicked to the processor as in a frame
  write_vertices(vertices);  // grows the buffer once
  fifo::publish();
  const size_t bytes = vertices * kVertexBytes;
  std::vector<uint8_t> source(bytes, 0x5A), destination(bytes);
  double appends = 1e30, copy = 1e30;
  uint64_t sink = 0;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    write_vertices(vertices);
    fifo::publish();
    appends = std::min(appends, seconds_since(start));
    start = Clock::now();
    std::memcpy(destination.data(), source.data(), bytes);
    copy = std::min(copy, seconds_since(start));
    sink += destination[bytes / 2];
  }
  fifo::end_frame();
  fifo::shutdown();
  std::printf("FIFO appends: %zu vertices of %zu bytes, best of %d rounds\n", vertices, kVertexBytes, rounds);
  std::printf("  appends + publish %8.3f ms  %6.2f ns/vertex\n", appends * 1e3, appends * 1e9 / double(vertices));
  std::printf("  memcpy            %8.3f ms  %6.2f ns/vertex\n", copy * 1e3, copy * 1e9 / double(vertices));
  std::printf("ratio FIFO appends / memcpy: %.2f (checksum %llu)\n", appends / copy, (unsigned long long)sink);
}

Ref<WGPUBuffer> make_buffer(uint64_t size, WGPUBufferUsage usage) {
  WGPUBufferDescriptor descriptor{};
  descriptor.usage = usage;
  descriptor.size = size;
  return Ref<WGPUBuffer>::adopt(wgpuDeviceCreateBuffer(ruvive::webgpu::gpu_device, &descriptor));
}

void finish_and_submit(WGPUCommandEncoder encoder) {
  auto commands = Ref<WGPUCommandBuffer>::adopt(wgpuCommandEncoderFinish(encoder, nullptr));
  const WGPUCommandBuffer buffer = commands;
  wgpuQueueSubmit(ruvive::webgpu::gpu_queue, 1, &buffer);
}

void bench_encoding(uint32_t ops, int rounds) {
  const bool vulkan = std::getenv("FRAME_BENCH_VULKAN") != nullptr;
  setenv("RUVIVE_HEADLESS", "1", 1);  // a device without a window or surface
  if (!ruvive::webgpu::initialize(vulkan ? RuviveBackend_Vulkan : RuviveBackend_Null, true)) {
    std::printf("op encoding: no device\n");
    return;
  }
  constexpr uint32_t kBytesPerOp = 4096;  // vertex bytes each op depends on
  const uint64_t total = uint64_t{ops} * kBytesPerOp;
  for (uint32_t k = 0; k < gfx::kStagingKinds; ++k) {
    gfx::shared_buffer(gfx::StagingKind(k)) = make_buffer(total, WGPUBufferUsage_CopyDst | WGPUBufferUsage_Vertex);
  }
  gfx::FrameStaging staging;
  staging.buffer = make_buffer(total, WGPUBufferUsage_CopySrc | WGPUBufferUsage_MapWrite);
  staging.capacity[gfx::kStreamVertex] = uint32_t(total);
  std::vector<uint8_t> bytes(total, 0x33);

  double encoding = 1e30, writes = 1e30;
  for (int r = 0; r < rounds; ++r) {
    gfx::detail::FramePacket packet;
    packet.staging = &staging;
    std::vector<gfx::Op> list(ops);
    for (uint32_t i = 0; i < ops; ++i) {
      list[i].kind = 99;  // uploads only: the cost under test
      list[i].marks.streams[gfx::kStreamVertex] = (i + 1) * kBytesPerOp;
    }
    auto start = Clock::now();
    auto encoder = Ref<WGPUCommandEncoder>::adopt(wgpuDeviceCreateCommandEncoder(ruvive::webgpu::gpu_device, nullptr));
    for (const gfx::Op& op : list) gfx::encode_op(encoder, packet, op);
    finish_and_submit(encoder);
    encoding = std::min(encoding, seconds_since(start));

    start = Clock::now();
    for (uint32_t i = 0; i < ops; ++i) {
      wgpuQueueWriteBuffer(ruvive::webgpu::gpu_queue, gfx::shared_resources()->vertexBuffer, uint64_t{i} * kBytesPerOp,
                           bytes.data() + size_t(i) * kBytesPerOp, kBytesPerOp);
    }
    writes = std::min(writes, seconds_since(start));
    wgpuInstanceProcessEvents(ruvive::webgpu::gpu_instance);
  }
  std::printf("op encoding: %u ops of %u upload bytes on the %s device, best of %d rounds\n", ops, kBytesPerOp,
              vulkan ? "Vulkan" : "null", rounds);
  std::printf("  encode + submit  %8.3f ms  %6.2f us/op\n", encoding * 1e3, encoding * 1e6 / ops);
  std::printf("  queue writes     %8.3f ms  %6.2f us/op\n", writes * 1e3, writes * 1e6 / ops);
  std::printf("ratio op encoding / plain buffer writes: %.2f\n", encoding / writes);
  gfx::release_shared_buffers();
  staging.buffer = nullptr;
  ruvive::webgpu::shutdown();
}

}  // namespace

int main(int argc, char** argv) {
  const size_t vertices = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  const uint32_t ops = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 512;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  bench_fifo(vertices, rounds);
  bench_encoding(ops, rounds);
  return 0;
}
