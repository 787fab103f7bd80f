#include "engine/graphics/default_font_interim.hpp"

#include <cstdio>

#include "dvd/dvd.hpp"

CRasterFont* LoadDefaultFont() {
  std::int32_t length = 0;
  const std::uint8_t* image = ruvive_dvd_executable_image(&length);
  return LoadDefaultFontFromImage(image, length);
}

CRasterFont* LoadDefaultFontFromImage(const std::uint8_t* image, std::int32_t length) {
  if (image == nullptr || length < 1) {
    std::printf("port: default font: ERROR the mounted disc's DOL is unreadable; text that needs the default font "
                "is skipped\n");
    std::fflush(stdout);
  }
  return nullptr;
}

void ReleaseDefaultFont(CRasterFont*) {}
