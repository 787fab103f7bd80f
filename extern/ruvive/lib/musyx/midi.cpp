// The controller banks with their defaults, 14-bit pairs, data entry for the pitch-bend range
// and the filter range words, and the channels' last keys.

#include "musyx/midi.hpp"

#include <algorithm>
#include <cstring>

#include "musyx/synth.hpp"

namespace {

constexpr uint32_t kBankBytes = 134;
constexpr uint32_t kSetChannels = 16, kSetlessChannels = 64;

uint8_t g_banks[kMidiSets * kSetChannels + kSetlessChannels][kBankBytes];
MidiChannelRecord g_records[kMidiSets * kSetChannels + kSetlessChannels];
uint8_t g_lastKey[kMidiSets * kSetChannels + kSetlessChannels];
uint32_t g_defaultLow = 80, g_defaultHigh = 16000;

// Row of a (set, channel) pair, or -1 for none.
int Row(uint8_t channel, uint8_t midiSet) {
  if (midiSet == kMidiNoSet) return channel < kSetlessChannels ? kMidiSets * kSetChannels + channel : -1;
  if (midiSet >= kMidiSets || channel >= kSetChannels) return -1;
  return midiSet * kSetChannels + channel;
}

// Tells every voice of the pair that its inputs changed.
void MarkVoices(uint8_t channel, uint8_t midiSet) { MarkVoiceInputs(channel, midiSet); }

void DataEntry(uint8_t controller, int row, uint8_t value) {
  const uint8_t* bank = g_banks[row];
  const uint16_t parameter = static_cast<uint16_t>(bank[101] << 8 | bank[100]);
  MidiChannelRecord& r = g_records[row];
  const uint8_t set = row < static_cast<int>(kMidiSets * kSetChannels) ? static_cast<uint8_t>(row / kSetChannels) : kMidiNoSet;
  const uint8_t channel = static_cast<uint8_t>(set == kMidiNoSet ? row - kMidiSets * kSetChannels : row % kSetChannels);
  // The voices of the pair take the new range or cutoff words at once.
  auto forVoices = [&](auto fn) {
    SynthVoice* voices = dspSynthVoices();
    for (uint32_t v = 0; v < dspSynthVoiceCount(); ++v) {
      if (voices[v].macroBase && voices[v].midiSet == set && voices[v].midiChannel == channel) fn(voices[v]);
    }
  };
  if (parameter == 0) {
    if (controller == 6) r.bendRange = std::min<uint8_t>(value, 24);
    else if (controller == 96 && r.bendRange > 0) --r.bendRange;
    else if (controller == 97 && r.bendRange < 24) ++r.bendRange;
    forVoices([&](SynthVoice& s) { s.bendUp = s.bendDown = r.bendRange; });
  } else if (parameter == 0x7F7D || parameter == 0x7F7E) {
    uint32_t& word = parameter == 0x7F7D ? r.cutoffLow : r.cutoffHigh;
    if (controller == 6) word = (word & 0x1FF) | static_cast<uint32_t>(value) << 9;
    else if (controller == 38) word = (word & 0xFE00) | static_cast<uint32_t>(value) << 2;
    else if (controller == 96 && word != 0) --word;
    else if (controller == 97 && word != 0x3FFF) ++word;
    forVoices([&](SynthVoice& s) { (parameter == 0x7F7D ? s.cutoffLow : s.cutoffHigh) = word; });
  }
}

}  // namespace

void ResetMidiBanks() {
  for (uint8_t set = 0; set < kMidiSets; ++set) {
    for (uint8_t c = 0; c < kSetChannels; ++c) {
      ResetMidiChannel(c, set, true);
      ResetChannelRecord(c, set);
    }
  }
  for (uint8_t c = 0; c < kSetlessChannels; ++c) {
    ResetMidiChannel(c, kMidiNoSet, true);
    ResetChannelRecord(c, kMidiNoSet);
  }
}

