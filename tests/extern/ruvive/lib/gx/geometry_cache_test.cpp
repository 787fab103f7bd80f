// The geometry cache on a recorded frame without a device: first-fit placement with
// stride-aligned starts, the once-only "full" warning, forgetting a key, and cached display-list
// calls (a miss uploads and draws with 32-bit indices, a hit joins or draws without vertex work,
// lists the cache cannot take run in place).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gx/draw_recording.hpp"
#include "gx/geometry_cache.hpp"
#include "gx/gx_pipeline.hpp"
#include "gx/native_layout.hpp"
#include "processor_test_util.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"

namespace {

using namespace gxtest;
using ruvive::gx::GeometryEntryKey;
using ruvive::gx::GxDrawRecord;

using FreeList = std::vector<std::pair<uint32_t, uint32_t>>;

class GeometryCacheStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ruvive::gx::set_geometry_cache_size_for_testing(4096);
    ruvive::gx::reset_geometry_cache(0);
  }
  void TearDown() override {
    ruvive::gx::set_geometry_cache_size_for_testing(~uint64_t{0});
    ruvive::gx::reset_geometry_cache(0);
  }
  static const ruvive::gx::CachedSurface* insert(uint32_t key, uint32_t stride, uint32_t bytes,
                                                 std::vector<uint32_t> indices = {0, 1, 2}) {
    const std::vector<uint8_t> vertices(bytes, 1);
    return ruvive::gx::insert_cached_surface(GeometryEntryKey{key, 0x1000u + key, 7}, stride, vertices.data(), bytes,
                                             indices);
  }
};

TEST_F(GeometryCacheStore, FirstFitStartsOnAWholeVertexAndRaisesTheIndices) {
  const auto* first = insert(1, 20, 1000);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->offset, 0u);
  EXPECT_EQ(first->vertexCount, 50u);
  const auto* second = insert(2, 24, 240, {0, 1, 2, 2, 3, 0});
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->offset, 1008u);
  EXPECT_EQ(second->indices, (std::vector<uint32_t>{42, 43, 44, 44, 45, 42}));
  EXPECT_EQ(ruvive::gx::geometry_cache_free_list(), (FreeList{{1000, 8}, {1248, 4096 - 1248}}));
  EXPECT_EQ(ruvive::gx::geometry_cache_stats().bytesInUse, 1240u);

  // A 4-byte-stride surface fits the gap in front of the second one.
  const auto* small = insert(3, 4, 8);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->offset, 1000u);

  // Forgetting releases and merges the neighbours back into one block.
  for (uint32_t key : {2u, 1u, 3u}) ruvive::gx::forget_cached_geometry(key);
  EXPECT_EQ(ruvive::gx::geometry_cache_free_list(), (FreeList{{0, 4096}}));
  EXPECT_EQ(ruvive::gx::geometry_cache_stats().entries, 0u);
}

TEST_F(GeometryCacheStore, AFullCacheWarnsOnceAndRefusesWhatItCannotPlace) {
  ruvive::testing::LogCapture log;
  ASSERT_NE(insert(1, 16, 4000), nullptr);
  EXPECT_EQ(insert(2, 16, 160), nullptr);
  EXPECT_EQ(insert(3, 16, 160), nullptr);
  EXPECT_EQ(log.count("Geometry cache full (0 MiB): the surfaces beyond it draw the plain way"), 1);
  // Sizes the cache never takes.
  EXPECT_EQ(insert(4, 16, 6), nullptr);
  EXPECT_EQ(insert(5, 0, 16), nullptr);
  EXPECT_EQ(insert(6, 16, 16, {}), nullptr);
  // The same entry key rebuilt replaces its surface in place.
  ASSERT_NE(insert(1, 16, 2000), nullptr);
  EXPECT_EQ(ruvive::gx::geometry_cache_stats().bytesInUse, 2000u);
  EXPECT_EQ(ruvive::gx::geometry_cache_stats().entries, 1u);
}

