#include "engine/graphics/infinity_glyph.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/graphics/raster_font.hpp"
#include "engine/graphics/texture.hpp"

namespace {

constexpr std::int32_t kMaxMask = 44;
constexpr std::size_t kRememberedFonts = 16;

// Fonts already tried; main thread only.
std::vector<const CRasterFont*> g_handled;

struct SMask {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> cells;
  std::uint8_t At(std::int32_t x, std::int32_t y) const { return cells[std::size_t(y * width + x)]; }
};

// Any set cell within `radius` rows and columns.
SMask Dilate(const SMask& in, std::int32_t radius) {
  SMask out = in;
  if (radius == 0) return out;
  for (std::int32_t y = 0; y < in.height; ++y)
    for (std::int32_t x = 0; x < in.width; ++x) {
      std::uint8_t set = 0;
      for (std::int32_t dy = -radius; dy <= radius && !set; ++dy)
        for (std::int32_t dx = -radius; dx <= radius && !set; ++dx) {
          const std::int32_t sx = x + dx, sy = y + dy;
          if (sx >= 0 && sy >= 0 && sx < in.width && sy < in.height) set = in.At(sx, sy);
        }
      out.cells[std::size_t(y * in.width + x)] = set;
    }
  return out;
}

SMask Render(std::int32_t width, std::int32_t height, std::int32_t margin, std::int32_t curveWidth,
             std::int32_t curveHeight, float thickness, std::int32_t threshold) {
  SMask mask{width, height, {}};
  RenderInfinityMask(mask.cells, width, height, margin, curveWidth, curveHeight, thickness, threshold);
  return mask;
}

// Texel test outside the texture reads as clear.
struct STexels {
  const std::uint8_t* data;
  std::int32_t width;
  std::int32_t height;
  bool Has(std::int32_t x, std::int32_t y, std::uint8_t bits) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    return (ReadFontTexel(data, std::uint32_t(width), std::uint32_t(x), std::uint32_t(y)) & bits) != 0;
  }
};

}  // namespace

std::uint8_t ReadFontTexel(const std::uint8_t* texels, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t byte = texels[((y / 8) * (width / 8) + x / 8) * 32 + (y % 8) * 4 + (x % 8) / 2];
  return (x & 1) == 0 ? byte >> 4 : byte & 0xF;
}

void OrFontTexel(std::uint8_t* texels, std::uint32_t width, std::uint32_t x, std::uint32_t y, std::uint8_t bits) {
  std::uint8_t& byte = texels[((y / 8) * (width / 8) + x / 8) * 32 + (y % 8) * 4 + (x % 8) / 2];
  byte |= (x & 1) == 0 ? std::uint8_t((bits & 0xF) << 4) : std::uint8_t(bits & 0xF);
}

std::int32_t CountHolesSecond(const std::vector<std::uint8_t>& mask, std::int32_t width, std::int32_t height) {
  std::vector<std::uint8_t> seen(mask.size(), 0);
  std::vector<std::int32_t> holes;
  std::vector<std::int32_t> stack;
  for (std::int32_t start = 0; start < width * height; ++start) {
    if (mask[std::size_t(start)] || seen[std::size_t(start)]) continue;
    std::int32_t size = 0;
    bool border = false;
    stack.assign(1, start);
    seen[std::size_t(start)] = 1;
    while (!stack.empty()) {
      const std::int32_t cell = stack.back();
      stack.pop_back();
      ++size;
      const std::int32_t x = cell % width, y = cell / width;
      if (x == 0 || y == 0 || x == width - 1 || y == height - 1) border = true;
      const std::int32_t next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
      for (const auto& n : next) {
        if (n[0] < 0 || n[1] < 0 || n[0] >= width || n[1] >= height) continue;
        const std::size_t at = std::size_t(n[1] * width + n[0]);
        if (mask[at] || seen[at]) continue;
        seen[at] = 1;
        stack.push_back(n[1] * width + n[0]);
      }
    }
    if (!border) holes.push_back(size);
  }
  if (holes.size() < 2) return 0;
  std::sort(holes.begin(), holes.end(), std::greater<>());
  return holes[1];
}

