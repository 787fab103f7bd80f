#include "engine/audio/audio_interface.hpp"

#include <SDL3/SDL_audio.h>
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_timer.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

constexpr int kSilentBytes = 640;
constexpr int kTargetQueuedBytes = 8192;
constexpr int kMaxDeviceBuffersPerPump = 16;
constexpr int kMaxPacedBuffersPerPump = 8;
constexpr uint64_t kBytesPerSecond = 128000;
constexpr uint64_t kEmptyBufferNs = 5'000'000;

// Module state, main thread only.
const uint8_t kSilence[kSilentBytes] = {};
const void* g_buffer = nullptr;
int32_t g_length = 0;
AIBufferCallback g_callback = nullptr;
uint64_t g_nextDue = 0;
SDL_AudioStream* g_stream = nullptr;
bool g_subsystemStarted = false;
bool g_initialised = false;
bool g_running = true;
bool g_enabled = true;
float g_gain = 1.0f;
std::once_flag g_dumpOnce;
std::FILE* g_dump = nullptr;

void UseSilence() {
  g_buffer = kSilence;
  g_length = kSilentBytes;
}

// Asks the callback for its next buffer; false when it handed over nothing usable.
bool RequestBuffer() {
  UseSilence();
  g_callback();
  return g_buffer != nullptr && g_length > 0;
}

void DumpBuffer() {
  std::call_once(g_dumpOnce, [] {
    if (const char* path = std::getenv("ZK_AI_DUMP"); path && *path) g_dump = std::fopen(path, "wb");
  });
  if (!g_dump) return;
  std::fwrite(g_buffer, 1, static_cast<size_t>(g_length), g_dump);
  std::fflush(g_dump);
}

}  // namespace

void AIEnsureInitialized() {
  if (g_initialised) return;
  g_initialised = true;
  g_enabled = std::getenv("ZK_DISABLE_AI_AUDIO") == nullptr;
  UseSilence();
  AIOpenDevice();
}

void AIStartUp(void*) { AIEnsureInitialized(); }

AIBufferCallback AIRegisterBufferCallback(AIBufferCallback callback) {
  AIEnsureInitialized();
  const AIBufferCallback previous = g_callback;
  g_callback = callback;
  UseSilence();
  g_nextDue = SDL_GetTicksNS();
  if (g_stream) SDL_ClearAudioStream(g_stream);
  return previous;
}

void AISetBuffer(const void* buffer, int32_t length) {
  AIEnsureInitialized();
  if (buffer && length > 0 && length % 4 == 0) {
    g_buffer = buffer;
    g_length = length;
  } else {
    UseSilence();
  }
}

const void* AIGetBuffer() { return g_buffer; }
int32_t AIGetBufferLength() { return g_length; }
uint32_t AIGetBufferAddress() { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_buffer)); }

void AISetRunning(bool running) {
  g_running = running;
  if (!g_stream) return;
  if (running) SDL_ResumeAudioStreamDevice(g_stream);
  else SDL_PauseAudioStreamDevice(g_stream);
}

void AIStart() { AISetRunning(true); }

void AISetStreamedAudioEnabled(bool enabled) {
  AIEnsureInitialized();
  g_enabled = enabled;
  g_nextDue = SDL_GetTicksNS();
  if (g_stream) SDL_ClearAudioStream(g_stream);
  AIOpenDevice();
}

bool AIIsStreamedAudioActive() { return g_stream != nullptr && g_enabled; }

void AISetGain(float gain) {
  g_gain = gain > 0.0f ? gain : 1.0f;
  if (g_stream) SDL_SetAudioStreamGain(g_stream, g_gain);
}

float AIGetGain() { return g_gain; }

void AIOpenDevice() {
  AIEnsureInitialized();
  if (g_stream || !g_enabled) return;
  if (!g_subsystemStarted) {
    if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) {
      std::fprintf(stderr, "AI audio initialization failed: %s\n", SDL_GetError());
      g_enabled = false;
      return;
    }
    g_subsystemStarted = true;
  }
  const SDL_AudioSpec spec{SDL_AUDIO_S16LE, 2, 32000};
  g_stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, nullptr, nullptr);
  if (!g_stream) {
    std::fprintf(stderr, "AI audio device unavailable: %s\n", SDL_GetError());
    g_enabled = false;
    return;
  }
  SDL_SetAudioStreamGain(g_stream, g_gain);
  if (g_running) SDL_ResumeAudioStreamDevice(g_stream);
}

void AIShutdown() {
  g_callback = nullptr;
  if (g_stream) SDL_DestroyAudioStream(g_stream);
  g_stream = nullptr;
  if (g_subsystemStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  g_subsystemStarted = false;
  g_initialised = false;
  g_buffer = nullptr;
  g_length = 0;
  g_nextDue = 0;
  g_running = true;
}

void AIPumpOutput() {
  AIEnsureInitialized();
  if (!g_callback || !g_running) {
    g_nextDue = SDL_GetTicksNS();
    return;
  }
  if (g_stream && g_enabled) {
    int queued = SDL_GetAudioStreamQueued(g_stream);
    for (int n = 0; g_callback && queued < kTargetQueuedBytes && n < kMaxDeviceBuffersPerPump; ++n) {
      if (!RequestBuffer()) break;
      if (!SDL_PutAudioStreamData(g_stream, g_buffer, g_length)) break;
      DumpBuffer();
      if (!g_callback) break;
      queued += g_length;
    }
    return;
  }
  const uint64_t now = SDL_GetTicksNS();
  if (g_nextDue == 0) g_nextDue = now;
  for (int n = 0; g_nextDue <= now && n < kMaxPacedBuffersPerPump; ++n) {
    RequestBuffer();
    const uint64_t length = g_buffer ? static_cast<uint64_t>(g_length) : 0;
    g_nextDue += length ? length * 1'000'000'000ull / kBytesPerSecond : kEmptyBufferNs;
    if (!g_callback) break;
  }
  if (g_nextDue < now) g_nextDue = now;
}

SDL_AudioStream* AIStreamForTesting() { return g_stream; }
