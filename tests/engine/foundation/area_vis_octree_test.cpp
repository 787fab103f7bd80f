#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/foundation/area_vis_octree.hpp"
#include "tests/fixtures/vis_octree.hpp"

namespace {

using fixtures::VisNode;

const float kBounds[6] = {0, 0, 0, 8, 8, 8};

// Eight leaves, child k of kind: hidden for even k, everything for odd k.
VisNode AllAxes(std::uint8_t widthFlags) {
  VisNode root;
  root.flags = static_cast<std::uint8_t>(0x07 | widthFlags);
  for (int k = 0; k < 8; ++k) root.children.push_back(VisNode::Leaf(k % 2 == 0 ? 2 : 1));
  return root;
}

TEST(AreaVisOctree, ChildCountsByFlags) {
  const int want[8] = {0, 2, 2, 4, 2, 4, 4, 8};
  for (int f = 0; f < 8; ++f) EXPECT_EQ(CAreaVisOctree::ChildCount(static_cast<std::uint8_t>(f | 0x38)), want[f]);
}

TEST(AreaVisOctree, OffsetWidthsAndChildNumbering) {
  struct Case {
    std::uint8_t widthFlags;
    std::size_t offsetBytes;
  };
  const Case cases[] = {{0x00, 14}, {0x20, 7}, {0x40, 21}, {0x60, 7}};
  for (const Case& c : cases) {
    const auto bytes = fixtures::VisOctreeBytes(kBounds, 4, 0, AllAxes(c.widthFlags));
    ASSERT_EQ(bytes.size(), 32 + 1 + c.offsetBytes + 8);
    CAreaVisOctree tree = CAreaVisOctree::Read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    // X upper gives bit 0, Y upper bit 1, Z upper bit 2.
    for (int k = 0; k < 8; ++k) {
      const CVector3f p{(k & 1) ? 6.0f : 2.0f, (k & 2) ? 6.0f : 2.0f, (k & 4) ? 6.0f : 2.0f};
      EXPECT_EQ(tree.GetVisSet(p).GetState(), k % 2 == 0 ? kHidden : kVisible) << k;
    }
    // A point on the split planes goes to the lower child (0: hidden).
    EXPECT_EQ(tree.GetVisSet({4, 4, 4}).GetState(), kHidden);
    EXPECT_EQ(tree.GetVisSet({4.001f, 4, 4}).GetState(), kVisible);
  }
}

TEST(AreaVisOctree, NestedSplitsNarrowTheWorkingBox) {
  // Root splits Y only; its upper child splits Z, whose upper child is a bit-set leaf.
  VisNode inner;
  inner.flags = 0x04;
  inner.children = {VisNode::Leaf(2), VisNode::Leaf(3, {0x05})};
  VisNode root;
  root.flags = 0x02;
  root.children = {VisNode::Leaf(0), inner};
  const auto bytes = fixtures::VisOctreeBytes(kBounds, 3, 0, root);
  CAreaVisOctree tree = CAreaVisOctree::Read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  EXPECT_EQ(tree.GetVisSet({1, 1, 7}).GetState(), kVisible);
  EXPECT_EQ(tree.GetVisSet({1, 7, 1}).GetState(), kHidden);
  const CAreaVisSet set = tree.GetVisSet({1, 7, 7});
  ASSERT_EQ(set.GetState(), kPartial);
  EXPECT_EQ(set.GetVisible(0), kVisible);
  EXPECT_EQ(set.GetVisible(1), kHidden);
  EXPECT_EQ(set.GetVisible(2), kVisible);
  // Outside the bounds everything is visible; on a face of the bounds the walk descends.
  EXPECT_EQ(tree.GetVisSet({1, 9, 7}).GetState(), kVisible);
  EXPECT_EQ(tree.GetVisSet({8, 8, 8}).GetState(), kPartial);
  EXPECT_EQ(tree.GetVisSet({NAN, 1, 1}).GetState(), kVisible);
}

TEST(AreaVisOctree, LightStatesPackedAfterFeatureBits) {
  // 8 features: light 8 reads bits 8-9, light 9 bits 10-11.
  const std::uint8_t eight[] = {0xFF, 0b00001110};
  const CAreaVisSet a(10, 2, eight, sizeof(eight));
  EXPECT_EQ(a.GetVisible(8), 2);
  EXPECT_EQ(a.GetVisible(9), 3);
  // 7 features: light 7 straddles bytes, bit 7 of byte 0 low and bit 0 of byte 1 high.
  const std::uint8_t seven[] = {0x80, 0x00, 0x00};
  const CAreaVisSet b(9, 2, seven, sizeof(seven));
  EXPECT_EQ(b.GetVisible(7), 1);
  const std::uint8_t sevenHigh[] = {0x00, 0x01, 0x00};
  EXPECT_EQ(CAreaVisSet(9, 2, sevenHigh, 3).GetVisible(7), 2);
  // An index whose bits lie beyond the set draws.
  EXPECT_EQ(a.GetVisible(40), kVisible);
  EXPECT_EQ(a.GetVisible(-3), kVisible);
  EXPECT_EQ(MergeVisStates(kHidden, kHidden), kHidden);
  EXPECT_EQ(MergeVisStates(kHidden, kVisible), kPartial);
}

TEST(AreaVisOctree, TruncatedOrBadOffsetsAnswerVisible) {
  testing::internal::CaptureStderr();
  VisNode root = AllAxes(0x40);
  auto bytes = fixtures::VisOctreeBytes(kBounds, 4, 0, root);
  // Child 7's offset points far past the end.
  bytes[32 + 1 + 18] = 0xFF;
  CAreaVisOctree bad = CAreaVisOctree::Read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  EXPECT_EQ(bad.GetVisSet({7, 7, 7}).GetState(), kVisible);
  EXPECT_EQ(bad.GetVisSet({7, 7, 7}).GetState(), kVisible);
  // Offsets cut off by the end of the data.
  auto cut = fixtures::VisOctreeBytes(kBounds, 4, 0, AllAxes(0));
  cut.resize(32 + 5);
  CAreaVisOctree shortTree = CAreaVisOctree::Read(cut.data(), static_cast<std::uint32_t>(cut.size()));
  EXPECT_EQ(shortTree.GetVisSet({1, 1, 1}).GetState(), kVisible);
  // Only the header: no node at all.
  CAreaVisOctree empty = CAreaVisOctree::Read(cut.data(), 32);
  EXPECT_EQ(empty.GetVisSet({1, 1, 1}).GetState(), kVisible);
  CAreaVisOctree tiny = CAreaVisOctree::Read(cut.data(), 10);
  EXPECT_EQ(tiny.GetVisSet({1, 1, 1}).GetState(), kVisible);
  const std::string log = testing::internal::GetCapturedStderr();
  // One line per octree, however often it is asked.
  std::size_t lines = 0;
  for (std::size_t at = log.find("[area]"); at != std::string::npos; at = log.find("[area]", at + 1)) ++lines;
  EXPECT_EQ(lines, 3u);
}

}  // namespace
