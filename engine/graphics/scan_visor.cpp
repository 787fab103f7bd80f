// The scan visor: the composite of the frame's scan indices (destination alpha, 4 x the scan
// class) through a palette of scan colours, the darkening outside the scanned pixels and the
// sweep bars; and the scan peek, the asynchronous read-back of those indices under the reticle.
#include "engine/graphics/scan_visor.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/foundation/efb_copy_staging.hpp"
#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/renderer.hpp"
#include "gx/gx.hpp"
#include "gx/gx_vertex.hpp"

namespace {

struct SScanPeekState {
  bool enabled = true;
  std::int32_t every = 2;
  bool debugScan = false;
  std::int32_t width = 0, height = 0;  // the last size sent; 0: none yet
  std::int32_t skip = 0;
  std::uint32_t consumed = 0;
  bool landed = false;
  std::uint32_t torn = 0;
  std::int32_t loggedCurrent = -1, loggedSelected = -1;
  SScanPeekParams params;
  // The render worker's planes and sequence word (odd while it writes).
  std::unique_ptr<std::uint8_t[]> a{new std::uint8_t[kScanPeekMaxCells]()};
  std::unique_ptr<std::uint16_t[]> b{new std::uint16_t[kScanPeekMaxCells]()};
  std::unique_ptr<std::uint8_t[]> c{new std::uint8_t[kScanPeekMaxCells]()};
  std::atomic<std::uint32_t> sequence{0};
  // The caller's grid filled here first, handed over only when the read was not torn.
  std::vector<std::uint8_t> outA, outC;
  std::vector<std::uint16_t> outB;

  void ReadEnvironment() {
    const char* peek = std::getenv("ZK2_SCAN_PEEK");
    enabled = !(peek && std::strcmp(peek, "0") == 0);
    const char* every_ = std::getenv("ZK2_SCAN_PEEK_EVERY");
    every = 2;
    if (every_) {
      const long n = std::strtol(every_, nullptr, 10);
      every = n > 4 ? 4 : n < 2 ? 1 : std::int32_t(n);
    }
    debugScan = std::getenv("ZK2_DEBUG_SCAN") != nullptr;
  }
};

SScanPeekState& Peek() {
  static SScanPeekState* state = [] {
    auto* s = new SScanPeekState;  // lives for the process
    s->ReadEnvironment();
    return s;
  }();
  return *state;
}

bool CellsFit(std::int32_t width, std::int32_t height) {
  return width >= 1 && height >= 1 && std::int64_t(width) * height <= kScanPeekMaxCells;
}

// The reticle's mode: per output cell, the most frequent scan bucket (v / 4 for 3 < v < 248)
// among the read-back pixels of its block inside the circle, lowest bucket on ties; the cell
// takes the first such pixel's three values, zeros when none qualifies.
void FillModal(SScanPeekState& s, std::int32_t W, std::int32_t H, std::int32_t ow, std::int32_t oh) {
  const float cx = s.params.centreX, cy = s.params.centreY, r2 = s.params.radius * s.params.radius;
  for (std::int32_t j = 0; j < oh; ++j) {
    const std::int32_t y0 = std::int32_t(std::int64_t(H) * j / oh);
    const std::int32_t y1 = std::min(H, std::max(y0 + 1, std::int32_t(std::int64_t(H) * (j + 1) / oh)));
    for (std::int32_t i = 0; i < ow; ++i) {
      const std::int32_t x0 = std::int32_t(std::int64_t(W) * i / ow);
      const std::int32_t x1 = std::min(W, std::max(x0 + 1, std::int32_t(std::int64_t(W) * (i + 1) / ow)));
      std::uint16_t counts[62] = {};
      std::int32_t firstPixel[62];
      for (std::int32_t y = y0; y < y1; ++y) {
        for (std::int32_t x = x0; x < x1; ++x) {
          const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
          if (dx * dx + dy * dy > r2) continue;
          const std::int32_t p = y * W + x;
          const std::uint8_t v = s.a[std::size_t(p)];
          if (v <= 3 || v >= 248) continue;
          const int bucket = v / 4;
          if (counts[bucket]++ == 0) firstPixel[bucket] = p;
        }
      }
      int best = 0;
      for (int k = 1; k < 62; ++k) {
        if (counts[k] > counts[best]) best = k;
      }
      const std::size_t cell = std::size_t(j) * std::size_t(ow) + std::size_t(i);
      if (counts[best] == 0) {
        s.outA[cell] = 0;
        s.outB[cell] = 0;
        s.outC[cell] = 0;
        continue;
      }
      const std::size_t p = std::size_t(firstPixel[best]);
      s.outA[cell] = s.a[p];
      s.outB[cell] = s.b[p];
      s.outC[cell] = s.c[p];
    }
  }
}

}  // namespace

