#include "platform/online/audio_switches.hpp"

#include "engine/audio/audio_interface.hpp"
#include "musyx/musyx_hw.hpp"

namespace {
// The switch as the menus see it (main thread); the output's own mute flag is atomic.
unsigned char g_musyxAudioOn = 1;
}  // namespace

bool IsStreamedAudioOn() { return AIIsStreamedAudioActive(); }

void SetStreamedAudioOn(bool on) { AISetStreamedAudioEnabled(on); }

bool IsMusyXAudioOn() { return g_musyxAudioOn != 0; }

void SetMusyXAudioOn(bool on) {
  g_musyxAudioOn = on ? 1 : 0;
  SetMusyXOutputMuted(g_musyxAudioOn != 1);
}
