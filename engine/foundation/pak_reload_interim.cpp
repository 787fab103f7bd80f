#include "engine/foundation/pak_reload_interim.hpp"

void ReloadPaksAround(const std::function<void()>& work) {
  if (work) work();
}
