// The device's own motion sensors: readings turned to the display's rotation, and a machine
// without sensors, where opening fails and every read is false.
#include <gtest/gtest.h>

#include <cmath>

#include "gx/device_sensors.hpp"

namespace {

using namespace ruvive::input;

TEST(DeviceSensors, ReadingsTurnWithTheDisplay) {
  struct Case {
    int natural, current;
    float x, y;
  };
  // (1, 2, z) as the display's orientation differs from its natural one by 0-3 quarter turns.
  const Case cases[] = {
      {3, 3, 1, 2},    // portrait on portrait: unchanged
      {3, 1, -2, 1},   // a quarter turn
      {3, 4, -1, -2},  // a half turn
      {3, 2, 2, -1},   // three quarters
      {1, 3, 2, -1},   // landscape natural, portrait now: -1 mod 4
      {0, 1, 1, 2},    // unknown natural orientation: unchanged
      {1, 5, 1, 2},    // unknown current orientation
  };
  for (const Case& c : cases) {
    float v[3] = {1, 2, 7};
    rotate_to_display(v, 3, c.natural, c.current);
    EXPECT_EQ(v[0], c.x) << c.natural << " -> " << c.current;
    EXPECT_EQ(v[1], c.y) << c.natural << " -> " << c.current;
    EXPECT_EQ(v[2], 7.0f);
  }
  float one[2] = {1, 0};
  rotate_to_display(one, 1, 3, 1);
  EXPECT_EQ(one[0], 1.0f) << "a read of one value is never turned";
  float zero[2] = {0, 0};
  rotate_to_display(zero, 2, 3, 4);
  EXPECT_TRUE(std::signbit(zero[0]) && std::signbit(zero[1])) << "turning flips the sign bit, zero included";
}

TEST(DeviceSensors, WithoutSensorsOpeningFailsAndReadsAreFalse) {
  EXPECT_FALSE(open_gyro());
  EXPECT_FALSE(open_accelerometer());
  float v[3] = {};
  EXPECT_FALSE(read_motion_sensor(kGyroscope, v, 3));
  EXPECT_FALSE(read_motion_sensor(kAccelerometer, v, 3));
  EXPECT_FALSE(read_motion_sensor(kGyroscope, nullptr, 3));
  EXPECT_FALSE(read_motion_sensor(kGyroscope, v, 0));
  close_motion_sensors();
}

}  // namespace
