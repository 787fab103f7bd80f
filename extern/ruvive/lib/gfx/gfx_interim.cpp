#include "gfx/gfx_interim.hpp"

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "fifo.hpp"
#include "log.hpp"
#include "frame_encoding.hpp"
#include "render_worker.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx {
namespace {

constexpr LogModule kLog{"ruvive::gfx"};

struct FrameSlot {
  webgpu::Ref<WGPUCommandEncoder> encoder;
  detail::FramePacket packet;  // recorded on the main thread, replayed on the worker
};

std::unique_ptr<render_worker::SlotPool> g_frame_slots;
FrameSlot g_slots[kFrameSlots];
uint32_t g_current_slot = 0;
uint64_t g_frame_serial = 0;
std::atomic<uint32_t> g_frame_number{0};
std::atomic<bool> g_frame_in_progress{false};
std::atomic<uint64_t> g_frames_presented{0};
std::atomic<int64_t> g_last_recycle_ns{0};

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void process_device_events() {
  if (webgpu::gpu_instance) {
    wgpuInstanceProcessEvents(webgpu::gpu_instance);
  }
}

}  // namespace

void initialize() {
  render_worker::start();
  g_frame_slots = std::make_unique<render_worker::SlotPool>(kFrameSlots);
}

void shutdown() {
  render_worker::wait_idle();
  render_worker::stop();
  for (FrameSlot& slot : g_slots) {
    slot.encoder = nullptr;
    slot.packet = detail::FramePacket{};
  }
  if (g_frame_slots) {
    g_frame_slots->release_all();
  }
  g_frame_in_progress.store(false);
}

bool begin_frame() {
  if (!g_frame_slots) {
    return false;
  }
  std::optional<uint32_t> slot;
  while (!(slot = g_frame_slots->try_acquire())) {
    if (render_worker::is_idle()) {
      process_device_events();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  g_current_slot = *slot;
  g_slots[g_current_slot].packet = detail::FramePacket{};
  g_frame_in_progress.store(true);
  const uint64_t serial = ++g_frame_serial;
  render_worker::submit_frame_begin(serial, [index = *slot] {
    WGPUCommandEncoderDescriptor descriptor{};
    descriptor.label = {"Frame command encoder", WGPU_STRLEN};
    g_slots[index].encoder = webgpu::gpu_device
                                 ? webgpu::Ref<WGPUCommandEncoder>::adopt(
                                       wgpuDeviceCreateCommandEncoder(webgpu::gpu_device, &descriptor))
                                 : nullptr;
  });
  return true;
}

void end_frame(FrameEndClosure closure) {
  g_frame_number.fetch_add(1);
  g_frame_in_progress.store(false);
  const uint32_t index = g_current_slot;
  render_worker::submit_frame_end(g_frame_serial, [index, closure = std::move(closure)] {
    webgpu::Ref<WGPUCommandEncoder> encoder = std::move(g_slots[index].encoder);
    detail::FramePacket packet = std::move(g_slots[index].packet);
    if (encoder) {
      for (const Op& op : packet.ops) {
        encode_op(encoder, packet, op);
      }
    }
    if (closure) {
      closure(encoder.detach(), std::move(packet.after_submit));
    }
    g_frame_slots->release(index);
    process_device_events();
  });
}

bool push_encoder_task(uint32_t type, const void* payload, uint32_t size) {
  if (size > kEncoderTaskPayloadBytes) {
    return false;
  }
  if (find_encoder_task_type(type) == nullptr) {
    kLog.warn("push_encoder_task: unregistered encoder task type {:#x}", type);
    return false;
  }
  if (!g_frame_in_progress.load()) {
    return false;
  }
  // Work recorded directly keeps its place among the GX commands written before it.
  gx::fifo::publish();
  Op op;
  op.kind = Op::kEncoderTask;
  op.task = std::make_shared<EncoderTask>();
  op.task->type = type;
  op.task->size = size;
  if (size > 0) {
    std::memcpy(op.task->payload, payload, size);
  }
  g_slots[g_current_slot].packet.ops.push_back(std::move(op));
  return true;
}

uint32_t current_frame() { return g_frame_number.load(); }

bool frame_in_progress() { return g_frame_in_progress.load(); }

void note_frame_presented() { g_frames_presented.fetch_add(1); }

uint64_t frames_presented() { return g_frames_presented.load(); }

void end_of_frame_on_worker() {}

void release_recycled_memory() {
  const int64_t now = now_ns();
  if (now - g_last_recycle_ns.load() >= 1'000'000'000) {
    g_last_recycle_ns.store(now);
    if (webgpu::gpu_device) {
      dawn::native::ReduceMemoryUsage(webgpu::gpu_device);
    }
  }
}

void wait_worker_idle() { render_worker::wait_idle(); }

void track_texture_allocation(TextureAllocationSite& site, const WGPUTextureDescriptor& descriptor) {
  site.count.fetch_add(1);
  site.bytes.fetch_add(uint64_t{descriptor.size.width} * descriptor.size.height * descriptor.size.depthOrArrayLayers *
                       descriptor.sampleCount * 4);
}

}  // namespace ruvive::gfx

namespace ruvive::gx::texture {
void end_frame() {}
void prune_caches() {}
}  // namespace ruvive::gx::texture
