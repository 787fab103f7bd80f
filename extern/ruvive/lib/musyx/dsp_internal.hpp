#pragma once

// State shared by the voice layer and the renderer; not for callers outside the library.

#include <cstdint>

#include "musyx/musyx_hw.hpp"

// Per-voice renderer state, one per hardware voice, allocated with the voice table.
struct DspRenderState {
  int16_t hist1, hist2;
  uint8_t header;
  uint8_t useStoredHeader;
  int32_t filterMemory;
  int32_t ring[kDspRingSamples];
  uint32_t count, readIndex, phase, sourcePosition;
  int16_t history[4];
  uint8_t ended;
  int32_t rms;
  uint32_t effectivePitch;
};

extern DspRenderState* g_dspRender;
extern DspVoiceEventCallback g_dspVoiceEvent;

void dspLinkVoice(DspVoice& voice, uint8_t studio);
void dspUnlinkVoice(DspVoice& voice);
void dspLogVoiceListing();
