// Hardware voices: the voice table and studio buses, the controls the synth records per
// sub-frame, and the voice envelope.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "musyx/dsp_internal.hpp"
#include "musyx/musyx_hw.hpp"
#include "musyx/synth_math.hpp"

// Frame state, under the library lock.
uint8_t g_dspSubFrame = 0;
uint8_t g_dspMainIndex = 0;
uint8_t g_dspAuxIndex = 0;
DspVoice* g_dspVoices = nullptr;
uint32_t g_dspVoiceCount = 0;
DspStudio g_dspStudios[kDspMaxStudios];
uint32_t g_dspStudioCount = 0;
uint32_t g_dspSamplesPerMs = 0;
DspRenderState* g_dspRender = nullptr;
DspVoiceEventCallback g_dspVoiceEvent = nullptr;

namespace {

constexpr size_t kStudioBusBytes = 8 * 3 * kDspFrameSamples * sizeof(int32_t);  // 15,360
static_assert(kStudioBusBytes == 15360);

void* DefaultAlloc(size_t size) { return std::calloc(1, size); }
SoundAllocHook g_alloc = DefaultAlloc;
SoundFreeHook g_free = std::free;
int32_t* g_busBlocks[kDspMaxStudios] = {};

struct DecibelTables {
  uint16_t toAmplitude[194];
  uint8_t toDecibel[1024];
  DecibelTables() {
    // Whole amplitudes of 32767 x 10^(-k/40); a value within a thousandth below the next whole
    // number counts as that number (entry 43, 2756.9995, holds 2757).
    for (int k = 0; k < 193; ++k) {
      toAmplitude[k] = static_cast<uint16_t>(std::floor(32767.0 * std::pow(10.0, -k / 40.0) + 1e-3));
    }
    toAmplitude[193] = 0;
    toDecibel[0] = 193;
    for (int i = 1; i < 1024; ++i) {
      const double v = -40.0 * std::log10(i / 1023.0);
      const double whole = std::floor(v);
      toDecibel[i] = static_cast<uint8_t>(whole + (v - whole >= 0.497 ? 1 : 0));
    }
  }
};
const DecibelTables& Db() {
  static const DecibelTables t;
  return t;
}

bool LogVoicesOn() {
  static const bool on = std::getenv("ZK_LOG_VOICES") != nullptr;
  return on;
}

}  // namespace

bool dspLogVoices() { return LogVoicesOn(); }

uint16_t dspDecibelToAmplitude(int k) { return Db().toAmplitude[k < 0 ? 0 : (k > 193 ? 193 : k)]; }
uint8_t dspAmplitudeToDecibel(int i) { return Db().toDecibel[i < 0 ? 0 : (i > 1023 ? 1023 : i)]; }
int dspDecibelIndex(int32_t dbLevel) {
  const int idx = 193 - static_cast<int>((static_cast<int64_t>(dbLevel) + 0x8000) >> 16);
  return idx < 0 ? 0 : (idx > 193 ? 193 : idx);
}

// ---- Allocation hooks and tables ----------------------------------------------------------------

void mxSetAllocator(SoundAllocHook alloc, SoundFreeHook free) {
  g_alloc = alloc ? alloc : DefaultAlloc;
  g_free = free ? free : std::free;
}
void* AllocSynthMemory(size_t size) { return g_alloc(size); }
void* AllocVoiceMemory(size_t size) { return g_alloc(size); }
void FreeSynthMemory(void* ptr) {
  if (ptr) g_free(ptr);
}

