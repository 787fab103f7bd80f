#pragma once
// Booting straight into a save (ZK2_SKIP_FRONTEND): the boot splash windows are removed as they
// appear, the card is read while the pre-front-end screen runs, a slot is chosen, and when the
// main flow reaches the front end that slot is loaded and single-player play starts. Every step
// reports on the error output with "[skip] "; any failure leaves the normal front end.
#include <cstdint>

enum ESkipState : std::int32_t {
  kSkipWaitingForCard,
  kSkipCardReading,
  kSkipBootPending,
  kSkipBooted,
  kSkipOff,
};

void ParseSkipSettings();
bool IsFrontEndSkipEnabled();
void ArmFrontEndSkip(std::int32_t slot);
bool IsSkipBooted();
std::int32_t FrontEndSkipState();
std::int32_t FrontEndSkipSlot();
void DismissBootSplashes();
bool AdvanceSkipCardRead();
bool BootSkippedSave();

class IFactory;
// The factory the save screen's textures are looked up in; null: the game globals' factory.
void SetSkipResourceFactory(IFactory* factory);

// Back to the process-start state: the settings are read again (tests).
void ResetFrontEndSkipForTest();
