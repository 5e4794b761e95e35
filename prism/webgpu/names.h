#pragma once
// Small helpers around the WebGPU C API: string views and the names of
// enumeration values used in log lines.
#include <string>
#include <string_view>

#include "prism/webgpu/webgpu.h"

namespace prism::webgpu {

inline WGPUStringView sv(std::string_view s) { return WGPUStringView{s.data(), s.size()}; }
inline constexpr WGPUStringView kNullView{nullptr, WGPU_STRLEN};
// Callback messages are not NUL-terminated: always go by the length.
std::string to_string(WGPUStringView v);

const char* backend_name(WGPUBackendType type);
const char* adapter_type_name(WGPUAdapterType type);
const char* feature_level_name(WGPUFeatureLevel level);
const char* power_preference_name(WGPUPowerPreference pref);
const char* feature_name(WGPUFeatureName feature);
const char* texture_format_name(WGPUTextureFormat format);
const char* present_mode_name(WGPUPresentMode mode);
const char* wait_status_name(WGPUWaitStatus status);
const char* request_adapter_status_name(WGPURequestAdapterStatus status);
const char* request_device_status_name(WGPURequestDeviceStatus status);
const char* map_status_name(WGPUMapAsyncStatus status);
const char* surface_status_name(WGPUSurfaceGetCurrentTextureStatus status);
const char* status_name(WGPUStatus status);

}  // namespace prism::webgpu
