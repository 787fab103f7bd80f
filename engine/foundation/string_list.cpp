#include "engine/foundation/string_list.hpp"

#include <algorithm>
#include <cstdio>

#include "engine/foundation/streams.hpp"

void ReadStringList(CStringList& list, CInputStream& in) {
  const auto count = static_cast<std::int32_t>(in.ReadU32());
  if (count <= 0) return;
  // Every string takes at least its terminating byte.
  const std::int32_t present = static_cast<std::int32_t>(std::min<std::uint32_t>(in.Remaining(), 0x7FFFFFFF));
  list.reserve(std::min(count, present));
  for (std::int32_t i = 0; i < count; ++i) {
    if (in.AtEnd()) {
      std::fprintf(stderr, "[res] string list states %d strings, its bytes end after %d\n", count, i);
      return;
    }
    list.emplace_back(in);
  }
}

std::unique_ptr<IObj> StringListFactory(const SObjectTag&, CInputStream& in, const CVParamTransfer&) {
  auto list = std::make_unique<CStringList>();
  ReadStringList(*list, in);
  return TObjOwnerDerivedFromIObj<CStringList>::Make(std::move(list));
}
