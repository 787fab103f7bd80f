// libFuzzer target for the texture-replacement image readers: PNG decoding and DDS reading, whole
// and limited to a size. The first byte picks the reader (bit 0: DDS, else PNG) and, for DDS, the
// size limit (bits 1-7 as a power of two); the rest is the file. A result must be self-consistent:
// an image of its stated size in its stated format, never more than the side limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "gfx/image_dds.hpp"
#include "gfx/image_png.hpp"
#include "gfx/texture_formats.hpp"
#include "ruvive.hpp"
#include "tests/fuzz/fuzz_kit.hpp"
#include "webgpu/gpu/gpu.hpp"

// The device facts the readers consult, as a device without ASTC and a 2,048-texel limit.
uint32_t ruvive::max_texture_dimension_2d() { return 2048; }
namespace ruvive::gfx {
bool has_texture_compression_astc = false;
}
std::string_view ruvive::webgpu::texture_format_name(WGPUTextureFormat) { return "?"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  const uint8_t* file = data + 1;
  const size_t length = size - 1;
  using namespace ruvive::gfx;
  if ((control & 1) == 0) {
    const auto image = png::load_png(file, length);
    if (image && (image->width > 2048 || image->height > 2048 ||
                  image->data.size() != uint64_t(image->width) * image->height * 4)) {
      std::abort();
    }
    return 0;
  }
  const auto check = [](const ConvertedImage& image) {
    if (image.width > 2048 || image.height > 2048 ||
        image.data.size() != mip_chain_size(WGPUTextureFormat(image.format), image.width, image.height, image.mip_count)) {
      std::abort();
    }
  };
  if (const auto whole = dds::load_dds(file, length)) check(*whole);
  const uint32_t limit = (control >> 1) >= 32 ? 0 : uint32_t(1) << ((control >> 1) % 13);
  if (const auto part = dds::load_dds_levels(file, length, limit)) check(part->image);
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: extern/ruvive/lib/gfx/image_png.cpp extern/ruvive/lib/gfx/image_dds.cpp
// fuzz-sources: extern/ruvive/lib/gfx/texture_formats.cpp extern/ruvive/lib/gfx/byte_buffer.cpp
// fuzz-sources: extern/ruvive/lib/gfx/file_services.cpp extern/ruvive/lib/log.cpp
// fuzz-libs: @sdl3 -lfmt -lpng -lz
// fuzz-max-len: 262144
