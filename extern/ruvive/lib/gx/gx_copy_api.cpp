// EFB copy calls: the texture-copy source, target and trigger, the clear values, and the
// display-copy calls, which accept their arguments and do nothing (frame end presents).
#include "gfx/perf_counters.hpp"
#include "gx/gx.hpp"
#include "gx/gx_port_api.hpp"
#include "gx/gx_state.hpp"
#include "gx/gx_writer.hpp"

using namespace ruvive::gx;
namespace fifo = ruvive::gx::fifo;

namespace {
uint32_t g_copyCount = 0;
}

void GXSetCopyClearValues(GXColor color, uint32_t depth) {
  write_bp(reg::BP_CLEAR_AR, uint32_t{color.a} << 8 | color.r);
  write_bp(reg::BP_CLEAR_GB, uint32_t{color.g} << 8 | color.b);
  write_bp(reg::BP_CLEAR_Z, depth & 0xFFFFFF);
}

void GXSetTextureCopySource(uint16_t left, uint16_t top, uint16_t width, uint16_t height) {
  write_port(GX_RUVIVE_COPY_SOURCE);
  write_u32s<4>({left, top, width, height});
}

void GXSetTextureCopyTarget(uint16_t width, uint16_t height, uint32_t format, uint8_t mipmap) {
  write_port(GX_RUVIVE_COPY_TARGET);
  write_u32s<3>({width, height, format});
  write_u8(mipmap);
}

void GXCopyToTexture(void* destination, uint8_t clear) {
  ruvive::gfx::note_copy_site(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
  ++g_copyCount;
  write_port(GX_RUVIVE_COPY_DESTINATION);
  write_ptr(destination);
  write_u8(uint8_t(api_pbr_material_kind()));
  ApiState& s = api_state();
  s.copyControl = (s.copyControl & 0x00FFB7FF) | uint32_t{clear ? 1u : 0u} << 11 | 0x52000000;
  write_bp(s.copyControl);
  fifo::kick();
}

void GXRuviveCopySceneToTexture(void* destination, uint8_t clear) {
  write_port(GX_RUVIVE_PORT_COPY_SCENE);
  write_u8(1);
  GXCopyToTexture(destination, clear);
  write_port(GX_RUVIVE_PORT_COPY_SCENE);
  write_u8(0);
}

uint32_t GXRuviveGetCopyCount() { return g_copyCount; }
void GXRuviveCountCopy() { ++g_copyCount; }

void GXSetDisplayCopySource(uint16_t, uint16_t, uint16_t, uint16_t) {}
void GXSetDisplayCopyTarget(uint16_t, uint16_t) {}
uint32_t GXSetDisplayCopyVerticalScale(float) { return 0; }
void GXSetCopySampleFilter(uint8_t, const uint8_t[12][2], uint8_t, const uint8_t[7]) {}
void GXSetDisplayCopyGamma(uint32_t) {}
void GXCopyToDisplay(void*, uint8_t) {}
