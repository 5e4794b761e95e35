/*
 * Turns WebGPU values into text: string views become owned strings, and enum values become their
 * enumerator names without the type prefix. The functions keep no state and do not call each
 * other, so they may run on any thread in any order. The enum names are string literals: they stay
 * valid for the whole run and must not be freed. The switches have no default case, which lets a
 * compiler warn when a declared enumerator is not handled.
 */
#include "prism/webgpu/names.h"

namespace prism::webgpu {

// The result is a copy, so it outlives the view, which matters for messages that are only valid
// during a callback.
std::string to_string(WGPUStringView v) {
    // Tested before the length, because a null view may carry any length, WGPU_STRLEN included.
    if (!v.data) return {};
    // WGPU_STRLEN marks a zero-terminated string and is the largest size_t. Passed on as a real
    // length it would make std::string throw.
    if (v.length == WGPU_STRLEN) return std::string(v.data);
    // A counted view need not be terminated, and zero bytes inside it are kept.
    return std::string(v.data, v.length);
}

// "Undefined" and "Null" are both declared values: the first names no particular backend, the
// second a backend of its own. Neither means that the value was not recognised.
const char* backend_name(WGPUBackendType type) {
    switch (type) {
        case WGPUBackendType_Undefined:
            return "Undefined";
        case WGPUBackendType_Null:
            return "Null";
        case WGPUBackendType_WebGPU:
            return "WebGPU";
        case WGPUBackendType_D3D11:
            return "D3D11";
        case WGPUBackendType_D3D12:
            return "D3D12";
        case WGPUBackendType_Metal:
            return "Metal";
        case WGPUBackendType_Vulkan:
            return "Vulkan";
        case WGPUBackendType_OpenGL:
            return "OpenGL";
        case WGPUBackendType_OpenGLES:
            return "OpenGLES";
    }
    // Reached when the number matches no case above. A C enum can hold such a value, for instance
    // when the library is newer than the declarations.
    return "Unknown";
}

const char* adapter_type_name(WGPUAdapterType type) {
    switch (type) {
        case WGPUAdapterType_DiscreteGPU:
            return "DiscreteGPU";
        case WGPUAdapterType_IntegratedGPU:
            return "IntegratedGPU";
        case WGPUAdapterType_CPU:
            return "CPU";
        // "Unknown" is a declared adapter type here and also the fallback below, so the text alone
        // does not tell the two apart.
        case WGPUAdapterType_Unknown:
            return "Unknown";
    }
    return "Unknown";
}

// "Undefined" is the name of a declared value, so a level that was never filled in reads
// differently from one this switch does not know.
const char* feature_level_name(WGPUFeatureLevel level) {
    switch (level) {
        case WGPUFeatureLevel_Undefined:
            return "Undefined";
        case WGPUFeatureLevel_Compatibility:
            return "Compatibility";
        case WGPUFeatureLevel_Core:
            return "Core";
    }
    return "Unknown";
}

// "Undefined" means that no preference was stated, which is a valid request and not an error.
const char* power_preference_name(WGPUPowerPreference pref) {
    switch (pref) {
        case WGPUPowerPreference_Undefined:
            return "Undefined";
        case WGPUPowerPreference_LowPower:
            return "LowPower";
        case WGPUPowerPreference_HighPerformance:
            return "HighPerformance";
    }
    return "Unknown";
}

// Covers the features named below, a mix of standard ones and ones specific to Dawn. Adding a
// feature to the declarations calls for a case here too, or it is reported by the fallback.
const char* feature_name(WGPUFeatureName feature) {
    switch (feature) {
        case WGPUFeatureName_DepthClipControl:
            return "DepthClipControl";
        case WGPUFeatureName_Depth32FloatStencil8:
            return "Depth32FloatStencil8";
        case WGPUFeatureName_TimestampQuery:
            return "TimestampQuery";
        case WGPUFeatureName_TextureCompressionBC:
            return "TextureCompressionBC";
        case WGPUFeatureName_TextureCompressionBCSliced3D:
            return "TextureCompressionBCSliced3D";
        case WGPUFeatureName_TextureCompressionETC2:
            return "TextureCompressionETC2";
        case WGPUFeatureName_TextureCompressionASTC:
            return "TextureCompressionASTC";
        case WGPUFeatureName_TextureCompressionASTCSliced3D:
            return "TextureCompressionASTCSliced3D";
        case WGPUFeatureName_IndirectFirstInstance:
            return "IndirectFirstInstance";
        case WGPUFeatureName_ShaderF16:
            return "ShaderF16";
        case WGPUFeatureName_RG11B10UfloatRenderable:
            return "RG11B10UfloatRenderable";
        case WGPUFeatureName_BGRA8UnormStorage:
            return "BGRA8UnormStorage";
        case WGPUFeatureName_Float32Filterable:
            return "Float32Filterable";
        case WGPUFeatureName_Float32Blendable:
            return "Float32Blendable";
        case WGPUFeatureName_ClipDistances:
            return "ClipDistances";
        case WGPUFeatureName_DualSourceBlending:
            return "DualSourceBlending";
        case WGPUFeatureName_Subgroups:
            return "Subgroups";
        case WGPUFeatureName_CoreFeaturesAndLimits:
            return "CoreFeaturesAndLimits";
        case WGPUFeatureName_ImplicitDeviceSynchronization:
            return "ImplicitDeviceSynchronization";
        case WGPUFeatureName_ChromiumExperimentalImmediateData:
            return "ChromiumExperimentalImmediateData";
    }
    // Different unlisted features all end here with the same text, so a list of a device's
    // features can show "Unknown" several times; only the numeric value tells them apart.
    return "Unknown";
}

// Names formats the WebGPU declarations carry. Formats that prism/texture/texture_format.h defines
// by number alone, such as BC1 (44) or the ASTC range from 68, have no case and come out as
// "Unknown", although textures can be made in them.
const char* texture_format_name(WGPUTextureFormat format) {
    switch (format) {
        case WGPUTextureFormat_Undefined:
            return "Undefined";
        case WGPUTextureFormat_R8Unorm:
            return "R8Unorm";
        case WGPUTextureFormat_R32Float:
            return "R32Float";
        case WGPUTextureFormat_RGBA8Unorm:
            return "RGBA8Unorm";
        case WGPUTextureFormat_RGBA8UnormSrgb:
            return "RGBA8UnormSrgb";
        case WGPUTextureFormat_BGRA8Unorm:
            return "BGRA8Unorm";
        case WGPUTextureFormat_BGRA8UnormSrgb:
            return "BGRA8UnormSrgb";
        case WGPUTextureFormat_RGB10A2Unorm:
            return "RGB10A2Unorm";
        case WGPUTextureFormat_RGBA16Float:
            return "RGBA16Float";
        case WGPUTextureFormat_RGBA32Float:
            return "RGBA32Float";
        case WGPUTextureFormat_Depth24Plus:
            return "Depth24Plus";
        case WGPUTextureFormat_Depth32Float:
            return "Depth32Float";
    }
    return "Unknown";
}

// "Undefined" is a declared value as well; it is not the fallback for an unlisted mode.
const char* present_mode_name(WGPUPresentMode mode) {
    switch (mode) {
        case WGPUPresentMode_Undefined:
            return "Undefined";
        case WGPUPresentMode_Fifo:
            return "Fifo";
        case WGPUPresentMode_FifoRelaxed:
            return "FifoRelaxed";
        case WGPUPresentMode_Immediate:
            return "Immediate";
        case WGPUPresentMode_Mailbox:
            return "Mailbox";
    }
    return "Unknown";
}

// A timeout has its own name because it is not a failure: the awaited work may still complete
// later.
const char* wait_status_name(WGPUWaitStatus status) {
    switch (status) {
        case WGPUWaitStatus_Success:
            return "Success";
        case WGPUWaitStatus_TimedOut:
            return "TimedOut";
        case WGPUWaitStatus_Error:
            return "Error";
    }
    return "Unknown";
}

// "Unavailable" is kept apart from "Error": the first says that no suitable adapter was found, the
// second that the request itself went wrong.
const char* request_adapter_status_name(WGPURequestAdapterStatus status) {
    switch (status) {
        case WGPURequestAdapterStatus_Success:
            return "Success";
        case WGPURequestAdapterStatus_CallbackCancelled:
            return "CallbackCancelled";
        case WGPURequestAdapterStatus_Unavailable:
            return "Unavailable";
        case WGPURequestAdapterStatus_Error:
            return "Error";
    }
    return "Unknown";
}

// Takes its own enum, whose numbers need not match those of the adapter request, so the two
// functions are not interchangeable even where the names agree.
const char* request_device_status_name(WGPURequestDeviceStatus status) {
    switch (status) {
        case WGPURequestDeviceStatus_Success:
            return "Success";
        case WGPURequestDeviceStatus_CallbackCancelled:
            return "CallbackCancelled";
        case WGPURequestDeviceStatus_Error:
            return "Error";
    }
    return "Unknown";
}

const char* map_status_name(WGPUMapAsyncStatus status) {
    switch (status) {
        case WGPUMapAsyncStatus_Success:
            return "Success";
        case WGPUMapAsyncStatus_CallbackCancelled:
            return "CallbackCancelled";
        case WGPUMapAsyncStatus_Error:
            return "Error";
        case WGPUMapAsyncStatus_Aborted:
            return "Aborted";
    }
    return "";
}

// Two of the results are successes. "SuccessSuboptimal" still comes with a usable texture, so code
// that looks for failure must not treat "SuccessOptimal" as the only good outcome.
const char* surface_status_name(WGPUSurfaceGetCurrentTextureStatus status) {
    switch (status) {
        case WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal:
            return "SuccessOptimal";
        case WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal:
            return "SuccessSuboptimal";
        case WGPUSurfaceGetCurrentTextureStatus_Timeout:
            return "Timeout";
        case WGPUSurfaceGetCurrentTextureStatus_Outdated:
            return "Outdated";
        case WGPUSurfaceGetCurrentTextureStatus_Lost:
            return "Lost";
        case WGPUSurfaceGetCurrentTextureStatus_Error:
            return "Error";
    }
    return "Unknown";
}

// With two declared results a conditional is enough; any other number gives "Unknown" instead of
// passing for an error.
const char* status_name(WGPUStatus status) {
    return status == WGPUStatus_Success ? "Success" : status == WGPUStatus_Error ? "Error" : "Unknown";
}

}  // namespace prism::webgpu
