// Registries of the sound data that audio groups carry, looked up by id while the synth plays.
// All under the library lock: groups are pushed and popped on the game thread, lookups run on
// the audio thread.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "musyx/musyx_data.hpp"

namespace {


struct Item {
  const void* data;
  uint16_t id;
  uint16_t refCount;
  uint16_t entryCount;  // layers only
  uint32_t size;        // macros: bytes of commands the group holds
};

template <uint32_t Capacity>
struct SortedRegistry {
  Item items[Capacity];
  uint32_t count = 0;
};

SortedRegistry<kMacroCapacity> g_macros;
struct Bucket {
  uint16_t count;
  uint16_t first;
};
constexpr uint16_t kMaxMacroId = 0x3FFF;
Bucket g_buckets[512];
uint32_t g_topBucket = 0;  // the highest bucket that held a macro
SortedRegistry<kKeymapCapacity> g_keymaps;
SortedRegistry<kLayerCapacity> g_layers;
SortedRegistry<kTableCapacity> g_tables;

struct SampleDir {
  SampleDirEntry* dir;
  const uint8_t* base;
  uint16_t count;
};
SampleDir g_dirs[kSampleDirCapacity];
uint32_t g_dirCount = 0;
SampleDirEntry* g_currentDir = nullptr;

struct EffectTable {
  uint16_t groupId;
  uint16_t count;
  uint8_t* entries;
  uint16_t refCount;
};
EffectTable g_effectTables[kEffectTableCapacity];
uint32_t g_effectTableCount = 0;

int CompareItem(const void* key, const void* entry) {
  return static_cast<int>(*static_cast<const uint16_t*>(key)) - static_cast<const Item*>(entry)->id;
}

// First index in [begin, end) whose id is not below `id`.
uint32_t LowerBound(const Item* items, uint32_t begin, uint32_t end, uint16_t id) {
  while (begin < end) {
    const uint32_t mid = (begin + end) / 2;
    if (items[mid].id < id) begin = mid + 1;
    else end = mid;
  }
  return begin;
}

template <uint32_t Capacity>
int Insert(SortedRegistry<Capacity>& r, uint16_t id, const void* data, uint16_t entryCount = 0) {
  DspLockGuard lock;
  const uint32_t at = LowerBound(r.items, 0, r.count, id);
  if (at < r.count && r.items[at].id == id) {
    ++r.items[at].refCount;
    return 0;
  }
  if (r.count >= Capacity) return 0;
  std::memmove(&r.items[at + 1], &r.items[at], (r.count - at) * sizeof(Item));
  r.items[at] = Item{data, id, 1, entryCount, 0};
  ++r.count;
  return 1;
}

template <uint32_t Capacity>
int Remove(SortedRegistry<Capacity>& r, uint16_t id) {
  DspLockGuard lock;
  const uint32_t at = LowerBound(r.items, 0, r.count, id);
  if (at >= r.count || r.items[at].id != id) return 0;
  if (--r.items[at].refCount != 0) return 0;
  std::memmove(&r.items[at], &r.items[at + 1], (r.count - at - 1) * sizeof(Item));
  --r.count;
  return 1;
}

template <uint32_t Capacity>
const Item* Find(const SortedRegistry<Capacity>& r, uint16_t id) {
  return static_cast<const Item*>(BinarySearch(&id, r.items, r.count, sizeof(Item), CompareItem));
}

uint32_t EntryType(const SampleDirEntry& e) { return e.typeLength >> 24; }

}  // namespace

const void* BinarySearch(const void* key, const void* base, size_t count, size_t entrySize, CompareFn compare) {
  size_t low = 1, high = count;
  const auto* bytes = static_cast<const uint8_t*>(base);
  while (low <= high) {
    const size_t mid = (low + high) / 2;
    const void* entry = bytes + (mid - 1) * entrySize;
    const int c = compare(key, entry);
    if (c == 0) return entry;
    if (c < 0) high = mid - 1;
    else low = mid + 1;
  }
  return nullptr;
}

// ---- Macros (bucketed by id >> 6) ---------------------------------------------------------------

int RegisterMacro(uint16_t id, const void* data, uint32_t size) {
  DspLockGuard lock;
  // Macro ids are 14-bit: the buckets then follow the ids' order.
  if (id > kMaxMacroId) return 0;
  const uint32_t index = id >> 6;
  Bucket& b = g_buckets[index];
  if (b.count == 0) b.first = static_cast<uint16_t>(LowerBound(g_macros.items, 0, g_macros.count, id));
  const uint32_t at = LowerBound(g_macros.items, b.first, b.first + b.count, id);
  if (at < uint32_t{b.first} + b.count && g_macros.items[at].id == id) {
    ++g_macros.items[at].refCount;
    return 0;
  }
  // Full: refused like the other registries (the array has no room past its capacity).
  if (g_macros.count >= kMacroCapacity) return 0;
  std::memmove(&g_macros.items[at + 1], &g_macros.items[at], (g_macros.count - at) * sizeof(Item));
  g_macros.items[at] = Item{data, id, 1, 0, size};
  ++g_macros.count;
  // Only the buckets of higher ids hold items behind this one.
  for (uint32_t k = index + 1; k <= g_topBucket; ++k) {
    if (g_buckets[k].count != 0) ++g_buckets[k].first;
  }
  g_topBucket = index > g_topBucket ? index : g_topBucket;
  ++b.count;
  return 1;
}

