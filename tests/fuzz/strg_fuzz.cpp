// libFuzzer target for STRG string tables: any bytes read as a table must give lookups that stay
// inside it, with names and strings ended where the table says, and the compilation patches run
// over whatever was read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/foundation/streams.hpp"
#include "engine/graphics/string_table.hpp"
#include "tests/fuzz/fuzz_heap.hpp"

// The running game's kind: the compilation disc, so the patches run.
int32_t GetRunningGameKind() { return 3; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::Heap heap;
  CInputStream in(data, std::uint32_t(size));
  std::unique_ptr<IObj> object = BuildStringTable({0x53545247, 0xB2E2886A}, in, {});
  auto* table = static_cast<TObjOwnerDerivedFromIObj<CStringTable>*>(object.get())->GetObj();
  for (std::int32_t language = 0; language < 8; ++language) {
    SetStringTableLanguage(language);
    for (std::int32_t i = -1; i <= table->StringCount() && i < 64; ++i) {
      const char16_t* s = table->StringAt(i);
      std::size_t n = 0;
      while (s[n] != 0) ++n;
      if (n > size + 8) std::abort();  // a string of the data, or "Invalid"
    }
  }
  ApplyCompilationStringPatches(*table, 0xD32A8F18, 4);
  static const char* const kNames[] = {"", "a", "Alpha", "zzzz", "\x7f"};
  for (const char* name : kNames) table->StringByName(name);
  if (size > 8) {
    char name[9] = {};
    for (int i = 0; i < 8; ++i) name[i] = char(data[size - 8 + i] | 1);
    table->StringByName(name);
  }
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: engine/graphics/string_table.cpp platform/disc_kind.cpp engine/foundation/streams.cpp
// fuzz-sources: engine/foundation/lzo_chunk.cpp engine/foundation/game_allocator.cpp engine/foundation/zero_alloc.cpp
// fuzz-max-len: 16384
