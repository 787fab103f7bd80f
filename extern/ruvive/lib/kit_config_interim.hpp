#pragma once

// Minimal stand-in for the part of the kit's start-up record that the console emulation reads:
// the configuration folder (the user folder the port hands to the kit).

namespace ruvive {

// The configured user folder as NUL-terminated UTF-8, or null when none was given.
const char* config_folder();

// What the kit's initialisation does with the start-up record's user folder (null or empty: none).
void set_config_folder(const char* utf8_path);

}  // namespace ruvive
