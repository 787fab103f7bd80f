// libFuzzer target for FONT resources: any bytes read as a font give an unloaded font or one
// whose glyphs, kerning pairs and runs stay inside the tables it read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/foundation/streams.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/infinity_glyph.hpp"
#include "engine/graphics/raster_font.hpp"
#include "tests/fuzz/fuzz_heap.hpp"

// A font without a texture never draws its infinity sign; the render state is not fuzzed.
void SynthesizeInfinityGlyph(CRasterFont&) {}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::Heap heap;
  CInputStream in(data, std::uint32_t(size));
  CRasterFont font(in, nullptr);
  if (!font.IsLoaded()) {
    if (!font.Glyphs().empty() || !font.KerningPairs().empty()) std::abort();
    return 0;
  }
  if (font.Glyphs().size() * 27 > size + 27 || font.KerningPairs().size() * 8 > size) std::abort();
  for (std::size_t i = 1; i < font.Glyphs().size(); ++i)
    if (font.Glyphs()[i - 1].code > font.Glyphs()[i].code) std::abort();
  if (font.GetGlyph(0x221E) == nullptr) std::abort();
  char16_t units[64];
  std::size_t n = 0;
  for (const SRasterGlyph& glyph : font.Glyphs()) {
    if (n == 63) break;
    units[n++] = char16_t(glyph.code ? glyph.code : 'A');
    font.GetKerning(glyph.firstKerning, glyph.code);
  }
  units[n] = 0;
  MeasureRun(font, {}, units, -1);
  MeasureRun(font, {0, -5}, units, std::int32_t(n / 2));
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: engine/graphics/raster_font.cpp engine/foundation/object_pool.cpp
// fuzz-sources: engine/foundation/streams.cpp
// fuzz-sources: engine/foundation/lzo_chunk.cpp engine/foundation/game_allocator.cpp engine/foundation/zero_alloc.cpp
// fuzz-max-len: 16384
