#pragma once
// A zero-filled allocation of the runtime heap (at least one byte); throws std::bad_alloc on
// failure. Released with the global operator delete.
#include <cstddef>

void* ZeroAlloc(std::size_t size);
