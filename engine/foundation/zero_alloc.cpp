#include "engine/foundation/zero_alloc.hpp"

#include <cstdlib>
#include <new>

void* ZeroAlloc(std::size_t size) {
  void* p = std::calloc(size == 0 ? 1 : size, 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
