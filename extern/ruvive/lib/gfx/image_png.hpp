// PNG images for texture replacement: any colour type and bit depth decoded to 8-bit RGBA, one
// level. Images wider or taller than the device's 2D texture limit are refused before decoding.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "gfx/texture_convert.hpp"

namespace ruvive::gfx::png {

std::optional<ConvertedImage> load_png(const void* bytes, uint64_t length);
std::optional<ConvertedImage> load_png_file(const std::filesystem::path& path);
// The side limit of PNG and DDS images: the device's 2D texture limit, or 8,192 without a device.
uint32_t image_dimension_limit();
// Tests: a side limit in place of the device's (0: the device's).
void set_image_dimension_limit_for_testing(uint32_t limit);

}  // namespace ruvive::gfx::png
