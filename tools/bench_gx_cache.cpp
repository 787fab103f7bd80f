// Benchmark of the GX state cache, in one run: the state changes of 200 material-like surfaces a
// frame set through CGxCache against the same calls made straight to GX (the baseline), each
// followed by a three-vertex primitive. Printed: time per frame and command-stream bytes per
// frame of both, and their ratios (goal: fewer bytes and no slower).
#include <chrono>
#include <cstdio>
#include <vector>

#include "engine/graphics/gx_cache.hpp"
#include "gfx/gx_pixel_api.hpp"
#include "gx/gx.hpp"
#include "gx/gx_types.hpp"
#include "gx/gx_vertex.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSurfaces = 200;
constexpr int kFrames = 400;

// Eight materials; surfaces are drawn grouped by material as a sorted scene would be, with some
// neighbours sharing one.
struct Material {
  std::uint32_t blendSource, blendDestination;
  bool depthWrite;
  std::uint32_t alphaCompare;
  std::uint8_t alphaReference;
  std::uint8_t stages;
  std::uint32_t colorInputs[2];
  CColor konst;
  bool lit;
};

const Material kMaterials[8] = {
    {1, 0, true, 7, 0, 1, {PackTevInputs(15, 8, 10, 15), 0}, {255, 255, 255, 255}, true},
    {1, 0, true, 4, 128, 2, {PackTevInputs(15, 8, 10, 15), PackTevInputs(0, 8, 9, 15)}, {200, 180, 90, 255}, true},
    {4, 5, false, 7, 0, 1, {PackTevInputs(15, 8, 10, 15), 0}, {255, 255, 255, 128}, false},
    {4, 1, false, 7, 0, 1, {PackTevInputs(15, 15, 15, 8), 0}, {255, 255, 255, 255}, false},
    {1, 0, true, 7, 0, 2, {PackTevInputs(15, 8, 10, 15), PackTevInputs(8, 0, 9, 15)}, {10, 20, 30, 255}, true},
    {1, 0, true, 4, 64, 1, {PackTevInputs(15, 8, 14, 15), 0}, {90, 90, 255, 255}, true},
    {4, 5, true, 7, 0, 2, {PackTevInputs(15, 8, 10, 15), PackTevInputs(0, 8, 9, 15)}, {255, 0, 0, 255}, false},
    {1, 0, true, 7, 0, 1, {PackTevInputs(15, 10, 8, 15), 0}, {255, 255, 255, 255}, true},
};

int MaterialOf(int surface) { return (surface / 25) % 8; }

void Triangle() {
  for (int v = 0; v < 3; ++v) {
    GXWritePositionF32x3(float(v), 0.0f, 0.0f);
    GXWriteColorRGBA8(0xFFFFFFFFu);
  }
}

void SurfaceThroughCache(const Material& m) {
  CGxCache::SetBlendMode(1, m.blendSource, m.blendDestination, 0);
  CGxCache::SetDepthState(true, 3, m.depthWrite);
  CGxCache::SetAlphaTest(m.alphaCompare, m.alphaReference, 0, 7, 0);
  CGxCache::SetTevStageCount(m.stages);
  CGxCache::SetTexCoordGeneratorCount(1);
  CGxCache::SetTexCoordGen(0, 1, 4, 60, false, 125);
  CGxCache::SetTevConstantColor(0, m.konst);
  for (int s = 0; s < m.stages; ++s) {
    CGxCache::SetTevStageSources(s, 0, 0, 4);
    CGxCache::SetTevStageWords(s, m.colorInputs[s], PackTevInputs(7, 4, 5, 7), 0x100, 0x100);
    CGxCache::SelectTevConstantColor(s, 0x0C);
  }
  CGxCache::SetColorChannelCount(1);
  CGxCache::SetColorChannelControl(0, m.lit, 0, 1, m.lit ? 3 : 0, m.lit ? 2 : 0, m.lit ? 1 : 2);
  static const GXVtxDescList kList[] = {{9, 1}, {11, 1}, {255, 0}};
  CGxCache::SetVertexDescriptorList(kList);
  CGxCache::Begin(0x90, 0, 3);
  Triangle();
}

