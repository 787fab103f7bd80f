// Surface headers converted in place, vertex strides and the display-list triangle walker.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "engine/graphics/surface_header.hpp"
#include "tests/fixtures/cmdl_writer.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Tri = std::tuple<int, int, int>;

// Records each triangle as vertex numbers (offsets from the first vertex over the stride).
struct Collector : ITriangleVisitor {
  const std::uint8_t* first = nullptr;
  int stride = 1;
  int stopAfter = -1;
  std::vector<Tri> seen;
  bool Visit(const CSurfaceDisplayListReader&, const std::uint8_t* a, const std::uint8_t* b,
             const std::uint8_t* c) override {
    auto n = [&](const std::uint8_t* p) { return int(p - first) / stride; };
    seen.emplace_back(n(a), n(b), n(c));
    return stopAfter < 0 || int(seen.size()) < stopAfter;
  }
};

std::vector<Tri> Walk(const Bytes& list, std::uint32_t descriptor, bool* result = nullptr, int stopAfter = -1) {
  CSurfaceDisplayListReader reader(list.data(), std::int32_t(list.size()), descriptor);
  Collector c;
  c.first = list.data() + 3;
  c.stride = reader.Stride();
  c.stopAfter = stopAfter;
  const bool r = reader.ForEachTriangle(c);
  if (result) *result = r;
  return c.seen;
}

Bytes Vertices(int count, int stride) {
  Bytes b(std::size_t(count) * stride);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::uint8_t(i);
  return b;
}

TEST(SurfaceHeader, StridesAndAttributeKinds) {
  const std::uint32_t word = 3 | 3 << 2 | 2 << 8;
  EXPECT_EQ(VertexStride(word), 5u);
  EXPECT_EQ(VertexStride(word | 1u << 24), 6u);
  EXPECT_EQ(VertexStride(1 | 1 << 2), 0u);  // direct attributes take no index bytes
  EXPECT_EQ(AttributeKind(0xFFFFFFFF, 8), 0u);
  EXPECT_EQ(AttributeKind(word, 9), 3u);
  EXPECT_EQ(AttributeKind(word, 13), 2u);
  EXPECT_EQ(AttributeKind(word | 1u << 24, 0), 1u);
  // Index lookup: matrix byte, then 16-bit position and normal, then the 8-bit coordinate.
  CSurfaceDisplayListReader reader(nullptr, 0, word | 1u << 24);
  const std::uint8_t vertex[6] = {27, 0x01, 0x02, 0x03, 0x04, 0x05};
  EXPECT_EQ(reader.GetAttributeIndex(vertex, 0), 27);
  EXPECT_EQ(reader.GetAttributeIndex(vertex, 9), 0x0102);
  EXPECT_EQ(reader.GetAttributeIndex(vertex, 10), 0x0304);
  EXPECT_EQ(reader.GetAttributeIndex(vertex, 13), 5);
  EXPECT_EQ(reader.GetAttributeIndex(vertex, 11), -1);
}

