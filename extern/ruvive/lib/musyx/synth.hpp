#pragma once

// The synth: macro voices paired one to one with the hardware voices, the pool that hands them out
// and steals them, the playback ids callers address sounds by, the sound-macro interpreter, the
// volume groups with their fades and the update wheel that turns a voice's musical state into
// its hardware voice's settings.
//
// Threads: every record here is owned by whoever holds the library lock: the audio thread during
// a frame step, the game thread inside a library operation. Nothing here allocates after
// `dspSynthInit`.

#include <cstdint>

#include "musyx/musyx_hw.hpp"
#include "musyx/synth_math.hpp"

inline constexpr uint32_t kPlaybackIdEntries = 128;
inline constexpr int kMacroCommandsPerRun = 32;
inline constexpr uint64_t kEndlessWait = ~0ull;

// Flag bits of SynthVoice::flags.
enum : uint64_t {
  kVfStopHardware = 1ull << 0,
  kVfJustStarted = 1ull << 1,
  kVfWaitKeyOff = 1ull << 2,
  kVfKeyOff = 1ull << 3,
  kVfSampleRunning = 1ull << 4,
  kVfSampleStarted = 1ull << 5,
  kVfKeyOffSample = 1ull << 7,
  kVfEnvelopeSet = 1ull << 8,
  kVfVolumeFade = 1ull << 15,
  kVfWaitSampleEnd = 1ull << 18,
  kVfPedal = 1ull << 40,
  kVfKeyOffPending = 1ull << 42,
  kVfModesSet = 1ull << 43,
  kVfPitchEnvelope = 1ull << 41,
  kVfPortamento = 1ull << 10,
  kVfPortamentoChecked = 1ull << 12,
  kVfVibrato = 1ull << 13,
  kVfLegato = 1ull << 17,
  kVfVibratoWheel = 1ull << 14,
  kVfPitchWheelAlways = 1ull << 16,
  kVfVolumeChanged = 1ull << 44,
  kVfPanChanged = 1ull << 45,
};

struct PlaybackIdEntry {
  PlaybackIdEntry* next;
  PlaybackIdEntry* prev;
  uint32_t playbackId;
  uint32_t rootVoiceId;
};

// A voice input: up to four sources combined into one 14-bit value.
struct VoiceInput {
  struct Entry {
    uint8_t source;
    uint8_t operation;  // bits 0-3: 0 set, 1 add, 2 multiply, 3 subtract; bit 4: a macro variable
    int32_t scale;      // 16.16
  } entries[4];
  uint16_t value;
  uint8_t count;
};
enum : uint8_t {
  kInVolume, kInPan, kInSurround, kInPitchWheel, kInDoppler, kInModulation, kInSustain, kInPortamento,
  kInPreAuxA, kInAuxA, kInPreAuxB, kInAuxB, kInTremolo, kInFilterSwitch, kInFilterCutoff, kVoiceInputs
};

