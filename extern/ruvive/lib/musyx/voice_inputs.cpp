// Voice inputs: each of a voice's 15 inputs combines up to four sources (controllers of the
// voice's channel, macro variables, voice properties) into one 14-bit value. A controller change
// only marks the inputs of the channel's voices dirty; an input is evaluated again when it is
// next read.

#include <algorithm>
#include <iterator>

#include "musyx/midi.hpp"
#include "musyx/synth.hpp"

namespace {

VoiceInput g_studioInputs[kDspMaxStudios][2][4];
// Per (MIDI set, channel): bits 0-3 the aux A parameters, 4-7 aux B, to evaluate again.
uint32_t g_studioDirty[kMidiSets * 16];

// Macro time in 1/256 ms, for source 164.
uint64_t Now() { return MacroTime(); }

int32_t ReadVar(const SynthVoice& s, uint8_t n) {
  if (n < 16) return static_cast<int16_t>(s.vars[n]);
  return static_cast<int16_t>(GetGlobalMacroVariable(static_cast<uint8_t>(n - 16)));
}

}  // namespace

void AddInputEntry(VoiceInput& r, uint8_t source, int32_t scale, uint8_t operation, bool variable) {
  const uint8_t op = static_cast<uint8_t>((operation & 15) | (variable ? 0x10 : 0));
  if ((operation & 15) == 0) {
    r.entries[0] = VoiceInput::Entry{source, op, scale};
    r.count = 1;
  } else if (r.count < 4) {
    r.entries[r.count++] = VoiceInput::Entry{source, op, scale};
  }
}

void ResetVoiceInputs(uint32_t v) {
  SynthVoice& s = dspSynthVoices()[v];
  for (VoiceInput& r : s.inputs) r = VoiceInput{};
  static constexpr struct {
    uint8_t input, source;
  } kDefaults[] = {{kInVolume, 7},      {kInPan, 10},          {kInSurround, 131},     {kInPitchWheel, 128},
                   {kInDoppler, 132},   {kInModulation, 1},    {kInSustain, 64},       {kInPortamento, 65},
                   {kInAuxA, 91},       {kInAuxB, 93},         {kInFilterSwitch, 79},  {kInFilterCutoff, 31}};
  for (const auto& d : kDefaults) AddInputEntry(s.inputs[d.input], d.source, 0x10000, 0, false);
  AddInputEntry(s.inputs[kInVolume], 11, 0x10000, 2, false);
  s.inputDirty = 0x7FFF;
  s.parameterChanged = 0;
}

uint16_t EvaluateInput(const SynthVoice* voice, VoiceInput& record, uint8_t channel, uint8_t midiSet) {
  int32_t r = 0;
  bool bipolar = false;
  for (uint8_t i = 0; i < record.count && i < 4; ++i) {
    const VoiceInput::Entry& e = record.entries[i];
    int32_t v = 0;
    bool entryBipolar = false;
    if (e.operation & 0x10) {
      v = voice ? ReadVar(*voice, e.source) : 0;
      entryBipolar = true;
    } else if (e.source == 1 || e.source == 10 || e.source == 128 || e.source == 131) {
      v = static_cast<int32_t>(GetMidiController(e.source, channel, midiSet)) - 8192;
      entryBipolar = true;
    } else if (e.source == 160 || e.source == 161) {
      entryBipolar = true;
      if (voice) {
        SynthVoice::Lfo& lfo = const_cast<SynthVoice*>(voice)->lfos[e.source - 160];
        v = lfo.value * 2;
        lfo.feedsInput = true;  // its next change dirties the inputs
      }
    } else if (e.source == 162) {
      v = voice ? voice->startKey << 7 : 0;
    } else if (e.source == 163) {
      v = voice ? voice->baseVolume >> 9 : 0;
    } else if (e.source == 164) {
      if (voice) {
        v = static_cast<int32_t>(std::min<uint64_t>((Now() - voice->startTime) >> 8, 0x3FFF));
        const_cast<SynthVoice*>(voice)->parameterChanged = 1;
      }
    } else {
      v = GetMidiController(e.source, channel, midiSet);
    }
    int32_t scaled = static_cast<int32_t>((static_cast<int64_t>(e.scale >> 1) * v) >> 15);
    scaled = entryBipolar ? std::clamp(scaled, -8192, 8191) : std::min(scaled, 0x3FFF);
    switch (e.operation & 15) {
      case 0:
        r = entryBipolar ? scaled + 8192 : scaled;
        bipolar = entryBipolar;
        break;
      case 1: {
        const int32_t sum = r + scaled;
        r = (!entryBipolar && !bipolar && sum < 0) ? 0x3FFF : std::clamp(sum, 0, 0x3FFF);
        break;
      }
      case 2:
        if (bipolar) {
          const int k = entryBipolar ? 13 : 14;
          r = std::clamp(static_cast<int32_t>((static_cast<int64_t>(r - 8192) * scaled) >> k), -8192, 8191) + 8192;
        } else if (entryBipolar) {
          r = std::clamp(static_cast<int32_t>(static_cast<uint32_t>(r * scaled) >> 13), -8192, 8191) + 8192;
          bipolar = true;
        } else {
          r = static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(r * scaled) >> 14, 0x3FFF));
        }
        break;
      case 3:
        r -= scaled;
        r = bipolar ? std::clamp(r - 8192, -8192, 8191) + 8192 : std::clamp(r, 0, 0x3FFF);
        break;
      default: break;
    }
  }
  record.value = static_cast<uint16_t>(std::clamp(r, 0, 0xFFFF));
  return record.value;
}

