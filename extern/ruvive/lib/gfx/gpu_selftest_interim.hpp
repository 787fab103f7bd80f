#pragma once
// The GPU self-test in its least form: no cases exist, so a run never starts.

// A run is waiting for its readback.
bool GpuSelfTestBusy();
// Records one run into the current frame; false when nothing could be recorded.
bool RunGpuSelfTest(int logBackend);
