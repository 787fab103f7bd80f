#pragma once
// The default font, which lives in the disc's executable rather than in a pak, in its least
// form: the executable is checked, but the font itself is not built in this build yet.
#include <cstdint>

class CRasterFont;

// Reads the mounted disc's executable; prints an error line only when it cannot be read.
CRasterFont* LoadDefaultFont();
CRasterFont* LoadDefaultFontFromImage(const std::uint8_t* image, std::int32_t length);
void ReleaseDefaultFont(CRasterFont* font);
