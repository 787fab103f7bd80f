// Frame begin's packet checks, the pose maths and the stereo hooks and settings, without a device:
// a packet that passes every check ends at the eye targets, which cannot be made here.
#include "gfx/stereo.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "log.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"

namespace ruvive::gfx {
namespace {

using ruvive::testing::LogCapture;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr uint64_t kTag = 0x5A17;
constexpr uint64_t kNoTag = ~uint64_t{0};

// A view looking down −Z from (x, 1.5, 0): world to eye is a translation by −position.
Mat34 eye_view(float x) { return {1, 0, 0, -x, 0, 1, 0, -1.5f, 0, 0, 1, 0}; }

StereoPacket good_packet(uint64_t id) {
  StereoPacket packet{};
  packet.id = id;
  packet.mode = kStereoModeStereo;
  packet.tag = kTag;
  packet.timestamp = 1'000'000'000;
  for (int i = 0; i < 2; ++i) {
    packet.eyes[i].width = 64;
    packet.eyes[i].height = 48;
    packet.eyes[i].projection[0] = 1.0f;
    packet.eyes[i].view = eye_view(i == 0 ? -0.03f : 0.03f);
  }
  return packet;
}

struct Source {
  std::function<bool(StereoPacket&)> fill;
  int calls = 0;
};

bool provide(uint32_t, StereoPacket* packet, void* context) {
  auto* source = static_cast<Source*>(context);
  ++source->calls;
  return source->fill(*packet);
}

bool accept_frame(WGPUCommandEncoder*, StereoFrameHandoff*, void*) { return true; }

class StereoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_stereo_tracking_for_tests();
    set_immersive_replay(true);
    set_yaw_only_body(false);
    set_hud_placement(1.0f, 1.0f);
    set_hud_eye_offset_scale(1.0f);
    set_screen_plane(0, 0, 0);
    set_xr_mirror_mode(0);
    set_xr_frame_hook(provide, &source_);
    set_xr_eye_hooks(accept_frame, nullptr, nullptr);
    send(good_packet(1));
  }
  void TearDown() override {
    set_xr_frame_hook(nullptr, nullptr);
    set_xr_eye_hooks(nullptr, nullptr, nullptr);
  }
  void send(const StereoPacket& packet) {
    source_.fill = [packet](StereoPacket& out) {
      out = packet;
      return true;
    };
  }
  StereoFrameState begin(uint64_t frame_tag = kTag) {
    StereoFrameState state;
    state.valid = true;  // overwritten whole
    begin_stereo_frame(state, frame_tag);
    return state;
  }

  Source source_;
};

void expect_no_packet_values(const StereoFrameState& state) {
  EXPECT_FALSE(state.valid);
  EXPECT_FALSE(state.stereo);
  EXPECT_FALSE(state.multiview);
  EXPECT_FALSE(state.foveated);
  EXPECT_FALSE(state.eyes_recorded);
  EXPECT_EQ(state.packet_id, 0u);
  EXPECT_EQ(state.packet_tag, kNoTag);
  EXPECT_EQ(state.mode, 1u);
  EXPECT_EQ(state.hud_extent, 1.0f);
  EXPECT_EQ(state.hud_distance, 1.0f);
  EXPECT_EQ(state.screen_half_width, 0.0f);
  EXPECT_EQ(state.eye_outputs[1].extent.width, 0u);
  EXPECT_EQ(state.eye_outputs[1].extent.height, 1u);
  EXPECT_EQ(state.eye_outputs[1].format, WGPUTextureFormat_Undefined);
}

struct PacketCase {
  const char* name;
  std::function<void(StereoPacket&)> change;
  uint64_t frame_tag;
  bool returns;
  bool valid;
  const char* message;  // null: no log line
  uint32_t level;
};

