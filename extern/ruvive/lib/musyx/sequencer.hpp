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
uint32_t SongNotesInUse();
void SetSongNoLoop(uint32_t id, bool noLoop);

void RunSequencer(uint32_t elapsed);
void ResetSequencer();

// Sizes a song group's program table (6-byte entries up to program 255) inside `size` bytes from
// `at`; false when it runs off.
bool CheckProgramTable(const uint8_t* data, size_t size, size_t at);
