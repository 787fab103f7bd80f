#pragma once
// The particle element allocator in its least form: elements are carved from a list of arena
// blocks taken from the game heap; a block goes back when its last element is freed.
#include <cstddef>

void* AllocParticleElement(std::size_t size);
void FreeParticleElement(void* pointer);
