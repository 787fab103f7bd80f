#include "musyx/synth_frame_hooks_interim.hpp"

void RunSequencer(uint32_t) {}
void mx3DUpdate() {}
void dspStreamUpdate() {}