void SurfaceStraightToGx(const Material& m) {
  GXSetBlendState(1, m.blendSource, m.blendDestination, 0);
  GXSetDepthState(true, 3, m.depthWrite);
  if (m.alphaCompare == 7) GXSetAlphaTest(7, 0, 1, 7, 0);
  else GXSetAlphaTest(m.alphaCompare, m.alphaReference, 0, 7, 0);
  GXSetDepthTestBeforeTexturing(m.alphaCompare == 7);
  GXSetTevStageCount(m.stages);
  GXSetTexCoordGeneratorCount(1);
  GXSetTexCoordGenerator(0, 1, 4, 60, 0, 125);
  GXSetTevConstantColor(0, GXColor{m.konst.r, m.konst.g, m.konst.b, m.konst.a});
  for (int s = 0; s < m.stages; ++s) {
    GXSetTevStageSources(s, 0, 0, 4);
    GXClearTevStageIndirect(s);
    const std::uint32_t w = m.colorInputs[s];
    GXSetTevStageColorInputs(s, w & 31, (w >> 5) & 31, (w >> 10) & 31, (w >> 15) & 31);
    GXSetTevStageAlphaInputs(s, 7, 4, 5, 7);
    GXSetTevStageColorOperation(s, 0, 0, 0, 1, 0);
    GXSetTevStageAlphaOperation(s, 0, 0, 0, 1, 0);
    GXSelectTevConstantColor(s, 0x0C);
  }
  GXSetColorChannelCount(1);
  GXSetColorChannelControl(0, m.lit, 0, 1, m.lit ? 3 : 0, m.lit ? 2 : 0, m.lit ? 1 : 2);
  static const GXVtxDescList kList[] = {{9, 1}, {11, 1}, {255, 0}};
  GXSetVertexDescriptorList(kList);
  GXBegin(0x90, 0, 3);
  Triangle();
}

template <typename Surface>
void Frame(Surface surface) {
  for (int i = 0; i < kSurfaces; ++i) surface(kMaterials[MaterialOf(i)]);
}

std::vector<std::uint8_t> gList(std::size_t{8} << 20);

template <typename Surface>
std::uint32_t BytesOfOneFrame(Surface surface) {
  GXOpenDisplayList(gList.data(), std::uint32_t(gList.size()));
  Frame(surface);
  return GXCloseDisplayList();
}

// Frames recorded into a display list, which is thrown away: the time of the calls and their
// command bytes, without a GX consumer.
template <typename Surface>
double NanosecondsPerFrame(Surface surface) {
  double best = 1e300;
  for (int round = 0; round < 5; ++round) {
    const auto start = Clock::now();
    for (int f = 0; f < kFrames / 5; ++f) {
      GXOpenDisplayList(gList.data(), std::uint32_t(gList.size()));
      Frame(surface);
      GXCloseDisplayList();
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / (kFrames / 5);
    if (ns < best) best = ns;
  }
  return best;
}

}  // namespace

int main() {
  static std::vector<std::uint8_t> fifo(0x60000);
  GXInitialize(fifo.data(), std::uint32_t(fifo.size()));
  CGxCache::Reset();
  // Warm both paths once.
  BytesOfOneFrame(SurfaceThroughCache);
  BytesOfOneFrame(SurfaceStraightToGx);
  const std::uint32_t cacheBytes = BytesOfOneFrame(SurfaceThroughCache);
  const std::uint32_t directBytes = BytesOfOneFrame(SurfaceStraightToGx);
  const double cacheNs = NanosecondsPerFrame(SurfaceThroughCache);
  const double directNs = NanosecondsPerFrame(SurfaceStraightToGx);
  std::printf("200 material-like surfaces a frame, %d frames per path (best of 5 rounds)\n", kFrames);
  std::printf("  straight to GX (baseline): %9.1f us/frame, %7u stream bytes/frame\n", directNs / 1000.0, directBytes);
  std::printf("  through CGxCache:          %9.1f us/frame, %7u stream bytes/frame\n", cacheNs / 1000.0, cacheBytes);
  std::printf("  time ratio cache/baseline:  %.3fx (goal <= 1)\n", cacheNs / directNs);
  std::printf("  bytes ratio cache/baseline: %.3fx (goal < 1)\n", double(cacheBytes) / directBytes);
  return 0;
}
