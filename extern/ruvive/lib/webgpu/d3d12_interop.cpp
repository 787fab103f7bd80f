#include "webgpu/d3d12_interop.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "gfx/stereo_panel.hpp"
#include "log.hpp"

namespace ruvive::webgpu {
namespace {

constexpr LogModule kLog{"ruvive::d3d12_interop"};
constexpr auto kArmWait = std::chrono::milliseconds(20);
constexpr uint64_t kSignalFailed = ~uint64_t{0};
constexpr uint32_t kShutdownWaitMs = 5000;
constexpr uint32_t kPanelSlot = 2;

const char* const kIntermediateLabels[3] = {"OpenXR left eye intermediate", "OpenXR right eye intermediate",
                                             "OpenXR panel intermediate"};
const char* const kSharedTextureLabels[3] = {"OpenXR left eye shared texture", "OpenXR right eye shared texture",
                                              "OpenXR panel shared texture"};

D3D12InteropPlatform* g_platform_override = nullptr;

D3D12InteropPlatform& platform() {
  return g_platform_override != nullptr ? *g_platform_override : native_d3d12_interop_platform();
}

// A counted reference to an opaque platform object.
class Held {
 public:
  Held() = default;
  static Held adopt(void* object) {
    Held held;
    held.object_ = object;
    return held;
  }
  static Held retain(void* object) {
    if (object != nullptr) {
      platform().add_ref(object);
    }
    return adopt(object);
  }
  Held(const Held& other) : Held(retain(other.object_)) {}
  Held(Held&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Held& operator=(Held other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Held() { reset(); }
  void reset() {
    if (void* object = std::exchange(object_, nullptr)) {
      platform().release(object);
    }
  }
  void* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  void* object_ = nullptr;
};

struct Slot {
  Held intermediate;
  Held memory;
  Ref<WGPUTexture> texture;
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
  uint32_t dxgi_format = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool initialized = false;
  bool in_access = false;

  void clear() { *this = Slot{}; }
};

struct ArmedTarget {
  Held resource;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t dxgi_format = 0;
};

struct InFlightCopy {
  uint64_t fence_value = 0;
  Held list;
  Held intermediates[3];
  Held targets[3];
};

struct D3D12StereoBridge {
  std::mutex mutex;
  std::condition_variable armed_cv;
  Held device;
  Held queue;
  Held fence;
  Held shared_fence;
  Slot slots[3];
  ArmedTarget targets[3];
  uint32_t slot_list[3] = {};
  uint32_t slot_count = 0;
  std::vector<InFlightCopy> in_flight;
  StereoFrameDone done = nullptr;
  void* context = nullptr;
  uintptr_t armed_key = 0;
  uint64_t fence_counter = 0;
  uint64_t last_signalled = 0;
  uint32_t eye_count = 0;
  bool armed = false;
  bool copy_begun = false;
  bool never_submitted = true;

  ~D3D12StereoBridge();

  void disarm() {
    for (ArmedTarget& target : targets) {
      target = ArmedTarget{};
    }
    armed_key = 0;
    eye_count = 0;
    slot_count = 0;
    armed = false;
    copy_begun = false;
  }
  void report_and_disarm(bool success) {
    if (done != nullptr) {
      done(armed_key, success ? 1 : 0, context);
    }
    disarm();
  }
  void end_access_of_begun_slots() {
    for (uint32_t n = 0; n < slot_count; ++n) {
      Slot& slot = slots[slot_list[n]];
      if (slot.in_access) {
        bool initialized = slot.initialized;
        if (platform().end_access(slot.memory.get(), slot.texture, &initialized)) {
          slot.initialized = initialized;
        }
        slot.in_access = false;
      }
    }
  }
  void retire_finished() {
    if (!fence) {
      return;
    }
    const uint64_t completed = platform().fence_completed_value(fence.get());
    std::erase_if(in_flight, [&](const InFlightCopy& copy) {
      return copy.fence_value != kSignalFailed && copy.fence_value <= completed;
    });
  }
  bool wait_idle();
};

std::mutex g_bridge_mutex;
std::unique_ptr<D3D12StereoBridge> g_bridge;

D3D12StereoBridge* current_bridge() {
  const std::lock_guard lock(g_bridge_mutex);
  return g_bridge.get();
}

int dxgi_family(uint32_t format) {
  switch (format) {
    case 27:
    case 28:
    case 29:
      return 1;
    case 87:
    case 90:
    case 91:
      return 2;
    case 9:
    case 10:
      return 3;
    default:
      return 0;
  }
}

bool D3D12StereoBridge::wait_idle() {
  if (never_submitted) {
    return true;
  }
  if (!queue || !fence) {
    return in_flight.empty();
  }
  const uint64_t value = ++fence_counter;
  if (!platform().signal_fence(queue.get(), fence.get(), value)) {
    kLog.error("Could not signal a D3D12 queue-tail fence during stereo bridge shutdown");
    return false;
  }
  if (platform().fence_completed_value(fence.get()) >= value) {
    in_flight.clear();
    return true;
  }
  switch (platform().wait_fence(fence.get(), value, kShutdownWaitMs)) {
    case D3D12WaitResult::kSignalled:
      in_flight.clear();
      return true;
    case D3D12WaitResult::kNoEvent:
      kLog.error("Could not create the D3D12 stereo shutdown fence event");
      return false;
    case D3D12WaitResult::kTimedOut:
    default:
      kLog.error("Timed out waiting for the D3D12 stereo queue to become idle");
      return false;
  }
}

D3D12StereoBridge::~D3D12StereoBridge() {
  if (!never_submitted) {
    wait_idle();
  }
  in_flight.clear();
  for (ArmedTarget& target : targets) {
    target = ArmedTarget{};
  }
  for (Slot& slot : slots) {
    slot.clear();
  }
}

// Checks an armed target against its OpenXR image.
bool target_usable(const D3D12EyeTarget& target) {
  if (target.resource == nullptr || target.width == 0 || target.height == 0 || target.dxgi_format == 0) {
    return false;
  }
  D3D12ResourceDesc desc;
  if (!platform().describe(target.resource, &desc)) {
    return false;
  }
  return desc.dimension == kD3D12Texture2D && desc.width >= target.width && desc.height >= target.height &&
         desc.array_size == 1 && desc.mip_levels == 1 && desc.sample_count == 1 &&
         dxgi_formats_compatible(desc.format, target.dxgi_format);
}

// Makes the slot's shared intermediate match its source.
bool d3d12_stereo_intermediate(D3D12StereoBridge& bridge, uint32_t index, const gfx::StereoEyeRef& source) {
  Slot& slot = bridge.slots[index];
  const ArmedTarget& target = bridge.targets[index];
  const uint32_t dxgi = dxgi_format_of(source.format);
  if (dxgi == 0 || source.texture == nullptr || *source.texture == nullptr || source.extent.width != target.width ||
      source.extent.height != target.height || !dxgi_formats_compatible(dxgi, target.dxgi_format)) {
    kLog.error("Stereo image {} does not match its OpenXR D3D12 target", index);
    return false;
  }
  if (slot.texture && slot.width == source.extent.width && slot.height == source.extent.height &&
      slot.format == source.format) {
    return true;
  }
  if (slot.in_access) {
    return false;
  }
  slot.clear();
  Held resource = Held::adopt(platform().create_intermediate(bridge.device.get(), target.width, target.height, dxgi));
  if (!resource) {
    kLog.error("Could not create D3D12 stereo intermediate for eye {}", index);
    return false;
  }
  Held memory = Held::adopt(platform().import_texture_memory(resource.get(), kIntermediateLabels[index]));
  if (!memory) {
    kLog.error("Dawn rejected D3D12 stereo intermediate for eye {}", index);
    return false;
  }
  uint32_t width = 0;
  uint32_t height = 0;
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
  WGPUTextureUsage usage = WGPUTextureUsage_None;
  if (!platform().texture_memory_properties(memory.get(), &width, &height, &format, &usage) ||
      width != target.width || height != target.height || format != source.format ||
      (usage & WGPUTextureUsage_CopyDst) == 0) {
    kLog.error("Dawn reported incompatible D3D12 shared-texture properties for eye {}", index);
    return false;
  }
  WGPUTextureDescriptor descriptor{};
  descriptor.label = {kSharedTextureLabels[index], WGPU_STRLEN};
  descriptor.usage = WGPUTextureUsage_CopyDst;
  descriptor.dimension = WGPUTextureDimension_2D;
  descriptor.size = {target.width, target.height, 1};
  descriptor.format = source.format;
  descriptor.mipLevelCount = 1;
  descriptor.sampleCount = 1;
  auto texture = Ref<WGPUTexture>::adopt(platform().create_texture(memory.get(), descriptor));
  if (!texture) {
    kLog.error("Dawn could not wrap D3D12 stereo intermediate for eye {}", index);
    return false;
  }
  slot.intermediate = std::move(resource);
  slot.memory = std::move(memory);
  slot.texture = std::move(texture);
  slot.format = source.format;
  slot.dxgi_format = dxgi;
  slot.width = target.width;
  slot.height = target.height;
  return true;
}

}  // namespace

bool dxgi_formats_compatible(uint32_t a, uint32_t b) {
  const int family = dxgi_family(a);
  return family != 0 && family == dxgi_family(b);
}

uint32_t dxgi_format_of(WGPUTextureFormat format) {
  switch (format) {
    case WGPUTextureFormat_RGBA8Unorm:
      return 28;
    case WGPUTextureFormat_RGBA8UnormSrgb:
      return 29;
    case WGPUTextureFormat_BGRA8Unorm:
      return 87;
    case WGPUTextureFormat_BGRA8UnormSrgb:
      return 91;
    case WGPUTextureFormat_RGBA16Float:
      return 10;
    default:
      return kDxgiFormatNone;
  }
}

bool d3d12_stereo_enable(StereoFrameDone done, void* context) {
  if (done == nullptr || current_bridge() != nullptr) {
    return false;
  }
  void* device = nullptr;
  void* queue = nullptr;
  if (!platform().device_and_queue(&device, &queue)) {
    return false;
  }
  auto bridge = std::make_unique<D3D12StereoBridge>();
  bridge->device = Held::adopt(device);
  bridge->queue = Held::adopt(queue);
  bridge->done = done;
  bridge->context = context;
  if (!platform().has_feature(kFeatureSharedTextureMemoryD3D12Resource)) {
    kLog.error("Dawn device lacks SharedTextureMemoryD3D12Resource");
    return false;
  }
  bridge->fence = Held::adopt(platform().create_fence(device));
  if (!bridge->fence) {
    kLog.error("Could not create the D3D12 interop fence");
    return false;
  }
  if (platform().has_feature(kFeatureSharedFenceDxgiSharedHandle)) {
    bridge->shared_fence =
        Held::adopt(platform().import_fence(device, bridge->fence.get(), "Ruvive D3D12 stereo interop fence"));
  }
  if (!bridge->shared_fence) {
    kLog.warn("Dawn shared-fence import is unavailable; using same-queue ordering");
  }
  D3D12StereoBridge* raw = bridge.get();
  std::unique_ptr<D3D12StereoBridge> previous;
  {
    const std::lock_guard lock(g_bridge_mutex);
    previous = std::exchange(g_bridge, std::move(bridge));
  }
  gfx::set_xr_eye_hooks(d3d12_stereo_copy_in, d3d12_stereo_copy_out, raw);
  return true;
}

bool d3d12_stereo_arm(uintptr_t key, const D3D12EyeTarget* eyes, uint32_t eye_count, const D3D12EyeTarget* panel) {
  D3D12StereoBridge* bridge = current_bridge();
  if ((eye_count != 1 && eye_count != 2) || eyes == nullptr || key == 0 || bridge == nullptr) {
    return false;
  }
  const std::lock_guard lock(bridge->mutex);
  if (bridge->armed || bridge->copy_begun) {
    return false;
  }
  for (uint32_t i = 0; i < eye_count; ++i) {
    if (!target_usable(eyes[i])) {
      return false;
    }
  }
  if (panel != nullptr && !target_usable(*panel)) {
    return false;
  }
  bridge->disarm();
  const auto hold = [&](uint32_t index, const D3D12EyeTarget& target) {
    bridge->targets[index] = {Held::retain(target.resource), target.width, target.height, target.dxgi_format};
    bridge->slot_list[bridge->slot_count++] = index;
  };
  for (uint32_t i = 0; i < eye_count; ++i) {
    hold(i, eyes[i]);
  }
  if (panel != nullptr) {
    hold(kPanelSlot, *panel);
  }
  bridge->armed_key = key;
  bridge->eye_count = eye_count;
  bridge->armed = true;
  bridge->armed_cv.notify_all();
  return true;
}

bool d3d12_stereo_copy_in(WGPUCommandEncoder* frame_encoder, gfx::StereoFrameHandoff* handoff, void* context) {
  const WGPUCommandEncoder encoder = frame_encoder != nullptr ? *frame_encoder : nullptr;
  auto* bridge = static_cast<D3D12StereoBridge*>(context);
  if (bridge == nullptr || handoff == nullptr) {
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + kArmWait;
  std::unique_lock lock(bridge->mutex);
  if (!bridge->armed && !bridge->copy_begun) {
    bridge->armed_cv.wait_until(lock, deadline,
                                [&] { return bridge->armed && bridge->armed_key == handoff->packet_id; });
  }
  if (!bridge->armed || bridge->copy_begun || bridge->armed_key != handoff->packet_id) {
    return false;
  }
  bridge->retire_finished();

  gfx::StereoEyeRef sources[3];
  bool ok = true;
  for (uint32_t n = 0; ok && n < bridge->slot_count; ++n) {
    const uint32_t index = bridge->slot_list[n];
    if (index == kPanelSlot) {
      const ArmedTarget& target = bridge->targets[kPanelSlot];
      ok = gfx::panel_layer_for_frame(encoder, target.width, target.height, sources[index]);
    } else {
      sources[index] = handoff->eyes[index];
    }
    ok = ok && d3d12_stereo_intermediate(*bridge, index, sources[index]);
  }
  for (uint32_t n = 0; ok && n < bridge->slot_count; ++n) {
    const uint32_t index = bridge->slot_list[n];
    Slot& slot = bridge->slots[index];
    const bool wait = bridge->shared_fence && bridge->last_signalled != 0;
    if (!platform().begin_access(slot.memory.get(), slot.texture, slot.initialized,
                                 wait ? bridge->shared_fence.get() : nullptr, wait ? bridge->last_signalled : 0)) {
      kLog.error("Dawn BeginAccess failed for stereo eye {}", index);
      bridge->end_access_of_begun_slots();
      ok = false;
      break;
    }
    slot.in_access = true;
  }
  if (!ok) {
    bridge->report_and_disarm(false);
    return false;
  }
  for (uint32_t n = 0; n < bridge->slot_count; ++n) {
    const uint32_t index = bridge->slot_list[n];
    const Slot& slot = bridge->slots[index];
    WGPUTexelCopyTextureInfo from{};
    from.texture = *sources[index].texture;
    from.aspect = WGPUTextureAspect_All;
    WGPUTexelCopyTextureInfo to{};
    to.texture = slot.texture;
    to.aspect = WGPUTextureAspect_All;
    const WGPUExtent3D size{slot.width, slot.height, 1};
    wgpuCommandEncoderCopyTextureToTexture(encoder, &from, &to, &size);
  }
  bridge->copy_begun = true;
  return true;
}

void d3d12_stereo_copy_out(const gfx::StereoHandoverResult* result, void* context) {
  auto* bridge = static_cast<D3D12StereoBridge*>(context);
  if (bridge == nullptr || result == nullptr) {
    return;
  }
  const std::lock_guard lock(bridge->mutex);
  if (!bridge->armed || !bridge->copy_begun || bridge->armed_key != result->handoff.packet_id) {
    return;
  }
  bool ok = true;
  for (uint32_t n = 0; n < bridge->slot_count; ++n) {
    const uint32_t index = bridge->slot_list[n];
    Slot& slot = bridge->slots[index];
    if (!slot.in_access) {
      ok = false;
      continue;
    }
    bool initialized = slot.initialized;
    if (platform().end_access(slot.memory.get(), slot.texture, &initialized)) {
      slot.initialized = initialized;
    } else {
      kLog.error("Dawn EndAccess failed for stereo eye {}", index);
      ok = false;
    }
    slot.in_access = false;
  }
  Held list;
  if (ok) {
    list = Held::adopt(platform().create_copy_list(bridge->device.get()));
    if (!list) {
      kLog.error("Could not create the D3D12 stereo copy command list");
      ok = false;
    }
  }
  if (ok) {
    for (uint32_t n = 0; n < bridge->slot_count; ++n) {
      const uint32_t index = bridge->slot_list[n];
      platform().record_copy(list.get(), bridge->slots[index].intermediate.get(),
                             bridge->targets[index].resource.get(), bridge->slots[index].width,
                             bridge->slots[index].height);
    }
    if (!platform().close_copy_list(list.get())) {
      kLog.error("Could not close the D3D12 stereo copy command list");
      ok = false;
    }
  }
  if (ok) {
    platform().execute_copy_list(bridge->queue.get(), list.get());
    bridge->never_submitted = false;
    const uint64_t value = ++bridge->fence_counter;
    const bool signalled = platform().signal_fence(bridge->queue.get(), bridge->fence.get(), value);
    InFlightCopy copy;
    copy.fence_value = signalled ? value : kSignalFailed;
    copy.list = std::move(list);
    for (uint32_t i = 0; i < 3; ++i) {
      copy.intermediates[i] = bridge->slots[i].intermediate;
      copy.targets[i] = bridge->targets[i].resource;
    }
    bridge->in_flight.push_back(std::move(copy));
    if (signalled) {
      bridge->last_signalled = value;
    } else {
      kLog.error("Could not signal the D3D12 stereo copy fence");
      ok = false;
    }
  }
  bridge->report_and_disarm(ok);
}

bool d3d12_stereo_retire(void* const* resources, uint32_t count) {
  D3D12StereoBridge* bridge = current_bridge();
  if (bridge == nullptr) {
    return true;
  }
  if (resources == nullptr) {
    return false;
  }
  const std::lock_guard lock(bridge->mutex);
  if (bridge->armed) {
    return false;
  }
  bridge->retire_finished();
  for (const InFlightCopy& copy : bridge->in_flight) {
    for (const Held& target : copy.targets) {
      if (target && std::find(resources, resources + count, target.get()) != resources + count) {
        return bridge->wait_idle();
      }
    }
  }
  return true;
}

bool d3d12_stereo_cancel(uintptr_t key) {
  D3D12StereoBridge* bridge = current_bridge();
  if (bridge == nullptr || key == 0) {
    return false;
  }
  std::unique_lock lock(bridge->mutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    return false;
  }
  if (bridge->armed && !bridge->copy_begun && bridge->armed_key == key) {
    bridge->disarm();
    return true;
  }
  return false;
}

bool d3d12_stereo_shutdown() {
  D3D12StereoBridge* bridge = current_bridge();
  if (bridge == nullptr) {
    return true;
  }
  gfx::set_xr_eye_hooks(nullptr, nullptr, nullptr);
  {
    const std::lock_guard lock(bridge->mutex);
    if (bridge->armed) {
      if (bridge->copy_begun) {
        bridge->end_access_of_begun_slots();
      }
      bridge->report_and_disarm(false);
    }
  }
  bool idle;
  {
    const std::lock_guard lock(bridge->mutex);
    idle = bridge->wait_idle();
  }
  const std::lock_guard lock(g_bridge_mutex);
  if (!idle) {
    // The queue may still use the bridge's objects: they stay alive for the rest of the run.
    (void)g_bridge.release();
    return false;
  }
  g_bridge.reset();
  return true;
}

namespace detail {

void set_d3d12_interop_platform(D3D12InteropPlatform* replacement) { g_platform_override = replacement; }

D3D12BridgeView d3d12_bridge_view() {
  D3D12BridgeView view{};
  D3D12StereoBridge* bridge = current_bridge();
  if (bridge == nullptr) {
    return view;
  }
  const std::lock_guard lock(bridge->mutex);
  view.exists = true;
  view.armed = bridge->armed;
  view.copy_begun = bridge->copy_begun;
  view.never_submitted = bridge->never_submitted;
  view.has_shared_fence = static_cast<bool>(bridge->shared_fence);
  view.armed_key = bridge->armed_key;
  view.eye_count = bridge->eye_count;
  view.slot_count = bridge->slot_count;
  std::copy(bridge->slot_list, bridge->slot_list + 3, view.slots);
  view.in_flight = static_cast<uint32_t>(bridge->in_flight.size());
  view.last_signalled = bridge->last_signalled;
  for (uint32_t i = 0; i < 3; ++i) {
    view.slot_textures[i] = bridge->slots[i].texture;
  }
  return view;
}

}  // namespace detail
}  // namespace ruvive::webgpu
