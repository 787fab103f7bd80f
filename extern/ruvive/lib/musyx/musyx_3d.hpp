#pragma once

// 3D emitters and listeners: every fourth frame each emitter's volume, pan, front/back span,
// doppler and obstruction filter are computed from the listeners and applied to its voice as
// controllers; emitters start and stop as they come into and out of range, and the emitters of
// one voice group are arbitrated so that the loudest play. Records are the game's, linked here.
// Under the library lock.

#include <cstdint>

#include "musyx/synth_math.hpp"

struct SoundListener {
  SoundListener* next = nullptr;
  SoundListener* prev = nullptr;
  uint32_t flags = 0;  // bit 0: doppler for every emitter it hears
  MxVec3 position{};
  float volPosOffset = 0;
  MxVec3 velocity{}, heading{}, right{}, up{};
  float toListener[12] = {};  // world to listener space (see TransformPoint)
  float frontDistance = 1, backDistance = 1, soundSpeed = 343, volume = 1;
};

// Controller list of an emitter: {count; entries of {controller, value}}.
struct MxControllerEntry {
  uint16_t controller, value;
};
struct MxControllerList {
  uint8_t count;
  const MxControllerEntry* entries;
};

enum : uint32_t {
  kEmitterGrouped = 0x1, kEmitterRestart = 0x2, kEmitterStopSilent = 0x4, kEmitterDoppler = 0x8,
  kEmitterStartFlag = 0x10, kEmitterNoFade = 0x20, kEmitterRemoveSilent = 0x40, kEmitterFilter = 0x80,
  kEmitterObstruction = 0x100,
  kEmitterInList = 0x10000, kEmitterStartPending = 0x20000, kEmitterRemovePending = 0x40000,
  kEmitterWaiting = 0x80000, kEmitterFading = 0x100000,
};

struct SoundEmitter {
  SoundEmitter* next = nullptr;
  SoundEmitter* prev = nullptr;
  const MxControllerList* params = nullptr;
  uint32_t flags = 0;
  MxVec3 position{}, velocity{};
  float maxDistance = 0, maxVolume = 1, minVolume = 0, curve = 0;
  uint32_t voiceId = 0xFFFFFFFF;
  uint32_t group = 0;
  uint16_t effectId = 0;
  uint8_t studio = 0, voiceLimit = 0;
  uint16_t holdCount = 0;
  float fade = 1;
};

using MxObstructionCallback = void (*)(const SoundEmitter* emitter, const MxVec3* listenerPosition,
                                       const MxVec3* listenerHeading, const MxVec3* listenerUp,
                                       const MxVec3* emitterPosition, const MxVec3* emitterVelocity, float* occlusion,
                                       float* obstruction);

bool mxAddListener(SoundListener* listener, const MxVec3* position, const MxVec3* velocity, const MxVec3* heading,
                   const MxVec3* up, float frontDistance, float backDistance, float soundSpeed, float volPosOffset,
                   uint32_t flags, uint8_t volume);
// As mxAddListener with the volume position at the listener itself.
bool mxAddListenerAt(SoundListener* listener, const MxVec3* position, const MxVec3* velocity, const MxVec3* heading,
                     const MxVec3* up, float frontDistance, float backDistance, float soundSpeed, uint32_t flags,
                     uint8_t volume);
bool mxUpdateListener(SoundListener* listener, const MxVec3* position, const MxVec3* velocity, const MxVec3* heading,
                      const MxVec3* up, uint8_t volume);
bool mxRemoveListener(SoundListener* listener);

// Links the emitter (or, with none, starts the effect once at once and returns its voice id).
// Volumes are 7-bit; group 0xFFFFFFFF takes the default group of the effect.
uint32_t mxAddEmitterFull(SoundEmitter* emitter, const MxVec3* position, const MxVec3* velocity, float maxDistance,
                          float curve, uint32_t flags, uint16_t effectId, uint32_t group, uint8_t maxVolume,
                          uint8_t minVolume, uint8_t studio, const MxControllerList* params);
