/*
 * Reads the gyroscope and accelerometer through SDL and turns the values to match the screen's
 * current rotation. Sensors are opened on first use and stay open, shared by later calls, until
 * close_sensors.
 */
#include "prism/input/motion.h"

namespace prism::input {

namespace {

struct Sensors {
    sdl::SDL_Sensor* gyro = nullptr;
    sdl::SDL_Sensor* accel = nullptr;
};
Sensors& sensors() {
    static Sensors s;
    return s;
}

// Anything other than the gyroscope maps to the accelerometer slot, so open rejects other types
// first.
sdl::SDL_Sensor*& slot_of(int type) { return type == sdl::SDL_SENSOR_GYRO ? sensors().gyro : sensors().accel; }

sdl::SDL_Sensor* open(int type) {
    if (type != sdl::SDL_SENSOR_GYRO && type != sdl::SDL_SENSOR_ACCEL) return nullptr;
    sdl::SDL_Sensor*& s = slot_of(type);
    if (s) return s;
    // A failed search leaves the slot null, so the next call looks again.
    int n = 0;
    sdl::SDL_SensorID* ids = sdl::SDL_GetSensors(&n);
    for (int i = 0; ids && i < n && !s; ++i)
        if (sdl::SDL_GetSensorTypeForID(ids[i]) == type) s = sdl::SDL_OpenSensor(ids[i]);
    sdl::SDL_free(ids);
    return s;
}

}  // namespace

// Counts rotation in quarter turns; -1 marks an unknown orientation, for which no correction is
// made.
int quarter_turns(sdl::SDL_DisplayOrientation o) {
    switch (o) {
        case sdl::SDL_ORIENTATION_LANDSCAPE:
            return 1;
        case sdl::SDL_ORIENTATION_LANDSCAPE_FLIPPED:
            return 3;
        case sdl::SDL_ORIENTATION_PORTRAIT:
            return 0;
        case sdl::SDL_ORIENTATION_PORTRAIT_FLIPPED:
            return 2;
        default:
            return -1;
    }
}

void correct_orientation(float* data, int count, sdl::SDL_DisplayOrientation natural,
                         sdl::SDL_DisplayOrientation current) {
    const int n = quarter_turns(natural), c = quarter_turns(current);
    if (!data || count < 2 || n < 0 || c < 0) return;
    const float x = data[0], y = data[1];
    // Adding 4 keeps the remainder positive: natural landscape (1) shown as portrait (0) gives -1,
    // then 3. Only x and y are rotated; z stays as it is.
    switch (((c - n) % 4 + 4) % 4) {
        case 1:
            data[0] = -y, data[1] = x;
            break;
        case 2:
            data[0] = -x, data[1] = -y;
            break;
        case 3:
            data[0] = y, data[1] = -x;
            break;
        default:
            break;
    }
}

// Asking also opens the sensor, and it remains open.
bool has_gyro() { return open(sdl::SDL_SENSOR_GYRO) != nullptr; }
bool has_accel() { return open(sdl::SDL_SENSOR_ACCEL) != nullptr; }

bool read_sensor(int type, int, float* data, int count) {
    if (!data || count <= 0) return false;
    sdl::SDL_Sensor* s = open(type);
    if (!s) return false;
    // Fetches fresh readings, so the values do not depend on when events were last pumped.
    sdl::SDL_UpdateSensors();
    if (!sdl::SDL_GetSensorData(s, data, count)) return false;
    if (count >= 2) {
        const sdl::SDL_DisplayID d = sdl::SDL_GetPrimaryDisplay();
        if (d)
            correct_orientation(data, count, sdl::SDL_GetNaturalDisplayOrientation(d),
                                sdl::SDL_GetCurrentDisplayOrientation(d));
    }
    return true;
}

void close_sensors() {
    Sensors& s = sensors();
    sdl::SDL_CloseSensor(s.gyro);
    sdl::SDL_CloseSensor(s.accel);
    // Clearing the handles makes a later read open the sensors anew instead of using closed ones.
    s = Sensors{};
}

}  // namespace prism::input
