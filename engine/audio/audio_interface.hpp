#pragma once

// The console's audio interface on the PC: a buffer-needed callback called once per frame as
// often as the output needs, each handed-over buffer queued into an SDL audio stream on the
// default playback device; without a device the callback runs at the audio's real-time pace.
// Main thread only (SDL drains the stream on its own thread).

#include <cstdint>

struct SDL_AudioStream;

using AIBufferCallback = void (*)();

void AIEnsureInitialized();
void AIStartUp(void* ignored);
AIBufferCallback AIRegisterBufferCallback(AIBufferCallback callback);
void AISetBuffer(const void* buffer, int32_t length);
const void* AIGetBuffer();
int32_t AIGetBufferLength();
uint32_t AIGetBufferAddress();
void AISetRunning(bool running);
void AIStart();
void AISetStreamedAudioEnabled(bool enabled);
bool AIIsStreamedAudioActive();
void AISetGain(float gain);
float AIGetGain();
void AIOpenDevice();
void AIShutdown();
void AIPumpOutput();

// The output stream, for tests that pause its device.
SDL_AudioStream* AIStreamForTesting();
