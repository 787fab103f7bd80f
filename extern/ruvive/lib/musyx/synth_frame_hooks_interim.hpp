#pragma once

// The frame's synth-side steps: the sequencer and synth ticks once per sub-frame, the 3D update
// and the sample-stream update once per frame. Empty until the synth and sequencer exist.

#include <cstdint>

void RunSequencer(uint32_t elapsed);
void dspSynthTick(uint32_t ticks);
void mx3DUpdate();
void dspStreamUpdate();
