// The voice renderer and the frame mix: decode, resample, filter, envelope and ramped channel
// volumes into the studios' buses, studio inputs, aux processors and the final 16-bit frame.
// Runs on the audio thread under the library lock; touches only memory allocated at start-up.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "musyx/dsp_internal.hpp"
#include "musyx/musyx_hw.hpp"

namespace {

int16_t g_taps[128][4];  // built once per process, before the first frame
bool g_tapsBuilt = false;

// Accumulators of the final mix (audio thread only).
int32_t g_accLeft[kDspFrameSamples];
int32_t g_accRight[kDspFrameSamples];
uint32_t g_framesRendered = 0;

inline int32_t Sat32(int64_t x) {
  return x > INT32_MAX ? INT32_MAX : (x < INT32_MIN ? INT32_MIN : static_cast<int32_t>(x));
}
inline int32_t Clamp16(int64_t x) { return x > 32767 ? 32767 : (x < -32768 ? -32768 : static_cast<int32_t>(x)); }

int32_t* Channel(int32_t* bus, int c) { return bus ? bus + c * kDspFrameSamples : nullptr; }

// ---- Decoding -----------------------------------------------------------------------------------

bool IsAdpcm(uint8_t format) { return format == 0 || format == 1 || format == 4 || format == 5; }

uint8_t FrameHeader(const DspSampleInfo& s, uint32_t position) {
  if (!s.data || position >= s.length) return 0;
  return s.data[(position / 14) * 8];
}

int32_t DecodeOne(const DspSampleInfo& s, DspRenderState& r, uint32_t d) {
  switch (s.format) {
    case 2:
    case 6:
      return static_cast<int16_t>((s.data[2 * static_cast<size_t>(d)] << 8) | s.data[2 * static_cast<size_t>(d) + 1]);
    case 3:
      return static_cast<int8_t>(s.data[d]) * 256;
    default:
      return 0;
  }
}

// Decodes `n` ADPCM samples from d, all inside one 14-sample frame.
void DecodeAdpcmRun(const DspSampleInfo& s, DspRenderState& r, uint32_t d, uint32_t n, int32_t* out) {
  const uint32_t frame = d / 14;
  uint32_t offset = d % 14;
  const uint8_t* f = s.data + static_cast<size_t>(frame) * 8;
  if (offset == 0 && !r.useStoredHeader) r.header = f[0];
  r.useStoredHeader = 0;
  int32_t c1 = 0, c2 = 0;
  if (s.adpcm) {
    int16_t a, b;
    const int pair = (r.header >> 4) & 7;
    std::memcpy(&a, s.adpcm + 8 + pair * 4, 2);
    std::memcpy(&b, s.adpcm + 10 + pair * 4, 2);
    c1 = a;
    c2 = b;
  }
  const int scale = r.header & 0xF;
  int32_t h1 = r.hist1, h2 = r.hist2;
  for (uint32_t i = 0; i < n; ++i, ++offset) {
    const uint8_t byte = f[1 + offset / 2];
    int32_t nibble = (offset & 1) ? (byte & 0xF) : (byte >> 4);
    nibble = (nibble ^ 8) - 8;
    const int64_t y = ((int64_t{nibble} << scale) * 2048 + int64_t{c1} * h1 + int64_t{c2} * h2 + 1024) >> 11;
    h2 = h1;
    h1 = Clamp16(y);
    out[i] = h1;
  }
  r.hist1 = static_cast<int16_t>(h1);
  r.hist2 = static_cast<int16_t>(h2);
}

void ReloadLoopContext(const DspSampleInfo& s, DspRenderState& r) {
  if (s.format == 0 || s.format == 1) {
    if (s.adpcm) {
      std::memcpy(&r.hist1, s.adpcm + 6, 2);
      std::memcpy(&r.hist2, s.adpcm + 4, 2);
      r.header = s.adpcm[3];
    } else {
      r.hist1 = r.hist2 = 0;
      r.header = FrameHeader(s, s.loopStart);
    }
    r.useStoredHeader = 1;
  } else if (s.format == 4 || s.format == 5) {
    r.useStoredHeader = 0;
  }
}

// Decodes samples into the ring until it holds `target`; past the end without a loop the ring
// is marked ended and filled with zeros.
void Decode(DspVoice& voice, DspRenderState& r, uint32_t target) {
  const DspSampleInfo& s = voice.sample;
  const uint64_t loopEnd = uint64_t{s.loopStart} + s.loopLength;
  const uint32_t end = (s.loopStart < s.length && s.loopLength > 0 && loopEnd < s.length)
                           ? static_cast<uint32_t>(loopEnd)
                           : s.length;
  const bool validLoop = s.loopLength > 0 && s.loopStart < end && s.loopLength >= end - s.loopStart;
  uint32_t d = r.sourcePosition;
  while (r.count < target) {
    if (d >= end) {
      if (!validLoop) break;
      d = s.loopStart + (d - end) % (end - s.loopStart);
      ReloadLoopContext(s, r);
    }
    if (IsAdpcm(s.format)) {
      // The rest of this 14-sample frame, up to the end and the target, in one run.
      uint32_t run = 14 - d % 14;
      run = run < end - d ? run : end - d;
      run = run < target - r.count ? run : target - r.count;
      DecodeAdpcmRun(s, r, d, run, &r.ring[r.count]);
      r.count += run;
      d += run;
      continue;
    }
    r.ring[r.count++] = DecodeOne(s, r, d);
    ++d;
  }
  if (r.count < target) {
    r.ended = 1;
    std::memset(&r.ring[r.count], 0, (target - r.count) * sizeof(int32_t));
    r.count = target;
  }
  r.sourcePosition = d;
}

// ---- One voice ----------------------------------------------------------------------------------

// Decoder reset of a (re)started voice: start position, ADPCM context, empty ring.
void ResetDecoder(DspVoice& voice, DspRenderState& r) {
  const DspSampleInfo& s = voice.sample;
  uint32_t start = 0;
  if (s.format == 2 || s.format == 3 || s.format == 6) start = s.startOffset;
  if (s.format == 1) {
    const uint64_t rounded = (uint64_t{s.startOffset} + 13) / 14 * 14;
    start = rounded > s.length ? s.length : static_cast<uint32_t>(rounded);
  }
  voice.position = start;
  voice.fraction = 0;
  std::memset(&r, 0, sizeof r);
  r.useStoredHeader = 1;
  if (IsAdpcm(s.format)) r.header = s.adpcm ? s.adpcm[2] : FrameHeader(s, start);
  if (s.format == 1 && s.adpcm) {
    // The context table holds one entry per frame of the sample; a start at or past the end
    // has none (and plays nothing).
    const uint64_t frame = (uint64_t{s.startOffset} + 13) / 14;
    const uint64_t frames = (uint64_t{s.length} + 13) / 14;
    if (frame < frames) {
      const uint8_t* ctx = s.adpcm + 40 + static_cast<size_t>(frame) * 6;
      std::memcpy(&r.hist2, ctx, 2);
      std::memcpy(&r.hist1, ctx + 2, 2);
      r.header = ctx[4];
    }
  }
  r.sourcePosition = start;
}

void StartVoice(DspVoice& voice, DspRenderState& r) {
  std::memcpy(voice.currentVolume, voice.targetVolume, sizeof voice.currentVolume);
  ResetDecoder(voice, r);
  voice.state = 2;
}

void EndVoice(DspVoice& voice) {
  if (g_dspVoiceEvent) g_dspVoiceEvent(0, voice.voiceId);
  dspUnlinkVoice(voice);
  voice.state = 0;
}

// Fills x[32] with the voice's next resampled, filtered, gained samples. Returns true when the
// sample has been played out.
bool Generate(DspVoice& voice, DspRenderState& r, int32_t x[kDspSubFrameSamples], bool& produced) {
  produced = false;
  const DspSampleInfo& s = voice.sample;
  if (voice.state == 0 || !s.data) return false;
  const uint32_t pitch = voice.pitch ? voice.pitch : voice.subFramePitch[0];
  if (pitch == 0) return false;
  produced = true;

  uint32_t need = ((pitch * 32 + 0xffff) >> 16) + 5;
  if (r.count - r.readIndex < need && !r.ended) {
    const uint32_t kept = r.readIndex < 4 ? r.readIndex : 4;
    const uint32_t from = r.readIndex - kept;
    std::memmove(r.ring, r.ring + from, (r.count - from) * sizeof(int32_t));
    r.count -= from;
    r.readIndex = kept;
    need = need + kept > kDspRingSamples ? kDspRingSamples : need + kept;
    Decode(voice, r, need);
  }

  int64_t energy = 0;
  uint32_t phase = r.phase;
  for (int i = 0; i < kDspSubFrameSamples; ++i) {
    phase += pitch;
    while (phase > 0xffff) {
      const int32_t next = r.readIndex < r.count ? r.ring[r.readIndex++] : 0;
      r.history[0] = r.history[1];
      r.history[1] = r.history[2];
      r.history[2] = r.history[3];
      r.history[3] = static_cast<int16_t>(Clamp16(next));
      phase -= 0x10000;
    }
    const int16_t* t = g_taps[phase >> 9];
    const int32_t y = Clamp16((int32_t{t[0]} * r.history[0] + int32_t{t[1]} * r.history[1] +
                               int32_t{t[2]} * r.history[2] + int32_t{t[3]} * r.history[3]) >>
                              15);
    x[i] = y;
    energy += int64_t{y} * y;
  }
  r.phase = phase;
  r.effectivePitch = pitch;
  r.rms = static_cast<int32_t>(std::sqrt(static_cast<double>(energy) / kDspSubFrameSamples));
  if (dspIsSampleMuted(voice.sampleId)) std::memset(x, 0, kDspSubFrameSamples * sizeof(int32_t));
  voice.position = r.sourcePosition;
  voice.fraction = phase;
  const bool playedOut = r.ended && r.readIndex >= r.count;

  if (voice.filterOn) {
    int32_t mem = r.filterMemory;
    for (int i = 0; i < kDspSubFrameSamples; ++i) {
      mem = Sat32((int64_t{voice.filterA} * x[i] + int64_t{voice.filterB} * mem) >> 15);
      x[i] = mem;
    }
    r.filterMemory = mem;
  }
  const float g = (s.format == 4 || s.format == 5) ? dspMusicGain() : dspEffectsGain();
  if (g != 1.0f) {
    for (int i = 0; i < kDspSubFrameSamples; ++i) x[i] = Clamp16(static_cast<int64_t>(static_cast<float>(x[i]) * g));
  }
  return playedOut;
}

void MixChannels(const DspVoice& voice, const int32_t delta[9], int32_t* const buses[9], const int32_t x[32], int m,
                 int32_t level, int32_t levelDelta) {
  int64_t env[kDspSubFrameSamples];
  for (int i = 0; i < kDspSubFrameSamples; ++i) {
    const int32_t e = level + i * levelDelta;
    env[i] = e < 0 ? 0 : (e > 0x7fff ? 0x7fff : e);
  }
  for (int c = 0; c < 9; ++c) {
    int32_t* buf = buses[c];
    if (!buf) continue;
    const int32_t vStart = voice.currentVolume[c] + delta[c] * m;
    if (delta[c] == 0 && vStart == 0) continue;
    buf += m;
    for (int i = 0; i < kDspSubFrameSamples; ++i) {
      const int64_t v = vStart + i * delta[c];
      const int64_t gain = ((v << 17) * env[i]) >> 32;
      const int32_t p = Sat32((int64_t{x[i]} * gain) >> 15);
      buf[i] = Sat32(int64_t{buf[i]} + p);
    }
  }
}

void RenderVoice(DspVoice& voice, DspRenderState& r, int32_t* const buses[9]) {
  if (voice.state == 0) return;
  const bool startedNow = voice.state == 1;
  if (startedNow) {
    if (dspEnvelopeStart(voice.envelope)) {
      EndVoice(voice);
      return;
    }
    StartVoice(voice, r);
  }
  int32_t delta[9];
  for (int c = 0; c < 9; ++c) {
    int32_t d = (voice.targetVolume[c] - voice.currentVolume[c]) / kDspFrameSamples;
    delta[c] = d < -32768 ? -32768 : (d > 32767 ? 32767 : d);
  }
  bool ended = false;
  for (int k = voice.startSubFrame; k < kDspSubFrames && !ended; ++k) {
    const int m = k * kDspSubFrameSamples;
    const uint32_t word = voice.changeWords[k];
    const bool firstRendered = startedNow && k == voice.startSubFrame;
    const bool stop = (word & kDspChangeStop) && !(firstRendered && !voice.stopAtStart);
    bool finished = false;
    if (stop) {
      finished = dspEnvelopeRelease(voice.envelope, 10);
      voice.stopping = 1;
    } else if (!voice.stopping) {
      if (word & kDspChangeKeyOff) finished = dspEnvelopeKeyOff(voice.envelope);
      if (word & kDspChangePitch) voice.pitch = voice.subFramePitch[k];
    }
    if (word & kDspChangeEnvelope) finished = dspEnvelopeStart(voice.envelope);
    if (finished) {
      ended = true;
      break;
    }
    const DspEnvelopeStepResult env = dspEnvelopeStep(voice.envelope);
    int32_t x[kDspSubFrameSamples];
    bool produced = false;
    const bool playedOut = Generate(voice, r, x, produced);
    if (produced) MixChannels(voice, delta, buses, x, m, env.level, env.perSampleDelta);
    if (env.finished || playedOut) ended = true;
  }
  for (int c = 0; c < 9; ++c) voice.currentVolume[c] = static_cast<int16_t>(voice.currentVolume[c] + delta[c] * kDspFrameSamples);
  voice.startSubFrame = 0;
  if (ended) EndVoice(voice);
}

// ---- Buses --------------------------------------------------------------------------------------

void AddScaled(int32_t* dst, const int32_t* src, uint16_t volume) {
  for (int i = 0; i < 3 * kDspFrameSamples; ++i) dst[i] = Sat32(int64_t{dst[i]} + Sat32((int64_t{volume} * src[i]) >> 15));
}

void MixBus(const int32_t* bus, bool surround, bool withSurroundChannel) {
  const int32_t* L = bus;
  const int32_t* R = bus + kDspFrameSamples;
  const int32_t* S = bus + 2 * kDspFrameSamples;
  for (int i = 0; i < kDspFrameSamples; ++i) {
    const int32_t s = surround && withSurroundChannel ? static_cast<int32_t>((int64_t{S[i]} * 11585) >> 14) : 0;
    g_accLeft[i] = Sat32(int64_t{Sat32(int64_t{g_accLeft[i]} + L[i])} + s);
    g_accRight[i] = Sat32(int64_t{Sat32(int64_t{g_accRight[i]} + R[i])} + s);
  }
}

void RunAux(DspAuxProcessor fn, void* user, int32_t* bus) {
  DspAuxBuffers b{bus, bus + kDspFrameSamples, bus + 2 * kDspFrameSamples};
  fn(0, &b, user);
}

}  // namespace