TEST_F(GeometryCacheStore, ANewBufferSizeStartsOver) {
  ASSERT_NE(insert(1, 16, 160), nullptr);
  ruvive::gx::set_geometry_cache_size_for_testing(1024);
  EXPECT_EQ(ruvive::gx::find_cached_surface(GeometryEntryKey{1, 0x1001, 7}), nullptr);
  EXPECT_EQ(ruvive::gx::geometry_cache_stats().capacity, 1024u);
  ruvive::gx::set_geometry_cache_size_for_testing(0);
  EXPECT_EQ(insert(1, 16, 160), nullptr) << "no buffer, no cache";
}

// Format 0: position XYZ f32 by an 8-bit index into a four-entry array (one source byte a vertex,
// 12 output bytes).
class CachedCalls : public ProcessorTest {
 protected:
  void SetUp() override {
    ProcessorTest::SetUp();
    ruvive::gx::reset_draw_state();
    ruvive::gx::set_geometry_cache_size_for_testing(4096);
    initialize_gx();
    run(Stream().cp(0x50, 2u << 9).cp(0x60, 0).cp(0x70, 9).cp(0x71, 9).cp(0xB0, 12).port(0x0010).ptr(positions_).u32(48).u8(0));
    ps().deindexVertices = 1;
    start_test_frame();
  }
  void TearDown() override {
    ps().deindexVertices = 0;
    ps().nativeVertices = 0;
    ps().nativeDraw = 0;
    ProcessorTest::TearDown();
    ruvive::gx::set_geometry_cache_size_for_testing(~uint64_t{0});
    ruvive::gx::reset_draw_state();
  }
  void call(uint32_t key, const Bytes& list) { run(Stream().port(0xF004).u32(key).ptr(list.data()).u32(uint32_t(list.size()))); }
  static std::vector<GxDrawRecord> draws() { return recorded_gx_draws(); }
  static std::vector<uint32_t> indices(const GxDrawRecord& draw) {
    const std::vector<uint8_t>& staged = test_packet().staging->spill[2];
    std::vector<uint32_t> out(draw.indexCount);
    EXPECT_LE(size_t(draw.indexOffset) + 4 * out.size(), staged.size());
    std::memcpy(out.data(), staged.data() + draw.indexOffset, 4 * out.size());
    return out;
  }
  float positions_[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
};

TEST_F(CachedCalls, AMissUploadsTheSurfaceAndLaterCallsOnlyDraw) {
  // A quad, a no-op and a triangle strip of four.
  const Bytes list = Stream().draw(0x80, 0, 4, {0, 1, 2, 3}).u8(0).draw(0x98, 0, 4, {0, 1, 2, 3});
  const auto before = ruvive::gx::geometry_cache_counters();
  call(9, list);
  ASSERT_EQ(test_packet().geometry_uploads.size(), 1u);
  EXPECT_EQ(test_packet().geometry_uploads[0].length, 8u * 12u);
  auto recorded = draws();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].geometryCache, 1);
  EXPECT_EQ(recorded[0].vertexCount, 8u);
  EXPECT_EQ(indices(recorded[0]), (std::vector<uint32_t>{0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 5, 7}));

  // The same call again joins the draw: no vertex work, no upload.
  call(9, list);
  recorded = draws();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].indexCount, 24u);
  EXPECT_EQ(test_packet().geometry_uploads.size(), 1u);
  const auto after = ruvive::gx::geometry_cache_counters();
  EXPECT_EQ(after.misses - before.misses, 1u);
  EXPECT_EQ(after.hits - before.hits, 1u);

  // A later frame draws from the cache as it stands.
  start_test_frame();
  call(9, list);
  EXPECT_TRUE(test_packet().geometry_uploads.empty());
  ASSERT_EQ(draws().size(), 1u);
  EXPECT_EQ(draws()[0].geometryCache, 1);

  // Forgotten: the next call builds it again.
  run(Stream().port(0xF005).u32(9));
  call(9, list);
  EXPECT_EQ(test_packet().geometry_uploads.size(), 1u);
}

