#pragma once
// Savestate services the start-up and shutdown call, in their least form.
void ReleaseSavestateState();
// True while a savestate load waits to be applied; no savestates exist in this build.
bool IsSaveStateRestorePending();
