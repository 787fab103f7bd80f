#pragma once

// The running game's kind, the fatal and report printers, and the console interfaces that have
// no work to do on a PC: each returns the constant the engine expects.

#include <cstdint>

int32_t GetRunningGameKind();
const char* GetRunningGameCode();

void OSFatal(uint32_t foreground, uint32_t background, const char* message);
void OSPrintLog(const char* format, ...);
void PPCMemoryFence();
void OSYieldToOthers();

using VIRetraceCallback = void (*)(uint32_t retrace_count);
using GXDrawDoneCallback = void (*)();
VIRetraceCallback VISetRetraceCallbackA(VIRetraceCallback callback);
VIRetraceCallback VISetRetraceCallbackB(VIRetraceCallback callback);
GXDrawDoneCallback GXSetDrawDoneCallbackSlot(GXDrawDoneCallback callback);

int32_t OSInterruptsOff();
int32_t OSInterruptsOn();
int32_t OSInterruptsRestore(int32_t previous);
void* OSInstallErrorHandler(uint32_t error, void* handler);
void OSStartPeriodicAlarm(void* alarm, int64_t start, int64_t period, void* handler);
void OSStopAlarm(void* alarm);
void OSSetProgressiveFlag(uint8_t flag);
void OSStartUpMarker();
uint32_t OSStereoSoundFlag();
uint32_t OSSettingsQueryA();
uint32_t OSSettingsQueryB();
uint32_t OSProgressiveQuery();
uint32_t OSDisplayQuery();
uint32_t OSStartUpQueryA();
uint32_t OSStartUpQueryB();
void OSResetHookA(void* context);
void OSResetHookB(void* context);
void OSCrashScreenSetup(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void OSCrashScreenFlag(uint32_t value);
uint32_t VIGetFieldParity();
void VIBlankOutput(bool blank);
void VIQueueFrameBuffer(void* frame_buffer);
void VIWaitVerticalBlank();
void VIApplyRenderMode(const void* render_mode);
void GXSetupTextureCacheRegion(void* region, uint32_t a, uint32_t b);
void* GXSetTextureRegionCallback(void* callback);
void GXInvalidateTextureRegion(void* region);
void GXStateStub(uint32_t flag);
void GXFrameDoneStub();
void GXDrawDoneStub();
void SoundStartUpStub();
uint32_t SoundStreamStatusStub(uint32_t value);
uint32_t SoundStreamQueryStub(uint32_t value);
uint32_t SoundStreamStopStub(uint32_t value);
uint32_t SoundStreamStartStub(uint32_t value);
void* SoundStreamHandleStub();
int32_t PADRecalibratePorts(uint32_t mask);
int32_t PADResetPorts(uint32_t mask);
void DCRangeOpA(void* address, uint32_t length);
void DCRangeOpB(void* address, uint32_t length);
void DCRangeOpC(void* address, uint32_t length);
void DCRangeOpD(void* address, uint32_t length);
void DCZeroFill(void* address, uint32_t length);
void* OSCurrentThreadStub();
void OSThreadStubA();
void OSThreadStubB();
