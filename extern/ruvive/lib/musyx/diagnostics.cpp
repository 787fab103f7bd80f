// The library's diagnostics: the sample mute list and the periodic voice listing.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "musyx/dsp_internal.hpp"
#include "musyx/musyx_hw.hpp"

namespace {

// Mute list, under the library lock: the overlay changes it on the game thread, the renderer
// reads it on the audio thread.
constexpr int kMaxMuted = 64;
uint16_t g_muted[kMaxMuted];
int g_mutedCount = 0;
bool g_muteEnvRead = false;
float g_heading[3] = {};

void ReadMuteVariable() {
  if (g_muteEnvRead) return;
  g_muteEnvRead = true;
  const char* value = std::getenv("ZK_MUTE_SMP");
  if (!value) return;
  char text[256];
  std::strncpy(text, value, 255);
  text[255] = '\0';
  char* save = nullptr;
  for (char* token = strtok_r(text, ",", &save); token; token = strtok_r(nullptr, ",", &save)) {
    if (g_mutedCount >= kMaxMuted) break;
    char* end = nullptr;
    const unsigned long id = std::strtoul(token, &end, 0);
    if (end == token) continue;
    g_muted[g_mutedCount++] = static_cast<uint16_t>(id);
  }
}

}  // namespace

bool dspIsSampleMuted(uint16_t sampleId) {
  DspLockGuard lock;
  ReadMuteVariable();
  for (int i = 0; i < g_mutedCount; ++i) {
    if (g_muted[i] == sampleId) return true;
  }
  return false;
}

int dspSetSampleMuted(uint16_t sampleId, bool muted) {
  DspLockGuard lock;
  ReadMuteVariable();
  for (int i = 0; i < g_mutedCount; ++i) {
    if (g_muted[i] != sampleId) continue;
    if (muted) return g_mutedCount;
    g_muted[i] = g_muted[--g_mutedCount];
    return i;
  }
  if (muted && g_mutedCount < kMaxMuted) {
    g_muted[g_mutedCount] = sampleId;
    return g_mutedCount++;
  }
  return g_mutedCount;
}

void dspClearMutedSamples() {
  DspLockGuard lock;
  g_mutedCount = 0;
}

void ClearMusyXSampleMutes() { dspClearMutedSamples(); }

int dspGetMutedSamples(uint32_t* out, int max) {
  DspLockGuard lock;
  int n = 0;
  for (; n < g_mutedCount && n < max; ++n) out[n] = g_muted[n];
  return n;
}

void dspSetListenerHeading(float x, float y, float z) {
  g_heading[0] = x;
  g_heading[1] = y;
  g_heading[2] = z;
}

void dspLogVoiceListing() {
  int printed = 0;
  for (uint32_t v = 0; v < g_dspVoiceCount; ++v) {
    const DspVoice& voice = g_dspVoices[v];
    if (voice.state == 0) continue;
    const DspRenderState& r = g_dspRender[v];
    std::fprintf(stderr,
                 "[voice] v=%d st=%u smp=%u info=%08X addr=%p len=%u loop=%u loopLen=%u comp=%u pitch=%u eff=%u rms=%d "
                 "volL=%u volR=%u\n",
                 static_cast<int>(v), voice.state, voice.sampleId, voice.sample.info,
                 static_cast<const void*>(voice.sample.data), voice.sample.length, voice.sample.loopStart,
                 voice.sample.loopLength, voice.sample.format, voice.pitch, r.effectivePitch, r.rms,
                 static_cast<unsigned>(voice.targetVolume[0]), static_cast<unsigned>(voice.targetVolume[1]));
    ++printed;
  }
  std::fprintf(stderr, "[voice] active=%d heading=(%.3f,%.3f,%.3f)\n", printed, g_heading[0], g_heading[1],
               g_heading[2]);
}
