// The collision view: its mode names, colour scaling, triangle shading, skipped actors and
// triangles whose indices reach outside their tree.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "engine/entities/entities_interim.hpp"
#include "engine/foundation/collision_view.hpp"
#include "engine/graphics/cgfx.hpp"
#include "gx/gx.hpp"
#include "recording_gx.hpp"
#include "tests/fixtures/area_geometry.hpp"

namespace {

using recording_gx::Named;

TEST(CollisionViewModes, NamesParseExactly) {
  const struct {
    const char* text;
    bool ok;
    std::int32_t mode;
  } cases[] = {{"on", true, 2},       {"1", true, 2},         {"only", true, 2}, {"overlay", true, 1},
               {"off", true, 0},      {"0", true, 0},         {"Overlay", false, 7}, {"", false, 7},
               {"2", false, 7},       {nullptr, false, 7}};
  for (const auto& c : cases) {
    std::int32_t mode = 7;
    EXPECT_EQ(ParseCollisionViewMode(c.text, mode), c.ok) << (c.text ? c.text : "null");
    EXPECT_EQ(mode, c.mode);
  }
  EXPECT_STREQ(CollisionViewModeName(1), "overlay");
  EXPECT_STREQ(CollisionViewModeName(2), "only");
}

TEST(CollisionViewModes, ColourScalingAndMaterialColours) {
  EXPECT_EQ(ScaleColorWord(0xFF8020, 1.0f, 120), 0xFF802078u);
  EXPECT_EQ(ScaleColorWord(0xFF8020, 0.55f, 120), 0x8C461178u);
  EXPECT_EQ(ScaleColorWord(0xFF8020, 2.0f, 1), 0xFFFF4001u);
  const struct {
    std::uint32_t flags, color;
  } cases[] = {{0x200 | 0x80, 0xE0602A}, {0x80, 0x30C0D0}, {0x100000, 0xD8C860}, {0x4000000, 0xD8C860},
               {0x80000000u, 0x6C8CB4},  {0x20000000, 0xA86868}, {0, 0xA0A0A0}};
  for (const auto& c : cases) EXPECT_EQ(CollisionMaterialColor(c.flags), c.color) << std::hex << c.flags;
}

class CollisionViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CGfx::ResetForTest();
    recording_gx::Clear();
    SetCollisionViewMode(2);
  }
  void TearDown() override { SetCollisionViewMode(0); }
  // Draws into a display list and returns the vertex colours written (each vertex: 12 bytes of
  // position then a 0xRRGGBBAA word).
  std::vector<std::uint32_t> DrawColours(const CGameArea* const* areas, int count) {
    std::vector<std::uint8_t> list(1 << 16);
    GXOpenDisplayList(list.data(), std::uint32_t(list.size()));
    DrawCollisionView(mgr, areas, count);
    const std::uint32_t bytes = GXCloseDisplayList();
    std::vector<std::uint32_t> colours;
    for (std::uint32_t at = 12; at + 4 <= bytes; at += 16) {
      const std::uint8_t* p = list.data() + at;
      colours.push_back(std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
    }
    colours.resize(vertexCount());
    return colours;
  }
  std::size_t vertexCount() {
    std::size_t n = 0;
    for (const auto& call : Named("GXBegin")) n += std::size_t(call.args[2]);
    return n;
  }
  CStateManager mgr;
};

TEST_F(CollisionViewTest, TrianglesAreShadedByTheirFacingAndBadOnesSkipped) {
  const CVector3f light = CVector3f(0.35f, 0.55f, 0.76f).Normalized();
  const CVector3f u = CVector3f(0.0f, 0.76f, -0.55f).Normalized();  // perpendicular to the light
  const CVector3f v = light.Cross(u);
  const COBBTree tree = fixtures::write_collision_tree(
      {CVector3f(0, 0, 0), u, v, CVector3f(1, 1, 1), CVector3f(2, 2, 2)},
      {{0, 1, 2, 0},    // facing the light: full shade
       {0, 2, 1, 0},    // facing away: 0.35
       {0, 3, 4, 0},    // degenerate (collinear): 0.6
       {0, 1, 9, 0},    // a vertex index outside the tree: skipped
       {0, 1, 2, 5}},   // a material index outside the tree: skipped
      {0});
  const CGameAreaPostConstructed post{&tree, nullptr};
  CGameArea area;
  area.mState = CGameArea::kLoaded;
  area.mPostConstructed = &post;
  const CGameArea* areas[] = {&area};
  const auto colours = DrawColours(areas, 1);
  // Three triangles, then three edges of each as lines.
  ASSERT_EQ(colours.size(), 9u + 18u);
  EXPECT_EQ(colours[0], 0xA0A0A0FFu);
  EXPECT_EQ(colours[3], ScaleColorWord(0xA0A0A0, 0.35f, 255));
  EXPECT_EQ(colours[6], ScaleColorWord(0xA0A0A0, 0.6f, 255));
  EXPECT_EQ(colours[9], 0x202020FFu);
}

TEST_F(CollisionViewTest, OnlyActiveSolidActorsOtherThanThePlayerGetBoxes) {
  CObjectList objects;
  auto actor = [](bool active, bool solid, bool player) {
    auto a = std::make_unique<CPhysicsActor>(1, 1);
    a->mActive = active;
    a->mSolid = solid;
    a->mIsPlayer = player;
    a->mCollisionBox = CAABox(CVector3f(0, 0, 0), CVector3f(1, 1, 1));
    return a;
  };
  std::vector<std::unique_ptr<CPhysicsActor>> actors;
  actors.push_back(actor(true, true, false));   // drawn
  actors.push_back(actor(false, true, false));  // inactive
  actors.push_back(actor(true, false, false));  // not solid
  actors.push_back(actor(true, true, true));    // the player
  for (std::size_t i = 0; i < actors.size(); ++i) objects.mEntries.push_back({actors[i].get(), std::int16_t(i + 1)});
  objects.mEntries.back().next = 0;  // a link back to the start: walked once
  objects.mFirst = 0;
  const CGameAreaPostConstructed post{nullptr, &objects};
  CGameArea loaded, unloaded;
  loaded.mState = CGameArea::kLoaded;
  loaded.mPostConstructed = &post;
  unloaded.mPostConstructed = &post;
  const CGameArea* areas[] = {&loaded, &unloaded};
  const auto colours = DrawColours(areas, 2);
  ASSERT_EQ(colours.size(), 36u + 24u);  // one box: 12 triangles and 12 edges
  EXPECT_EQ(colours[0], ScaleColorWord(0xFF8020, 0.55f, 120));
  EXPECT_EQ(colours[36], 0xFFA040FFu);
}

TEST_F(CollisionViewTest, ModeOffDrawsNothing) {
  SetCollisionViewMode(0);
  CGameArea area;
  const CGameArea* areas[] = {&area};
  DrawCollisionView(mgr, areas, 1);
  EXPECT_TRUE(recording_gx::Calls().empty());
}

}  // namespace
