#include "engine/foundation/element_arena.hpp"

#include "engine/particles/element_allocator_interim.hpp"

void* AllocParticleElementMemory(std::size_t size) { return AllocParticleElement(size); }
void FreeParticleElementMemory(void* pointer) { FreeParticleElement(pointer); }
