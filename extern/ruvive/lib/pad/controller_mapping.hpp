#pragma once

// Internal helpers of the controller mappings shared with the PAD core.

#include <filesystem>
#include <string>

namespace ruvive::input {
struct ControllerRecord;
}
using ruvive::input::ControllerRecord;

namespace ruvive::pad {

// The gamepad name made safe to use as a file name: path separators and ".." removed.
std::string sanitize_mapping_name(const std::string& name);
// The mapping file of a controller in the configuration folder (empty without one).
std::filesystem::path mapping_file_path(const ControllerRecord& record, const std::string& name);
// Forgets the last reported name key (tests only) and restores the default tables.
void reset_mapping_state();
// True once PADInit ran: default tables can no longer change.
void set_mapping_tables_locked(bool locked);
// Whether a controller is an SDL virtual joystick, which keeps its default mappings.
bool is_virtual_controller(const ControllerRecord& record);

namespace detail {
// Lets tests drive the mapping files with SDL virtual joysticks as if they were devices.
void treat_virtual_controllers_as_devices(bool enable);
}  // namespace detail

}  // namespace ruvive::pad
