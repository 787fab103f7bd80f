#pragma once
// The serial-interface device probe and the PAD set-up call in their least form: a port with a
// gamepad or keyboard bindings answers a standard pad, any other port the no-device error bit.
#include <cstdint>

extern "C" {

enum : uint32_t {
  SI_ERROR_NO_RESPONSE = 0x08,
  SI_GC_CONTROLLER = 0x09000000,
  SI_GC_WIRELESS = 0x8B100000,
  SI_GBA = 0x00040000,
};

uint32_t SIProbeType(int32_t port);
// Set-up call the engine makes once with mode 5; nothing to configure here.
void PADConfigure(uint32_t mode);

}  // extern "C"

namespace ruvive::pad {
// Makes the probe of `port` answer `type` (tests); a negative port clears every override.
void set_probe_answer(int32_t port, uint32_t type);
void clear_probe_answers();
}  // namespace ruvive::pad