void dspBuildResamplerTable() {
  if (g_tapsBuilt) return;
  double w[512];
  for (int i = 0; i < 512; ++i) {
    const double x = (4.0 * i / 511.0 - 2.0) * 0.5;
    const double s = std::fabs(x) < 1e-12 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
    w[i] = (0.54 - 0.46 * std::cos(2.0 * M_PI * i / 511.0)) * s;
  }
  double norm = 0.0;
  for (int n = 384; n < 512; ++n) {
    const double sum = w[n - 384] + w[n - 256] + w[n - 128] + w[n];
    if (sum > norm) norm = sum;
  }
  if (!(norm > 0.0)) norm = 1.0;
  for (int k = 0; k < 128; ++k) {
    const int n = 511 - k;
    const double t[4] = {w[n - 384], w[n - 256], w[n - 128], w[n]};
    for (int j = 0; j < 4; ++j) {
      long v = std::lround(t[j] / norm * 32767.0);
      if (v < -32767) v = -32768;
      if (v > 32767) v = 32767;
      g_taps[k][j] = static_cast<int16_t>(v);
    }
  }
  g_tapsBuilt = true;
}

const int16_t* dspResamplerTaps(int phase) { return g_taps[phase & 127]; }

void dspDecodeSample(const DspSampleInfo& info, int32_t* out, uint32_t count) {
  DspVoice voice;
  voice.sample = info;
  DspRenderState r;
  ResetDecoder(voice, r);
  for (uint32_t done = 0; done < count;) {
    const uint32_t n = count - done < kDspRingSamples ? count - done : kDspRingSamples;
    r.count = r.readIndex = 0;
    Decode(voice, r, n);
    std::memcpy(out + done, r.ring, n * sizeof(int32_t));
    done += n;
  }
}

