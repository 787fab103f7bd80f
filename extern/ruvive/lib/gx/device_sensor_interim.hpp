#pragma once

// Minimal stand-in for the machine's own motion sensors (sensor type 1 accelerometer, 2 gyroscope).
// This build reports none.

namespace ruvive::gx {

bool device_sensor_available(int sensor_type);
bool read_device_sensor(int sensor_type, float* data, int count);

}  // namespace ruvive::gx
