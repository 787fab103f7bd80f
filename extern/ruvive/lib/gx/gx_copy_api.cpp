// EFB copy calls GXInitialize needs: the clear values, and the display-copy calls, which accept
// their arguments and do nothing (frame end presents).
#include "gx/gx.hpp"
#include "gx/gx_writer.hpp"

using namespace ruvive::gx;

void GXSetCopyClearValues(GXColor color, uint32_t depth) {
  write_bp(reg::BP_CLEAR_AR, uint32_t{color.a} << 8 | color.r);
  write_bp(reg::BP_CLEAR_GB, uint32_t{color.g} << 8 | color.b);
  write_bp(reg::BP_CLEAR_Z, depth & 0xFFFFFF);
}

void GXSetDisplayCopySource(uint16_t, uint16_t, uint16_t, uint16_t) {}
void GXSetDisplayCopyTarget(uint16_t, uint16_t) {}
uint32_t GXSetDisplayCopyVerticalScale(float) { return 0; }
void GXSetCopySampleFilter(uint8_t, const uint8_t[12][2], uint8_t, const uint8_t[7]) {}
void GXSetDisplayCopyGamma(uint32_t) {}
void GXCopyToDisplay(void*, uint8_t) {}
