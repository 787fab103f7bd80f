#pragma once
// Stand-in for the disc image, mods and randomizer services the port runtime uses: the mods
// switches and the disc-copy thread's join.
#include <string>

void SetModsEnabled(bool on);
bool ModsEnabled();
void SetDisabledModsSetting(const std::string& text);
std::string DisabledModsSetting();
// Joins the disc-copy thread when one was started (none is started yet).
void JoinDiscCopyThread();

// Tests only.
void ResetDiscSettingsForTest();
