#pragma once
// The disc image check in its least form: it is not run yet. Replaced by the disc check.
#include <string>

// Starts the disc image check of the mounted image on its own thread.
void StartDiscCheck(const std::string& path);
