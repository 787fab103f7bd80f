// The synth's framework: the voice table, the synth tick, the volume groups with their fades,
// the tempo table, the update wheel and the per-voice modulation, event and mix updates, effect
// starts, chain key-off and the hardware layer's voice events.
//
// Owned by the holder of the library lock. The voice table is allocated once at start-up (game
// thread, inside `mxInit`); the audio thread only reads and writes fixed records.

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "musyx/midi.hpp"
#include "musyx/musyx_data.hpp"
#include "musyx/sequencer.hpp"
#include "musyx/synth.hpp"
#include "musyx/synth_math.hpp"

namespace {

constexpr uint8_t kNone = 255;
constexpr int kWheelSlots = 32;

SynthVoice* g_voices = nullptr;  // allocated at start-up, freed at shutdown
uint32_t g_voiceCount = 0;
uint64_t g_clock = 0;
uint32_t g_outputRate = kDspSampleRate;
VolumeGroup g_groups[32];
uint32_t g_fadeMask = 0, g_fade2Mask = 0;
uint32_t g_tempo[9][16];
uint8_t g_wheel[kWheelSlots][3];  // first voice queued per slot and kind
uint8_t g_wheelSlot = 0;
DspSongActionHook g_songAction = nullptr;
uint8_t g_outputMode = 0;

uint8_t TempoRow(uint8_t midiSet) { return midiSet == 255 ? 8 : (midiSet > 8 ? 8 : midiSet); }

void WheelRemove(uint32_t v, uint8_t kind) {
  SynthVoice& s = g_voices[v];
  const uint8_t slot = s.wheelSlot[kind];
  if (slot == kNone) return;
  uint8_t* link = &g_wheel[slot][kind];
  while (*link != kNone && *link != v) link = &g_voices[*link].wheelNext[kind];
  if (*link == v) *link = s.wheelNext[kind];
  s.wheelSlot[kind] = kNone;
  s.wheelNext[kind] = kNone;
}

void RunDoneAction(uint8_t action, uint32_t song) {
  if (action != 0 && g_songAction) g_songAction(action, song);
}

void StepFades() {
  for (uint32_t g = 0; g < 32; ++g) {
    VolumeGroup& vg = g_groups[g];
    if (g_fadeMask & (1u << g)) {
      vg.value = vg.target - (vg.target - vg.start) * vg.remaining;
      vg.remaining -= vg.step;
      // Within half a step of the end counts as the end: the float steps do not sum to 1 exactly.
      if (vg.remaining <= vg.step * 0.5f) {
        vg.value = vg.target;
        g_fadeMask &= ~(1u << g);
        RunDoneAction(vg.doneAction, vg.doneArg);
      }
    }
    if (g_fade2Mask & (1u << g)) {
      vg.value2 = vg.target2 - (vg.target2 - vg.start2) * vg.remaining2;
      vg.remaining2 -= vg.step2;
      if (vg.remaining2 <= vg.step2 * 0.5f) {
        vg.value2 = vg.target2;
        g_fade2Mask &= ~(1u << g);
      }
    }
  }
}

bool Selected(uint32_t g, uint8_t selector) {
  const uint8_t kind = g_groups[g].kind;
  switch (selector) {
    case 250: return kind == 2;
    case 251: return kind == 3;
    case 252: return kind == 2 || kind == 3;
    case 253: return kind == 0;
    case 254: return kind == 1;
    case 255: return kind == 0 || kind == 1;
    default: return g == selector;
  }
}

// The aux processors that listen to a channel get their four parameters once a frame.
void SendAuxParameters() {
  for (uint8_t studio = 0; studio < kDspMaxStudios; ++studio) {
    DspStudio& st = g_dspStudios[studio];
    for (bool busB : {false, true}) {
      const DspAuxRoute& r = busB ? st.routeB : st.routeA;
      if (r.channel == 255 || !r.processor) continue;
      uint16_t values[4];
      for (uint8_t k = 0; k < 4; ++k) values[k] = ReadStudioAuxInput(studio, k, busB, r.channel, r.song);
      r.processor(1, values, r.user);
    }
  }
}

bool Sounding(uint32_t v) { return g_voices[v].macroBase != nullptr || dspVoiceIsActive(v); }

int16_t SineOver(uint32_t phase, uint32_t period) {
  const uint32_t per256 = std::max<uint32_t>(period / 256, 1);
  return SineLookup((phase % period) * 16 / per256);
}

void StepRamp(SynthVoice& s, SynthVoice::Ramp& r, int32_t& current, uint64_t e) {
  if (current == r.target) return;
  r.timeLeft -= static_cast<int64_t>(e);
  if (r.timeLeft <= 0) {
    r.timeLeft = 0;
    current = r.target;
  } else {
    current = static_cast<int32_t>(std::clamp<int64_t>(r.target - (r.timeLeft / 256) * r.step, 0, 0x7F0000));
  }
  s.flags |= kVfPanChanged;
}

void ModulationUpdate(uint32_t v) {
  SynthVoice& s = g_voices[v];
  const uint64_t e = g_clock - s.lastModulationTime;
  s.lastModulationTime = g_clock;
  for (SynthVoice::Lfo& l : s.lfos) {
    if (l.period == 0) continue;
    l.phase += static_cast<uint32_t>(e);
    l.value = SineOver(l.phase, l.period);
    if (l.value != l.last) {
      l.last = l.value;
      if (l.feedsInput) {
        l.feedsInput = false;
        s.inputDirty = 0x7FFF;
      }
    }
  }
  if ((s.flags & kVfVibrato) && s.vibratoPeriod != 0) {
    s.vibratoPhase += static_cast<uint32_t>(e);
    s.vibratoOutput = SineOver(s.vibratoPhase, s.vibratoPeriod);
  }
  for (SynthVoice::Sweep& w : s.sweeps) {
    if (w.period == 0) continue;
    w.remaining -= static_cast<int32_t>((e << 4) & 0x0FFFFFF0);
    if (w.remaining < 1) {
      w.remaining = static_cast<int32_t>(w.period) << 16;
      w.value = 0;
    } else {
      w.value += static_cast<int32_t>(e & 0x0FFFFFFF) * (w.step >> 12);
    }
  }
  StepRamp(s, s.panRamp[0], s.pan, e);
  StepRamp(s, s.panRamp[1], s.surroundPan, e);
  if ((s.flags & kVfPitchEnvelope) && dspEnvelopeStepMany(s.pitchEnvelope, 15)) s.flags &= ~kVfPitchEnvelope;
  if (s.sampleInfo != 0xFFFFFFFF) {
    int32_t m = (static_cast<int32_t>(s.key) << 16) + s.fineTune * 65536 / 100;
    if (s.midiChannel != kNone) s.lastPitchWheel = ReadVoiceInput(v, kInPitchWheel);
    const int32_t w = s.lastPitchWheel;
    if (w != 8192) m += (w * 8 - 0x10000) * (w < 8192 ? s.bendDown : s.bendUp);
    if (s.flags & kVfVibrato) {
      const int32_t mod = s.midiChannel != kNone ? ReadVoiceInput(v, kInModulation) / 128 : 0;
      const int32_t out = s.vibratoOutput;
      const int64_t range = s.vibratoKeyRange * 256 + (s.vibratoCents * 335552 >> 17) + (s.vibratoDepth * mod >> 7);
      const int64_t swing = (s.flags & kVfVibratoWheel) ? mod * out >> 7 : out;
      m += static_cast<int32_t>(range * swing >> 4);
    }
    if (s.midiChannel != kNone) {
      const uint16_t c = GetMidiController(65, s.midiChannel, s.midiSet);
      if (c != s.portamentoSwitch || ((s.flags & kVfLegato) && !(s.flags & kVfPortamentoChecked))) {
        if (c > 8064) {
          if (!(s.flags & kVfPortamento)) dspGlideReset(v);
          s.flags |= kVfPortamento;
        } else {
          s.flags &= ~kVfPortamento;
        }
        s.flags |= kVfPortamentoChecked;
        s.portamentoSwitch = c;
      }
    }
    s.glide.enabled = (s.flags & kVfPortamento) != 0;
    m = PortamentoStep(s.glide, m, static_cast<uint32_t>(e));
    if (s.flags & kVfPitchEnvelope) m += s.pitchEnvelopeDepth * (s.pitchEnvelope.level >> 16) >> 7;
    uint32_t step = PitchStep(s.sampleInfo, static_cast<uint32_t>(std::max(m, 0)));
    step = static_cast<uint32_t>(std::max<int64_t>(int64_t{step} + s.sweeps[0].value + s.sweeps[1].value, 0));
    const uint32_t doppler = ReadVoiceInput(v, kInDoppler);
    dspVoiceSetPitch(v, static_cast<uint32_t>((static_cast<uint64_t>(step >> 16) * doppler) >> 13));
  }
  RefreshChangedVoice(v);
  dspQueueVoiceUpdate(v, 0, 3840);
}

void EventUpdate(uint32_t v) {
  SynthVoice& s = g_voices[v];
  SustainChangedOnVoice(v, ReadVoiceInput(v, kInSustain) > 8064);
  if (s.flags & kVfSampleStarted) {
    s.flags = (s.flags | kVfSampleRunning) & ~kVfSampleStarted;
    dspVoiceAssignStudio(v, s.studio);
  }
  if ((s.flags & kVfSampleRunning) && (s.flags & kVfKeyOffSample) && !(s.flags & kVfPedal)) {
    s.flags &= ~(kVfSampleRunning | kVfKeyOffSample);
    dspVoiceKeyOff(v);
    if ((s.flags & kVfPitchEnvelope) && dspEnvelopeKeyOff(s.pitchEnvelope)) s.flags &= ~kVfPitchEnvelope;
  }
  RefreshChangedVoice(v);
}

void ApplyFilter(uint32_t v) {
  SynthVoice& s = g_voices[v];
  if (ReadVoiceInput(v, kInFilterSwitch) < 8192) {
    dspVoiceSetFilter(v, false, 0, 0);
    return;
  }
  const float cutoff = static_cast<float>(ReadVoiceInput(v, kInFilterCutoff)) / 16383.0f;
  const auto hz = static_cast<uint32_t>(static_cast<float>(s.cutoffLow) +
                                        static_cast<float>(static_cast<int64_t>(s.cutoffHigh) - s.cutoffLow) * (1.0f - cutoff));
  int16_t a = 0, b = 0;
  dspLowpassCoefficients(hz, &a, &b);
  dspVoiceSetFilter(v, true, a, b);
}

void MixUpdate(uint32_t v) {
  SynthVoice& s = g_voices[v];
  const uint64_t e = g_clock - s.lastMixTime;
  s.lastMixTime = g_clock;
  bool changed = (s.flags & kVfVolumeChanged) != 0;
  s.flags &= ~kVfVolumeChanged;
  if (s.flags & kVfVolumeFade) {
    s.fadeValue += static_cast<int32_t>(e >> 8) * s.fadeStep;
    const bool reached = s.fadeStep >= 0 ? s.fadeValue >= s.fadeTarget : s.fadeValue <= s.fadeTarget;
    if (reached) {
      s.fadeValue = s.fadeTarget;
      s.flags &= ~kVfVolumeFade;
    }
    s.volume = s.fadeValue;
    changed = true;
  }
  const VolumeGroup& group = g_groups[s.volumeGroup & 31];
  float d = group.value2 * group.value * g_groups[s.effect ? 22 : 21].value;
  if (s.track < 64) d = d * static_cast<float>(g_trackVolumes[s.track]) / 127.0f;
  if (d != s.lastGroupVolume) {
    s.lastGroupVolume = d;
    changed = true;
  }
  float f = static_cast<float>(s.volume) / static_cast<float>(0x7F0000);
  if (s.tremoloDepth != 0 || s.tremoloScale != 0) {
    const float mod = ReadVoiceInput(v, kInModulation), trem = ReadVoiceInput(v, kInTremolo);
    const float j = s.tremoloDepth * (1.0f - (4096.0f - s.tremoloScale) * mod / (16383.0f * 4096.0f)) / 4096.0f;
    s.tremoloGain = s.tremoloGain < j ? std::min(s.tremoloGain + 0.2f, j) : std::max(s.tremoloGain - 0.2f, j);
    changed = true;
    f *= 1.0f - (8192.0f - static_cast<float>((16384 - static_cast<int32_t>(trem)) >> 1)) / 8192.0f * (1.0f - s.tremoloGain);
  }
  bool apply = false;
  if (g_outputMode & 1) {
    if (s.flags & kVfPanChanged) changed = true;
    s.flags &= ~kVfPanChanged;
    s.outputPan = 0x400000;
    s.outputSurround = 0;
  } else if ((s.flags & kVfPanChanged) || VoiceInputDirty(v, kInPan) || VoiceInputDirty(v, kInSurround)) {
    s.flags &= ~kVfPanChanged;
    s.outputPan = std::clamp(s.pan + ReadVoiceInput(v, kInPan) * 512 - 0x400000, 0, 0x7F0000);
    const int32_t surround = std::min(s.surroundPan + ReadVoiceInput(v, kInSurround) * 512, 0x7F0000);
    s.outputSurround = (g_outputMode & 2) ? surround : 0;
    apply = true;
  } else if (!(g_outputMode & 2)) {
    s.outputSurround = 0;
  }
  for (uint8_t input : {kInVolume, kInPreAuxA, kInAuxA, kInPreAuxB, kInAuxB}) apply = apply || VoiceInputDirty(v, input);
  const bool filterDirty = VoiceInputDirty(v, kInFilterSwitch) || VoiceInputDirty(v, kInFilterCutoff);
  if (apply || changed) {
    const float vol = static_cast<float>(ReadVoiceInput(v, kInVolume));
    const float l = d * f * vol / 16383.0f;
    s.lastVolume = static_cast<uint32_t>(0x7FFF * l);
    const float auxA = s.sendScale[1] / 127.0f + ReadVoiceInput(v, kInPreAuxA) * f / 16383.0f +
                       ReadVoiceInput(v, kInAuxA) * l / 16383.0f * s.sendScale[0] / 127.0f;
    const float auxB = ReadVoiceInput(v, kInPreAuxB) * f / 16383.0f + ReadVoiceInput(v, kInAuxB) * l / 16383.0f;
    dspVoiceSetVolumes(v, s.modeByte, l, static_cast<uint32_t>(s.outputPan), static_cast<uint32_t>(s.outputSurround),
                       auxA, auxB);
  }
  if (filterDirty) ApplyFilter(v);
  if (s.age != 0) {
    const uint64_t drop = static_cast<uint64_t>(s.ageStep) * e;
    s.age = drop >= s.age ? 0 : s.age - static_cast<uint32_t>(drop);
    dspHandPriorityWord(v);
  }
  RefreshChangedVoice(v);
  dspQueueVoiceUpdate(v, 1, 1280 - static_cast<uint32_t>(g_dspSubFrame) * 256);
}

}  // namespace

