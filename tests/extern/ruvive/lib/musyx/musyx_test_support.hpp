#pragma once
// SDL reads its hints from a copy of the environment taken once, so tests that switch audio
// drivers set SDL hints instead of variables.

#include <SDL3/SDL_hints.h>

#include <cstdint>
#include <string>

#include "musyx/musyx_data.hpp"
#include "musyx/musyx_hw.hpp"
#include "musyx/synth.hpp"

class ScopedSdlHint {
 public:
  ScopedSdlHint(const char* name, const char* value) : name_(name) { SDL_SetHint(name, value); }
  ~ScopedSdlHint() { SDL_ResetHint(name_.c_str()); }
  ScopedSdlHint(const ScopedSdlHint&) = delete;
  ScopedSdlHint& operator=(const ScopedSdlHint&) = delete;

 private:
  std::string name_;
};

// The synth on the hardware tables without a device, for tests that drive the frame's steps
// themselves: false when a table could not be set up.
inline bool StartBenchSynth(uint32_t voices) {
  dspLockCreate();
  dspUnlock();
  dspBuildResamplerTable();
  if (!dspTablesInit(voices, 2, 0)) return false;
  g_dspSamplesPerMs = 32;
  g_dspMainIndex = g_dspAuxIndex = g_dspSubFrame = 0;
  ResetRegistries();
  if (!dspSynthInit(kDspSampleRate, voices)) return false;
  SetVoiceBudgets(voices, voices);
  dspSetInstalled(true);
  return true;
}

inline void StopBenchSynth() {
  dspSetInstalled(false);
  dspSynthFree();
  dspTablesFree();
  dspLockDestroy();
}
