#pragma once

// The frame's remaining synth-side steps: the sequencer once per sub-frame, the 3D update and
// the sample-stream update once per frame. Empty until those layers exist.

#include <cstdint>

void RunSequencer(uint32_t elapsed);
void mx3DUpdate();
void dspStreamUpdate();
