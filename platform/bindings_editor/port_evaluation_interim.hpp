#pragma once
// Stand-in for the bindings editor's per-frame side: the key-name translators over SDL's
// scancode names, and the per-frame evaluation of each port's bindings into its pad status. The
// rows are the port's default rows (built-in keys for the first port, the controller's pad
// mapping, the built-in touch controls) with the user's default and device profiles laid over.
#include <cstdint>
#include <string>
#include <string_view>

#include "pad/pad.hpp"
#include "platform/input/binding_evaluator.hpp"

// SDL's name of a scancode, or the empty text when SDL gives none.
std::string KeyCodeToName(std::uint32_t code);
// SDL's scancode for a name; -1 for a name it does not know.
int KeyNameToCode(std::string_view name);
// Installs the two above as the key-name translators of the input tokens.
void InstallKeyNameTranslators();

// The first player's built-in keyboard rows, one key per pad action.
const BindRowSet& DefaultKeyboardRows();
void BuildPortDefaultRows(BindRowSet& set, int port);
// Default rows, then the port's current bindings' default and device profiles.
void BuildPortRowSet(BindRowSet& set, int port);
// Bits 0 to 7 only; with no game running only gameplay.
ContextMask ComputePortContexts(int port);

void FillPadSnapshot(InputSnapshot& snapshot, int port);
void FillFirstPortSnapshot(InputSnapshot& snapshot);

// The pad status of one evaluated frame: the pad actions' held set gives the buttons, the stick
// actions' values the sticks, the analog actions the triggers.
void ActionFrameToPadStatus(const ActionFrame& frame, PadStatusRecord& status);

void BuildPort1Status(PadStatusRecord& status);
// Ports 1 to 3; false (status cleared) while no game runs or the port has no controller.
bool BuildPortStatus(int port, PadStatusRecord& status);
void RunGlobalHotkeys();
void UpdatePortAssignments();

// The keyboard and mouse state the first port reads (null: SDL's). The mouse mask is SDL's:
// left 1, middle 2, right 4, X1 8, X2 16.
struct PortKeyboardState {
  const bool* keys = nullptr;
  int keyCount = 0;
  std::uint32_t mouseButtons = 0;
};
using PortKeyboardSource = PortKeyboardState (*)();
void SetPortKeyboardSource(PortKeyboardSource source);
// Tests: forget the evaluators and the rows they run on.
void ResetPortEvaluationForTest();
