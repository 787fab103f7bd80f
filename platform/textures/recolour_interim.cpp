#include "platform/textures/recolour_interim.hpp"

bool RegisterRecolourTexture(CTexture*, std::uint32_t, std::uint32_t, std::uint32_t) { return false; }

void UnregisterRecolourTexture(CTexture*) {}
