// Frame begin's side of the stereo path: the packet checks, the smoothed head pose, the yaw-only
// body frame and the choice of eye targets.
#include "gfx/stereo.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/frame_cycle.hpp"
#include "webgpu/surface_gates.hpp"
#include "gfx/stereo_recording.hpp"
#include "log.hpp"

namespace ruvive::gfx {
namespace {

constexpr LogModule kLog{"ruvive::stereo"};
constexpr float kDefaultDt = 1.0f / 60.0f;
constexpr float kMaxSmoothedDt = 0.25f;
constexpr float kFilterTimeConstant = 0.18f;

HeadPoseFilter g_filter;
uint64_t g_last_timestamp = 0;
uint64_t g_last_tag = 0;
std::atomic<uint32_t> g_throttle{0};

struct YawCache {
  bool valid = false;
  uint64_t tag = 0;
  uint64_t anchor = 0;
  Mat34 frame = kIdentity34;
};
YawCache g_yaw_cache;

float at(const Mat34& m, int r, int c) { return m[static_cast<size_t>(r * 4 + c)]; }
float& at(Mat34& m, int r, int c) { return m[static_cast<size_t>(r * 4 + c)]; }

bool finite_bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return (bits & 0x7FFFFFFFu) < 0x7F800000u;
}

template <size_t N>
bool all_finite(const std::array<float, N>& values) {
  return std::all_of(values.begin(), values.end(), finite_bits);
}

// −Rᵀt of a world-to-eye view: the eye's position in the world.
void eye_position(const Mat34& view, float out[3]) {
  for (int c = 0; c < 3; ++c) {
    out[c] = -(at(view, 0, c) * at(view, 0, 3) + at(view, 1, c) * at(view, 1, 3) + at(view, 2, c) * at(view, 2, 3));
  }
}

void fill_eye_records(StereoFrameState& state, float hud_offset_scale) {
  float mean[3];
  for (int r = 0; r < 3; ++r) {
    mean[r] = (at(state.eyes[0].eye.view, r, 3) + at(state.eyes[1].eye.view, r, 3)) * 0.5f;
  }
  for (StereoEyeState& eye : state.eyes) {
    eye.eye_offset = kIdentity34;
    eye.hud_eye_offset = kIdentity34;
    eye.view_rotation = eye.eye.view;
    for (int r = 0; r < 3; ++r) {
      const float offset = at(eye.eye.view, r, 3) - mean[r];
      at(eye.eye_offset, r, 3) = offset;
      at(eye.hud_eye_offset, r, 3) = offset * hud_offset_scale;
      at(eye.view_rotation, r, 3) = 0.0f;
    }
    eye.head_locked_view = Mat34{};
    eye.world_view = eye.eye.view;
    eye.visor_view = eye.head_locked_view;
    eye.sky_view = eye.view_rotation;
    eye.quad_placements[0] = eye.quad_placements[1] = eye.world_view;
  }
}

void fill_eye_outputs(StereoFrameState& state) {
  for (uint32_t i = 0; i < 2; ++i) {
    const stereo::EyeTarget& target = stereo::eye_target(i);
    const webgpu::TargetTexture& image = stereo::presentable_image(target);
    StereoEyeOutput& output = state.eye_outputs[i];
    output.texture = image.texture;
    output.view = image.view;
    output.extent = {target.width, target.height, 1};
    output.format = image.format;
    output.layer = target.layer;
  }
}

}  // namespace

// ---- Pose maths ---------------------------------------------------------------------------------

Mat34 compose(const Mat34& a, const Mat34& b) {
  Mat34 out{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      out[r * 4 + c] = at(a, r, 0) * at(b, 0, c) + at(a, r, 1) * at(b, 1, c) + at(a, r, 2) * at(b, 2, c);
    }
    at(out, r, 3) += at(a, r, 3);
  }
  return out;
}

Mat34 rigid_inverse(const Mat34& m) {
  Mat34 out{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      at(out, r, c) = at(m, c, r);
    }
  }
  float position[3];
  eye_position(m, position);
  for (int r = 0; r < 3; ++r) {
    at(out, r, 3) = position[r];
  }
  return out;
}

Mat34 centre_pose_from_eyes(const Mat34& left, const Mat34& right) {
  float z[3];
  float x[3];
  for (int c = 0; c < 3; ++c) {
    z[c] = (at(left, 2, c) + at(right, 2, c)) * 0.5f;
    x[c] = (at(left, 0, c) + at(right, 0, c)) * 0.5f;
  }
  const float z_length = std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
  if (z_length < 1e-6f) {
    return rigid_inverse(left);
  }
  for (float& v : z) {
    v /= z_length;
  }
  const float along = x[0] * z[0] + x[1] * z[1] + x[2] * z[2];
  for (int c = 0; c < 3; ++c) {
    x[c] -= along * z[c];
  }
  const float x_length = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
  if (x_length < 1e-6f) {
    return rigid_inverse(left);
  }
  for (float& v : x) {
    v /= x_length;
  }
  const float y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
  float left_position[3];
  float right_position[3];
  eye_position(left, left_position);
  eye_position(right, right_position);
  Mat34 out{};
  for (int r = 0; r < 3; ++r) {
    at(out, r, 0) = x[r];
    at(out, r, 1) = y[r];
    at(out, r, 2) = z[r];
    at(out, r, 3) = (left_position[r] + right_position[r]) * 0.5f;
  }
  return out;
}

