// The geometry cache and resident display lists in their least form: cached lists run in place
// and resident lists from the copies kept at retain.
#pragma once

#include <cstdint>

#include "gx/reader.hpp"

namespace ruvive::gx {

// GX_RUVIVE_CACHED_CALL_DL after its subcommand: key, list address, size.
void run_cached_display_list(Reader& reader);
void forget_cached_geometry(uint32_t key);
void call_resident_display_list(uint64_t address, uint32_t size);

}  // namespace ruvive::gx