bool dspTablesInit(uint32_t voices, uint32_t studios, uint32_t studio0Type) {
  voices = voices > kDspMaxVoices ? kDspMaxVoices : voices;
  studios = studios == 0 ? 1 : (studios > kDspMaxStudios ? kDspMaxStudios : studios);
  void* voiceMem = AllocVoiceMemory(sizeof(DspVoice) * (voices ? voices : 1));
  void* renderMem = AllocVoiceMemory(sizeof(DspRenderState) * (voices ? voices : 1));
  bool ok = voiceMem && renderMem;
  for (uint32_t s = 0; s < studios && ok; ++s) {
    g_busBlocks[s] = static_cast<int32_t*>(AllocSynthMemory(kStudioBusBytes));
    ok = g_busBlocks[s] != nullptr;
  }
  if (!ok) {
    FreeSynthMemory(voiceMem);
    FreeSynthMemory(renderMem);
    for (auto& block : g_busBlocks) {
      FreeSynthMemory(block);
      block = nullptr;
    }
    return false;
  }
  g_dspVoices = static_cast<DspVoice*>(voiceMem);
  for (uint32_t v = 0; v < voices; ++v) new (&g_dspVoices[v]) DspVoice();
  g_dspRender = static_cast<DspRenderState*>(renderMem);
  std::memset(g_dspRender, 0, sizeof(DspRenderState) * (voices ? voices : 1));
  g_dspVoiceCount = voices;
  g_dspStudioCount = studios;
  for (uint32_t s = 0; s < kDspMaxStudios; ++s) {
    g_dspStudios[s] = DspStudio();
    if (s < studios) {
      std::memset(g_busBlocks[s], 0, kStudioBusBytes);
      for (int b = 0; b < 8; ++b) g_dspStudios[s].buffers[b] = g_busBlocks[s] + b * 3 * kDspFrameSamples;
    }
  }
  dspStudioActivate(0, true, studio0Type);
  return true;
}

void dspTablesFree() {
  FreeSynthMemory(g_dspVoices);
  FreeSynthMemory(g_dspRender);
  g_dspVoices = nullptr;
  g_dspRender = nullptr;
  g_dspVoiceCount = 0;
  for (auto& block : g_busBlocks) {
    FreeSynthMemory(block);
    block = nullptr;
  }
  for (auto& studio : g_dspStudios) studio = DspStudio();
  g_dspStudioCount = 0;
}

// ---- Studio voice lists -------------------------------------------------------------------------

void dspLinkVoice(DspVoice& voice, uint8_t studio) {
  DspStudio& st = g_dspStudios[studio];
  voice.prev = nullptr;
  voice.next = st.voices;
  if (st.voices) st.voices->prev = &voice;
  st.voices = &voice;
  voice.studio = studio;
}

void dspUnlinkVoice(DspVoice& voice) {
  DspStudio& st = g_dspStudios[voice.studio];
  if (voice.prev) voice.prev->next = voice.next;
  else if (st.voices == &voice) st.voices = voice.next;
  if (voice.next) voice.next->prev = voice.prev;
  voice.next = voice.prev = nullptr;
}

// ---- Voice operations ---------------------------------------------------------------------------

void dspVoiceSetPriority(uint32_t v, uint32_t priorityWord) {
  if (v < g_dspVoiceCount) g_dspVoices[v].priorityWord = priorityWord;
}

void dspVoiceStart(uint32_t v, uint16_t sampleId, const DspSampleInfo& info, bool resetEnvelope, uint32_t priorityWord,
                   uint32_t voiceId, bool, bool keepPanWide) {
  DspVoice& voice = g_dspVoices[v];
  voice.priorityWord = priorityWord;
  uint32_t stop = 0;
  for (int k = 0; k <= g_dspSubFrame && k < kDspSubFrames; ++k) {
    stop |= voice.changeWords[k] & kDspChangeStop;
    voice.changeWords[k] = 0;
  }
  voice.changeWords[0] = stop;
  voice.voiceId = voiceId;
  voice.sampleId = sampleId;
  voice.sample = info;
  if (resetEnvelope) {
    voice.envelope = DspEnvelope();
    voice.envelope.sustain = 0x7fff;
  }
  voice.lastPitchSlot = 0xFF;
  voice.mainSet = voice.auxASet = voice.auxBSet = 0xFF;
  if (!keepPanWide) voice.narrowPan = 1;
  if (LogVoicesOn()) std::fprintf(stderr, "[voicestart] v=%u smp=%u soundId=%u\n", v, sampleId, voiceId);
}

void dspVoiceAssignStudio(uint32_t v, uint8_t studio) {
  DspVoice& voice = g_dspVoices[v];
  voice.startSubFrame = g_dspSubFrame;
  if (voice.state != 0) {
    dspUnlinkVoice(voice);
    voice.changeWords[0] |= kDspChangeStop;
  }
  voice.stopping = 0;
  dspLinkVoice(voice, studio);
  voice.stopAtStart = 0;
  voice.state = 1;
}

