#pragma once
// The suit-colour recolouring service's texture registration in its least form: no texture is
// recoloured yet, so every registration is refused.
#include <cstdint>

class CTexture;

bool RegisterRecolourTexture(CTexture* texture, std::uint32_t resourceId, std::uint32_t width, std::uint32_t height);
void UnregisterRecolourTexture(CTexture* texture);
