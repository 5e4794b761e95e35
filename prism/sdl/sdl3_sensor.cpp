// Sensors and display orientation over SDL2.
#include "prism/sdl/sdl3_sensor.h"

#include <SDL2/SDL.h>

namespace prism::sdl {

namespace {

// Finds SDL2's device index for an id by scanning: instance id 4 is known to callers as 5. Indexes
// can shift when devices come and go, so each caller looks the index up afresh and uses it at
// once.
int sensor_index(SDL_SensorID id) {
    const int n = ::SDL_NumSensors();
    for (int i = 0; i < n; ++i)
        if (static_cast<SDL_SensorID>(::SDL_SensorGetDeviceInstanceID(i)) + 1 == id) return i;
    return -1;
}

}  // namespace

SDL_SensorID* SDL_GetSensors(int* count) {
    const int n = ::SDL_NumSensors();
    // One zeroed slot more than the sensor count, so the list ends in 0 even when it is empty.
    auto* ids = static_cast<SDL_SensorID*>(::SDL_calloc(static_cast<size_t>(n > 0 ? n : 0) + 1, sizeof(SDL_SensorID)));
    int k = 0;
    for (int i = 0; ids && i < n; ++i) {
        const SDL_SensorID id = ::SDL_SensorGetDeviceInstanceID(i);
        // SDL2 answers -1 for an index it cannot resolve; those are skipped and the valid ids stay
        // packed.
        if (static_cast<int>(id) >= 0) ids[k++] = id + 1;
    }
    // After a failed allocation this stores 0 and the function returns null.
    if (count) *count = k;
    return ids;
}

SDL_SensorType SDL_GetSensorTypeForID(SDL_SensorID id) {
    const int i = sensor_index(id);
    if (i < 0) return SDL_SENSOR_INVALID;
    switch (::SDL_SensorGetDeviceType(i)) {
        case ::SDL_SENSOR_ACCEL:
            return SDL_SENSOR_ACCEL;
        case ::SDL_SENSOR_GYRO:
            return SDL_SENSOR_GYRO;
        case ::SDL_SENSOR_INVALID:
            return SDL_SENSOR_INVALID;
        default:
            return SDL_SENSOR_UNKNOWN;  // SDL2's left/right Joy-Con sensors included
    }
}

SDL_Sensor* SDL_OpenSensor(SDL_SensorID id) {
    const int i = sensor_index(id);
    if (i < 0) {
        SDL_SetError("There are no sensors with instance id %u", id);
        return nullptr;
    }
    // The handle is SDL2's own pointer under this layer's type, so it must be cast back before any
    // SDL2 call.
    return reinterpret_cast<SDL_Sensor*>(::SDL_SensorOpen(i));
}

void SDL_CloseSensor(SDL_Sensor* s) {
    if (s) ::SDL_SensorClose(reinterpret_cast<::SDL_Sensor*>(s));
}

void SDL_UpdateSensors() { ::SDL_SensorUpdate(); }

bool SDL_GetSensorData(SDL_Sensor* s, float* data, int count) {
    if (!s) return SDL_SetError("Parameter 'sensor' is invalid");
    return ::SDL_SensorGetData(reinterpret_cast<::SDL_Sensor*>(s), data, count) == 0;
}

// Display ids are SDL2's indexes plus one, which leaves 0 free to mean no display.
SDL_DisplayID SDL_GetPrimaryDisplay() { return ::SDL_GetNumVideoDisplays() > 0 ? 1 : 0; }

SDL_DisplayOrientation SDL_GetNaturalDisplayOrientation(SDL_DisplayID display) {
    return display ? SDL_ORIENTATION_LANDSCAPE : SDL_ORIENTATION_UNKNOWN;
}

SDL_DisplayOrientation SDL_GetCurrentDisplayOrientation(SDL_DisplayID display) {
    if (!display) return SDL_ORIENTATION_UNKNOWN;
    // Id 1 asks for index 0. An index SDL2 does not know comes back as unknown and lands in the
    // default case.
    switch (::SDL_GetDisplayOrientation(static_cast<int>(display) - 1)) {
        case ::SDL_ORIENTATION_LANDSCAPE:
            return SDL_ORIENTATION_LANDSCAPE;
        case ::SDL_ORIENTATION_LANDSCAPE_FLIPPED:
            return SDL_ORIENTATION_LANDSCAPE_FLIPPED;
        case ::SDL_ORIENTATION_PORTRAIT:
            return SDL_ORIENTATION_PORTRAIT;
        case ::SDL_ORIENTATION_PORTRAIT_FLIPPED:
            return SDL_ORIENTATION_PORTRAIT_FLIPPED;
        default:
            return SDL_ORIENTATION_UNKNOWN;
    }
}

}  // namespace prism::sdl
