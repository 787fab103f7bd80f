#pragma once
// The randomizer's logic graph, reachability queries and seed generation over a world given by
// the caller (areas' docks and locks, area-internal edges, grants, teleporters, area events and
// pickup locations). Deterministic: integers and ordered containers only, and a SplitMix64
// stream seeded from the seed name alone.
#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace PortRandomizer {

using ItemCounts = std::array<std::int32_t, 128>;

struct RequirementTerm {
  std::int32_t item = 0;
  std::int32_t count = 0;
};
// Holds when one alternative holds; an alternative holds when all its terms do. No alternatives:
// never; an alternative without terms: always.
struct Requirement {
  std::vector<std::vector<RequirementTerm>> alternatives;
};

struct LogicNode {
  std::int32_t area = 0;
  std::int32_t kind = 0;  // 0 dock, 1 pickup location, 2 teleporter, 3 internal point
  std::int32_t id = 0;
  friend constexpr auto operator<=>(const LogicNode&, const LogicNode&) = default;
};

struct LogicEdge {
  std::int32_t target = 0;
  Requirement requirement;
};

// The world the graph is built from.
struct DockLock {
  std::int32_t state = 0;        // 2: blocked
  std::int32_t doorKind = 0;     // 2 Light, 3 Dark, 4 Annihilator beam, 5 Morph Ball; own side only
  std::int32_t blastShield = 0;  // 1 missile, 2 super missile, 3 seekers, 4 power bomb
  std::int32_t translator = 0;   // 1..4: a translator gate of that colour
  std::int32_t oneSided = 0;     // the gate asks only on its own side
};
struct DockRecord {
  std::int32_t area = 0, dock = 0, destArea = 0, destDock = 0;
  bool hasLock = true;
  DockLock lock;
};
struct AreaEdge {
  std::int32_t area = 0, fromKind = 0, fromId = 0, toKind = 0, toId = 0;
  Requirement requirement;
};
struct NodeGrant {
  LogicNode node;
  std::int32_t item = 0;
};
struct TeleporterRecord {
  std::int32_t area = 0;
  std::int32_t editorId = 0;
  std::int32_t destArea = -1;  // the area its destination asset ids name; -1 unknown
};
struct AreaEvent {
  std::int32_t area = -1;  // -1 when its area is missing
  std::int32_t itemA = -1, itemB = -1;
};
struct PickupLocation {
  std::uint32_t worldId = 0, areaId = 0;
  std::int32_t area = 0;      // area index
  std::int32_t editorId = 0;
  std::int32_t item = 0;      // below 128
  std::int32_t amount = 0, capacity = 0;
  std::string itemName;       // the catalogue's name
};
struct World {
  std::int32_t startArea = -1;  // the landing site's area index; -1 missing
  std::vector<DockRecord> docks;
  std::vector<AreaEdge> areaEdges;
  std::vector<NodeGrant> grants;
  std::vector<TeleporterRecord> teleporters;
  std::vector<AreaEvent> events;
  std::vector<PickupLocation> locations;
};

ItemCounts InitialItemCounts();
void AddItem(ItemCounts& counts, std::int32_t item, std::int32_t amount);
bool RequirementSatisfied(const Requirement& requirement, const ItemCounts& counts);
void NormaliseTerms(std::vector<RequirementTerm>& terms);
Requirement DockRequirement(const World& world, std::size_t dock);
ItemCounts NeededCounts(const World& world);

class LogicGraph {
 public:
  void Build(const World& world);
  std::int32_t NodeIndex(const LogicNode& key);
  std::int32_t FindNode(const LogicNode& key) const;
  // The visited nodes' keys in index order; grants act on `counts`.
  std::vector<LogicNode> ReachableNodes(ItemCounts counts, const LogicNode& start) const;
  std::vector<std::int32_t> LocationsOfNodes(const std::vector<LogicNode>& nodes) const;
  std::size_t NodeCount() const { return keys_.size(); }

 private:
  const World* world_ = nullptr;
  std::vector<LogicNode> keys_;
  std::map<LogicNode, std::int32_t> index_;
  std::vector<std::int32_t> location_;
  std::vector<std::vector<LogicEdge>> edges_;
  std::vector<std::pair<std::int32_t, std::int32_t>> grants_;
};

// A world with its graph built once.
struct WorldGraph {
  explicit WorldGraph(World w);
  WorldGraph(const WorldGraph&) = delete;
  WorldGraph& operator=(const WorldGraph&) = delete;
  World world;
  LogicGraph graph;
  LogicNode start;
};

// Reachable pickup-location indices, ascending; area events add to `counts`.
std::vector<std::int32_t> ReachableLocations(const WorldGraph& world, ItemCounts& counts);
std::vector<std::int32_t> ReachableEmptyLocations(const WorldGraph& world, const std::vector<std::int32_t>& placement,
                                                  const ItemCounts& counts);

std::uint64_t SeedHash(const std::string& name);
std::uint64_t NextRandom(std::uint64_t& state);
std::uint64_t RandomBelow(std::uint64_t& state, std::uint64_t n);
void Shuffle(std::uint64_t& state, std::vector<std::int32_t>& list);

bool PlaceOnce(const WorldGraph& world, std::uint64_t& state, std::vector<std::int32_t>& placement);
bool IsBeatable(const WorldGraph& world, const std::vector<std::pair<std::int32_t, std::int32_t>>& items,
                std::int32_t* spheres);
bool GeneratePlacement(const WorldGraph& world, const std::string& name, std::vector<std::int32_t>& placement,
                       std::int32_t* attempts, std::int32_t* spheres, std::string* error);
std::string WriteSeedJson(const World& world, const std::string& name, const std::vector<std::int32_t>& placement);
// Generates and writes the seed file atomically (temporary file, flushed, renamed over the path).
bool GenerateSeedFile(const WorldGraph& world, const std::string& name, const std::string& path);

}  // namespace PortRandomizer
