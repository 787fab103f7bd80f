// The scan visor: group scan bytes, the scan passes' destination alpha, the scan palette, the
// composite's copies, and the scan peek's switches, rate limit and read forms, including reads
// racing a writer thread behind the sequence word.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/renderer.hpp"
#include "engine/graphics/scan_visor.hpp"
#include "recording_gx.hpp"
#include "tests/fixtures/area_geometry.hpp"
#include "tests/fixtures/game_heap.hpp"

namespace {

using recording_gx::Count;
using recording_gx::Named;

CAABox Box(float x, float y, float z) { return CAABox(CVector3f(x - 1, y - 1, z - 1), CVector3f(x + 1, y + 1, z + 1)); }

class ScanVisorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CGfx::ResetForTest();
    recording_gx::Clear();
    renderer = CreateZethRenderer(nullptr, nullptr);
  }
  void TearDown() override { DestroyZethRenderer(); }
  fixtures::GameHeap heap{std::size_t{8} << 20};
  CZethRenderer* renderer = nullptr;
};

fixtures::AreaDesc ThreeGroups() {
  fixtures::AreaDesc desc;
  fixtures::AreaModelDesc model;
  for (int g = 0; g < 3; ++g) {
    fixtures::AreaSurfaceDesc s;
    s.group = g;
    s.bounds = Box(float(g) * 10.0f, 10.0f, 0.0f);
    model.surfaces.push_back(s);
    model.lists.push_back({std::uint16_t(g)});
    desc.groups.push_back({s.bounds, 0, std::int16_t(g), -1});
  }
  desc.models.push_back(model);
  return desc;
}

TEST_F(ScanVisorTest, ScanGroupsHoldTheLastListShiftedIntoScanIndices) {
  fixtures::AreaRenderData data;
  fixtures::write_area_render_data(ThreeGroups(), data);
  renderer->AddStaticGeometry(&data.instances, &data.octree, &data.groups, &data.ambientIds, &data.groupAmbientIndices, 3);
  renderer->SetAreaScanGroups(3, {{0, 1}, {2, 5}, {9, 1}, {-1, 1}});
  renderer->SetAreaScanGroups(3, {{1, 2}});
  const auto& bytes = renderer->AreaRecords().front().scanBytes;
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 8, 0}));
  renderer->SetAreaScanGroups(8, {{0, 1}});  // no such area: nothing happens
  renderer->ClearAreaScanGroups(3);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 0, 0}));
}

TEST_F(ScanVisorTest, TheScanPassWritesEachGroupsScanIndexAsConstantDestinationAlpha) {
  fixtures::AreaRenderData data;
  fixtures::write_area_render_data(ThreeGroups(), data);
  renderer->AddStaticGeometry(&data.instances, &data.octree, &data.groups, &data.ambientIds, &data.groupAmbientIndices, 0);
  CFrustum frustum;
  frustum.UpdatePerspective(CTransform4f(), 2.5f, 1.0f, 0.1f, true, 1000.0f);
  renderer->PrepareAreaGeometry(nullptr, 0, frustum, nullptr, {}, nullptr, 0);
  renderer->SetAreaScanGroups(0, {{1, 1}, {2, 1}});
  recording_gx::Clear();
  renderer->DrawGeometryScan(0);
  std::vector<int> alphas;
  for (const auto& c : Named("GXSetConstantDestinationAlpha")) alphas.push_back(int(c.args[1]));
  // The pass begins at 0; group 0 keeps it, groups 1 and 2 share 4 (written once).
  EXPECT_EQ(alphas, (std::vector<int>{0, 4}));
  EXPECT_EQ(Count("GXRunDisplayList"), 3u);
  const auto writes = Named("GXSetAlphaWrite");
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.front().args[0], 1.0);
  EXPECT_EQ(writes.back().args[0], 0.0);
  EXPECT_NE(renderer->GetFrameFlags() & 0x04, 0);
}

TEST_F(ScanVisorTest, ThePaletteRepeatsEachColourOverFourIndices) {
  const std::uint8_t colors[8] = {0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0xFF};
  std::uint16_t entries[8];
  FillScanPalette(colors, 2, entries);
  for (int j = 0; j < 8; ++j) {
    const std::uint16_t expected = j < 4 ? 0xF800 : 0x001F;
    EXPECT_EQ(std::uint16_t(entries[j] >> 8 | entries[j] << 8), expected) << j;  // stored big-endian
  }
  // Index 6 of the copy shows colour 1.
  EXPECT_EQ(entries[6], entries[4]);
}

