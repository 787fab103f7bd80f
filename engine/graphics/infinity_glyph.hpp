#pragma once
// Draws a missing infinity sign (U+221E) into a font texture: a figure-eight lying on its side in
// the stroke of the font's own "8", added below the texture's rows.
#include <cstdint>
#include <vector>

class CRasterFont;

// Fills the font's empty U+221E glyph when it can; otherwise the glyph stays empty. A font is
// tried once (the first 16 fonts are remembered).
void SynthesizeInfinityGlyph(CRasterFont& font);

// Texels of a 4-bit tiled texture of `width` texels (a multiple of 8).
std::uint8_t ReadFontTexel(const std::uint8_t* texels, std::uint32_t width, std::uint32_t x, std::uint32_t y);
void OrFontTexel(std::uint8_t* texels, std::uint32_t width, std::uint32_t x, std::uint32_t y, std::uint8_t bits);

// The cells of the second-largest enclosed region of clear cells (0 when fewer than two).
std::int32_t CountHolesSecond(const std::vector<std::uint8_t>& mask, std::int32_t width, std::int32_t height);
// A sideways figure-eight of the given size and stroke into a width x height mask of 0 and 1.
void RenderInfinityMask(std::vector<std::uint8_t>& mask, std::int32_t width, std::int32_t height, std::int32_t margin,
                        std::int32_t curveWidth, std::int32_t curveHeight, float thickness, std::int32_t threshold);
// Forgets which fonts were tried (tests).
void ResetInfinityGlyphHistory();
