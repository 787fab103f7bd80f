#pragma once
// The developer console's command queue in its least form: lines are queued (up to 256) and
// nothing runs them yet. Replaced by the developer console.
#include <cstddef>
#include <string>
#include <vector>

// Appends a console line; false (and the line dropped) when 256 lines are pending.
bool QueueConsoleCommand(const char* text, std::size_t length);
// Takes every pending line.
std::vector<std::string> TakeQueuedConsoleCommands();
// Runs the queued lines the least console knows: `reloadmods`; any other line is reported as not
// available in this build.
void RunQueuedConsoleCommands();
