// Gfx initialisation and shutdown: the order in which the frame resources, the staging ring, the
// registries and the neighbouring services come up and go down.
#pragma once

namespace ruvive::gfx {

// Main thread, once the WebGPU device exists (or with none, headless).
void initialize();
// Main thread, with no frame in flight, before the device is released.
void shutdown();

}  // namespace ruvive::gfx
