#include "gx/device_sensors.hpp"

#include <SDL3/SDL.h>

#include <cstring>

namespace ruvive::input {

namespace {

SDL_Sensor* g_gyro = nullptr;
SDL_Sensor* g_accelerometer = nullptr;

SDL_Sensor*& handle_of(int type) { return type == kGyroscope ? g_gyro : g_accelerometer; }

bool open_sensor(int type) {
  SDL_Sensor*& handle = handle_of(type);
  if (handle != nullptr) return true;
  int count = 0;
  SDL_SensorID* ids = SDL_GetSensors(&count);
  SDL_SensorID found = 0;
  for (int i = 0; ids != nullptr && i < count; ++i) {
    if (SDL_GetSensorTypeForID(ids[i]) == SDL_SensorType(type)) {
      found = ids[i];
      break;
    }
  }
  SDL_free(ids);
  if (found != 0) handle = SDL_OpenSensor(found);
  return handle != nullptr;
}

float negate(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  bits ^= 0x80000000u;
  std::memcpy(&v, &bits, 4);
  return v;
}

}  // namespace

bool open_gyro() { return open_sensor(kGyroscope); }
bool open_accelerometer() { return open_sensor(kAccelerometer); }

int orientation_quarter_turns(int orientation) {
  switch (orientation) {
    case 1: return 1;
    case 2: return 3;
    case 3: return 0;
    case 4: return 2;
    default: return -1;
  }
}

void rotate_to_display(float* values, int count, int natural, int current) {
  const int n = orientation_quarter_turns(natural), c = orientation_quarter_turns(current);
  if (count < 2 || n < 0 || c < 0) return;
  const float x = values[0], y = values[1];
  switch (((c - n) % 4 + 4) % 4) {
    case 1: values[0] = negate(y), values[1] = x; break;
    case 2: values[0] = negate(x), values[1] = negate(y); break;
    case 3: values[0] = y, values[1] = negate(x); break;
    default: break;
  }
}

bool read_motion_sensor(int sensor_type, float* values, int count) {
  if (values == nullptr || count <= 0 || (sensor_type != kGyroscope && sensor_type != kAccelerometer)) return false;
  if (!open_sensor(sensor_type)) return false;
  SDL_UpdateSensors();
  if (!SDL_GetSensorData(handle_of(sensor_type), values, count)) return false;
  const SDL_DisplayID display = SDL_GetPrimaryDisplay();
  rotate_to_display(values, count, int(SDL_GetNaturalDisplayOrientation(display)),
                    int(SDL_GetCurrentDisplayOrientation(display)));
  return true;
}

void close_motion_sensors() {
  if (g_gyro != nullptr) SDL_CloseSensor(g_gyro);
  g_gyro = nullptr;
  if (g_accelerometer != nullptr) SDL_CloseSensor(g_accelerometer);
  g_accelerometer = nullptr;
}

void rumble_hook(void*, int32_t, int32_t) {}
void rumble_idle_hook() {}

}  // namespace ruvive::input
