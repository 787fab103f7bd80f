#pragma once

// The frame's remaining synth-side steps: the 3D update and the sample-stream update once per
// frame. Empty until those layers exist.

#include <cstdint>

void mx3DUpdate();
void dspStreamUpdate();
