#include "stereo.hpp"

namespace ruvive::gfx {
namespace {

StereoPacketSource g_packet_source = nullptr;
void* g_packet_context = nullptr;
StereoFrameHook g_frame_hook = nullptr;
StereoPostSubmitHook g_post_submit_hook = nullptr;
void* g_eye_context = nullptr;
std::atomic<uint32_t> g_mirror_mode{0};

}  // namespace

void set_xr_frame_hook(StereoPacketSource source, void* context) {
  g_packet_source = source;
  g_packet_context = source ? context : nullptr;
}

void set_xr_eye_hooks(StereoFrameHook frame_hook, StereoPostSubmitHook post_submit, void* context) {
  g_frame_hook = frame_hook;
  g_post_submit_hook = post_submit;
  g_eye_context = context;
}

bool xr_mirror_active() { return g_packet_source != nullptr && g_frame_hook != nullptr && g_mirror_mode.load() != 0; }
uint32_t xr_mirror_mode() { return g_mirror_mode.load(); }
bool xr_mirror_override() { return false; }
void set_xr_mirror_mode(uint32_t mode) { g_mirror_mode.store(mode); }

void reset_stereo() { set_xr_frame_hook(nullptr, nullptr); }

void begin_stereo_frame(StereoFrameState& state, uint64_t frame_tag) {
  (void)frame_tag;
  state = StereoFrameState{};
  if (g_packet_source == nullptr || g_frame_hook == nullptr) {
    return;
  }
  // Packets are taken only once the VR runtime drives this kit; until then every frame is flat.
}

StereoHandoverResult hand_over_stereo_frame(WGPUCommandEncoder encoder, const StereoFrameState& state,
                                            uint32_t frame_number, uint64_t frame_tag) {
  (void)encoder;
  (void)frame_number;
  (void)frame_tag;
  StereoHandoverResult result;
  if (!state.valid || g_frame_hook == nullptr) {
    return result;
  }
  return result;
}

void run_xr_post_submit_hook(const StereoHandoverResult& result) {
  if (g_post_submit_hook != nullptr && result.handed) {
    g_post_submit_hook(&result, g_eye_context);
  }
}

}  // namespace ruvive::gfx
