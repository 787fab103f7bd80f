#pragma once
// A model's material set: its texture tokens (each with the texture once resolved) and the
// address of the set's section; sets chain into the recently-used lists of texture release.
#include <cstdint>
#include <vector>

#include "engine/foundation/object_pool.hpp"

class CModel;
class CTexture;

template <typename T>
struct TCachedToken {
  CToken token;
  T* object = nullptr;

  TCachedToken() = default;
  explicit TCachedToken(CToken t) : token(std::move(t)) {}
  void Lock() { token.Lock(); }
  void Unlock() {
    token.Unlock();
    object = nullptr;
  }
  // The object once its resource has loaded; never builds it.
  T* Resolve() {
    if (!object && token.IsLoaded()) object = token.GetObjAs<T>();
    return object;
  }
};

struct SMaterialSet {
  std::vector<TCachedToken<CTexture>> textures;
  const std::uint8_t* section = nullptr;
  std::uint32_t sectionSize = 0;
  CModel* owner = nullptr;
  SMaterialSet* prev = nullptr;
  SMaterialSet* next = nullptr;
  std::int32_t usedList = -1;  // which recently-used list holds it, -1 none
};
