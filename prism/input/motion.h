#pragma once
// The device's own motion sensors (not a gamepad's): the first gyroscope and
// the first accelerometer SDL reports, opened on first use and kept open.
// Values come turned to the display's current orientation.
#include "prism/sdl/sdl3_sensor.h"

namespace prism::input {

bool has_gyro();
bool has_accel();
// `type` is SDL_SENSOR_GYRO or SDL_SENSOR_ACCEL; `slot` is unused (one sensor each).
bool read_sensor(int type, int slot, float* data, int count);
void close_sensors();

// Quarter turns of an orientation (landscape 1, landscape flipped 3,
// portrait 0, portrait flipped 2); -1 when unknown.
int quarter_turns(sdl::SDL_DisplayOrientation orientation);
// Turns (x, y) by (current - natural) quarter turns; unknown leaves them.
void correct_orientation(float* data, int count, sdl::SDL_DisplayOrientation natural,
                         sdl::SDL_DisplayOrientation current);

}  // namespace prism::input
