#pragma once

// The sound library's interface as the game calls it: start-up and shutdown, sound effects,
// volume groups, sample-memory contexts and the audio groups pushed into them.
//
// Threads: the game thread calls these; each takes the library lock unless its comment says
// otherwise, so none overlaps a step of the audio thread's frame.

#include <cstddef>
#include <cstdint>

#include "musyx/musyx_3d.hpp"
#include "musyx/musyx_hw.hpp"
#include "musyx/musyx_stream.hpp"
#include "musyx/sequencer.hpp"

inline constexpr uint32_t kContextGroupCapacity = 128;

struct PushedGroup {
  const uint8_t* header;
  uint8_t* sampleDirectory;
  uint8_t* groupData;
};

// Caller-owned, mxContextSize() bytes.
struct SampleContext {
  SampleContext* next;
  uint32_t id;
  uint16_t depth;
  PushedGroup stack[kContextGroupCapacity];
  uint32_t rangeStart, rangeEnd, rangeCurrent;
};

int mxInit(uint32_t voices, uint32_t musicVoices, uint32_t effectVoices, uint32_t studios, uint32_t flags,
           uint32_t sampleMemorySize);
void mxQuit();
bool mxIsInstalled();                                          // without the lock
void mxSetVoiceLimits(uint32_t musicVoices, uint32_t effectVoices);  // without the lock
uint32_t mxGetVoicesInUse();
void mxSilence();
bool mxIsIdle();

uint32_t mxFxStart(uint16_t effectId, uint8_t volume, uint8_t pan, uint8_t studio);
uint32_t mxFxStartEx(uint16_t effectId, uint8_t key, uint8_t volume, uint8_t pan, uint8_t studio);
// Starts with controllers: those below 64 and 128 and 132 take the 14-bit value, the others the
// low byte; a first params entry with controller 0x8000 gives the key.
uint32_t mxFxStartWithCtrls(uint16_t effectId, uint8_t volume, uint8_t pan, uint8_t studio, uint8_t count,
                            const MxControllerEntry* pairs);
uint32_t mxFxStartWithParams(uint16_t effectId, uint8_t volume, uint8_t pan, uint8_t studio,
                             const MxControllerList* params);
bool mxFxCtrl(uint32_t voiceId, uint8_t controller, uint8_t value);
bool mxFxCtrl14(uint32_t voiceId, uint8_t controller, uint16_t value);
bool mxFxSetFilter(uint32_t voiceId, bool on, float cutoffHz);
void mxAddFilterCtrls(MxControllerEntry* list, uint8_t* count, bool on, float cutoffHz);  // without the lock
bool mxFxSetVolumeGroup(uint16_t effectId, uint8_t group);
bool mxFxKeyOff(uint32_t voiceId);
uint32_t mxFxCheck(uint32_t voiceId);
bool mxSendMessage(uint32_t voiceId, uint32_t message);
using MxMessageCallback = void (*)(uint32_t voiceId, int32_t value);
void mxSetMessageCallback(MxMessageCallback fn);
int32_t mxGetGlobalVariable(uint8_t index);
int32_t mxSetGlobalVariable(uint8_t index, int32_t value);

void mxVolume(uint8_t volume, uint32_t timeMs, uint8_t group);
void mxMasterVolume(uint8_t volume, uint32_t timeMs, bool music, bool effects);
void mxVolume2(uint8_t volume, uint32_t timeMs, uint8_t group);
void mxSetOutputMode(uint32_t mode);  // 0 mono, 1 stereo, 2 surround

uint32_t mxContextSize();  // without the lock
void mxSetFilterRange(uint32_t lowHz, uint32_t highHz);  // without the lock; the low-pass control's range
uint32_t mxContextCreate(SampleContext* context, uint32_t start, uint32_t size);
bool mxContextRemove(uint32_t id);
bool mxContextSelect(uint32_t id);
// Without the lock, as the context operations above.
bool mxContextRange(uint32_t id, uint32_t* start, uint32_t* end);
uint32_t mxContextFreeSpace(uint32_t id);  // 0 for an unknown context
uint32_t* mxContextCurrentRange();         // {start, end, current} of the current context
uint32_t* mxContextDefaultRange();
using MxSampleLoadCallback = void (*)(uint32_t groupId, uint32_t sampleId);
void mxSetSampleLoadCallback(MxSampleLoadCallback fn);  // accepted; samples load with their group

