#pragma once
// The resource loader's pak reload in its least form: there is no resource loader with open paks
// yet, so the reload runs the given work alone. Replaced when the resource loader lands.
#include <functional>

// Closes the loader's open paks, runs the work, opens them again and waits until they are loaded.
void ReloadPaksAround(const std::function<void()>& work);
