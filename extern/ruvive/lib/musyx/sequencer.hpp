#pragma once

// The song sequencer: eight song slots playing song data (tracks of regions naming patterns of
// notes and controller events, pitch- and modulation-wheel streams, a tempo map) through the
// sound starts, with up to 16 tempo groups per song, loops, speed, play masks and volume fades.
// Runs once per 1 ms sub-frame before the macro handler, under the library lock.

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kSongSlots = 8;
inline constexpr uint32_t kSongNotes = 256;
inline constexpr uint32_t kSongNone = 0xFFFFFFFF;

// Start options; each part counts only when its flag bit is set.
struct SongPlayParams {
  enum : uint8_t { kMask = 1, kSpeed = 2, kFade = 4, kTrackGroups = 8, kPaused = 16 };
  uint8_t flags = 0;
  uint32_t mask[2] = {0xFFFFFFFF, 0xFFFFFFFF};
  uint16_t speed = 256;
  uint16_t fadeTimeMs = 0;
  uint8_t fadeVolume = 127;
  uint8_t trackGroupCount = 0;
  const uint8_t* trackGroups = nullptr;  // pairs {track (1-based), volume group}
  uint8_t fadeGroupCount = 0;
  const uint8_t* fadeGroups = nullptr;   // further volume groups to fade
};

// A song change prepared by the game: song A fades out (then stops, pauses or mutes) while another
// song fades in, either at once or when A's song data reach their trigger event (a controller 104
// event). A record that waits is kept in A's slot; A's id with bit 31 set addresses it.
struct SongTransition {
  enum : uint8_t {
    kPauseOld = 1, kContinue = 2, kWaitTrigger = 4, kStartPaused = 8, kMask = 16, kSpeed = 32, kMuteOld = 64,
    kMuteNew = 128
  };
  uint32_t fromSong = kSongNone;      // song A
  uint16_t fadeOutMs = 0;
  uint32_t continueSong = kSongNone;  // with kContinue: the song to continue instead of starting one
  uint16_t fadeInMs = 0;
  const uint8_t* arrangement = nullptr;
  size_t arrangementSize = 0;
  uint16_t groupId = 0, songId = 0;
  uint8_t volume = 127;  // the new song's target volume
  uint8_t studio = 0;
  uint32_t mask[2] = {0xFFFFFFFF, 0xFFFFFFFF};
  uint16_t speed = 256;
  uint8_t flags = 0;
};

// Song data are checked here, once: a song whose offsets, region lists, pattern indices or tempo
// map leave its `songSize` bytes is refused. Program tables were checked with their group; the
// channel set-up (16 x {program, volume, pan, aux A, aux B}) may be null.
uint32_t StartSong(const uint8_t* normalPrograms, const uint8_t* drumPrograms, const uint8_t* channelSetup,
                   const uint8_t* songData, size_t songSize, const SongPlayParams* params, uint8_t studio,
                   uint16_t groupId);
void StopSong(uint32_t id);
void StopAllSongs();
void StopSongsOfGroup(uint16_t groupId);
void PauseSong(uint32_t id);
void ContinueSong(uint32_t id);
void SetSongSpeed(uint32_t id, uint16_t speed);
void SetSongPlayMask(uint32_t id, uint32_t word0, uint32_t word1);
// Mode 1 stops, 2 pauses and 3 mutes every track when the fade of the song's own group ends.
void FadeSongVolume(uint8_t volume, uint32_t timeMs, uint32_t id, uint8_t mode);
uint32_t SongSlotOfId(uint32_t id);
uint8_t SongVolumeGroup(uint32_t id);
uint16_t SongLoopCount(uint32_t id, uint8_t tempoGroup);
// The loop count of a track's tempo group (track 255: group 0).
uint16_t SongTrackLoopCount(uint32_t id, uint8_t track);
uint32_t SongNotesInUse();
// No-loop switches: while set, the tracks of a tempo group end at their loop-back entries. Without
// the lock: they only set a flag the sequencer reads.
void SetSongNoLoop(uint32_t id, bool noLoop);
// The tempo group of one track (all groups when the song has no track-to-group map).
void SetSongTrackNoLoop(uint32_t id, uint8_t track, bool noLoop);

// Carries out a transition, or keeps it in song A's slot when it waits for A's trigger (not when
// `internal`, which the trigger event itself uses). The new song's id is written to *report (and
// returned); without a report place only A is faded.
uint32_t StartTransition(const SongTransition& transition, uint32_t* report, bool internal);
// How a transition starts its new song: the library's song start without its lock.
using SongStartHook = uint32_t (*)(uint16_t groupId, uint16_t songId, const uint8_t* arrangement, size_t size,
                                   const SongPlayParams* params, uint8_t studio);
void SetSongStartHook(SongStartHook hook);

// The note-priority override of a song channel (events 105 and 106; 0xFFFF none).
uint16_t SongChannelPriority(uint8_t midiSet, uint8_t channel);
// The song whose note lists hold the playback id, kSongNone when none.
uint32_t SongOfPlaybackId(uint32_t playbackId);
// Every track the channel map sends to the channel is muted (its play-mask bit cleared) or not.
bool MuteSongChannel(uint32_t id, uint8_t channel, bool muted);
// The volume group of every track the channel map sends to the channel.
bool SetSongChannelGroup(uint32_t id, uint8_t channel, uint8_t group);

void RunSequencer(uint32_t elapsed);
void ResetSequencer();

// Sizes a song group's program table (6-byte entries up to program 255) inside `size` bytes from
// `at`; false when it runs off.
bool CheckProgramTable(const uint8_t* data, size_t size, size_t at);