void FillScanPalette(const std::uint8_t* colors, std::int32_t count, std::uint16_t* entries) {
  for (std::int32_t j = 0; j < count * 4; ++j) {
    const std::uint8_t* c = colors + 4 * (j / 4);
    const std::uint16_t v = CColor(c[0], c[1], c[2], c[3]).ToRGB565();
    entries[j] = std::uint16_t(v >> 8 | v << 8);
  }
}

bool RequestScanPeek(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  SScanPeekState& s = Peek();
  if (!s.enabled || !CellsFit(width, height)) return false;
  if (width == s.width && height == s.height) {
    if (++s.skip < s.every) return false;
  }
  s.skip = 0;
  s.width = width;
  s.height = height;
  GXRuviveRequestScanPeek(std::uint32_t(x), std::uint32_t(y), std::uint32_t(width), std::uint32_t(height), s.a.get(),
                          s.b.get(), s.c.get(), &s.sequence);
  return true;
}

EScanPeekRead ReadScanPeek(std::uint8_t* planeA, std::uint16_t* planeB, std::uint8_t* planeC, std::int32_t width,
                           std::int32_t height) {
  SScanPeekState& s = Peek();
  if (!planeA || !planeB || !planeC || !CellsFit(width, height) || s.width == 0) return EScanPeekRead::Refused;
  const std::uint32_t before = s.sequence.load(std::memory_order_acquire);
  if ((before & 1) || before == s.consumed) return EScanPeekRead::Pending;
  const std::size_t cells = std::size_t(width) * std::size_t(height);
  s.outA.resize(cells);
  s.outB.resize(cells);
  s.outC.resize(cells);
  const std::int32_t W = s.width, H = s.height;
  if (s.params.radius > 0.0f && s.params.width == W && s.params.height == H) {
    FillModal(s, W, H, width, height);
  } else if (width != W || height != H) {
    for (std::int32_t j = 0; j < height; ++j) {
      const std::int64_t row = std::int64_t(H) * (2 * j + 1) / (2 * std::int64_t(height));
      for (std::int32_t i = 0; i < width; ++i) {
        const std::int64_t column = std::int64_t(W) * (2 * i + 1) / (2 * std::int64_t(width));
        const std::size_t p = std::size_t(row * W + column), cell = std::size_t(j) * std::size_t(width) + std::size_t(i);
        s.outA[cell] = s.a[p];
        s.outB[cell] = s.b[p];
        s.outC[cell] = s.c[p];
      }
    }
  } else {
    std::memcpy(s.outA.data(), s.a.get(), cells);
    std::memcpy(s.outB.data(), s.b.get(), cells * 2);
    std::memcpy(s.outC.data(), s.c.get(), cells);
  }
  std::atomic_thread_fence(std::memory_order_acquire);
  const std::uint32_t after = s.sequence.load(std::memory_order_relaxed);
  if (after != before) {
    ++s.torn;
    if (s.torn % 64 == 0) {
      std::fprintf(stderr, "[scan] read-back torn %u times (sequence %u -> %u)\n", s.torn, before, after);
    }
    return EScanPeekRead::Torn;
  }
  s.consumed = before;
  if (!s.landed) {
    s.landed = true;
    std::fprintf(stderr, "[scan] first scan-target read-back landed (%dx%d, sequence %u)\n", width, height, before);
  }
  std::memcpy(planeA, s.outA.data(), cells);
  std::memcpy(planeB, s.outB.data(), cells * 2);
  std::memcpy(planeC, s.outC.data(), cells);
  return EScanPeekRead::Read;
}

std::pair<bool, float> ScanPeekRadius(std::int32_t viewportWidth, std::int32_t viewportHeight) {
  float radius = 122.0f;
  if (viewportHeight > 0 && 3 * viewportWidth < 4 * viewportHeight) {
    radius = 122.0f * 3.0f * float(viewportWidth) / (4.0f * float(viewportHeight));
  }
  return {true, radius};
}

