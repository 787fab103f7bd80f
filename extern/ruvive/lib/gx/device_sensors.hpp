// The machine's own motion sensors (a gyroscope and an accelerometer built into the device,
// independent of any gamepad), opened on demand and read with the first two values turned to
// match the screen when the primary display is rotated.
#pragma once

#include <cstdint>

namespace ruvive::input {

// Sensor types as the windowing layer numbers them.
inline constexpr int kAccelerometer = 1;
inline constexpr int kGyroscope = 2;

// Open (or reuse) the sensor; true when a handle exists.
bool open_gyro();
bool open_accelerometer();
// False for a null buffer, a count of 0 or less, a sensor that cannot be opened or a failed read.
bool read_motion_sensor(int sensor_type, float* values, int count);
// Closes both handles (the gyroscope first); the kit's shutdown calls it.
void close_motion_sensors();

// Quarter turns of a display orientation (1 landscape, 2 landscape flipped, 3 portrait, 4 portrait
// flipped); -1 for an unknown orientation.
int orientation_quarter_turns(int orientation);
// Turns (x, y) by the difference of the two orientations; nothing for one value or an unknown
// orientation.
void rotate_to_display(float* values, int count, int natural, int current);

// Empty hooks of the pad emulation.
void rumble_hook(void* pointer, int32_t a, int32_t b);
void rumble_idle_hook();

}  // namespace ruvive::input