TEST_F(StereoTest, PacketTable) {
  const PacketCase cases[] = {
      {"source has nothing", nullptr, kTag, false, false, nullptr, 0},
      {"id 0", [](StereoPacket& p) { p.id = 0; }, kTag, true, false, nullptr, 0},
      {"mode 2", [](StereoPacket& p) { p.mode = 2; }, kTag, true, false,
       "Stereo packet 1 has an unknown mode 2; dropped", kLogWarning},
      {"mode all ones", [](StereoPacket& p) { p.mode = 0xFFFFFFFFu; }, kTag, true, false,
       "Stereo packet 1 has an unknown mode 4294967295; dropped", kLogWarning},
      {"NaN in the right view", [](StereoPacket& p) { p.eyes[1].view[7] = kNaN; }, kTag, true, false,
       "Stereo packet 1 eye 1 is not finite; dropped", kLogWarning},
      {"negative NaN in the left projection", [](StereoPacket& p) { p.eyes[0].projection[15] = -kNaN; }, kTag, true,
       false, "Stereo packet 1 eye 0 is not finite; dropped", kLogWarning},
      {"infinity in the right projection", [](StereoPacket& p) { p.eyes[1].projection[0] = -kInf; }, kTag, true,
       false, "Stereo packet 1 eye 1 is not finite; dropped", kLogWarning},
      {"largest finite float", [](StereoPacket& p) { p.eyes[0].view[0] = std::numeric_limits<float>::max(); },
       kTag, true, true, "has no usable eye size", kLogWarning},
      {"mode 1 shown flat", [](StereoPacket& p) { p.mode = 1; }, kTag, true, true, nullptr, 0},
      {"mode 1 with NaN", [](StereoPacket& p) { p.mode = 1, p.eyes[0].view[3] = kNaN; }, kTag, true, false,
       "eye 0 is not finite", kLogWarning},
      {"mismatched tag", [](StereoPacket& p) { p.tag = 0x77; }, kTag, true, true,
       "Stereo packet 1 tag 0x77 does not match frame tag 0x5a17; shown as mono", kLogInfo},
      {"untagged frame", nullptr, kNoTag, true, true,
       "Stereo packet 1 tag 0x5a17 does not match frame tag 0xffffffffffffffff; shown as mono", kLogInfo},
      {"no eye targets without a device", nullptr, kTag, true, true,
       "Stereo packet 1 has no usable eye size (64x48, 64x48); shown as mono", kLogWarning},
  };
  for (const PacketCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset_stereo_tracking_for_tests();
    StereoPacket packet = good_packet(1);
    if (c.change) {
      c.change(packet);
    }
    const bool returns = c.returns;
    source_.fill = [packet, returns](StereoPacket& out) {
      out = packet;
      return returns;
    };
    LogCapture capture;
    const StereoFrameState state = begin(c.frame_tag);
    EXPECT_EQ(state.valid, c.valid);
    EXPECT_FALSE(state.stereo);
    if (!c.valid) {
      expect_no_packet_values(state);
    } else {
      EXPECT_EQ(state.packet_id, 1u);
      EXPECT_EQ(state.packet_tag, packet.tag);
      EXPECT_EQ(state.mode, packet.mode);
    }
    const auto lines = capture.lines();
    if (c.message == nullptr) {
      EXPECT_TRUE(lines.empty()) << capture.all();
    } else {
      ASSERT_EQ(lines.size(), 1u) << capture.all();
      EXPECT_NE(lines[0].text.find(c.message), std::string::npos) << lines[0].text;
      EXPECT_EQ(lines[0].module, "ruvive::stereo");
      EXPECT_EQ(lines[0].level, c.level);
    }
  }
}

TEST_F(StereoTest, TheSourceZeroesNothingItselfTheKitDoes) {
  source_.fill = [](StereoPacket& out) {
    EXPECT_EQ(out.id, 0u);
    EXPECT_EQ(out.eyes[1].view[11], 0.0f);
    return false;
  };
  begin();
  EXPECT_EQ(source_.calls, 1);
}

TEST_F(StereoTest, NothingIsAskedUntilBothHooksAreInstalled) {
  set_xr_eye_hooks(nullptr, nullptr, nullptr);
  expect_no_packet_values(begin());
  EXPECT_EQ(source_.calls, 0);
  set_xr_eye_hooks(accept_frame, nullptr, nullptr);
  set_xr_frame_hook(nullptr, nullptr);
  expect_no_packet_values(begin());
  EXPECT_EQ(source_.calls, 0);
}

TEST_F(StereoTest, UntaggedFramesAreLoggedEvery120th) {
  LogCapture capture;
  for (int i = 0; i < 241; ++i) {
    const StereoFrameState state = begin(kNoTag);
    EXPECT_TRUE(state.valid);
    EXPECT_FALSE(state.stereo);
  }
  EXPECT_EQ(capture.count("does not match frame tag"), 3);
}

