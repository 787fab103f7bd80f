// The tuning file read at start-up from the disc, with the resource view's names resolved
// through the mounted paks.
#include <gtest/gtest.h>

#include "engine/foundation/object_pool.hpp"
#include "engine/mainflow/engine_startup_interim.hpp"
#include "engine/tweaks/tweak_access.hpp"
#include "tests/fixtures/engine_boot.hpp"
#include "tests/fixtures/ntwk_writer.hpp"
#include "tests/fixtures/pak_writer.hpp"

namespace {

fixtures::DiscLayout Disc(bool withTweaks) {
  fixtures::PakLayout pak;
  pak.named = {{FourCC("TXTR"), 0x3001, "CinematicGrapple"},
               {FourCC("TXTR"), 0x3002, "FrameA"},
               {FourCC("TXTR"), 0x3003, "GroupB"},
               {FourCC("TXTR"), 0x3004, "PartC"}};
  for (std::uint32_t id = 0x3001; id <= 0x3004; ++id) pak.resources.push_back({FourCC("TXTR"), id, {1, 2, 3, 4}});
  fixtures::NtwkStream resources;
  resources.Child(0x357741E0).Add(0xE7014CDA, fixtures::TweakString("FrameA")).Add(0xF8403D18, fixtures::TweakString("Nothing"));
  resources.Child(0x279852BA).Child(0x01E12C84).Add(0x7CC2879F, fixtures::TweakString("GroupB"));
  resources.Child(0x5E630608).Add(0xCB269AC8, fixtures::TweakString("PartC"));
  resources.Add(0x36AD9D19, fixtures::TweakFloat(2.0f));
  fixtures::NtwkChunk chunk;
  chunk.id = "TWPR";
  chunk.properties = resources;
  fixtures::NtwkFile file;
  file.chunks = {chunk};
  fixtures::DiscLayout disc;
  disc.files.push_back({"/Res.pak", fixtures::write_pak(pak).bytes});
  if (withTweaks) disc.files.push_back({"/Standard.NTWK", fixtures::NtwkBytes(file)});
  return disc;
}

fixtures::EngineBootOptions WithRes() {
  fixtures::EngineBootOptions options;
  options.paks = {"Res"};
  return options;
}

TEST(TweakResources, StartUpLoadsTheFileAndResolvesNamesThroughThePaks) {
  FreeTweaks();
  fixtures::EngineBoot boot{Disc(true), WithRes()};
  ASSERT_TRUE(boot.ok()) << boot.error();
  EXPECT_TRUE(LoadStartupTweaks());
  ASSERT_NE(gTweakTWPR, nullptr);
  const CTweakResView& view = *gTweakTWPR;
  EXPECT_EQ(view.FirstIds[0], 0x3002u);
  EXPECT_EQ(view.SingleId, kUnresolvedTweakResourceId);  // "Nothing" is in no pak
  EXPECT_EQ(view.FirstIds[1], kUnresolvedTweakResourceId);  // an empty name
  EXPECT_EQ(GetGroupId(gTweakTWPR, 1), 0x3003u);
  EXPECT_EQ(GetPartId(gTweakTWPR, 3), 0x3004u);
  EXPECT_EQ(GetGrappleId(gTweakTWPR), 0x3001u);
  EXPECT_EQ(view.FloatBits, 0x40000000u);
  EXPECT_EQ(view.ListA.count, 9);
  EXPECT_EQ(view.Pairs[6].count, 2);
  FreeTweaks();
}

TEST(TweakResources, ADiscWithoutTheFilePublishesTheDefaults) {
  FreeTweaks();
  fixtures::EngineBoot boot{Disc(false), WithRes()};
  ASSERT_TRUE(boot.ok()) << boot.error();
  EXPECT_FALSE(LoadStartupTweaks());
  ASSERT_NE(gTweakTWPR, nullptr);
  // "CinematicGrapple" is looked up even with no resource chunk.
  EXPECT_EQ(GetGrappleId(gTweakTWPR), 0x3001u);
  EXPECT_EQ(GetBallRadius(gTweakTWPL), 0.7f);
  FreeTweaks();
}

}  // namespace
