#include "engine/foundation/pak_head.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "engine/foundation/pak_limits.hpp"

namespace {

constexpr char kPakTypes[kPakTypeCount][5] = {
    "CLSN", "CSPP", "CMDL", "CSKR", "ANIM", "CINF", "TXTR", "PLTT", "FONT", "ANCS", "ANMS", "MADF",
    "MLVL", "MREA", "MAPW", "MAPA", "SAVW", "SAVA", "PART", "WPSC", "SWHC", "DPSC", "ELSC", "CRSC",
    "SPSC", "SRSC", "AFSM", "DCLN", "AGSC", "ATBL", "CSNG", "STRG", "SCAN", "PATH", "DGRP", "HMAP",
    "PTLA", "STLC", "EGMC", "RULE", "FSM2", "CTWK", "FRME", "HINT", "MAPU", "DUMB"};

constexpr std::uint32_t kReadAheadLimit = 8191;
constexpr std::uint32_t kReadAheadMaxEntry = 8192;

std::uint32_t Be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

bool IdLess(const SPakEntry& a, const SPakEntry& b) { return a.id < b.id; }

void TypeChars(std::uint32_t type, char out[5]) {
  for (int i = 0; i < 4; ++i) {
    const char c = char(type >> (24 - 8 * i));
    out[i] = std::isprint(static_cast<unsigned char>(c)) ? c : '?';
  }
  out[4] = 0;
}

}  // namespace

int GetPakTypeIndex(std::uint32_t type) {
  for (int i = 0; i < kPakTypeCount; ++i) {
    bool same = true;
    for (int k = 0; k < 4 && same; ++k)
      same = std::toupper(static_cast<unsigned char>(type >> (24 - 8 * k))) == kPakTypes[i][k];
    if (same) return i;
  }
  return -1;
}

std::uint32_t GetPakTypeCode(int index) {
  if (index < 0 || index >= kPakTypeCount) return 0xFFFFFFFFu;
  const char* t = kPakTypes[index];
  return std::uint32_t(std::uint8_t(t[0])) << 24 | std::uint32_t(std::uint8_t(t[1])) << 16 |
         std::uint32_t(std::uint8_t(t[2])) << 8 | std::uint8_t(t[3]);
}

SPakEntry SPakEntry::Make(std::uint32_t id, int typeIndex, bool compressed, std::uint32_t offset, std::uint32_t size) {
  SPakEntry e{};
  e.id = id;
  e.typeAndCompressed = std::uint8_t((typeIndex & 0x7F) | (compressed ? 0x80 : 0));
  const std::uint32_t o = offset / 32;
  e.bytes[0] = std::uint8_t(o >> 15);
  e.bytes[1] = std::uint8_t(o >> 7);
  e.bytes[2] = std::uint8_t((o & 0x7F) | ((size & 32) ? 0x80 : 0));
  e.bytes[3] = std::uint8_t(size >> 14);
  e.bytes[4] = std::uint8_t(size >> 6);
  e.bytes[5] = 0;
  return e;
}

