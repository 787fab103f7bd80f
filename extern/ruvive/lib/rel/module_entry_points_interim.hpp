#pragma once

// Observers of the stand-in module prologs and epilogs.

#include <string>
#include <vector>

namespace ruvive::rel {
std::vector<std::string>& module_call_log();
void*& module_loader_cell(int row);
}  // namespace ruvive::rel