TEST_F(StereoTest, EyeRecordsAndSettingsValues) {
  set_hud_placement(2.0f, 3.0f);
  set_hud_eye_offset_scale(0.5f);
  set_screen_plane(4.0f, 5.0f, 2.0f);
  StereoPacket packet = good_packet(9);
  packet.mode = 1;
  packet.eyes[0].view = {0, 0, 1, 0.1f, 0, 1, 0, 0.2f, -1, 0, 0, 0.3f};
  packet.eyes[1].view = {0, 0, 1, 0.3f, 0, 1, 0, 0.2f, -1, 0, 0, 0.5f};
  send(packet);
  const StereoFrameState state = begin();
  ASSERT_TRUE(state.valid);
  EXPECT_FLOAT_EQ(state.hud_extent, 6.0f);
  EXPECT_FLOAT_EQ(state.hud_distance, 3.0f);
  EXPECT_FLOAT_EQ(state.screen_half_width, 4.0f);
  EXPECT_FLOAT_EQ(state.screen_distance, 10.0f);
  const StereoEyeState& left = state.eyes[0];
  // Identity rotation; translation = this eye's minus the mean of both: (−0.1, 0, −0.1).
  const Mat34 offset{1, 0, 0, -0.1f, 0, 1, 0, 0, 0, 0, 1, -0.1f};
  const Mat34 hud{1, 0, 0, -0.05f, 0, 1, 0, 0, 0, 0, 1, -0.05f};
  const Mat34 rotation{0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0};
  for (int i = 0; i < 12; ++i) {
    EXPECT_NEAR(left.eye_offset[i], offset[i], 1e-6f) << i;
    EXPECT_NEAR(left.hud_eye_offset[i], hud[i], 1e-6f) << i;
    EXPECT_EQ(left.view_rotation[i], rotation[i]) << i;
    EXPECT_EQ(left.world_view[i], packet.eyes[0].view[i]) << i;
    EXPECT_EQ(left.head_locked_view[i], 0.0f) << i;  // flat frame
  }
  EXPECT_NEAR(state.eyes[1].eye_offset[3], 0.1f, 1e-6f);
  EXPECT_EQ(left.eye.width, 64u);
}

TEST_F(StereoTest, FilterSmoothsConsecutivePacketsAndResetsOnGapsModeOneAndTagChange) {
  StereoPacket packet = good_packet(1);
  send(packet);
  begin();
  EXPECT_TRUE(head_pose_filter().initialised);
  EXPECT_NEAR(head_pose_filter().position[0], 0.0f, 1e-6f);

  // 11 ms later the head moved 1 m along x: the filter follows by a = 1 − exp(−dt/0.18).
  packet.id = 2;
  packet.timestamp += 11'000'000;
  packet.eyes[0].view = eye_view(0.97f);
  packet.eyes[1].view = eye_view(1.03f);
  send(packet);
  begin();
  const float a = 1.0f - std::exp(-0.011f / 0.18f);
  EXPECT_NEAR(head_pose_filter().position[0], a, 1e-5f);

  // A timestamp going backwards uses 1/60 s.
  packet.id = 3;
  packet.timestamp -= 5'000'000;
  packet.eyes[0].view = eye_view(1.97f);
  packet.eyes[1].view = eye_view(2.03f);
  send(packet);
  const float before = head_pose_filter().position[0];
  begin();
  const float b = 1.0f - std::exp(-(1.0f / 60.0f) / 0.18f);
  EXPECT_NEAR(head_pose_filter().position[0], before + (2.0f - before) * b, 1e-5f);

  // 300 ms later: no smoothing, the filter takes the pose.
  packet.id = 4;
  packet.timestamp += 300'000'000;
  packet.eyes[0].view = eye_view(4.97f);
  packet.eyes[1].view = eye_view(5.03f);
  send(packet);
  begin();
  EXPECT_NEAR(head_pose_filter().position[0], 5.0f, 1e-5f);

  // A mode-1 packet resets; the next stereo packet starts afresh.
  packet.id = 5;
  packet.mode = 1;
  send(packet);
  begin();
  EXPECT_FALSE(head_pose_filter().initialised);
  packet.id = 6;
  packet.mode = 0;
  packet.timestamp += 1'000'000;
  packet.eyes[0].view = eye_view(6.97f);
  packet.eyes[1].view = eye_view(7.03f);
  send(packet);
  begin();
  EXPECT_NEAR(head_pose_filter().position[0], 7.0f, 1e-5f);

  // Another tag for the same frame tag resets too.
  packet.id = 7;
  packet.tag = 0x99;
  packet.timestamp += 1'000'000;
  packet.eyes[0].view = eye_view(8.97f);
  packet.eyes[1].view = eye_view(9.03f);
  send(packet);
  begin(0x99);
  EXPECT_NEAR(head_pose_filter().position[0], 9.0f, 1e-5f);
}