TEST_F(ScanVisorTest, ScanEffectsNeedValidDestinationAlphaAndCopyTheAlphaChannel) {
  const std::uint8_t colors[12] = {0, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0xFF, 0, 0xFF};
  renderer->SetFrameFlagsForTest(0);
  recording_gx::Clear();
  renderer->DrawScanEffects(0.5f, 100, 80, CColor::White(), CColor(0x80, 0x80, 0x80, 0xFF), CColor::Black(), colors, 3,
                            SScanSweep{});
  EXPECT_TRUE(recording_gx::Calls().empty());
  renderer->SetFrameFlagsForTest(0x08);
  renderer->DrawScanEffects(0.5f, 100, 80, CColor::White(), CColor(0x80, 0x80, 0x80, 0xFF), CColor::Black(), colors, 3,
                            SScanSweep{});
  const auto target = Named("GXSetTextureCopyTarget");
  ASSERT_EQ(target.size(), 1u);
  EXPECT_EQ(target[0].args[2], 39.0);  // 8-bit alpha
  EXPECT_EQ(target[0].args[3], 0.0);
  const auto copy = Named("GXCopyToTexture");
  ASSERT_EQ(copy.size(), 1u);
  EXPECT_EQ(copy[0].args[1], 0.0);  // no clear: the frame stays
  const auto palette = Named("GXInitPaletteObject");
  ASSERT_EQ(palette.size(), 1u);
  EXPECT_EQ(palette[0].args[1], 1.0);   // RGB565
  EXPECT_EQ(palette[0].args[2], 12.0);  // 4 x 3 entries
  const auto indexed = Named("GXInitIndexedTextureObject");
  ASSERT_EQ(indexed.size(), 1u);
  EXPECT_EQ(indexed[0].args[3], 9.0);  // 8-bit indices
  // The window and the mask's four borders (black shows; the grey scan colour shows too).
  EXPECT_GE(Count("GXBegin"), 2u + 5u);
}

class ScanPeekTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("ZK2_SCAN_PEEK");
    unsetenv("ZK2_SCAN_PEEK_EVERY");
    ResetScanPeekForTest();
    recording_gx::Clear();
  }
  void TearDown() override {
    unsetenv("ZK2_SCAN_PEEK");
    unsetenv("ZK2_SCAN_PEEK_EVERY");
    ResetScanPeekForTest();
  }
  // Publishes planes of the given size as the render worker would, value(i) in plane A.
  template <typename Value>
  void Publish(std::int32_t w, std::int32_t h, Value value) {
    SScanPeekPlanes planes = ScanPeekPlanes();
    const std::uint32_t s = planes.sequence->load();
    planes.sequence->store(s | 1);
    for (std::int32_t i = 0; i < w * h; ++i) {
      planes.a[i] = std::uint8_t(value(i));
      planes.b[i] = std::uint16_t(1000 + i);
      planes.c[i] = std::uint8_t(i);
    }
    planes.sequence->store((s | 1) + 1, std::memory_order_release);
  }
};

TEST_F(ScanPeekTest, TheSwitchesAndTheRequestInterval) {
  struct Case {
    const char* peek;   // null: unset
    const char* every;  // null: unset
    bool on;
    int interval;
  };
  const Case cases[] = {{"0", nullptr, false, 0}, {"00", nullptr, true, 2}, {"1", nullptr, true, 2},
                        {"", nullptr, true, 2},   {nullptr, "9", true, 4},  {nullptr, "0", true, 1},
                        {nullptr, "1", true, 1},  {nullptr, "3", true, 3}};
  for (const Case& c : cases) {
    if (c.peek) setenv("ZK2_SCAN_PEEK", c.peek, 1);
    else unsetenv("ZK2_SCAN_PEEK");
    if (c.every) setenv("ZK2_SCAN_PEEK_EVERY", c.every, 1);
    else unsetenv("ZK2_SCAN_PEEK_EVERY");
    ResetScanPeekForTest();
    EXPECT_EQ(RequestScanPeek(0, 0, 16, 16), c.on) << (c.peek ? c.peek : "-") << (c.every ? c.every : "-");
    if (!c.on) continue;
    int calls = 1;
    while (!RequestScanPeek(0, 0, 16, 16) && calls < 10) ++calls;
    EXPECT_EQ(calls, c.interval) << (c.every ? c.every : "-");
    // A new size is sent at once.
    EXPECT_TRUE(RequestScanPeek(0, 0, 8, 16));
  }
  ResetScanPeekForTest();
  EXPECT_FALSE(RequestScanPeek(0, 0, 0, 4));
  EXPECT_FALSE(RequestScanPeek(0, 0, 257, 256));  // more than 65,536 cells
  EXPECT_TRUE(RequestScanPeek(0, 0, 256, 256));
}

