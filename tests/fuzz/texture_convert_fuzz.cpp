// libFuzzer target for the texture converters, as texture packs and disc data reach them: the
// first eight bytes pick the format, size, level count, palette format and entry count, the rest
// is the chain (its length as given, often shorter or longer than the chain). Every converter
// must refuse what it cannot take and never read past the bytes it was given.
#include <cstddef>
#include <cstdint>
#include <span>

#include "gfx/texture_cmpr.hpp"
#include "gfx/texture_convert.hpp"
#include "gfx/texture_palette.hpp"
#include "tests/fuzz/fuzz_kit.hpp"

namespace ruvive::gfx {
bool has_texture_compression_bc = true;
bool has_texture_component_swizzle = false;
}  // namespace ruvive::gfx

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ruvive::gfx;
  if (size < 8) return 0;
  static constexpr uint32_t kFormats[] = {GX_TF_I4,   GX_TF_I8,    GX_TF_IA4,   GX_TF_IA8,      GX_TF_RGB565,
                                          GX_TF_RGB5A3, GX_TF_RGBA8, GX_TF_C4,  GX_TF_C8,       GX_TF_C14X2,
                                          GX_TF_CMPR, GX_TF_R8_PC, GX_TF_RG8_PC, GX_TF_RGBA8_PC, GX_TF_BC1_PC};
  // Format byte: one of the table, or (high bit) any value at all.
  const uint32_t format = data[0] & 0x80 ? data[0] & 0x7F : kFormats[data[0] % std::size(kFormats)];
  const uint32_t width = data[1] % 70, height = data[2] % 70;  // 0 included, edges on every block size
  const uint32_t levels = data[3] % 12;
  const bool allowBc1 = data[4] & 1;
  has_texture_compression_bc = data[4] & 2;
  const uint32_t tlutFormat = data[5] % 4;  // 3 is not a palette format
  const uint16_t entries = uint16_t(data[6] | (data[7] & 3) << 8);
  const std::span<const uint8_t> chain(data + 8, size - 8);

  const ConvertedImage image = convert_texture(format, width, height, levels, chain, allowBc1);
  if (!image.refused() && image.data.size() != 0) {
    volatile uint8_t last = image.data.data()[image.data.size() - 1];
    (void)last;
  }
  // The palette takes the chain's tail; the indices its head.
  const size_t split = chain.size() / 2;
  expand_indexed_texture(format, width, height, levels, chain.first(split), tlutFormat, entries, chain.subspan(split));
  convert_tlut(tlut_texture_format(tlutFormat), entries, chain);
  decode_cmpr(width, height, levels, chain);
  decode_bc1(width, height, levels, chain);
  cmpr_has_transparency(width, height, levels, chain);
  cmpr_to_bc1(width, height, levels, chain);
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: extern/ruvive/lib/gfx/texture_convert.cpp extern/ruvive/lib/gfx/texture_cmpr.cpp
// fuzz-sources: extern/ruvive/lib/gfx/texture_palette.cpp extern/ruvive/lib/gfx/byte_buffer.cpp
// fuzz-sources: extern/ruvive/lib/log.cpp extern/ruvive/lib/gfx/texture_convert_avx2.cpp
// fuzz-libs: @sdl3-headers -lfmt -labsl_hash -labsl_raw_hash_set -labsl_city -labsl_low_level_hash
// fuzz-libs: -mavx2 -DRUVIVE_AVX2_FORMS=1
// fuzz-max-len: 8192
