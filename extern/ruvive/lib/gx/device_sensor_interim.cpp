#include "gx/device_sensor_interim.hpp"

namespace ruvive::gx {

bool device_sensor_available(int) { return false; }
bool read_device_sensor(int, float*, int) { return false; }

}  // namespace ruvive::gx