void RenderInfinityMask(std::vector<std::uint8_t>& mask, std::int32_t width, std::int32_t height, std::int32_t margin,
                        std::int32_t curveWidth, std::int32_t curveHeight, float thickness, std::int32_t threshold) {
  // Each cell is sampled at 4 x 4 sub-points; a sub-point counts when a point of the curve lies
  // within half the thickness. The curve's points mark the sub-points around them.
  const std::int32_t subWidth = width * 4, subHeight = height * 4;
  std::vector<std::uint8_t> covered(std::size_t(subWidth * subHeight), 0);
  const float radius = thickness / 2.0f;
  const float radiusSquared = radius * radius;
  const float c = float(curveWidth), d = float(curveHeight);
  for (std::int32_t i = 0; i < 720; ++i) {
    const double theta = 2.0 * 3.14159265358979323846 * i / 720.0;
    const float px = c / 2 + float(margin) + (c - thickness) / 2 * float(std::cos(theta));
    const float py = d / 2 + float(margin) + (d - thickness) / 2 * float(std::sin(2.0 * theta));
    const std::int32_t sx0 = std::max(0, std::int32_t(std::ceil((px - radius) * 4 - 0.5f)));
    const std::int32_t sx1 = std::min(subWidth - 1, std::int32_t(std::floor((px + radius) * 4 - 0.5f)));
    const std::int32_t sy0 = std::max(0, std::int32_t(std::ceil((py - radius) * 4 - 0.5f)));
    const std::int32_t sy1 = std::min(subHeight - 1, std::int32_t(std::floor((py + radius) * 4 - 0.5f)));
    for (std::int32_t sy = sy0; sy <= sy1; ++sy)
      for (std::int32_t sx = sx0; sx <= sx1; ++sx) {
        const float dx = (float(sx) + 0.5f) / 4 - px, dy = (float(sy) + 0.5f) / 4 - py;
        if (dx * dx + dy * dy <= radiusSquared) covered[std::size_t(sy * subWidth + sx)] = 1;
      }
  }
  mask.assign(std::size_t(width * height), 0);
  for (std::int32_t j = 0; j < height; ++j)
    for (std::int32_t k = 0; k < width; ++k) {
      std::int32_t count = 0;
      for (std::int32_t b = 0; b < 4; ++b)
        for (std::int32_t a = 0; a < 4; ++a) count += covered[std::size_t((j * 4 + b) * subWidth + k * 4 + a)];
      mask[std::size_t(j * width + k)] = 100 * count >= 16 * threshold ? 1 : 0;
    }
}

void ResetInfinityGlyphHistory() { g_handled.clear(); }

