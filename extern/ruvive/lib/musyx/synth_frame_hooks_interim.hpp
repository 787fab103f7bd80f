#pragma once

// The frame's remaining synth-side step: the 3D update once per frame. Empty until that layer
// exists.

#include <cstdint>

void mx3DUpdate();