TEST_F(StereoTest, YawOnlyBodyFrameIsCachedPerTagAndAnchor) {
  set_yaw_only_body(true);
  StereoPacket packet = good_packet(1);
  // Head turned 90° to the left (looking down −X) at (2, 1.5, 3): the view's rotation rows are
  // the head's axes, its forward row (0,0,1) in eye space is world +X.
  packet.eyes[0].view = {0, 0, 1, -3, 0, 1, 0, -1.5f, -1, 0, 0, 2};
  packet.eyes[1].view = packet.eyes[0].view;
  packet.anchor = 1;
  send(packet);
  const StereoFrameState first = begin();
  // world_view = view ∘ yaw frame; the yaw frame equals the head pose here, so world_view is the
  // identity rotation with zero translation.
  for (int i = 0; i < 12; ++i) {
    EXPECT_NEAR(first.eyes[0].world_view[i], kIdentity34[i], 1e-5f) << i;
  }
  // The same (tag, anchor): the cached frame stays even though the head moved.
  packet.id = 2;
  packet.eyes[0].view[3] = -4;
  packet.eyes[1].view[3] = -4;
  send(packet);
  const StereoFrameState second = begin();
  EXPECT_NEAR(second.eyes[0].world_view[3], -1.0f, 1e-5f);
  // A new anchor recomputes it.
  packet.id = 3;
  packet.anchor = 2;
  send(packet);
  const StereoFrameState third = begin();
  EXPECT_NEAR(third.eyes[0].world_view[3], 0.0f, 1e-5f);
}

void expect_matrix_near(const Mat34& actual, const Mat34& expected) {
  for (int i = 0; i < 12; ++i) {
    EXPECT_NEAR(actual[i], expected[i], 1e-5f) << "element " << i;
  }
}

TEST(StereoMaths, ComposeIsTheAffineProduct) {
  const Mat34 a{0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 3};  // 90° about Z, then (1, 2, 3)
  const Mat34 b{2, 0, 0, 4, 0, 2, 0, 5, 0, 0, 2, 6};
  // Row r of a∘b = a[r][0]·b[0] + a[r][1]·b[1] + a[r][2]·b[2] + (0, 0, 0, a[r][3]).
  expect_matrix_near(compose(a, b), {0, -2, 0, -4, 2, 0, 0, 6, 0, 0, 2, 9});
  expect_matrix_near(compose(kIdentity34, b), b);
}

