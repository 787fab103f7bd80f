#include "gfx/gpu_selftest_interim.hpp"

bool GpuSelfTestBusy() { return false; }
bool RunGpuSelfTest(int) { return false; }