TEST(SurfaceHeader, WalkerPrimitives) {
  const std::uint32_t d = 3;  // 16-bit position: stride 2
  EXPECT_EQ(Walk(fixtures::dl_primitive(0x98, 5, Vertices(5, 2)), d),
            (std::vector<Tri>{{0, 1, 2}, {2, 1, 3}, {2, 3, 4}}));
  EXPECT_EQ(Walk(fixtures::dl_primitive(0xA0, 5, Vertices(5, 2)), d),
            (std::vector<Tri>{{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}));
  EXPECT_TRUE(Walk(fixtures::dl_primitive(0xA0, 2, Vertices(2, 2)), d).empty());
  EXPECT_EQ(Walk(fixtures::dl_primitive(0x90, 6, Vertices(6, 2)), d), (std::vector<Tri>{{0, 1, 2}, {3, 4, 5}}));
  // Vertex formats 4-7 are primitives too.
  EXPECT_EQ(Walk(fixtures::dl_primitive(0x97, 3, Vertices(3, 2)), d), (std::vector<Tri>{{0, 1, 2}}));
  // Quads, lines and points are stepped over.
  Bytes list = fixtures::dl_primitive(0x80, 4, Vertices(4, 2));
  const Bytes tri = fixtures::dl_primitive(0x90, 3, Vertices(3, 2));
  list.insert(list.end(), tri.begin(), tri.end());
  Collector c;
  CSurfaceDisplayListReader reader(list.data(), std::int32_t(list.size()), d);
  c.first = list.data() + 11 + 3;
  c.stride = 2;
  EXPECT_TRUE(reader.ForEachTriangle(c));
  EXPECT_EQ(c.seen, (std::vector<Tri>{{0, 1, 2}}));
  // A visitor that stops ends the walk with false.
  bool result = true;
  EXPECT_EQ(Walk(fixtures::dl_primitive(0x98, 5, Vertices(5, 2)), d, &result, 1).size(), 1u);
  EXPECT_FALSE(result);
}

TEST(SurfaceHeader, WalkerStopsAtTheListAndAtTheCount) {
  const std::uint32_t d = 3;
  // An empty triangle list is skipped by 3 bytes; padding is walked a byte at a time.
  Bytes list = fixtures::dl_primitive(0x90, 0, {});
  const Bytes tri = fixtures::dl_primitive(0x90, 3, Vertices(3, 2));
  list.insert(list.end(), tri.begin(), tri.end());
  list.resize(64, 0);
  bool result = false;
  CSurfaceDisplayListReader reader(list.data(), 64, d);
  Collector c;
  c.first = list.data() + 6;
  c.stride = 2;
  EXPECT_TRUE(reader.ForEachTriangle(c));
  EXPECT_EQ(c.seen, (std::vector<Tri>{{0, 1, 2}}));
  EXPECT_TRUE(Walk(Bytes(32, 0), d, &result).empty());
  EXPECT_TRUE(result);
  // A count that is no multiple of 3 takes only whole triangles.
  EXPECT_EQ(Walk(fixtures::dl_primitive(0x90, 5, Vertices(5, 2)), d), (std::vector<Tri>{{0, 1, 2}}));
  // A count past the list's end takes only the vertices inside it, then the walk ends.
  Bytes cut = fixtures::dl_primitive(0x98, 200, Vertices(4, 2));
  EXPECT_EQ(Walk(cut, d, &result), (std::vector<Tri>{{0, 1, 2}, {2, 1, 3}}));
  EXPECT_TRUE(result);
  // A command byte that is no primitive ends the walk.
  Bytes bad = {0x61, 0x90, 0x00, 0x03, 0, 0, 0, 1, 0, 2};
  EXPECT_TRUE(Walk(bad, d, &result).empty());
}

TEST(SurfaceHeader, ConvertsInPlaceAndGrowsByEight) {
  fixtures::CmdlSurface s;
  s.centre[0] = 1;
  s.centre[1] = 2;
  s.centre[2] = 3;
  s.material = 7;
  s.display_list = fixtures::dl_primitive(0x90, 3, Vertices(3, 2));
  s.size_flag = true;
  s.normal[2] = -1;
  s.first_value = 0x1234;
  s.second_value = 0xABCD;
  Bytes plain = fixtures::write_surface(s);
  SwapSurfaceHeader(plain.data());
  const auto& a = *reinterpret_cast<const CZethSurface*>(plain.data());
  EXPECT_EQ(a.Centre().y, 2.0f);
  EXPECT_EQ(a.MaterialIndex(), 7);
  EXPECT_EQ(a.DisplayListSize(), 32u);
  EXPECT_EQ(a.DisplayListWord() >> 31, 1u);
  EXPECT_EQ(a.Owner(), nullptr);
  EXPECT_EQ(a.Next(), nullptr);
  EXPECT_EQ(a.ExtraSize(), 0u);
  EXPECT_EQ(a.Normal().z, -1.0f);
  EXPECT_EQ(a.FirstValue(), 0x1234);
  EXPECT_EQ(a.SecondValue(), 0xABCD);
  EXPECT_EQ(a.DisplayList(), plain.data() + 64);
  EXPECT_EQ(a.DisplayList()[0], 0x90);
  CAABox box;
  GetSurfaceBounds(a, box);
  EXPECT_EQ(box.min.x, 1.0f);
  EXPECT_EQ(box.max.z, 3.0f);

  s.extra_size = 24;
  const float bounds[6] = {-1, -2, -3, 4, 5, 6};
  std::memcpy(s.bounds, bounds, sizeof bounds);
  Bytes withBounds = fixtures::write_surface(s);
  SwapSurfaceHeader(withBounds.data());
  const auto& b = *reinterpret_cast<const CZethSurface*>(withBounds.data());
  EXPECT_EQ(b.ExtraSize(), 24u);
  GetSurfaceBounds(b, box);
  EXPECT_EQ(box.min.y, -2.0f);
  EXPECT_EQ(box.max.z, 6.0f);
  EXPECT_EQ(b.DisplayList(), withBounds.data() + 96);
}

}  // namespace
