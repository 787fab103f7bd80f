#include "gfx/image_png.hpp"

#include <png.h>

#include <atomic>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "gfx/file_services.hpp"
#include "log.hpp"
#include "ruvive.hpp"
#include "webgpu/wgpu_decls.h"

namespace ruvive::gfx::png {

namespace {
constexpr LogModule kLog{"ruvive::gfx::png"};
// No ancillary chunk of a texture needs more; a compressed text bomb stops here.
constexpr png_alloc_size_t kChunkMallocMax = 8u * 1024 * 1024;
std::atomic<uint32_t> g_limit_override{0};

struct PngReadStream {
  const uint8_t* data;
  uint64_t size;
  uint64_t position;
};

void read_callback(png_structp png, png_bytep out, size_t count) {
  auto* stream = static_cast<PngReadStream*>(png_get_io_ptr(png));
  if (stream->size - stream->position < count) png_error(png, "unexpected end of data");
  std::memcpy(out, stream->data + stream->position, count);
  stream->position += count;
}

// Everything the decode allocates, as plain pointers: the recovery point skips destructors, so
// nothing that needs one may live across it.
struct DecodeState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_bytepp rows = nullptr;
};

void release(DecodeState& state) {
  std::free(state.rows);
  state.rows = nullptr;
  png_destroy_read_struct(&state.png, state.info != nullptr ? &state.info : nullptr, nullptr);
}

// The header and the transforms; false (after logging) on any failure. Only trivially
// destructible objects live in this frame.
bool read_header(DecodeState& state, PngReadStream& stream, png_uint_32& width, png_uint_32& height) {
  if (setjmp(png_jmpbuf(state.png)) != 0) {
    kLog.error("libpng encountered an error");
    return false;
  }
  png_set_read_fn(state.png, &stream, read_callback);
  png_read_info(state.png, state.info);
  int bit_depth = 0, colour_type = 0, interlace = 0, compression = 0, filter = 0;
  if (png_get_IHDR(state.png, state.info, &width, &height, &bit_depth, &colour_type, &interlace, &compression,
                   &filter) == 0) {
    kLog.error("libpng unable to read IHDR");
    return false;
  }
  png_set_gray_to_rgb(state.png);
  png_set_filler(state.png, 0xFF, PNG_FILLER_AFTER);
  png_set_expand(state.png);
  png_set_strip_16(state.png);
  png_set_interlace_handling(state.png);
  png_read_update_info(state.png, state.info);
  if (uint64_t(png_get_rowbytes(state.png, state.info)) != uint64_t(width) * 4) {
    kLog.error("libpng encountered an error");
    return false;
  }
  return true;
}

// The pixels, straight into `pixels` (height rows of width x 4 bytes).
bool read_pixels(DecodeState& state, uint8_t* pixels, png_uint_32 width, png_uint_32 height) {
  if (setjmp(png_jmpbuf(state.png)) != 0) {
    kLog.error("libpng encountered an error");
    return false;
  }
  state.rows = static_cast<png_bytepp>(std::calloc(height, sizeof(png_bytep)));
  if (state.rows == nullptr) {
    kLog.error("libpng encountered an error");
    return false;
  }
  for (png_uint_32 r = 0; r < height; ++r) state.rows[r] = pixels + uint64_t(r) * width * 4;
  png_read_image(state.png, state.rows);
  png_read_end(state.png, nullptr);
  return true;
}

}  // namespace

uint32_t image_dimension_limit() {
  if (const uint32_t forced = g_limit_override.load(); forced != 0) return forced;
  const uint32_t device = max_texture_dimension_2d();
  return device != 0 ? device : 8192;
}

void set_image_dimension_limit_for_testing(uint32_t limit) { g_limit_override.store(limit); }

std::optional<ConvertedImage> load_png(const void* bytes, uint64_t length) {
  DecodeState state;
  state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (state.png == nullptr) {
    kLog.error("png_create_read_struct failed");
    return std::nullopt;
  }
  state.info = png_create_info_struct(state.png);
  if (state.info == nullptr) {
    kLog.error("png_create_info_struct failed");
    release(state);
    return std::nullopt;
  }
  const uint32_t limit = image_dimension_limit();
  png_set_user_limits(state.png, limit, limit);
  png_set_chunk_malloc_max(state.png, kChunkMallocMax);
  PngReadStream stream{static_cast<const uint8_t*>(bytes), bytes == nullptr ? 0 : length, 0};
  png_uint_32 width = 0, height = 0;
  if (!read_header(state, stream, width, height)) {
    release(state);
    return std::nullopt;
  }
  const uint64_t total = uint64_t(width) * 4 * uint64_t(height);
  if (total == 0 || total > (uint64_t(1) << 34)) {
    kLog.error("libpng encountered an error");
    release(state);
    return std::nullopt;
  }
  ConvertedImage image;
  uint8_t* pixels = image.data.append_zeroed(total);
  if (!read_pixels(state, pixels, width, height)) {
    release(state);
    return std::nullopt;
  }
  release(state);
  image.format = WGPUTextureFormat_RGBA8Unorm;
  image.width = width;
  image.height = height;
  image.mip_count = 1;
  image.distinct_mips = false;
  return image;
}

std::optional<ConvertedImage> load_png_file(const std::filesystem::path& path) {
  FileBytes file = read_file(path);
  if (!file.ok) {
    kLog.error("failed to open file: {}", path_to_utf8(path));
    return std::nullopt;
  }
  return load_png(file.bytes.data(), file.bytes.size());
}

}  // namespace ruvive::gfx::png