EPakHeadParse ParsePakHead(std::span<const std::uint8_t> bytes, SPakHead& head, std::uint64_t* needed, bool* exact,
                           bool withNames) {
  head = SPakHead{};
  *exact = false;
  *needed = 12;
  if (bytes.size() < 12) return EPakHeadParse::kNeedBytes;
  const std::uint8_t* p = bytes.data();
  head.version = Be32(p);
  if (head.version != kPakVersion) return EPakHeadParse::kBadVersion;
  const std::uint32_t named = Be32(p + 8);
  if (named > kPakMaxNamedResources) return EPakHeadParse::kDamaged;
  std::uint64_t pos = 12;
  if (withNames) head.named.reserve(std::min<std::uint64_t>(named, bytes.size() / 12));
  for (std::uint32_t i = 0; i < named; ++i) {
    if (bytes.size() < pos + 12) {
      *needed = pos + 12;
      return *needed > kPakMaxHeadBytes ? EPakHeadParse::kDamaged : EPakHeadParse::kNeedBytes;
    }
    const std::uint32_t length = Be32(p + pos + 8);
    if (length > kPakMaxNameLength) return EPakHeadParse::kDamaged;
    if (bytes.size() < pos + 12 + length) {
      // The name, and the next record's head or the resource count behind it.
      *needed = pos + 12 + length + (i + 1 < named ? 12 : 4);
      return *needed > kPakMaxHeadBytes ? EPakHeadParse::kDamaged : EPakHeadParse::kNeedBytes;
    }
    if (withNames)
      head.named.push_back({std::string(reinterpret_cast<const char*>(p + pos + 12), length),
                            SObjectTag{Be32(p + pos), Be32(p + pos + 4)}});
    pos += 12 + length;
  }
  if (bytes.size() < pos + 4) {
    *needed = pos + 4;
    return *needed > kPakMaxHeadBytes ? EPakHeadParse::kDamaged : EPakHeadParse::kNeedBytes;
  }
  head.count = Be32(p + pos);
  if (head.count > kPakMaxResources) return EPakHeadParse::kDamaged;
  head.tableOffset = std::uint32_t(pos + 4);
  *needed = pos + 4 + 20ull * head.count;
  *exact = true;
  if (*needed > kPakMaxHeadBytes) return EPakHeadParse::kDamaged;
  return bytes.size() >= *needed ? EPakHeadParse::kComplete : EPakHeadParse::kNeedBytes;
}

void BucketPakEntries(std::vector<SPakEntry>& entries, std::vector<std::uint32_t>& buckets) {
  buckets.assign(257, 0);
  for (const SPakEntry& e : entries) ++buckets[(e.id & 0xFF) + 1];
  for (int b = 1; b <= 256; ++b) buckets[b] += buckets[b - 1];
  std::vector<SPakEntry> grouped(entries.size());
  std::vector<std::uint32_t> fill(buckets.begin(), buckets.end() - 1);
  for (const SPakEntry& e : entries) grouped[fill[e.id & 0xFF]++] = e;
  entries.swap(grouped);
}

void PackPakTable(std::span<const std::uint8_t> records, std::uint32_t count, bool keepIds, SPackedPakTable& out) {
  out = SPackedPakTable{};
  count = std::min<std::uint32_t>(count, std::uint32_t(records.size() / 20));
  out.entries.reserve(count);
  std::vector<std::uint32_t> sizes;
  sizes.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* r = records.data() + 20ull * i;
    const std::uint32_t type = Be32(r + 4), id = Be32(r + 8), size = Be32(r + 12), offset = Be32(r + 16);
    const int index = GetPakTypeIndex(type);
    if (index < 0 || offset > SPakEntry::kMaxOffset || size > SPakEntry::kMaxSize || ((offset | size) & 31) != 0) {
      if (out.refused++ == 0) {
        char t[5];
        TypeChars(type, t);
        char text[96];
        std::snprintf(text, sizeof text, "%08x type '%s' offset 0x%x size 0x%x", id, t, offset, size);
        out.firstRefused = text;
      }
      continue;
    }
    if (keepIds) out.ids.push_back(id);
    out.entries.push_back(SPakEntry::Make(id, index, Be32(r) != 0, offset, size));
    sizes.push_back(size);
  }
  // Read-ahead: the small resources that follow an entry in file order.
  for (std::size_t i = 0; i < out.entries.size(); ++i) {
    if (sizes[i] > kReadAheadMaxEntry) continue;
    std::uint32_t sum = 0;
    for (std::size_t k = i + 1; k < out.entries.size() && sum + sizes[k] <= kReadAheadLimit; ++k) sum += sizes[k];
    out.entries[i].SetReadAhead(sum);
  }
  std::stable_sort(out.entries.begin(), out.entries.end(), IdLess);
  BucketPakEntries(out.entries, out.buckets);
}
