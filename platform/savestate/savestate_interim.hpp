#pragma once
// Savestate services the start-up and shutdown call, in their least form.
void ReleaseSavestateState();