struct SynthVoice {
  // Macro.
  const uint8_t* macroBase = nullptr;  // null: no macro runs
  const uint8_t* macroEnd = nullptr;   // one past the macro's last command (from its registered size)
  const uint8_t* command = nullptr;
  SynthVoice* activeNext = nullptr;
  SynthVoice* activePrev = nullptr;
  SynthVoice* timerNext = nullptr;
  SynthVoice* timerPrev = nullptr;
  uint32_t macroState = 2;  // 0 running, 1 waiting, 2 idle
  const uint8_t* trapBase[3] = {};
  const uint8_t* trapEnd[3] = {};
  const uint8_t* trapCommand[3] = {};
  uint8_t trapsArmed = 0;
  struct Frame {
    const uint8_t* base;
    const uint8_t* end;
    const uint8_t* command;
  } stack[4] = {};
  uint8_t stackDepth = 0, stackTop = 0;
  uint64_t startTime = 0, waitUntil = 0, resumeTime = 0;
  uint16_t loopCounter = 0;
  int32_t vars[16] = {};
  uint32_t chainNext = 0xFFFFFFFF, chainPrev = 0xFFFFFFFF;
  uint32_t voiceId = 0xFFFFFFFF;
  PlaybackIdEntry* rootEntry = nullptr;
  PlaybackIdEntry* ownEntry = nullptr;
  uint32_t allocKey = 0;
  uint16_t macroId = 0;
  uint8_t keyGroup = 0;
  uint32_t lastChild = 0xFFFFFFFF;
  uint8_t priority = 0;
  uint16_t ageStep = 1024;
  uint32_t age = 0;
  uint64_t flags = 0;
  uint8_t reserved = 0;
  uint8_t effect = 0;
  uint8_t volumeGroup = 23;
  uint8_t studio = 0;
  uint8_t track = 255, midiChannel = 255, midiSet = 255, section = 0;
  uint32_t sampleInfo = 0xFFFFFFFF;
  uint32_t targetPitch = 0;  // sample rate the key is derived from, 0 none
  uint16_t sampleId = 0xFFFF;
  uint16_t key = 0;
  int8_t fineTune = 0;
  uint8_t startKey = 0, lastKey = 0;
  // Mix state (16.16 volumes and pans, 0..0x7F0000).
  int32_t volume = 0, baseVolume = 0;
  int32_t fadeStep = 0, fadeTarget = 0, fadeValue = 0;
  int32_t pan = 0x400000, surroundPan = 0;
  uint8_t sendScale[2] = {128, 0};
  uint8_t modeByte = 0, sampleStartMode = 1;
  float lastGroupVolume = -1.0f;
  uint32_t lastVolume = 0;
  uint64_t lastModulationTime = 0, lastMixTime = 0;
  // Start values, read at the first run.
  uint8_t startVolume = 0, startPan = 64, startChannel = 255, startSet = 255, startSection = 0, startTrack = 255,
          startGroup = 23, startStudio = 0, startSampleMode = 1;
  // Modulation: panning ramps (0 panning, 1 surround), vibrato, pitch sweeps and LFOs.
  struct Ramp {
    int32_t target = 0x400000, step = 0;
    int64_t timeLeft = 0;  // 1/256 ms
  } panRamp[2];
  uint32_t vibratoPeriod = 0, vibratoPhase = 0;
  uint8_t vibratoKeyRange = 0, vibratoCents = 0;
  int16_t vibratoDepth = 0;  // modulation-wheel range, 1/256 semitone
  int16_t vibratoOutput = 0;
  struct Sweep {
    uint8_t period = 0;
    int32_t remaining = 0, value = 0, step = 0;
  } sweeps[2];
  struct Lfo {
    uint32_t period = 0, phase = 0;
    int16_t value = 0, last = 0x7FFF;
    bool feedsInput = false;
  } lfos[2];
  // Pitch envelope (depth in 1/256 semitone at full level) and the hardware mode indices.
  DspEnvelope pitchEnvelope;
  int16_t pitchEnvelopeDepth = 0;
  uint8_t hardwareModes[2] = {};
  // Tremolo: depth and modulation-wheel scale (4096 = 1.0) and the gain moving towards them.
  int16_t tremoloDepth = 0, tremoloScale = 0;
  float tremoloGain = 1.0f;
  // Portamento: the glide towards the pitch, its type and the last switch value seen.
  PortamentoState glide{false, 0, 25600, 0};
  uint8_t portamentoType = 0;
  uint16_t portamentoSwitch = 0xFFFF;
  // Controller inputs and what the updates keep of them.
  VoiceInput inputs[kVoiceInputs] = {};
  uint16_t inputDirty = 0x7FFF;
  uint8_t parameterChanged = 0;
  uint16_t lastPitchWheel = 8192;
  uint8_t bendUp = 2, bendDown = 2;
  uint32_t cutoffLow = 80, cutoffHigh = 16000;
  int32_t outputPan = 0x400000, outputSurround = 0;
  // Messages.
  uint8_t msgCount = 0, msgRead = 0, msgWrite = 0;
  uint32_t messages[4] = {};
  // Pool bookkeeping: priority list, free list, update wheel.
  uint8_t prioPrev = 255, prioNext = 255;
  bool prioListed = false;
  uint8_t freePrev = 255, freeNext = 255;
  bool onFreeList = false;
  uint8_t wheelSlot[3] = {255, 255, 255};
  uint8_t wheelNext[3] = {255, 255, 255};
};

