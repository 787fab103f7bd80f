#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/rstl/ncrc_ptr.hpp"
#include "engine/foundation/rstl/red_black_tree.hpp"
#include "engine/foundation/rstl/string.hpp"
#include "engine/foundation/rstl/vector.hpp"
#include "engine/foundation/streams.hpp"
#include "tests/fixtures/game_heap.hpp"

namespace {

// Checks the red-black properties and returns the black height.
int BlackHeight(const rstl::rb_node_base* n, bool* ok) {
  if (n == nullptr) return 1;
  if (n->colour == 1 && ((n->left && n->left->colour == 1) || (n->right && n->right->colour == 1))) *ok = false;
  if ((n->left && n->left->parent != n) || (n->right && n->right->parent != n)) *ok = false;
  const int l = BlackHeight(n->left, ok);
  const int r = BlackHeight(n->right, ok);
  if (l != r) *ok = false;
  return l + (n->colour == 0 ? 1 : 0);
}

TEST(RedBlackTree, RandomInsertsAndErasesMatchStdSet) {
  fixtures::GameHeap heap;
  std::mt19937 rng(5);
  rstl::set<int> tree;
  std::set<int> model;
  for (int step = 0; step < 20000; ++step) {
    const int key = static_cast<int>(rng() % 2000);
    if (rng() % 3 != 0) {
      const bool inserted = tree.insert(key).second;
      EXPECT_EQ(inserted, model.insert(key).second);
    } else {
      EXPECT_EQ(tree.erase(key), model.erase(key) == 1);
    }
    if (step % 1000 == 0 || step == 19999) {
      ASSERT_EQ(tree.size(), static_cast<int>(model.size()));
      std::vector<int> walked(tree.begin(), tree.end());
      ASSERT_EQ(walked, std::vector<int>(model.begin(), model.end()));
      bool ok = true;
      BlackHeight(tree.header().root, &ok);
      ASSERT_TRUE(ok) << step;
      if (!model.empty()) {
        EXPECT_EQ(*tree.begin(), *model.begin());
        EXPECT_EQ(tree.header().rightmost, tree.find(*model.rbegin()).base());
      }
    }
  }
  tree.clear();
}

TEST(RedBlackTree, LeftmostFollowsErasesAndTheEndStepsToTheFirst) {
  fixtures::GameHeap heap;
  rstl::map<int, int> map;
  map.insert(3, 30);
  map.insert(1, 10);
  map.insert(2, 20);
  auto end = map.end();
  ++end;
  EXPECT_EQ(end->first, 1);
  map.erase(1);
  EXPECT_EQ(map.begin()->first, 2);
  map.erase(2);
  map.erase(3);
  EXPECT_EQ(map.header().leftmost, nullptr);
  EXPECT_EQ(map.header().rightmost, nullptr);
  EXPECT_EQ(map.header().root, nullptr);
  EXPECT_FALSE(map.insert(4, 1).second == false);
  EXPECT_FALSE(map.insert(4, 2).second);
  EXPECT_EQ(map[4], 1);
}

TEST(String, LengthRulesOfConstruction) {
  fixtures::GameHeap heap;
  struct Case {
    const char* text;
    int n;
    const char* expected;
  };
  const char withZero[] = {'a', 0, 'b', 'c'};
  const Case cases[] = {
      {"abc", 2, "ab"}, {withZero, 4, "a"}, {"abc", -1, "abc"}, {"abc", 0, ""}, {"abc", -5, ""}, {"", -1, ""},
  };
  for (const Case& c : cases) {
    rstl::string s(c.text, c.n);
    EXPECT_STREQ(s.c_str(), c.expected) << c.text << " " << c.n;
    EXPECT_EQ(s.size(), static_cast<int>(std::strlen(c.expected)));
  }
  rstl::string empty("", -1);
  EXPECT_EQ(empty.shared_block(), nullptr);
}

TEST(String, CopiesShareUntilOneChanges) {
  fixtures::GameHeap heap;
  rstl::string original("hello", -1);
  rstl::string copy(original);
  EXPECT_EQ(copy.shared_block(), original.shared_block());
  EXPECT_EQ(original.shared_block()->refs, 2u);
  copy.append("!", -1);
  EXPECT_STREQ(original.c_str(), "hello");
  EXPECT_STREQ(copy.c_str(), "hello!");
  EXPECT_NE(copy.shared_block(), original.shared_block());
  EXPECT_EQ(original.shared_block()->refs, 1u);

  rstl::string literal("abc");
  EXPECT_EQ(literal.shared_block(), nullptr);
  literal.append(1, 'd');
  ASSERT_NE(literal.shared_block(), nullptr);
  EXPECT_EQ(literal.shared_block()->capacity, 5u);
  EXPECT_STREQ(literal.c_str(), "abcd");
  literal.append(literal);  // a source inside its own block
  EXPECT_STREQ(literal.c_str(), "abcdabcd");
}

TEST(String, ReserveNeedsCapacityAboveTheSize) {
  fixtures::GameHeap heap;
  rstl::string s("123456789", -1);
  s.Reserve(9, true);  // capacity 10, exclusively owned: stays
  const auto* block = s.shared_block();
  EXPECT_EQ(block->capacity, 10u);
  s.Reserve(10, true);
  EXPECT_EQ(s.shared_block()->capacity, 20u);
  EXPECT_STREQ(s.c_str(), "123456789");
  const auto* grown = s.shared_block();
  s.append("x", 1);
  EXPECT_EQ(s.shared_block(), grown);  // grows in place while capacity lasts
  s.assign("z", 1);
  EXPECT_STREQ(s.c_str(), "z");
}

TEST(String, ReadsFromAStreamUpToTheTerminatorOrTheEnd) {
  fixtures::GameHeap heap;
  const std::uint8_t bytes[] = {'a', 'b', 'c', 0, 'z'};
  CMemoryInStream in(bytes, sizeof bytes);
  rstl::string s(in);
  EXPECT_STREQ(s.c_str(), "abc");
  EXPECT_EQ(in.Position(), 4u);
  rstl::string unterminated(in);
  EXPECT_STREQ(unterminated.c_str(), "z");
  EXPECT_TRUE(in.AtEnd());

  std::string longText(2000, 'q');
  longText[1500] = 'r';
  CMemoryInStream longIn(longText.c_str(), 2001);
  rstl::string longString(longIn);
  EXPECT_EQ(longString.size(), 2000);
  EXPECT_EQ(longString[1500], 'r');

  std::uint8_t out[8] = {};
  {
    CMemoryStreamOut stream(out, sizeof out);
    s.WriteTo(stream);
  }
  EXPECT_STREQ(reinterpret_cast<char*>(out), "abc");
}

TEST(String, SubstringRanges) {
  rstl::string s("abcdef");
  struct Case {
    int start, count, begin, end;
  };
  const Case cases[] = {{1, 2, 1, 3}, {-1, 2, 6, 6}, {4, 10, 4, 6}, {2, -1, 2, 6}, {9, 1, 6, 6}};
  for (const Case& c : cases) {
    const auto r = s.Substring(c.start, c.count);
    EXPECT_EQ(r.begin, c.begin) << c.start << "," << c.count;
    EXPECT_EQ(r.end, c.end) << c.start << "," << c.count;
  }
}

struct Counted {
  static inline int destroyed = 0;
  ~Counted() { ++destroyed; }
};

TEST(NcrcPtr, TheLastHolderDeletesObjectAndCount) {
  Counted::destroyed = 0;
  rstl::ncrc_ptr<Counted> a(new Counted);
  rstl::ncrc_ptr<Counted> b = a;
  EXPECT_EQ(a.use_count(), 2);
  a.Release();
  EXPECT_EQ(Counted::destroyed, 0);
  EXPECT_EQ(b.use_count(), 1);
  b.Release();
  EXPECT_EQ(Counted::destroyed, 1);
  EXPECT_EQ(b.get(), nullptr);
}

TEST(Vector, GrowsByReplacingItsBuffer) {
  fixtures::GameHeap heap;
  rstl::vector<rstl::string> v;
  for (int i = 0; i < 100; ++i) v.push_back(rstl::string(std::to_string(i).c_str(), -1));
  EXPECT_EQ(v.size(), 100);
  EXPECT_STREQ(v[57].c_str(), "57");
  v.erase(v.begin() + 10);
  EXPECT_STREQ(v[10].c_str(), "11");
  rstl::reserved_vector<int, 3> r;
  EXPECT_TRUE(r.push_back(1));
  EXPECT_TRUE(r.push_back(2));
  EXPECT_TRUE(r.push_back(3));
  EXPECT_FALSE(r.push_back(4));
  EXPECT_EQ(r.size(), 3);
}

}  // namespace