void SetScanPeekParams(const SScanPeekParams& params) { Peek().params = params; }
SScanPeekParams GetScanPeekParams() { return Peek().params; }

void LogVisorSelection(std::int32_t current, std::int32_t selected, bool directMappingSeen) {
  SScanPeekState& s = Peek();
  if (!s.debugScan || current == selected) return;
  if (current == s.loggedCurrent && selected == s.loggedSelected) return;
  s.loggedCurrent = current;
  s.loggedSelected = selected;
  std::fprintf(stderr, "[scan] visor selection: current %d -> selected %d (direct mapping seen: %d)\n", current,
               selected, int(directMappingSeen));
}

bool DebugScanEnabled() { return Peek().debugScan; }

SScanPeekPlanes ScanPeekPlanes() {
  SScanPeekState& s = Peek();
  return {s.a.get(), s.b.get(), s.c.get(), &s.sequence};
}

std::uint32_t ScanPeekTornReads() { return Peek().torn; }

void ResetScanPeekForTest() {
  SScanPeekState& s = Peek();
  s.ReadEnvironment();
  s.width = s.height = 0;
  s.skip = 0;
  s.consumed = 0;
  s.landed = false;
  s.torn = 0;
  s.loggedCurrent = s.loggedSelected = -1;
  s.params = {};
  s.sequence.store(0);
}

namespace {

constexpr std::uint32_t kNoChannel = 0xFF;

// A four-vertex strip (x, 0, y) with two texture coordinates per vertex.
struct SStripVertex {
  float x, y, s0, t0, s1, t1;
};
void DrawStrip(const SStripVertex (&v)[4]) {
  static const GXVtxDescList kList[] = {{9, 1}, {13, 1}, {14, 1}, {255, 0}};
  CGxCache::SetVertexDescriptorList(kList);
  CGxCache::Begin(0x98, 0, 4);
  for (const SStripVertex& p : v) {
    GXWritePositionF32x3(p.x, 0.0f, p.y);
    GXWriteTexCoordF32x2(p.s0, p.t0);
    GXWriteTexCoordF32x2(p.s1, p.t1);
  }
  CGxCache::End();
}

// A coloured quad (x, 0, y) with one texture coordinate mapping the copy onto the rectangle.
void DrawColorQuad(float qx0, float qy0, float qx1, float qy1, std::uint32_t rgba, float x0, float y0, float x1,
                   float y1) {
  static const GXVtxDescList kList[] = {{9, 1}, {11, 1}, {13, 1}, {255, 0}};
  CGxCache::SetVertexDescriptorList(kList);
  const auto s = [&](float x) { return (x - x0) / (x1 - x0); };
  const auto t = [&](float y) { return (y1 - y) / (y1 - y0); };
  CGxCache::Begin(0x98, 0, 4);
  const float corners[4][2] = {{qx0, qy0}, {qx1, qy0}, {qx0, qy1}, {qx1, qy1}};
  for (const auto& c : corners) {
    GXWritePositionF32x3(c[0], 0.0f, c[1]);
    GXWriteColorRGBA8(rgba);
    GXWriteTexCoordF32x2(s(c[0]), t(c[1]));
  }
  CGxCache::End();
}

std::uint32_t BigEndianWord(const CColor& c) {
  return std::uint32_t(c.r) << 24 | std::uint32_t(c.g) << 16 | std::uint32_t(c.b) << 8 | c.a;
}

bool DebugScanPalette() {
  static const bool on = std::getenv("ZK2_DEBUG_SCAN_PALETTE") != nullptr;
  return on;
}

// The "[scanpal]" report of the copied indices.
void ReportScanPalette(const std::uint8_t* copy, std::int32_t w, std::int32_t h, std::int32_t paletteSize,
                       const std::uint8_t* colors, const CColor& color, const CColor& scan, const CColor& mask,
                       std::int32_t rampW, std::int32_t rampH, float scanTime, std::uint32_t call) {
  if (call > 3 && call % 60 != 0) return;
  std::fprintf(stderr, "[scanpal] %dx%d paletteSize=%d color=%08x scan=%08x mask=%08x ramp=%dx%d\n", w, h,
               paletteSize, BigEndianWord(color), BigEndianWord(scan), BigEndianWord(mask), rampW, rampH);
  std::uint32_t counts[256] = {};
  std::int32_t bad = 0;
  const std::int32_t pixels = w * h;
  for (std::int32_t p = 0; p < pixels && copy; ++p) {
    ++counts[copy[p]];
    if (copy[p] % 4) ++bad;
  }
  std::fprintf(stderr, "[scanpal] bad=%d/%d (indices not a multiple of four)\n", bad, pixels);
  std::fprintf(stderr, "[scanpal]   scanTime=%.3f\n", double(scanTime));
  for (int k = 0; k < 4; ++k) {
    int top = 0;
    for (int i = 1; i < 256; ++i) {
      if (counts[i] > counts[top]) top = i;
    }
    if (counts[top] == 0) break;
    const int entry = top / 4;
    const bool in = entry < paletteSize;
    const std::uint8_t* c = in ? colors + 4 * entry : nullptr;
    const std::uint8_t zero[4] = {0, 0, 0, 0};
    if (!c) c = zero;
    const std::uint16_t rgb565 = in ? CColor(c[0], c[1], c[2], c[3]).ToRGB565() : 0;
    std::fprintf(stderr, "[scanpal]   index %3d x %6u -> entry %2d %s palette=%02x%02x%02x%02x %04x\n", top,
                 counts[top], entry, in ? "in " : "OUT", c[0], c[1], c[2], c[3], rgb565);
    counts[top] = 0;
  }
}

}  // namespace

