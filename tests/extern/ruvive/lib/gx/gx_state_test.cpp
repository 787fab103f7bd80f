// API-side state: GXInitialize's defaults, the flush order, getters and the refusal of indices
// that would reach past the state's arrays.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "gx_test_util.hpp"
#include "window.hpp"

namespace {

using namespace gxtest;
using ruvive::gx::api_state;
using ruvive::gx::ApiState;
namespace fifo = ruvive::gx::fifo;

TEST(GxInitialize, SetsTheDocumentedDefaults) {
  fifo::init();
  GXFifoObject* fifoObject = GXInitialize(nullptr, 0);
  EXPECT_NE(fifoObject, nullptr);
  EXPECT_EQ(GXGetWriteFifo(), fifoObject);
  EXPECT_EQ(GXGetReadFifo(), fifoObject);
  const ApiState& s = api_state();
  for (int f = 0; f < 8; ++f) {
    EXPECT_EQ(s.vtxFmtA[f], 1u << 30);
    EXPECT_EQ(s.vtxFmtB[f], 1u << 31);
    EXPECT_EQ(s.vtxFmtC[f], 0u);
  }
  EXPECT_EQ(s.vtxDescLo, 0x200u);
  EXPECT_EQ(s.lineptSize, 0x22000000u | 6u | 6u << 8);
  EXPECT_EQ(s.indirectMapMask, 0x0F0000FFu);  // sent (as 0) only at the first flush
  EXPECT_EQ(s.saveStateInDisplayList, 1);
  EXPECT_EQ(s.scissorTopLeft >> 24, 0x20u);
  EXPECT_EQ(s.scissorBottomRight, 0x21000000u | 981u << 12 | 821u);
  for (int stage = 0; stage < 16; ++stage) {
    EXPECT_EQ(s.tevColorEnv[stage] >> 24, 0xC0u + 2 * stage);
    EXPECT_EQ(s.tevAlphaEnv[stage] >> 24, 0xC1u + 2 * stage);
    EXPECT_EQ(s.stageTexMap[stage], stage < 8 ? uint32_t(stage) : 0xFFu);
  }
  for (int n = 0; n < 8; ++n) {
    EXPECT_EQ(s.tevOrder[n] >> 24, 0x28u + n);
    EXPECT_EQ(s.tevKonstSel[n] >> 24, 0xF6u + n);
    EXPECT_EQ(s.texCoordScaleS[n] >> 24, 0x30u + 2 * n);
    EXPECT_EQ(s.texCoordScaleT[n] >> 24, 0x31u + 2 * n);
  }
  EXPECT_EQ(s.blendMode >> 24, 0x41u);
  EXPECT_EQ(s.constAlpha, 0x42000000u);
  EXPECT_EQ(s.depthMode, 0x40000000u | 1u | 3u << 1 | 1u << 4);
  EXPECT_EQ(s.pixelControl, 0x43000000u | 1u << 6);
  EXPECT_EQ(s.genMode, 1u | 1u << 14);  // one texgen, no channels, one stage, back faces culled
  const float viewport[6] = {0, 0, 640, 480, 0, 1};
  EXPECT_EQ(std::memcmp(s.viewport, viewport, sizeof viewport), 0);
  EXPECT_EQ(s.projectionType, 0u);
  // Deferred state waits for the first flush.
  EXPECT_EQ(s.dirtyState, uint32_t(ruvive::gx::DirtyTexCoordScale | ruvive::gx::DirtyIndirectMask |
                                   ruvive::gx::DirtyGenMode | ruvive::gx::DirtyVertexDesc));

  // The stream opens with the vertex format B words, the fixed XF and BP words and the clear values.
  const Bytes written = take();
  Stream head;
  for (uint8_t f = 0; f < 8; ++f) head.cp(0x80 + f, 0x80000000);
  head.xf(0x1000, {0x3F}).xf(0x1012, {1}).bp(0x58, 0x0F).bp(0x4F, 0xFF40).bp(0x50, 0x4040).bp(0x51, 0xFFFFFF);
  ASSERT_GE(written.size(), head.b.size());
  EXPECT_EQ(hex(Bytes(written.begin(), written.begin() + head.b.size())), hex(head));

  // GXInitialize flushes nothing itself; the first flush sends the deferred words in order.
  GXFlushState();
  EXPECT_EQ(hex(take()), hex(Stream().bp(0x30, 0).bp(0x31, 0).bp(0x0F, 0).bp(0x00, 1u | 1u << 14)
                                 .cp(0x50, 0x200).cp(0x60, 0).xf(0x1008, {0})));
  EXPECT_EQ(api_state().dirtyState, 0u);
}

TEST(GxInitialize, RunningAgainRebuildsEveryDefault) {
  fresh_gx();
  GXSetBlendState(1, 1, 1, 1);
  GXSetTexCoordManualScale(3, true, 4, 4);
  fifo::init();
  GXInitialize(nullptr, 0);
  const Bytes first = take();
  const ApiState afterFirst = api_state();
  fifo::init();
  GXInitialize(nullptr, 0);
  EXPECT_EQ(hex(take()), hex(first));
  EXPECT_EQ(std::memcmp(&afterFirst, &api_state(), sizeof afterFirst), 0);
  EXPECT_EQ(api_state().manualScaleMask, 0);
}

class GxState : public ::testing::Test {
 protected:
  void SetUp() override { fresh_gx(); }
};

TEST_F(GxState, FlushSendsEachPartInItsFixedOrder) {
  GXSetVertexAttributeFormat(2, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXClearVertexDescriptors();
  GXSetTevStageCount(2);
  GXSetIndirectStageCount(1);
  GXSetTevStageSources(1, 1, 0xFF, GX_COLOR0A0);  // marks the texcoord scales; map none: skipped
  take();  // the TEV order word
  GXFlushState();
  EXPECT_EQ(hex(take()), hex(Stream()
                                 .bp(0x30, 0).bp(0x31, 0)          // indirect stage 0: map 0, texcoord 0
                                 .bp(0x30, 0).bp(0x31, 0)          // TEV stage 0
                                 .bp(0x0F, 0x01)                   // indirect mask
                                 .bp(0x00, 1u | 1u << 10 | 1u << 14 | 1u << 16)
                                 .cp(0x50, 0x200).cp(0x60, 0).xf(0x1008, {0})
                                 .cp(0x72, 1u << 30 | 1u | 4u << 1).cp(0x82, 1u << 31).cp(0x92, 0)));
  EXPECT_EQ(api_state().dirtyFormats, 0);
}

TEST_F(GxState, TexcoordScaleFollowsTheTextureBoundAtFlushTime) {
  GXTextureObject small{}, large{};
  GXInitTextureObject(&small, nullptr, 16, 16, 4, 0, 0, false);
  GXInitTextureObject(&large, nullptr, 128, 64, 4, 1, 2, false);
  GXBindTextureObject(&small, 2);
  GXSetTevStageSources(0, 3, 2, GX_COLOR0A0);
  GXBindTextureObject(&large, 2);
  take();
  GXFlushState();
  // Wrap S repeat sets the range bias of S; wrap T mirror leaves T's clear.
  EXPECT_EQ(hex(take()), hex(Stream().bp(0x36, 127u | 1u << 16).bp(0x37, 63u)));
}

TEST_F(GxState, ManualTexcoordsKeepTheirScale) {
  GXTextureObject tex{};
  GXInitTextureObject(&tex, nullptr, 32, 32, 4, 0, 0, false);
  GXBindTextureObject(&tex, 0);
  GXSetTexCoordManualScale(0, true, 5, 6);
  take();
  GXFlushState();
  EXPECT_TRUE(take().empty());
  // A texcoord-scale range bias on an automatic texcoord stays until the recompute takes bit 16
  // from the wrap mode; the cylindrical-wrap bit survives.
  GXSetTexCoordManualScale(0, false, 0, 0);
  GXSetTexCoordRangeBias(0, true, true);
  GXSetTexCoordCylindricalWrap(0, true, false);
  EXPECT_TRUE(take().empty());
  GXBindTextureObject(&tex, 0);
  take();
  GXFlushState();
  EXPECT_EQ(hex(take()), hex(Stream().bp(0x30, 31u | 1u << 17).bp(0x31, 31u)));
}

TEST_F(GxState, AllManualSkipsTheRecompute) {
  for (uint32_t c = 0; c < 8; ++c) GXSetTexCoordManualScale(c, true, 1, 1);
  GXSetIndirectStageCount(1);
  GXSetIndirectStageSources(0, 0, 1);
  take();
  GXFlushState();
  EXPECT_EQ(hex(take()), hex(Stream().bp(0x0F, 0x02).bp(0x00, 1u | 1u << 14 | 1u << 16)));
}

TEST_F(GxState, IndirectMaskIsWrittenOnlyWhenItChanges) {
  GXSetIndirectStageSources(0, 0, 4);
  GXSetIndirectStageCount(1);
  take();
  GXFlushState();
  const Bytes first = take();
  EXPECT_NE(hex(first).find("61 0F 00 00 10"), std::string::npos) << hex(first);
  GXSetIndirectStageSources(0, 1, 4);  // same map
  take();
  GXFlushState();
  EXPECT_EQ(hex(take()).find("61 0F"), std::string::npos);
}

TEST_F(GxState, IndirectStagesBeyondFourAreNotReadFromTheRegisterId) {
  GXSetIndirectStageCount(7);
  take();
  GXFlushState();
  // Four stages with map 0: mask 0x01; the register id byte of BP 0x27 is not taken as a fifth.
  const std::string written = hex(take());
  EXPECT_NE(written.find("61 0F 00 00 01"), std::string::npos) << written;
  EXPECT_EQ(written.find("61 38"), std::string::npos) << written;
}

TEST_F(GxState, Getters) {
  GXSetVertexDescriptor(GX_VA_NBT, GX_INDEX16);
  GXSetVertexDescriptor(GX_VA_TEX6, GX_INDEX8);
  GXSetVertexDescriptor(GX_VA_TEX2MTXIDX, GX_DIRECT);
  uint32_t type = 99;
  GXGetVertexDescriptor(GX_VA_NBT, &type);
  EXPECT_EQ(type, uint32_t(GX_INDEX16));
  GXGetVertexDescriptor(GX_VA_NRM, &type);
  EXPECT_EQ(type, uint32_t(GX_NONE));  // the field is shared, but only NBT is on
  GXGetVertexDescriptor(GX_VA_TEX6, &type);
  EXPECT_EQ(type, uint32_t(GX_INDEX8));
  GXGetVertexDescriptor(GX_VA_TEX2MTXIDX, &type);
  EXPECT_EQ(type, 1u);
  GXGetVertexDescriptor(GX_LIGHT_ARRAY, &type);
  EXPECT_EQ(type, 0u);

  GXVtxDescList list[23];
  GXGetVertexDescriptorList(list);
  EXPECT_EQ(list[9].attr, uint32_t(GX_VA_POS));
  EXPECT_EQ(list[9].type, uint32_t(GX_DIRECT));
  EXPECT_EQ(list[21].attr, uint32_t(GX_VA_NBT));
  EXPECT_EQ(list[21].type, uint32_t(GX_INDEX16));
  EXPECT_EQ(list[22].attr, uint32_t(GX_VA_NULL));

  GXSetVertexAttributeFormat(4, GX_VA_NRM, GX_NRM_NBT5, GX_S16, 0);
  uint32_t count = 9;
  uint8_t frac = 9;
  GXGetVertexAttributeFormat(4, GX_VA_NRM, &count, &type, &frac);
  EXPECT_EQ(count, 0u);  // bit 9 clear, whatever bit 31 holds
  EXPECT_EQ(type, uint32_t(GX_S16));
  EXPECT_EQ(frac, 14);
  GXSetVertexAttributeFormat(4, GX_VA_NBT, GX_NRM_NBT3, GX_S8, 0);
  GXGetVertexAttributeFormat(4, GX_VA_NBT, &count, &type, &frac);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(frac, 6);
  GXSetVertexAttributeFormat(4, GX_VA_TEX4, GX_TEX_ST, GX_U16, 33);
  GXGetVertexAttributeFormat(4, GX_VA_TEX4, &count, &type, &frac);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(type, uint32_t(GX_U16));
  EXPECT_EQ(frac, 1);  // 33 in five bits
  GXSetVertexAttributeFormat(4, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 7);
  GXGetVertexAttributeFormat(4, GX_VA_CLR0, &count, &type, &frac);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(type, uint32_t(GX_RGBA8));
  EXPECT_EQ(frac, 0);
  GXGetVertexAttributeFormat(4, GX_VA_TEX7MTXIDX, &count, &type, &frac);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(type, 0u);

  GXVtxAttrFmtList formats[13];
  GXGetVertexAttributeFormatList(4, formats);
  EXPECT_EQ(formats[8].attr, uint32_t(GX_VA_TEX4));
  EXPECT_EQ(formats[8].frac, 1);
  EXPECT_EQ(formats[12].attr, uint32_t(GX_VA_NULL));

  GXSetLineWidthAndOffset(9, 3);
  GXSetPointSizeAndOffset(12, 5);
  uint8_t width = 0;
  uint32_t offset = 0;
  GXGetLineWidthAndOffset(&width, &offset);
  EXPECT_EQ(width, 9);
  EXPECT_EQ(offset, 3u);
  GXGetPointSizeAndOffset(&width, &offset);
  EXPECT_EQ(width, 12);
  EXPECT_EQ(offset, 5u);

  uint32_t mode = 9;
  GXSetCullFaces(1);
  GXGetCullMode(&mode);
  EXPECT_EQ(mode, 1u);
  EXPECT_EQ((api_state().genMode >> 14) & 3, 2u);
  GXSetCullFaces(3);
  GXGetCullMode(&mode);
  EXPECT_EQ(mode, 3u);

  uint32_t left, top, w, h;
  GXSetScissorRect(10, 20, 300, 200);
  GXGetScissorRect(&left, &top, &w, &h);
  EXPECT_EQ(left, 10u);
  EXPECT_EQ(top, 20u);
  EXPECT_EQ(w, 300u);
  EXPECT_EQ(h, 200u);

  float values[7];
  const float projection[7] = {5.0f, 1, 2, 3, 4, 5, 6};
  GXSetProjectionValues(projection);
  GXGetProjectionMatrix(values);
  EXPECT_EQ(values[0], 1.0f);  // any non-zero kind reads back as 1
  EXPECT_EQ(values[6], 6.0f);
  GXSetViewportRectWithField(1, 2, 3, 4, 0, 1, 0);
  GXGetViewportRect(values);
  EXPECT_EQ(values[1], 1.5f);

  void* read = &width;
  void* write = &width;
  GXGetFifoPointers(nullptr, &read, &write);
  EXPECT_EQ(read, nullptr);
  EXPECT_EQ(write, nullptr);
  bool a = true, b = true, c = false, d = true, e = true;
  GXGetProcessorStatus(&a, &b, &c, &d, &e);
  EXPECT_FALSE(a || b || d || e);
  EXPECT_TRUE(c);
}

TEST_F(GxState, CullMirrorSwapsLaterModes) {
  GXSetCullFaces(1);
  EXPECT_EQ((api_state().genMode >> 14) & 3, 2u);
  EXPECT_EQ(GXRuviveSetCullMirror(true), 0);
  EXPECT_EQ((api_state().genMode >> 14) & 3, 1u);
  take();
  EXPECT_EQ(GXRuviveSetCullMirror(true), 1);  // unchanged: nothing
  GXSetCullFaces(2);
  EXPECT_EQ((api_state().genMode >> 14) & 3, 2u);
  EXPECT_EQ(GXRuviveSetCullMirror(false), 1);
  EXPECT_EQ((api_state().genMode >> 14) & 3, 1u);
  EXPECT_TRUE(take().empty());  // cull modes go out at the flush
}

TEST_F(GxState, DepthSourceModeSitsAboveTheCompareAndSwapsOneAndTwo) {
  GXSetDepthState(true, 3, true);
  const uint32_t compare = api_state().depthMode & 0x1F;
  const struct { uint32_t mode, stored; } cases[] = {{0, 0}, {1, 2}, {2, 1}, {0, 0}};
  for (const auto& c : cases) {
    GXSetDepthSourceMode(c.mode);
    EXPECT_EQ((api_state().depthMode >> 14) & 3, c.stored) << c.mode;
    EXPECT_EQ(api_state().depthMode & 0x1F, compare);
    EXPECT_EQ(api_state().depthMode >> 24, 0x40u);
  }
  GXSetDepthState(false, 7, false);
  GXSetDepthSourceMode(2);
  EXPECT_EQ(api_state().depthMode & 0x1F, 7u << 1);
  EXPECT_EQ((api_state().depthMode >> 14) & 3, 1u);
}

TEST_F(GxState, ProjectPoint) {
  const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  const float viewport[6] = {0, 0, 640, 480, 0, 1};
  const float ortho[7] = {1, 0.5f, 0.1f, 0.25f, -0.2f, -1, 0};
  float x, y, z;
  GXProjectPoint(2, 4, 123, identity, ortho, viewport, &x, &y, &z);
  EXPECT_FLOAT_EQ(x, (2 * 0.5f + 0.1f) * 320 + 320);
  EXPECT_FLOAT_EQ(y, 240 - (4 * 0.25f - 0.2f) * 240);
  EXPECT_FLOAT_EQ(z, (123 * -1.0f) + 1);
  const float perspective[7] = {0, 1, 0, 1, 0, -1, -2};
  GXProjectPoint(2, 1, -4, identity, perspective, viewport, &x, &y, &z);
  EXPECT_FLOAT_EQ(x, 2 * 320 * 0.25f + 320);
  EXPECT_FLOAT_EQ(y, 240 - 1 * 240 * 0.25f);
  EXPECT_FLOAT_EQ(z, (4 - 2) * 0.25f + 1);
}

TEST_F(GxState, OverscanAdjustment) {
  uint8_t source[60] = {};
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(source + at, &v, 2); };
  put16(4, 640);
  put16(6, 480);
  put16(8, 480);
  put16(10, 40);
  put16(14, 640);
  put16(16, 480);
  source[59] = 0x5A;
  uint8_t destination[60];
  GXAdjustRenderModeForOverscan(source, destination, 0, 0);
  EXPECT_EQ(std::memcmp(source, destination, 60), 0);
  GXAdjustRenderModeForOverscan(source, destination, 16, 12);
  auto get16 = [&](size_t at) {
    uint16_t v;
    std::memcpy(&v, destination + at, 2);
    return v;
  };
  EXPECT_EQ(get16(4), 608);
  EXPECT_EQ(get16(6), 456);
  EXPECT_EQ(get16(8), 468);  // single margin: field mode 0 and no external frame-buffer mode
  EXPECT_EQ(get16(10), 56);
  EXPECT_EQ(get16(12), 12);
  EXPECT_EQ(get16(14), 608);
  EXPECT_EQ(get16(16), 456);
  EXPECT_EQ(destination[59], 0x5A);
  source[20] = 1;  // external frame-buffer mode set: both margins come off
  GXAdjustRenderModeForOverscan(source, destination, 16, 12);
  EXPECT_EQ(get16(8), 456);

  put16(8, 0);  // no external frame-buffer height: refused rather than dividing by zero
  testing::internal::CaptureStderr();
  GXAdjustRenderModeForOverscan(source, destination, 16, 12);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no external frame-buffer height"), std::string::npos);
  EXPECT_EQ(std::memcmp(source, destination, 60), 0);
}

TEST_F(GxState, RenderSizeComesFromTheWindowLayer) {
  // No window exists in these tests: the window layer's record is all zero and is stored as it is.
  const RuviveWindowSize size = ruvive::window::get_window_size();
  uint32_t width = 123, height = 456;
  GXRuviveGetRenderSize(&width, &height);
  EXPECT_EQ(width, uint32_t(size.fbWidth));
  EXPECT_EQ(height, uint32_t(size.fbHeight));
  EXPECT_EQ(width, 0u);
  GXRuviveGetRenderSize(nullptr, nullptr);
}

// Indices that select an entry of a fixed array are refused with an error; nothing is written or
// changed.
struct Refusal {
  const char* name;
  std::function<void()> call;
  const char* message;
};

TEST_F(GxState, OutOfRangeIndicesAreRefused) {
  static GXTextureObject texture;
  GXInitTextureObject(&texture, nullptr, 4, 4, 0, 0, 0, false);
  const GXLightObject light{};
  const Refusal refusals[] = {
      {"vertex format", [] { GXSetVertexAttributeFormat(8, GX_VA_POS, 1, 4, 0); }, "vertex format 8 is out of range"},
      {"vertex format list", [] {
         const GXVtxAttrFmtList list[] = {{GX_VA_POS, 1, 4, 0, {}}, {GX_VA_NULL, 0, 0, 0, {}}};
         GXSetVertexAttributeFormatList(100, list);
       }, "vertex format 100 is out of range"},
      {"format getter", [] {
         uint32_t count = 7, type = 7;
         uint8_t frac = 7;
         GXGetVertexAttributeFormat(9, GX_VA_POS, &count, &type, &frac);
         EXPECT_EQ(count, 1u);
       }, "vertex format 9 is out of range"},
      {"texture map", [] { GXBindTextureObject(&texture, 8); }, "texture map 8 is out of range"},
      {"stage texture map", [] { GXSetTevStageSources(0, 0, 9, GX_COLOR0A0); }, "texture map 9 is out of range"},
      {"generator", [] { GXSetTexCoordGenerator(8, 1, 4, 60, 0, 125); }, "generator 8 is out of range"},
      {"coordinate offsets", [] { GXEnableTexCoordOffsets(8, 1, 1); }, "texture coordinate 8 is out of range"},
      {"manual scale", [] { GXSetTexCoordManualScale(9, true, 2, 2); }, "texture coordinate 9 is out of range"},
      {"cylindrical wrap", [] { GXSetTexCoordCylindricalWrap(8, true, true); }, "texture coordinate 8"},
      {"range bias", [] { GXSetTexCoordRangeBias(8, true, true); }, "texture coordinate 8"},
      {"colour inputs", [] { GXSetTevStageColorInputs(16, 1, 2, 3, 4); }, "TEV stage 16 is out of range (0-15)"},
      {"alpha inputs", [] { GXSetTevStageAlphaInputs(16, 1, 2, 3, 4); }, "TEV stage 16"},
      {"colour op", [] { GXSetTevStageColorOperation(20, 0, 0, 0, 1, 0); }, "TEV stage 20"},
      {"alpha op", [] { GXSetTevStageAlphaOperation(16, 0, 0, 0, 1, 0); }, "TEV stage 16"},
      {"stage sources", [] { GXSetTevStageSources(16, 0, 0, 0); }, "TEV stage 16"},
      {"konst colour", [] { GXSelectTevConstantColor(16, 1); }, "TEV stage 16"},
      {"konst alpha", [] { GXSelectTevConstantAlpha(16, 1); }, "TEV stage 16"},
      {"swap tables", [] { GXSelectTevSwapTables(16, 1, 1); }, "TEV stage 16"},
      {"preset", [] { GXSetTevStagePreset(16, 0); }, "TEV stage 16"},
      {"indirect lookup", [] { GXSetTevStageIndirect(16, 0, 0, 0, 0, 0, 0, 0, 0, 0); }, "TEV stage 16"},
      {"swap table", [] { GXSetTevSwapTable(4, 0, 0, 0, 0); }, "swap table 4 is out of range"},
      {"colour register", [] { GXSetTevColorRegister(4, GXColor{}); }, "colour register 4 is out of range"},
      {"konst register", [] { GXSetTevConstantColor(5, GXColor{}); }, "colour register 5"},
      {"array", [] { GXSetAttributeArray(GX_VA_TEX3MTXIDX, nullptr, 0, 0, false); }, "has no array"},
      {"light mask 0", [&] { GXLoadLightToSlot(&light, 0); }, "selects no light slot"},
      {"colour channel", [] { GXSetColorChannelControl(6, 1, 0, 0, 0xFF, 0, 0); }, "channel 6 is out of range (0-5)"},
      {"colour channel far", [] { GXSetColorChannelControl(0xFF, 1, 0, 0, 1, 0, 0); }, "channel 255 is out of range"},
  };
  for (const Refusal& r : refusals) {
    const ApiState before = api_state();
    testing::internal::CaptureStderr();
    r.call();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[error] [ruvive::gx]"), std::string::npos) << r.name << ": " << log;
    EXPECT_NE(log.find(r.message), std::string::npos) << r.name << ": " << log;
    EXPECT_TRUE(take().empty()) << r.name;
    EXPECT_EQ(std::memcmp(&before, &api_state(), sizeof before), 0) << r.name;
  }
}

TEST_F(GxState, IdsOutsideTheValidSetsChangeNothingButStillMarkDirty) {
  const ApiState before = api_state();
  GXSetVertexDescriptor(GX_POS_MTX_ARRAY, GX_DIRECT);
  GXSetVertexAttributeFormat(2, GX_VA_TEX0MTXIDX, 1, 1, 1);
  EXPECT_EQ(api_state().vtxDescLo, before.vtxDescLo);
  EXPECT_EQ(api_state().vtxFmtA[2], before.vtxFmtA[2]);
  EXPECT_EQ(api_state().dirtyState, uint32_t(ruvive::gx::DirtyVertexDesc | ruvive::gx::DirtyVertexFormat));
  EXPECT_EQ(api_state().dirtyFormats, 1 << 2);
}

}  // namespace