SynthVoice* dspSynthVoices() { return g_voices; }

void dspHandPriorityWord(uint32_t v) {
  const SynthVoice& s = g_voices[v];
  dspVoiceSetPriority(v, static_cast<uint32_t>(s.priority) << 24 | s.age >> 15);
}

void dspGlideReset(uint32_t v) {
  SynthVoice& s = g_voices[v];
  if (s.flags & kVfLegato) return;
  s.glide.elapsed = (s.portamentoType != 1 || (s.flags & kVfPortamentoChecked)) ? s.glide.time : 0;
  s.glide.current = static_cast<int32_t>(s.lastKey) << 16;
}
uint8_t dspOutputMode() { return g_outputMode; }

void dspSetOutputMode(uint8_t bits) {
  if (bits == g_outputMode) return;
  g_outputMode = bits;
  for (uint32_t v = 0; v < g_voiceCount; ++v) g_voices[v].flags |= kVfVolumeChanged | kVfPanChanged;
}
uint32_t dspSynthVoiceCount() { return g_voiceCount; }
uint64_t dspSynthClock() { return g_clock; }
VolumeGroup* dspVolumeGroups() { return g_groups; }
void dspSetSongActionHook(DspSongActionHook hook) { g_songAction = hook; }

bool dspSynthInit(uint32_t rate, uint32_t voices) {
  dspSynthFree();
  voices = std::min<uint32_t>(voices, kDspMaxVoices);
  void* memory = AllocSynthMemory(sizeof(SynthVoice) * (voices == 0 ? 1 : voices));
  if (!memory) return false;
  g_voices = static_cast<SynthVoice*>(memory);
  for (uint32_t v = 0; v < voices; ++v) new (&g_voices[v]) SynthVoice();
  g_voiceCount = voices;
  g_clock = 0;
  g_outputRate = rate;
  std::memset(g_tempo, 0, sizeof g_tempo);
  g_tempo[8][0] = 120 * 0x3000 / 240;
  for (uint32_t g = 0; g < 32; ++g) {
    g_groups[g] = VolumeGroup{};
    g_groups[g].value = (g == 21 || g == 22) ? 1.0f : 0.0f;
    g_groups[g].value2 = 1.0f;
    g_groups[g].kind = g <= 22 ? 4 : (g == 31 ? 1 : 0);
  }
  g_fadeMask = g_fade2Mask = 0;
  std::fill(std::begin(g_trackVolumes), std::end(g_trackVolumes), uint8_t{127});
  std::memset(g_wheel, kNone, sizeof g_wheel);
  g_wheelSlot = 0;
  ResetStudioInputs();
  for (DspStudio& st : g_dspStudios) st.routeA = st.routeB = DspAuxRoute();
  ResetMacroSystem();
  ResetVoicePool();
  SetMacroMessageCallback(nullptr);
  dspSetVoiceEventCallback(dspVoiceEvent);
  return true;
}