// ---- Synth framework --------------------------------------------------------------------------------

bool dspSynthInit(uint32_t rate, uint32_t voices);
void dspSynthFree();
void dspSynthTick(uint32_t ticks);
uint64_t dspSynthClock();
uint32_t dspSynthVoiceCount();
SynthVoice* dspSynthVoices();
// Hands the voice's priority << 24 | age >> 15 to its hardware voice.
void dspHandPriorityWord(uint32_t voice);

struct VolumeGroup {
  float value, target, start, remaining, step;
  float value2, target2, start2, remaining2, step2;
  uint32_t doneArg;
  uint8_t doneAction;
  uint8_t kind;
};
VolumeGroup* dspVolumeGroups();
void dspFadeGroups(uint8_t volume, uint32_t timeMs, uint8_t selector, uint8_t doneAction, uint32_t doneArg);
void dspFadeGroups2(uint8_t volume, uint32_t timeMs, uint8_t selector);
void dspSetGroupKind(uint8_t group, uint8_t kind);
// Fade-end actions reach the song layer through this hook (stop 1, pause 2, clear 3).
using DspSongActionHook = void (*)(uint8_t action, uint32_t songHandle);
void dspSetSongActionHook(DspSongActionHook hook);

void dspSetTempo(uint32_t bpm, uint8_t midiSet, uint8_t channel);
uint32_t dspTempoWord(uint8_t midiSet, uint8_t channel);

void dspQueueVoiceUpdate(uint32_t voice, uint8_t kind, uint32_t delay);
void dspStartVoiceUpdates(uint32_t voice);
void dspQueueEventUpdate(uint32_t voice);

// Output mode bits: 1 mono, 0 stereo, 2 surround.
void dspSetOutputMode(uint8_t bits);
uint8_t dspOutputMode();

// ---- Voice inputs ---------------------------------------------------------------------------------

void ResetVoiceInputs(uint32_t voice);
void AddInputEntry(VoiceInput& record, uint8_t source, int32_t scale, uint8_t operation, bool variable);
uint16_t EvaluateInput(const SynthVoice* voice, VoiceInput& record, uint8_t channel, uint8_t midiSet);
uint16_t ReadVoiceInput(uint32_t voice, uint8_t input);
bool VoiceInputDirty(uint32_t voice, uint8_t input);
void RefreshChangedVoice(uint32_t voice);
void MarkVoiceInputs(uint8_t channel, uint8_t midiSet);
void dspGlideReset(uint32_t voice);
// The input records of the studios' aux-effect parameters (8 studios x 2 buses x 4), evaluated
// without a voice on the controllers of the channel the studio's aux processor listens to.
void ResetStudioInputs();
VoiceInput& StudioAuxInput(uint8_t studio, bool busB, uint8_t parameter);
uint16_t ReadStudioAuxInput(uint8_t studio, uint8_t parameter, bool busB, uint8_t channel, uint8_t midiSet);
void MarkStudioInputs(uint8_t channel, uint8_t midiSet, uint32_t bits);

// ---- Voice pool ---------------------------------------------------------------------------------------

void ResetVoicePool();
void SetVoiceBudgets(uint32_t music, uint32_t effects);
void SetVoiceAllocationBlocked(bool blocked);
uint32_t AllocateVoice(uint8_t priority, uint8_t maxInstances, uint32_t allocKey, bool effect);
// Whether AllocateVoice would now take a voice that holds a sound, and that voice's allocation key.
bool StealCandidate(uint8_t priority, uint8_t maxInstances, uint32_t allocKey, bool effect, uint32_t* stolenKey);
uint32_t StartMacroVoice(uint16_t macroId, uint8_t priority, uint8_t maxInstances, uint32_t allocKey, uint8_t key,
                         uint8_t volume, uint8_t pan, uint8_t channel, uint8_t midiSet, uint8_t section,
                         uint16_t startStep, uint8_t track, bool newPlaybackId, uint8_t volumeGroup, uint8_t studio,
                         bool sampleStartFlag);
