#pragma once
// Where the game program keeps what it writes: beside the executable when that folder is
// writable (portable), else a per-user folder; plus the small folder and environment helpers the
// start-up code shares.
#include <functional>
#include <optional>
#include <string>

struct UserFolderChoice {
  std::string folder;  // ends in "/", or empty when there is none
  const char* reason = "";
};

// The per-user folder: $XDG_DATA_HOME (default ~/.local/share) followed by the product folder.
std::string PerUserFolder();
// The folder of the executable ("APPIMAGE"'s folder when set), ending in "/"; empty when unknown.
std::string ExecutableFolder();
bool IsInsideAppBundle(const std::string& path);
bool IsFolderWritable(const std::string& folder);
bool IsAppImage();
// The variable's value when set and not empty, else null.
const char* NonEmptyEnv(const char* name);
// The variable's value when set and not empty, else the fallback when not empty, else none.
std::optional<std::string> EnvOr(const char* name, const std::string& fallback);
std::string BaseFolderWithSeparator();
// The absolute folder of a command-line path (argv[0]), without a trailing separator.
std::string FolderOfArgument(const char* path);

// Decides the user folder and creates it.
UserFolderChoice ChooseUserFolder();

// Test seams: the writability probe and the executable's folder.
void SetFolderWritableProbeForTest(std::function<bool(const std::string&)> probe);
void SetExecutableFolderForTest(std::optional<std::string> folder);