void dspSynthFree() {
  if (g_voices) FreeSynthMemory(g_voices);
  g_voices = nullptr;
  g_voiceCount = 0;
}

void dspSynthTick(uint32_t ticks) {
  if (g_dspSamplesPerMs == 0 || g_voiceCount == 0) return;
  RunMacroHandler(256);
  static constexpr uint8_t kOrder[3] = {0, 2, 1};
  for (uint8_t kind : kOrder) {
    uint8_t v = g_wheel[g_wheelSlot][kind];
    g_wheel[g_wheelSlot][kind] = kNone;
    while (v != kNone) {
      SynthVoice& s = g_voices[v];
      const uint8_t next = s.wheelNext[kind];
      s.wheelSlot[kind] = kNone;
      s.wheelNext[kind] = kNone;
      if (s.reserved == 0 && Sounding(v)) {
        if (kind == 0) ModulationUpdate(v);
        else if (kind == 1) MixUpdate(v);
        else EventUpdate(v);
      }
      v = next;
    }
  }
  g_wheelSlot = (g_wheelSlot + 1) % kWheelSlots;
  if (g_dspSubFrame == 0) {
    StepFades();
    SendAuxParameters();
  }
  g_clock += ticks;
}

void dspSetTempo(uint32_t bpm, uint8_t midiSet, uint8_t channel) { g_tempo[TempoRow(midiSet)][channel & 15] = bpm * 0x3000 / 240; }
uint32_t dspTempoWord(uint8_t midiSet, uint8_t channel) { return g_tempo[TempoRow(midiSet)][channel & 15]; }

