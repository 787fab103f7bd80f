// Sorted drawing: bucket placement, plane partitioning, the limits of the structure and the walk
// from far to near.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/game_allocator.hpp"
#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/renderer.hpp"
#include "engine/particles/particle_gen_interim.hpp"
#include "platform/vr/vr_session_state_interim.hpp"
#include "recording_gx.hpp"
#include "tests/fixtures/game_heap.hpp"

namespace {

std::vector<std::string> g_drawn;  // what the callbacks and objects drew, in order

void RecordCallback(const void* object, const void*, std::int32_t type) {
  g_drawn.push_back(std::string(static_cast<const char*>(object)) + "/" + std::to_string(type));
}

struct Named final : IRenderObject {
  explicit Named(const char* n) : name(n) {}
  void Render() const override { g_drawn.push_back(name); }
  const char* name;
};

struct Generator final : CParticleGen {
  Generator(const char* n, std::optional<CAABox> b) : name(n), bounds(b) {}
  std::optional<CAABox> BoundsIfAny() const override { return bounds; }
  void DrawParticles() const override { g_drawn.push_back(name); }
  const char* name;
  std::optional<CAABox> bounds;
};

CAABox BoxAt(float y, float half = 0.5f) { return CAABox(CVector3f(-half, y - half, -half), CVector3f(half, y + half, half)); }
CAABox BoxAtZ(float y, float zMin, float zMax) { return CAABox(CVector3f(-0.5f, y - 0.5f, zMin), CVector3f(0.5f, y + 0.5f, zMax)); }

class SortBucketsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CGfx::ResetForTest();
    recording_gx::Clear();
    renderer = CreateZethRenderer(nullptr, nullptr);
    renderer->SetViewFromCamera(CTransform4f());  // at the origin looking along +y: depth = y
    renderer->SetDrawCallback(RecordCallback, nullptr);
    storage.resize(CZethRenderer::SortBucketStorageSize());
    renderer->InitSortBuckets(storage.data());
    g_drawn.clear();
  }
  void TearDown() override {
    renderer->ReleaseSortBuckets();
    DestroyZethRenderer();
    PortVr::SetImmersiveForTest(false);
    PortVr::SetSessionStateForTest(false, false);
  }
  void Callback(const char* name, float y, std::int32_t type = 0, std::int32_t mode = 0) {
    renderer->QueueOrDrawNow(name, CVector3f(0, y, 0), BoxAt(y), type, mode);
  }
  fixtures::GameHeap heap{std::size_t{8} << 20};
  CZethRenderer* renderer = nullptr;
  std::vector<unsigned char> storage;
};

TEST(SortBucketMath, LayoutsAndFractions) {
  EXPECT_EQ(SortLayoutFor(0).perPlane, 50);
  EXPECT_FLOAT_EQ(SortLayoutFor(0).scale, 0.020408163f);
  EXPECT_EQ(SortLayoutFor(2).perPlane, 16);
  EXPECT_FLOAT_EQ(SortLayoutFor(2).scale, 1.0f / 14.0f);
  const float d0 = SortLayoutFor(0).scale;
  const struct {
    float depth, lo, hi;
    int expected;
  } cases[] = {
      {5.0f, 5.0f, 5.0f, 1},                                       // one depth: range taken as 1
      {0.0f, 0.0f, 49.0f, 1},                                      // nearest
      {49.0f, 0.0f, 49.0f, 49},                                    // farthest
      {std::numeric_limits<float>::quiet_NaN(), 0.0f, 10.0f, 1},  // NaN: bucket 1
      {3e38f, 0.0f, 3e38f, 49},                                    // huge: clamped in float
      {3e38f, -3e38f, 3e38f, 1},                                   // a range that overflows: NaN
  };
  for (const auto& c : cases) EXPECT_EQ(SortBucketFraction(c.depth, c.lo, c.hi, d0, 1, 49), c.expected) << c.depth;
  EXPECT_EQ(SortBucketFraction(std::numeric_limits<float>::infinity(), 0.0f, 1.0f, 1.0f / 14, 0, 14), 14);
}

TEST_F(SortBucketsTest, FarDrawsFirstAndEqualDepthsKeepEveryEntry) {
  Callback("near", 2.0f);
  Callback("far", 40.0f);
  Callback("mid", 20.0f);
  Named object("object");
  renderer->QueueDrawable(&object, CVector3f(0, 30, 0), BoxAt(30));
  renderer->DrawOneArea(0, -1);
  EXPECT_EQ(g_drawn, (std::vector<std::string>{"far/0", "object", "mid/0", "near/0"}));

  g_drawn.clear();
  for (const char* n : {"a", "b", "c"}) Callback(n, 7.0f);
  renderer->DrawOneArea(0, -1);
  EXPECT_EQ(g_drawn.size(), 3u);
}

