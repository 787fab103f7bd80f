#pragma once
// Stand-in for the engine's counted reference to a per-world record, until the engine
// foundation lands.
#include <cstdint>

struct WorldRecordRef {
  void* object = nullptr;
  std::int32_t* count = nullptr;
  void (*destroy)(void* object) = nullptr;  // frees the object when the last reference goes
};

// Drops one reference; the record is freed when none is left. The reference is emptied.
void ReleaseWorldRecordRef(WorldRecordRef& ref);