void dspFadeGroups(uint8_t volume, uint32_t timeMs, uint8_t selector, uint8_t doneAction, uint32_t doneArg) {
  const float x = std::min<uint8_t>(volume, 127) / 127.0f;
  const uint64_t time = static_cast<uint64_t>(timeMs) << 8;
  const bool single = selector < 32;
  for (uint32_t g = 0; g < 32; ++g) {
    if (!Selected(g, selector)) continue;
    VolumeGroup& vg = g_groups[g];
    vg.doneAction = single ? doneAction : 0;
    vg.doneArg = doneArg;
    if (time == 0) {
      vg.value = vg.target = x;
      g_fadeMask &= ~(1u << g);
      if (single && doneArg != 0xFFFFFFFF) RunDoneAction(doneAction, doneArg);
    } else {
      vg.target = x;
      vg.start = vg.value;
      vg.remaining = 1.0f;
      vg.step = 1280.0f / static_cast<float>(time);
      g_fadeMask |= 1u << g;
    }
  }
}

void dspFadeGroups2(uint8_t volume, uint32_t timeMs, uint8_t selector) {
  const float x = std::min<uint8_t>(volume, 127) / 127.0f;
  const uint64_t time = static_cast<uint64_t>(std::max<uint32_t>(timeMs, 1)) << 8;
  for (uint32_t g = 0; g < 32; ++g) {
    if (!Selected(g, selector)) continue;
    VolumeGroup& vg = g_groups[g];
    vg.target2 = x;
    vg.start2 = vg.value2;
    vg.remaining2 = 1.0f;
    vg.step2 = 1280.0f / static_cast<float>(time);
    g_fade2Mask |= 1u << g;
  }
}