void SynthesizeInfinityGlyph(CRasterFont& font) {
  std::vector<SRasterGlyph>& glyphs = font.Glyphs();
  auto find = [&](std::uint16_t code) -> SRasterGlyph* {
    for (SRasterGlyph& g : glyphs)
      if (g.code == code) return &g;
    return nullptr;
  };
  SRasterGlyph* infinity = find(CRasterFont::kInfinity);
  if (infinity == nullptr || infinity->cellWidth != 0) return;
  CTexture* texture = font.Texture();
  if (texture == nullptr) return;
  if (std::find(g_handled.begin(), g_handled.end(), &font) != g_handled.end()) return;
  if (g_handled.size() < kRememberedFonts) g_handled.push_back(&font);
  const SRasterGlyph* eightGlyph = find(u'8');
  if (eightGlyph == nullptr || texture->Format() != 4 || texture->MipCount() != 1) return;
  const SRasterGlyph eight = *eightGlyph;
  auto* data = static_cast<std::uint8_t*>(texture->GetMipData(0));
  const std::int32_t W = texture->Width(), H = texture->Height();
  if (data == nullptr || W % 8 != 0 || H % 8 != 0) return;

  const STexels texels{data, W, H};
  const std::int32_t L = eight.layer;
  const std::uint8_t fill = std::uint8_t(1u << L);
  const std::uint8_t edge = std::uint8_t((1u << (L + 1)) & 0xF);
  const bool outlined = font.GetPaletteMode() == 1 || font.GetPaletteMode() == 3;

  // The ink box of "8".
  const std::int32_t x0 = std::int32_t(eight.u0 * float(W) + 0.5f), y0 = std::int32_t(eight.v0 * float(H) + 0.5f);
  const std::int32_t x1 = std::int32_t(eight.u1 * float(W) + 0.5f), y1 = std::int32_t(eight.v1 * float(H) + 0.5f);
  std::int32_t minX = W, maxX = -1, minY = H, maxY = -1;
  for (std::int32_t y = std::max(y0, 0); y < std::min(y1, H); ++y)
    for (std::int32_t x = std::max(x0, 0); x < std::min(x1, W); ++x)
      if (texels.Has(x, y, fill)) {
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
  if (maxX - minX < 2 || maxX - minX > 39 || maxY - minY < 2 || maxY - minY > 39) return;
  const std::int32_t inkW = maxX - minX + 1, inkH = maxY - minY + 1;

  // Stroke and outline margin.
  std::int32_t rx = 0, ry = 0;
  while (rx < inkW && texels.Has(minX + rx, minY + inkH / 4, fill)) ++rx;
  while (ry < inkH && texels.Has(minX + inkW / 2, minY + ry, fill)) ++ry;
  const float stroke = float(std::max(2, std::min(rx, ry)));
  std::int32_t o = 0;
  if (outlined) {
    while (o < minX - x0 && texels.Has(minX - 1 - o, minY + inkH / 2, edge)) ++o;
    o = std::max(o, 1);
  }
  const std::int32_t N = inkH + 2 * o;

  std::int32_t targetHoles = 12;
  if (!outlined) {
    SMask reference{inkW + 2 * o, N, std::vector<std::uint8_t>(std::size_t((inkW + 2 * o) * N), 0)};
    for (std::int32_t y = 0; y < N; ++y)
      for (std::int32_t x = 0; x < reference.width; ++x)
        reference.cells[std::size_t(y * reference.width + x)] = texels.Has(minX - o + x, minY - o + y, fill);
    targetHoles = CountHolesSecond(reference.cells, reference.width, N);
  }

  // The candidates.
  const std::int32_t factors[3] = {outlined ? 20 : 15, outlined ? 21 : 16, outlined ? 22 : 17};
  const std::vector<float> thicknesses = outlined ? std::vector<float>{2.0f, 1.7f} : std::vector<float>{stroke};
  const std::int32_t thresholds[5] = {50, 40, 60, 30, 70};
  bool found = false;
  std::int32_t best = 0, bestV = 0, bestB = 0;
  float bestThickness = 0;
  std::int32_t bestThreshold = 0;
  for (const std::int32_t f : factors) {
    const std::int32_t V = (inkW * f + 5) / 10, B = V + 2 * o;
    if (B > kMaxMask || N > kMaxMask || B > W) continue;
    for (std::size_t ti = 0; ti < thicknesses.size(); ++ti)
      for (std::int32_t pi = 0; pi < 5; ++pi) {
        const SMask candidate = Render(B, N, o, V, inkH, thicknesses[ti], thresholds[pi]);
        const SMask dilated = Dilate(candidate, o);
        const std::int32_t holes = std::min(CountHolesSecond(dilated.cells, B, N), targetHoles);
        std::int32_t score = -2 * std::int32_t(ti) - pi - (outlined ? 5 * std::abs(f - 21) : std::abs(f - 16));
        if (outlined) {
          std::int32_t centre = 0;
          for (std::int32_t y = std::max(N / 2 - 3, 0); y <= std::min(N / 2 + 2, N - 1); ++y)
            for (std::int32_t x = std::max(B / 2 - 3, 0); x <= std::min(B / 2 + 2, B - 1); ++x) centre += candidate.At(x, y);
          score += 100 * holes - 20 * centre;
        } else {
          score += 1000 * holes;
        }
        if (!found || score > best) {
          found = true;
          best = score, bestV = V, bestB = B, bestThickness = thicknesses[ti], bestThreshold = thresholds[pi];
        }
      }
  }
  if (!found || best < 0) return;

  // Grow the texture and write the winner below the old rows.
  const std::int32_t R = (N + 7) & ~7;
  if (!texture->ExtendHeight(std::uint32_t(R))) return;
  const float scale = float(H) / float(H + R);
  for (SRasterGlyph& g : glyphs)
    if (g.cellWidth != 0) g.v0 *= scale, g.v1 *= scale;
  data = static_cast<std::uint8_t*>(texture->GetMipData(0));
  const SMask winner = Render(bestB, N, o, bestV, inkH, bestThickness, bestThreshold);
  const SMask around = Dilate(winner, o);
  for (std::int32_t y = 0; y < N; ++y)
    for (std::int32_t x = 0; x < bestB; ++x) {
      if (winner.At(x, y)) OrFontTexel(data, std::uint32_t(W), std::uint32_t(x), std::uint32_t(H + y), fill);
      else if (outlined && around.At(x, y)) OrFontTexel(data, std::uint32_t(W), std::uint32_t(x), std::uint32_t(H + y), edge);
    }

  infinity = find(CRasterFont::kInfinity);
  infinity->leftBearing = eight.leftBearing;
  infinity->rightBearing = eight.rightBearing;
  infinity->width = std::int16_t(bestV);
  infinity->u0 = 0;
  infinity->v0 = float(H) / float(H + R);
  infinity->u1 = float(bestB) / float(W);
  infinity->v1 = float(H + N) / float(H + R);
  infinity->layer = eight.layer;
  infinity->cellWidth = std::uint8_t(bestB);
  infinity->cellHeight = std::uint8_t(N);
  infinity->baselineOffset = std::uint8_t(std::clamp(eight.baselineOffset - (minY - y0) + o, 0, 255));
  infinity->firstKerning = eight.firstKerning;
  texture->InitGxObject();
}
