// The port's GXRuvive calls on the API side: bytes written, the last-sent skip caches and their
// byte comparison, uploads and their checks, and the calls that keep values without sending.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gfx/depth_peek.hpp"
#include "gfx/render_effects_interim.hpp"
#include "processor_test_util.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace {

using namespace gxtest;

class PortApi : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_gx();
    ruvive::gfx::reset_effects_double();
    GXRuviveSetPbrMaterialKind(0);
  }
  void TearDown() override {
    take();
    keep_bytes_uninterpreted();
  }
  // Reads the data vector whose address sits at `at`, and frees it as the processor would.
  static ruvive::gx::DataVector take_vector(const Bytes& bytes, size_t at) {
    uint64_t address = 0;
    for (int i = 0; i < 8; ++i) address = address << 8 | bytes[at + i];
    auto* vector = reinterpret_cast<ruvive::gx::DataVector*>(static_cast<uintptr_t>(address));
    ruvive::gx::DataVector copy = *vector;
    delete vector;
    return copy;
  }
};

TEST_F(PortApi, ResourceCallsWriteTheirCommands) {
  GXRuviveInvalidateTexData(nullptr);
  EXPECT_TRUE(take().empty());
  static uint8_t data[4];
  GXRuviveInvalidateTexData(data);
  EXPECT_EQ(hex(take()), hex(Stream().port(0x0034).ptr(data)));

  GXTextureObject texture{};
  texture.objectId = 9;
  GXRuviveReleaseTextureObject(&texture);
  GXRuviveReleaseTextureObject(&texture);
  EXPECT_EQ(hex(take()), hex(Stream().port(0x0032).u32(9)));
  EXPECT_EQ(texture.objectId, 0u);

  GXRuviveSetClipPlane(0, nullptr);
  EXPECT_EQ(hex(take()), hex(Stream().port(0x0071).u8(0).u32(0).u32(0).u32(0).u32(0)));
  EXPECT_EQ(GXRuviveSetPostEffectFlags(0x1F), 0xFu);
  EXPECT_EQ(GXRuviveGetPostEffectFlags(), 0xFu);
}

TEST_F(PortApi, SkipCacheComparesBytes) {
  const float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  GXRuviveSetPbrProbe(rotation, 1, 2, 3);
  const Bytes first = take();
  ASSERT_EQ(first.size(), 3u + 48u);
  EXPECT_EQ(hex(Bytes(first.begin(), first.begin() + 3)), hex(Stream().port(0x0045)));
  GXRuviveSetPbrProbe(rotation, 1, 2, 3);
  EXPECT_TRUE(take().empty());

  // -0.0 differs from +0.0; a NaN equals the same NaN.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float value;
    bool sent;
  };
  GXRuviveSetPbrLightSkipFactors(nullptr);
  take();
  const Case cases[] = {{0.0f, true}, {-0.0f, true}, {-0.0f, false}, {nan, true}, {nan, false}, {1.0f, true}};
  for (const Case& c : cases) {
    const float factors[3] = {c.value, 1, 1};
    GXRuviveSetPbrLightSkipFactors(factors);
    EXPECT_EQ(!take().empty(), c.sent) << c.value;
  }
  // The cache does not look at the target: values recorded into a list are not sent again.
  alignas(32) static uint8_t list[128];
  GXOpenDisplayList(list, sizeof list);
  GXRuviveSetPbrTone(nullptr);
  GXCloseDisplayList();
  GXRuviveSetPbrTone(nullptr);
  EXPECT_TRUE(take().empty());
}

TEST_F(PortApi, LightHdrKeepsOneCachePerSlot) {
  const float a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
  GXRuviveSetPbrLightHdr(0, a, b, 1, 1, 0);
  EXPECT_TRUE(take().empty());
  GXRuviveSetPbrLightHdr(0x04, a, b, 1, 1, 0);
  EXPECT_EQ(take().size(), 3u + 40u);
  GXRuviveSetPbrLightHdr(0x08, a, b, 1, 1, 0);  // another slot: sent
  EXPECT_EQ(take().size(), 43u);
  GXRuviveSetPbrLightHdr(0x04, a, b, 1, 1, 0);
  EXPECT_TRUE(take().empty());
}

TEST_F(PortApi, MaterialKindAndMode) {
  EXPECT_EQ(GXRuviveSetPbrMaterialKind(16), 0u);
  GXRuviveSetPbrMode(1);
  EXPECT_EQ(hex(take()), hex(Stream().port(0x0043).u8(1)));
  GXRuviveSetPbrMaterialKind(9);
  GXRuviveSetPbrMode(1);
  EXPECT_EQ(hex(take()), hex(Stream().port(0x0043).u8(10)));
  GXRuviveSetPbrMaterialKind(12);
  GXRuviveSetPbrMode(1);
  EXPECT_EQ(hex(take()), hex(Stream().port(0x0043).u8(1)));
}

