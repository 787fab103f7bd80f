#include "os/os_stubs.hpp"

#include "dvd/dvd.hpp"
#include "platform/disc_kind.hpp"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {
VIRetraceCallback g_retrace_a = nullptr;
VIRetraceCallback g_retrace_b = nullptr;
GXDrawDoneCallback g_draw_done = nullptr;
uint8_t g_crash_flag = 0;
uint8_t g_thread_placeholder = 0;
}  // namespace

int32_t GetRunningGameKind() { return ruvive_dvd_is_mounted() ? DiscKindOf(ruvive_dvd_disc_id()) : 0; }
const char* GetRunningGameCode() { return DiscKindGameCode(GetRunningGameKind()); }

void OSFatal(uint32_t, uint32_t, const char* message) {
  if (message) std::fprintf(stderr, "OSFatal: %s\n", message);
}

void OSPrintLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fflush(stderr);
}

void PPCMemoryFence() { std::atomic_thread_fence(std::memory_order_seq_cst); }
void OSYieldToOthers() { std::this_thread::yield(); }

VIRetraceCallback VISetRetraceCallbackA(VIRetraceCallback cb) { auto old = g_retrace_a; g_retrace_a = cb; return old; }
VIRetraceCallback VISetRetraceCallbackB(VIRetraceCallback cb) { auto old = g_retrace_b; g_retrace_b = cb; return old; }
GXDrawDoneCallback GXSetDrawDoneCallbackSlot(GXDrawDoneCallback cb) { auto old = g_draw_done; g_draw_done = cb; return old; }

int32_t OSInterruptsOff() { return 1; }
int32_t OSInterruptsOn() { return 1; }
int32_t OSInterruptsRestore(int32_t) { return 1; }
void* OSInstallErrorHandler(uint32_t, void*) { return nullptr; }
void OSStartPeriodicAlarm(void*, int64_t, int64_t, void*) {}
void OSStopAlarm(void*) {}
void OSSetProgressiveFlag(uint8_t) {}
void OSStartUpMarker() {}
uint32_t OSStereoSoundFlag() { return 1; }
uint32_t OSSettingsQueryA() { return 0; }
uint32_t OSSettingsQueryB() { return 0; }
uint32_t OSProgressiveQuery() { return 0; }
uint32_t OSDisplayQuery() { return 0; }
uint32_t OSStartUpQueryA() { return 0; }
uint32_t OSStartUpQueryB() { return 0; }
void OSResetHookA(void*) {}
void OSResetHookB(void*) {}
void OSCrashScreenSetup(uint32_t, uint32_t, uint32_t, uint32_t) {}
void OSCrashScreenFlag(uint32_t) { g_crash_flag = 1; }
uint32_t VIGetFieldParity() { return 0; }
void VIBlankOutput(bool) {}
void VIQueueFrameBuffer(void*) {}
void VIWaitVerticalBlank() {}
void VIApplyRenderMode(const void*) {}
void GXSetupTextureCacheRegion(void*, uint32_t, uint32_t) {}
void* GXSetTextureRegionCallback(void*) { return nullptr; }
void GXInvalidateTextureRegion(void*) {}
void GXStateStub(uint32_t) {}
void GXFrameDoneStub() {}
void GXDrawDoneStub() {}
void SoundStartUpStub() {}
uint32_t SoundStreamStatusStub(uint32_t) { return 0; }
uint32_t SoundStreamQueryStub(uint32_t) { return 0; }
uint32_t SoundStreamStopStub(uint32_t) { return 0; }
uint32_t SoundStreamStartStub(uint32_t) { return 0; }
void* SoundStreamHandleStub() { return nullptr; }
int32_t PADRecalibratePorts(uint32_t) { return 1; }
int32_t PADResetPorts(uint32_t) { return 1; }
void DCRangeOpA(void*, uint32_t) {}
void DCRangeOpB(void*, uint32_t) {}
void DCRangeOpC(void*, uint32_t) {}
void DCRangeOpD(void*, uint32_t) {}
void DCZeroFill(void* address, uint32_t length) {
  if (address && length) std::memset(address, 0, length);
}
void* OSCurrentThreadStub() { return &g_thread_placeholder; }
void OSThreadStubA() {}
void OSThreadStubB() {}
