// Statistics of the texture objects, read and reset by the texture service's per-frame counters.
#pragma once

#include <atomic>
#include <cstdint>

namespace ruvive::gx {

// Texture-object initialisations.
extern std::atomic<uint32_t> g_textureObjectInits;
// Changes of a texture object's data address.
extern std::atomic<uint32_t> g_textureDataChanges;

}  // namespace ruvive::gx
