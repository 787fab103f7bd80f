// The sound-macro interpreter: the active and timer lists, the per-sub-frame handler, the first
// run of a voice, the 32-command run limit, waits, loops, calls, traps, messages, variables and
// the opcodes. Every command is read through its macro's bounds: a step outside the macro ends
// the voice as the end opcode does. Owned by the holder of the library lock (the audio thread
// during a frame); nothing allocates.

#include <algorithm>
#include <climits>
#include <cstring>

#include "musyx/musyx_data.hpp"
#include "musyx/midi.hpp"
#include "musyx/synth.hpp"
#include "musyx/synth_math.hpp"

namespace {

SynthVoice* g_activeHead = nullptr;
SynthVoice* g_timerHead = nullptr;
uint64_t g_macroTime = 0;
uint32_t g_w0 = 0, g_w1 = 0;  // the running command, rewritable by its handler
int32_t g_globals[16] = {};
MacroMessageCallback g_messageCallback = nullptr;

SynthVoice& V(uint32_t v) { return dspSynthVoices()[v]; }
uint32_t IndexOf(const SynthVoice& s) { return static_cast<uint32_t>(&s - dspSynthVoices()); }

uint8_t A() { return static_cast<uint8_t>(g_w0 >> 8); }
uint8_t B() { return static_cast<uint8_t>(g_w0 >> 16); }
uint8_t C() { return static_cast<uint8_t>(g_w0 >> 24); }
uint16_t W0H() { return static_cast<uint16_t>(g_w0 >> 16); }
uint8_t D() { return static_cast<uint8_t>(g_w1); }
uint8_t E() { return static_cast<uint8_t>(g_w1 >> 8); }
uint8_t F() { return static_cast<uint8_t>(g_w1 >> 16); }
uint8_t G() { return static_cast<uint8_t>(g_w1 >> 24); }
uint16_t W1L() { return static_cast<uint16_t>(g_w1); }
uint16_t W1H() { return static_cast<uint16_t>(g_w1 >> 16); }

void TimerUnlink(SynthVoice& s) {
  if (s.timerPrev) s.timerPrev->timerNext = s.timerNext;
  else if (g_timerHead == &s) g_timerHead = s.timerNext;
  if (s.timerNext) s.timerNext->timerPrev = s.timerPrev;
  s.timerNext = s.timerPrev = nullptr;
}

void ActiveUnlink(SynthVoice& s) {
  if (s.activePrev) s.activePrev->activeNext = s.activeNext;
  else if (g_activeHead == &s) g_activeHead = s.activeNext;
  if (s.activeNext) s.activeNext->activePrev = s.activePrev;
  s.activeNext = s.activePrev = nullptr;
}

void LeaveTimerList(SynthVoice& s, bool quiet) {
  if (s.waitUntil == 0) return;
  if (s.waitUntil != kEndlessWait) TimerUnlink(s);
  if (!quiet) {
    dspQueueVoiceUpdate(IndexOf(s), 0, 0);
    dspQueueVoiceUpdate(IndexOf(s), 1, 0);
  }
  s.waitUntil = 0;
  s.resumeTime = g_macroTime;
  s.flags &= ~(kVfWaitKeyOff | kVfWaitSampleEnd);
}

// Inserted before the first voice whose wait-until is not earlier: of equal times the later
// waiter goes first.
void EnterTimerList(SynthVoice& s) {
  SynthVoice* prev = nullptr;
  SynthVoice* at = g_timerHead;
  while (at && at->waitUntil < s.waitUntil) {
    prev = at;
    at = at->timerNext;
  }
  s.timerPrev = prev;
  s.timerNext = at;
  if (prev) prev->timerNext = &s;
  else g_timerHead = &s;
  if (at) at->timerPrev = &s;
}

bool HardwareIdle(const SynthVoice& s) { return (s.flags & kVfSampleStarted) == 0 && !dspVoiceIsActive(IndexOf(s)); }

// Ends the macro: the voice's ids are released and it returns to the pool.
void EndVoice(SynthVoice& s) {
  const uint32_t v = IndexOf(s);
  ReleasePlaybackIds(v);
  FreeVoice(v);
}

bool JumpTo(SynthVoice& s, uint16_t macro, uint16_t step) {
  uint32_t size = 0;
  const auto* base = static_cast<const uint8_t*>(FindMacro(macro, &size));
  if (!base) return false;
  s.macroBase = base;
  s.macroEnd = base + size;
  s.command = base + static_cast<uint32_t>(step) * 8;
  return true;
}

uint32_t TicksToUnits(const SynthVoice& s, uint32_t ticks) {
  uint32_t tempo = dspTempoWord(s.midiSet, s.section);
  if (tempo == 0) tempo = 1;  // a zero tempo counts as the slowest
  return ((ticks << 16) / tempo) * 1000u >> 5;
}

// The shared timed wait; true when the voice now waits (the run stops).
bool WaitCommand(SynthVoice& s) {
  uint32_t t = W1H();
  if (t == 0) return false;
  if (g_w0 & 0x100) {
    if (s.flags & kVfKeyOff) {
      if (!(s.flags & kVfPedal)) return false;
      s.flags |= kVfKeyOffPending;
    }
    s.flags |= kVfWaitKeyOff;
  } else {
    s.flags &= ~kVfWaitKeyOff;
  }
  if (g_w0 & 0x1000000) {
    if (HardwareIdle(s)) return false;
    s.flags |= kVfWaitSampleEnd;
  } else {
    s.flags &= ~kVfWaitSampleEnd;
  }
  if (g_w0 & 0x10000) {
    t = Random16() % t;
  } else if (t == 0xFFFF) {
    s.waitUntil = kEndlessWait;
    SetMacroState(IndexOf(s), 1);
    return true;
  }
  const bool absolute = (D() & 1) != 0;
  if (E() & 1) s.waitUntil = (absolute ? s.startTime : g_macroTime) + static_cast<uint64_t>(t) * 256;
  else s.waitUntil = (absolute ? s.startTime : s.resumeTime) + TicksToUnits(s, t);
  if (s.waitUntil <= g_macroTime) {
    s.resumeTime = s.waitUntil;
    s.waitUntil = 0;
    return false;
  }
  EnterTimerList(s);
  SetMacroState(IndexOf(s), 1);
  return true;
}

void Loop(SynthVoice& s) {
  if (s.loopCounter == 0) {
    const bool random = (g_w0 & 0x10000) != 0;
    s.loopCounter = random ? (W1H() ? static_cast<uint16_t>(Random16() % W1H()) : 0) : W1H();
    if (s.loopCounter == 0) return;
  } else if (s.loopCounter != 0xFFFF) {
    if (--s.loopCounter == 0) return;
  }
  if ((g_w0 & 0x100) && (s.flags & kVfKeyOff) && !(s.flags & kVfPedal)) {
    s.loopCounter = 0;
    return;
  }
  if ((g_w0 & 0x1000000) && HardwareIdle(s)) {
    s.loopCounter = 0;
    return;
  }
  s.command = s.macroBase + static_cast<uint32_t>(W1L()) * 8;
}

// The channel's last key follows the note of the voice last started on it.
void NoteBookkeeping(SynthVoice& s) {
  const uint32_t v = IndexOf(s);
  if (IsLastStarted(v)) SetChannelLastKey(s.midiChannel, s.midiSet, static_cast<uint8_t>(s.key));
}

uint32_t Be32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Key and fine tune that play the sample at the target rate.
void KeyFromTargetPitch(SynthVoice& s) {
  static constexpr int32_t kSemitones[13] = {4096, 4339, 4597, 4871, 5160, 5467, 5792, 6137, 6502, 6888, 7298, 7732, 8192};
  const uint32_t rate = s.sampleInfo & 0xFFFFFF, root = s.sampleInfo >> 24, target = s.targetPitch & 0xFFFFFF;
  if (rate == 0 || target == 0) return;
  if (target == rate) {
    s.key = static_cast<uint16_t>(root);
    s.fineTune = 0;
    return;
  }
  const bool up = target > rate;
  uint64_t r = up ? static_cast<uint64_t>(target) * 4096 / rate : static_cast<uint64_t>(rate) * 4096 / target;
  int32_t key = static_cast<int32_t>(root), c = 0;
  while (c < 11 && (r >> 12) >= (2u << c)) {
    key += up ? 12 : -12;
    ++c;
  }
  r >>= c;
  int k = 12;
  while (k > 0 && kSemitones[k] >= static_cast<int64_t>(r)) {
    --k;
    key += up ? -1 : 1;
  }
  key += up ? 12 : -12;  // the walk started one octave above the semitone it found
  // A ratio beyond the eleven octaves the walk covers stays above the last semitone: no fine tune.
  int32_t fine = k < 12 ? static_cast<int32_t>((static_cast<int64_t>(r) - kSemitones[k]) * 100 /
                                               (kSemitones[k + 1] - kSemitones[k]))
                        : 0;
  if (!up) fine = -fine;
  if (key < 0) {
    s.key = 0;
    s.fineTune = 0;
    return;
  }
  s.key = static_cast<uint16_t>(std::min(key, 127));
  s.fineTune = static_cast<int8_t>(fine);
}

// The volume through the 128-byte curve table D << 8 | C (none, or a table too short: unchanged).
int32_t VolumeCurve(int32_t v) {
  const uint16_t id = static_cast<uint16_t>(D() << 8 | C());
  uint32_t size = 0;
  const auto* t = id == 0xFFFF ? nullptr : static_cast<const uint8_t*>(FindTable(id, &size));
  if (!t || size < 128) return v;
  const uint32_t i = static_cast<uint32_t>(v) >> 16;
  if (v > 0x7EFFFF) return static_cast<int32_t>(t[std::min<uint32_t>(i, 127)]) << 16;
  return (static_cast<int32_t>(t[i]) << 16) + (t[i + 1] - t[i]) * (v & 0xFFFF);
}

// The attack and decay time-cents of a 20-byte envelope table, scaled by the voice's velocity and
// key when the table's two scales are given (0x80000000 none).
void ScaledEnvelopeTimes(const SynthVoice& s, const uint8_t* t, int32_t* attack, int32_t* decay) {
  *attack = static_cast<int32_t>(Be32(t));
  *decay = static_cast<int32_t>(Be32(t + 4));
  const auto velocityScale = static_cast<int32_t>(Be32(t + 12)), keyScale = static_cast<int32_t>(Be32(t + 16));
  if (velocityScale != INT32_MIN) *attack += static_cast<int32_t>(velocityScale * static_cast<double>(s.baseVolume) / (1 << 23));
  if (keyScale != INT32_MIN) *decay += static_cast<int32_t>(keyScale * static_cast<double>(s.startKey) / 128);
}

void EnvelopeFromTable(SynthVoice& s) {
  uint32_t size = 0;
  const auto* t = static_cast<const uint8_t*>(FindTable(static_cast<uint16_t>(A() | B() << 8), &size));
  if (!t) return;
  const uint32_t v = IndexOf(s);
  if (C() == 0) {
    if (size < 8) return;
    const uint16_t params[4] = {Be16(t), Be16(t + 2), Be16(t + 4), Be16(t + 6)};
    dspVoiceSetEnvelope(v, params, 0);
  } else {
    if (size < 20) return;
    int32_t attack, decay;
    ScaledEnvelopeTimes(s, t, &attack, &decay);
    const uint16_t sustain = Be16(t + 8), release = Be16(t + 10);
    const uint32_t i = sustain >> 5;
    const double square = i >= 127 ? 1.0 : (i / 127.0) * (i / 127.0);
    uint8_t params[12];
    std::memcpy(params, &attack, 4);
    std::memcpy(params + 4, &decay, 4);
    const auto level = static_cast<uint16_t>(4096 * square);
    std::memcpy(params + 8, &level, 2);
    std::memcpy(params + 10, &release, 2);
    dspVoiceSetEnvelope(v, params, 1);
  }
  s.flags |= kVfEnvelopeSet;
}

// Envelope times in milliseconds by the 7-bit value of a controller.
constexpr uint32_t kControllerTimes[128] = {
    0,      10,     20,     30,     40,     50,     60,     70,     80,     90,     100,    110,    110,
    120,    130,    140,    150,    160,    170,    190,    200,    220,    230,    250,    270,    290,
    310,    330,    350,    380,    410,    440,    470,    500,    540,    580,    620,    660,    710,
    760,    820,    880,    940,    1000,   1000,   1100,   1200,   1300,   1400,   1500,   1600,   1700,
    1800,   2000,   2100,   2300,   2400,   2600,   2800,   3000,   3200,   3500,   3700,   4000,   4300,
    4600,   4900,   5300,   5700,   6100,   6500,   7000,   7500,   8100,   8600,   9300,   9900,   10000,
    11000,  12000,  13000,  14000,  15000,  16000,  17000,  18000,  19000,  21000,  22000,  24000,  26000,
    28000,  30000,  32000,  34000,  37000,  39000,  42000,  45000,  49000,  50000,  55000,  60000,  65000,
    70000,  75000,  80000,  85000,  90000,  95000,  100000, 105000, 110000, 115000, 120000, 125000, 130000,
    135000, 140000, 145000, 150000, 155000, 160000, 165000, 170000, 175000, 180000, 0};

// The voice's envelope from four controllers of its channel: attack, decay, sustain and release.
// Times beyond the hardware's 16-bit milliseconds hold at 65,535 ms rather than wrapping round.
void EnvelopeFromControllers(SynthVoice& s) {
  const uint32_t v = IndexOf(s);
  auto value = [&](uint8_t controller) { return GetMidiController(controller, s.midiChannel, s.midiSet) >> 7 & 0x7F; };
  auto ms = [](uint32_t t) { return static_cast<uint16_t>(std::min<uint32_t>(t, 0xFFFF)); };
  const uint32_t c = value(C());
  const double square = c >= 127 ? 1.0 : (c / 127.0) * (c / 127.0);
  const uint16_t params[6] = {ms(kControllerTimes[value(A())]), 0, ms(kControllerTimes[value(B())]), 0,
                              static_cast<uint16_t>(193 - dspAmplitudeToDecibel(static_cast<int>(square * 1023))),
                              ms(kControllerTimes[value(D())])};
  dspVoiceSetEnvelope(v, params, 2);
  s.flags |= kVfEnvelopeSet;
}

// A decibel envelope on the pitch: depth D semitones and E cents at full level.
void PitchEnvelope(SynthVoice& s) {
  uint32_t size = 0;
  const auto* t = static_cast<const uint8_t*>(FindTable(static_cast<uint16_t>(A() | B() << 8), &size));
  if (!t || size < 20) return;
  const auto semis = static_cast<int8_t>(D());
  int32_t cents = static_cast<int8_t>(E()) * 256 / 100;
  if (semis < 0) cents = -cents;
  s.pitchEnvelopeDepth = static_cast<int16_t>(semis * 256 + cents);
  int32_t attack, decay;
  ScaledEnvelopeTimes(s, t, &attack, &decay);
  uint8_t params[12];
  std::memcpy(params, &attack, 4);
  std::memcpy(params + 4, &decay, 4);
  const uint16_t sustain = Be16(t + 8), release = Be16(t + 10);
  std::memcpy(params + 8, &sustain, 2);
  std::memcpy(params + 10, &release, 2);
  s.pitchEnvelope = DspEnvelope();
  dspEnvelopeFromParams(s.pitchEnvelope, params, 1);
  if (dspEnvelopeStart(s.pitchEnvelope)) {
    s.flags &= ~kVfPitchEnvelope;
  } else {
    s.flags |= kVfPitchEnvelope;
  }
}

void KeyGroup(SynthVoice& s) {
  s.keyGroup = 0;
  if (A() == 0) return;
  for (uint32_t o = 0; o < dspSynthVoiceCount(); ++o) {
    SynthVoice& other = V(o);
    if (&other == &s || !other.macroBase || (other.flags & kVfJustStarted) || other.keyGroup != A()) continue;
    if (B() != 0) KillVoice(o);
    else KeyOffVoice(o);
  }
  s.keyGroup = A();
}

void StartSample(SynthVoice& s) {
  DspSampleInfo info;
  const uint16_t id = static_cast<uint16_t>(g_w0 >> 8);
  if (FindSample(id, &info) != 0) return;
  uint32_t offset = 0;
  const uint32_t vol = static_cast<uint32_t>(s.volume >> 16) & 0xFF;
  switch (C()) {
    case 0: offset = g_w1; break;
    case 1: offset = static_cast<uint32_t>((static_cast<uint64_t>((127 - vol) & 0xFF) * g_w1) / 127); break;
    case 2: offset = static_cast<uint32_t>((static_cast<uint64_t>(vol) * g_w1) / 127); break;
    default: offset = 0; break;
  }
  if (info.length != 0 && offset >= info.length) offset = info.length - 1;
  info.startOffset = offset;
  const uint32_t v = IndexOf(s);
  dspVoiceStart(v, id, info, (s.flags & kVfEnvelopeSet) == 0, static_cast<uint32_t>(s.priority) << 24 | s.age >> 15,
                s.voiceId, (s.flags & kVfModesSet) == 0, s.sampleStartMode != 0);
  s.sampleInfo = info.info;
  s.sampleId = id;
  if (s.targetPitch != 0) KeyFromTargetPitch(s);
  s.flags |= kVfSampleStarted;
  dspQueueEventUpdate(v);
}

void PlayMacro(SynthVoice& s) {
  const int key = std::clamp(static_cast<int>(s.startKey) + static_cast<int8_t>(A()), 0, 127);
  s.reserved = 1;
  const uint32_t id = StartMacroVoice(W0H(), F(), G(), s.allocKey, static_cast<uint8_t>(key | (s.effect ? 0x80 : 0)),
                                      static_cast<uint8_t>(s.volume >> 16), static_cast<uint8_t>(s.pan >> 16),
                                      s.midiChannel, s.midiSet, s.section, W1L(), s.track, false, s.volumeGroup,
                                      s.studio, s.sampleStartMode == 0);
  s.reserved = 0;
  if (id == 0xFFFFFFFF) {
    s.lastChild = 0xFFFFFFFF;
    return;
  }
  SynthVoice& child = V(id & 0xFF);
  s.lastChild = id;
  child.chainPrev = s.voiceId;
  child.chainNext = s.chainNext;
  if (s.chainNext != 0xFFFFFFFF) {
    SynthVoice& n = V(s.chainNext & 0xFF);
    if (n.voiceId == s.chainNext) n.chainPrev = child.voiceId;
  }
  s.chainNext = child.voiceId;
}

// Controller numbers 0x80-0x88 name the extra sources, as in the input selects.
uint8_t TranslatedSource(uint8_t source) {
  static constexpr uint8_t kTranslated[9] = {128, 130, 160, 161, 131, 132, 162, 163, 164};
  return source >= 0x80 && source <= 0x88 ? kTranslated[source - 0x80] : source;
}

// Macro "variables" that are controllers of the voice's channel (14-bit values); the two LFOs
// read as bipolar values and cannot be written.
int32_t ReadControllerForMacro(const SynthVoice& s, uint8_t controller) {
  controller = TranslatedSource(controller);
  if (controller == 160 || controller == 161) return s.lfos[controller - 160].value * 2 + 8192;
  if (s.midiChannel == 255) return 0;
  return GetMidiController(controller, s.midiChannel, s.midiSet);
}

void WriteControllerForMacro(const SynthVoice& s, uint8_t controller, int32_t value) {
  controller = TranslatedSource(controller);
  if (controller == 160 || controller == 161 || s.midiChannel == 255) return;
  SetMidiController14(controller, s.midiChannel, s.midiSet, static_cast<uint16_t>(std::clamp(value, 0, 0x3FFF)));
}

int32_t ReadVariable(const SynthVoice& s, bool controller, uint8_t number) {
  if (controller) return ReadControllerForMacro(s, number);
  number &= 31;
  return number < 16 ? s.vars[number] : g_globals[number - 16];
}

void WriteVariable(SynthVoice& s, bool controller, uint8_t number, int32_t value) {
  if (controller) {
    WriteControllerForMacro(s, number, value);
    return;
  }
  number &= 31;
  if (number < 16) s.vars[number] = value;
  else g_globals[number - 16] = value;
}

void Arithmetic(SynthVoice& s, uint8_t op) {
  const auto x = static_cast<int16_t>(ReadVariable(s, C() != 0, D()));
  int32_t r = 0;
  if (op == 100) {
    r = x + static_cast<int16_t>(g_w1 >> 8);
  } else {
    const auto y = static_cast<int16_t>(ReadVariable(s, E() != 0, F()));
    switch (op) {
      case 96: r = x + y; break;
      case 97: r = x - y; break;
      case 98: r = x * y; break;
      default: r = y == 0 ? 0 : x / y; break;
    }
  }
  WriteVariable(s, A() != 0, B(), std::clamp(r, -0x8000, 0x7FFF));
}

void SetTrap(SynthVoice& s) {
  const uint8_t trap = A();
  if (trap > 2) return;
  uint32_t size = 0;
  const auto* base = static_cast<const uint8_t*>(FindMacro(W0H(), &size));
  if (!base) return;
  s.trapBase[trap] = base;
  s.trapEnd[trap] = base + size;
  s.trapCommand[trap] = base + static_cast<uint32_t>(W1L()) * 8;
  s.trapsArmed = 1;
  if (trap == 0 && (s.flags & kVfKeyOff) && (s.flags & kVfPedal)) s.flags |= kVfKeyOffPending;
}

void SendMessage(SynthVoice& s) {
  const int32_t value = ReadVariable(s, false, E());
  if (A() != 0) {
    SendMacroMessage(static_cast<uint32_t>(ReadVariable(s, false, D())), static_cast<uint32_t>(value));
  } else if (W0H() == 0xFFFF) {
    if (g_messageCallback && s.rootEntry) g_messageCallback(s.rootEntry->playbackId, value);
  } else {
    for (uint32_t v = 0; v < dspSynthVoiceCount(); ++v) {
      const SynthVoice& o = V(v);
      if (o.macroBase && o.macroId == W0H() && o.rootEntry) SendMacroMessage(o.rootEntry->playbackId, static_cast<uint32_t>(value));
    }
  }
}

void FirstRun(SynthVoice& s) {
  const uint32_t v = IndexOf(s);
  if (s.flags & kVfStopHardware) {
    s.flags &= ~kVfStopHardware;
    dspVoiceStop(v);
  }
  s.volume = s.baseVolume = static_cast<int32_t>(s.startVolume) << 16;
  s.pan = static_cast<int32_t>(s.startPan) << 16;
  s.surroundPan = 0;
  s.modeByte = 0;
  s.track = s.startTrack;
  s.midiChannel = s.startChannel;
  s.midiSet = s.startSet;
  s.section = s.startSection;
  s.sampleStartMode = s.startSampleMode;
  s.keyGroup = 0;
  const uint8_t last = GetChannelLastKey(s.midiChannel, s.midiSet);
  s.lastKey = last == 255 ? s.startKey : last;
  SetChannelLastKey(s.midiChannel, s.midiSet, s.startKey);
  MarkLastStarted(v);
  s.volumeGroup = s.startGroup;
  s.studio = s.startStudio;
  s.sendScale[0] = 128;
  s.sendScale[1] = 0;
  s.loopCounter = 0;
  std::memset(s.trapBase, 0, sizeof s.trapBase);
  std::memset(s.trapCommand, 0, sizeof s.trapCommand);
  s.trapsArmed = 0;
  s.sampleInfo = 0xFFFFFFFF;
  s.sampleId = 0xFFFF;
  s.flags = (s.flags & kVfKeyOff) | kVfVolumeChanged | kVfPanChanged;
  std::memset(s.vars, 0, sizeof s.vars);
  s.startTime = s.resumeTime = g_macroTime;
  s.lastGroupVolume = -1.0f;
  if (const MidiChannelRecord* r = GetChannelRecord(s.midiChannel, s.midiSet)) {
    s.bendUp = s.bendDown = r->bendRange;
    s.cutoffLow = r->cutoffLow;
    s.cutoffHigh = r->cutoffHigh;
  }
  s.lastPitchWheel = 8192;
  s.glide = PortamentoState{false, 0, 25600, 0};
  s.tremoloDepth = s.tremoloScale = 0;
  s.tremoloGain = 1.0f;
  s.portamentoType = 0;
  s.portamentoSwitch = 0xFFFF;
  s.panRamp[0] = SynthVoice::Ramp{s.pan, 0, 0};
  s.panRamp[1] = SynthVoice::Ramp{0, 0, 0};
  s.vibratoPeriod = s.vibratoPhase = 0;
  s.vibratoDepth = 0;
  for (SynthVoice::Sweep& w : s.sweeps) w = SynthVoice::Sweep{};
  for (SynthVoice::Lfo& l : s.lfos) l = SynthVoice::Lfo{};
  ResetVoiceInputs(v);
  dspStartVoiceUpdates(v);
}

// Input selects: the input each opcode feeds and the voice flag that marks its first select.
struct InputSelect {
  uint8_t opcode, input, flag;
};
constexpr InputSelect kInputSelects[] = {
    {64, kInVolume, 19},  {65, kInPan, 20},      {66, kInPitchWheel, 21}, {67, kInModulation, 22},
    {68, kInSustain, 25}, {69, kInPortamento, 24}, {70, kInAuxA, 23},     {71, kInSurround, 26},
    {72, kInDoppler, 27}, {73, kInTremolo, 28},  {74, kInPreAuxA, 29},   {75, kInPreAuxB, 30},
    {76, kInAuxB, 31},    {94, kInFilterSwitch, 6}, {95, kInFilterCutoff, 11}};

// The entry an input select asks for: its source, scale (W0H.F percent) and whether the source
// names a macro variable.
VoiceInput::Entry SelectedEntry() {
  const auto percent = static_cast<int16_t>(W0H());
  const auto fraction = static_cast<int8_t>(F());
  const int32_t sign = percent >= 0 ? 1 : -1;
  const int32_t scale = percent * 65536 / 100 + sign * (fraction * 256) / 100;
  const bool variable = E() != 0;
  const uint8_t source = variable ? A() : TranslatedSource(A());
  return VoiceInput::Entry{source, static_cast<uint8_t>(variable ? 0x10 : 0), scale};
}

// The operation of a select; the first select of an input since the macro started replaces the
// default routing, whatever it asks.
uint8_t SelectOperation(SynthVoice& s, uint8_t flag) {
  const uint64_t mark = uint64_t{1} << flag;
  if (s.flags & mark) return D() & 3;
  s.flags |= mark;
  return 0;
}

// 77 and 78: the input of parameter G of the voice's studio's aux bus A or B; the controller
// changes of the voice's channel then reach that parameter.
void SelectStudioInput(SynthVoice& s, bool busB) {
  const uint8_t parameter = G() & 3;
  const VoiceInput::Entry e = SelectedEntry();
  const uint8_t operation = SelectOperation(s, static_cast<uint8_t>((busB ? 36 : 32) + parameter));
  AddInputEntry(StudioAuxInput(s.studio, busB, parameter), e.source, e.scale, operation, e.operation != 0);
  if (s.midiSet < kMidiSets) MarkStudioInputs(s.midiChannel, s.midiSet, 1u << ((busB ? 4 : 0) + parameter));
}

void SelectInput(SynthVoice& s, const InputSelect& select) {
  const VoiceInput::Entry e = SelectedEntry();
  AddInputEntry(s.inputs[select.input], e.source, e.scale, SelectOperation(s, select.flag), e.operation != 0);
  s.inputDirty = static_cast<uint16_t>(s.inputDirty | (1u << select.input));
}

// Runs one command; true when the run ends (the voice waits, ended or left its macro).
bool Execute(SynthVoice& s, uint8_t op) {
  const uint32_t v = IndexOf(s);
  switch (op) {
    case 0:
    case 1: EndVoice(s); return true;
    case 2: if (s.key >= A()) JumpTo(s, W0H(), W1L()); break;
    case 3: if (((s.volume >> 16) & 0xFF) >= A()) JumpTo(s, W0H(), W1L()); break;
    case 4: return WaitCommand(s);
    case 5: Loop(s); break;
    case 6:
      if (!JumpTo(s, W0H(), W1L())) EndVoice(s);
      return !s.macroBase;
    case 7: g_w1 |= 0x100; return WaitCommand(s);
    case 8: PlayMacro(s); break;
    case 9: {
      const uint32_t id = static_cast<uint32_t>(W0H()) << 16 | static_cast<uint32_t>(s.startKey + static_cast<int8_t>(A())) << 8;
      for (uint32_t o = 0; o < dspSynthVoiceCount(); ++o) {
        if (V(o).voiceId == (id | o)) KeyOffVoice(o);
      }
      break;
    }
    case 11: {
      const int64_t pan = (static_cast<int64_t>(C()) << 16) +
                          ((static_cast<int64_t>(s.key) - B()) * 65536 * static_cast<int8_t>(A()) >> 7);
      s.pan = s.panRamp[0].target = static_cast<int32_t>(std::clamp<int64_t>(pan, 0, 0x7F0000));
      s.panRamp[0].timeLeft = 0;
      s.flags |= kVfPanChanged;
      break;
    }
    case 14:
    case 21: {
      // A panning fade from A to A + D over W0H ms, moved on by the modulation update.
      SynthVoice::Ramp& r = s.panRamp[op == 21 ? 1 : 0];
      int32_t& current = op == 21 ? s.surroundPan : s.pan;
      const int32_t a = A(), d = static_cast<int8_t>(D());
      r.timeLeft = static_cast<int64_t>(W0H()) * 256;
      current = a << 16;
      r.target = (a + d) << 16;
      r.step = W0H() != 0 ? (d << 16) / W0H() : d << 16;
      s.flags |= kVfPanChanged;
      break;
    }
    case 28: {
      s.flags = (C() & 3) ? s.flags | kVfVibratoWheel : s.flags & ~kVfVibratoWheel;
      const uint32_t period = (E() & 1) ? static_cast<uint32_t>(W1H()) * 256 : TicksToUnits(s, W1H());
      if (period == 0) {
        s.flags &= ~kVfVibrato;
        break;
      }
      s.flags |= kVfVibrato;
      s.vibratoPeriod = period;
      const auto a = static_cast<int8_t>(A()), b = static_cast<int8_t>(B());
      s.vibratoPhase = 0;
      if (a < 0) {
        s.vibratoCents = static_cast<uint8_t>(b < 0 ? -b : b);
        s.vibratoKeyRange = static_cast<uint8_t>(-a);
        s.vibratoPhase = period / 2;
      } else if (b < 0 && a != 0) {
        s.vibratoKeyRange = static_cast<uint8_t>(a - 1);
        s.vibratoCents = static_cast<uint8_t>(100 - b);
      } else if (b < 0) {
        s.vibratoCents = static_cast<uint8_t>(-b);
        s.vibratoKeyRange = 0;
        s.vibratoPhase = period / 2;
      } else {
        s.vibratoCents = static_cast<uint8_t>(b);
        s.vibratoKeyRange = static_cast<uint8_t>(a);
      }
      break;
    }
    case 29:
    case 30: {
      SynthVoice::Sweep& w = s.sweeps[op - 29];
      w.value = 0;
      w.period = A();
      w.remaining = static_cast<int32_t>(A()) << 16;
      const auto delta = static_cast<int16_t>(W0H());
      const int32_t magnitude = static_cast<int32_t>((std::abs(delta) * 4096u / kDspSampleRate) << 16);
      w.step = delta < 0 ? -magnitude : magnitude;
      g_w0 = 0;  // then a plain wait with the same time
      return WaitCommand(s);
    }
    case 12: EnvelopeFromTable(s); break;
    case 22: EnvelopeFromControllers(s); break;
    case 32: PitchEnvelope(s); break;
    case 77: SelectStudioInput(s, false); break;
    case 78: SelectStudioInput(s, true); break;
    case 90:
      s.hardwareModes[0] = A();
      s.hardwareModes[1] = B();
      s.flags |= kVfModesSet;
      break;
    case 35:
      s.tremoloDepth = static_cast<int16_t>(A() | B() << 8);
      s.tremoloScale = static_cast<int16_t>(W1L());
      s.tremoloGain = 1.0f;
      break;
    case 27: {
      s.portamentoType = B();
      s.glide.time = (E() & 1) ? static_cast<uint32_t>(W1H()) * 256 : TicksToUnits(s, W1H());
      const bool channel = s.midiChannel != 255;
      bool on = false;
      if (A() == 0) {
        if (channel) SetMidiController(65, s.midiChannel, s.midiSet, 0);
        s.flags &= ~kVfPortamento;
      } else if (A() == 1) {
        if (channel) SetMidiController(65, s.midiChannel, s.midiSet, 127);
        on = true;
      } else if (A() == 2) {
        on = channel && GetMidiController(65, s.midiChannel, s.midiSet) > 0x1F80;
      }
      if (on) {
        if (!(s.flags & kVfPortamento)) dspGlideReset(v);
        s.flags |= kVfPortamento;
      }
      break;
    }
    case 89: KeyGroup(s); break;
    case 31:
      s.targetPitch = (g_w0 >> 8) | D();
      if (s.sampleInfo != 0xFFFFFFFF) KeyFromTargetPitch(s);
      break;
    case 23: {
      int low, high;
      if (E() != 0) {
        low = std::clamp(static_cast<int>(s.key) - A(), 0, 127);
        high = std::min(static_cast<int>(s.key) + C(), 127);
      } else {
        low = std::min(A(), C());
        high = std::max(A(), C());
      }
      const int fine = D() != 0 ? static_cast<int>(Random16() % 201) - 100 : static_cast<int8_t>(B());
      const int key = low + static_cast<int>(Random16() % static_cast<uint32_t>(high - low + 1));
      g_w0 = 25u | static_cast<uint32_t>(key) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(fine)) << 16;
      g_w1 = 0;
      return Execute(s, 25);
    }
    case 34:
      s.vibratoDepth = (A() & 0x80) ? static_cast<int16_t>(static_cast<int16_t>(A() << 8) - B() * 256 / 100)
                                    : static_cast<int16_t>((A() & 0x7F) * 256 + (B() * 256 * 5243 >> 19));
      break;
    case 80:
      if (A() < 2) {
        SynthVoice::Lfo& l = s.lfos[A()];
        if (l.period != 0) l.phase = static_cast<uint32_t>(W1L()) * 256;
        l.period = static_cast<uint32_t>(W0H()) * 256;
      }
      break;
    case 13: {
      const int64_t base = E() != 0 ? s.baseVolume : s.volume;
      s.volume = VolumeCurve(static_cast<int32_t>(std::min<int64_t>((static_cast<int64_t>(B()) << 16) + A() * base / 127, 0x7F0000)));
      s.flags |= kVfVolumeChanged;
      break;
    }
    case 15:
    case 20: {
      uint32_t units = (E() & 1) ? static_cast<uint32_t>(W1H()) * 256 : TicksToUnits(s, W1H());
      const int32_t t = std::max<int32_t>(static_cast<int32_t>(units >> 8), 1);
      const int32_t target = VolumeCurve(static_cast<int32_t>(
          std::min<int64_t>(static_cast<int64_t>(A()) * s.volume / 128 + (static_cast<int64_t>(B()) << 16), 0x7F0000)));
      const int32_t start = op == 15 ? s.volume : 0;
      s.fadeTarget = target;
      s.fadeValue = start;
      s.fadeStep = (target - start) / t;
      s.volume = start;
      s.flags |= kVfVolumeFade;
      break;
    }
    case 16: StartSample(s); break;
    case 17: dspVoiceStop(v); break;
    case 18:
      s.flags |= kVfKeyOffSample;
      dspQueueEventUpdate(v);
      break;
    case 19: if ((Random16() & 0xFF) >= A()) JumpTo(s, W0H(), W1L()); break;
    case 24:
    case 25:
    case 26: {
      if (op == 24) s.key = static_cast<uint16_t>(std::clamp((C() == 0 ? s.key : s.startKey) + static_cast<int8_t>(A()), 0, 127));
      else if (op == 25) s.key = A() & 0x7F;
      else s.key = static_cast<uint16_t>(std::clamp(s.lastKey + static_cast<int8_t>(A()), 0, 127));
      s.fineTune = static_cast<int8_t>(B());
      NoteBookkeeping(s);
      g_w0 &= 0xFF;  // the wait of these takes no key-off, random or sample-end flag
      return WaitCommand(s);
    }
    case 36:
      if (s.stackDepth != 0) {
        const SynthVoice::Frame& f = s.stack[s.stackTop];
        s.macroBase = f.base;
        s.macroEnd = f.end;
        s.command = f.command;
        s.stackTop = (s.stackTop - 1) & 3;
        --s.stackDepth;
      }
      break;
    case 37: {
      const SynthVoice::Frame saved{s.macroBase, s.macroEnd, s.command};
      if (!JumpTo(s, W0H(), W1L())) {
        EndVoice(s);
        return true;
      }
      s.stackTop = (s.stackTop + 1) & 3;
      s.stack[s.stackTop] = saved;
      s.stackDepth = static_cast<uint8_t>(std::min(s.stackDepth + 1, 4));
      break;
    }
    case 40: SetTrap(s); break;
    case 41:
      if (A() <= 2) s.trapBase[A()] = nullptr;
      if (!s.trapBase[0] && !s.trapBase[1] && !s.trapBase[2]) s.trapsArmed = 0;
      break;
    case 42: SendMessage(s); break;
    case 43: {
      int32_t m = 0;
      if (s.msgCount != 0) {
        m = static_cast<int32_t>(s.messages[s.msgRead & 3]);
        s.msgRead = (s.msgRead + 1) & 3;
        --s.msgCount;
      }
      WriteVariable(s, false, A(), m);
      break;
    }
    case 44: WriteVariable(s, false, A(), static_cast<int32_t>(B() ? s.lastChild : (s.rootEntry ? s.rootEntry->playbackId : 0xFFFFFFFF))); break;
    case 48: {
      const uint32_t a = static_cast<uint32_t>(std::clamp(static_cast<int32_t>(s.age >> 15) + static_cast<int16_t>(W0H()), 0, 0xFFFF));
      s.age = a << 15;
      dspHandPriorityWord(v);
      break;
    }
    case 49:
      s.age = static_cast<uint32_t>(W0H()) << 15;
      dspHandPriorityWord(v);
      break;
    case 50: if (A() < 16) g_globals[A()] = B(); break;
    case 54: SetVoicePriority(v, A()); break;
    case 55: SetVoicePriority(v, static_cast<uint8_t>(std::clamp(s.priority + static_cast<int16_t>(W0H()), 0, 255))); break;
    case 96:
    case 97:
    case 98:
    case 99:
    case 100: Arithmetic(s, op); break;
    case 101: WriteVariable(s, A() != 0, B(), static_cast<int16_t>(W1L())); break;
    case 112:
    case 113: {
      const int32_t x = ReadVariable(s, A() != 0, B()), y = ReadVariable(s, C() != 0, D());
      bool holds = op == 112 ? x == y : x < y;
      if (E() != 0) holds = !holds;
      if (holds) s.command = s.macroBase + static_cast<uint32_t>(W1H()) * 8;
      break;
    }
    case 10:
      if (s.midiChannel != 255 && (ReadVoiceInput(v, kInModulation) >> 7) >= A()) JumpTo(s, W0H(), W1L());
      break;
    case 33: {
      const int64_t base = C() == 0 ? s.volume : s.baseVolume;
      const uint32_t factor = static_cast<uint32_t>(A()) | static_cast<uint32_t>(B()) << 8;
      s.volume = static_cast<int32_t>(std::min<int64_t>(((base >> 5) * factor) >> 7, 0x7F0000));
      s.flags |= kVfVolumeChanged;
      break;
    }
    case 51:
      s.bendUp = A();
      s.bendDown = B();
      break;
    case 52:
      s.sendScale[0] = A();
      s.sendScale[1] = B();
      s.flags |= kVfVolumeChanged;
      break;
    case 53: s.flags |= uint64_t{1} << 16; break;
    case 56: s.ageStep = static_cast<uint16_t>(g_w1 != 0 ? std::min<uint32_t>((s.age >> 8) / g_w1, 0xFFFF) : 0); break;
    case 57: {
      const uint32_t a = std::min<uint32_t>(W0H() + (((s.volume >> 16) & 0xFF) * W1L() >> 7), 60000);
      s.age = a << 15;
      dspHandPriorityWord(v);
      break;
    }
    case 88:
      s.modeByte = A() != 0 ? 1 : 0;
      s.flags |= kVfVolumeChanged;
      break;
    default:
      for (const InputSelect& select : kInputSelects) {
        if (select.opcode == op) SelectInput(s, select);
      }
      break;  // the opcodes without a handler here do nothing
  }
  return false;
}

}  // namespace

