#pragma once

// The least of the library's own start-up and shutdown: the hardware layer, the registries and
// the sample memory, and the installed mark. The synth, sequencer and 3D layers join later.

#include <cstdint>

int mxInit(uint32_t voices, uint32_t musicVoices, uint32_t effectVoices, uint32_t studios, uint32_t studioFlags,
           uint32_t sampleMemorySize);
void mxQuit();