int UnregisterMacro(uint16_t id) {
  DspLockGuard lock;
  if (id > kMaxMacroId) return 0;
  const uint32_t index = id >> 6;
  Bucket& b = g_buckets[index];
  if (b.count == 0) return 0;
  const uint32_t at = LowerBound(g_macros.items, b.first, b.first + b.count, id);
  if (at >= uint32_t{b.first} + b.count || g_macros.items[at].id != id) return 0;
  if (--g_macros.items[at].refCount != 0) return 0;
  std::memmove(&g_macros.items[at], &g_macros.items[at + 1], (g_macros.count - at - 1) * sizeof(Item));
  --g_macros.count;
  --b.count;
  for (uint32_t k = index + 1; k <= g_topBucket; ++k) {
    if (g_buckets[k].count != 0) --g_buckets[k].first;
  }
  return 1;
}

const void* FindMacro(uint16_t id) { return FindMacro(id, nullptr); }

const void* FindMacro(uint16_t id, uint32_t* size) {
  const Bucket& b = g_buckets[(id >> 6) & 511];
  const Item* item = b.count == 0 || id > kMaxMacroId ? nullptr
                                  : static_cast<const Item*>(BinarySearch(&id, &g_macros.items[b.first], b.count,
                                                                          sizeof(Item), CompareItem));
  if (size) *size = item ? item->size : 0;
  return item ? item->data : nullptr;
}

uint32_t RegisteredMacroCount() { return g_macros.count; }

// ---- Keymaps, layers, tables --------------------------------------------------------------------

int RegisterKeymap(uint16_t id, const void* data) { return Insert(g_keymaps, id, data); }
int UnregisterKeymap(uint16_t id) { return Remove(g_keymaps, id); }
const void* FindKeymap(uint16_t id) {
  const Item* i = Find(g_keymaps, id);
  return i ? i->data : nullptr;
}
int RegisterLayer(uint16_t id, const void* data, uint16_t entryCount) { return Insert(g_layers, id, data, entryCount); }
int UnregisterLayer(uint16_t id) { return Remove(g_layers, id); }
const void* FindLayer(uint16_t id, uint16_t* entryCount) {
  const Item* i = Find(g_layers, id);
  if (!i) return nullptr;
  if (entryCount) *entryCount = i->entryCount;
  return i->data;
}
int RegisterTable(uint16_t id, const void* data, uint32_t size) {
  const int added = Insert(g_tables, id, data);
  if (added) {
    const uint32_t at = LowerBound(g_tables.items, 0, g_tables.count, id);
    g_tables.items[at].size = size;
  }
  return added;
}
int UnregisterTable(uint16_t id) { return Remove(g_tables, id); }
const void* FindTable(uint16_t id, uint32_t* size) {
  const Item* i = Find(g_tables, id);
  if (size) *size = i && i->data ? i->size : 0;
  return i ? i->data : nullptr;
}

// ---- Sample directories -------------------------------------------------------------------------

bool RegisterSampleDirectory(SampleDirEntry* directory, const uint8_t* sampleBase) {
  DspLockGuard lock;
  g_currentDir = directory;
  for (uint32_t i = 0; i < g_dirCount; ++i) {
    if (g_dirs[i].dir == directory) return true;
  }
  if (g_dirCount >= kSampleDirCapacity) return false;
  uint16_t count = 0;
  while (directory[count].id != 0xFFFF) {
    directory[count].refCount = 0;
    ++count;
  }
  g_dirs[g_dirCount++] = SampleDir{directory, sampleBase, count};
  if (std::getenv("ZK_VALIDATE_SAMPLES")) {
    std::fprintf(stderr, "SAMPLEWARN validating dir (%u samples)\n", static_cast<unsigned>(count));
    for (uint16_t i = 0; i < count; ++i) {
      const SampleDirEntry& e = directory[i];
      const uint32_t type = EntryType(e);
      if (type != 0 && type != 1 && type != 4 && type != 5) continue;
      if (e.extraOffset == 0) {
        std::fprintf(stderr, "SAMPLEWARN id=%u ct=%u no extraData\n", e.id, type);
        continue;
      }
      uint16_t coefficients;
      std::memcpy(&coefficients, reinterpret_cast<const uint8_t*>(directory) + e.extraOffset, 2);
      if (coefficients != 8) {
        std::fprintf(stderr, "SAMPLEWARN id=%u ct=%u extra=%u numCoef=%u\n", e.id, type, e.extraOffset, coefficients);
      }
    }
  }
  return true;
}

