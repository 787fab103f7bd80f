#pragma once
// Resources the engine asks for by name or tag that are served from memory: the factory's name
// lookup falls back to this table after the paks, and every new pool entry asks it first for a
// ready object.
#include <cstdint>
#include <memory>

#include "engine/foundation/object_pool.hpp"
#include "engine/graphics/string_table.hpp"

namespace port::pool {

enum class EBuiltinKind : std::uint8_t { None = 0, EmptyStringTable = 1, EmptyTexture = 2, EmptyModel = 3, NoObject = 4 };

struct SBuiltinResource {
  const char* name;
  SObjectTag tag;
  EBuiltinKind kind;
};

// The tag of the row named exactly `name`, or null.
const SObjectTag* GetBuiltinResourceTag(const char* name);
// The ready object of a row's tag (type and id both match); null for kinds 0 and 4 and any other tag.
std::unique_ptr<IObj> MakeBuiltinResourceObject(const SObjectTag& tag);

// A string table over a 64-byte zero block: a table without strings.
class COwnedStringTable final : public TObjOwnerDerivedFromIObj<CStringTable> {
 public:
  COwnedStringTable();
  ~COwnedStringTable() override;

 private:
  std::uint8_t* block_;
};

}  // namespace port::pool
