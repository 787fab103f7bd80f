#pragma once
// Stand-in for the developer console's services used by the port runtime.
#include <array>
#include <cstdint>

// Once per process, when ZK2_CONSOLE is set, not empty and not "0", prints the platform note.
void NoteConsoleUnsupported();
// Stores the gun offset: a component that is not finite becomes 0, else it is clamped to -1..1.
void SetGunOffsetValue(const std::array<float, 3>& xyz);
