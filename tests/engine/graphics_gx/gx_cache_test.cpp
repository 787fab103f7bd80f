// The GX state cache against the recording fake GX.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/graphics/gx_cache.hpp"
#include "gx/gx_types.hpp"
#include "recording_gx.hpp"

namespace {

using recording_gx::Count;
using recording_gx::Named;

class GxCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CGxCache::InitRecord();
    recording_gx::Clear();
  }
};

TEST_F(GxCacheTest, ImmediateSettersSendOnlyChanges) {
  CGxCache::SetBlendMode(1, 4, 5, 0);
  CGxCache::SetBlendMode(1, 4, 5, 0);
  EXPECT_EQ(Count("GXSetBlendState"), 1u);
  CGxCache::SetBlendMode(1, 4, 5, 3);
  EXPECT_EQ(Count("GXSetBlendState"), 2u);
  CGxCache::SetDepthState(true, 3, true);
  CGxCache::SetDepthState(true, 3, true);
  CGxCache::SetTevConstantColor(1, CColor::Red());
  CGxCache::SetTevConstantColor(1, CColor::Red());
  CGxCache::SetTevStageColorInputs(0, 15, 8, 10, 15);
  CGxCache::SetTevStageColorInputsWord(0, PackTevInputs(15, 8, 10, 15));
  CGxCache::SetTevStageCount(2);
  CGxCache::SetTevStageCount(2);
  for (const char* name : {"GXSetDepthState", "GXSetTevConstantColor", "GXSetTevStageColorInputs", "GXSetTevStageCount"}) {
    EXPECT_EQ(Count(name), 1u) << name;
  }
  EXPECT_EQ(Named("GXSetTevConstantColor")[0].args[1], double(0xFF0000FFu));
}

TEST_F(GxCacheTest, TexGenFormsShareOneEncoding) {
  // The call form and the word form of the same generator are one value: no change, no call.
  CGxCache::SetTexCoordGen(0, 1, 4, 60, false, 125);
  ASSERT_EQ(Count("GXSetTexCoordGenerator"), 1u);
  EXPECT_EQ(Named("GXSetTexCoordGenerator")[0].args, (std::vector<double>{0, 1, 4, 60, 0, 125}));
  CGxCache::SetTexCoordGenWord(0, PackTexGen(1, 4, 60, false, 125));
  EXPECT_EQ(Count("GXSetTexCoordGenerator"), 1u);
  // Texture matrix 33 and 31 are different generators in both forms.
  CGxCache::SetTexCoordGen(0, 1, 4, 33, false, 125);
  CGxCache::SetTexCoordGenWord(0, PackTexGen(1, 4, 31, false, 125));
  ASSERT_EQ(Count("GXSetTexCoordGenerator"), 3u);
  EXPECT_EQ(Named("GXSetTexCoordGenerator")[1].args[3], 33);
  EXPECT_EQ(Named("GXSetTexCoordGenerator")[2].args[3], 31);
}

TEST_F(GxCacheTest, ChannelStateWaitsForBeginAndGoesOutOnce) {
  CGxCache::SetColorChannelCount(1);
  CGxCache::SetColorChannelControl(0, true, 0, 1, 0x03, 2, 1);
  EXPECT_EQ(Count("GXSetColorChannelCount"), 0u);
  EXPECT_EQ(Count("GXSetColorChannelControl"), 0u);
  CGxCache::Begin(0x90, 0, 3);
  CGxCache::Begin(0x90, 0, 3);
  EXPECT_EQ(Count("GXSetColorChannelCount"), 1u);
  // Controls of both channels were pending since the record's start; each goes out once.
  ASSERT_EQ(Count("GXSetColorChannelControl"), 2u);
  EXPECT_EQ(Named("GXSetColorChannelControl")[0].args, (std::vector<double>{0, 1, 0, 1, 3, 2, 1}));
  EXPECT_EQ(Count("GXBegin"), 2u);
  EXPECT_EQ(recording_gx::Names().front(), "GXSetColorChannelCount");
}

TEST_F(GxCacheTest, LightingWithoutLightsIsRecordedAsOff) {
  CGxCache::FlushState();
  recording_gx::Clear();
  CGxCache::SetColorChannelControl(0, true, 0, 0, 0, 0, 2);
  EXPECT_EQ(CGxCache::State().dirty & 2, 0);  // same as the sent "off" control
  CGxCache::SetColorChannelControl(0, false, 1, 0, 0, 0, 2);
  CGxCache::SetColorChannelControl(0, false, 0, 0, 0, 0, 2);  // back to the sent value
  CGxCache::Begin(0x90, 0, 3);
  EXPECT_EQ(Count("GXSetColorChannelControl"), 0u);
  CGxCache::SetColorChannelControlMasked(0, 0, PackChannelControl(true, 0, 0, 0, 0, 2));
  EXPECT_EQ(CGxCache::State().dirty & 2, 0);
}