TEST_F(PortApi, LightmapUploadChecks) {
  ruvive::webgpu::full_feature_set = 1;
  ruvive::webgpu::bc_textures = 1;
  static uint8_t texels[256];
  EXPECT_EQ(GXRuviveUploadPbrLightmap(6, 4, 1, 1, texels, 256), 0u);  // width not a multiple of 4
  EXPECT_EQ(GXRuviveUploadPbrLightmap(4, 4, 1, 2, texels, 100), 0u);  // needs 128 bytes
  EXPECT_TRUE(take().empty());
  const uint32_t id = GXRuviveUploadPbrLightmap(4, 4, 1, 2, texels, 200);
  EXPECT_NE(id, 0u);
  const Bytes written = take();
  ASSERT_EQ(written.size(), 3u + 20u + 8u);
  EXPECT_EQ(take_vector(written, 23).size(), 128u);  // exactly the texel bytes
  ruvive::webgpu::full_feature_set = 0;
  EXPECT_EQ(GXRuviveUploadPbrLightmap(4, 4, 1, 2, texels, 200), 0u);
  ruvive::webgpu::bc_textures = 0;
}

TEST_F(PortApi, UploadsAreNotRecordedIntoDisplayLists) {
  alignas(32) static uint8_t list[256];
  static uint8_t data[48];
  GXOpenDisplayList(list, sizeof list);
  GXRuviveUploadPbrRoomEnvironment(1, 1, 1, data, sizeof data);
  GXRuviveSetPbrBrdfTable(data, 256);
  GXRuviveRetainDisplayList(data, sizeof data);
  EXPECT_EQ(GXCloseDisplayList(), 0u + 0u);  // nothing was recorded: an empty list
  GXRuviveSetPbrBrdfTable(data, 48);  // outside a list: sent, with an empty vector
  const Bytes written = take();
  ASSERT_EQ(written.size(), 11u);
  EXPECT_TRUE(take_vector(written, 3).empty());
}

TEST_F(PortApi, RoomLightsAreCappedAtSixtyFour) {
  static uint8_t records[100 * 64];
  GXRuviveSetPbrRoomLights(records, 100);
  EXPECT_EQ(take().size(), 3u + 4u + 64u * 64u);
  EXPECT_EQ(GXRuviveGetPbrRoomLights(nullptr), 64u);
  GXRuviveSetPbrRoomLights(nullptr, 5);
  EXPECT_EQ(hex(take()), hex(Stream().port(0x0069).u32(0)));
}

TEST_F(PortApi, SmallValueRules) {
  GXRuviveSetPbrLightmapTexCoord(GX_VA_POS);
  EXPECT_EQ(hex(take()), hex(Stream().port(0x0067).u8(255)));
  GXRuviveSetPbrThermal(0, 5, 6, 1);
  EXPECT_EQ(hex(take()), hex(Stream().port(0x0073).u32(0).u32(0).u32(0).u32(0)));
  GXRuviveSetShadowModeIndex(0);
  EXPECT_EQ(hex(take()), hex(Stream().port(0x005E).u8(1)));
  EXPECT_EQ(GXRuviveGetShadowMode(), 1u);
  GXRuviveSetShell(1, nullptr);
  EXPECT_EQ(hex(take()), hex(Stream().port(0x0072).u8(0)));
}

TEST_F(PortApi, HdrPostTakesThePendingVectorsOnce) {
  const float v[4] = {1, 2, 3, 4};
  GXRuviveSetHdrPostVector(v);
  GXRuviveSetHdrPostVectors(v, v, v);
  EXPECT_TRUE(GXRuviveSubmitHdrPost(1, 0.5f, nullptr, nullptr, 2, 3, 4));
  Bytes first = take();
  ASSERT_EQ(first.size(), 3u + 196u);
  EXPECT_EQ(first[3 + 192 + 3], 1);  // pending flag
  EXPECT_TRUE(GXRuviveSubmitHdrPost(1, 0.5f, nullptr, nullptr, 2, 3, 4));
  Bytes second = take();
  for (size_t i = 3 + 128; i < 3 + 196; ++i) EXPECT_EQ(second[i], 0) << i;
  // Material kind 12 clears flag bit 0; kind 14 sets bit 3 and keeps bit 0.
  GXRuviveSetPbrMaterialKind(12);
  GXRuviveSubmitHdrPost(1, 0, nullptr, nullptr, 0, 0, 0);
  EXPECT_EQ(take()[3 + 112 + 3], 0);
  GXRuviveSetPbrMaterialKind(14);
  GXRuviveSubmitHdrPost(1, 0, nullptr, nullptr, 0, 0, 0);
  EXPECT_EQ(take()[3 + 112 + 3], 9);
  // In draw-id mode: true, nothing sent, pending vectors still cleared.
  GXRuviveSetDrawIdMode(1);
  take();
  GXRuviveSetHdrPostVector(v);
  EXPECT_TRUE(GXRuviveSubmitHdrPost(1, 0, nullptr, nullptr, 0, 0, 0));
  EXPECT_TRUE(take().empty());
  GXRuviveSetDrawIdMode(0);
  take();
  GXRuviveSubmitHdrPost(1, 0, nullptr, nullptr, 0, 0, 0);
  const Bytes after = take();
  for (size_t i = 3 + 128; i < 3 + 144; ++i) EXPECT_EQ(after[i], 0);
  // Without the bloom task: false, nothing sent.
  ruvive::gfx::effects_double().tasksAvailable = false;
  EXPECT_FALSE(GXRuviveSubmitHdrPost(1, 0, nullptr, nullptr, 0, 0, 0));
  EXPECT_TRUE(take().empty());
}

