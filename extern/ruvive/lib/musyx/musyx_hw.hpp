#pragma once

// The sound library's hardware end: the library lock, the output device and its frame clock,
// the hardware voices with their envelopes, the studios and their buses, the frame mix, and the
// diagnostics the overlay reads.
//
// Threads: SDL's audio callback thread (or the "MusyX Audio" pacer when no device opens) runs
// every frame; the game's main thread calls the operations. Every record below is guarded by the
// one re-entrant library lock (dspLock/dspUnlock), except where a comment names an atomic.

#include <cstddef>
#include <cstdint>

struct SDL_AudioStream;

// ---- Output constants --------------------------------------------------------------------------

inline constexpr uint32_t kDspSampleRate = 32000;
inline constexpr int kDspFrameSamples = 160;        // sample frames per library frame (5 ms)
inline constexpr int kDspFrameBytes = 640;          // 160 stereo frames of signed 16-bit
inline constexpr int kDspSubFrameSamples = 32;      // one millisecond
inline constexpr int kDspSubFrames = 5;
inline constexpr int kDspMaxVoices = 64;
inline constexpr int kDspMaxStudios = 8;
inline constexpr int kDspRingSamples = 256;

// ---- Records -----------------------------------------------------------------------------------

struct DspSampleInfo {
  uint32_t info = 0;
  const uint8_t* data = nullptr;
  const uint8_t* adpcm = nullptr;  // coefficients and loop context, may be null
  uint32_t startOffset = 0;
  uint32_t length = 0;
  uint32_t loopStart = 0;
  uint32_t loopLength = 0;  // 0: plays once
  uint8_t format = 0;       // 0..6, see the renderer
};

struct DspEnvelope {
  uint8_t mode = 0;   // 0 linear, 1 decibel
  uint8_t phase = 0;  // 0 start, 1 attack, 2 decay, 3 sustain, 4 release
  uint32_t stepsLeft = 0;
  int32_t level = 0;    // 16.16 amplitude, 0..0x7fff0000
  int32_t dbLevel = 0;  // 16.16 half-decibel steps, 193 << 16 full level
  int32_t delta = 0;
  uint32_t attack = 0, decay = 0, release = 0;
  uint16_t sustain = 0;
};

// Change-word bits, one word per sub-frame of the frame being prepared.
inline constexpr uint32_t kDspChangePitch = 0x08;
inline constexpr uint32_t kDspChangeEnvelope = 0x10;
inline constexpr uint32_t kDspChangeStop = 0x20;
inline constexpr uint32_t kDspChangeKeyOff = 0x40;

struct DspVoice {
  DspVoice* next = nullptr;
  DspVoice* prev = nullptr;
  uint32_t voiceId = 0;
  uint32_t changeWords[kDspSubFrames] = {};
  uint32_t subFramePitch[kDspSubFrames] = {};  // 16.16 steps
  int16_t targetVolume[9] = {};
  int16_t currentVolume[9] = {};
  uint16_t sampleId = 0;
  DspSampleInfo sample;
  void* externalBuffer = nullptr;
  uint32_t externalBufferSize = 0;
  DspEnvelope envelope;
  uint8_t filterOn = 0;
  int16_t filterA = 0, filterB = 0;
  uint8_t startSubFrame = 0;
  uint32_t position = 0;
  uint32_t fraction = 0;
  uint32_t pitch = 0;
  uint8_t lastPitchSlot = 0xFF;
  uint8_t mainSet = 0xFF, auxASet = 0xFF, auxBSet = 0xFF;
  uint8_t state = 0;  // 0 free, 1 starting, 2 playing
  uint8_t stopping = 0;
  uint8_t stopAtStart = 0;
  uint8_t studio = 0;
  uint8_t narrowPan = 0;
  // The synth's priority << 24 | age >> 15: kept for the voice listing; stealing is the synth's.
  uint32_t priorityWord = 0;
};

// Aux processor: reason 0 hands three pointers {left, right, surround} of 160 samples each to
// process in place; reason 1 hands four 16-bit controller values.
using DspAuxProcessor = void (*)(uint8_t reason, void* data, void* user);
struct DspAuxBuffers {
  int32_t* left;
  int32_t* right;
  int32_t* surround;
};

struct DspStudioInputDesc {  // caller-owned, 4 bytes
  uint8_t volume;
  uint8_t auxAVolume;
  uint8_t auxBVolume;
  uint8_t source;
};

struct DspStudioInput {
  uint8_t source = 0;
  uint16_t volume = 0, auxAVolume = 0, auxBVolume = 0;
  const DspStudioInputDesc* desc = nullptr;
};

