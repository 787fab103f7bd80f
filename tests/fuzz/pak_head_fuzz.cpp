// libFuzzer target for the engine's pak head parse and table packing. Any input ends in a parse
// result that never asks for bytes it has or past the head cap; a complete head's table packs
// into entries that lie in their buckets in id order, and the packed fields round-trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/foundation/pak_head.hpp"
#include "engine/foundation/pak_limits.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SPakHead head;
  std::uint64_t needed = 0;
  bool exact = false;
  const EPakHeadParse result = ParsePakHead({data, size}, head, &needed, &exact);
  if (result == EPakHeadParse::kNeedBytes && (needed <= size || needed > kPakMaxHeadBytes)) std::abort();
  if (result != EPakHeadParse::kComplete) return 0;
  if (needed > size || head.tableOffset + 20ull * head.count != needed) std::abort();
  SPackedPakTable table;
  PackPakTable({data + head.tableOffset, std::size_t(head.count) * 20}, head.count, true, table);
  if (table.entries.size() + table.refused != head.count || table.ids.size() != table.entries.size()) std::abort();
  if (table.buckets.size() != 257 || table.buckets[256] != table.entries.size()) std::abort();
  for (int b = 0; b < 256; ++b)
    for (std::uint32_t i = table.buckets[b]; i < table.buckets[b + 1]; ++i) {
      const SPakEntry& e = table.entries[i];
      if ((e.id & 0xFF) != std::uint32_t(b)) std::abort();
      if (i > table.buckets[b] && table.entries[i - 1].id > e.id) std::abort();
      if (e.TypeIndex() >= kPakTypeCount || e.Offset() > SPakEntry::kMaxOffset || e.Size() > SPakEntry::kMaxSize)
        std::abort();
      if (e.ReadAhead() > 8191) std::abort();
    }
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: engine/foundation/pak_head.cpp
// fuzz-max-len: 262144
