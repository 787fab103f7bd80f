#include "platform/savestate/savestate_interim.hpp"

void ReleaseSavestateState() {}
bool IsSaveStateRestorePending() { return false; }