void SetMidiController(uint8_t controller, uint8_t channel, uint8_t midiSet, uint8_t value) {
  const int row = Row(channel, midiSet);
  if (row < 0 || controller >= kBankBytes) return;
  value &= 0x7F;
  const bool entry = controller == 6 || controller == 38 || controller == 96 || controller == 97;
  if (entry) DataEntry(controller, row, value);
  if (g_banks[row][controller] == value && !entry) return;
  g_banks[row][controller] = value;
  MarkVoices(channel, midiSet);
  MarkStudioInputs(channel, midiSet, 0xFF);
}

void SetMidiController14(uint8_t controller, uint8_t channel, uint8_t midiSet, uint16_t value) {
  value = std::min<uint16_t>(value, 0x3FFF);
  const auto high = static_cast<uint8_t>(value >> 7), low = static_cast<uint8_t>(value & 0x7F);
  if (controller < 64) {
    SetMidiController(controller & 0x1F, channel, midiSet, high);
    SetMidiController(controller | 0x20, channel, midiSet, low);
  } else if (controller == 128 || controller == 129) {
    SetMidiController(128, channel, midiSet, high);
    SetMidiController(129, channel, midiSet, low);
  } else if (controller == 132 || controller == 133) {
    SetMidiController(132, channel, midiSet, high);
    SetMidiController(133, channel, midiSet, low);
  } else {
    SetMidiController(controller, channel, midiSet, high);
  }
}

uint16_t GetMidiController(uint8_t controller, uint8_t channel, uint8_t midiSet) {
  const int row = Row(channel, midiSet);
  if (row < 0 || controller >= kBankBytes) return 0;
  const uint8_t* b = g_banks[row];
  if (controller < 64) return static_cast<uint16_t>(b[controller & 0x1F] << 7 | b[controller | 0x20]);
  if (controller <= 69) return b[controller] < 64 ? 0 : 0x3FFF;
  if (controller >= 96 && controller <= 101) return 0;
  if (controller == 128 || controller == 129) return static_cast<uint16_t>(b[128] << 7 | b[129]);
  if (controller == 132 || controller == 133) return static_cast<uint16_t>(b[132] << 7 | b[133]);
  return static_cast<uint16_t>(b[controller] << 7);
}

void ResetMidiChannel(uint8_t channel, uint8_t midiSet, bool full) {
  const int row = Row(channel, midiSet);
  if (row < 0) return;
  uint8_t* b = g_banks[row];
  if (full) {
    std::memset(b, 0, kBankBytes);
    b[7] = 127;
    b[10] = 64;
    b[11] = 127;
    for (int c = 98; c <= 101; ++c) b[c] = 127;
    b[128] = 64;
    b[132] = 64;
  } else {
    b[1] = 0;
    b[11] = 127;
    b[33] = 0;
    b[43] = 127;
    for (int c = 64; c <= 67; ++c) b[c] = 0;
    b[69] = 0;
    b[128] = 64;
  }
  g_lastKey[row] = 255;
}

void ResetChannelRecord(uint8_t channel, uint8_t midiSet) {
  const int row = Row(channel, midiSet);
  if (row >= 0) g_records[row] = MidiChannelRecord{2, g_defaultLow, g_defaultHigh};
}

MidiChannelRecord* GetChannelRecord(uint8_t channel, uint8_t midiSet) {
  const int row = Row(channel, midiSet);
  return row < 0 ? nullptr : &g_records[row];
}

void SetDefaultFilterRange(uint32_t lowHz, uint32_t highHz) {
  g_defaultLow = lowHz;
  g_defaultHigh = highHz;
}

uint8_t GetChannelLastKey(uint8_t channel, uint8_t midiSet) {
  const int row = Row(channel, midiSet);
  return row < 0 ? 255 : g_lastKey[row];
}

void SetChannelLastKey(uint8_t channel, uint8_t midiSet, uint8_t key) {
  const int row = Row(channel, midiSet);
  if (row >= 0) g_lastKey[row] = key;
}
