#pragma once
// Stand-ins for two script object types, until the script objects land: the timer and the
// special function with its function kind.
#include <cstdint>

#include "engine/entities/entities_interim.hpp"

class CScriptTimer : public CEntity {
 public:
  using CEntity::CEntity;
};

class CScriptSpecialFunction : public CEntity {
 public:
  CScriptSpecialFunction(TUniqueId id, TEditorId editorId, std::int32_t function)
      : CEntity(id, editorId), mFunction(function) {}
  std::int32_t GetFunction() const { return mFunction; }

 private:
  std::int32_t mFunction;
};
