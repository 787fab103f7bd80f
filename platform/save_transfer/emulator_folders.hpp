#pragma once
// The emulator's user folder and its cards: the three settings of card sharing (under the
// card-transfer mutex), the candidate folders, the shared card's base folder and the compilation's
// "save.bin" inside the emulator's folder.
#include <string>
#include <vector>

// Stores the emulator's user folder. A path ending in the console folder "OB", a region folder
// ("USA", "EUR", "JAP") inside it, or "Card A" inside such a region folder is first cut back to
// the user folder that holds them.
void SetEmulatorFolder(const std::string& folder);
std::string EmulatorFolder();

void SetShareEmulatorCard(bool on);
bool ShareEmulatorCardEnabled();
void SetMirrorTessarySave(bool on);
bool MirrorTessarySaveEnabled();

// The automatic candidates: the emulator's own record of its folder, then Documents and APPDATA
// joined with "Corvana Emulator". Nothing is checked for existence.
std::vector<std::string> CandidateEmulatorUserFolders();
// The `emulator_folder` setting alone when it is set, else the candidates.
std::vector<std::string> EmulatorUserFolders();
// The candidates that hold an "OB" folder.
std::vector<std::string> ListEmulatorInstalls();

// "EUR" when the running disc is a PAL release, else "USA".
std::string CardRegionFolderName();
// The first <user>/OB/<region>/Card A that is a directory, or empty.
std::string FindEmulatorCardFolder();
// <user>/OB of the emulator whose card is to be shared, or empty for the port's own card; the
// explanation (when asked for) says why it is empty.
std::string ResolveSharedCardFolder(std::string* explanation = nullptr);
// The compilation's save file of the given region in the emulator's folder, or empty.
std::string FindTessarySaveFile(bool pal);
std::string TessarySavePath();

// Tests only.
void ResetSaveTransferSettingsForTest();
