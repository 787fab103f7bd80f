#include "window_interim.hpp"

namespace ruvive::window {

RuviveWindowSize get_window_size() { return RuviveWindowSize{}; }

}  // namespace ruvive::window
