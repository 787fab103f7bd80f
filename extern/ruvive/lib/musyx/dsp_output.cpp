// The library lock, the output device with its silent pacer, the frame procedure, and the
// start-up and shutdown of the hardware layer.

#include <SDL3/SDL_atomic.h>
#include <SDL3/SDL_audio.h>
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_mutex.h>
#include <SDL3/SDL_thread.h>
#include <SDL3/SDL_timer.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "musyx/musyx_data.hpp"
#include "musyx/musyx_hw.hpp"
#include "musyx/musyx_3d.hpp"
#include "musyx/musyx_stream.hpp"
#include "musyx/sequencer.hpp"
#include "musyx/synth.hpp"

namespace {

constexpr uint64_t kFrameNs = 5'000'000;
// A pacer that falls further behind than this gives the backlog up rather than racing.
constexpr uint64_t kPacerMaxLagNs = 100'000'000;

// The library lock (SDL mutexes are recursive). Created and destroyed by the start-up/shutdown
// on the game thread; taken by every thread that touches library state.
SDL_Mutex* g_lock = nullptr;

// Output state. Written by open/close on the game thread while no frame runs; otherwise touched
// only by the audio thread (SDL's callback or the pacer).
int16_t g_outBuffers[2][kDspFrameSamples * 2];
int g_outIndex = 0;
DspFrameProc g_frameProc = nullptr;
SDL_AudioStream* g_stream = nullptr;
bool g_subsystemStarted = false;
SDL_Thread* g_pacer = nullptr;
SDL_AtomicInt g_pacerRun;
SDL_AtomicInt g_outputMuted;  // written by the overlay, read once per frame by the audio thread

// Statistics and dump (audio thread only; reset at every open).
bool g_statsOn = false;
uint64_t g_statsStart = 0;
uint64_t g_statsFrames = 0;
uint64_t g_statsClipped = 0;
uint32_t g_statsPeak = 0;
bool g_dumpChecked = false;
std::FILE* g_dump = nullptr;

// Gains, written by the settings layer and read by the renderer.
std::atomic<float> g_musicGain{1.0f};
std::atomic<float> g_effectsGain{1.0f};
std::atomic<bool> g_installed{false};

void PrintStats(int queuedBytes) {
  const int16_t* buf = g_outBuffers[g_outIndex];
  for (int i = 0; i < kDspFrameSamples * 2; ++i) {
    const int32_t s = buf[i];
    const uint32_t mag = static_cast<uint32_t>(s < 0 ? -s : s);
    if (mag > g_statsPeak) g_statsPeak = mag;
    if (mag >= 32767) ++g_statsClipped;
  }
  ++g_statsFrames;
  const uint64_t now = SDL_GetTicksNS();
  const uint64_t elapsed = now - g_statsStart;
  if (elapsed <= 1'000'000'000ull) return;
  const double seconds = static_cast<double>(elapsed) / 1e9;
  const double queuedMs = queuedBytes > 0 ? queuedBytes * 1000.0 / 128000.0 : 0.0;
  std::fprintf(stderr, "[musyx] rate=%.0f samples/s queued=%.1f ms peak=%d clipped=%.3f%%\n",
               static_cast<double>(g_statsFrames) * kDspFrameSamples / seconds, queuedMs,
               static_cast<int>(g_statsPeak),
               static_cast<double>(g_statsClipped) * 100.0 / static_cast<double>(g_statsFrames * 320));
  g_statsStart = now;
  g_statsFrames = g_statsClipped = 0;
  g_statsPeak = 0;
}

int SDLCALL PacerMain(void*) {
  uint64_t due = SDL_GetTicksNS();
  while (SDL_GetAtomicInt(&g_pacerRun) != 0) {
    dspOutputPump(nullptr, 0);
    // Paced by deadline, so the time the frame takes does not slow the clock down.
    due += kFrameNs;
    const uint64_t now = SDL_GetTicksNS();
    if (due > now) {
      SDL_DelayNS(due - now);
    } else if (now - due > kPacerMaxLagNs) {
      due = now;
    }
  }
  return 0;
}

}  // namespace

// ---- Lock ---------------------------------------------------------------------------------------

void dspLockCreate() {
  if (!g_lock) g_lock = SDL_CreateMutex();
  dspLock();
}

void dspLockDestroy() {
  if (g_lock) SDL_DestroyMutex(g_lock);
  g_lock = nullptr;
}

void dspLock() {
  if (g_lock) SDL_LockMutex(g_lock);
}

void dspUnlock() {
  if (g_lock) SDL_UnlockMutex(g_lock);
}

// ---- Gains, mute, installed ---------------------------------------------------------------------

void mxSetBoosts(float musicGain, float effectsGain) {
  g_musicGain.store(musicGain > 0.0f ? musicGain : 1.0f, std::memory_order_relaxed);
  g_effectsGain.store(effectsGain > 0.0f ? effectsGain : 1.0f, std::memory_order_relaxed);
}
float dspMusicGain() { return g_musicGain.load(std::memory_order_relaxed); }
float dspEffectsGain() { return g_effectsGain.load(std::memory_order_relaxed); }

bool SetMusyXOutputMuted(bool muted) { return SDL_SetAtomicInt(&g_outputMuted, muted ? 1 : 0) != 0; }
bool MusyXOutputMuted() { return SDL_GetAtomicInt(&g_outputMuted) != 0; }

void dspSetInstalled(bool installed) { g_installed.store(installed, std::memory_order_release); }
bool dspIsInstalled() { return g_installed.load(std::memory_order_acquire); }

// ---- Output -------------------------------------------------------------------------------------

bool dspOutputOpen(DspFrameProc frameProc, uint32_t, uint32_t* rate) {
  std::memset(g_outBuffers, 0, sizeof g_outBuffers);
  g_outIndex = 0;
  g_frameProc = frameProc;
  g_statsOn = std::getenv("ZK_AUDIO_STATS") != nullptr;
  g_statsStart = SDL_GetTicksNS();
  g_statsFrames = g_statsClipped = 0;
  g_statsPeak = 0;
  dspBuildResamplerTable();
  g_dspSamplesPerMs = 32;
  const uint32_t outRate = rate && *rate ? *rate : kDspSampleRate;

  if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) {
    std::fprintf(stderr, "MusyX: audio device unavailable, running silently: %s\n", SDL_GetError());
    return true;
  }
  g_subsystemStarted = true;
  const SDL_AudioSpec spec{SDL_AUDIO_S16LE, 2, static_cast<int>(outRate)};
  g_stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, dspOutputCallback, nullptr);
  if (!g_stream) {
    std::fprintf(stderr, "MusyX: audio device unavailable, running silently: %s\n", SDL_GetError());
  }
  return true;
}

