#pragma once
// The "STLC" resource: a big-endian count, then that many zero-terminated 8-bit strings.
#include <memory>

#include "engine/foundation/object_pool.hpp"
#include "engine/foundation/rstl/string.hpp"
#include "engine/foundation/rstl/vector.hpp"

class CInputStream;

using CStringList = rstl::vector<rstl::basic_string<char>>;

// Reads the list; a count beyond what the bytes can hold ends with the last string present.
void ReadStringList(CStringList& list, CInputStream& in);
std::unique_ptr<IObj> StringListFactory(const SObjectTag& tag, CInputStream& in, const CVParamTransfer& parameter);
