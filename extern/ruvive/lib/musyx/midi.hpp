#pragma once

// MIDI-style controller banks: 8 MIDI sets of 16 channels for songs and a set-less bank (set 255)
// whose 64 channels are the private channels of effect voices, numbered like the voice. Each
// channel holds 134 7-bit bytes (controllers 0-127, the pitch-wheel pair at 128/129, 130, 131
// and a second pair at 132/133), a pitch-bend and filter record and its last key. Under the
// library lock.

#include <cstdint>

inline constexpr uint8_t kMidiSets = 8;
inline constexpr uint8_t kMidiNoSet = 255;

struct MidiChannelRecord {
  uint8_t bendRange = 2;
  uint32_t cutoffLow = 80, cutoffHigh = 16000;
};

void ResetMidiBanks();
void SetMidiController(uint8_t controller, uint8_t channel, uint8_t midiSet, uint8_t value);
void SetMidiController14(uint8_t controller, uint8_t channel, uint8_t midiSet, uint16_t value);
uint16_t GetMidiController(uint8_t controller, uint8_t channel, uint8_t midiSet);
void ResetMidiChannel(uint8_t channel, uint8_t midiSet, bool full);
void ResetChannelRecord(uint8_t channel, uint8_t midiSet);
MidiChannelRecord* GetChannelRecord(uint8_t channel, uint8_t midiSet);
void SetDefaultFilterRange(uint32_t lowHz, uint32_t highHz);
uint8_t GetChannelLastKey(uint8_t channel, uint8_t midiSet);
void SetChannelLastKey(uint8_t channel, uint8_t midiSet, uint8_t key);
