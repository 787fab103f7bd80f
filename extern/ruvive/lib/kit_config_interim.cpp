#include "kit_config_interim.hpp"

#include <optional>
#include <string>

namespace ruvive {
namespace {
std::optional<std::string> g_config_folder;
}

const char* config_folder() { return g_config_folder ? g_config_folder->c_str() : nullptr; }

void set_config_folder(const char* utf8_path) {
  if (utf8_path && *utf8_path)
    g_config_folder = utf8_path;
  else
    g_config_folder.reset();
}

}  // namespace ruvive
