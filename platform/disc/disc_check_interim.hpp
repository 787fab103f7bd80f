#pragma once
// The disc image check and the mods folder in their least form: the check is not run and no mods
// are layered yet. Replaced by the disc image, mods and randomizer code.
#include <string>

// Starts the disc image check of the mounted image on its own thread.
void StartDiscCheck(const std::string& path);
// Layers the mods folder of the user folder (empty: none) over the disc's files.
void ApplyModsFolder(const std::string& userFolder);