void dspMixFrame(int16_t* out) {
  std::memset(g_accLeft, 0, sizeof g_accLeft);
  std::memset(g_accRight, 0, sizeof g_accRight);
  const int main = g_dspMainIndex & 1;
  const int aux = g_dspAuxIndex % 3;
  const int auxPrev = (aux + 2) % 3;
  constexpr size_t kBusBytes = 3 * kDspFrameSamples * sizeof(int32_t);
  for (uint32_t si = 0; si < g_dspStudioCount; ++si) {
    DspStudio& st = g_dspStudios[si];
    if (!st.active) continue;
    int32_t* mainBus = st.buffers[main];
    int32_t* auxA = st.buffers[2 + aux];
    int32_t* auxB = st.buffers[5 + aux];
    if (mainBus) std::memset(mainBus, 0, kBusBytes);
    if (auxA) std::memset(auxA, 0, kBusBytes);
    if (auxB) std::memset(auxB, 0, kBusBytes);

    int32_t* const buses[9] = {Channel(mainBus, 0), Channel(mainBus, 1), Channel(mainBus, 2),
                               Channel(auxA, 0),    Channel(auxA, 1),    Channel(auxA, 2),
                               Channel(auxB, 0),    Channel(auxB, 1),    Channel(auxB, 2)};
    for (DspVoice* voice = st.voices; voice;) {
      DspVoice* next = voice->next;
      RenderVoice(*voice, g_dspRender[voice - g_dspVoices], buses);
      voice = next;
    }

    if (mainBus) {
      for (int i = 0; i < st.inputCount; ++i) {
        const DspStudioInput& in = st.inputs[i];
        if (in.source >= g_dspStudioCount) continue;
        const int32_t* src = g_dspStudios[in.source].buffers[main ^ 1];
        if (!src) continue;
        AddScaled(mainBus, src, in.volume);
        if (auxA) AddScaled(auxA, src, in.auxAVolume);
        if (auxB) AddScaled(auxB, src, in.auxBVolume);
      }
    }
    int32_t* auxAPrev = st.buffers[2 + auxPrev];
    int32_t* auxBPrev = st.buffers[5 + auxPrev];
    if (st.auxA && auxAPrev) RunAux(st.auxA, st.auxAUser, auxAPrev);
    if (st.type == 0 && st.auxB && auxBPrev) RunAux(st.auxB, st.auxBUser, auxBPrev);

    if (st.isMaster) {
      if (mainBus) MixBus(mainBus, st.type != 1, true);
      if (st.auxA && auxAPrev) MixBus(auxAPrev, true, true);
      if (st.type == 1) {
        if (auxB) MixBus(auxB, false, false);
      } else if (st.auxB && auxBPrev) {
        MixBus(auxBPrev, true, true);
      }
    }
  }
  if (dspLogVoices() && ++g_framesRendered % 60 == 0) dspLogVoiceListing();
  if (!out) return;
  for (int i = 0; i < kDspFrameSamples; ++i) {
    out[2 * i] = static_cast<int16_t>(Clamp16(g_accLeft[i]));
    out[2 * i + 1] = static_cast<int16_t>(Clamp16(g_accRight[i]));
  }
}