struct DspAuxRoute {
  uint8_t channel = 255;
  uint8_t song = 0;
  DspAuxProcessor processor = nullptr;
  void* user = nullptr;
};

struct DspStudio {
  int32_t* buffers[8] = {};  // main 0, 1; aux A 0, 1, 2; aux B 0, 1, 2; each left|right|surround
  DspVoice* voices = nullptr;
  uint8_t active = 0;
  uint8_t isMaster = 0;
  uint8_t inputCount = 0;
  uint32_t type = 0;  // 0 standard, 1 no surround in main, aux B straight out
  DspStudioInput inputs[7];
  DspAuxProcessor auxA = nullptr, auxB = nullptr;
  void* auxAUser = nullptr;
  void* auxBUser = nullptr;
  DspAuxRoute routeA, routeB;
  uint8_t startFlags[2] = {};
};

// Active-voice item of the diagnostics (28 bytes).
struct DspActiveVoiceItem {
  uint16_t sampleId;
  uint8_t format;
  uint8_t loops;
  uint32_t length;
  uint32_t pitch;
  int32_t level;
  uint16_t mainLeft;
  uint16_t mainRight;
  uint32_t position;
  uint32_t loopLength;
};
static_assert(sizeof(DspActiveVoiceItem) == 28);

// ---- Lock and output (device, frame clock) ------------------------------------------------------

void dspLockCreate();
void dspLockDestroy();
void dspLock();
void dspUnlock();
// Holds the library lock for a scope.
struct DspLockGuard {
  DspLockGuard() { dspLock(); }
  ~DspLockGuard() { dspUnlock(); }
  DspLockGuard(const DspLockGuard&) = delete;
  DspLockGuard& operator=(const DspLockGuard&) = delete;
};

using DspFrameProc = void (*)();
bool dspOutputOpen(DspFrameProc frameProc, uint32_t flags, uint32_t* rate);
bool dspOutputStart();
bool dspOutputClose();
void dspOutputCallback(void* userdata, SDL_AudioStream* stream, int additionalAmount, int totalAmount);
void dspOutputPump(SDL_AudioStream* stream, int queuedBytes);
int16_t* dspOutputNextBuffer();
bool dspOutputHasDevice();
int dspInit(uint32_t* rate, uint32_t voices, uint32_t studios, uint32_t flags);
void dspQuit();
void mxFrame();

// The output-mute flag (an atomic): non-zero sends every frame out as silence. Returns the old value.
bool SetMusyXOutputMuted(bool muted);
bool MusyXOutputMuted();

// Music and effects gains read by the renderer (atomics, written by the settings layer).
void mxSetBoosts(float musicGain, float effectsGain);
float dspMusicGain();
float dspEffectsGain();

// Installed: set by the library start-up once every layer is ready; frames do nothing before.
void dspSetInstalled(bool installed);
bool dspIsInstalled();

// ---- Frame state --------------------------------------------------------------------------------

extern uint8_t g_dspSubFrame;   // the sub-frame the frame procedure is in (0..4)
extern uint8_t g_dspMainIndex;  // 0, 1
extern uint8_t g_dspAuxIndex;   // 0, 1, 2
extern DspVoice* g_dspVoices;
extern uint32_t g_dspVoiceCount;
extern DspStudio g_dspStudios[kDspMaxStudios];
extern uint32_t g_dspStudioCount;
extern uint32_t g_dspSamplesPerMs;

bool dspTablesInit(uint32_t voices, uint32_t studios, uint32_t studio0Type);
void dspTablesFree();

// Allocation hooks of the library (installed before start-up; malloc/free by default).
using SoundAllocHook = void* (*)(size_t size);
using SoundFreeHook = void (*)(void* ptr);
void mxSetAllocator(SoundAllocHook alloc, SoundFreeHook free);
void* AllocSynthMemory(size_t size);
void* AllocVoiceMemory(size_t size);
void FreeSynthMemory(void* ptr);

// ---- Hardware voices ----------------------------------------------------------------------------

void dspVoiceSetPriority(uint32_t v, uint32_t priorityWord);
void dspVoiceStart(uint32_t v, uint16_t sampleId, const DspSampleInfo& info, bool resetEnvelope, uint32_t priorityWord,
                   uint32_t voiceId, bool withDelays, bool keepPanWide);