// A voice for a sample stream: reserved, never stolen, until released.
uint32_t AllocateStreamVoice(uint8_t priority);
void ReleaseStreamVoice(uint32_t voice);
void FreeVoice(uint32_t voice);
void KillVoice(uint32_t voice);
void KillVoiceAndHardware(uint32_t voice);
uint32_t StopByPlaybackId(uint32_t playbackId);
void KillAllVoices(bool musicOnly);
void KillVoicesOfMacros(const uint8_t* list, uint32_t size);
void KillVoicesOfSamples(const uint8_t* list, uint32_t size);
void SetVoicePriority(uint32_t voice, uint8_t priority);
uint32_t NewPlaybackId(uint32_t voice, bool newId);
void ReleasePlaybackIds(uint32_t voice);
uint32_t VoiceOfPlaybackId(uint32_t playbackId);
void SetNextPlaybackId(uint32_t value);  // where the counter continues (tests)
void KeyOffVoice(uint32_t voice);
void KeyOffVoiceById(uint32_t voiceId);
void SampleEndedOnVoice(uint32_t voice);
void SustainChangedOnVoice(uint32_t voice, bool held);
uint32_t VoicesInUse(bool effect);
void MarkLastStarted(uint32_t voice);
void ClearLastStarted(uint32_t voice);
bool IsLastStarted(uint32_t voice);

// ---- Macro interpreter ------------------------------------------------------------------------------

void ResetMacroSystem();
void RunMacroHandler(uint32_t elapsed);
void RunVoiceMacro(uint32_t voice);
void ActivateVoice(uint32_t voice);
void SetMacroState(uint32_t voice, uint32_t state);
bool TriggerTrap(uint32_t voice, uint8_t trap);
bool SendMacroMessage(uint32_t playbackId, uint32_t value);
uint64_t MacroTime();
int32_t GetGlobalMacroVariable(uint8_t index);
int32_t SetGlobalMacroVariable(uint8_t index, int32_t value);
using MacroMessageCallback = void (*)(uint32_t playbackId, int32_t value);
void SetMacroMessageCallback(MacroMessageCallback fn);

// ---- Sound starts --------------------------------------------------------------------------------

// A request to start a sound id (a macro, a keymap or a layer, by bits 14-15).
struct SoundStart {
  uint16_t soundId = 0xFFFF;
  uint8_t priority = 64, maxInstances = 255;
  uint32_t allocKey = 0;
  uint8_t key = 60;  // bit 7: an effect voice
  uint8_t volume = 127, pan = 64, channel = 255, midiSet = 255, section = 0;
  uint16_t startStep = 0;
  uint8_t track = 255, volumeGroup = 23;
  int16_t priorityOffset = 0;
  uint8_t studio = 0;
  bool sampleStartFlag = false;
};
uint32_t dspStartSound(const SoundStart& request);
// With the channel's portamento switch on, re-keys the channel's sounding voices to the key so that
// they glide there instead of a new voice starting: their playback id (or voice id), or -1 to
// start normally; *refuse when the start must fail instead.
uint32_t dspLegatoStart(uint8_t key, uint8_t channel, uint8_t midiSet, bool newPlaybackId, bool* refuse);
uint32_t dspStartKeymap(const SoundStart& request, bool newPlaybackId);
uint32_t dspStartLayer(const SoundStart& request, bool newPlaybackId);
bool dspIsGroupFading(uint8_t group);  // fading towards a lower volume
extern uint8_t g_trackVolumes[64];    // per song track, 127 full; every song start resets them

uint32_t dspStartEffect(uint16_t effectId, uint8_t key, uint8_t volume, uint8_t pan, uint8_t studio, bool startFlag);
// Whether starting the effect now would take a voice that plays the same effect.
bool dspEffectWouldStealItself(uint16_t effectId);
bool dspKeyOffSound(uint32_t playbackId);
// The note-priority override of a song's (MIDI set, channel), 0xFFFF none.
uint16_t dspChannelPriority(uint8_t midiSet, uint8_t channel);
void dspVoiceEvent(uint32_t kind, uint32_t voiceId);
