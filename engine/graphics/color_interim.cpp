#include "engine/graphics/color_interim.hpp"

#include "engine/foundation/streams.hpp"

CColor::CColor(CInputStream& in) {
  const float fr = in.ReadFloat();
  const float fg = in.ReadFloat();
  const float fb = in.ReadFloat();
  const float fa = in.ReadFloat();
  *this = CColor(fr, fg, fb, fa);
}

const CColor& CColor::Green() {
  static const CColor green(std::uint8_t{0}, std::uint8_t{255}, std::uint8_t{0}, std::uint8_t{255});
  return green;
}
