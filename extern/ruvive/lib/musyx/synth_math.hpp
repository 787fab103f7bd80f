#pragma once

// Small arithmetic services of the sound library: note-to-step conversion, portamento, the nine
// channel gains of a voice, the pseudo-random generator, the sine table and 3D helpers.

#include <cstdint>

uint32_t SampleRatio(uint8_t key, uint32_t sampleInfo);
uint32_t NextSemitone(uint32_t ratio);
uint32_t PitchStep(uint32_t sampleInfo, uint32_t pitch);

// The voice fields the glide reads and writes.
struct PortamentoState {
  bool enabled = false;       // the voice's portamento flag
  uint32_t time = 0;          // glide length in 1/256 ms
  uint32_t elapsed = 0;       // glide time used so far
  int32_t current = 0;        // current pitch
};
int32_t PortamentoStep(PortamentoState& voice, int32_t target, uint32_t elapsedUnits);

void ComputePanGains(uint8_t curve, float gains[9], float level, uint32_t pan, uint32_t surroundPan, float auxA,
                     float auxB, bool narrow, bool fourSpeaker);

uint32_t Random16();
void SeedRandom(uint32_t seed);
int16_t SineLookup(uint32_t phase);

struct MxVec3 {
  float x, y, z;
};
MxVec3 TransformPoint(const float matrix[12], const MxVec3& point);
float Normalize(MxVec3& v);
MxVec3 Cross(const MxVec3& a, const MxVec3& b);
void InvertTransform(float out[12], const float matrix[12]);
float SquareRoot(float x);
float Cosine(float x);
