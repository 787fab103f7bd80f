#pragma once
// The mods folder mount: mods (folders in the mods folder) replace whole disc files, add movie
// files and replace single resources inside the disc's paks; the winners are served to the DVD
// emulation as overlay files. Later mods (in UTF-16 code-unit order of their names) win.
#include <cstdint>
#include <string>
#include <vector>

namespace PortMods {

struct ModRecord {
  std::string name;
  bool loaded = true;
  std::uint32_t files = 0;      // whole disc files and new movies that won and are served
  std::uint32_t resources = 0;  // distinct resource tags that won and lie in at least one pak
};

struct ModsTableRecord {
  std::string folder;
  bool enabled = false;
  std::vector<ModRecord> mods;
  std::uint32_t servedCount = 0;
  std::vector<std::string> messages;
};

}  // namespace PortMods

// Mounts the mods folder of the user folder, replacing what an earlier mount published.
void MountMods(const std::string& userFolder);
// MountMods with the user folder of the last mount.
void ReloadMods();
const PortMods::ModsTableRecord& ModsTable();
struct SuitColourRow;
// The suit-colour table's row of a suit, the index clamped into 0..2.
const SuitColourRow& SuitDefinition(int suit);
// ZK2_MODS when set and not empty, else the user folder joined with "mods"; empty without either.
std::string ModsFolderPath(const std::string& userFolder);
std::vector<std::string> SplitModNames(const std::string& text);
std::string JoinModNames(const std::vector<std::string>& names);
// Prints "mods: <text>" to standard error and keeps the text in the table's messages.
void LogModsMessage(const std::string& text);

// The `mods` and `mods_disabled` settings; changes take effect at the next mount.
void SetModsEnabled(bool on);
bool ModsEnabled();
void SetDisabledModsSetting(const std::string& text);
std::string DisabledModsSetting();

// Withdraws the overlay files and forgets the table and settings (tests only).
void ResetModsForTest();
