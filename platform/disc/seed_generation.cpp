#include "platform/disc/seed_generation.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/disc/seed_file.hpp"

namespace PortRandomizer {

namespace {

constexpr int kAttemptLimit = 64;

bool ValidItem(std::int32_t item) { return item >= 0 && item < 128; }

void AppendLockTerms(std::vector<RequirementTerm>& terms, const DockLock& lock, bool ownSide) {
  if (ownSide) {
    switch (lock.doorKind) {
      case 2: terms.push_back({2, 1}); break;
      case 3: terms.push_back({1, 1}); break;
      case 4: terms.push_back({3, 1}); break;
      case 5: terms.push_back({15, 1}); break;
      default: break;
    }
  }
  switch (lock.blastShield) {
    case 1: terms.push_back({44, 1}); break;
    case 2: terms.push_back({4, 1}), terms.push_back({44, 1}); break;
    case 3: terms.push_back({26, 1}), terms.push_back({44, 1}); break;
    case 4: terms.push_back({43, 1}), terms.push_back({15, 1}); break;
    default: break;
  }
  if ((ownSide || lock.oneSided == 0) && lock.translator >= 1 && lock.translator <= 4)
    terms.push_back({96 + lock.translator, 1});
}

std::int32_t ReverseDockIndex(const World& world, std::size_t i) {
  const DockRecord& d = world.docks[i];
  for (std::size_t r = 0; r < world.docks.size(); ++r) {
    const DockRecord& o = world.docks[r];
    if (o.area == d.destArea && o.dock == d.destDock && o.destArea == d.area && o.destDock == d.dock)
      return std::int32_t(r);
  }
  return -1;
}

bool WriteWholeFile(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

}  // namespace

ItemCounts InitialItemCounts() {
  ItemCounts counts{};
  for (int item : {0, 8, 9, 12, 15, 22}) counts[std::size_t(item)] = 1;
  return counts;
}

void AddItem(ItemCounts& counts, std::int32_t item, std::int32_t amount) {
  if (!ValidItem(item)) return;
  if ((item == 42 || item == 43 || item == 44) && amount > 0)
    counts[std::size_t(item)] += amount;
  else
    counts[std::size_t(item)] += 1;
}

bool RequirementSatisfied(const Requirement& requirement, const ItemCounts& counts) {
  for (const auto& alternative : requirement.alternatives) {
    bool all = true;
    for (const auto& term : alternative) {
      const std::int32_t have = ValidItem(term.item) ? counts[std::size_t(term.item)] : 0;
      if (have < term.count) {
        all = false;
        break;
      }
    }
    if (all) return true;
  }
  return false;
}

void NormaliseTerms(std::vector<RequirementTerm>& terms) {
  std::stable_sort(terms.begin(), terms.end(), [](const RequirementTerm& a, const RequirementTerm& b) {
    return a.item != b.item ? a.item < b.item : a.count > b.count;
  });
  terms.erase(std::unique(terms.begin(), terms.end(),
                          [](const RequirementTerm& a, const RequirementTerm& b) { return a.item == b.item; }),
              terms.end());
}

Requirement DockRequirement(const World& world, std::size_t i) {
  const DockRecord& dock = world.docks[i];
  Requirement requirement;
  if (!dock.hasLock || dock.lock.state == 2) return requirement;
  std::vector<RequirementTerm> terms;
  AppendLockTerms(terms, dock.lock, true);
  const std::int32_t r = ReverseDockIndex(world, i);
  if (r >= 0 && world.docks[std::size_t(r)].hasLock) AppendLockTerms(terms, world.docks[std::size_t(r)].lock, false);
  NormaliseTerms(terms);
  requirement.alternatives.push_back(std::move(terms));
  return requirement;
}

ItemCounts NeededCounts(const World& world) {
  ItemCounts need{};
  auto take = [&](const Requirement& requirement) {
    for (const auto& alternative : requirement.alternatives)
      for (const auto& term : alternative)
        if (term.item >= 0 && term.item < 120) need[std::size_t(term.item)] = std::max(need[std::size_t(term.item)], term.count);
  };
  for (const auto& edge : world.areaEdges) take(edge.requirement);
  for (std::size_t i = 0; i < world.docks.size(); ++i) take(DockRequirement(world, i));
  return need;
}

std::int32_t LogicGraph::NodeIndex(const LogicNode& key) {
  const auto it = index_.find(key);
  if (it != index_.end()) return it->second;
  const std::int32_t index = std::int32_t(keys_.size());
  keys_.push_back(key);
  index_.emplace(key, index);
  edges_.emplace_back();
  std::int32_t location = -1;
  if (key.kind == 1)
    for (std::size_t l = 0; l < world_->locations.size(); ++l)
      if (world_->locations[l].area == key.area && world_->locations[l].editorId == key.id) {
        location = std::int32_t(l);
        break;
      }
  location_.push_back(location);
  return index;
}

std::int32_t LogicGraph::FindNode(const LogicNode& key) const {
  const auto it = index_.find(key);
  return it == index_.end() ? -1 : it->second;
}

void LogicGraph::Build(const World& world) {
  world_ = &world;
  for (const auto& e : world.areaEdges) {
    const std::int32_t from = NodeIndex({e.area, e.fromKind, e.fromId});
    const std::int32_t to = NodeIndex({e.area, e.toKind, e.toId});
    edges_[std::size_t(from)].push_back({to, e.requirement});
  }
  for (const auto& g : world.grants) grants_.emplace_back(NodeIndex(g.node), g.item);
  for (std::size_t i = 0; i < world.docks.size(); ++i) {
    const DockRecord& d = world.docks[i];
    const std::int32_t from = NodeIndex({d.area, 0, d.dock});
    const std::int32_t to = NodeIndex({d.destArea, 0, d.destDock});
    edges_[std::size_t(from)].push_back({to, DockRequirement(world, i)});
  }
  for (const auto& t : world.teleporters) {
    if (t.destArea < 0) continue;
    for (const auto& u : world.teleporters) {
      if (u.area != t.destArea || u.destArea != t.area) continue;
      const std::int32_t from = NodeIndex({t.area, 2, t.editorId});
      const std::int32_t to = NodeIndex({u.area, 2, u.editorId});
      Requirement free;
      free.alternatives.emplace_back();
      edges_[std::size_t(from)].push_back({to, std::move(free)});
    }
  }
}

std::vector<LogicNode> LogicGraph::ReachableNodes(ItemCounts counts, const LogicNode& start) const {
  const std::int32_t s = FindNode(start);
  if (s < 0) return {};
  std::vector<std::uint8_t> visited;
  for (bool changed = true; changed;) {
    visited.assign(keys_.size(), 0);
    visited[std::size_t(s)] = 1;
    std::vector<std::int32_t> stack{s};
    while (!stack.empty()) {
      const std::int32_t n = stack.back();
      stack.pop_back();
      for (const auto& edge : edges_[std::size_t(n)]) {
        if (visited[std::size_t(edge.target)] || !RequirementSatisfied(edge.requirement, counts)) continue;
        visited[std::size_t(edge.target)] = 1;
        stack.push_back(edge.target);
      }
    }
    changed = false;
    for (const auto& [node, item] : grants_)
      if (visited[std::size_t(node)] && ValidItem(item) && counts[std::size_t(item)] == 0) {
        counts[std::size_t(item)] = 1;
        changed = true;
      }
  }
  std::vector<LogicNode> nodes;
  for (std::size_t i = 0; i < keys_.size(); ++i)
    if (visited[i]) nodes.push_back(keys_[i]);
  return nodes;
}

std::vector<std::int32_t> LogicGraph::LocationsOfNodes(const std::vector<LogicNode>& nodes) const {
  std::vector<std::int32_t> locations;
  for (const auto& key : nodes) {
    const std::int32_t n = FindNode(key);
    if (key.kind == 1 && n >= 0 && location_[std::size_t(n)] >= 0) locations.push_back(location_[std::size_t(n)]);
  }
  std::sort(locations.begin(), locations.end());
  return locations;
}

WorldGraph::WorldGraph(World w) : world(std::move(w)), start{world.startArea, 0, 0} { graph.Build(world); }

std::vector<std::int32_t> ReachableLocations(const WorldGraph& w, ItemCounts& counts) {
  std::vector<LogicNode> nodes;
  for (bool changed = true; changed;) {
    nodes = w.graph.ReachableNodes(counts, w.start);
    changed = false;
    for (const auto& event : w.world.events) {
      if (event.area < 0 || (ValidItem(event.itemA) && counts[std::size_t(event.itemA)] != 0)) continue;
      const bool reached =
          std::any_of(nodes.begin(), nodes.end(), [&](const LogicNode& n) { return n.area == event.area; });
      if (!reached) continue;
      if (ValidItem(event.itemA)) counts[std::size_t(event.itemA)] += 1;
      if (ValidItem(event.itemB)) counts[std::size_t(event.itemB)] += 1;
      changed = true;
    }
  }
  return w.graph.LocationsOfNodes(nodes);
}

std::vector<std::int32_t> ReachableEmptyLocations(const WorldGraph& w, const std::vector<std::int32_t>& placement,
                                                  const ItemCounts& counts) {
  ItemCounts copy = counts;
  std::vector<std::int32_t> empty;
  for (std::int32_t l : ReachableLocations(w, copy))
    if (std::size_t(l) < placement.size() && placement[std::size_t(l)] < 0) empty.push_back(l);
  return empty;
}

std::uint64_t SeedHash(const std::string& name) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (const char c : name) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001B3ull;
  }
  return h;
}