void dspSetGroupKind(uint8_t group, uint8_t kind) {
  if (dspIsInstalled() && group < 32) g_groups[group].kind = kind;
}

void dspQueueVoiceUpdate(uint32_t v, uint8_t kind, uint32_t delay) {
  if (v >= g_voiceCount || kind > 2) return;
  SynthVoice& s = g_voices[v];
  const auto slot = static_cast<uint8_t>((g_wheelSlot + (delay >> 8)) % kWheelSlots);
  if (s.wheelSlot[kind] == slot) return;
  if (s.wheelSlot[kind] != kNone) {
    if (kind == 2) return;
    WheelRemove(v, kind);
  }
  s.wheelSlot[kind] = slot;
  s.wheelNext[kind] = g_wheel[slot][kind];
  g_wheel[slot][kind] = static_cast<uint8_t>(v);
}

void dspStartVoiceUpdates(uint32_t v) {
  g_voices[v].lastModulationTime = g_voices[v].lastMixTime = g_clock;
  dspQueueVoiceUpdate(v, 0, 0);
  dspQueueVoiceUpdate(v, 1, 0);
}

void dspQueueEventUpdate(uint32_t v) { dspQueueVoiceUpdate(v, 2, 0); }

// ---- Sound starts and chains ------------------------------------------------------------------------