void CZethRenderer::DrawScanEffects(float scanTime, std::int32_t windowWidth, std::int32_t windowHeight,
                                    const CColor& color, const CColor& scanColor, const CColor& maskColor,
                                    const std::uint8_t* paletteColors, std::int32_t paletteSize,
                                    const SScanSweep& sweep) {
  if (!IsDstAlphaValid()) return;
  static std::uint32_t debugCalls = 0;  // main thread
  static std::uint32_t paletteCalls = 0;
  const SProjectionParams projection = CGfx::SaveProjection();
  const CTransform4f camera = CGfx::GetCameraTransform();
  const CAABox rect = SetOrthoOverViewport(true, -4096.0f, 4096.0f);
  const float x0 = rect.min.x, y0 = rect.min.y, x1 = rect.max.x, y1 = rect.max.y;
  CGxCache::SetColorChannelControl(0, false, 0, 0, 0, 0, 2);

  // The scan indices: the viewport's alpha as 8-bit texels.
  const SViewport& viewport = CGfx::GetViewport();
  const std::int32_t w = viewport.width, h = viewport.height;
  void* copy = EfbCopyStagingTarget(CGfx::GetSpareTextureBuffer(), w, h, 1);
  GXSetTextureCopySource(std::uint16_t(viewport.left), std::uint16_t(viewport.top), std::uint16_t(w), std::uint16_t(h));
  GXSetTextureCopyTarget(std::uint16_t(w), std::uint16_t(h), 39, 0);
  GXCopyToTexture(copy, 0);
  if (DebugScanPalette()) RequestEfbCopyReadback(copy, w, h, 1);

  // The palette: indices 4k ... 4k + 3 show colour k.
  const std::int32_t colours = paletteColors ? std::max(paletteSize, 0) : 0;
  CTexturePalette palette(1, std::uint32_t(std::max(colours, 1) * 4));
  if (palette.Entries() && colours > 0) FillScanPalette(paletteColors, colours, palette.Entries());
  if (DebugScanEnabled() && colours > 2 && debugCalls < 4) {
    ++debugCalls;
    for (std::int32_t k = 0; k < std::min(colours, 8); ++k) {
      const std::uint8_t* c = paletteColors + 4 * k;
      std::fprintf(stderr, "[scan] palette[%d] = %02x%02x%02x%02x -> rgb565 %04x\n", k, c[0], c[1], c[2], c[3],
                   CColor(c[0], c[1], c[2], c[3]).ToRGB565());
    }
  }
  palette.Unlock();
  palette.Load();
  CGfx::CopyIndexedFramebufferToTexture(std::uint32_t(w), std::uint32_t(h), 9, 0, copy, 0);
  if (DebugScanPalette()) {
    ReportScanPalette(static_cast<const std::uint8_t*>(copy), w, h, colours, paletteColors, color, scanColor,
                      maskColor, stripe_.Width(), stripe_.Height(), scanTime, ++paletteCalls);
  }

  // Pass 1: the indexed copy through the palette, weighted by its alpha and striped.
  stripe_.BindToSlot(1, 1);
  CGxCache::SetTexCoordGen(0, 1, 4, 60, false, 125);
  CGxCache::SetTexCoordGen(1, 1, 5, 60, false, 125);
  CGxCache::SetTexCoordGeneratorCount(2);
  CGxCache::SetTevStageCount(2);
  CGxCache::SetColorChannelCount(0);
  CGxCache::SetIndirectStageCount(0);
  CGxCache::SetTevStageSources(0, 0, 0, kNoChannel);
  CGxCache::SetTevStageWords(0, PackTevInputs(15, 9, 8, 15), PackTevInputs(4, 7, 4, 7),
                             PackTevOperation(0, 0, 0, true, 0), PackTevOperation(14, 0, 0, true, 0));
  CGxCache::SetTevStageSources(1, 1, 1, kNoChannel);
  CGxCache::SetTevStageWords(1, PackTevInputs(15, 0, 8, 15), PackTevInputs(7, 7, 7, 0),
                             PackTevOperation(0, 0, 0, true, 0), PackTevOperation(0, 0, 0, true, 0));
  SetDepthTestWrite(false, false);
  CGxCache::SetAlphaTest(7, 0, 0, 7, 0);
  GXSetAlphaWrite(true);
  CGxCache::SetConstantDestinationAlpha(true, 0);
  CGfx::SetBlending(1, 4, 1, 0);
  const float stripeH = float(std::max<std::uint16_t>(stripe_.Height(), 1));
  const float e = (y1 - y0) / stripeH;
  DrawStrip({{x0, y0, 0, 1, 0, e}, {x1, y0, 1, 1, e, e}, {x0, y1, 0, 0, 0, 0}, {x1, y1, 1, 0, e, 0}});

  // The centred window, brightened a second time.
  const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
  const float wx0 = cx - float(windowWidth) * 0.5f, wx1 = cx + float(windowWidth) * 0.5f;
  const float wy0 = cy - float(windowHeight) * 0.5f, wy1 = cy + float(windowHeight) * 0.5f;
  const auto s = [&](float x) { return (x - x0) / (x1 - x0); };
  const auto t = [&](float y) { return (y1 - y) / (y1 - y0); };
  // Coordinate 1 continues the full rectangle's stripes (0 ... e along both axes).
  const auto u = [&](float x) { return e * s(x); };
  const auto v = [&](float y) { return e * t(y); };
  DrawStrip({{wx0, wy0, s(wx0), t(wy0), u(wx0), v(wy0)},
             {wx1, wy0, s(wx1), t(wy0), u(wx1), v(wy0)},
             {wx0, wy1, s(wx0), t(wy1), u(wx0), v(wy1)},
             {wx1, wy1, s(wx1), t(wy1), u(wx1), v(wy1)}});

  // Frame quads: unscanned pixels (index below 8) darkened towards the scan colour inside the
  // window and the mask colour outside it.
  CGfx::CopyFramebufferToTexture(std::uint32_t(w), std::uint32_t(h), 1, copy, 0);
  CGxCache::SetColorChannelCount(1);
  CGxCache::SetColorChannelControl(0, false, 0, 1, 0, 0, 2);
  CGfx::SetFaceCulling(0);
  CGxCache::SetTexCoordGeneratorCount(1);
  CGxCache::SetTevStageCount(1);
  CGxCache::SetTevStageSources(0, 0, 0, 4);
  CGxCache::SetTevStageWords(0, PackTevInputs(15, 15, 15, 10), PackTevInputs(7, 7, 7, 4),
                             PackTevOperation(0, 0, 0, true, 0), PackTevOperation(0, 0, 0, true, 0));
  CGxCache::SetAlphaTest(1, 8, 0, 7, 0);  // passes where the copied index is below 8
  CGfx::SetBlending(3, 0, 0, 0);
  const auto shows = [](const CColor& c) { return c.r < 0xFC || c.g < 0xFC || c.b < 0xFC || c.a < 0xFC; };
  const auto inverse = [](const CColor& c) { return ~BigEndianWord(c); };
  if (shows(scanColor)) DrawColorQuad(wx0, wy0, wx1, wy1, inverse(scanColor), x0, y0, x1, y1);
  if (shows(maskColor)) {
    // Outside immersive VR the borders reach far past the rectangle.
    const float pushX = 8.0f * (x1 - x0), pushY = 8.0f * (y1 - y0);
    const auto outX = [&](float x) { return x <= x0 + 1.0f ? x - pushX : x >= x1 - 1.0f ? x + pushX : x; };
    const auto outY = [&](float y) { return y <= y0 + 1.0f ? y - pushY : y >= y1 - 1.0f ? y + pushY : y; };
    const std::uint32_t m = inverse(maskColor);
    const float quads[4][4] = {{x0, y0, x1, wy0}, {x0, wy1, x1, y1}, {x0, wy0, wx0, wy1}, {wx1, wy0, x1, wy1}};
    for (const auto& q : quads) DrawColorQuad(outX(q[0]), outY(q[1]), outX(q[2]), outY(q[3]), m, x0, y0, x1, y1);
  }

  // Sweep bars over the scanned pixels (index above 4).
  CTexture* bar = builtins_[2].IsNull() ? nullptr : builtins_[2].GetObjAs<CTexture>();
  if (bar && !bar->IsEmpty()) {
    bar->BindToSlot(1, 0);
    CGxCache::SetColorChannelControl(0, false, 0, 1, 0, 0, 2);
    CGxCache::SetTexCoordGen(0, 1, 4, 60, false, 125);
    CGxCache::SetTexCoordGen(1, 1, 5, 60, false, 125);
    CGxCache::SetTexCoordGeneratorCount(2);
    CGxCache::SetTevStageCount(2);
    CGxCache::SetTevStageSources(0, 1, 1, 4);
    CGxCache::SetTevStageWords(0, PackTevInputs(15, 8, 10, 15), PackTevInputs(7, 7, 7, 5),
                               PackTevOperation(0, 0, 0, true, 0), PackTevOperation(0, 0, 0, true, 0));
    CGxCache::SetTevStageSources(1, 0, 0, kNoChannel);
    CGxCache::SetTevStageWords(1, PackTevInputs(15, 15, 15, 0), PackTevInputs(7, 7, 7, 4),
                               PackTevOperation(0, 0, 0, true, 0), PackTevOperation(0, 0, 0, true, 0));
    CGxCache::SetAlphaTest(4, 4, 0, 7, 0);  // passes where the index is above 4
    CGfx::SetBlending(1, 1, 1, 0);
    const float speeds[2] = {0.25f, 0.0625f};
    const float heights[2] = {1.0f, 0.33f};
    static const GXVtxDescList kList[] = {{9, 1}, {11, 1}, {13, 1}, {14, 1}, {255, 0}};
    for (int j = 0; j < 2; ++j) {
      const float phase = speeds[j] * scanTime + sweep.phase;
      const float m = (phase - std::floor(phase)) * (y1 - y0);
      const float top = y1 - m, barH = float(bar->Height()) * heights[j];
      const float yb0 = top, yb1 = top + barH;
      CGxCache::SetVertexDescriptorList(kList);
      CGxCache::Begin(0x98, 0, 4);
      const float corners[4][4] = {{x0 - 1.0f, yb0, 0, 1}, {x1 + 1.0f, yb0, 1, 1}, {x0 - 1.0f, yb1, 0, 0},
                                   {x1 + 1.0f, yb1, 1, 0}};
      for (const auto& c : corners) {
        GXWritePositionF32x3(c[0], 0.0f, c[1]);
        GXWriteColorRGBA8(BigEndianWord(color));
        GXWriteTexCoordF32x2(s(c[0]), t(c[1]));
        GXWriteTexCoordF32x2(c[2], c[3]);
      }
      CGxCache::End();
    }
  }

  // Restore.
  CGxCache::SetAlphaTest(7, 0, 0, 7, 0);
  CGfx::SetDepthState(true, 3, true);
  BlendAlpha();
  CGfx::RestoreProjection(projection);
  CGfx::SetCameraTransform(camera);
  CGfx::SetFaceCulling(1);
}