bool dspOutputHasDevice() { return g_stream != nullptr; }

bool dspOutputStart() {
  if (g_stream) return SDL_ResumeAudioStreamDevice(g_stream);
  SDL_SetAtomicInt(&g_pacerRun, 1);
  g_pacer = SDL_CreateThread(PacerMain, "MusyX Audio", nullptr);
  if (!g_pacer) {
    SDL_SetAtomicInt(&g_pacerRun, 0);
    return false;
  }
  return true;
}

bool dspOutputClose() {
  if (g_stream) SDL_DestroyAudioStream(g_stream);
  g_stream = nullptr;
  if (g_pacer) {
    SDL_SetAtomicInt(&g_pacerRun, 0);
    SDL_WaitThread(g_pacer, nullptr);
    g_pacer = nullptr;
  }
  if (g_subsystemStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  g_subsystemStarted = false;
  // The dump ends with the device, so a later open in the same process starts a new file.
  if (g_dump) std::fclose(g_dump);
  g_dump = nullptr;
  g_dumpChecked = false;
  g_frameProc = nullptr;
  return true;
}

void dspOutputCallback(void*, SDL_AudioStream* stream, int additionalAmount, int) {
  if (additionalAmount <= 0) return;
  const int frames = (additionalAmount + kDspFrameBytes - 1) / kDspFrameBytes;
  for (int i = 0; i < frames; ++i) dspOutputPump(stream, g_statsOn ? SDL_GetAudioStreamQueued(stream) : 0);
}

int16_t* dspOutputNextBuffer() {
  g_outIndex ^= 1;
  return g_outBuffers[g_outIndex];
}

void dspOutputPump(SDL_AudioStream* stream, int queuedBytes) {
  if (g_frameProc) g_frameProc();
  if (g_statsOn) PrintStats(queuedBytes);
  if (!g_dumpChecked) {
    g_dumpChecked = true;
    if (const char* path = std::getenv("ZK_AUDIO_DUMP"); path && *path) g_dump = std::fopen(path, "wb");
  }
  int16_t* buf = g_outBuffers[g_outIndex];
  if (g_dump) std::fwrite(buf, 1, kDspFrameBytes, g_dump);
  if (!stream) return;
  if (SDL_GetAtomicInt(&g_outputMuted) != 0) std::memset(buf, 0, kDspFrameBytes);
  SDL_PutAudioStreamData(stream, buf, kDspFrameBytes);
}

// ---- Frame --------------------------------------------------------------------------------------

void mxFrame() {
  if (!dspIsInstalled()) return;
  dspLock();
  dspMixFrame(dspOutputNextBuffer());
  dspUnlock();

  dspLock();
  g_dspMainIndex ^= 1;
  g_dspAuxIndex = static_cast<uint8_t>((g_dspAuxIndex + 1) % 3);
  for (uint32_t v = 0; v < g_dspVoiceCount; ++v) std::memset(g_dspVoices[v].changeWords, 0, sizeof g_dspVoices[v].changeWords);
  dspUnlock();

  for (uint8_t k = 0; k < kDspSubFrames; ++k) {
    dspLock();
    g_dspSubFrame = k;
    RunSequencer(256);
    dspSynthTick(256);
    dspUnlock();
  }
  dspLock();
  g_dspSubFrame = 0;
  mx3DUpdate();
  dspUnlock();
  dspLock();
  dspStreamsUpdate();
  dspUnlock();
  dspLock();
  UpdateStreams();
  dspUnlock();
}

// ---- Start-up and shutdown ----------------------------------------------------------------------

int dspInit(uint32_t* rate, uint32_t voices, uint32_t studios, uint32_t flags) {
  dspLockCreate();
  g_dspMainIndex = 0;
  g_dspAuxIndex = 0;
  g_dspSubFrame = 0;
  dspSetVoiceEventCallback(nullptr);
  // The device is opened without the library lock: the device's audio thread holds the device's
  // own lock when it calls in for a frame and then takes ours, so ours must never be held while
  // taking the device's. Nothing else can reach the library before start-up ends.
  dspUnlock();
  dspOutputOpen(mxFrame, flags, rate);
  dspLock();
  if (!dspTablesInit(voices, studios, flags & 1)) {
    // Undo what this start-up did, so a failed start leaves neither the lock nor the device.
    dspUnlock();
    dspOutputClose();
    dspLockDestroy();
    return -1;
  }
  dspUnlock();
  if (!dspOutputStart()) {
    dspQuit();
    return -1;
  }
  return 0;
}

void dspQuit() {
  dspOutputClose();
  dspLock();
  dspTablesFree();
  dspUnlock();
  dspLockDestroy();
}