namespace {

uint8_t Clamp7(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 127)); }

uint32_t StartMacroOf(const SoundStart& r, bool newPlaybackId) {
  bool refused = false;
  const uint32_t legato = dspLegatoStart(r.key, r.channel, r.midiSet, newPlaybackId, &refused);
  if (refused) return 0xFFFFFFFF;
  if (legato != 0xFFFFFFFF) return legato;
  return StartMacroVoice(r.soundId, r.priority, r.maxInstances, r.allocKey, r.key, r.volume, r.pan, r.channel,
                         r.midiSet, r.section, r.startStep, r.track, newPlaybackId, r.volumeGroup, r.studio,
                         r.sampleStartFlag);
}

// Walks a chain from its first playback id and sets or clears the reservation marks of its voices.
void MarkChain(uint32_t playbackId, bool reserved) {
  uint32_t id = VoiceOfPlaybackId(playbackId);
  for (uint32_t n = 0; id != 0xFFFFFFFF && n < g_voiceCount; ++n) {
    const uint32_t v = id & 0xFF;
    if (v >= g_voiceCount || g_voices[v].voiceId != id) break;
    g_voices[v].reserved = reserved ? 1 : 0;
    id = g_voices[v].chainNext;
  }
}

// The voice of a playback id, or the voice id itself for a voice started without one.
uint32_t VoiceIdOf(uint32_t started, bool hadNewId) {
  return hadNewId ? VoiceOfPlaybackId(started) : started;
}

uint32_t StartByKind(const SoundStart& r, bool newPlaybackId, int depth);

