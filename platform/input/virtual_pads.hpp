#pragma once
// Virtual pads: up to four SDL virtual gamepads the program makes itself, so that automated runs
// and developers drive the game through the same path as a real controller. ZK2_VPADS attaches
// them, ZK2_VPAD_INPUT scripts them, the console's vpad command drives them. Main thread only.
#include <cstdint>
#include <string>
#include <string_view>

bool AttachVirtualPad(int slot, std::string& error);
bool AttachVirtualPadSlot(int slot, std::string& error);
bool DetachVirtualPad(int slot, std::string& error);
bool DetachVirtualPadSlot(int slot, std::string& error);
bool IsVirtualPadAttached(int slot);
// Buttons "a" "b" "x" "y" "back" "guide" "start" "ls" "rs" "lb" "rb" "up" "down" "left" "right";
// axes "lx" "ly" "rx" "ry" (-1..1) and "lt" "rt" (0..1).
bool SetVirtualPadInput(int slot, std::string_view control, double value, std::string& error);
bool SetVirtualPadGyro(int slot, double yaw, double pitch, std::string& error);

void AttachVirtualPadsFromEnv();
void RunVirtualPadScript(std::uint32_t frame);
bool RunVpadCommand(std::string_view line, std::string& out, std::string& error);

// Tests: detach every pad and forget the script and the one-time reads.
void ResetVirtualPadsForTest();
