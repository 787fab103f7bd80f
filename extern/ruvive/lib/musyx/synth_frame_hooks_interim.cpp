#include "musyx/synth_frame_hooks_interim.hpp"

void mx3DUpdate() {}
