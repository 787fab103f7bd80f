// Port subcommands on the processor side: stored state and its dirty bits, services called
// through the test doubles, game display lists refused when they carry host addresses, and the
// sized-draw checks.
#include <gtest/gtest.h>

#include "gx/copy_textures.hpp"


#include <cmath>
#include <limits>

#include "gfx/depth_peek.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/resident_store.hpp"
#include "gx/draw_submission.hpp"
#include "gx/viewport_scale.hpp"
#include "processor_test_util.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"

namespace {

using namespace gxtest;
using ruvive::gx::DirtyPipeline;
using ruvive::gx::DirtyStorage;
using ruvive::gx::DirtyTextures;
using ruvive::gx::DirtyUniforms;
namespace gfx = ruvive::gfx;

using PortCommands = ProcessorTest;
using PortCommandsDeathTest = ProcessorTest;

Stream load_texture(uint8_t map, const void* image, uint32_t width, uint32_t id, uint32_t changes) {
  return Stream()
      .port(0x0030)
      .u8(map)
      .ptr(image)
      .u64(0)
      .u32(width)
      .u32(width)
      .u32(6)
      .u32(0)
      .u8(0)
      .u32(id)
      .u32(changes);
}

TEST_F(PortCommands, LoadTextureTwiceSetsTexturesOnceUntilTheServiceForcesIt) {
  static uint8_t image[16];
  ps().dirty = 0;
  run(load_texture(2, image, 32, 7, 1));
  EXPECT_EQ(ps().dirty, DirtyTextures);
  EXPECT_EQ(ps().textureMaps[2].format, 6);
  ps().dirty = 0;
  run(load_texture(2, image, 32, 7, 1));
  EXPECT_EQ(ps().dirty, 0);
  ps().textureMaps[2].flags |= 0x80;
  run(load_texture(2, image, 32, 7, 1));
  EXPECT_EQ(ps().dirty, DirtyTextures);
  EXPECT_EQ(ps().textureMaps[2].flags & 0x80, 0);
}

TEST_F(PortCommands, ArrayBaseMarksStorageAndPipelineOnlyWhenIndexedLayoutChanges) {
  static uint8_t data[64];
  ps().dirty = 0;
  run(Stream().port(0x0010).ptr(data).u32(64).u8(1));  // attribute 9 (positions), not indexed
  EXPECT_EQ(ps().dirty, DirtyStorage);
  EXPECT_EQ(ps().arrays[9].data, reinterpret_cast<uintptr_t>(data));
  ps().dirty = 0;
  run(Stream().port(0x0010).ptr(data).u32(64).u8(1));
  EXPECT_EQ(ps().dirty, 0);
  run(Stream().cp(0x50, 2u << 9));  // positions index8
  ps().dirty = 0;
  run(Stream().port(0x0010).ptr(data).u32(64).u8(0));  // byte order changed
  EXPECT_EQ(ps().dirty, DirtyStorage | DirtyPipeline);
  EXPECT_EQ(ps().arrays[9].littleEndian, 0);
  run(Stream().port(0x001B).ptr(data).u32(8).u8(1));  // 0x1B addresses GX_VA_TEX7
  EXPECT_EQ(ps().arrays[GX_VA_TEX7].size, 8u);
}

TEST_F(PortCommands, ReleaseOfAListAlsoDropsTheUploadOfAnArrayAtThatAddress) {
  static uint8_t data[64];
  run(Stream().port(0x0011).ptr(data).u32(64).u8(1));
  ps().arrays[10].upload = 99;
  run(Stream().port(0x0061).ptr(data));
  EXPECT_EQ(ps().arrays[10].upload, 0u);
}

TEST_F(PortCommands, DrawTagVectorIndicesAndBlockGoToThePassOnlyWhenChanged) {
  ps().dirty = 0;
  run(Stream().port(0xF000).u8(0));
  EXPECT_EQ(ps().dirty, 0);
  run(Stream().port(0xF000).u8(5).port(0xF001).f32(1).f32(2).f32(3).port(0xF002).u8(1).u8(0xFF));
  EXPECT_EQ(ps().dirty, DirtyUniforms);
  EXPECT_EQ(gfx::draw_class(), 5);
  float plane[3];
  gfx::hud_plane(plane);
  EXPECT_EQ(plane[2], 3.0f);
  EXPECT_EQ(gfx::screen_texmtx_pair(), 0xFF01);
  ps().dirty = 0;
  // The placement record starts as a scale of 1.0 followed by zeros: the same block is no change.
  run(Stream().port(0xF006).f32(1).f32(0).f32(0).f32(0).f32(0).f32(0).f32(0).f32(0));
  EXPECT_EQ(ps().dirty, 0);
}

TEST_F(PortCommands, ViewportAndScissorSubcommandsSetOnlyTheDrawnCopies) {
  start_test_frame();
  run(Stream().port(0x0001).f32(1).f32(2).f32(3).f32(4).f32(0).f32(1).port(0x0002).u32(5).u32(6).u32(7).u32(8));
  EXPECT_EQ(ps().viewport.width, 3.0f);
  EXPECT_EQ(ps().gxViewport.width, 640.0f);
  EXPECT_EQ(ps().scissor.height, 8);
  EXPECT_EQ(ps().gxScissor.height, 480);
  const auto viewports = recorded_commands(gfx::DrawCommand::kViewport);
  ASSERT_FALSE(viewports.empty());
  EXPECT_EQ(viewports.back()->viewport[3], 4.0f);
}

TEST_F(PortCommands, ProjectionSubcommandClearsTheXfProjectionShadow) {
  const auto f = [](float v) { return std::bit_cast<uint32_t>(v); };
  const Bytes xf = Stream().xf(0x1020, {f(2), 0, f(3), 0, f(-1), f(-2), 1});
  run(xf);
  Stream load;
  load.port(0x0003);
  for (int i = 0; i < 16; ++i) load.f32(float(i));
  run(load);
  EXPECT_EQ(ps().projection[15], 15.0f);
  run(xf);  // the same XF block applies again
  EXPECT_EQ(ps().projection[15], 1.0f);
}

TEST_F(PortCommands, ShadowCastersSaveOverrideAndRestore) {
  run(Stream().port(0x005E).u8(2));
  ps().shadowSetup.bytes[0] = 0x42;
  ps().shadowSetupValid = 0;
  Stream one;
  one.port(0x0070).u8(1).u8(3);
  for (int i = 0; i < 64; ++i) one.f32(1.0f);
  run(one);
  EXPECT_EQ(ps().shadowCasterLayer, 3);
  EXPECT_EQ(ps().shadowSetupValid, 1);
  Stream two;
  two.port(0x0070).u8(2).u8(0);
  for (int i = 0; i < 64; ++i) two.f32(2.0f);
  run(two);
  EXPECT_EQ(ps().shadowCasterSingle, 1);
  EXPECT_EQ(ps().shadowModeTwo, 0);
  run(Stream().port(0x0070).u8(0));
  EXPECT_EQ(ps().shadowEnabled, 1);
  EXPECT_EQ(ps().shadowModeTwo, 1);
  EXPECT_EQ(ps().shadowSetupValid, 0);
  EXPECT_EQ(ps().shadowSetup.bytes[0], 0x42);
  EXPECT_EQ(ps().shadowCasterLayer, -1);
  EXPECT_EQ(ps().shadowCasterSingle, 0);
}

TEST_F(PortCommands, SceneHdrAndDrawIdModeRefusals) {
  kit_test::LogRecorder log;
  // The HDR scene is active but no pass can switch away from it (no frame is recorded).
  gfx::detail::recorder().hdr_scene_active = true;
  run(Stream().port(0x005C).u8(1));
  EXPECT_EQ(ps().drawIdMode, 0);
  EXPECT_TRUE(log.contains("GX_RUVIVE_PORT_DRAW_ID_MODE: refused, the HDR scene cannot be left here"));
  gfx::detail::recorder().hdr_scene_active = false;
  run(Stream().port(0x005C).u8(1));
  EXPECT_EQ(ps().drawIdMode, 1);
  EXPECT_FALSE(gfx::is_hdr_scene_active());
  run(Stream().port(0x006E).u8(1));
  EXPECT_TRUE(log.contains("GX_RUVIVE_PORT_SCENE_HDR: refused in draw-id mode"));
  run(Stream().port(0x006E).u8(3));
  EXPECT_TRUE(log.contains("GX_RUVIVE_PORT_SCENE_HDR: invalid value 3"));
}

TEST_F(PortCommands, PbrResourcesGoToTheProbeServiceAndTheVectorIsFreed) {
  auto* data = new ruvive::gx::DataVector(48, 1);
  run(Stream().port(0x0047).u32(4).u32(1).u32(1).ptr(data));  // freed by the processor
  EXPECT_TRUE(gfx::probe::has_env_map(4));
  EXPECT_EQ(ruvive::gx::pbrResourceChanges, 1u);
  run(Stream().port(0x0049).u32(4).f32(1).f32(2).f32(3).f32(4));
  EXPECT_EQ(ps().pbrEnvMapId, 4u);
  EXPECT_EQ(ps().pbrEnvMap[3], 4.0f);
  run(Stream().port(0x0049).u32(5).f32(1).f32(2).f32(3).f32(4));  // unknown id: zeros
  EXPECT_EQ(ps().pbrEnvMapId, 0u);
  EXPECT_EQ(ps().pbrEnvMap[0], 0.0f);
  auto* table = new ruvive::gx::DataVector(256, 0);
  run(Stream().port(0x0054).ptr(table));
  EXPECT_EQ(ps().pbrBrdfReady, 1);
}

TEST_F(PortCommands, RoomLightsGoToStorageAndClearAtFrameEnd) {
  std::vector<uint8_t> storage(4096);
  gfx::detail::FramePacket packet;
  packet.windows[3].make_window(storage.data(), storage.size());
  gfx::start_frame_recording(packet, 0);
  Stream s;
  s.port(0x0069).u32(2);
  for (int i = 0; i < 32; ++i) s.f32(float(i));
  run(s);
  EXPECT_EQ(packet.windows[3].size(), 128u);
  gfx::shutdown_recording();
  EXPECT_EQ(std::bit_cast<float>(ps().pbrRoomLights[1]), 2.0f);
  ps().dirty = 0;
  ruvive::gx::command_processor_end_frame();
  EXPECT_EQ(ps().pbrRoomLights[1], 0u);
  EXPECT_EQ(ps().dirty, DirtyUniforms);
}

TEST_F(PortCommands, DeindexRequestIsTakenAtFrameEnd) {
  ruvive::gx::request_deindex_vertices(true);
  EXPECT_EQ(ps().deindexVertices, 0);
  ps().dirty = 0;
  ruvive::gx::command_processor_end_frame();
  EXPECT_EQ(ps().deindexVertices, 1);
  EXPECT_EQ(ps().dirty, DirtyPipeline | DirtyStorage);
  ruvive::gx::request_deindex_vertices(false);
  ruvive::gx::command_processor_end_frame();
}

TEST_F(PortCommands, ReadbackAndPeekRequestsReachTheCurrentPass) {
  static uint32_t d0, d1, d2, result;
  start_test_frame();
  set_target_size(1280, 960);
  run(Stream().port(0x003E).u32(10).u32(20).u32(30).u32(40).ptr(&d0).ptr(&d1).ptr(&d2).ptr(&result).u32(3).u32(0));
  ASSERT_EQ(recorded_scan_peeks().size(), 1u);
  const gfx::ScanPeekRequest q = recorded_scan_peeks()[0];
  EXPECT_EQ(q.rect[0], 20);
  EXPECT_EQ(q.rect[3], 80);
  EXPECT_EQ(q.width, 30u);
  EXPECT_EQ(q.flag0, 1);
  EXPECT_EQ(q.flag1, 1);
  EXPECT_EQ(q.allOnes, 0xFFFFFFFFu);
  EXPECT_EQ(q.result, reinterpret_cast<uintptr_t>(&result));
  // A read-back waits for a supported copy format.
  run(Stream().port(0x0036).u32(64).u32(32).u32(6).u8(0));
  run(Stream().port(0x003C).ptr(&d0).ptr(&d1).u32(4).u32(0));
  EXPECT_TRUE(recorded_readbacks().empty());
  run(Stream().port(0x0036).u32(64).u32(32).u32(4).u8(0));
  run(Stream().port(0x003C).ptr(&d0).ptr(&d1).u32(4).u32(0));
  ASSERT_EQ(recorded_readbacks().size(), 1u);
  EXPECT_EQ(recorded_readbacks()[0].width, 64u);
  EXPECT_EQ(recorded_readbacks()[0].format, 4u);
  gfx::depth_peek::enable_for_test(true);
  run(Stream().port(0x0038).port(0x003D));
  EXPECT_TRUE(gfx::depth_peek::is_requested());
  gfx::depth_peek::reset();
  gfx::depth_peek::enable_for_test(false);
  // The depth peek's pass break closed the pass and continued drawing in a new one.
  const auto passes = recorded_passes();
  ASSERT_EQ(passes.size(), 2u);
  EXPECT_TRUE(passes[0]->break_mark);
  EXPECT_TRUE(passes[0]->sealed);
  EXPECT_EQ(passes[1]->name, "EFB");
}

TEST_F(PortCommands, SizedDrawOfZeroBytesDrawsNothing) {
  const uint64_t before = ruvive::gx::submitted_draws();
  run(Stream().port(0x0040).u8(0x90).u32(0).bp(0x22, 3));
  EXPECT_EQ(ruvive::gx::submitted_draws(), before);
  EXPECT_EQ(ps().lineWidth, 3);
}

TEST_F(PortCommands, SizedDrawOf65535VerticesIsDrawn) {
  run(Stream().cp(0x50, 1u << 9).cp(0x70, 1));  // XYZ u8: 3 bytes
  Bytes stream = Stream().port(0x0040).u8(0x90).u32(65535 * 3);
  stream.resize(stream.size() + 65535 * 3);
  const uint64_t before = ruvive::gx::submitted_draws();
  run(stream);
  EXPECT_EQ(ruvive::gx::submitted_draws(), before + 1);
}

TEST_F(PortCommandsDeathTest, SizedDrawChecks) {
  run(Stream().cp(0x50, 1u << 9).cp(0x70, 1 | (3u << 1)));  // XYZ s16: 6 bytes... then 8 with XY f32
  run(Stream().cp(0x70, 0 | (4u << 1)));                    // XY f32: 8 bytes
  EXPECT_DEATH(run(Stream().port(0x0040).u8(0x90).u32(12)),
               "GX_RUVIVE_DRAW_SIZED: 12 bytes is not a whole number of size-8 vertices");
  EXPECT_DEATH(run(Stream().port(0x0040).u8(0x90).u32(65536 * 8)), "GX_RUVIVE_DRAW_SIZED: too many vertices \\(65536\\)");
  EXPECT_DEATH(run(Stream().port(0x0041).u8(0x98).u16(0).u32(0)),
               "GX_RUVIVE_DRAW_INDEXED: primitive must be GX_TRIANGLES, got 152");
}

// Game display lists: commands with host addresses are refused and end the list.
TEST_F(PortCommands, GameListsRefuseAddressCarryingCommands) {
  ruvive::gx::command_processor::report_refused_lists(true);
  kit_test::LogRecorder log;
  static uint32_t target = 0x12345678;
  const Bytes list = Stream()
                         .bp(0x22, 2)
                         .port(0x003C)
                         .ptr(&target)
                         .ptr(&target)
                         .u32(4)
                         .u32(0)
                         .bp(0x22, 9);
  const Bytes stream = Stream().port(0x0036).u32(4).u32(4).u32(4).u8(0).port(0x0074).u32(uint32_t(list.size()))
                           .raw(list.data(), list.size());
  start_test_frame();
  run(stream);
  EXPECT_EQ(ps().lineWidth, 2);  // stopped at the refused command
  EXPECT_TRUE(recorded_readbacks().empty());
  EXPECT_TRUE(log.contains_prefix("display list refused: subcommand 003C carries a host address"));
  // The same command straight from the FIFO is honoured.
  run(Stream().port(0x003C).ptr(&target).ptr(&target).u32(4).u32(0));
  EXPECT_EQ(recorded_readbacks().size(), 1u);
}

TEST_F(PortCommands, GameListsCannotHandOverOrFreeVectors) {
  // A crafted list naming an address as an owned vector: refused, nothing is freed or kept.
  static uint8_t notAVector[64];
  const Bytes list = Stream().port(0x0060).ptr(notAVector).ptr(notAVector);
  run(Stream().port(0x0074).u32(uint32_t(list.size())).raw(list.data(), list.size()));
  EXPECT_EQ(ruvive::gfx::resident_entry_count(), 0u);
  const Bytes upload = Stream().port(0x0054).ptr(notAVector);
  run(Stream().port(0x0074).u32(uint32_t(upload.size())).raw(upload.data(), upload.size()));
  EXPECT_EQ(ps().pbrBrdfReady, 0);
  // Nor can a list call another list by address.
  const Bytes call = Stream().port(0xF004).u32(1).ptr(notAVector).u32(64);
  run(Stream().port(0x0074).u32(uint32_t(call.size())).raw(call.data(), call.size()));
}

TEST_F(PortCommands, ListCalledThroughTheFifoRunsAsAGameList) {
  const uint64_t invalidations = ruvive::gx::texture_data_invalidations();
  static Bytes inner = Stream().bp(0x22, 4).port(0x0034).u64(0x1000);
  inner.resize(32, 0);
  run(Stream().port(0xF004).u32(1).ptr(inner.data()).u32(32));
  EXPECT_EQ(ps().lineWidth, 4);
  EXPECT_EQ(ruvive::gx::texture_data_invalidations(), invalidations);
}

TEST_F(PortCommands, SubcommandLimitsAndWarnings) {
  kit_test::LogRecorder log;
  run(Stream().port(0x006F).u8(7));
  EXPECT_EQ(ps().copyScene, 0);
  EXPECT_TRUE(log.contains("GX_RUVIVE_PORT_COPY_SCENE: invalid value 7"));
  run(Stream().port(0x0020).u16(0).port(0x0022).u16(3).u8('a').u8('b').u8('c').port(0x0021));
  run(Stream().port(0x0073).f32(1).f32(2).f32(3).u32(0));
  EXPECT_EQ(ps().pbrThermal[0], 0.0f);
  run(Stream().port(0x0073).f32(1).f32(2).f32(3).u32(1));
  EXPECT_EQ(ps().pbrThermal[3], 1.0f);
  run(Stream().port(0x0053).f32(1).f32(2).f32(0.5f).u32(0));
  EXPECT_EQ(ps().pbrLightScale[3], -1.5f);
  run(Stream().port(0x0053).f32(1).f32(2).f32(7).u32(1));
  EXPECT_EQ(ps().pbrLightScale[3], 2.0f);
}

}  // namespace

namespace {

// The material's flag word arrives as a float: values no integer holds are read clamped to the
// largest integer (whose bits are all set) and NaN as 0, where a plain conversion is undefined.
TEST_F(PortCommands, PbrMaterialFlagWordOutOfRangeIsClamped) {
  struct Case {
    float flags;
    bool pipeline;  // whether the flag bit reads as set, from a cleared material
  } cases[] = {
      {float(0x200), true},
      {float(0x1FF), false},
      {1e25f, true},
      {std::numeric_limits<float>::infinity(), true},
      {-std::numeric_limits<float>::infinity(), false},
      {std::numeric_limits<float>::quiet_NaN(), false},
      {-1e25f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    Stream cleared = Stream().port(0x0046);
    for (int i = 0; i < 24; ++i) cleared.f32(0);
    run(cleared);
    ps().dirty = 0;
    Stream s = Stream().port(0x0046);
    for (int i = 0; i < 24; ++i) s.f32(i == 7 ? c.flags : 0.5f);
    run(s);
    EXPECT_NE(ps().dirty & DirtyUniforms, 0u);
    EXPECT_EQ((ps().dirty & DirtyPipeline) != 0, c.pipeline);
  }
}

}  // namespace