void dspVoiceStop(uint32_t v) {
  DspVoice& voice = g_dspVoices[v];
  if (g_dspSubFrame == 0 && voice.state == 1) voice.stopAtStart = 1;
  voice.changeWords[g_dspSubFrame] |= kDspChangeStop;
}

void dspVoiceKeyOff(uint32_t v) { g_dspVoices[v].changeWords[g_dspSubFrame] |= kDspChangeKeyOff; }

void dspVoiceSetPitch(uint32_t v, uint32_t pitch) {
  DspVoice& voice = g_dspVoices[v];
  const uint32_t value = (pitch > 0x3fff ? 0x3fff : pitch) << 4;
  if (voice.lastPitchSlot != 0xFF && voice.subFramePitch[voice.lastPitchSlot] == value) return;
  voice.subFramePitch[g_dspSubFrame] = value;
  voice.changeWords[g_dspSubFrame] |= kDspChangePitch;
  voice.lastPitchSlot = g_dspSubFrame;
}

void dspVoiceSetVolumes(uint32_t v, uint8_t table, float volume, uint32_t pan, uint32_t span, float auxA, float auxB) {
  if (v >= g_dspVoiceCount) return;
  DspVoice& voice = g_dspVoices[v];
  float gains[9];
  ComputePanGains(table, gains, volume > 1.0f ? 1.0f : volume, pan, span, auxA > 1.0f ? 1.0f : auxA,
                  auxB > 1.0f ? 1.0f : auxB, voice.narrowPan != 0, g_dspStudios[voice.studio].type == 1);
  uint8_t* markers[3] = {&voice.mainSet, &voice.auxASet, &voice.auxBSet};
  for (int bus = 0; bus < 3; ++bus) {
    int16_t values[3];
    bool differs = false;
    for (int c = 0; c < 3; ++c) {
      values[c] = static_cast<int16_t>(static_cast<int32_t>(gains[bus * 3 + c] * 32767.0f));
      differs |= values[c] != voice.targetVolume[bus * 3 + c];
    }
    if (*markers[bus] == 0xFF || differs) {
      std::memcpy(&voice.targetVolume[bus * 3], values, sizeof values);
      *markers[bus] = 0;
    }
  }
}

void dspVoiceSetEnvelope(uint32_t v, const void* params, uint8_t kind) {
  if (dspEnvelopeFromParams(g_dspVoices[v].envelope, params, kind)) g_dspVoices[v].changeWords[0] |= kDspChangeEnvelope;
}

bool dspEnvelopeFromParams(DspEnvelope& env, const void* params, uint8_t kind) {
  uint16_t w[6];
  std::memcpy(w, params, kind == 0 ? 8 : 12);
  switch (kind) {
    case 0:
      env.mode = 0;
      env.attack = w[0];
      env.decay = w[1];
      env.sustain = static_cast<uint16_t>(w[2] * 8u > 0x7fff ? 0x7fff : w[2] * 8u);
      env.release = w[3];
      break;
    case 1: {
      int32_t attackCents, decayCents;
      std::memcpy(&attackCents, params, 4);
      std::memcpy(&decayCents, static_cast<const uint8_t*>(params) + 4, 4);
      auto ms = [](int32_t cents) {
        return static_cast<uint16_t>(static_cast<int64_t>(std::exp2(cents / (1200.0 * 65536.0)) * 1000.0));
      };
      env.mode = 1;
      env.attack = ms(attackCents);
      env.decay = ms(decayCents);
      env.sustain = static_cast<uint16_t>(193 - dspAmplitudeToDecibel(std::min<int>(w[4] >> 2, 1023)));
      env.release = w[5];
      break;
    }
    case 2:
      env.mode = 1;
      env.attack = w[0];
      env.decay = w[2];
      env.sustain = w[4];
      env.release = w[5];
      break;
    default:
      return false;
  }
  return true;
}

void dspVoiceSetFilter(uint32_t v, bool on, int16_t a, int16_t b) {
  DspVoice& voice = g_dspVoices[v];
  if (on) {
    voice.filterOn = 1;
    voice.filterA = a;
    voice.filterB = b;
  } else if (voice.filterOn) {
    voice.filterOn = 0;
  }
}

