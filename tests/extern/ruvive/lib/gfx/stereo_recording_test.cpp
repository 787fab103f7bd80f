// The stereo side of frame recording without a device: which draws stay mono, the eye block
// behind the uniform, per-eye copies, the out-of-space warning once a frame, density grids, eye
// targets refusing bad sizes, and the frame-statistics lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/eye_copies.hpp"
#include "gfx/frame_buffer_sizes.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/frame_statistics.hpp"
#include "gfx/op_submission.hpp"
#include "gfx/stereo_recording.hpp"
#include "gx/processor_state.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"

namespace ruvive::gfx {
namespace {

using ruvive::testing::LogCapture;
using stereo_math::UniformLayout;

constexpr UniformLayout kLayout{16, 80, 1040, 0, 1520, 0, 0xFFFFFFFFu};

StereoFrameState stereo_view(bool multiview) {
  StereoFrameState s;
  s.valid = true;
  s.stereo = true;
  s.multiview = multiview;
  s.hud_size = 1.0f;
  s.hud_distance = 2.0f;
  for (int i = 0; i < 2; ++i) {
    StereoEyeState& e = s.eyes[i];
    e.eye.width = 1440;
    e.eye.height = 1600;
    e.eye.projection = {1.2f, 0, i == 0 ? 0.1f : -0.1f, 0, 0, 1.1f, 0.05f, 0, 0, 0, -1, -0.1f, 0, 0, -1, 0};
    const float x = i == 0 ? 0.032f : -0.032f;
    e.world_view = {1, 0, 0, x, 0, 1, 0, 0, 0, 0, 1, 0};
    e.head_locked_view = e.visor_view = e.sky_view = e.world_view;
    e.quad_placements[0] = e.quad_placements[1] = e.world_view;
  }
  return s;
}

std::vector<uint8_t> block(bool orthographic) {
  std::vector<uint8_t> b(kLayout.size, 0);
  const float perspective[16] = {1.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, -0.2f, 0, 0, -1, 0};
  const float ortho[16] = {0.01f, 0, 0, -1, 0, 0.01f, 0, -1, 0, 0, -1, 0, 0, 0, 0, 1};
  std::memcpy(b.data() + kLayout.proj, orthographic ? ortho : perspective, 64);
  const float viewport[2] = {640, 528};
  std::memcpy(b.data(), viewport, sizeof viewport);
  return b;
}

class StereoStaging : public ::testing::Test {
 protected:
  void SetUp() override {
    for (uint32_t k = 0; k < 5; ++k) {
      memory_[k].assign(k == 1 ? 64 * 1024 : 4096, 0);
      packet_.windows[k].make_window(memory_[k].data(), memory_[k].size());
    }
    saved_ = *frame_buffer_sizes();
    for (uint32_t k = 0; k < kStagingKinds; ++k) frame_buffer_sizes()->frameLimit[k] = 256 * 1024;
    gx::g_processorState.clearDepth = 0xFFFFFF;
    start_frame_recording(packet_, 1);
  }
  void TearDown() override {
    set_stereo_view_for_tests(nullptr);
    shutdown_recording();
    set_op_dispatch_for_testing(nullptr);
    *frame_buffer_sizes() = saved_;
  }
  uint64_t push(const std::vector<uint8_t>& bytes) { return push_uniform(bytes.data(), bytes.size()); }

