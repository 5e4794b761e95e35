#pragma once
// The sensor and display-orientation part of the SDL3-shaped layer.
//
// Where SDL2 differs: sensor ids are SDL2's instance ids plus one (0 is
// "none" in SDL3); SDL2 knows no natural display orientation, so it is
// taken as landscape, and the current one comes from SDL2's display
// orientation of the first display.
#include "prism/sdl/sdl3.h"

namespace prism::sdl {

using SDL_SensorID = Uint32;
using SDL_DisplayID = Uint32;
struct SDL_Sensor;

enum SDL_SensorType {
    SDL_SENSOR_INVALID = -1,
    SDL_SENSOR_UNKNOWN = 0,
    SDL_SENSOR_ACCEL = 1,
    SDL_SENSOR_GYRO = 2,
};
enum SDL_DisplayOrientation {
    SDL_ORIENTATION_UNKNOWN = 0,
    SDL_ORIENTATION_LANDSCAPE,
    SDL_ORIENTATION_LANDSCAPE_FLIPPED,
    SDL_ORIENTATION_PORTRAIT,
    SDL_ORIENTATION_PORTRAIT_FLIPPED,
};
inline constexpr SDL_InitFlags SDL_INIT_HAPTIC = 0x1000;
inline constexpr SDL_InitFlags SDL_INIT_SENSOR = 0x8000;

// Free with SDL_free.
SDL_SensorID* SDL_GetSensors(int* count);
SDL_SensorType SDL_GetSensorTypeForID(SDL_SensorID id);
SDL_Sensor* SDL_OpenSensor(SDL_SensorID id);
void SDL_CloseSensor(SDL_Sensor* sensor);
void SDL_UpdateSensors();
bool SDL_GetSensorData(SDL_Sensor* sensor, float* data, int count);

SDL_DisplayID SDL_GetPrimaryDisplay();
SDL_DisplayOrientation SDL_GetNaturalDisplayOrientation(SDL_DisplayID display);
SDL_DisplayOrientation SDL_GetCurrentDisplayOrientation(SDL_DisplayID display);

}  // namespace prism::sdl