uint64_t MacroTime() { return g_macroTime; }
int32_t GetGlobalMacroVariable(uint8_t index) { return g_globals[index & 15]; }
int32_t SetGlobalMacroVariable(uint8_t index, int32_t value) {
  const int32_t old = g_globals[index & 15];
  g_globals[index & 15] = value;
  return old;
}
void SetMacroMessageCallback(MacroMessageCallback fn) { g_messageCallback = fn; }

void ResetMacroSystem() {
  g_activeHead = g_timerHead = nullptr;
  g_macroTime = 0;
  std::memset(g_globals, 0, sizeof g_globals);
  for (uint32_t v = 0; v < dspSynthVoiceCount(); ++v) {
    SynthVoice& s = V(v);
    s.macroBase = s.macroEnd = s.command = nullptr;
    s.macroState = 2;
    s.loopCounter = 0;
    s.activeNext = s.activePrev = s.timerNext = s.timerPrev = nullptr;
    s.waitUntil = 0;
  }
}

void SetMacroState(uint32_t v, uint32_t state) {
  SynthVoice& s = V(v);
  if (s.macroState == 0 && state != 0) ActiveUnlink(s);
  if (state == 2) LeaveTimerList(s, true);
  s.macroState = state;
}

void ActivateVoice(uint32_t v) {
  SynthVoice& s = V(v);
  if (s.macroState == 0) return;
  LeaveTimerList(s, (s.flags & kVfJustStarted) != 0);
  s.activePrev = nullptr;
  s.activeNext = g_activeHead;
  if (g_activeHead) g_activeHead->activePrev = &s;
  g_activeHead = &s;
  s.macroState = 0;
}