TEST(StereoMaths, CentrePoseOfTwoEyesAndItsFallbacks) {
  // Two eyes 6 cm apart at height 1.5 looking down −Z: the centre pose is the identity rotation
  // at (0, 1.5, 0).
  expect_matrix_near(centre_pose_from_eyes(eye_view(-0.03f), eye_view(0.03f)), {1, 0, 0, 0, 0, 1, 0, 1.5f, 0, 0, 1, 0});
  // Identical views: that eye's inverse.
  const Mat34 turned{0, 0, 1, -3, 0, 1, 0, -1.5f, -1, 0, 0, 2};
  expect_matrix_near(centre_pose_from_eyes(turned, turned), rigid_inverse(turned));
  // Exactly opposite forward rows: the left eye's inverse.
  const Mat34 left{1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3};
  const Mat34 right{-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0};
  expect_matrix_near(centre_pose_from_eyes(left, right), {1, 0, 0, -1, 0, 1, 0, -2, 0, 0, 1, -3});
  // Forward rows agree but the right rows cancel: also the left eye's inverse.
  const Mat34 mirrored{-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  expect_matrix_near(centre_pose_from_eyes(left, mirrored), rigid_inverse(left));
}

TEST(StereoMaths, YawOnlyPose) {
  // Looking down −Z with a pitch of 30°: the yaw frame is the identity at the head's position.
  const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
  const Mat34 pitched{1, 0, 0, 4, 0, c, -s, 5, 0, s, c, 6};
  expect_matrix_near(yaw_only_pose(pitched), {1, 0, 0, 4, 0, 1, 0, 5, 0, 0, 1, 6});
  // Looking straight up (z column = +Y): the y column's horizontal direction, signed +1.
  const Mat34 up{1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0};
  // h = (P[0][1], P[2][1]) = (0, −1): rows (1, 0, 0), (0, 1, 0), (0, 0, 1).
  expect_matrix_near(yaw_only_pose(up), kIdentity34);
  // Looking straight down (z column = −Y): signed −1.
  const Mat34 down{1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0};
  expect_matrix_near(yaw_only_pose(down), kIdentity34);
  // Degenerate: no horizontal direction at all.
  const Mat34 flat{0, 0, 0, 1, 0, 0, 1, 2, 0, 0, 0, 3};
  expect_matrix_near(yaw_only_pose(flat), {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3});
}

TEST(StereoMaths, QuaternionRoundTripsOnEveryBranch) {
  const Mat34 rotations[] = {
      kIdentity34,
      {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0},  // 180° about X
      {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0},  // 180° about Y
      {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0},  // 180° about Z
      {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0},   // 90° about Z
  };
  for (const Mat34& m : rotations) {
    const Quat q = quat_from_rotation(m);
    expect_matrix_near(rotation_from_quat(q, 0, 0, 0), m);
  }
}

TEST_F(StereoTest, SettersClampAndFallBack) {
  set_hud_placement(0.0f, -2.0f);
  EXPECT_EQ(stereo_settings().hud_size, 1.0f);
  EXPECT_EQ(stereo_settings().hud_distance, 1.0f);
  set_hud_placement(1.5f, 2.5f);
  EXPECT_EQ(stereo_settings().hud_size, 1.5f);
  EXPECT_EQ(stereo_settings().hud_distance, 2.5f);

  const std::pair<float, float> offsets[] = {{1.0f, 1.0f}, {0.999f, 0.999f}, {-0.1f, 1.0f}, {0.0f, 0.0f}, {kNaN, 1.0f}};
  for (const auto& [given, stored] : offsets) {
    set_hud_eye_offset_scale(given);
    EXPECT_EQ(stereo_settings().hud_eye_offset_scale, stored) << given;
  }

  set_screen_plane(2.0f, 3.0f, 0.5f);
  EXPECT_EQ(stereo_settings().screen_half_width, 0.5f);
  EXPECT_EQ(stereo_settings().screen_distance, 1.5f);
  set_screen_plane(2.0f, 3.0f, 0.0f);
  EXPECT_EQ(stereo_settings().screen_half_width, 0.0f);
  EXPECT_EQ(stereo_settings().screen_distance, 0.0f);

  EXPECT_FALSE(multiview_supported());
  EXPECT_FALSE(fragment_density_supported());
  EXPECT_FALSE(xr_panel_pose_valid());
  EXPECT_FALSE(xr_mirror_override());
  clear_xr_pending(true);
  EXPECT_FALSE(xr_pending());
  EXPECT_TRUE(set_xr_loop_state(true));
  EXPECT_FALSE(set_xr_loop_state(false));
  float aspect = -1.0f;
  EXPECT_FALSE(screen_aspect(&aspect, nullptr));  // no present source here
  EXPECT_EQ(aspect, -1.0f);
}

TEST_F(StereoTest, MirrorNeedsBothHooks) {
  set_xr_mirror_mode(2);
  EXPECT_EQ(xr_mirror_mode(), 2u);
  EXPECT_TRUE(xr_mirror_active());
  set_xr_eye_hooks(nullptr, nullptr, nullptr);
  EXPECT_FALSE(xr_mirror_active());
  set_xr_eye_hooks(accept_frame, nullptr, nullptr);
  set_xr_mirror_mode(0);
  EXPECT_FALSE(xr_mirror_active());
}

TEST_F(StereoTest, ResetRemovesTheSourceButKeepsTheValues) {
  set_hud_placement(2.0f, 4.0f);
  set_immersive_replay(false);
  reset_stereo();
  expect_no_packet_values(begin());
  EXPECT_EQ(source_.calls, 0);
  EXPECT_NE(detail::frame_hook(), nullptr);  // the eye hooks stay

  set_xr_frame_hook(provide, &source_);
  const StereoFrameState state = begin();
  EXPECT_TRUE(state.valid);
  EXPECT_FALSE(state.stereo);  // immersive replay still off
  EXPECT_FLOAT_EQ(state.hud_extent, 8.0f);
}

}  // namespace
}  // namespace ruvive::gfx