void dspLowpassCoefficients(uint32_t cutoffHz, int16_t* a, int16_t* b) {
  const double bp = 2.0 - std::cos(2.0 * M_PI * cutoffHz / 32000.0);
  double k = bp > 1.0 ? std::sqrt(bp * bp - 1.0) - bp : -1.0;
  k = k < -1.0 ? -1.0 : (k > 1.0 ? 1.0 : k);
  *a = static_cast<int16_t>(static_cast<int32_t>((1.0 + k) * 0x8000));
  *b = static_cast<int16_t>(static_cast<int32_t>(-k * 0x8000));
}

void dspVoiceMoveToStudio(uint32_t v, uint8_t studio) {
  DspVoice& voice = g_dspVoices[v];
  if (voice.state == 0) return;
  dspUnlinkVoice(voice);
  dspLinkVoice(voice, studio);
}

void dspVoiceUnlink(uint32_t v) {
  DspVoice& voice = g_dspVoices[v];
  if (voice.state != 0) dspUnlinkVoice(voice);
  voice.state = 0;
}

bool dspVoiceIsActive(uint32_t v) { return g_dspVoices[v].state != 0; }
bool dspVoiceIsStarting(uint32_t v) { return g_dspVoices[v].state == 1; }
uint32_t dspVoiceGetVoiceId(uint32_t v) { return g_dspVoices[v].state != 0 ? g_dspVoices[v].voiceId : 0xFFFFFFFFu; }
uint8_t dspVoiceGetFormat(uint32_t v) { return g_dspVoices[v].sample.format; }
uint16_t dspVoiceGetSampleId(uint32_t v) { return g_dspVoices[v].sampleId; }
const uint8_t* dspVoiceGetAdpcmInfo(uint32_t v) { return g_dspVoices[v].sample.adpcm; }
uint32_t dspVoiceGetPosition(uint32_t v) { return g_dspVoices[v].state == 2 ? g_dspVoices[v].position : 0; }
void dspVoiceSetStreamBuffer(uint32_t v, void* buffer, uint32_t size) {
  g_dspVoices[v].externalBuffer = buffer;
  g_dspVoices[v].externalBufferSize = size;
}
bool dspVoiceIsStreamed(uint32_t v) { return g_dspVoices[v].externalBuffer != nullptr; }
void dspSetVoiceEventCallback(DspVoiceEventCallback fn) { g_dspVoiceEvent = fn; }

int dspVoiceListActive(DspActiveVoiceItem* items, int max) {
  if (!g_dspVoices || max <= 0 || !items) return 0;
  int n = 0;
  for (uint32_t v = 0; v < g_dspVoiceCount && n < max; ++v) {
    const DspVoice& voice = g_dspVoices[v];
    if (voice.state == 0) continue;
    DspActiveVoiceItem& it = items[n++];
    it.sampleId = voice.sampleId;
    it.format = voice.sample.format;
    it.loops = voice.sample.loopLength != 0;
    it.length = voice.sample.length;
    it.pitch = voice.pitch ? voice.pitch : voice.subFramePitch[0];
    it.level = g_dspRender[v].rms;
    it.mainLeft = static_cast<uint16_t>(voice.targetVolume[0]);
    it.mainRight = static_cast<uint16_t>(voice.targetVolume[1]);
    it.position = voice.position;
    it.loopLength = voice.sample.loopLength;
  }
  return n;
}

// ---- Envelope -----------------------------------------------------------------------------------