uint32_t StartLayerAt(const SoundStart& r, bool newPlaybackId, int depth) {
  uint16_t count = 0;
  const auto* entries = static_cast<const uint8_t*>(FindLayer(r.soundId, &count));
  if (!entries || count == 0 || depth > 4) return 0xFFFFFFFF;
  uint32_t first = 0xFFFFFFFF, previousVoiceId = 0xFFFFFFFF;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* e = entries + static_cast<size_t>(i) * 12;
    uint16_t sound;
    int16_t offset;
    std::memcpy(&sound, e, 2);
    std::memcpy(&offset, e + 6, 2);
    const uint8_t key = r.key & 0x7F;
    if (sound == 0xFFFF || key < e[2] || key > e[3] || (sound & 0xC000) == 0xC000) continue;
    SoundStart sub = r;
    sub.soundId = sound;
    sub.key = static_cast<uint8_t>(Clamp7(key + static_cast<int8_t>(e[4])) | (r.key & 0x80));
    sub.pan = (e[8] & 0x80) ? 128 : Clamp7(e[8] + r.pan - 64);
    sub.priority = static_cast<uint8_t>(std::clamp(r.priority + offset, 0, 255));
    sub.volume = static_cast<uint8_t>(e[5] * r.volume / 127);
    const bool own = first == 0xFFFFFFFF && newPlaybackId;
    const uint32_t started = StartByKind(sub, own, depth + 1);
    if (started == 0xFFFFFFFF) continue;
    const uint32_t voiceId = VoiceIdOf(started, own);
    if (voiceId == 0xFFFFFFFF) continue;
    if (first == 0xFFFFFFFF) {
      first = own ? started : voiceId;
    } else if (previousVoiceId != 0xFFFFFFFF) {
      g_voices[previousVoiceId & 0xFF].chainNext = voiceId;
      g_voices[voiceId & 0xFF].chainPrev = previousVoiceId;
    }
    g_voices[voiceId & 0xFF].reserved = 1;
    previousVoiceId = voiceId;
  }
  return first;
}

uint32_t StartKeymapAt(const SoundStart& r, bool newPlaybackId, int depth) {
  const auto* map = static_cast<const uint8_t*>(FindKeymap(r.soundId));
  if (!map) return 0xFFFFFFFF;
  const uint8_t* e = map + static_cast<size_t>(r.key & 0x7F) * 8;
  uint16_t sound;
  int16_t offset;
  std::memcpy(&sound, e, 2);
  std::memcpy(&offset, e + 4, 2);
  if (sound == 0xFFFF || (sound & 0xC000) == 0x4000 || (sound & 0xC000) == 0xC000) return 0xFFFFFFFF;
  SoundStart sub = r;
  sub.soundId = sound;
  sub.pan = (e[3] & 0x80) ? r.pan : Clamp7(r.pan + e[3] - 64);
  sub.key = static_cast<uint8_t>(Clamp7((r.key & 0x7F) + static_cast<int8_t>(e[2])) | (r.key & 0x80));
  sub.priority = static_cast<uint8_t>(std::clamp(r.priority + offset, 0, 255));
  if ((sound & 0xC000) == 0x8000) return StartLayerAt(sub, newPlaybackId, depth + 1);
  return StartMacroOf(sub, newPlaybackId);
}

uint32_t StartByKind(const SoundStart& r, bool newPlaybackId, int depth) {
  switch (r.soundId & 0xC000) {
    case 0x0000: return StartMacroOf(r, newPlaybackId);
    case 0x4000: return StartKeymapAt(r, newPlaybackId, depth);
    case 0x8000: return StartLayerAt(r, newPlaybackId, depth);
    default: return 0xFFFFFFFF;
  }
}

}  // namespace

uint8_t g_trackVolumes[64];

uint32_t dspLegatoStart(uint8_t key, uint8_t channel, uint8_t midiSet, bool newPlaybackId, bool* refuse) {
  *refuse = false;
  if (channel == kNone || GetMidiController(65, channel, midiSet) < 8065) return 0xFFFFFFFF;
  key &= 0x7F;
  uint32_t first = kNone, previous = 0xFFFFFFFF, result = 0xFFFFFFFF;
  bool justStarted = false;
  for (uint32_t v = 0; v < g_voiceCount; ++v) {
    SynthVoice& s = g_voices[v];
    const bool started = (s.flags & kVfJustStarted) != 0;
    const uint8_t ch = started ? s.startChannel : s.midiChannel, set = started ? s.startSet : s.midiSet;
    if (s.reserved || s.voiceId == 0xFFFFFFFF || ch != channel || set != midiSet) continue;
    justStarted = justStarted || started;
    if (!(s.flags & kVfSampleRunning) || ((s.flags & kVfKeyOff) && !(s.flags & kVfPedal)) || !dspVoiceIsActive(v)) {
      continue;
    }
    if (first == kNone && started && (s.flags & kVfLegato)) {
      *refuse = true;
      return 0xFFFFFFFF;
    }
    // The glide starts where the voice stands; the voice keeps its transposition.
    s.glide.current = (static_cast<int32_t>(s.key) << 16) + static_cast<int32_t>(s.fineTune * 655.36);
    s.lastKey = static_cast<uint8_t>(s.key);
    s.key = static_cast<uint8_t>(key + (s.key - s.startKey));
    s.startKey = key;
    s.fineTune = 0;
    s.glide.elapsed = 0;
    s.flags |= kVfLegato;
    ReleasePlaybackIds(v);
    if (first == kNone) {
      first = v;
      result = NewPlaybackId(v, newPlaybackId);
    } else {
      g_voices[previous & 0xFF].chainNext = s.voiceId;
      s.chainPrev = previous;
    }
    previous = s.voiceId;
  }
  if (first == kNone) {
    *refuse = justStarted;
    return 0xFFFFFFFF;
  }
  MarkLastStarted(first);
  SetChannelLastKey(channel, midiSet, static_cast<uint8_t>(g_voices[first].key));
  return result;
}

