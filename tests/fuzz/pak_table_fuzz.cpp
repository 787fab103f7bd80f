// libFuzzer target for the pak table parser. Any input gives true, or false with a count of
// bytes needed that is 0 or more than the input and never past the head cap; an accepted table's
// records lie inside the input. A patched copy built over an accepted table must cover its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dvd/dvd.hpp"
#include "engine/foundation/pak_limits.hpp"
#include "platform/disc/pak_table.hpp"

// No disc in the fuzzer.
CommandDataBase* ruvive_dvd_open_entry(int32_t) { return nullptr; }
int64_t ruvive_dvd_read_file(CommandDataBase*, void*, int64_t) { return -1; }
int64_t ruvive_dvd_seek_file(CommandDataBase*, int64_t, int) { return -1; }
void ruvive_dvd_close_file(CommandDataBase*) {}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  PortMods::PakTable table;
  std::uint64_t needed = 0;
  if (!PortMods::ParsePakTable({data, size}, table, &needed)) {
    if (needed != 0 && (needed <= size || needed > kPakMaxHeadBytes)) std::abort();
    return 0;
  }
  if (table.tableEnd > size) std::abort();
  for (const auto& e : table.entries)
    if (e.recordOffset + 20 > table.tableEnd) std::abort();
  std::vector<std::uint8_t> head(data, data + size);
  std::vector<PortMods::ResourceReplacement> reps;
  if (!table.entries.empty()) reps.push_back({{table.entries[0].type, table.entries[0].id}, "/nonexistent", 5, "f"});
  const auto file = PortMods::BuildPatchedPak(head, table, size, reps, "");
  std::uint64_t at = 0;
  for (const auto& s : file.segments) {
    if (s.destOffset != at) std::abort();
    at += s.length;
  }
  if (at != file.size) std::abort();
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: platform/disc/pak_table.cpp platform/disc/virtual_file.cpp
// fuzz-sources: engine/foundation/pak_head.cpp
// fuzz-max-len: 262144
