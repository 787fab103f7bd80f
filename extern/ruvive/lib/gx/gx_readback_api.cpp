// Read-back requests: depth peeks, EFB pass splits, scan peeks and EFB copy read-backs, as port
// commands that land in the pass recorded at that point of the frame; plus direct depth reads.
#include "gfx/depth_peek.hpp"
#include "gx/gx.hpp"
#include "gx/gx_writer.hpp"

using namespace ruvive::gx;

void GXRuvivePeekDepth(uint16_t x, uint16_t y, uint32_t* depth) {
  if (depth) {
    uint32_t value = 0;
    *depth = ruvive::gfx::depth_peek::read_value(x, y, &value) ? value : 0;
  }
  write_port(GX_RUVIVE_DEPTH_PEEK);
}

void GXRuviveSplitEfbPass() { write_port(GX_RUVIVE_MARK_PASS); }

bool GXRuviveReadDepthRegion(uint16_t x, uint16_t y, uint16_t width, uint16_t height, uint32_t* values,
                             uint32_t maxAgeMs) {
  if (width == 0 || height == 0 || !values) return false;
  return ruvive::gfx::depth_peek::read_rect(x, y, width, height, values, maxAgeMs);
}

namespace {
void write_scan_peek(uint16_t subcommand, uint32_t x, uint32_t y, uint32_t width, uint32_t height, void* d0, void* d1,
                     void* d2, void* result) {
  write_port(subcommand);
  write_u32s<4>({x, y, width, height});
  write_ptr(d0);
  write_ptr(d1);
  write_ptr(d2);
  write_ptr(result);
}
}  // namespace

void GXRuviveRequestScanPeek(uint32_t x, uint32_t y, uint32_t width, uint32_t height, void* destination0,
                             void* destination1, void* destination2, void* result) {
  write_scan_peek(GX_RUVIVE_SCAN_PEEK, x, y, width, height, destination0, destination1, destination2, result);
}

void GXRuviveRequestScanPeekWithFlags(uint32_t x, uint32_t y, uint32_t width, uint32_t height, void* destination0,
                                      void* destination1, void* destination2, void* result, uint32_t flags) {
  write_scan_peek(GX_RUVIVE_SCAN_PEEK_EX, x, y, width, height, destination0, destination1, destination2, result);
  write_u32s<2>({flags, 0});
}

void GXRuviveRequestCopyReadback(const void* source, void* destination, uint32_t size) {
  write_port(GX_RUVIVE_EFB_READBACK);
  write_ptr(source);
  write_ptr(destination);
  write_u32s<2>({size, 0});
}
