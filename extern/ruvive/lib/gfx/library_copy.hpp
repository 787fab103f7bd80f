// Copies of a known size of a few hundred bytes or more through the C library's copy, which
// picks the widest vectors the processor has: the compiler would expand such a copy in line as
// a string instruction whose start-up costs more than the copy. The call goes through a pointer
// so that it is not expanded again.
#pragma once

#include <cstddef>
#include <cstring>

namespace ruvive::gfx {

inline void* (*volatile const g_library_copy)(void*, const void*, size_t) = std::memcpy;

inline void library_copy(void* to, const void* from, size_t n) { g_library_copy(to, from, n); }

}  // namespace ruvive::gfx