uint32_t mxAddEmitter(SoundEmitter* emitter, const MxVec3* position, const MxVec3* velocity, float maxDistance,
                      float curve, uint32_t flags, uint16_t effectId, uint8_t maxVolume, uint8_t minVolume);
// The named forms of the full add: without a group the effect's own, without params none,
// without a studio studio 0. The "unused" argument of the params forms is accepted and ignored.
uint32_t mxAddEmitterGroup(SoundEmitter* emitter, const MxVec3* position, const MxVec3* velocity, float maxDistance,
                           float curve, uint32_t flags, uint16_t effectId, uint32_t group, uint8_t maxVolume,
                           uint8_t minVolume);
uint32_t mxAddEmitterParams(SoundEmitter* emitter, const MxVec3* position, const MxVec3* velocity, float maxDistance,
                            float curve, uint32_t flags, uint16_t effectId, uint8_t maxVolume, uint8_t minVolume,
                            uint32_t unused, const MxControllerList* params);
uint32_t mxAddEmitterGroupParams(SoundEmitter* emitter, const MxVec3* position, const MxVec3* velocity,
                                 float maxDistance, float curve, uint32_t flags, uint16_t effectId, uint32_t group,
                                 uint8_t maxVolume, uint8_t minVolume, uint32_t unused, const MxControllerList* params);
uint32_t mxAddEmitterStudio(SoundEmitter* emitter, const MxVec3* position, const MxVec3* velocity, float maxDistance,
                            float curve, uint32_t flags, uint16_t effectId, uint8_t maxVolume, uint8_t minVolume,
                            uint8_t studio);
uint32_t mxAddEmitterGroupStudio(SoundEmitter* emitter, const MxVec3* position, const MxVec3* velocity,
                                 float maxDistance, float curve, uint32_t flags, uint16_t effectId, uint32_t group,
                                 uint8_t maxVolume, uint8_t minVolume, uint8_t studio);
uint32_t mxAddEmitterStudioParams(SoundEmitter* emitter, const MxVec3* position, const MxVec3* velocity,
                                  float maxDistance, float curve, uint32_t flags, uint16_t effectId, uint8_t maxVolume,
                                  uint8_t minVolume, uint8_t studio, const MxControllerList* params);
uint32_t mxAddEmitterGroupStudioParams(SoundEmitter* emitter, const MxVec3* position, const MxVec3* velocity,
                                       float maxDistance, float curve, uint32_t flags, uint16_t effectId,
                                       uint32_t group, uint8_t maxVolume, uint8_t minVolume, uint8_t studio,
                                       const MxControllerList* params);
bool mxUpdateEmitter(SoundEmitter* emitter, const MxVec3* position, const MxVec3* velocity, uint8_t maxVolume);
bool mxRemoveEmitter(SoundEmitter* emitter);
bool mxEmitterActive(const SoundEmitter* emitter);
uint32_t mxEmitterVoice(const SoundEmitter* emitter);
void mxRemoveAllEmitters();
void mxRemoveEmittersOfEffects(const uint8_t* table, uint16_t count);
void mxSetObstructionCallback(MxObstructionCallback fn);

// The controls an emitter with doppler at this place would get, without starting anything.
struct Mx3DControls {
  uint8_t volume, pan, span;
  uint16_t doppler;       // the 14-bit doppler controller
  uint16_t dopplerValue;  // doppler x 16383, at most 16383
};
bool mx3DParams(Mx3DControls* out, const MxVec3* position, const MxVec3* velocity, float maxDistance, float curve,
                uint8_t maxVolume, uint8_t minVolume);

void dsp3DInit(uint32_t flags);
void mx3DUpdate();

// The parameters of one emitter and their controller values (exposed for tests).
struct Mx3DParams {
  float volume, doppler, pan, span, filter;
};
Mx3DParams dsp3DCompute(const SoundEmitter& emitter);
uint8_t dsp3DControl7(float x);
uint16_t dsp3DControl14(float x);

bool dspSetVoiceCtrl(uint32_t playbackId, uint8_t controller, uint8_t value);
bool dspSetVoiceCtrl14(uint32_t playbackId, uint8_t controller, uint16_t value);