bool TriggerTrap(uint32_t v, uint8_t trap) {
  SynthVoice& s = V(v);
  if (!s.trapsArmed || !s.trapBase[trap]) return false;
  s.macroBase = s.trapBase[trap];
  s.macroEnd = s.trapEnd[trap];
  s.command = s.trapCommand[trap];
  s.trapBase[trap] = nullptr;
  ActivateVoice(v);
  return true;
}

bool SendMacroMessage(uint32_t playbackId, uint32_t value) {
  const uint32_t id = VoiceOfPlaybackId(playbackId);
  if (id == 0xFFFFFFFF) return false;
  const uint32_t v = id & 0xFF;
  if (v >= dspSynthVoiceCount() || V(v).voiceId != id) return false;
  SynthVoice& s = V(v);
  if (s.msgCount >= 4) return false;
  s.messages[s.msgWrite & 3] = value;
  s.msgWrite = (s.msgWrite + 1) & 3;
  ++s.msgCount;
  TriggerTrap(v, 2);
  return true;
}

void RunMacroHandler(uint32_t elapsed) {
  while (g_timerHead && g_timerHead->waitUntil <= g_macroTime) {
    SynthVoice& s = *g_timerHead;
    const uint64_t until = s.waitUntil;
    ActivateVoice(IndexOf(s));
    s.resumeTime = until;
  }
  for (SynthVoice* s = g_activeHead; s;) {
    SynthVoice* next = s->activeNext;
    const uint32_t v = IndexOf(*s);
    if (s->trapsArmed && s->trapBase[1] && HardwareIdle(*s)) TriggerTrap(v, 1);
    RunVoiceMacro(v);
    s = next;
  }
  g_macroTime += elapsed;
}

void RunVoiceMacro(uint32_t v) {
  SynthVoice& s = V(v);
  if (!s.macroBase) return;
  if (s.flags & (kVfStopHardware | kVfJustStarted)) FirstRun(s);
  for (int counter = 1; counter <= kMacroCommandsPerRun; ++counter) {
    if (s.command < s.macroBase || s.command + 8 > s.macroEnd) {
      EndVoice(s);  // a step outside the macro ends the voice
      return;
    }
    std::memcpy(&g_w0, s.command, 4);
    std::memcpy(&g_w1, s.command + 4, 4);
    s.command += 8;
    const uint8_t op = g_w0 & 0x7F;
    if (op > 113) continue;
    if (Execute(s, op)) return;
  }
}
