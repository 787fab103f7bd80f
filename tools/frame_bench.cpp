// Two costs of a frame, each as a ratio against a baseline doing the same work in the same run:
//  1. Draws handed over inside a frame: many small draws through the GX calls between the kit's
//     begin_frame and end_frame, each primitive kicked to the FIFO processor thread, against the
//     same calls recorded into a display list (the same bytes appended, no processor). Goal:
//     within 2.5x, and at most 0.25 ms of main-thread time per 1,000 draws. Both the elapsed
//     time and the main thread's own processor time are printed: on a shared machine the second
//     leaves out the time the thread waited for a core.
//  2. Staging uploads: writing each op's bytes into the mapped staging buffer, then encoding the
//     ops' copies and submitting them, against handing the same bytes over with plain queue
//     writes and a submit.
// Usage: frame_bench [draws] [ops] [rounds]. The kit runs headless on the null device; the upload
// part runs on the null device unless FRAME_BENCH_VULKAN=1 asks for the CPU Vulkan driver.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "fifo.hpp"
#include "frame_encoding.hpp"
#include "gx/gx.hpp"
#include "gx_vertex_stream.hpp"
#include "ruvive.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace {

namespace fifo = ruvive::gx::fifo;
namespace gfx = ruvive::gfx;
using ruvive::webgpu::Ref;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kVerticesPerSmallDraw = 24;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Processor time of the calling thread: on a loaded machine it leaves out the time the thread
// waited for a core.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void small_draws(uint32_t draws) {
  for (uint32_t i = 0; i < draws; ++i) bench::write_vertices(kVerticesPerSmallDraw, kVerticesPerSmallDraw);
}

// 1. The kit headless on the null device, with the real command processor on its thread.
void bench_draws(uint32_t draws, int rounds) {
  const std::string folder = (std::filesystem::temp_directory_path() / "frame_bench_user").string();
  std::filesystem::create_directories(folder);
  setenv("RUVIVE_HEADLESS", "1", 1);
  setenv("SDL_VIDEO_DRIVER", "offscreen", 0);  // a window without a display
  RuviveConfig config;
  config.applicationName = "frame_bench";
  config.userFolder = folder.c_str();
  config.cacheFolder = folder.c_str();
  ruvive::initialize(0, nullptr, config);
  GXInitialize(nullptr, 0);
  bench::set_layout();
  GXFlushState();

  const size_t list_capacity = (size_t{draws} * (3 + kVerticesPerSmallDraw * bench::kVertexBytes) + 64 + 31) & ~size_t{31};
  auto* list = static_cast<uint8_t*>(std::aligned_alloc(32, list_capacity));
  std::vector<double> in_frame, in_list, frame_end, frame_cpu, list_cpu;
  for (int r = 0; r < rounds + 1; ++r) {  // round 0 warms up (the FIFO grows to a frame's size)
    if (!ruvive::begin_frame()) {
      std::printf("draws: the kit did not begin a frame\n");
      break;
    }
    double cpu = thread_seconds();
    auto start = Clock::now();
    small_draws(draws);
    const double drawing = seconds_since(start);
    const double drawing_cpu = thread_seconds() - cpu;
    start = Clock::now();
    ruvive::end_frame();
    const double ending = seconds_since(start);

    GXOpenDisplayList(list, uint32_t(list_capacity));
    cpu = thread_seconds();
    start = Clock::now();
    small_draws(draws);
    const double listing = seconds_since(start);
    const double listing_cpu = thread_seconds() - cpu;
    if (GXCloseDisplayList() == 0) {
      std::printf("draws: the display list did not fit\n");
      break;
    }
    if (r == 0) continue;
    in_frame.push_back(drawing);
    frame_end.push_back(ending);
    in_list.push_back(listing);
    frame_cpu.push_back(drawing_cpu);
    list_cpu.push_back(listing_cpu);
  }
  std::free(list);
  ruvive::shutdown();
  if (in_frame.empty()) return;

  const double frame = median(in_frame), baseline = median(in_list), ending = median(frame_end);
  const double per_thousand = 1e3 / draws;
  std::printf("draws: %u draws of %u vertices per frame, median of %d rounds\n", draws, kVerticesPerSmallDraw, rounds);
  std::printf("  in a frame, kicked   %8.3f ms  %6.3f ms per 1,000 draws  %6.3f us per draw\n", frame * 1e3,
              frame * 1e3 * per_thousand, frame * 1e6 / draws);
  std::printf("  display list         %8.3f ms  %6.3f ms per 1,000 draws  %6.3f us per draw\n", baseline * 1e3,
              baseline * 1e3 * per_thousand, baseline * 1e6 / draws);
  std::printf("  main-thread processor time: in a frame %.3f ms, display list %.3f ms, ratio %.2f\n",
              median(frame_cpu) * 1e3, median(list_cpu) * 1e3, median(frame_cpu) / median(list_cpu));
  std::printf("  end_frame afterwards %8.3f ms (drains the processor, hands the frame to the render worker)\n",
              ending * 1e3);
  std::printf("ratio draws in a frame / same bytes with no processor: %.2f (goal 2.5 or less, 0.25 ms per 1,000)\n",
              frame / baseline);
}

Ref<WGPUBuffer> make_buffer(uint64_t size, WGPUBufferUsage usage, bool mapped = false) {
  WGPUBufferDescriptor descriptor{};
  descriptor.usage = usage;
  descriptor.size = size;
  descriptor.mappedAtCreation = mapped;
  return Ref<WGPUBuffer>::adopt(wgpuDeviceCreateBuffer(ruvive::webgpu::gpu_device, &descriptor));
}