TEST_F(CachedCalls, ListsTheCacheCannotTakeRunInPlace) {
  const Bytes lines = Stream().draw(0x90, 0, 3, {0, 1, 2}).draw(0xA8, 0, 2, {0, 1});
  const Bytes twoFormats = Stream().draw(0x90, 0, 3, {0, 1, 2}).draw(0x91, 0, 3, {0, 1, 2});
  const Bytes shortStrip = Stream().draw(0x98, 0, 2, {0, 1});
  const Bytes stateChange = Stream().draw(0x90, 0, 3, {0, 1, 2}).bp(0x22, 5);
  for (const Bytes* list : {&lines, &twoFormats, &stateChange}) {
    start_test_frame();
    call(1, *list);
    EXPECT_TRUE(test_packet().geometry_uploads.empty());
    EXPECT_EQ(ruvive::gx::geometry_cache_stats().entries, 0u);
  }
  EXPECT_EQ(ps().lineWidth, 5) << "the in-place run interprets the whole list";
  start_test_frame();
  call(1, shortStrip);
  EXPECT_TRUE(draws().empty());

  // De-indexing off, or no buffer: the plain draw.
  const Bytes quad = Stream().draw(0x80, 0, 4, {0, 1, 2, 3});
  ps().deindexVertices = 0;
  start_test_frame();
  call(1, quad);
  ASSERT_EQ(draws().size(), 1u);
  EXPECT_EQ(draws()[0].geometryCache, 0);
  ps().deindexVertices = 1;
  ruvive::gx::set_geometry_cache_size_for_testing(0);
  start_test_frame();
  call(1, quad);
  ASSERT_EQ(draws().size(), 1u);
  EXPECT_EQ(draws()[0].geometryCache, 0);
  EXPECT_TRUE(test_packet().geometry_uploads.empty());
}

// With native vertex input the surface is kept in host order under its own key, and its draw reads
// the records through a vertex buffer; the plain layout of the same list is a separate surface.
TEST_F(CachedCalls, NativeSurfacesAreKeptInHostOrderUnderTheirOwnKey) {
  const Bytes quad = Stream().draw(0x80, 0, 4, {0, 1, 2, 3});
  ps().nativeVertices = 1;
  const uint64_t builds = ruvive::gx::native_layout_builds();
  call(3, quad);
  ASSERT_EQ(test_packet().geometry_uploads.size(), 1u);
  const ruvive::gfx::GeometryUpload upload = test_packet().geometry_uploads[0];
  ASSERT_EQ(upload.length, 48u);
  const std::vector<uint8_t>& staged = test_packet().staging->spill[0];
  ASSERT_LE(size_t(upload.stream_offset) + upload.length, staged.size());
  for (uint32_t i = 0; i < 12; ++i) {
    uint32_t word, source;
    std::memcpy(&word, staged.data() + upload.stream_offset + 4 * i, 4);
    std::memcpy(&source, &positions_[i], 4);
    EXPECT_EQ(word, __builtin_bswap32(source)) << "word " << i;
  }
  ASSERT_EQ(draws().size(), 1u);
  EXPECT_EQ(draws()[0].nativeVertex, 1);
  EXPECT_EQ(draws()[0].geometryCache, 1);
  EXPECT_EQ(ps().nativeDraw, 1);
  EXPECT_EQ(ruvive::gx::native_layout_builds(), builds + 1);

  // A hit needs no new layout; the plain layout is another surface and another draw.
  call(3, quad);
  EXPECT_EQ(ruvive::gx::native_layout_builds(), builds + 1);
  EXPECT_EQ(test_packet().geometry_uploads.size(), 1u);
  ps().nativeVertices = 0;
  call(3, quad);
  EXPECT_EQ(ruvive::gx::geometry_cache_stats().entries, 2u);
  ASSERT_EQ(draws().size(), 2u);
  EXPECT_EQ(draws()[1].nativeVertex, 0);
  EXPECT_EQ(ps().nativeDraw, 0);
  // An ordinary draw afterwards is never native.
  ps().nativeVertices = 1;
  call(3, quad);
  run(Stream().draw(0x90, 0, 3, {0, 1, 2}));
  EXPECT_EQ(draws().back().nativeVertex, 0);
  EXPECT_EQ(draws().back().geometryCache, 0);
}

}  // namespace
