// Studios: activation, inputs from other studios, aux processors and their routing.

#include <cstring>

#include "musyx/dsp_internal.hpp"
#include "musyx/musyx_hw.hpp"

namespace {

DspStopSynthVoiceHook g_stopSynthVoice = nullptr;
DspSongIndexHook g_songIndex = nullptr;

uint16_t ExpandVolume(uint8_t v) { return static_cast<uint16_t>((v << 8) | (v << 1)); }

bool Valid(uint8_t studio) { return studio < g_dspStudioCount; }

void ClearRouting(DspStudio& st) {
  st.routeA = DspAuxRoute();
  st.routeB = DspAuxRoute();
}

}  // namespace

void dspSetStudioSynthHooks(DspStopSynthVoiceHook stop, DspSongIndexHook songIndex) {
  g_stopSynthVoice = stop;
  g_songIndex = songIndex;
}

void dspStudioActivate(uint8_t studio, bool isMaster, uint32_t type) {
  if (!Valid(studio)) return;
  DspStudio& st = g_dspStudios[studio];
  ClearRouting(st);
  st.startFlags[0] = st.startFlags[1] = 0;
  for (int b = 0; b < 8; ++b) {
    if (st.buffers[b]) std::memset(st.buffers[b], 0, 3 * kDspFrameSamples * sizeof(int32_t));
  }
  st.voices = nullptr;
  st.inputCount = 0;
  st.auxA = st.auxB = nullptr;
  st.auxAUser = st.auxBUser = nullptr;
  st.active = 1;
  st.isMaster = isMaster ? 1 : 0;
  st.type = type;
}

void mxActivateStudio(uint8_t studio, bool isMaster, uint32_t type) {
  DspLockGuard lock;
  if (studio == 0) return;
  dspStudioActivate(studio, isMaster, type);
}

void mxDeactivateStudio(uint8_t studio) {
  DspLockGuard lock;
  if (studio == 0 || !Valid(studio)) return;
  DspStudio& st = g_dspStudios[studio];
  for (DspVoice* voice = st.voices; voice;) {
    DspVoice* next = voice->next;
    // A voice the synth owns is stopped through the synth (it releases); any other is cut.
    if (voice->voiceId != 0xFFFFFFFFu && g_stopSynthVoice) {
      g_stopSynthVoice(voice->voiceId);
    } else if (voice->state != 0) {
      dspVoiceUnlink(static_cast<uint32_t>(voice - g_dspVoices));
    }
    voice = next;
  }
  ClearRouting(st);
  st.active = 0;
}

void mxSetStudioMaster(uint8_t studio, bool isMaster) {
  DspLockGuard lock;
  if (studio == 0 || !Valid(studio)) return;
  g_dspStudios[studio].isMaster = isMaster ? 1 : 0;
}

bool mxAddStudioInput(uint8_t studio, const DspStudioInputDesc* desc) {
  DspLockGuard lock;
  if (!Valid(studio) || !desc) return false;
  DspStudio& st = g_dspStudios[studio];
  if (st.inputCount >= 7) return false;
  DspStudioInput& in = st.inputs[st.inputCount++];
  in.source = desc->source;
  in.volume = ExpandVolume(desc->volume);
  in.auxAVolume = ExpandVolume(desc->auxAVolume);
  in.auxBVolume = ExpandVolume(desc->auxBVolume);
  in.desc = desc;
  return true;
}

bool mxRemoveStudioInput(uint8_t studio, const DspStudioInputDesc* desc) {
  DspLockGuard lock;
  if (!Valid(studio)) return false;
  DspStudio& st = g_dspStudios[studio];
  for (int i = 0; i < st.inputCount; ++i) {
    if (st.inputs[i].desc != desc) continue;
    for (int j = i; j + 1 < st.inputCount; ++j) st.inputs[j] = st.inputs[j + 1];
    --st.inputCount;
    return true;
  }
  return false;
}

void mxSetAuxProcessing(uint8_t studio, DspAuxProcessor processorA, void* userA, uint8_t channelA, uint32_t songA,
                        DspAuxProcessor processorB, void* userB, uint8_t channelB, uint32_t songB) {
  DspLockGuard lock;
  if (!Valid(studio)) return;
  DspStudio& st = g_dspStudios[studio];
  auto route = [](DspAuxRoute& r, DspAuxProcessor fn, void* user, uint8_t channel, uint32_t song) {
    r = DspAuxRoute();
    if (!fn) return;
    r.channel = channel;
    if (channel != 255 && g_songIndex) r.song = g_songIndex(song);
    r.processor = fn;
    r.user = user;
  };
  route(st.routeA, processorA, userA, channelA, songA);
  route(st.routeB, processorB, userB, channelB, songB);
  st.auxA = processorA;
  st.auxAUser = userA;
  st.auxB = processorB;
  st.auxBUser = userB;
}

void mxSendAuxParameters(uint8_t studio, const uint16_t values[4], bool busB) {
  DspLockGuard lock;
  if (!Valid(studio)) return;
  DspStudio& st = g_dspStudios[studio];
  uint16_t copy[4] = {values[0], values[1], values[2], values[3]};
  DspAuxProcessor fn = busB ? st.auxB : st.auxA;
  if (fn) fn(1, copy, busB ? st.auxBUser : st.auxAUser);
}

void mxSetStudioStartFlags(uint8_t studio, uint8_t first, uint8_t second) {
  DspLockGuard lock;
  if (!Valid(studio)) return;
  g_dspStudios[studio].startFlags[0] = first;
  g_dspStudios[studio].startFlags[1] = second;
}

bool dspStudioIsActive(uint8_t studio) { return Valid(studio) && g_dspStudios[studio].active != 0; }
void dspStudioDeactivate(uint8_t studio) {
  if (Valid(studio)) g_dspStudios[studio].active = 0;
}