void submit(WGPUCommandEncoder encoder) {
  auto commands = Ref<WGPUCommandBuffer>::adopt(wgpuCommandEncoderFinish(encoder, nullptr));
  const WGPUCommandBuffer buffer = commands;
  wgpuQueueSubmit(ruvive::webgpu::gpu_queue, 1, &buffer);
}

Ref<WGPUCommandEncoder> new_encoder() {
  return Ref<WGPUCommandEncoder>::adopt(wgpuDeviceCreateCommandEncoder(ruvive::webgpu::gpu_device, nullptr));
}

// Maps the staging buffer for writing again once the GPU is done with it.
bool map_for_writing(WGPUBuffer buffer, uint64_t size) {
  int state = 0;  // 0 waiting, 1 mapped, 2 failed
  WGPUBufferMapCallbackInfo info{};
  info.mode = WGPUCallbackMode_AllowProcessEvents;
  info.callback = [](WGPUMapAsyncStatus status, WGPUStringView, void* userdata, void*) {
    *static_cast<int*>(userdata) = status == WGPUMapAsyncStatus_Success ? 1 : 2;
  };
  info.userdata1 = &state;
  wgpuBufferMapAsync(buffer, WGPUMapMode_Write, 0, size_t(size), info);
  while (state == 0) wgpuInstanceProcessEvents(ruvive::webgpu::gpu_instance);
  return state == 1;
}

// 2. Both sides hand the same bytes, op by op, to the GPU queue and submit.
void bench_uploads(uint32_t ops, int rounds) {
  const bool vulkan = std::getenv("FRAME_BENCH_VULKAN") != nullptr;
  setenv("RUVIVE_HEADLESS", "1", 1);  // a device without a window or surface
  if (!ruvive::webgpu::initialize(vulkan ? RuviveBackend_Vulkan : RuviveBackend_Null, true)) {
    std::printf("uploads: no device\n");
    return;
  }
  constexpr uint32_t kBytesPerOp = 4096;  // vertex bytes each op depends on
  const uint64_t total = uint64_t{ops} * kBytesPerOp;
  for (uint32_t k = 0; k < gfx::kStagingKinds; ++k) {
    gfx::shared_buffer(gfx::StagingKind(k)) = make_buffer(total, WGPUBufferUsage_CopyDst | WGPUBufferUsage_Vertex);
  }
  gfx::FrameStaging staging;
  staging.buffer = make_buffer(total, WGPUBufferUsage_CopySrc | WGPUBufferUsage_MapWrite, true);
  staging.capacity[gfx::kStreamVertex] = uint32_t(total);
  std::vector<uint8_t> bytes(total);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);

  std::vector<double> staged, writes;
  for (int r = 0; r < rounds; ++r) {
    std::vector<gfx::Op> list(ops);
    for (uint32_t i = 0; i < ops; ++i) {
      list[i].kind = 99;  // uploads only: the cost under test
      list[i].marks.streams[gfx::kStreamVertex] = (i + 1) * kBytesPerOp;
    }
    gfx::detail::FramePacket packet;
    packet.staging = &staging;
    auto start = Clock::now();
    auto* mapped = static_cast<uint8_t*>(wgpuBufferGetMappedRange(staging.buffer, 0, size_t(total)));
    if (mapped == nullptr) {
      std::printf("uploads: the staging buffer is not mapped\n");
      break;
    }
    for (uint32_t i = 0; i < ops; ++i) {
      std::memcpy(mapped + size_t(i) * kBytesPerOp, bytes.data() + size_t(i) * kBytesPerOp, kBytesPerOp);
    }
    wgpuBufferUnmap(staging.buffer);
    auto encoder = new_encoder();
    for (const gfx::Op& op : list) gfx::encode_op(encoder, packet, op);
    submit(encoder);
    staged.push_back(seconds_since(start));

    start = Clock::now();
    for (uint32_t i = 0; i < ops; ++i) {
      wgpuQueueWriteBuffer(ruvive::webgpu::gpu_queue, gfx::shared_resources()->vertexBuffer, uint64_t{i} * kBytesPerOp,
                           bytes.data() + size_t(i) * kBytesPerOp, kBytesPerOp);
    }
    submit(new_encoder());
    writes.push_back(seconds_since(start));
    if (!map_for_writing(staging.buffer, total)) {
      std::printf("uploads: the staging buffer could not be mapped again\n");
      break;
    }
  }
  if (!staged.empty() && staged.size() == writes.size()) {
    const double a = median(staged), b = median(writes);
    std::printf("uploads: %u ops of %u bytes on the %s device, median of %zu rounds\n", ops, kBytesPerOp,
                vulkan ? "Vulkan" : "null", staged.size());
    std::printf("  staging writes + op encoding + submit  %8.3f ms  %6.2f us/op\n", a * 1e3, a * 1e6 / ops);
    std::printf("  queue writes + submit                  %8.3f ms  %6.2f us/op\n", b * 1e3, b * 1e6 / ops);
    std::printf("ratio staged uploads / plain queue writes: %.2f\n", a / b);
  }
  gfx::release_shared_buffers();
  staging.buffer = nullptr;
  ruvive::webgpu::shutdown();
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // the figures stay, whatever the kit does at its end
  const uint32_t draws = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 8000;
  const uint32_t ops = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 512;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 9;
  bench_uploads(ops, rounds);
  bench_draws(draws, rounds);
  return 0;
}
