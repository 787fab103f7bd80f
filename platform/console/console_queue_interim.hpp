#pragma once
// The developer console's command queue in its least form: lines are queued (up to 256) and
// the least console below runs a few of them. Replaced by the developer console.
#include <cstddef>
#include <string>
#include <vector>

// Appends a console line; false (and the line dropped) when 256 lines are pending.
bool QueueConsoleCommand(const char* text, std::size_t length);
// Takes every pending line.
std::vector<std::string> TakeQueuedConsoleCommands();
// One console line of the least console: `reloadmods`, `press <a+b+...> [updates]` (the first
// port's button hold) and `vpad ...` (the virtual pads); any other command is not available in
// this build. False with the error text; `reply` gets the command's reply lines.
bool RunConsoleLine(const std::string& line, std::string& reply, std::string& error);
// Runs the queued lines, writing each reply line and each failure to standard error.
void RunQueuedConsoleCommands();
