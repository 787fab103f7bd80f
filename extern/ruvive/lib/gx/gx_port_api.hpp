// API-side state the port calls share: the draw-id mode and the PBR material kind (main thread).
#pragma once

#include <cstdint>

namespace ruvive::gx {

uint8_t api_draw_id_mode();
uint32_t api_pbr_material_kind();

// Last-sent cache of one port call: byte comparison, so +0.0 and -0.0 differ and a NaN equals the
// same NaN. True (and the cache updated) when the values must be sent.
template <typename T>
struct SentCache {
  bool valid = false;
  T values{};
  bool changed(const T& v) {
    if (valid && __builtin_memcmp(&values, &v, sizeof(T)) == 0) return false;
    __builtin_memcpy(&values, &v, sizeof(T));
    valid = true;
    return true;
  }
};

}  // namespace ruvive::gx