std::uint64_t NextRandom(std::uint64_t& state) {
  state += 0x9E3779B97F4A7C15ull;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::uint64_t RandomBelow(std::uint64_t& state, std::uint64_t n) { return NextRandom(state) % n; }

void Shuffle(std::uint64_t& state, std::vector<std::int32_t>& list) {
  for (std::size_t i = list.size(); i >= 2; --i) std::swap(list[i - 1], list[RandomBelow(state, i)]);
}

bool PlaceOnce(const WorldGraph& w, std::uint64_t& state, std::vector<std::int32_t>& placement) {
  const auto& locations = w.world.locations;
  const std::size_t n = locations.size();
  const ItemCounts need = NeededCounts(w.world);
  std::vector<std::int32_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = std::int32_t(i);
  Shuffle(state, order);
  std::vector<std::int32_t> progression, filler;
  ItemCounts counts{};
  for (std::int32_t l : order) {
    const auto& loc = locations[std::size_t(l)];
    if (ValidItem(loc.item) && counts[std::size_t(loc.item)] < need[std::size_t(loc.item)]) {
      AddItem(counts, loc.item, loc.amount);
      progression.push_back(l);
    } else {
      filler.push_back(l);
    }
  }
  Shuffle(state, progression);
  placement.assign(n, -1);
  counts = InitialItemCounts();
  for (std::size_t i = 0; i < progression.size(); ++i) {
    std::vector<std::int32_t> avail = ReachableEmptyLocations(w, placement, counts);
    if (avail.empty()) return false;
    if (avail.size() == 1 && i + 1 < progression.size()) {
      for (std::size_t j = i; j < progression.size(); ++j) {
        ItemCounts tmp = counts;
        const auto& src = locations[std::size_t(progression[j])];
        AddItem(tmp, src.item, src.amount);
        if (ReachableEmptyLocations(w, placement, tmp).size() >= 2) {
          std::swap(progression[i], progression[j]);
          break;
        }
      }
    }
    const std::int32_t l = avail[RandomBelow(state, avail.size())];
    placement[std::size_t(l)] = progression[i];
    const auto& src = locations[std::size_t(progression[i])];
    AddItem(counts, src.item, src.amount);
  }
  Shuffle(state, filler);
  for (std::size_t l = 0; l < n; ++l)
    if (placement[l] < 0) {
      placement[l] = filler.back();
      filler.pop_back();
    }
  return true;
}

bool IsBeatable(const WorldGraph& w, const std::vector<std::pair<std::int32_t, std::int32_t>>& items,
                std::int32_t* spheres) {
  std::vector<std::int32_t> sphere(w.world.locations.size(), 0);
  ItemCounts counts = InitialItemCounts();
  std::int32_t count = 0;
  std::size_t collected = 0;
  for (;;) {
    std::vector<std::int32_t> fresh;
    for (std::int32_t l : ReachableLocations(w, counts))
      if (std::size_t(l) < items.size() && sphere[std::size_t(l)] == 0) fresh.push_back(l);
    if (fresh.empty()) break;
    ++count;
    for (std::int32_t l : fresh) {
      AddItem(counts, items[std::size_t(l)].first, items[std::size_t(l)].second);
      sphere[std::size_t(l)] = count;
      ++collected;
    }
  }
  if (spheres) *spheres = count;
  return collected == w.world.locations.size();
}

bool GeneratePlacement(const WorldGraph& w, const std::string& name, std::vector<std::int32_t>& placement,
                       std::int32_t* attempts, std::int32_t* spheres, std::string* error) {
  *attempts = 0;
  *spheres = 0;
  if (w.world.locations.size() < 2 || w.world.startArea < 0) {
    *error = "no world data (locations or the start area) compiled in";
    return false;
  }
  std::uint64_t state = SeedHash(name);
  while (*attempts < kAttemptLimit) {
    ++*attempts;
    if (!PlaceOnce(w, state, placement)) continue;
    std::vector<std::pair<std::int32_t, std::int32_t>> items;
    for (std::int32_t src : placement)
      items.emplace_back(w.world.locations[std::size_t(src)].item, w.world.locations[std::size_t(src)].amount);
    if (IsBeatable(w, items, spheres)) return true;
  }
  *error = "no beatable placement in " + std::to_string(kAttemptLimit) + " attempts";
  return false;
}

std::string WriteSeedJson(const World& world, const std::string& name, const std::vector<std::int32_t>& placement) {
  std::vector<std::pair<std::string, std::int32_t>> entries;
  for (std::size_t l = 0; l < world.locations.size() && l < placement.size(); ++l) {
    char key[32];
    FormatLocationKey(world.locations[l].worldId, world.locations[l].areaId, std::uint32_t(world.locations[l].editorId),
                      key, sizeof key);
    entries.emplace_back(key, placement[l]);
  }
  std::sort(entries.begin(), entries.end());
  std::string text = "{\"seed\":\"" + EscapeSeedName(name) + "\",\"locations\":{";
  const char* separator = "";
  for (const auto& [key, src] : entries) {
    const auto& s = world.locations[std::size_t(src)];
    char line[160];
    std::snprintf(line, sizeof line, "%s\"%s\":{\"item\":\"%s\",\"amount\":%d,\"capacity\":%d}", separator, key.c_str(),
                  s.itemName.c_str(), s.amount, s.capacity);
    text += line;
    separator = ",";
  }
  return text + "}}\n";
}

bool GenerateSeedFile(const WorldGraph& w, const std::string& name, const std::string& path) {
  std::vector<std::int32_t> placement;
  std::int32_t attempts = 0, spheres = 0;
  std::string error;
  if (!GeneratePlacement(w, name, placement, &attempts, &spheres, &error)) {
    std::fprintf(stderr, "randomizer: generate: %s\n", error.c_str());
    return false;
  }
  const std::string text = WriteSeedJson(w.world, name, placement);
  const std::string temp = path + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "randomizer: generate: cannot write %s\n", path.c_str());
    return false;
  }
  const bool written = WriteWholeFile(fd, text) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temp.c_str());
    std::fprintf(stderr, "randomizer: generate: cannot write %s: %s\n", path.c_str(), std::strerror(saved));
    return false;
  }
  std::fprintf(stderr, "randomizer: generated seed '%s', %d locations, %d spheres, %d attempt(s) -> %s\n",
               name.c_str(), int(w.world.locations.size()), spheres, attempts, path.c_str());
  return true;
}

}  // namespace PortRandomizer