namespace {

bool Finish(DspEnvelope& env) {
  env.level = 0;
  env.delta = 0;
  return true;
}

// The attack rises linearly in amplitude in both modes; false when there is none.
bool EnterAttack(DspEnvelope& env) {
  if (env.attack == 0) return false;
  env.phase = 1;
  env.level = 0;
  env.delta = static_cast<int32_t>(0x7fff0000u / env.attack);
  env.stepsLeft = env.attack;
  return true;
}

bool SustainStep(DspEnvelope& env) {
  if (env.sustain == 0) return Finish(env);
  env.phase = 3;
  env.dbLevel = static_cast<int32_t>(env.sustain) << 16;
  env.level = static_cast<int32_t>(dspDecibelToAmplitude(dspDecibelIndex(env.dbLevel))) << 16;
  env.delta = 0;
  return false;
}

bool NextPhaseLinear(DspEnvelope& env) {
  switch (env.phase) {
    case 0:
      if (EnterAttack(env)) return false;
      [[fallthrough]];
    case 1:
      if (env.decay > 0) {
        env.phase = 2;
        env.level = 0x7fff0000;
        env.delta = -static_cast<int32_t>((static_cast<uint32_t>(0x7fff - env.sustain) << 16) / env.decay);
        env.stepsLeft = env.decay;
        return false;
      }
      [[fallthrough]];
    case 2:
      if (env.sustain > 0) {
        env.phase = 3;
        env.level = static_cast<int32_t>(env.sustain) << 16;
        env.delta = 0;
        return false;
      }
      return Finish(env);
    case 3:
      return false;
    default:
      return Finish(env);
  }
}

bool NextPhaseDecibel(DspEnvelope& env) {
  switch (env.phase) {
    case 0:
      if (EnterAttack(env)) return false;
      [[fallthrough]];
    case 1: {
      const int64_t c = (int64_t{193} << 16) - (int64_t{env.sustain} << 16);
      // 64-bit: c / 193 reaches 65,536, so longer decays overflowed 32 bits.
      const int64_t d = c / 193 * static_cast<int64_t>(env.decay);
      if (d < 0x10000) return SustainStep(env);
      env.stepsLeft = static_cast<uint32_t>(d >> 16);
      env.phase = 2;
      env.level = 0x7fff0000;
      env.dbLevel = 193 << 16;
      env.delta = -static_cast<int32_t>(c / env.stepsLeft);
      return false;
    }
    case 2:
      return SustainStep(env);
    case 3:
      return false;
    default:
      return Finish(env);
  }
}

}  // namespace

bool dspEnvelopeNextPhase(DspEnvelope& env) { return env.mode == 0 ? NextPhaseLinear(env) : NextPhaseDecibel(env); }

bool dspEnvelopeStart(DspEnvelope& env) {
  env.phase = 0;
  return dspEnvelopeNextPhase(env);
}

DspEnvelopeStepResult dspEnvelopeStep(DspEnvelope& env) {
  if (env.phase == 3) return {false, env.level >> 16, 0};
  const int32_t old = env.level;
  int32_t next;
  if (env.mode == 0 || env.phase == 1) {
    next = static_cast<int32_t>(static_cast<int64_t>(env.level) + env.delta);
  } else {
    env.dbLevel += env.delta;
    next = static_cast<int32_t>(dspDecibelToAmplitude(dspDecibelIndex(env.dbLevel))) << 16;
  }
  env.level = next;
  DspEnvelopeStepResult r{false, old >> 16, static_cast<int32_t>((static_cast<int64_t>(next) - old) / (1 << 21))};
  if (env.stepsLeft <= 1) {
    env.stepsLeft = 0;
    r.finished = dspEnvelopeNextPhase(env);
  } else {
    --env.stepsLeft;
  }
  return r;
}

bool dspEnvelopeStepMany(DspEnvelope& env, int steps) {
  if (steps > 15) steps = 15;
  for (int i = 0; i < steps; ++i) {
    if (dspEnvelopeStep(env).finished) return true;
  }
  return false;
}

bool dspEnvelopeRelease(DspEnvelope& env, uint32_t time) {
  const bool inAttack = env.phase == 1;
  env.phase = 4;
  if (env.mode == 0) {
    if (time == 0) {
      env.stepsLeft = 1;
      env.delta = 0;
      return true;
    }
    env.stepsLeft = time;
    env.delta = -(env.level / static_cast<int32_t>(time));
    return false;
  }
  if (inAttack) env.dbLevel = (193 << 16) - (static_cast<int32_t>(dspAmplitudeToDecibel(env.level >> 21)) << 16);
  const int64_t d = static_cast<int64_t>(static_cast<double>(time) * (env.dbLevel * 0.00032383419));
  if (d <= 4095) {
    env.stepsLeft = 1;
    env.level = 0;
    env.dbLevel = 0;
    env.delta = 0;
    return true;
  }
  env.stepsLeft = static_cast<uint32_t>(d >> 12);
  env.delta = -(env.dbLevel / static_cast<int32_t>(env.stepsLeft));
  return false;
}

bool dspEnvelopeKeyOff(DspEnvelope& env) { return dspEnvelopeRelease(env, env.release); }