bool UnregisterSampleDirectory(SampleDirEntry* directory) {
  DspLockGuard lock;
  for (uint32_t i = 0; i < g_dirCount; ++i) {
    if (g_dirs[i].dir != directory) continue;
    for (uint16_t e = 0; e < g_dirs[i].count; ++e) {
      if (directory[e].refCount != 0) return false;
    }
    std::memmove(&g_dirs[i], &g_dirs[i + 1], (g_dirCount - i - 1) * sizeof(SampleDir));
    --g_dirCount;
    return true;
  }
  return false;
}

bool ReleaseSample(uint16_t sampleId) {
  DspLockGuard lock;
  for (uint32_t i = 0; i < g_dirCount; ++i) {
    for (uint16_t e = 0; e < g_dirs[i].count; ++e) {
      SampleDirEntry& entry = g_dirs[i].dir[e];
      if (entry.id != sampleId || entry.refCount == 0) continue;
      // The data stay where the group holds them, so nothing is freed at the last release.
      --entry.refCount;
      return true;
    }
  }
  return false;
}

uint32_t FindSample(uint16_t sampleId, DspSampleInfo* out) {
  for (uint32_t i = 0; i < g_dirCount; ++i) {
    const SampleDir& d = g_dirs[i];
    auto compare = [](const void* key, const void* entry) {
      return static_cast<int>(*static_cast<const uint16_t*>(key)) - static_cast<const SampleDirEntry*>(entry)->id;
    };
    const auto* e = static_cast<const SampleDirEntry*>(BinarySearch(&sampleId, d.dir, d.count, sizeof(SampleDirEntry), compare));
    if (!e || e->refCount == 0) continue;
    if (out) {
      *out = DspSampleInfo();
      out->info = e->info;
      out->data = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(e->address));
      out->startOffset = 0;
      out->length = e->typeLength & 0xFFFFFF;
      out->loopStart = e->loopStart;
      out->loopLength = e->loopLength;
      out->format = static_cast<uint8_t>(EntryType(*e));
      out->adpcm = e->extraOffset ? reinterpret_cast<const uint8_t*>(d.dir) + e->extraOffset : nullptr;
    }
    return 0;
  }
  return 0xFFFFFFFFu;
}

// ---- Effect tables ------------------------------------------------------------------------------

int RegisterEffectTable(uint16_t groupId, uint8_t* entries, uint16_t count) {
  DspLockGuard lock;
  for (uint32_t i = 0; i < g_effectTableCount; ++i) {
    if (g_effectTables[i].groupId == groupId) {
      ++g_effectTables[i].refCount;
      return 0;
    }
  }
  if (g_effectTableCount >= kEffectTableCapacity) return 0;
  for (uint16_t e = 0; e < count; ++e) entries[e * 10 + 9] = 31;
  g_effectTables[g_effectTableCount++] = EffectTable{groupId, count, entries, 1};
  return 1;
}

int UnregisterEffectTable(uint16_t groupId) {
  DspLockGuard lock;
  for (uint32_t i = 0; i < g_effectTableCount; ++i) {
    if (g_effectTables[i].groupId != groupId) continue;
    if (--g_effectTables[i].refCount != 0) return 0;
    std::memmove(&g_effectTables[i], &g_effectTables[i + 1], (g_effectTableCount - i - 1) * sizeof(EffectTable));
    --g_effectTableCount;
    return 1;
  }
  return 0;
}

uint8_t* FindEffect(uint16_t effectId) {
  for (uint32_t i = 0; i < g_effectTableCount; ++i) {
    const EffectTable& t = g_effectTables[i];
    auto compare = [](const void* key, const void* entry) {
      uint16_t id;
      std::memcpy(&id, entry, 2);
      return static_cast<int>(*static_cast<const uint16_t*>(key)) - id;
    };
    if (auto* e = BinarySearch(&effectId, t.entries, t.count, 10, compare)) return const_cast<uint8_t*>(static_cast<const uint8_t*>(e));
  }
  return nullptr;
}

void ResetRegistries() {
  DspLockGuard lock;
  g_macros.count = 0;
  std::memset(g_buckets, 0, sizeof g_buckets);
  g_topBucket = 0;
  g_keymaps.count = g_layers.count = g_tables.count = 0;
  g_dirCount = 0;
  g_currentDir = nullptr;
  g_effectTableCount = 0;
  ClearSampleMemorySlots();
}