TEST_F(SortBucketsTest, TwoPlanesSplitTheBuckets) {
  // Planes facing the camera (normal -y) at y = 10 and y = 20; the camera sees their positive side.
  renderer->QueuePlaneObject("plane10", BoxAt(10.0f, 0.1f), CPlane(CVector3f(0, -1, 0), -10.0f), 5);
  renderer->QueuePlaneObject("plane20", BoxAt(20.0f, 0.1f), CPlane(CVector3f(0, -1, 0), -20.0f), 6);
  Callback("behind-both", 30.0f);
  Callback("between", 15.0f);
  Callback("front", 5.0f);
  renderer->DrawOneArea(0, -1);
  EXPECT_EQ(g_drawn, (std::vector<std::string>{"behind-both/0", "plane20/6", "between/0", "plane10/5", "front/0"}));
}

TEST_F(SortBucketsTest, StraddlingSurfacesAndObjectsMeetAWaterPlaneDifferently) {
  // A horizontal plane at z = 0, camera above it: the far side is below.
  CTransform4f camera;
  camera.m[2][3] = 5.0f;
  renderer->SetViewFromCamera(camera);
  renderer->QueuePlaneObject("water", BoxAtZ(10.0f, -0.1f, 0.1f), CPlane(CVector3f(0, 0, 1), 0.0f), 1);
  renderer->QueueOrDrawNow("straddling-object", CVector3f(0, 10, 0), BoxAtZ(10.0f, -1, 1), 0, 1);  // flag 1
  renderer->QueueOrDrawNow("straddling-other", CVector3f(0, 10, 0), BoxAtZ(10.0f, -1, 1), 0, 0);   // flag 0
  renderer->DrawOneArea(0, -1);
  EXPECT_EQ(g_drawn, (std::vector<std::string>{"straddling-other/0", "water/1", "straddling-object/0"}));
}

TEST_F(SortBucketsTest, APlaneBehindTheCameraIsDroppedUnlessImmersive) {
  renderer->QueuePlaneObject("behind", BoxAt(-10.0f), CPlane(CVector3f(0, -1, 0), 10.0f), 0);
  renderer->DrawOneArea(0, -1);
  EXPECT_TRUE(g_drawn.empty());
  PortVr::SetSessionStateForTest(true, true);
  PortVr::SetImmersiveForTest(true);
  renderer->QueuePlaneObject("behind", BoxAt(-10.0f), CPlane(CVector3f(0, -1, 0), 10.0f), 0);
  renderer->DrawOneArea(0, -1);
  EXPECT_EQ(g_drawn, (std::vector<std::string>{"behind/0"}));
}

TEST_F(SortBucketsTest, ModeTwoDrawsAtOnceAndGeneratorsNeedBounds) {
  Callback("now", 3.0f, 4, 2);
  EXPECT_EQ(g_drawn, (std::vector<std::string>{"now/4"}));
  g_drawn.clear();
  Generator none("no-bounds", std::nullopt);
  Generator some("bounded", BoxAt(8.0f));
  renderer->QueueParticleGen(none);
  GetWeaponRenderer()->QueueParticleGen(some);
  renderer->DrawOneArea(0, -1);
  EXPECT_EQ(g_drawn, (std::vector<std::string>{"bounded"}));
}

TEST_F(SortBucketsTest, LimitsDropTheOverflowSilently) {
  static char names[600][8];
  for (int i = 0; i < 513; ++i) {
    std::snprintf(names[i], sizeof names[i], "d%d", i);
    Callback(names[i], float(i % 40) + 1.0f);
  }
  renderer->DrawOneArea(0, -1);
  EXPECT_EQ(g_drawn.size(), 512u);

  g_drawn.clear();
  for (int i = 0; i < 9; ++i) {
    std::snprintf(names[i], sizeof names[i], "p%d", i);
    renderer->QueuePlaneObject(names[i], BoxAt(float(i + 1) * 3.0f, 0.1f), CPlane(CVector3f(0, -1, 0), -float(i + 1) * 3.0f), 0);
  }
  renderer->DrawOneArea(0, -1);
  EXPECT_EQ(g_drawn.size(), 8u);

  g_drawn.clear();
  for (int i = 0; i < 130; ++i) Callback("same", 4.0f);  // one depth: all in bucket 1
  renderer->DrawOneArea(0, -1);
  EXPECT_EQ(g_drawn.size(), 128u);
}

TEST_F(SortBucketsTest, AFrameAllocatesNothing) {
  Named object("object");
  Generator generator("generator", BoxAt(9.0f));
  SAllocMetrics before{}, after{};
  GameHeapGetMetrics(before, false, false);
  for (int i = 0; i < 300; ++i) Callback("cb", float(i % 50));
  renderer->QueueDrawable(&object, CVector3f(0, 12, 0), BoxAt(12));
  renderer->QueueParticleGen(generator);
  renderer->QueuePlaneObject("plane", BoxAt(20.0f, 0.1f), CPlane(CVector3f(0, -1, 0), -20.0f), 0);
  g_drawn.reserve(400);
  renderer->DrawOneArea(0, -1);
  GameHeapGetMetrics(after, false, false);
  EXPECT_EQ(after.allocationsEver, before.allocationsEver);
  EXPECT_EQ(g_drawn.size(), 303u);
}

}  // namespace
