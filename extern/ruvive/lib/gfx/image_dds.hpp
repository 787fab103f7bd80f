// DDS files for texture replacement: the layouts WebGPU takes as they are (8-bit RGBA and BGRA,
// 16-bit float RGBA, BC1, BC3, BC5, BC6H, BC7 and the ASTC family) read into upload-ready mip
// chains, whole or only the levels within a size limit; and uncompressed RGBA files written for
// texture dumps. Nothing is converted; every refusal is an empty result.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "gfx/byte_buffer.hpp"
#include "gfx/texture_convert.hpp"

namespace ruvive::gfx::dds {

struct DdsInfo {
  uint32_t format = 0;
  uint64_t dataOffset = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t mipCount = 0;
};

struct DdsLevelRange {
  uint64_t offset = 0;
  uint64_t size = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t levels = 0;
  bool keepsLargestLevel = false;
};

struct DdsLevels {
  ConvertedImage image;
  bool keepsLargestLevel = false;
};

std::optional<DdsInfo> parse_header(const void* bytes, uint64_t length);
std::optional<ConvertedImage> load_dds(const void* bytes, uint64_t length);
std::optional<ConvertedImage> load_dds_file(const std::filesystem::path& path);
std::optional<DdsLevels> load_dds_levels(const void* bytes, uint64_t length, uint32_t max_dimension);
std::optional<DdsLevels> load_dds_file_levels(const std::filesystem::path& path, uint32_t max_dimension);
std::optional<DdsLevelRange> select_levels(const DdsInfo& info, uint32_t max_dimension);

// A complete RGBA DDS file; empty when `length` is not width x height x 4.
ByteBuffer make_rgba8_dds(uint32_t width, uint32_t height, const void* pixels, uint64_t length);
// Written atomically: the old file stays whole when writing fails.
bool write_rgba8_dds_file(const std::filesystem::path& path, uint32_t width, uint32_t height, const void* pixels,
                          uint64_t length);

}  // namespace ruvive::gfx::dds
