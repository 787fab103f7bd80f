// From API call to stream to decoded processor state: the defaults after GXInitialize, a table of
// setters and what they decode to, and the register rules (write mask, repeats, always-run rows,
// cross-clearing between BP, CP and XF).
#include <gtest/gtest.h>

#include <functional>

#include "tests/extern/ruvive/lib/kit_test_support.hpp"
#include "processor_test_util.hpp"

namespace {

using namespace gxtest;
using ruvive::gx::DirtyPipeline;
using ruvive::gx::DirtyStorage;
using ruvive::gx::DirtyTextures;
using ruvive::gx::DirtyUniforms;

class RoundTrip : public ProcessorTest {
 protected:
  void SetUp() override {
    ProcessorTest::SetUp();
    initialize_gx();
  }
};

TEST_F(RoundTrip, DefaultsAfterInitializeAndFlush) {
  const auto& s = ps();
  EXPECT_EQ(s.lineWidth, 6);
  EXPECT_EQ(s.pointSize, 6);
  EXPECT_EQ(s.numTexGens, 1);
  EXPECT_EQ(s.numChans, 0);
  EXPECT_EQ(s.numTevStages, 1);
  EXPECT_EQ(s.numIndStages, 0);
  EXPECT_EQ(s.cullMode, 2u);
  EXPECT_FLOAT_EQ(s.clearColor[0], 64 / 255.0f);
  EXPECT_FLOAT_EQ(s.clearColor[2], 64 / 255.0f);
  EXPECT_FLOAT_EQ(s.clearColor[3], 1.0f);
  EXPECT_EQ(s.clearDepth, 0xFFFFFFu);
  EXPECT_EQ(s.depthTest, 1);
  EXPECT_EQ(s.depthFunc, 3u);
  EXPECT_EQ(s.depthUpdate, 1);
  EXPECT_EQ(s.blendMode, 0u);
  EXPECT_EQ(s.blendSrcFactor, 4u);
  EXPECT_EQ(s.blendDstFactor, 5u);
  EXPECT_EQ(s.colorUpdate, 1);
  EXPECT_EQ(s.alphaUpdate, 1);
  EXPECT_EQ(s.alphaCompare.comp0, 7u);
  EXPECT_EQ(s.alphaCompare.comp1, 7u);
  EXPECT_EQ(s.pixelFormat, 0u);
  EXPECT_EQ(s.zCompareBeforeTexture, 1);
  EXPECT_EQ(s.dstAlpha, -1);
  for (int g = 0; g < 8; ++g) {
    SCOPED_TRACE(g);
    EXPECT_EQ(s.texGens[g].type, 1u);
    EXPECT_EQ(s.texGens[g].source, uint32_t(4 + g));
    EXPECT_EQ(s.texGens[g].matrix, 60u);
    EXPECT_EQ(s.texGens[g].postMatrix, 125u);
  }
  EXPECT_FLOAT_EQ(s.gxViewport.width, 640.0f);
  EXPECT_FLOAT_EQ(s.gxViewport.height, 480.0f);
  EXPECT_FLOAT_EQ(s.gxViewport.left, 0.0f);
  EXPECT_FLOAT_EQ(s.gxViewport.top, 0.0f);
  EXPECT_NEAR(s.gxViewport.nearZ, 0.0f, 1e-6);
  EXPECT_NEAR(s.gxViewport.farZ, 1.0f, 1e-6);
  EXPECT_EQ(s.gxScissor.left, 0);
  EXPECT_EQ(s.gxScissor.top, 0);
  EXPECT_EQ(s.gxScissor.width, 640);
  EXPECT_EQ(s.gxScissor.height, 480);
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(s.channelConfigs[c].matSrc, 1u);
    EXPECT_EQ(s.channelConfigs[c].ambSrc, 0u);
    EXPECT_EQ(s.channelConfigs[c].lightingEnabled, 0);
    EXPECT_EQ(s.channelConfigs[c].attnFn, 2u);
    EXPECT_FLOAT_EQ(s.channelStates[c].material[0], 1.0f);
    EXPECT_FLOAT_EQ(s.channelStates[c].ambient[3], 0.0f);
  }
  for (int t = 0; t < 8; ++t) {
    EXPECT_EQ(s.tevStages[t].texCoord, uint32_t(t));
    EXPECT_EQ(s.tevStages[t].texMap, uint32_t(t));
    EXPECT_EQ(s.tevStages[t].channel, 4u);
  }
  for (int t = 8; t < 16; ++t) EXPECT_EQ(s.tevStages[t].texMap, 255u);
  for (const auto& t : s.tevStages) {
    EXPECT_EQ(t.kcSel, 6u);
    EXPECT_EQ(t.kaSel, 0u);
  }
  const uint32_t swaps[4][4] = {{0, 1, 2, 3}, {0, 0, 0, 3}, {1, 1, 1, 3}, {2, 2, 2, 3}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s.swapTables[i].red, swaps[i][0]);
    EXPECT_EQ(s.swapTables[i].green, swaps[i][1]);
    EXPECT_EQ(s.swapTables[i].blue, swaps[i][2]);
    EXPECT_EQ(s.swapTables[i].alpha, swaps[i][3]);
  }
  const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(s.matrixSlots[0].pos[i], identity[i]);
  EXPECT_EQ(s.matrixSlots[0].nrm[0], 1.0f);
  EXPECT_EQ(s.matrixSlots[0].nrm[5], 1.0f);
  EXPECT_EQ(s.matrixSlots[0].nrm[10], 1.0f);
  EXPECT_EQ(s.currentMatrix, 0u);
  EXPECT_FLOAT_EQ(s.fogColor[3], 1.0f);
  EXPECT_EQ(s.dirty, ruvive::gx::DirtyAll);
}