void dspVoiceAssignStudio(uint32_t v, uint8_t studio);
void dspVoiceStop(uint32_t v);
void dspVoiceKeyOff(uint32_t v);
void dspVoiceSetPitch(uint32_t v, uint32_t pitch);
void dspVoiceSetVolumes(uint32_t v, uint8_t table, float volume, uint32_t pan, uint32_t span, float auxA, float auxB);
void dspVoiceSetEnvelope(uint32_t v, const void* params, uint8_t kind);
void dspVoiceSetFilter(uint32_t v, bool on, int16_t a, int16_t b);
void dspLowpassCoefficients(uint32_t cutoffHz, int16_t* a, int16_t* b);
void dspVoiceMoveToStudio(uint32_t v, uint8_t studio);
void dspVoiceUnlink(uint32_t v);
bool dspVoiceIsActive(uint32_t v);
bool dspVoiceIsStarting(uint32_t v);
uint32_t dspVoiceGetVoiceId(uint32_t v);
uint8_t dspVoiceGetFormat(uint32_t v);
uint16_t dspVoiceGetSampleId(uint32_t v);
const uint8_t* dspVoiceGetAdpcmInfo(uint32_t v);
uint32_t dspVoiceGetPosition(uint32_t v);
void dspVoiceSetStreamBuffer(uint32_t v, void* buffer, uint32_t size);
bool dspVoiceIsStreamed(uint32_t v);
using DspVoiceEventCallback = void (*)(uint32_t event, uint32_t voiceId);
void dspSetVoiceEventCallback(DspVoiceEventCallback fn);
int dspVoiceListActive(DspActiveVoiceItem* items, int max);

// Envelope.
bool dspEnvelopeStart(DspEnvelope& env);  // true: finished at once
// The times and sustain of an envelope from a parameter record of the given kind (as for
// dspVoiceSetEnvelope); false for an unknown kind.
bool dspEnvelopeFromParams(DspEnvelope& env, const void* params, uint8_t kind);
bool dspEnvelopeNextPhase(DspEnvelope& env);
struct DspEnvelopeStepResult {
  bool finished;
  int32_t level;
  int32_t perSampleDelta;
};
DspEnvelopeStepResult dspEnvelopeStep(DspEnvelope& env);
bool dspEnvelopeStepMany(DspEnvelope& env, int steps);
bool dspEnvelopeRelease(DspEnvelope& env, uint32_t time);
bool dspEnvelopeKeyOff(DspEnvelope& env);
uint16_t dspDecibelToAmplitude(int k);  // 0..193
uint8_t dspAmplitudeToDecibel(int i);   // 0..1023
int dspDecibelIndex(int32_t dbLevel);

// ---- Renderer -----------------------------------------------------------------------------------

void dspBuildResamplerTable();
const int16_t* dspResamplerTaps(int phase);  // 4 taps of phase 0..127
void dspMixFrame(int16_t* out);
// Decodes a sample from its start as a starting voice would, loops included; past the end
// without a loop the rest is zeros.
void dspDecodeSample(const DspSampleInfo& info, int32_t* out, uint32_t count);

// ---- Studios ------------------------------------------------------------------------------------

void mxActivateStudio(uint8_t studio, bool isMaster, uint32_t type);
void dspStudioActivate(uint8_t studio, bool isMaster, uint32_t type);
void mxDeactivateStudio(uint8_t studio);
void mxSetStudioMaster(uint8_t studio, bool isMaster);
bool mxAddStudioInput(uint8_t studio, const DspStudioInputDesc* desc);
bool mxRemoveStudioInput(uint8_t studio, const DspStudioInputDesc* desc);
void mxSetAuxProcessing(uint8_t studio, DspAuxProcessor processorA, void* userA, uint8_t channelA, uint32_t songA,
                        DspAuxProcessor processorB, void* userB, uint8_t channelB, uint32_t songB);
void mxSendAuxParameters(uint8_t studio, const uint16_t values[4], bool busB);
void mxSetStudioStartFlags(uint8_t studio, uint8_t first, uint8_t second);
bool dspStudioIsActive(uint8_t studio);
void dspStudioDeactivate(uint8_t studio);

// Hooks into the synth, filled by the synth layer: stop a synth voice by id (studio
// deactivation), and the song index of a song handle (aux routing).
using DspStopSynthVoiceHook = void (*)(uint32_t voiceId);
using DspSongIndexHook = uint8_t (*)(uint32_t songHandle);
void dspSetStudioSynthHooks(DspStopSynthVoiceHook stop, DspSongIndexHook songIndex);

// ---- Diagnostics --------------------------------------------------------------------------------

bool dspIsSampleMuted(uint16_t sampleId);
int dspSetSampleMuted(uint16_t sampleId, bool muted);
void dspClearMutedSamples();
void ClearMusyXSampleMutes();
int dspGetMutedSamples(uint32_t* out, int max);
bool dspLogVoices();
void dspSetListenerHeading(float x, float y, float z);