void ResetStudioInputs() {
  for (auto& studio : g_studioInputs) {
    for (auto& bus : studio) {
      for (VoiceInput& r : bus) r = VoiceInput{};
    }
  }
  std::fill(std::begin(g_studioDirty), std::end(g_studioDirty), 0xFFu);
}

VoiceInput& StudioAuxInput(uint8_t studio, bool busB, uint8_t parameter) {
  return g_studioInputs[studio % kDspMaxStudios][busB ? 1 : 0][parameter & 3];
}

void MarkStudioInputs(uint8_t channel, uint8_t midiSet, uint32_t bits) {
  if (midiSet < kMidiSets && channel < 16) g_studioDirty[midiSet * 16 + channel] |= bits;
}

uint16_t ReadStudioAuxInput(uint8_t studio, uint8_t parameter, bool busB, uint8_t channel, uint8_t midiSet) {
  VoiceInput& r = StudioAuxInput(studio, busB, parameter);
  const uint32_t bit = 1u << ((busB ? 4 : 0) + (parameter & 3));
  if (midiSet < kMidiSets && channel < 16) {
    uint32_t& dirty = g_studioDirty[midiSet * 16 + channel];
    if (!(dirty & bit)) return r.value;
    dirty &= ~bit;
  }
  return EvaluateInput(nullptr, r, channel, midiSet);
}

bool VoiceInputDirty(uint32_t v, uint8_t input) { return (dspSynthVoices()[v].inputDirty >> input) & 1; }

uint16_t ReadVoiceInput(uint32_t v, uint8_t input) {
  SynthVoice& s = dspSynthVoices()[v];
  if (input >= kVoiceInputs) return 0;
  if (!((s.inputDirty >> input) & 1)) return s.inputs[input].value;
  s.inputDirty = static_cast<uint16_t>(s.inputDirty & ~(1u << input));
  return EvaluateInput(&s, s.inputs[input], s.midiChannel, s.midiSet);
}

void RefreshChangedVoice(uint32_t v) {
  SynthVoice& s = dspSynthVoices()[v];
  if (s.parameterChanged) {
    s.parameterChanged = 0;
    s.inputDirty = 0x7FFF;
  }
}

void MarkVoiceInputs(uint8_t channel, uint8_t midiSet) {
  SynthVoice* voices = dspSynthVoices();
  for (uint32_t v = 0; v < dspSynthVoiceCount(); ++v) {
    if (voices[v].macroBase && voices[v].midiSet == midiSet && voices[v].midiChannel == channel) {
      voices[v].inputDirty = 0x7FFF;
      dspQueueEventUpdate(v);
    }
  }
}