TEST_F(GxCacheTest, AlphaTestMovesTheDepthTest) {
  CGxCache::SetAlphaTest(4, 128, 0, 7, 0);
  CGxCache::SetAlphaTest(4, 128, 0, 7, 0);
  CGxCache::SetAlphaTest(7, 0, 0, 7, 0);
  CGxCache::SetAlphaTest(7, 9, 0, 7, 0);
  const auto names = recording_gx::Names();
  // The first test after a fresh record follows no always-pass word: the depth order is not touched.
  EXPECT_EQ(names, (std::vector<std::string>{"GXSetAlphaTest", "GXSetAlphaTest", "GXSetDepthTestBeforeTexturing"}));
  EXPECT_EQ(Named("GXSetDepthTestBeforeTexturing")[0].args[0], 1);
  CGxCache::SetAlphaTest(4, 128, 0, 7, 0);
  EXPECT_EQ(Named("GXSetDepthTestBeforeTexturing").back().args[0], 0);
  EXPECT_EQ(Named("GXSetAlphaTest")[1].args, (std::vector<double>{7, 0, 1, 7, 0}));
}

TEST_F(GxCacheTest, AdditiveBlendingGetsNoFogColour) {
  CGxCache::SetBlendMode(1, 4, 5, 0);
  CGxCache::SetFog(2, 1, 100, 0.1f, 500, CColor(10, 20, 30, 255));
  CGxCache::SetBlendMode(1, 4, 1, 0);
  CGxCache::SetFog(2, 1, 100, 0.1f, 500, CColor(10, 20, 30, 255));
  CGxCache::SetBlendMode(1, 4, 5, 0);
  const auto colours = Named("GXSetFogColorOnly");
  ASSERT_EQ(colours.size(), 2u);
  EXPECT_EQ(colours[0].args[0], 0);
  EXPECT_EQ(colours[1].args[0], double(0x0A141EFFu));
  const auto fogs = Named("GXSetFogParameters");
  EXPECT_EQ(fogs[0].args[5], double(0x0A141EFFu));
  EXPECT_EQ(fogs[1].args[5], 0);
}

TEST_F(GxCacheTest, VertexDescriptorListSendsTheDifference) {
  const GXVtxDescList withNormal[] = {{9, 1}, {10, 1}, {11, 1}, {255, 0}};
  const GXVtxDescList withoutNormal[] = {{9, 1}, {11, 1}, {255, 0}};
  CGxCache::SetVertexDescriptorList(withNormal);
  CGxCache::SetVertexDescriptorList(withNormal);
  CGxCache::SetVertexDescriptorList(withoutNormal);
  const auto lists = Named("GXSetVertexDescriptorList");
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[1].args, (std::vector<double>{10, 0}));
  CGxCache::SetVertexDescriptor(0, 1);
  CGxCache::SetVertexDescriptor(0, 1);
  EXPECT_EQ(Count("GXSetVertexDescriptor"), 1u);
}

TEST_F(GxCacheTest, ResetForgetsArraysSoTheNextOneIsSent) {
  static const float positions[9] = {};
  CGxCache::SetArraySized(9, positions, 36, 12);
  CGxCache::SetArraySized(9, positions, 36, 12);
  EXPECT_EQ(Count("GXSetAttributeArray"), 1u);
  CGxCache::ResetAllState();
  CGxCache::SetArraySized(9, positions, 36, 12);
  EXPECT_EQ(Count("GXSetAttributeArray"), 2u);
  EXPECT_EQ(Count("GXClearVertexDescriptors"), 1u);
  EXPECT_EQ(Count("GXSetTevSwapTable"), 3u);
  EXPECT_EQ(Count("GXClearTevStageIndirect"), 0u);  // every stage's indirect word is 0 already
  EXPECT_EQ(Named("GXSetConstantDestinationAlpha").back().args, (std::vector<double>{0, 0}));
}

TEST_F(GxCacheTest, DestinationAlpha) {
  CGxCache::SetConstantDestinationAlpha(false, 0);
  CGxCache::SetConstantDestinationAlpha(true, 5);
  CGxCache::SetConstantDestinationAlpha(true, 5);
  CGxCache::SetConstantDestinationAlpha(true, 6);
  CGxCache::SetConstantDestinationAlpha(false, 0);
  EXPECT_EQ(Count("GXSetConstantDestinationAlpha"), 3u);
}

using GxCacheDeathTest = GxCacheTest;

TEST_F(GxCacheDeathTest, BadPrimitiveEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(CGxCache::Begin(0x88, 0, 3), "\\[gx\\] bad primitive 136 \\(display list .*, 0 bytes\\)");
}

TEST(GxCacheDisplayLists, AnyValueOfTheSwitchSkipsLists) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The switch is read once per process: each case runs in a child of its own.
  for (const char* value : {"", "0", "1"}) {
    EXPECT_EXIT(
        {
          setenv("ZK2_NO_DLIST", value, 1);
          recording_gx::Clear();
          static const std::uint8_t list[32] = {};
          CGxCache::CallDisplayList(list, 32);
          std::exit(recording_gx::Count("GXRunDisplayList") == 0 ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), "")
        << value;
  }
  EXPECT_EXIT(
      {
        unsetenv("ZK2_NO_DLIST");
        recording_gx::Clear();
        static const std::uint8_t list[32] = {};
        CGxCache::CallDisplayList(list, 32);
        std::exit(recording_gx::Count("GXRunDisplayList") == 1 ? 3 : 4);
      },
      ::testing::ExitedWithCode(3), "");
}

}  // namespace