uint32_t dspStartKeymap(const SoundStart& r, bool newPlaybackId) { return StartKeymapAt(r, newPlaybackId, 0); }
uint32_t dspStartLayer(const SoundStart& r, bool newPlaybackId) { return StartLayerAt(r, newPlaybackId, 0); }

uint32_t dspStartSound(const SoundStart& request) {
  SoundStart r = request;
  r.priority = static_cast<uint8_t>(std::clamp(r.priority + r.priorityOffset, 0, 255));
  const uint16_t kind = r.soundId & 0xC000;
  if (kind == 0xC000) return 0xFFFFFFFF;
  if (kind == 0) return StartMacroOf(r, true);
  const uint32_t id = kind == 0x4000 ? dspStartKeymap(r, true) : dspStartLayer(r, true);
  if (id != 0xFFFFFFFF) MarkChain(id, false);
  return id;
}

bool dspIsGroupFading(uint8_t group) {
  return group < 32 && (g_fadeMask & (1u << group)) != 0 && g_groups[group].target < g_groups[group].start;
}

uint32_t dspStartEffect(uint16_t effectId, uint8_t key, uint8_t volume, uint8_t pan, uint8_t studio, bool startFlag) {
  const uint8_t* e = FindEffect(effectId);
  if (!e) return 0xFFFFFFFF;
  SoundStart r;
  std::memcpy(&r.soundId, e + 2, 2);
  r.key = static_cast<uint8_t>((key == 255 ? e[8] : key) | 0x80);
  r.volume = volume == 255 ? e[6] : volume;
  r.pan = pan == 255 ? e[7] : pan;
  r.priority = e[5];
  r.maxInstances = e[4];
  r.allocKey = effectId | 0x80000000u;
  r.volumeGroup = e[9];
  r.studio = studio;
  r.sampleStartFlag = startFlag;
  return dspStartSound(r);
}

bool dspEffectWouldStealItself(uint16_t effectId) {
  const uint8_t* e = FindEffect(effectId);
  uint32_t stolen = 0;
  const uint32_t key = effectId | 0x80000000u;
  return e && StealCandidate(e[5], e[4], key, true, &stolen) && stolen == key;
}

uint16_t dspChannelPriority(uint8_t midiSet, uint8_t channel) { return SongChannelPriority(midiSet, channel); }

bool dspKeyOffSound(uint32_t playbackId) {
  if (!dspIsInstalled()) return false;
  uint32_t id = VoiceOfPlaybackId(playbackId);
  bool any = false;
  for (uint32_t n = 0; id != 0xFFFFFFFF && n < g_voiceCount; ++n) {
    const uint32_t v = id & 0xFF;
    if (v >= g_voiceCount || g_voices[v].voiceId != id) break;
    id = g_voices[v].chainNext;
    KeyOffVoice(v);
    any = true;
  }
  return any;
}

void dspVoiceEvent(uint32_t kind, uint32_t voiceId) {
  const uint32_t v = voiceId & 0xFF;
  if (v >= g_voiceCount) return;
  switch (kind) {
    case 0:
      if (g_voices[v].reserved == 0) EndStreamOfVoice(voiceId);
      if (g_voices[v].voiceId == voiceId) SampleEndedOnVoice(v);
      break;
    case 1: KillVoice(v); break;
    case 3: EndStreamOfVoice(voiceId); break;
    default: break;
  }
}
