#pragma once
// Motion trace: a ring of the last 20 movement steps of the moved actor. When a step jumps,
// moves too far or too fast, a reason line and the recorded steps go to the log ("[motion] ").
// Always on; at most 20 dumps per run, at least 2 s apart. Main thread only.
#include <cstdint>
#include <span>

#include "engine/entities/entities_interim.hpp"

constexpr int kMotionRingSize = 20;
constexpr int kMotionNoteMax = 111;

// One movement step. The caller keeps it across MotionSampleBegin and MotionSampleEnd and sets
// `branch` in between: 1 "groundNew", 2 "ball", 3 "air", anything else "none".
struct MotionSample {
  std::uint32_t tick = 0;
  std::int32_t area = 0;
  std::int32_t branch = 0;
  std::int32_t movementState = 0;
  std::int32_t morphBallState = 0;
  std::int32_t colliders = 0;
  float posBefore[3] = {};
  float posAfter[3] = {};
  float velBefore[3] = {};
  float velAfter[3] = {};
  float impulse[3] = {};
  float gap = 0.0f;
  std::uint8_t warped = 0;
  std::uint8_t cinematic = 0;
  char note[kMotionNoteMax + 1] = {};
  // The actor being moved; null when this step records nothing.
  const CPhysicsActor* actor = nullptr;
};

// Start of the movement step; `nearList` holds the ids of the step's near colliders. A null
// actor records nothing.
void MotionSampleBegin(MotionSample& sample, const CStateManager& mgr, const CPhysicsActor* actor,
                       std::span<const TUniqueId> nearList);
// End of the same step.
void MotionSampleEnd(MotionSample& sample);
// A knock-back applied to the player; noted on the next step.
void NoteMotionImpulse(const CStateManager& mgr, TUniqueId sourceId, const float direction[3], float power);
// The player was teleported; the next step is not reported whatever its jump.
void MarkMotionWarp();

// For tests and tools: forget everything (ring, pending note and warp, dump count) and use
// `nowSeconds` (null: the steady clock) for the 2 s spacing of dumps.
void ResetMotionTrace(double (*nowSeconds)() = nullptr);
