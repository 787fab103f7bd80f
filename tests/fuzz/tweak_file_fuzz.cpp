// libFuzzer target for the tuning-data file: the whole input is loaded as an NTWK file into a new
// tweak set, which is then dropped. Nothing may crash, hang, read outside the input or take memory
// beyond what the data can describe.
#include <cstddef>
#include <cstdint>

#include "engine/foundation/streams.hpp"
#include "engine/tweaks/tweak_set.hpp"
#include "tests/fuzz/fuzz_heap.hpp"
#include "tests/fuzz/fuzz_kit.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::Heap heap;
  CMemoryInStream in(data, static_cast<std::int32_t>(size));
  LoadTweaks(in);
  delete gTweakSet;
  gTweakSet = nullptr;
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: engine/tweaks/tweak_file.cpp engine/tweaks/tweak_property_reader.cpp
// fuzz-sources: engine/tweaks/tweak_property_rows.cpp engine/script/loader_blocks.cpp
// fuzz-sources: engine/graphics/color.cpp engine/foundation/rstl/string.cpp
// fuzz-sources: engine/foundation/maya_spline.cpp engine/foundation/maya_spline_queries.cpp
// fuzz-sources: engine/foundation/curves.cpp engine/foundation/vector_math.cpp
// fuzz-sources: engine/foundation/matrix.cpp engine/foundation/transform.cpp
// fuzz-sources: engine/foundation/streams.cpp engine/foundation/lzo_chunk.cpp
// fuzz-sources: engine/foundation/game_allocator.cpp engine/foundation/zero_alloc.cpp extern/ruvive/lib/log.cpp
// fuzz-libs: @sdl3-headers -lfmt
// fuzz-max-len: 16384