Mat34 yaw_only_pose(const Mat34& pose) {
  float hx = at(pose, 0, 2);
  float hz = at(pose, 2, 2);
  if (std::sqrt(hx * hx + hz * hz) < 0.1f) {
    const float k = at(pose, 1, 2) > 0.0f ? 1.0f : -1.0f;
    hx = k * at(pose, 0, 1);
    hz = k * at(pose, 2, 1);
  } else {
    hx = -hx;
    hz = -hz;
  }
  const float c = std::sqrt(hx * hx + hz * hz);
  Mat34 out = kIdentity34;
  if (c >= 1e-6f) {
    out = {-hz / c, 0, -hx / c, 0, 0, 1, 0, 0, hx / c, 0, -hz / c, 0};
  }
  for (int r = 0; r < 3; ++r) {
    at(out, r, 3) = at(pose, r, 3);
  }
  return out;
}

Quat quat_from_rotation(const Mat34& m) {
  const float m00 = at(m, 0, 0), m11 = at(m, 1, 1), m22 = at(m, 2, 2);
  const float trace = m00 + m11 + m22;
  Quat q;
  if (trace > 0.0f) {
    const float s = std::sqrt(trace + 1.0f) * 2.0f;
    q.w = 0.25f * s;
    q.x = (at(m, 2, 1) - at(m, 1, 2)) / s;
    q.y = (at(m, 0, 2) - at(m, 2, 0)) / s;
    q.z = (at(m, 1, 0) - at(m, 0, 1)) / s;
  } else if (m00 > m11 && m00 > m22) {
    const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
    q.w = (at(m, 2, 1) - at(m, 1, 2)) / s;
    q.x = 0.25f * s;
    q.y = (at(m, 0, 1) + at(m, 1, 0)) / s;
    q.z = (at(m, 0, 2) + at(m, 2, 0)) / s;
  } else if (m11 > m22) {
    const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
    q.w = (at(m, 0, 2) - at(m, 2, 0)) / s;
    q.x = (at(m, 0, 1) + at(m, 1, 0)) / s;
    q.y = 0.25f * s;
    q.z = (at(m, 1, 2) + at(m, 2, 1)) / s;
  } else {
    const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
    q.w = (at(m, 1, 0) - at(m, 0, 1)) / s;
    q.x = (at(m, 0, 2) + at(m, 2, 0)) / s;
    q.y = (at(m, 1, 2) + at(m, 2, 1)) / s;
    q.z = 0.25f * s;
  }
  return q;
}

Mat34 rotation_from_quat(const Quat& q, float tx, float ty, float tz) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  return {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),     tx,
          2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),     ty,
          2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y), tz};
}

Mat34 HeadPoseFilter::update(const Mat34& target, float dt) {
  Quat q = quat_from_rotation(target);
  const float p[3] = {at(target, 0, 3), at(target, 1, 3), at(target, 2, 3)};
  if (dt >= 0.0f && dt <= kMaxSmoothedDt && initialised) {
    const float a = 1.0f - std::exp(dt / -kFilterTimeConstant);
    Quat& o = orientation;
    float dot = o.x * q.x + o.y * q.y + o.z * q.z + o.w * q.w;
    if (dot < 0.0f) {
      q = {-q.x, -q.y, -q.z, -q.w};
      dot = -dot;
    }
    dot = std::clamp(dot, 0.0f, 1.0f);
    float w0 = 1.0f - a;
    float w1 = a;
    if (dot < 0.9995f) {
      const float theta = std::acos(dot);
      const float sin_theta = std::sin(theta);
      w0 = std::sin((1.0f - a) * theta) / sin_theta;
      w1 = std::sin(a * theta) / sin_theta;
    }
    Quat r{w0 * o.x + w1 * q.x, w0 * o.y + w1 * q.y, w0 * o.z + w1 * q.z, w0 * o.w + w1 * q.w};
    const float length = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
    if (length > 0.0f) {
      r = {r.x / length, r.y / length, r.z / length, r.w / length};
    }
    orientation = r;
    for (int i = 0; i < 3; ++i) {
      position[i] += (p[i] - position[i]) * a;
    }
  } else {
    orientation = q;
    std::copy(p, p + 3, position);
    initialised = true;
  }
  return rotation_from_quat(orientation, position[0], position[1], position[2]);
}

// ---- Frame begin --------------------------------------------------------------------------------

