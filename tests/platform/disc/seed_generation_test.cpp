#include "platform/disc/seed_generation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/disc/seed_file.hpp"
#include "tests/fixtures/temp_folder.hpp"

using namespace PortRandomizer;

namespace {

constexpr std::int32_t kMissile = 44, kLight = 2, kTankItem = 42, kFiller = 47, kViolet = 97, kEvent = 120;

Requirement Needs(std::vector<RequirementTerm> terms) {
  Requirement r;
  r.alternatives.push_back(std::move(terms));
  return r;
}

// Area 0 (landing site): the start dock, two locations, a shielded dock to area 1 and a blocked
// dock to area 3. Area 1: a door that needs the Light Beam on its own side into area 2, whose
// side holds a one-sided translator gate. Area 2: a grant at one location opens another; a
// teleporter pairs with area 3, whose location needs the Light Beam. Reaching area 2 fires an
// event that gives the translator.
World SmallWorld() {
  World w;
  w.startArea = 0;
  auto edge = [&](std::int32_t area, LogicNode from, LogicNode to, Requirement r = Needs({})) {
    w.areaEdges.push_back({area, from.kind, from.id, to.kind, to.id, std::move(r)});
  };
  edge(0, {0, 0, 0}, {0, 1, 100});
  edge(0, {0, 0, 0}, {0, 1, 101});
  edge(0, {0, 0, 0}, {0, 0, 1});
  edge(0, {0, 0, 0}, {0, 0, 2});
  edge(0, {0, 0, 1}, {0, 0, 0});
  edge(1, {1, 0, 0}, {1, 1, 200});
  edge(1, {1, 0, 0}, {1, 1, 201});
  edge(1, {1, 0, 0}, {1, 0, 1});
  edge(1, {1, 0, 1}, {1, 0, 0});
  edge(2, {2, 0, 0}, {2, 1, 250});
  edge(2, {2, 1, 250}, {2, 3, 0});
  edge(2, {2, 3, 0}, {2, 1, 260}, Needs({{kEvent, 1}}));
  edge(2, {2, 3, 0}, {2, 2, 300});
  edge(2, {2, 3, 0}, {2, 0, 0});
  edge(3, {3, 2, 301}, {3, 1, 400}, Needs({{kLight, 1}}));
  edge(3, {3, 2, 301}, {3, 0, 0});
  w.docks.push_back({0, 1, 1, 0, true, {0, 0, 1, 0, 0}});  // missile shield on area 0's side
  w.docks.push_back({1, 0, 0, 1, true, {}});
  w.docks.push_back({1, 1, 2, 0, true, {0, 2, 0, 0, 0}});  // a Light Beam door
  w.docks.push_back({2, 0, 1, 1, true, {0, 0, 0, 1, 1}});  // one-sided violet gate
  w.docks.push_back({0, 2, 3, 0, true, {2, 0, 0, 0, 0}});  // blocked
  w.docks.push_back({3, 0, 0, 2, true, {2, 0, 0, 0, 0}});
  w.grants.push_back({{2, 1, 250}, kEvent});
  w.teleporters.push_back({2, 300, 3});
  w.teleporters.push_back({3, 301, 2});
  w.events.push_back({2, kViolet, 28});
  auto loc = [&](std::int32_t area, std::int32_t id, std::int32_t item, std::int32_t amount, const char* name) {
    w.locations.push_back({0x10u + std::uint32_t(area), 0x2000u + std::uint32_t(area), area, id, item, amount,
                           amount * 2, name});
  };
  loc(0, 100, kMissile, 5, "Missile");
  loc(0, 101, kFiller, 1, "Sunburst");
  loc(1, 200, kLight, 1, "Light Beam");
  loc(1, 201, kTankItem, 1, "Energy Tank");
  loc(2, 250, kFiller + 1, 1, "Darkburst");
  loc(2, 260, kTankItem, 1, "Energy Tank");
  loc(3, 400, kFiller + 2, 1, "Sonic Boom");
  return w;
}

ItemCounts With(std::initializer_list<std::int32_t> items) {
  ItemCounts c = InitialItemCounts();
  for (auto i : items) AddItem(c, i, 1);
  return c;
}

TEST(Reachability, ByInventory) {
  const WorldGraph w(SmallWorld());
  struct Case { const char* what; ItemCounts counts; std::vector<std::int32_t> locations; };
  const Case cases[] = {
      {"start only", With({}), {0, 1}},
      {"missile", With({kMissile}), {0, 1, 2, 3}},
      {"missile and Light Beam: grant, event and teleporter", With({kMissile, kLight}), {0, 1, 2, 3, 4, 5, 6}},
  };
  for (const auto& c : cases) {
    ItemCounts counts = c.counts;
    EXPECT_EQ(ReachableLocations(w, counts), c.locations) << c.what;
  }
  ItemCounts counts = With({kMissile, kLight});
  ReachableLocations(w, counts);
  EXPECT_EQ(counts[kViolet], 1);  // the event fired once and stays in the caller's counts
  EXPECT_EQ(counts[28], 1);
  EXPECT_EQ(counts[kEvent], 0);   // grants act on the query's own copy
}

TEST(Reachability, LocksBlockedDocksAndOneSidedGates) {
  const WorldGraph w(SmallWorld());
  ItemCounts all{};
  all.fill(99);
  // The blocked dock is the only way out of either of its ends.
  for (const LogicNode end : {LogicNode{0, 0, 2}, LogicNode{3, 0, 0}})
    EXPECT_EQ(w.graph.ReachableNodes(all, end), std::vector<LogicNode>(1, end));
  EXPECT_EQ(DockRequirement(w.world, 4).alternatives.size(), 0u);

  // Into area 2 the gate on the far side is not asked for; back out it is.
  auto reaches = [&](LogicNode from, LogicNode to, ItemCounts c) {
    const auto nodes = w.graph.ReachableNodes(c, from);
    return std::find(nodes.begin(), nodes.end(), to) != nodes.end();
  };
  EXPECT_TRUE(reaches({1, 0, 1}, {2, 0, 0}, With({kLight})));
  EXPECT_FALSE(reaches({1, 0, 1}, {2, 0, 0}, With({})));
  EXPECT_FALSE(reaches({2, 0, 0}, {1, 0, 1}, With({kLight})));
  EXPECT_TRUE(reaches({2, 0, 0}, {1, 0, 1}, With({kViolet})));
  // The shield asks for the missile from either side.
  EXPECT_EQ(DockRequirement(w.world, 1).alternatives.at(0).size(), 1u);
  EXPECT_EQ(DockRequirement(w.world, 1).alternatives[0][0].item, kMissile);

  const ItemCounts need = NeededCounts(w.world);
  EXPECT_EQ(need[kMissile], 1);
  EXPECT_EQ(need[kLight], 1);
  EXPECT_EQ(need[kViolet], 1);
  EXPECT_EQ(need[kEvent], 0);
}

TEST(Reachability, NormaliseKeepsTheLargestCountPerItem) {
  std::vector<RequirementTerm> terms{{44, 1}, {2, 1}, {44, 5}, {200, 1}};
  NormaliseTerms(terms);
  ASSERT_EQ(terms.size(), 3u);
  EXPECT_EQ(terms[0].item, 2);
  EXPECT_EQ(terms[1].count, 5);
  ItemCounts c = InitialItemCounts();
  EXPECT_FALSE(RequirementSatisfied(Needs({{200, 1}}), c));  // ids past 127 never hold
  EXPECT_FALSE(RequirementSatisfied(Requirement{}, c));
  EXPECT_TRUE(RequirementSatisfied(Needs({}), c));
  AddItem(c, 44, 5);
  AddItem(c, 44, 0);
  AddItem(c, 2, 7);
  EXPECT_EQ(c[44], 6);
  EXPECT_EQ(c[2], 1);
}

TEST(SeedGeneration, RandomStream) {
  EXPECT_EQ(SeedHash(""), 0xCBF29CE484222325ull);
  EXPECT_EQ(SeedHash("a"), 0xAF63DC4C8601EC8Cull);
  std::uint64_t s = 0;
  EXPECT_EQ(NextRandom(s), 0xE220A8397B1DCDAFull);
  EXPECT_EQ(RandomBelow(s, 3), 0x6E789E6AA1B965F4ull % 3);  // plain remainder, bias kept
  std::vector<std::int32_t> one{7};
  std::uint64_t t = 5;
  Shuffle(t, one);
  EXPECT_EQ(t, 5u);  // fewer than two elements draw nothing
}

std::uint64_t Fnv(const std::string& s) { return SeedHash(s); }

TEST(SeedGeneration, ReachesEveryLocationAndIsByteIdentical) {
  const WorldGraph w(SmallWorld());
  fixtures::TempFolder folder;
  const std::string a = folder.path() + "a.json", b = folder.path() + "b.json";
  ASSERT_TRUE(GenerateSeedFile(w, "ember \"7\"", a));
  ASSERT_TRUE(GenerateSeedFile(WorldGraph(SmallWorld()), "ember \"7\"", b));
  const std::string text = fixtures::TempFolder::read(a);
  EXPECT_EQ(text, fixtures::TempFolder::read(b));
  EXPECT_FALSE(std::filesystem::exists(a + ".tmp"));
  EXPECT_EQ(Fnv(text), 10095771421133714326ull) << text;

  const auto seed = SeedReader(text, [](std::string_view name) -> std::int32_t {
                      for (const auto& l : SmallWorld().locations)
                        if (l.itemName == name) return l.item;
                      return -1;
                    }).Parse();
  EXPECT_EQ(seed.name, "ember \"7\"");
  ASSERT_EQ(seed.placements.size(), w.world.locations.size());
  std::vector<std::pair<std::int32_t, std::int32_t>> items;
  for (const auto& l : w.world.locations) {
    char key[32];
    FormatLocationKey(l.worldId, l.areaId, std::uint32_t(l.editorId), key, sizeof key);
    const auto& p = seed.placements.at(key);
    items.emplace_back(p.item, p.amount);
  }
  std::int32_t spheres = 0;
  EXPECT_TRUE(IsBeatable(w, items, &spheres));
  EXPECT_GE(spheres, 2);
}

TEST(SeedGeneration, Failures) {
  fixtures::TempFolder folder;
  std::vector<std::int32_t> placement;
  std::int32_t attempts = 0, spheres = 0;
  std::string error;
  EXPECT_FALSE(GeneratePlacement(WorldGraph(World{}), "x", placement, &attempts, &spheres, &error));
  EXPECT_EQ(error, "no world data (locations or the start area) compiled in");

  World stuck = SmallWorld();
  stuck.docks[0].lock.state = 2;  // area 1 and beyond can never be reached
  EXPECT_FALSE(GeneratePlacement(WorldGraph(stuck), "x", placement, &attempts, &spheres, &error));
  EXPECT_EQ(error, "no beatable placement in 64 attempts");
  EXPECT_EQ(attempts, 64);

  const std::string kept = folder.write("seed.json", "old");
  EXPECT_FALSE(GenerateSeedFile(WorldGraph(stuck), "x", kept));
  EXPECT_EQ(fixtures::TempFolder::read(kept), "old");
  EXPECT_FALSE(GenerateSeedFile(WorldGraph(SmallWorld()), "x", folder.path() + "no/such/folder/seed.json"));
}

}  // namespace
