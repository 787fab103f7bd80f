#pragma once
// Stand-in for memory-card save transfer's settings: the emulator folder and the two sharing
// switches, all under the card-transfer mutex.
#include <string>

// Stores the emulator's user folder. A path ending in the console folder "OB", a region folder
// ("USA", "EUR", "JAP") inside it, or "Card A" inside such a region folder is first cut back to
// the user folder that holds them.
void SetEmulatorFolder(const std::string& folder);
std::string EmulatorFolder();

void SetShareEmulatorCard(bool on);
bool ShareEmulatorCard();
void SetMirrorTessarySave(bool on);
bool MirrorTessarySaveEnabled();

// Tests only.
void ResetSaveTransferSettingsForTest();
