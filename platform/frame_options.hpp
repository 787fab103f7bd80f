#pragma once
// Per-frame option services: the frame-rate window, the language, the settings file and the
// launcher's options request, and the video options handed to the kit when they changed.
#include <cstdint>

// Once per presented frame, from the engine's present (and the options-only loop).
void FrameOptionServices();

// The frame-rate window: counts frames and publishes the two rates once a second.
void FrameRateWindow();
// The input frame adds each frame's working time (nanoseconds).
void AddBusyTime(std::uint64_t ns);
float PresentedFps();
float ThroughputFps();

void ApplyLanguage();
void ApplyMsaaAniso();
void ApplyVsync();
void ApplyUpscaleSharpen();
void ApplyRenderScale();
void FrameVideoServices();

// The GPU self-test: ZK2_GPU_SELFTEST starts a run on the 120th frame; the console and the
// overlay request one with RequestGpuSelfTest (any thread).
void GpuSelfTestTick();
void RequestGpuSelfTest();

// The port's per-frame hooks around the engine's frame: at each frame start (the GPU self-test)
// and before the kit's end of frame (the option services and the overlay).
void PortGpuFrameHook();
void PortOverlayFrame();

// Tests only: every last-applied value back to "never applied", the windows restarted.
void ResetFrameOptionServicesForTest();