  std::vector<uint8_t> memory_[5];
  detail::FramePacket packet_;
  FrameBufferSizes saved_;
};

TEST_F(StereoStaging, DrawsThatStayMono) {
  const uint64_t both = ~uint64_t{0} - 1;  // marks "the uniform's own offset in both halves"
  struct Case {
    const char* name;
    bool multiview;
    uint8_t draw_class;
    bool orthographic;
    UniformLayout layout;
    uint64_t want;  // kStereoMono or `both`
    uint8_t result;
  };
  UniformLayout small = kLayout;
  small.size = 12;
  UniformLayout past_lights = kLayout;
  past_lights.lights = 1000;  // eight lights need 640 bytes
  UniformLayout past_clip = kLayout;
  past_clip.clip = 1510;
  // The texture half of the position matrices ends past the block although the first half fits.
  UniformLayout past_texture_half = kLayout;
  past_texture_half.postex = 600;
  past_texture_half.nrm = 80;
  const Case cases[] = {
      {"skipped class", false, kClassSkipped, false, kLayout, kStereoMono, 0},
      {"fullscreen class", false, kClassFullscreen, false, kLayout, both, 0},
      {"orthographic world draw", false, kClassWorld, true, kLayout, both, 0},
      {"screen 2D without a placed quad", false, kClassScreen2D, false, kLayout, both, 0},
      {"block under 16 bytes", false, kClassWorld, false, small, kStereoMono, 0},
      {"lights past the end", false, kClassWorld, false, past_lights, kStereoMono, 0},
      {"clip plane past the end", false, kClassWorld, false, past_clip, kStereoMono, 0},
      {"texture matrices past the end", false, kClassWorld, false, past_texture_half, kStereoMono, 0},
      {"fullscreen class in multiview gets a P-only eye block", true, kClassFullscreen, false, kLayout, both, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StereoFrameState view = stereo_view(c.multiview);
    set_stereo_view_for_tests(&view);
    set_draw_class(c.draw_class);
    const std::vector<uint8_t> bytes = block(c.orthographic);
    const uint64_t range = push(bytes);
    const uint64_t got = stage_stereo_uniform(bytes.data(), range, c.layout);
    const uint32_t offset = range_offset(range);
    EXPECT_EQ(got, c.want == both ? (uint64_t{offset} << 32 | offset) : c.want);
    EXPECT_EQ(stereo_result(), c.result);
  }
  // A size that differs from the staged range's stays mono too.
  StereoFrameState view = stereo_view(false);
  set_stereo_view_for_tests(&view);
  set_draw_class(kClassWorld);
  const std::vector<uint8_t> bytes = block(false);
  EXPECT_EQ(stage_stereo_uniform(bytes.data(), make_range(range_offset(push(bytes)), 256), kLayout), kStereoMono);
  // Outside a stereo frame every draw is mono.
  set_stereo_view_for_tests(nullptr);
  EXPECT_EQ(stage_stereo_uniform(bytes.data(), push(bytes), kLayout), kStereoMono);
}

TEST_F(StereoStaging, EyeBlockFollowsTheUniformAndCopiesDiffer) {
  StereoFrameState view = stereo_view(false);
  set_stereo_view_for_tests(&view);

  // An orthographic draw on a positive head-locked plane gets per-eye projections in a block
  // right behind its uniform: both halves name the uniform.
  set_draw_class(kClassHeadLocked2D);
  const float plane[3] = {1, 1, 1};
  set_hud_plane(plane);
  const std::vector<uint8_t> ortho = block(true);
  uint64_t range = push(ortho);
  const uint32_t at = range_offset(range);
  EXPECT_EQ(stage_stereo_uniform(ortho.data(), range, kLayout), uint64_t{at} << 32 | at);
  EXPECT_EQ(stereo_result(), 1);
  // The block's two projections differ (the eyes' frusta do), the viewport follows.
  const uint64_t base = staging_space(packet_, 1).region_base;
  const uint8_t* staged = memory_[1].data() + uniform_aligned_size(at + kLayout.size) - base;
  float eye0[16], eye1[16], viewport[2];
  std::memcpy(eye0, staged, 64);
  std::memcpy(eye1, staged + 64, 64);
  std::memcpy(viewport, staged + 128, 8);
  EXPECT_NE(std::memcmp(eye0, eye1, 64), 0);
  // The viewport follows eye 0's size ratio to the pass.
  uint32_t pass_w = 0, pass_h = 0;
  current_pass_size(&pass_w, &pass_h);
  ASSERT_GT(pass_w, 0u);
  EXPECT_FLOAT_EQ(viewport[0], 640.0f * 1440.0f / float(pass_w));
  EXPECT_FLOAT_EQ(viewport[1], 528.0f * 1600.0f / float(pass_h));

  // A world draw asking for a screen texture matrix gets two full per-eye copies.
  set_draw_class(kClassWorld);
  set_screen_texmtx_pair(3, 0);
  const std::vector<uint8_t> world = block(false);
  range = push(world);
  const uint64_t eyes = stage_stereo_uniform(world.data(), range, kLayout);
  ASSERT_NE(eyes, kStereoMono);
  EXPECT_EQ(stereo_result(), 0);
  const uint32_t first = uint32_t(eyes), second = uint32_t(eyes >> 32);
  EXPECT_NE(first, second);
  EXPECT_NE(first, range_offset(range));
  float p0[16], p1[16];
  std::memcpy(p0, memory_[1].data() + (first - base) + kLayout.proj, 64);
  std::memcpy(p1, memory_[1].data() + (second - base) + kLayout.proj, 64);
  EXPECT_EQ(p0[2], 0.1f);  // each copy carries its eye's frustum
  EXPECT_EQ(p1[2], -0.1f);
}

TEST_F(StereoStaging, OutOfSpaceWarnsOnceAFrame) {
  StereoFrameState view = stereo_view(false);
  set_stereo_view_for_tests(&view);
  set_draw_class(kClassWorld);
  set_screen_texmtx_pair(3, 0);
  const std::vector<uint8_t> bytes = block(false);
  LogCapture capture;
  // Fill the uniform space until two more copies and the reserve no longer fit.
  int staged = 0, mono = 0;
  uint64_t last = 0;
  for (int i = 0; i < 400; ++i) {
    const uint64_t range = push(bytes);
    if (range_offset(range) == 0xFFFFFFFFu) break;
    last = range;
    (stage_stereo_uniform(bytes.data(), range, kLayout) == kStereoMono ? mono : staged) += 1;
  }
  EXPECT_GT(staged, 10);
  // Draws that do not fit stay mono, with one warning for the frame.
  EXPECT_EQ(stage_stereo_uniform(bytes.data(), last, kLayout), kStereoMono);
  EXPECT_EQ(stage_stereo_uniform(bytes.data(), last, kLayout), kStereoMono);
  EXPECT_EQ(stage_stereo_uniform(bytes.data(), last, kLayout), kStereoMono);
  EXPECT_EQ(capture.count("Stereo replay ran out of uniform space"), 1) << capture.all();
}

TEST_F(StereoStaging, FullClearingCopiesOfTheSkippedClassStayOutOfTheEyes) {
  StereoFrameState view = stereo_view(false);
  set_stereo_view_for_tests(&view);
  uint32_t w = 0, h = 0;
  current_pass_size(&w, &h);
  const int32_t full[4] = {0, 0, int32_t(w), int32_t(h)};
  const int32_t part[4] = {0, 0, int32_t(w / 2), int32_t(h)};
  struct Case {
    const char* name;
    uint8_t draw_class;
    const int32_t* rect;
    bool clear;
    bool mono_only;
  };
  const Case cases[] = {
      {"class 5, full clear", kClassSkipped, full, true, true},
      {"class 5, part of the pass", kClassSkipped, part, true, false},
      {"class 5, no clear", kClassSkipped, full, false, false},
      {"world class, full clear", kClassWorld, full, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_draw_class(c.draw_class);
    const uint32_t index = current_pass_index();
    float colour[4] = {0, 0, 0, 1};
    record_efb_copy(std::make_shared<TextureRef>(), c.rect, c.clear, c.clear, c.clear, colour, 0.5f, 6, -1, false,
                    nullptr, false);
    EXPECT_EQ(packet_.passes[index]->mono_only, c.mono_only);
  }
}

TEST_F(StereoStaging, ScanPeeksOfHeadLocked2DDrawsReadEyeZero) {
  StereoFrameState view = stereo_view(false);
  set_stereo_view_for_tests(&view);
  uint32_t w = 0, h = 0;
  current_pass_size(&w, &h);
  const int32_t centre[4] = {int32_t(w / 4), int32_t(h / 4), int32_t(w / 2), int32_t(h / 2)};
  const float plane[3] = {1, 1, 1};
  int32_t rect[4] = {};
  set_draw_class(kClassWorld);
  set_hud_plane(plane);
  EXPECT_FALSE(scan_peek_eye_rect(centre, rect)) << "other classes read the EFB";
  set_draw_class(kClassHeadLocked2D);
  const float flat[3] = {1, 0, 1};
  set_hud_plane(flat);
  EXPECT_FALSE(scan_peek_eye_rect(centre, rect)) << "an empty plane reads the EFB";
  set_hud_plane(plane);
  ASSERT_TRUE(scan_peek_eye_rect(centre, rect));
  // The middle of the pass on a plane at distance 2 and half-extents 1 x 1: a rectangle of eye 0's
  // image, at least a pixel, inside the image and around its centre shifted by the eye's frustum.
  EXPECT_GE(rect[0], 0);
  EXPECT_GE(rect[1], 0);
  EXPECT_GE(rect[2], 1);
  EXPECT_GE(rect[3], 1);
  EXPECT_LE(rect[0] + rect[2], 1440);
  EXPECT_LE(rect[1] + rect[3], 1600);
  EXPECT_LT(rect[0], 720);
  EXPECT_GT(rect[0] + rect[2], 720);
  // Behind the eye (the head turned away from the plane): the EFB.
  view.eyes[0].head_locked_view = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0};
  set_stereo_view_for_tests(&view);
  set_draw_class(kClassHeadLocked2D);
  set_hud_plane(plane);
  EXPECT_FALSE(scan_peek_eye_rect(centre, rect));
  // Outside a stereo frame: the EFB.
  set_stereo_view_for_tests(nullptr);
  EXPECT_FALSE(scan_peek_eye_rect(centre, rect));
}

TEST(FrameStatistics, LinesAverageOverSixHundredFrames) {
  FrameStatisticsInput in;
  in.fifo_bytes = 6144000;
  in.fifo_ns = 600ull * 2500000;  // 2.5 ms a frame
  in.draws[0] = 42;
  in.uploads[2] = 3 * 1024 + 1000;
  in.join_failures[1] = 1200;
  in.processor[0] = 600ull * 3000000;  // 3 ms a frame at 3 GHz
  in.ticks_per_ns = 3.0;
  const auto lines = format_frame_statistics(in);
  EXPECT_NE(lines[0].find("fifo 2.50 ms (10 KB)"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("42 draws (world"), std::string::npos);
  EXPECT_NE(lines[0].find("uniforms 3 KB"), std::string::npos);
  EXPECT_EQ(lines[1], "native vertex input: 0 draws per frame");
  EXPECT_NE(lines[2].find("xf 1.00 ms"), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find("tick 3.000 GHz"), std::string::npos);
  EXPECT_NE(lines[3].find("textures 2,"), std::string::npos) << lines[3];
}

TEST(FrameStatistics, PrintedAtTheFirstFrameAndEverySixHundredth) {
  reset_frame_statistics_for_tests();
  detail::FramePacket packet;
  LogCapture capture;
  for (int frame = 0; frame <= 1200; ++frame) frame_statistics(packet);
  EXPECT_EQ(capture.count("stereo frame: "), 3);
  EXPECT_EQ(capture.count("native vertex input: "), 3);
  EXPECT_EQ(capture.count("fifo processor per frame: "), 3);
  EXPECT_EQ(capture.count("new draws per frame, by what kept them"), 3);
}

TEST(Foveation, DensityGrids) {
  // 1,000 x 900 eyes at 16 pixels a texel: 63 x 57 cells of two bytes.
  const stereo::EyeTangents wide{-1.2f, 1.2f, -1.2f, 1.2f};
  const stereo::DensityGrid grid = stereo::build_density_grid(1000, 900, 16, wide, 2);
  EXPECT_EQ(grid.columns, 63u);
  EXPECT_EQ(grid.rows, 57u);
  ASSERT_EQ(grid.bytes.size(), 63u * 57u * 2u);
  const size_t centre = (28 * 63 + 31) * 2;
  EXPECT_EQ(grid.bytes[centre], 255);
  EXPECT_EQ(grid.bytes[centre + 1], 255);
  EXPECT_EQ(grid.bytes[0], 63);  // the corner lies past 40 degrees
  // Level 1 reaches no 90-degree angle: no quarter density anywhere.
  const stereo::DensityGrid low = stereo::build_density_grid(1000, 900, 16, wide, 1);
  EXPECT_EQ(std::count(low.bytes.begin(), low.bytes.end(), uint8_t{63}), 0);
  EXPECT_GT(std::count(low.bytes.begin(), low.bytes.end(), uint8_t{127}), 0);
  // Level 0 or a texel of 0: all full density, or nothing.
  const stereo::DensityGrid off = stereo::build_density_grid(1000, 900, 16, wide, 0);
  EXPECT_EQ(std::count(off.bytes.begin(), off.bytes.end(), uint8_t{255}), long(off.bytes.size()));
  EXPECT_TRUE(stereo::build_density_grid(1000, 900, 0, wide, 2).bytes.empty());
  // A projection without a horizontal scale sees 90 degrees.
  const stereo::EyeTangents flat = stereo::eye_tangents({0, 0, 0, 0, 0, 1, 0, 0});
  EXPECT_EQ(flat.left, -1.0f);
  EXPECT_EQ(flat.top, 1.0f);
}

TEST(EyeTargets, BadSizesChangeNothing) {
  StereoPacketEye good;
  good.width = 1440;
  good.height = 1600;
  StereoPacketEye zero = good;
  zero.height = 0;
  EXPECT_FALSE(stereo::ensure_eye_targets(good, zero, false));
  EXPECT_FALSE(stereo::ensure_eye_targets(zero, good, true));
  EXPECT_EQ(stereo::eye_target(0).width, 0u);
  EXPECT_EQ(stereo::eye_target(1).width, 0u);
  // Foveation is off at level 0 and without a density-map service.
  EXPECT_FALSE(stereo::foveate_eyes(good, good, false).ok);
}

int g_made = 0;
bool g_made_multiview = false;
std::array<TextureHandle, 2> fake_copies(const TextureRef& source, const EyeCopySize (&sizes)[2], bool multiview) {
  ++g_made;
  g_made_multiview = multiview;
  std::array<TextureHandle, 2> out;
  for (int i = 0; i < 2; ++i) {
    out[i] = std::make_shared<TextureRef>();
    out[i]->size = {sizes[i].width, sizes[i].height, 1};
    out[i]->format = source.format;
  }
  return out;
}

class EyeCopies : public ::testing::Test {
 protected:
  void SetUp() override {
    set_eye_copy_maker(fake_copies);
    clear_eye_copies();
    g_made = 0;
    begin_eye_copy_frame(true, false);
  }
  void TearDown() override {
    clear_eye_copies();
    set_eye_copy_maker(nullptr);
  }
  static TextureHandle texture(uint32_t w, uint32_t h) {
    auto t = std::make_shared<TextureRef>();
    t->size = {w, h, 1};
    t->format = WGPUTextureFormat_RGBA8Unorm;
    return t;
  }
  const EyeCopySize mono_{640, 528};
  const EyeCopySize eyes_[2] = {{1440, 1600}, {1440, 1600}};
};

TEST_F(EyeCopies, SizesFollowTheEyeToMonoRatio) {
  struct Case {
    EyeCopySize source, mono, eye;
    uint32_t limit;
    EyeCopySize want;
  };
  const Case cases[] = {
      {{320, 264}, {640, 528}, {1440, 1600}, 0, {720, 800}},
      {{320, 264}, {640, 528}, {1440, 1600}, 700, {700, 700}},
      {{1, 1}, {640, 528}, {100, 100}, 0, {1, 1}},
      {{320, 264}, {0, 528}, {1440, 0}, 0, {320, 264}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(eye_copy_size(c.source, c.mono, c.eye, c.limit), c.want);
  }
}

TEST_F(EyeCopies, SetsAreReusedDeactivatedAndAged) {
  TextureHandle source = texture(320, 264);
  const uint64_t generation = eye_copy_bind_generation();
  const auto first = acquire_eye_copies(source, mono_, eyes_);
  ASSERT_TRUE(first[0]);
  EXPECT_EQ(first[0]->size.width, 720u);
  EXPECT_EQ(first[1]->size.height, 800u);
  EXPECT_GT(eye_copy_bind_generation(), generation);
  EXPECT_EQ(acquire_eye_copies(source, mono_, eyes_)[1], first[1]) << "two copies in a frame share the pair";
  EXPECT_EQ(g_made, 1);
  EXPECT_EQ(eye_copy(source.get(), 1), first[1]);
  // A mono copy into the texture makes binds sample it again.
  drop_eye_copies(source.get());
  EXPECT_FALSE(eye_copy(source.get(), 0));
  // Used in frame F (now), kept through F + 4, erased at the start of F + 5.
  for (int frame = 1; frame <= 4; ++frame) begin_eye_copy_frame(true, false);
  EXPECT_EQ(eye_copy_set_count(), 1u);
  begin_eye_copy_frame(true, false);
  EXPECT_EQ(eye_copy_set_count(), 0u);
  // A destroyed source takes its set with it.
  acquire_eye_copies(source, mono_, eyes_);
  source.reset();
  begin_eye_copy_frame(true, false);
  EXPECT_EQ(eye_copy_set_count(), 0u);
}

TEST_F(EyeCopies, MultiviewSharesOneTextureOnlyForEqualEyes) {
  begin_eye_copy_frame(true, true);
  const TextureHandle source = texture(320, 264);
  acquire_eye_copies(source, mono_, eyes_);
  EXPECT_TRUE(g_made_multiview);
  const EyeCopySize unequal[2] = {{1440, 1600}, {1400, 1600}};
  acquire_eye_copies(source, mono_, unequal);
  EXPECT_FALSE(g_made_multiview);
  EXPECT_EQ(g_made, 2);
}

TEST_F(EyeCopies, PaletteConversionsSplitPerEye) {
  const TextureHandle index = texture(320, 264);
  const TextureHandle destination = texture(320, 264);
  const TextureHandle palette = texture(256, 1);
  PaletteConversion request;
  request.kind = 2;
  request.textures[0] = index;
  request.textures[1] = destination;
  request.textures[2] = palette;
  PaletteConversion out[2];
  // Without active eye copies of the index texture: recorded once.
  EXPECT_FALSE(split_palette_conversion_per_eye(request, out));
  const auto copies = acquire_eye_copies(index, mono_, eyes_);
  ASSERT_TRUE(split_palette_conversion_per_eye(request, out));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(out[i].kind, 2);
    EXPECT_EQ(out[i].textures[0], copies[i]);
    EXPECT_EQ(out[i].textures[1], eye_copy(destination.get(), i));
    EXPECT_EQ(out[i].textures[2], palette);
    EXPECT_EQ(out[i].textures[1]->size.width, 720u);
  }
  // Once the index texture is copied mono again, the destination's eye copies go inactive too.
  drop_eye_copies(index.get());
  EXPECT_FALSE(split_palette_conversion_per_eye(request, out));
  EXPECT_FALSE(eye_copy(destination.get(), 0));
}

}  // namespace
}  // namespace ruvive::gfx
