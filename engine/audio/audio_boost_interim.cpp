#include "engine/audio/audio_boost_interim.hpp"

#include <atomic>

namespace {
std::atomic<float> gMusic{1.0f};
std::atomic<float> gSfx{1.0f};
std::atomic<float> gOutput{1.0f};
float Gain(float g) { return g > 0.0f ? g : 1.0f; }
}  // namespace

void SetMusicSfxBoost(float musicGain, float effectsGain) {
  gMusic.store(Gain(musicGain));
  gSfx.store(Gain(effectsGain));
}

void SetAudioOutputBoost(float effectsGain) { gOutput.store(Gain(effectsGain)); }

float MusicBoostGain() { return gMusic.load(); }
float SfxBoostGain() { return gSfx.load(); }
float AudioOutputBoostGain() { return gOutput.load(); }
