#pragma once
// Pickup follow-up marks, for seamless pickups: a collected pickup marks the HUD memos, control
// hints and cinematic cameras it is about to trigger; each of them, on its trigger, consumes its
// mark and then skips what would stop the game. Marks expire after 30 s of play time.
// Process-wide, main thread only.
#include <cstdint>

#include "engine/entities/entities_interim.hpp"

enum PickupFollowUpKind : int {
  kFollowUpControlHint = 0,
  kFollowUpHudMemo = 1,
  kFollowUpCinematicCamera = 2,
};

constexpr double kPickupFollowUpSeconds = 30.0;

// Marks (kind, slot) until play time + 30 s, refreshing an existing mark. `slot` is the
// object's slot index (its id masked with 0x7FF).
void MarkPickupFollowUp(int kind, std::uint16_t slot);
// True when a live mark for (kind, slot) was present; it is removed. Expired marks, and marks
// made "later" than the play time now (after loading an earlier save), are dropped first.
bool ConsumePickupFollowUp(int kind, std::uint16_t slot);
// Whether the message's sender, under the connection state the message was sent with, activates
// a special function of kind 6, directly or through a timer.
bool SenderActivatesSpecialFunction(const CStateManager& mgr, const ScriptMessageRecord& msg);

// For tests: drops every mark.
void ClearPickupFollowUps();