void begin_stereo_frame(StereoFrameState& state, uint64_t frame_tag) {
  state = StereoFrameState{};
  const StereoPacketSource source = detail::packet_source();
  if (source == nullptr || detail::frame_hook() == nullptr) {
    return;
  }
  StereoPacket packet{};
  if (!source(current_frame(), &packet, detail::packet_source_context()) || packet.id == 0) {
    return;
  }
  if (packet.mode >= 2) {
    kLog.warn("Stereo packet {} has an unknown mode {}; dropped", packet.id, packet.mode);
    return;
  }
  for (uint32_t eye = 0; eye < 2; ++eye) {
    if (!all_finite(packet.eyes[eye].projection) || !all_finite(packet.eyes[eye].view)) {
      kLog.warn("Stereo packet {} eye {} is not finite; dropped", packet.id, eye);
      return;
    }
  }

  const StereoSettings settings = stereo_settings();
  state.valid = true;
  state.packet_id = packet.id;
  state.packet_tag = packet.tag;
  state.mode = packet.mode;
  state.hud_extent = settings.hud_distance * settings.hud_size;
  state.hud_size = settings.hud_size;
  state.hud_distance = settings.hud_distance;
  state.screen_half_width = settings.screen_half_width;
  state.screen_distance = settings.screen_distance;
  state.eyes[0].eye = packet.eyes[0];
  state.eyes[1].eye = packet.eyes[1];
  fill_eye_records(state, settings.hud_eye_offset_scale);

  if (packet.mode == kStereoModeFlat) {
    g_filter.initialised = false;
    g_last_timestamp = 0;
    g_yaw_cache.valid = false;
    return;
  }
  if (!settings.immersive_replay) {
    return;
  }
  if (frame_tag == ~uint64_t{0} || frame_tag != packet.tag) {
    if (detail::stereo_throttle_hit()) {
      kLog.info("Stereo packet {} tag {:#x} does not match frame tag {:#x}; shown as mono", packet.id, packet.tag,
                frame_tag);
    }
    return;
  }

  const Mat34& left_view = packet.eyes[0].view;
  const Mat34& right_view = packet.eyes[1].view;
  const Mat34 centre = centre_pose_from_eyes(left_view, right_view);
  if (packet.tag != g_last_tag) {
    g_filter.initialised = false;
  }
  float dt = kDefaultDt;
  if (g_last_timestamp != 0 && packet.timestamp >= g_last_timestamp) {
    dt = static_cast<float>(static_cast<double>(packet.timestamp - g_last_timestamp) * 1e-9);
  }
  const Mat34 smoothed = g_filter.update(centre, dt);
  for (StereoEyeState& eye : state.eyes) {
    eye.head_locked_view = compose(eye.eye.view, smoothed);
    eye.visor_view = eye.head_locked_view;
  }
  g_last_timestamp = packet.timestamp;
  g_last_tag = packet.tag;

  if (settings.yaw_only_body) {
    if (!g_yaw_cache.valid || g_yaw_cache.tag != packet.tag || g_yaw_cache.anchor != packet.anchor) {
      g_yaw_cache = {true, packet.tag, packet.anchor, yaw_only_pose(centre)};
    }
    for (StereoEyeState& eye : state.eyes) {
      eye.world_view = compose(eye.eye.view, g_yaw_cache.frame);
    }
  } else {
    g_yaw_cache.valid = false;
  }

  const StereoPacketEye& left = packet.eyes[0];
  const StereoPacketEye& right = packet.eyes[1];
  const bool multiview =
      webgpu::multiview_usable(left.width, left.height, right.width, right.height, webgpu::render_config.msaaSamples);
  // Eyes larger than the device's textures are shown as mono (warned once, not every frame).
  if (!stereo::eye_sizes_within_limit(left, right)) return;
  if (!stereo::ensure_eye_targets(state.eyes[0].eye, state.eyes[1].eye, multiview)) {
    kLog.warn("Stereo packet {} has no usable eye size ({}x{}, {}x{}); shown as mono", packet.id, left.width,
              left.height, right.width, right.height);
    return;
  }
  state.stereo = true;
  state.multiview = multiview;
  stereo::FoveationResult foveated = stereo::foveate_eyes(left, right, multiview);
  state.foveated = foveated.ok;
  if (foveated.ok) {
    state.foveation_map = std::move(foveated.both);
    state.left_foveation_map = std::move(foveated.left);
    state.right_foveation_map = std::move(foveated.right);
  }
  fill_eye_outputs(state);
}

// ---- Process-wide tracking ----------------------------------------------------------------------

void reset_stereo_tracking_for_tests() {
  g_filter = HeadPoseFilter{};
  g_last_timestamp = 0;
  g_last_tag = 0;
  g_yaw_cache = YawCache{};
  g_throttle.store(0);
}

const HeadPoseFilter& head_pose_filter() { return g_filter; }

namespace detail {
bool stereo_throttle_hit() { return g_throttle.fetch_add(1, std::memory_order_relaxed) % kThrottleEvery == 0; }
}  // namespace detail

}  // namespace ruvive::gfx