// Sample memory slots: ordinary memory, copies done at once. The upload copies [offset, offset +
// size) of the source to the same place of the slot, when the slot holds it, and returns the slot's
// memory (null for an empty slot).
using MxCopyDoneCallback = void (*)(void* user);
void* mxSampleUpload(const void* source, uint32_t offset, uint32_t size, uint32_t slot, MxCopyDoneCallback done,
                     void* user);
uint32_t mxSampleSlotAlloc(uint32_t size);  // 255 when none is free
void mxSampleSlotFree(uint32_t slot);
void* mxSampleSlotAddress(uint32_t slot);
void mxSampleMemoryReset();    // empties the slot table without freeing
void mxSampleMemoryFreeAll();
uint32_t mxRateToPitch(uint32_t rate);

// Pushes the group with this id from the group data into the current context, registering its
// macros, tables, keymaps, layers, samples and effect table. Every offset the group, its project
// data and its sample directory hold is checked against the sizes given, once, here: a bad group
// is refused with one logged line and nothing registered. The data stay owned by the caller and
// must stay loaded until the group is popped; the directory and effect table are written to.
bool mxPushGroup(uint8_t* groupData, size_t groupSize, uint16_t groupId, const uint8_t* sampleData, size_t sampleSize,
                 uint8_t* sampleDirectory, size_t directorySize, const uint8_t* projectData, size_t projectSize);
bool mxPopGroup();

uint32_t mxSampleBytes(uint32_t count, uint8_t format);

// Songs. The song data (the arrangement) come with their size: they are checked once at the start
// and a song that reads outside them is refused (-1).
uint32_t mxSongPlay(uint16_t groupId, uint16_t songId, const uint8_t* arrangement, size_t arrangementSize,
                    const SongPlayParams* params, uint8_t studio);
void mxSongStop(uint32_t handle);
void mxSongPause(uint32_t handle);
void mxSongContinue(uint32_t handle);
void mxSongSetSpeed(uint32_t handle, uint16_t speed);
void mxSongVolume(uint8_t volume, uint32_t timeMs, uint32_t handle, uint8_t mode);
bool mxSongIsValid(uint32_t handle);
bool mxSongMute(uint32_t handle, bool muted);
// Starts a song change (see SongTransition); the new song's id, or song A's id with bit 31 while
// the change waits for A's trigger, goes to *handle.
void mxSongPlayWithParams(const SongTransition* params, uint32_t* handle);
// The song's play mask (a pending start's, when the handle has bit 31).
void mxSongSetPair(uint32_t handle, uint32_t a, uint32_t b);
bool mxSongMuteChannel(uint32_t handle, uint8_t channel, bool muted);
uint8_t mxSongGetVolumeGroup(uint32_t handle);
bool mxSongSetChannelGroup(uint32_t handle, uint8_t channel, uint8_t group);
// The number of times the tempo group of a track has looped (track 255: the song's first group).
uint16_t mxSongGetChannelValue(uint32_t handle, uint8_t track);
// The song whose notes hold the sound, -1 when none.
uint32_t mxSongOfVoice(uint32_t voiceId);
void mxSongSetNoLoop(uint32_t handle, bool noLoop);
void mxSongSetTrackNoLoop(uint32_t handle, uint8_t track, bool noLoop);
uint8_t mxSongGetCtrl(uint32_t handle, uint8_t channel, uint8_t controller);
bool mxSongSetCtrl(uint32_t handle, uint8_t channel, uint8_t controller, uint8_t value);
uint16_t mxSongGetCtrl14(uint32_t handle, uint8_t channel, uint8_t controller);
bool mxSongSetCtrl14(uint32_t handle, uint8_t channel, uint8_t controller, uint16_t value);
