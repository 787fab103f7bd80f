#pragma once

// The library's aux-bus effects: chorus, delay, and the standard and high-quality reverbs.
// Records are owned by the game; set-up, update and release run on the game thread, the
// processors on the audio thread under the library lock.

#include <cstdint>

#include "musyx/musyx_hw.hpp"

struct ChorusEffect {
  int32_t* blocks[9] = {};  // channel c block b = blocks[3c + b]; one 5,760-byte allocation
  uint8_t writeBlock = 0;
  int32_t memory[3][3] = {};
  uint32_t readFraction = 0;
  uint32_t readIndex = 0;
  int32_t step = 0;
  uint32_t countdown = 0;
  uint32_t period = 0;
  uint32_t baseDelay = 0;  // ms
  uint32_t variation = 0;
  uint32_t periodMs = 0;
};

struct DelayEffect {
  uint32_t blocks[3] = {};
  uint32_t currentBlock[3] = {};
  uint32_t feedbackQ7[3] = {};
  uint32_t outputQ7[3] = {};
  int32_t* rings[3] = {};
  uint32_t delayMs[3] = {};
  uint32_t feedbackPercent[3] = {};
  uint32_t outputPercent[3] = {};
};

struct ReverbDelayLine {
  uint32_t write = 0, read = 0, length = 0;
  float* buffer = nullptr;
  float last = 0.0f;
};

struct ReverbChannel {
  ReverbDelayLine allpass[3];
  ReverbDelayLine comb[3];
  float lowpass = 0.0f;
  int32_t* preDelay = nullptr;
  uint32_t preDelayPos = 0;
};

struct ReverbState {
  ReverbChannel channels[3];
  float combGain[3] = {};
  float coloration = 0.0f, mix = 0.0f, damping = 0.0f, crosstalk = 0.0f;
  uint32_t preDelayLength = 0;
  bool high = false;
};

struct ReverbStdRecord {
  ReverbState state;
  uint8_t tempDisable = 0;
  float coloration = 0.0f, mix = 0.0f, time = 0.0f, damping = 0.0f, preDelay = 0.0f;
};

struct ReverbHiRecord {
  ReverbState state;
  uint8_t tempDisable = 0;
  float coloration = 0.0f, mix = 0.0f, time = 0.0f, damping = 0.0f, preDelay = 0.0f, crosstalk = 0.0f;
};

const float* ChorusInterpolationRow(int row);  // 4 coefficients
bool mxChorusSetUp(ChorusEffect* chorus);
bool mxChorusRelease(ChorusEffect* chorus);
void mxChorusProcess(uint8_t reason, void* data, void* chorus);
bool mxDelaySetUp(DelayEffect* delay);
bool mxDelayRelease(DelayEffect* delay);
void mxDelayProcess(uint8_t reason, void* data, void* delay);

bool CreateStandardReverb(ReverbState* state, float coloration, float time, float mix, float damping, float preDelay);
bool CreateHighReverb(ReverbState* state, float coloration, float time, float mix, float damping, float preDelay,
                      float crosstalk);
bool ModifyStandardReverb(ReverbState* state, float coloration, float time, float mix, float damping, float preDelay);
bool ModifyHighReverb(ReverbState* state, float coloration, float time, float mix, float damping, float preDelay,
                      float crosstalk);
void FreeStandardReverb(ReverbState* state);
void FreeHighReverb(ReverbState* state);
void RunStandardReverb(int32_t* buffer, ReverbState* state);
void RunHighReverb(int32_t* left, int32_t* right, int32_t* surround, ReverbState* state);

bool mxReverbStdSetUp(ReverbStdRecord* record);
bool mxReverbStdUpdate(ReverbStdRecord* record);
bool mxReverbStdRelease(ReverbStdRecord* record);
void mxReverbStdProcess(uint8_t reason, void* data, void* record);
bool mxReverbHiSetUp(ReverbHiRecord* record);
bool mxReverbHiUpdate(ReverbHiRecord* record);
bool mxReverbHiRelease(ReverbHiRecord* record);
void mxReverbHiProcess(uint8_t reason, void* data, void* record);