TEST_F(PortApi, VolumetricFogNeedsAmountAndDensity) {
  static uint8_t record[1428];
  std::memset(record, 0, sizeof record);
  EXPECT_TRUE(GXRuviveSetVolumetricFog(record));  // no overall amount
  EXPECT_TRUE(take().empty());
  const float amount = 1, density = 0.5f;
  std::memcpy(record + 128, &amount, 4);
  EXPECT_TRUE(GXRuviveSetVolumetricFog(record));  // no density anywhere
  EXPECT_TRUE(take().empty());
  const int32_t count = 9;  // checks all eight entries
  std::memcpy(record + 1408, &count, 4);
  std::memcpy(record + 608 + 112 * 7, &density, 4);
  EXPECT_TRUE(GXRuviveSetVolumetricFog(record));
  EXPECT_EQ(take().size(), 3u + 1440u);
}

TEST_F(PortApi, SceneHdrRefusals) {
  ruvive::webgpu::device_available = 1;
  GXRuviveSetDrawIdMode(1);
  take();
  EXPECT_TRUE(GXRuviveSetSceneHdr(0));
  EXPECT_EQ(hex(take()), hex(Stream().port(0x006E).u8(0)));
  EXPECT_FALSE(GXRuviveSetSceneHdr(1));
  EXPECT_TRUE(take().empty());
  GXRuviveSetDrawIdMode(0);
  take();
  ruvive::webgpu::device_available = 0;
}

TEST_F(PortApi, CopySceneWrapsTheCopy) {
  static uint8_t destination[16];
  const uint32_t copies = GXRuviveGetCopyCount();
  GXRuviveCopySceneToTexture(destination, 1);
  EXPECT_EQ(GXRuviveGetCopyCount(), copies + 1);
  const Bytes written = take();
  const Bytes expected = Stream()
                             .port(0x006F)
                             .u8(1)
                             .port(0x0037)
                             .ptr(destination)
                             .u8(0)
                             .u8(0x61)
                             .u32(0x52000800)
                             .port(0x006F)
                             .u8(0);
  EXPECT_EQ(hex(written), hex(expected));
}

TEST_F(PortApi, ReadbackRequestsWriteTheirCommands) {
  static uint32_t a, b, c, r;
  GXRuviveRequestScanPeek(1, 2, 3, 4, &a, &b, &c, &r);
  EXPECT_EQ(take().size(), 51u);
  GXRuviveRequestScanPeekWithFlags(1, 2, 3, 4, &a, &b, &c, &r, 2);
  EXPECT_EQ(take().size(), 59u);
  GXRuviveRequestCopyReadback(&a, &b, 4);
  EXPECT_EQ(hex(take()), hex(Stream().port(0x003C).ptr(&a).ptr(&b).u32(4).u32(0)));
  GXRuvivePeekDepth(1, 1, nullptr);
  EXPECT_EQ(hex(take()), hex(Stream().port(0x0038)));
  uint32_t values[4] = {7, 7, 7, 7};
  EXPECT_FALSE(GXRuviveReadDepthRegion(0, 0, 0, 2, values, 100));
  EXPECT_EQ(values[0], 7u);
}

TEST_F(PortApi, DepthReadsComeFromTheSnapshot) {
  ruvive::gfx::depth_peek::set_values(3, 2, {0x01000001, 2, 3, 4, 5, 6}, 10'000'000);
  uint32_t depth = 99;
  GXRuvivePeekDepth(0, 0, &depth);
  EXPECT_EQ(depth, 1u);  // 24 bits
  GXRuvivePeekDepth(3, 0, &depth);
  EXPECT_EQ(depth, 0u);  // outside
  uint32_t values[4];
  EXPECT_TRUE(GXRuviveReadDepthRegion(1, 0, 2, 2, values, 100));
  EXPECT_EQ(values[0], 2u);
  EXPECT_EQ(values[3], 6u);
  EXPECT_FALSE(GXRuviveReadDepthRegion(1, 0, 2, 2, values, 5));  // too old
  EXPECT_FALSE(GXRuviveReadDepthRegion(2, 0, 2, 2, values, 100));  // does not fit
  ruvive::gfx::depth_peek::reset();
}

}  // namespace
