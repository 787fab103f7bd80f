#pragma once

// Where the host system keeps the folders the card emulation looks for. On Windows these answers
// come from the registry and the known Documents folder; on Linux from the environment and the
// XDG user folders. All system specifics of the card emulation stay in host_folders.cpp.

#include <filesystem>
#include <optional>

namespace ruvive::card::host {

// The emulator's own record of its user folder; empty when it has none. On Linux:
// $RUVIVE_CORVANA_USER_PATH.
std::filesystem::path corvana_user_config_path();

// The user's documents folder: $XDG_DOCUMENTS_DIR, else the XDG_DOCUMENTS_DIR line of
// user-dirs.dirs in $XDG_CONFIG_HOME (or ~/.config), else ~/Documents; none without a home.
std::optional<std::filesystem::path> documents_folder();

}  // namespace ruvive::card::host