struct SetterCase {
  const char* name;
  std::function<void()> call;
  std::function<void(const ruvive::gx::ProcessorState&)> check;
  uint8_t dirty;
};

class Setters : public RoundTrip, public ::testing::WithParamInterface<SetterCase> {};

TEST_P(Setters, DecodeAndMarkDirty) {
  ps().dirty = 0;
  GetParam().call();
  GXFlushState();
  flush();
  GetParam().check(ps());
  EXPECT_EQ(ps().dirty, GetParam().dirty);
}

const SetterCase kSetters[] = {
    {"blend_subtract", [] { GXSetBlendState(3, 1, 0, 0); },
     [](const auto& s) {
       EXPECT_EQ(s.blendMode, 3u);
     },
     DirtyPipeline},
    {"depth_state", [] { GXSetDepthState(true, 7, false); },
     [](const auto& s) {
       EXPECT_EQ(s.depthFunc, 7u);
       EXPECT_EQ(s.depthUpdate, 0);
     },
     DirtyPipeline},
    {"alpha_test", [] { GXSetAlphaTest(4, 10, 1, 2, 200); },
     [](const auto& s) {
       EXPECT_EQ(s.alphaCompare.comp0, 4u);
       EXPECT_EQ(s.alphaCompare.ref0, 10u);
       EXPECT_EQ(s.alphaCompare.op, 1u);
       EXPECT_EQ(s.alphaCompare.comp1, 2u);
       EXPECT_EQ(s.alphaCompare.ref1, 200u);
     },
     DirtyPipeline | DirtyUniforms},
    {"tev_konst_color", [] { GXSetTevConstantColor(1, GXColor{255, 0, 128, 7}); },
     [](const auto& s) {
       EXPECT_FLOAT_EQ(s.konstColors[1][0], 1.0f);
       EXPECT_FLOAT_EQ(s.konstColors[1][2], 128 / 255.0f);
       EXPECT_FLOAT_EQ(s.konstColors[1][3], 7 / 255.0f);
     },
     DirtyUniforms},
    {"tev_color_s10_negative", [] { GXSetTevColorRegisterS10(2, GXColorS10{-1, 255, -256, 1023}); },
     [](const auto& s) {
       EXPECT_FLOAT_EQ(s.tevColorRegisters[2][0], -1 / 255.0f);
       EXPECT_FLOAT_EQ(s.tevColorRegisters[2][1], 1.0f);
       EXPECT_FLOAT_EQ(s.tevColorRegisters[2][2], -256 / 255.0f);
       EXPECT_FLOAT_EQ(s.tevColorRegisters[2][3], 1023 / 255.0f);
     },
     DirtyUniforms},
    {"cull_front", [] { GXSetCullFaces(1); },
     [](const auto& s) { EXPECT_EQ(s.cullMode, 1u); }, DirtyPipeline},
    {"line_width", [] { GXSetLineWidthAndOffset(12, 3); },
     [](const auto& s) {
       EXPECT_EQ(s.lineWidth, 12);
       EXPECT_EQ(s.lineTexOffset, 3u);
     },
     DirtyUniforms},
    {"channel_control_spot", [] { GXSetColorChannelControl(GX_COLOR1A1, 1, 1, 0, 0x81, 2, 1); },
     [](const auto& s) {
       EXPECT_EQ(s.channelConfigs[1].lightingEnabled, 1);
       EXPECT_EQ(s.channelConfigs[1].ambSrc, 1u);
       EXPECT_EQ(s.channelConfigs[1].matSrc, 0u);
       EXPECT_EQ(s.channelConfigs[1].diffuseFn, 2u);
       EXPECT_EQ(s.channelConfigs[1].attnFn, 1u);
       EXPECT_EQ(s.channelStates[1].lightMask, 0x81u);
       EXPECT_EQ(s.channelConfigs[3].attnFn, 1u);
     },
     DirtyPipeline | DirtyUniforms},
    {"ambient_color_1_also_alpha1", [] { GXSetChannelAmbientColor(GX_COLOR1A1, GXColor{255, 0, 0, 51}); },
     [](const auto& s) {
       EXPECT_FLOAT_EQ(s.channelStates[1].ambient[0], 1.0f);
       EXPECT_FLOAT_EQ(s.channelStates[3].ambient[3], 0.2f);
     },
     DirtyUniforms},
    {"position_matrix_slot_3", [] {
       const float m[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
       GXLoadPositionMatrix(m, 9);
     },
     [](const auto& s) {
       EXPECT_EQ(s.matrixSlots[3].pos[0], 1.0f);
       EXPECT_EQ(s.matrixSlots[3].pos[11], 12.0f);
     },
     DirtyUniforms},
    {"select_matrix_slot", [] { GXSelectMatrixSlot(6); },
     [](const auto& s) { EXPECT_EQ(s.currentMatrix, 2u); }, DirtyPipeline | DirtyStorage},
    {"perspective_projection", [] {
       const float m[4][4] = {{2, 0, 0.5f, 0}, {0, 3, 0.25f, 0}, {0, 0, -1, -2}, {0, 0, -1, 0}};
       GXSetProjectionMatrix(m, 0);
     },
     [](const auto& s) {
       EXPECT_EQ(s.projectionType, 0u);
       EXPECT_EQ(s.projection[0], 2.0f);
       EXPECT_EQ(s.projection[2], 0.5f);
       EXPECT_EQ(s.projection[5], 3.0f);
       EXPECT_EQ(s.projection[14], -1.0f);
       EXPECT_EQ(s.projection[15], 0.0f);
     },
     DirtyUniforms},
    {"fog_colour", [] { GXSetFogColorOnly(GXColor{255, 0, 51, 9}); },
     [](const auto& s) {
       EXPECT_FLOAT_EQ(s.fogColor[0], 1.0f);
       EXPECT_FLOAT_EQ(s.fogColor[2], 0.2f);
       EXPECT_FLOAT_EQ(s.fogColor[3], 1.0f);
     },
     DirtyUniforms},
    {"tev_stage_sources", [] { GXSetTevStageSources(3, 5, 2, GX_COLOR1A1); },
     [](const auto& s) {
       EXPECT_EQ(s.tevStages[3].texCoord, 5u);
       EXPECT_EQ(s.tevStages[3].texMap, 2u);
       EXPECT_EQ(s.tevStages[3].channel, 5u);
     },
     DirtyPipeline},
    {"vertex_descriptor_and_format", [] {
       GXSetVertexDescriptor(GX_VA_NRM, GX_INDEX16);
       GXSetVertexAttributeFormat(2, GX_VA_TEX3, GX_TEX_ST, GX_S16, 7);
     },
     [](const auto& s) {
       EXPECT_EQ(s.vertexDescriptors[GX_VA_NRM], 3u);
       EXPECT_EQ(s.vertexFormats[2].attrs[GX_VA_TEX3].count, 1u);
       EXPECT_EQ(s.vertexFormats[2].attrs[GX_VA_TEX3].type, 3u);
       EXPECT_EQ(s.vertexFormats[2].attrs[GX_VA_TEX3].frac, 7);
       EXPECT_EQ(s.cachedVertexSizeFormat, 8u);
     },
     DirtyPipeline},
    {"copy_source_and_target", [] {
       GXSetTextureCopySource(8, 16, 320, 240);
       GXSetTextureCopyTarget(160, 120, 6, 1);
     },
     [](const auto& s) {
       EXPECT_EQ(s.copySource.left, 8);
       EXPECT_EQ(s.copySource.height, 240);
       EXPECT_EQ(s.copyWidth, 160u);
       EXPECT_EQ(s.copyFormat, 6u);
       EXPECT_EQ(s.copyMipmap, 1);
       EXPECT_EQ(s.copyTargetValid, 1);
     },
     0},
    {"clip_plane", [] {
       const float plane[4] = {0, 1, 0, -2};
       GXRuviveSetClipPlane(1, plane);
     },
     [](const auto& s) {
       EXPECT_EQ(s.clipPlaneEnabled, 1);
       EXPECT_EQ(s.clipPlane[3], -2.0f);
     },
     DirtyPipeline | DirtyUniforms},
    {"draw_identity_sets_no_bit", [] { GXRuviveSetDrawIdentity(7, 3, 9); },
     [](const auto& s) {
       EXPECT_EQ(s.drawIdentity.model, 7u);
       EXPECT_EQ(s.drawIdentity.index, 3);
       EXPECT_EQ(s.drawIdentity.material, 9u);
     },
     0},
    {"pass_kind", [] { GXRuviveSetPassKind(3); }, [](const auto& s) { EXPECT_EQ(s.passKind, 3); }, DirtyPipeline},
    {"light_scale_flag_off_c_one", [] { GXRuviveSetPbrLightScale(2, 3, 1.5f, 0); },
     [](const auto& s) {
       EXPECT_EQ(s.pbrLightScale[0], 2.0f);
       EXPECT_EQ(s.pbrLightScale[3], 0.0f);
     },
     DirtyUniforms},
    {"light_hdr_slot_byte_0x0C_uses_entry_2", [] {
       const float a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
       GXRuviveSetPbrLightHdr(0x0C, a, b, 7, 8, 1);
     },
     [](const auto& s) {
       EXPECT_EQ(s.pbrLightHdr[2][0][3], 2.0f);
       EXPECT_EQ(s.pbrLightHdr[2][1][3], 7.0f);
       EXPECT_EQ(s.pbrLightHdr[2][2][0], 8.0f);
     },
     DirtyUniforms},
    {"particle_fog_5_is_stored", [] { GXRuviveSetParticleFog(5); },
     [](const auto& s) { EXPECT_EQ(s.particleFog, 5); }, DirtyPipeline},
    {"shadow_mode_two", [] { GXRuviveSetShadowMode(2); },
     [](const auto& s) {
       EXPECT_EQ(s.shadowEnabled, 1);
       EXPECT_EQ(s.shadowModeTwo, 1);
     },
     DirtyPipeline},
    {"draw_sync_token", [] { GXWriteDrawSyncToken(0xBEEF); },
     [](const auto&) { EXPECT_EQ(GXReadDrawSyncToken(), 0xBEEF); }, 0},
};

INSTANTIATE_TEST_SUITE_P(Api, Setters, ::testing::ValuesIn(kSetters),
                         [](const auto& info) { return std::string(info.param.name); });

// Register rules, on hand-built streams.
using Registers = ProcessorTest;

TEST_F(Registers, WriteMaskKeepsMaskedBitsOfTheNextWriteOnly) {
  run(Stream().bp(0x22, 0x000506));
  run(Stream().bp(0xFE, 0x0000FF).bp(0x22, 0x000A0B));
  EXPECT_EQ(ps().lineWidth, 0x0B);
  EXPECT_EQ(ps().pointSize, 0x05);  // masked out: kept
  run(Stream().bp(0x22, 0x000A0B));
  EXPECT_EQ(ps().pointSize, 0x0A);  // the mask applied once
}

TEST_F(Registers, RepeatedWritesApplyOnceExceptAlwaysRunRows) {
  run(Stream().bp(0x00, 0x10));
  ps().dirty = 0;
  run(Stream().bp(0x00, 0x10));
  EXPECT_EQ(ps().dirty, 0);
  run(Stream().bp(0x65, 20 << 0));  // palette slot 20: ignored, but its row always runs
  EXPECT_EQ(ps().dirty, DirtyTextures);
  ps().dirty = 0;
  run(Stream().bp(0x65, 20));
  EXPECT_EQ(ps().dirty, DirtyTextures);
}

TEST_F(Registers, GenModeAndXfCountsClearEachOther) {
  run(Stream().bp(0x00, 0x21));  // 1 texgen, 2 channels
  run(Stream().xf(0x1009, {1}));
  EXPECT_EQ(ps().numChans, 1);
  run(Stream().bp(0x00, 0x21));  // same word again, but XF 0x1009 cleared its shadow bit
  EXPECT_EQ(ps().numChans, 2);
  run(Stream().xf(0x1009, {1}));  // and 0x00 cleared XF 0x1009's
  EXPECT_EQ(ps().numChans, 1);
}

TEST_F(Registers, CpAndXfMatrixIndexClearEachOther) {
  run(Stream().cp(0x30, 6));
  run(Stream().xf(0x1018, {3}));
  EXPECT_EQ(ps().currentMatrix, 1u);
  run(Stream().cp(0x30, 6));
  EXPECT_EQ(ps().currentMatrix, 2u);
}

TEST_F(Registers, CullModeBitsOneAndTwoAreExchanged) {
  const uint32_t expected[4] = {0, 2, 1, 3};
  for (uint32_t v = 0; v < 4; ++v) {
    run(Stream().bp(0x00, v << 14));
    EXPECT_EQ(ps().cullMode, expected[v]);
  }
}

TEST_F(Registers, CombinerBiasThreeIsACompare) {
  run(Stream().bp(0xC2, (3u << 16) | (1u << 18) | (2u << 20)));
  EXPECT_EQ(ps().tevStages[1].colorOp.op, 8u + 5u);
  EXPECT_EQ(ps().tevStages[1].colorOp.bias, 0u);
  EXPECT_EQ(ps().tevStages[1].colorOp.scale, 0u);
}

TEST_F(Registers, KonstBytesAreUnsignedColourFieldsSigned) {
  run(Stream().bp(0xE0, (1u << 23) | 0xFF | (0x80u << 12)));
  EXPECT_FLOAT_EQ(ps().konstColors[0][0], 1.0f);
  EXPECT_FLOAT_EQ(ps().konstColors[0][3], 128 / 255.0f);
  run(Stream().bp(0xE0, 0x7FF));
  EXPECT_FLOAT_EQ(ps().tevColorRegisters[0][0], -1 / 255.0f);
}

TEST_F(Registers, FogBWithMagnitude8388638AndShiftOneIsOne) {
  run(Stream().bp(0xF0, 1).bp(0xEF, 8388638));
  EXPECT_EQ(ps().fogB, 1.0f);
}

TEST_F(Registers, ImageZeroWriteForgetsTheLoadedTexture) {
  ps().textureMaps[5].width = 64;
  ps().textureMaps[5].format = 6;
  run(Stream().bp(0xA9, 0x1234));
  EXPECT_EQ(ps().textureMaps[5].image0, 0xA9001234u);
  EXPECT_EQ(ps().textureMaps[5].width, 0u);
  EXPECT_EQ(ps().textureMaps[5].format, -1);
}

TEST_F(Registers, ArrayBaseWritesLogEveryTimeAndStrideMarksOnlyIndexed) {
  ps().dirty = 0;
  run(Stream().cp(0xA0, 5).cp(0xA0, 5));
  EXPECT_EQ(ps().cpWritten[2], 0u);
  run(Stream().cp(0xB1, 12));  // normal stride, normal not indexed
  EXPECT_EQ(ps().arrays[GX_VA_NRM].stride, 12);
  EXPECT_EQ(ps().dirty, 0);
  run(Stream().cp(0x50, 3u << 11).cp(0xB1, 24));
  EXPECT_EQ(ps().dirty & DirtyPipeline, DirtyPipeline);
}

TEST_F(Registers, LoneViewportOrShortProjectionWordsChangeNothing) {
  const auto before = ps();
  run(Stream().xf(0x101A, {0x3F800000}));
  run(Stream().xf(0x1020, {1, 2, 3, 4, 5}));
  EXPECT_EQ(std::memcmp(&before.gxViewport, &ps().gxViewport, sizeof before.gxViewport), 0);
  EXPECT_EQ(std::memcmp(before.projection, ps().projection, sizeof before.projection), 0);
}

TEST_F(Registers, RepeatedProjectionIsSkippedAndATypeChangeRebuilds) {
  const auto f = [](float v) { return std::bit_cast<uint32_t>(v); };
  run(Stream().xf(0x1020, {f(2), f(0.5f), f(3), f(0.25f), f(-1), f(-2), 0}));
  ps().dirty = 0;
  run(Stream().xf(0x1020, {f(2), f(0.5f), f(3), f(0.25f), f(-1), f(-2), 0}));
  EXPECT_EQ(ps().dirty, 0);
  run(Stream().xf(0x1020, {f(2), f(0.5f), f(3), f(0.25f), f(-1), f(-2), 1}));
  EXPECT_EQ(ps().projectionType, 1u);
  EXPECT_EQ(ps().projection[3], 0.5f);
  EXPECT_EQ(ps().projection[15], 1.0f);
}

TEST_F(Registers, NormalMatrixAt0x409FillsSlotOne) {
  const auto f = [](float v) { return std::bit_cast<uint32_t>(v); };
  run(Stream().xf(0x409, {f(1), f(2), f(3), f(4), f(5), f(6), f(7), f(8), f(9)}));
  EXPECT_EQ(ps().matrixSlots[1].nrm[0], 1.0f);
  EXPECT_EQ(ps().matrixSlots[1].nrm[4], 4.0f);  // the fourth word: row 1, element 0
  EXPECT_EQ(ps().matrixSlots[1].nrm[10], 9.0f);
}

TEST_F(Registers, ScissorFromCornersAndOffset) {
  // Left 10, top 20 (biased by 342), bottom-right 109, 69; offset (-1, +2) counted in pairs.
  const uint32_t tl = (352u << 12) | 362u, br = (451u << 12) | 411u;
  const uint32_t ofs = (0x1FFu) | (2u << 10);
  run(Stream().bp(0x20, tl).bp(0x21, br).bp(0x59, ofs));
  EXPECT_EQ(ps().gxScissor.left, 352 - 2);
  EXPECT_EQ(ps().gxScissor.top, 362 + 4);
  EXPECT_EQ(ps().gxScissor.width, 100);
  EXPECT_EQ(ps().gxScissor.height, 50);
  run(Stream().bp(0x21, (100u << 12) | 411u));  // right edge left of the left one
  EXPECT_EQ(ps().gxScissor.width, 0);
}

TEST_F(Registers, PixelFormatSubtypes) {
  kit_test::LogRecorder log;
  run(Stream().bp(0x42, 2u << 9).bp(0x43, 4));
  EXPECT_EQ(ps().pixelFormat, 6u);
  run(Stream().bp(0x42, 3u << 9));
  EXPECT_EQ(ps().pixelFormat, 4u);
  EXPECT_TRUE(log.contains(ruvive::kLogWarning, "command_processor: unsupported cmode1 pixel subtype 3"));
  run(Stream().bp(0x43, 6));
  EXPECT_EQ(ps().pixelFormat, 0u);
  EXPECT_TRUE(log.contains(ruvive::kLogWarning, "command_processor: unsupported PE pixel format 6"));
}

}  // namespace
