#include "engine/graphics/texture_texels_interim.hpp"

#include "engine/foundation/object_pool.hpp"

const STextureTexels* TextureTexelsOf(CToken& token) {
  if (token.IsNull() || !token.IsLoaded()) return nullptr;
  return token.GetObjAs<STextureTexels>();
}