TEST_F(ScanPeekTest, ReadsCopyNearestOrTheReticlesModeAndSkipWhatIsNotNew) {
  std::vector<std::uint8_t> a(64, 0xEE), c(64, 0xEE);
  std::vector<std::uint16_t> b(64, 0xEEEE);
  EXPECT_EQ(ReadScanPeek(a.data(), b.data(), c.data(), 4, 4), EScanPeekRead::Refused);  // no size known
  ASSERT_TRUE(RequestScanPeek(10, 20, 4, 4));
  const auto sent = Named("GXRuviveRequestScanPeek");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].args[2], 4.0);
  EXPECT_EQ(ReadScanPeek(a.data(), b.data(), c.data(), 4, 4), EScanPeekRead::Pending);  // nothing landed
  EXPECT_EQ(a[0], 0xEE);

  // Same size: a plain copy, consumed once.
  Publish(4, 4, [](int i) { return i; });
  testing::internal::CaptureStderr();
  EXPECT_EQ(ReadScanPeek(a.data(), b.data(), c.data(), 4, 4), EScanPeekRead::Read);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[scan] first scan-target read-back landed (4x4, sequence 2)"),
            std::string::npos);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(a[i], i);
  EXPECT_EQ(b[15], 1015);
  EXPECT_EQ(ReadScanPeek(a.data(), b.data(), c.data(), 4, 4), EScanPeekRead::Pending);

  // Another size: nearest sampling, column floor(4(2i+1)/4), row likewise.
  Publish(4, 4, [](int i) { return i; });
  EXPECT_EQ(ReadScanPeek(a.data(), b.data(), c.data(), 2, 2), EScanPeekRead::Read);
  EXPECT_EQ(std::vector<std::uint8_t>(a.begin(), a.begin() + 4), (std::vector<std::uint8_t>{5, 7, 13, 15}));

  // With the reticle's record of the same size: per cell, the commonest scan bucket in the circle.
  SScanPeekParams params;
  params.width = 4;
  params.height = 4;
  params.centreX = 2.0f;
  params.centreY = 2.0f;
  params.radius = 10.0f;
  SetScanPeekParams(params);
  // Left half: indices 8, 9 (bucket 2) and 12 (bucket 3) twice each... bucket 2 has 4 of the
  // left cell's 8 pixels against 2 of bucket 3; the right half holds only 0 and 250 (not counted).
  const std::uint8_t left[8] = {12, 9, 8, 12, 8, 2, 9, 1};
  Publish(4, 4, [&](int i) {
    const int x = i % 4, y = i / 4;
    return x < 2 ? left[y * 2 + x] : (x == 2 ? 0 : 250);
  });
  EXPECT_EQ(ReadScanPeek(a.data(), b.data(), c.data(), 2, 1), EScanPeekRead::Read);
  EXPECT_EQ(a[0], 9);      // the first pixel (row order) of bucket 2 is (1, 0)
  EXPECT_EQ(b[0], 1001);
  EXPECT_EQ(c[0], 1);
  EXPECT_EQ(a[1], 0);      // nothing qualifies: zeros
  EXPECT_EQ(b[1], 0);
  // Pixels outside the radius are not counted.
  params.radius = 0.5f;
  params.centreX = 1.5f;
  params.centreY = 0.5f;  // only pixel (1, 0) lies inside
  SetScanPeekParams(params);
  Publish(4, 4, [&](int i) { return i == 1 ? 40 : 8; });
  EXPECT_EQ(ReadScanPeek(a.data(), b.data(), c.data(), 1, 1), EScanPeekRead::Read);
  EXPECT_EQ(a[0], 40);
}

TEST_F(ScanPeekTest, ReadsRacingTheWriterAreCountedTornAndNeverHandOverMixedPlanes) {
  ASSERT_TRUE(RequestScanPeek(0, 0, 64, 64));
  SScanPeekPlanes planes = ScanPeekPlanes();
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    std::uint32_t s = 0;
    std::uint8_t v = 4;
    while (!stop.load(std::memory_order_relaxed)) {
      planes.sequence->store(++s, std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_release);
      for (int i = 0; i < 64 * 64; ++i) {
        __atomic_store_n(&planes.a[i], v, __ATOMIC_RELAXED);
        __atomic_store_n(&planes.b[i], std::uint16_t(v), __ATOMIC_RELAXED);
        __atomic_store_n(&planes.c[i], v, __ATOMIC_RELAXED);
      }
      planes.sequence->store(++s, std::memory_order_release);
      v = std::uint8_t(v == 200 ? 4 : v + 4);
      // A pause after each publication, so that whole reads land between the writes too.
      if (s % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::vector<std::uint8_t> a(4096), c(4096);
  std::vector<std::uint16_t> b(4096);
  int reads = 0, mixed = 0;
  // Until both kinds were seen (or a few seconds passed on a slow machine).
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while ((reads < 20 || ScanPeekTornReads() == 0) && std::chrono::steady_clock::now() < until) {
    if (ReadScanPeek(a.data(), b.data(), c.data(), 64, 64) != EScanPeekRead::Read) continue;
    ++reads;
    for (int i = 0; i < 4096; ++i) {
      if (a[i] != a[0] || b[i] != a[0] || c[i] != a[0]) {
        ++mixed;
        break;
      }
    }
  }
  stop = true;
  writer.join();
  EXPECT_GT(reads, 0);
  EXPECT_EQ(mixed, 0);
}

TEST(ScanPeekRadius, NarrowerThanFourByThreeShrinks) {
  EXPECT_EQ(ScanPeekRadius(640, 480), std::make_pair(true, 122.0f));
  EXPECT_EQ(ScanPeekRadius(1280, 480), std::make_pair(true, 122.0f));
  EXPECT_FLOAT_EQ(ScanPeekRadius(300, 480).second, 122.0f * 900.0f / 1920.0f);
  EXPECT_EQ(ScanPeekRadius(300, 0).second, 122.0f);
}

}  // namespace
