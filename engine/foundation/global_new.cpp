// The program's global allocation operators: ordinary objects come zero-filled from the runtime
// heap; a pointer inside the game heap's bounds goes back to the game heap.
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/foundation/game_allocator.hpp"
#include "engine/foundation/zero_alloc.hpp"

namespace {

void* AlignedZeroAlloc(std::size_t size, std::size_t alignment) {
  if (alignment < 8) alignment = 8;
  const std::size_t n = size == 0 ? 1 : size;
  const std::size_t rounded = (n + alignment - 1) / alignment * alignment;
  void* p = std::aligned_alloc(alignment, rounded);
  if (p) std::memset(p, 0, rounded);
  return p;
}

void ReleaseRuntime(void* p) {
  if (p != nullptr && IsInGameHeap(p)) GameHeapFree(p);
  else std::free(p);
}

[[noreturn]] void ThrowBadAlloc() { throw std::bad_alloc(); }

}  // namespace

// The program's own code (the executable's text, where the game's objects are made) gets
// zero-filled memory; shared libraries (the graphics driver, the shader compiler, the UI
// toolkit) allocate as they were written to, without a fill they never read.
extern "C" const char __executable_start[];
extern "C" const char etext[];

namespace {

inline bool program_caller(const void* return_address) {
  const char* at = static_cast<const char*>(return_address);
  return at >= __executable_start && at < etext;
}

[[gnu::noinline]] void* LibraryAlloc(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) ThrowBadAlloc();
  return p;
}

}  // namespace

void* operator new(std::size_t size) {
  if (!program_caller(__builtin_return_address(0))) return LibraryAlloc(size);
  return ZeroAlloc(size);
}
void* operator new[](std::size_t size) {
  if (!program_caller(__builtin_return_address(0))) return LibraryAlloc(size);
  return ZeroAlloc(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::calloc(size == 0 ? 1 : size, 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::calloc(size == 0 ? 1 : size, 1); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  void* p = AlignedZeroAlloc(size, static_cast<std::size_t>(alignment));
  if (p == nullptr) ThrowBadAlloc();
  return p;
}
void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AlignedZeroAlloc(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AlignedZeroAlloc(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* p) noexcept { ReleaseRuntime(p); }
void operator delete[](void* p) noexcept { ReleaseRuntime(p); }
void operator delete(void* p, std::size_t) noexcept { ReleaseRuntime(p); }
void operator delete[](void* p, std::size_t) noexcept { ReleaseRuntime(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { ReleaseRuntime(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { ReleaseRuntime(p); }
void operator delete(void* p, std::align_val_t) noexcept { ReleaseRuntime(p); }
void operator delete[](void* p, std::align_val_t) noexcept { ReleaseRuntime(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { ReleaseRuntime(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { ReleaseRuntime(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { ReleaseRuntime(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { ReleaseRuntime(p); }
