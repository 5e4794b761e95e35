/*
 * Declares by hand the C ABI through which prism talks to the WebGPU library: opaque handles,
 * 32-bit enums, plain descriptor records, callback types and functions with C linkage. Control
 * starts at an instance, which yields an adapter and then a device through asynchronous requests;
 * the device creates resources and pipelines, encoders record commands into command buffers, and
 * the queue submits them. Callers fill descriptor records, and an optional chain pointer at the
 * front of many of them carries extension records. Handles are reference counted through AddRef
 * and Release pairs, whose regular naming lets ref.h generate its owners with a macro. Static
 * assertions at the end compare the compiler's layout with the expected byte counts.
 */
#pragma once
// Our own declarations of the part of the standard WebGPU C API that prism
// uses, laid out for the pinned Dawn build (bun-webgpu-linux-x64 0.1.7). The
// library ships no header; a wrong field list shows up in the size checks at
// the end of this file.
#include <cstddef>
#include <cstdint>

extern "C" {

// Makes a handle a pointer to its own incomplete struct type. Distinct types let the compiler
// reject a texture passed where a buffer is due, and let RefTraits in ref.h be specialised for
// each handle; with void* those specialisations would collide.
#define PRISM_WGPU_HANDLE(name) typedef struct name##Impl* name
PRISM_WGPU_HANDLE(WGPUInstance);
PRISM_WGPU_HANDLE(WGPUAdapter);
PRISM_WGPU_HANDLE(WGPUDevice);
PRISM_WGPU_HANDLE(WGPUQueue);
PRISM_WGPU_HANDLE(WGPUShaderModule);
PRISM_WGPU_HANDLE(WGPURenderPipeline);
PRISM_WGPU_HANDLE(WGPUComputePipeline);
PRISM_WGPU_HANDLE(WGPUPipelineLayout);
PRISM_WGPU_HANDLE(WGPUBindGroupLayout);
PRISM_WGPU_HANDLE(WGPUBindGroup);
PRISM_WGPU_HANDLE(WGPUSampler);
PRISM_WGPU_HANDLE(WGPUTexture);
PRISM_WGPU_HANDLE(WGPUTextureView);
PRISM_WGPU_HANDLE(WGPUBuffer);
PRISM_WGPU_HANDLE(WGPUCommandEncoder);
PRISM_WGPU_HANDLE(WGPUCommandBuffer);
PRISM_WGPU_HANDLE(WGPURenderPassEncoder);
PRISM_WGPU_HANDLE(WGPUComputePassEncoder);
PRISM_WGPU_HANDLE(WGPUSurface);
PRISM_WGPU_HANDLE(WGPUQuerySet);
#undef PRISM_WGPU_HANDLE

// Four bytes wide, unlike C++ bool. Using bool in a record would change its size or leave bytes
// unset that the library reads.
typedef uint32_t WGPUBool;
// Flag sets are 64 bits wide, so a usage field takes eight bytes and aligns to eight.
// WGPUTextureViewDescriptor shows the effect: its aspect ends at byte 52 and usage starts at 56.
typedef uint64_t WGPUFlags;
// Sentinel length for a string view. With a null pointer it means that no string was given, which
// is how kNullView in names.h is built; with a non-null pointer it tells the library to look for
// the terminating NUL.
#define WGPU_STRLEN SIZE_MAX
// Marks a colour attachment that has no depth slice, as for an ordinary 2D view. Zero names a real
// slice, so a zeroed attachment does not mean the same thing and depthSlice must be set
// explicitly.
#define WGPU_DEPTH_SLICE_UNDEFINED 0xFFFFFFFFu
// For 64-bit binding sizes: from the offset to the end of the buffer. The mapping calls take
// size_t and have the separate constant below.
#define WGPU_WHOLE_SIZE UINT64_MAX
#define WGPU_WHOLE_MAP_SIZE SIZE_MAX
// In requested limits this value stands for "no requirement, use the default". Zero would be taken
// as a real number, so a record meant to raise one limit has to be filled with these sentinels
// first.
#define WGPU_LIMIT_U32_UNDEFINED 0xFFFFFFFFu
#define WGPU_LIMIT_U64_UNDEFINED UINT64_MAX
// In a view descriptor the two count sentinels mean the remaining mip levels or layers after the
// base. Zero is not a substitute for them.
#define WGPU_MIP_LEVEL_COUNT_UNDEFINED 0xFFFFFFFFu
#define WGPU_ARRAY_LAYER_COUNT_UNDEFINED 0xFFFFFFFFu
// Tells a pass not to write the timestamp at its beginning or end. Index 0 is a real query slot.
#define WGPU_QUERY_SET_INDEX_UNDEFINED 0xFFFFFFFFu

// Pointer and byte count, 16 bytes, handed over by value in callbacks and embedded in descriptors.
// A view does not own its bytes, so the storage behind it must last through the call that reads
// it.
struct WGPUStringView {
    const char* data;
    size_t length;
};
// Common head of the extension records. The library walks the next pointers, reads sType and then
// treats the same address as the full record, so this must be the first member there. Its 12 bytes
// of fields are padded to 16.
struct WGPUChainedStruct {
    const WGPUChainedStruct* next;
    uint32_t sType;
};

// Tags that tell the library how to read a chained record. The tag has to match the struct it
// heads, because nothing else identifies the type: a WGPUShaderSourceWGSL, for example, carries 2.
enum WGPUSType : uint32_t {
    WGPUSType_ShaderSourceWGSL = 2,
    WGPUSType_SurfaceSourceWindowsHWND = 5,
    WGPUSType_SurfaceSourceXlibWindow = 6,
    WGPUSType_SurfaceSourceWaylandSurface = 7,
    WGPUSType_CompatibilityModeLimits = 0x00020000,
    WGPUSType_DawnCacheDeviceDescriptor = 0x00050007,
    WGPUSType_DawnTogglesDescriptor = 0x0005000A,
};

// Identifies a pending asynchronous operation. It is a plain number with no reference to release,
// and can be passed to wgpuInstanceWaitAny if the callback mode permits it.
struct WGPUFuture {
    uint64_t id;
};
// Both input and output of a wait: the caller sets future, the library sets completed. After a
// successful wait, check completed per entry, since one finished future is enough to end the wait.
struct WGPUFutureWaitInfo {
    WGPUFuture future;
    WGPUBool completed;
};

// Chooses where a callback may run: inside a wait on its future, also inside
// wgpuInstanceProcessEvents, or spontaneously, possibly on another thread. The last choice means
// that data reached through the userdata pointers may need synchronising.
enum WGPUCallbackMode : uint32_t {
    WGPUCallbackMode_WaitAnyOnly = 1,
    WGPUCallbackMode_AllowProcessEvents = 2,
    WGPUCallbackMode_AllowSpontaneous = 3
};
// Success is 1 here and in the other status enums, so a zeroed status variable does not read as
// success. TimedOut means that no future finished in time, not that the operation failed.
enum WGPUWaitStatus : uint32_t { WGPUWaitStatus_Success = 1, WGPUWaitStatus_TimedOut = 2, WGPUWaitStatus_Error = 3 };
enum WGPUStatus : uint32_t { WGPUStatus_Success = 1, WGPUStatus_Error = 2 };

// Zero is Undefined in this and many other enums, letting a zeroed descriptor ask for the default.
// Check the enum before relying on that: in the binding layout enums zero is BindingNotUsed, and
// WGPUOptionalBool has False there.
enum WGPUBackendType : uint32_t {
    WGPUBackendType_Undefined = 0,
    WGPUBackendType_Null = 1,
    WGPUBackendType_WebGPU = 2,
    WGPUBackendType_D3D11 = 3,
    WGPUBackendType_D3D12 = 4,
    WGPUBackendType_Metal = 5,
    WGPUBackendType_Vulkan = 6,
    WGPUBackendType_OpenGL = 7,
    WGPUBackendType_OpenGLES = 8,
};
enum WGPUAdapterType : uint32_t {
    WGPUAdapterType_DiscreteGPU = 1,
    WGPUAdapterType_IntegratedGPU = 2,
    WGPUAdapterType_CPU = 3,
    WGPUAdapterType_Unknown = 4
};
enum WGPUFeatureLevel : uint32_t {
    WGPUFeatureLevel_Undefined = 0,
    WGPUFeatureLevel_Compatibility = 1,
    WGPUFeatureLevel_Core = 2
};
enum WGPUPowerPreference : uint32_t {
    WGPUPowerPreference_Undefined = 0,
    WGPUPowerPreference_LowPower = 1,
    WGPUPowerPreference_HighPerformance = 2
};

// A feature has to be listed in the device descriptor before the device may use it; support in the
// adapter alone is not enough. The values run from 1 to 18 and then jump to two large numbers, so
// they cannot index a compact table.
enum WGPUFeatureName : uint32_t {
    WGPUFeatureName_DepthClipControl = 1,
    WGPUFeatureName_Depth32FloatStencil8 = 2,
    WGPUFeatureName_TimestampQuery = 3,
    WGPUFeatureName_TextureCompressionBC = 4,
    WGPUFeatureName_TextureCompressionBCSliced3D = 5,
    WGPUFeatureName_TextureCompressionETC2 = 6,
    WGPUFeatureName_TextureCompressionASTC = 7,
    WGPUFeatureName_TextureCompressionASTCSliced3D = 8,
    WGPUFeatureName_IndirectFirstInstance = 9,
    WGPUFeatureName_ShaderF16 = 10,
    WGPUFeatureName_RG11B10UfloatRenderable = 11,
    WGPUFeatureName_BGRA8UnormStorage = 12,
    WGPUFeatureName_Float32Filterable = 13,
    WGPUFeatureName_Float32Blendable = 14,
    WGPUFeatureName_ClipDistances = 15,
    WGPUFeatureName_DualSourceBlending = 16,
    WGPUFeatureName_Subgroups = 17,
    WGPUFeatureName_CoreFeaturesAndLimits = 18,
    WGPUFeatureName_ImplicitDeviceSynchronization = 0x00050004,
    WGPUFeatureName_ChromiumExperimentalImmediateData = 0x00050005,
};

// The adapter passed to the callback is usable on Success; other values come with a message
// instead. Unavailable means that no adapter met the options, whereas Error reports a failed
// request.
enum WGPURequestAdapterStatus : uint32_t {
    WGPURequestAdapterStatus_Success = 1,
    WGPURequestAdapterStatus_CallbackCancelled = 2,
    WGPURequestAdapterStatus_Unavailable = 3,
    WGPURequestAdapterStatus_Error = 4
};
enum WGPURequestDeviceStatus : uint32_t {
    WGPURequestDeviceStatus_Success = 1,
    WGPURequestDeviceStatus_CallbackCancelled = 2,
    WGPURequestDeviceStatus_Error = 3
};
// NoError is what a popped scope reports when it caught nothing, so its callback has to test for
// this value before logging an error.
enum WGPUErrorType : uint32_t {
    WGPUErrorType_NoError = 1,
    WGPUErrorType_Validation = 2,
    WGPUErrorType_OutOfMemory = 3,
    WGPUErrorType_Internal = 4,
    WGPUErrorType_Unknown = 5
};
// Numbered differently from WGPUErrorType: Validation is 1 here but 2 there. Casting one to the
// other would turn a validation filter into NoError.
enum WGPUErrorFilter : uint32_t {
    WGPUErrorFilter_Validation = 1,
    WGPUErrorFilter_OutOfMemory = 2,
    WGPUErrorFilter_Internal = 3
};
// Reports whether the pop itself worked. Success can still come with a captured error, which is
// described by the separate WGPUErrorType argument.
enum WGPUPopErrorScopeStatus : uint32_t {
    WGPUPopErrorScopeStatus_Success = 1,
    WGPUPopErrorScopeStatus_CallbackCancelled = 2,
    WGPUPopErrorScopeStatus_Error = 3
};
// Destroyed is the expected reason after wgpuDeviceDestroy, so a handler can tell an orderly
// shutdown from an unexpected loss.
enum WGPUDeviceLostReason : uint32_t {
    WGPUDeviceLostReason_Unknown = 1,
    WGPUDeviceLostReason_Destroyed = 2,
    WGPUDeviceLostReason_CallbackCancelled = 3,
    WGPUDeviceLostReason_FailedCreation = 4
};
enum WGPULoggingType : uint32_t {
    WGPULoggingType_Verbose = 1,
    WGPULoggingType_Info = 2,
    WGPULoggingType_Warning = 3,
    WGPULoggingType_Error = 4
};
// Aborted is delivered when a pending map is ended by an unmap or by destroying the buffer. The
// mapped bytes may be read or written on Success alone.
enum WGPUMapAsyncStatus : uint32_t {
    WGPUMapAsyncStatus_Success = 1,
    WGPUMapAsyncStatus_CallbackCancelled = 2,
    WGPUMapAsyncStatus_Error = 3,
    WGPUMapAsyncStatus_Aborted = 4
};
enum WGPUQueueWorkDoneStatus : uint32_t {
    WGPUQueueWorkDoneStatus_Success = 1,
    WGPUQueueWorkDoneStatus_CallbackCancelled = 2,
    WGPUQueueWorkDoneStatus_Error = 3
};
// Both success values come with a texture that can be drawn to; Suboptimal hints that the surface
// should be configured again. Outdated asks for a new configuration before the next attempt, and
// Lost for a new surface.
enum WGPUSurfaceGetCurrentTextureStatus : uint32_t {
    WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal = 1,
    WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal = 2,
    WGPUSurfaceGetCurrentTextureStatus_Timeout = 3,
    WGPUSurfaceGetCurrentTextureStatus_Outdated = 4,
    WGPUSurfaceGetCurrentTextureStatus_Lost = 5,
    WGPUSurfaceGetCurrentTextureStatus_Error = 6,
};
// Fifo queues frames for vertical blank and is the mode that surfaces must support. Immediate can
// tear, and Mailbox replaces a waiting frame with a newer one; check the surface capabilities
// before choosing a mode other than Fifo.
enum WGPUPresentMode : uint32_t {
    WGPUPresentMode_Undefined = 0,
    WGPUPresentMode_Fifo = 1,
    WGPUPresentMode_FifoRelaxed = 2,
    WGPUPresentMode_Immediate = 3,
    WGPUPresentMode_Mailbox = 4
};
enum WGPUCompositeAlphaMode : uint32_t {
    WGPUCompositeAlphaMode_Auto = 0,
    WGPUCompositeAlphaMode_Opaque = 1,
    WGPUCompositeAlphaMode_Premultiplied = 2,
    WGPUCompositeAlphaMode_Unpremultiplied = 3,
    WGPUCompositeAlphaMode_Inherit = 4
};

// A subset of the library's numbering, hence the gaps: R8Unorm is 1 and the next entry, R32Float,
// is 12. An added format needs the library's own number, not the next free one.
enum WGPUTextureFormat : uint32_t {
    WGPUTextureFormat_Undefined = 0,
    WGPUTextureFormat_R8Unorm = 1,
    WGPUTextureFormat_R32Float = 12,
    WGPUTextureFormat_RGBA8Unorm = 18,
    WGPUTextureFormat_RGBA8UnormSrgb = 19,
    WGPUTextureFormat_BGRA8Unorm = 23,
    WGPUTextureFormat_BGRA8UnormSrgb = 24,
    WGPUTextureFormat_RGB10A2Unorm = 26,
    WGPUTextureFormat_RGBA16Float = 34,
    WGPUTextureFormat_RGBA32Float = 35,
    WGPUTextureFormat_Depth24Plus = 40,
    WGPUTextureFormat_Depth32Float = 42,
};
enum WGPUTextureDimension : uint32_t {
    WGPUTextureDimension_Undefined = 0,
    WGPUTextureDimension_1D = 1,
    WGPUTextureDimension_2D = 2,
    WGPUTextureDimension_3D = 3
};
// Separate from the texture dimension: 3D is 6 here but 3 in WGPUTextureDimension. Array and cube
// views are made over 2D textures, which is why they appear in this enum and not in the other.
enum WGPUTextureViewDimension : uint32_t {
    WGPUTextureViewDimension_Undefined = 0,
    WGPUTextureViewDimension_1D = 1,
    WGPUTextureViewDimension_2D = 2,
    WGPUTextureViewDimension_2DArray = 3,
    WGPUTextureViewDimension_Cube = 4,
    WGPUTextureViewDimension_CubeArray = 5,
    WGPUTextureViewDimension_3D = 6
};
enum WGPUTextureAspect : uint32_t {
    WGPUTextureAspect_Undefined = 0,
    WGPUTextureAspect_All = 1,
    WGPUTextureAspect_StencilOnly = 2,
    WGPUTextureAspect_DepthOnly = 3
};
enum WGPUAddressMode : uint32_t {
    WGPUAddressMode_Undefined = 0,
    WGPUAddressMode_ClampToEdge = 1,
    WGPUAddressMode_Repeat = 2,
    WGPUAddressMode_MirrorRepeat = 3
};
enum WGPUFilterMode : uint32_t { WGPUFilterMode_Undefined = 0, WGPUFilterMode_Nearest = 1, WGPUFilterMode_Linear = 2 };
enum WGPUMipmapFilterMode : uint32_t {
    WGPUMipmapFilterMode_Undefined = 0,
    WGPUMipmapFilterMode_Nearest = 1,
    WGPUMipmapFilterMode_Linear = 2
};
// On a sampler, Undefined means an ordinary sampler and another value makes it a comparison
// sampler. Never is 1, so it must not be confused with an unset field.
enum WGPUCompareFunction : uint32_t {
    WGPUCompareFunction_Undefined = 0,
    WGPUCompareFunction_Never = 1,
    WGPUCompareFunction_Less = 2,
    WGPUCompareFunction_Equal = 3,
    WGPUCompareFunction_LessEqual = 4,
    WGPUCompareFunction_Greater = 5,
    WGPUCompareFunction_NotEqual = 6,
    WGPUCompareFunction_GreaterEqual = 7,
    WGPUCompareFunction_Always = 8
};
// Zero means that the entry does not use this kind of binding, and Undefined moves to 1. A zeroed
// WGPUBindGroupLayoutEntry therefore starts with its four kinds unused, and the caller fills in
// one of them.
enum WGPUBufferBindingType : uint32_t {
    WGPUBufferBindingType_BindingNotUsed = 0,
    WGPUBufferBindingType_Undefined = 1,
    WGPUBufferBindingType_Uniform = 2,
    WGPUBufferBindingType_Storage = 3,
    WGPUBufferBindingType_ReadOnlyStorage = 4
};
enum WGPUSamplerBindingType : uint32_t {
    WGPUSamplerBindingType_BindingNotUsed = 0,
    WGPUSamplerBindingType_Undefined = 1,
    WGPUSamplerBindingType_Filtering = 2,
    WGPUSamplerBindingType_NonFiltering = 3,
    WGPUSamplerBindingType_Comparison = 4
};
// UnfilterableFloat is for formats such as R32Float when the device lacks Float32Filterable.
// Declaring Float for such a texture makes bind group creation fail validation.
enum WGPUTextureSampleType : uint32_t {
    WGPUTextureSampleType_BindingNotUsed = 0,
    WGPUTextureSampleType_Undefined = 1,
    WGPUTextureSampleType_Float = 2,
    WGPUTextureSampleType_UnfilterableFloat = 3,
    WGPUTextureSampleType_Depth = 4,
    WGPUTextureSampleType_Sint = 5,
    WGPUTextureSampleType_Uint = 6
};
enum WGPUStorageTextureAccess : uint32_t {
    WGPUStorageTextureAccess_BindingNotUsed = 0,
    WGPUStorageTextureAccess_Undefined = 1,
    WGPUStorageTextureAccess_WriteOnly = 2,
    WGPUStorageTextureAccess_ReadOnly = 3,
    WGPUStorageTextureAccess_ReadWrite = 4
};
enum WGPUPrimitiveTopology : uint32_t {
    WGPUPrimitiveTopology_Undefined = 0,
    WGPUPrimitiveTopology_PointList = 1,
    WGPUPrimitiveTopology_LineList = 2,
    WGPUPrimitiveTopology_LineStrip = 3,
    WGPUPrimitiveTopology_TriangleList = 4,
    WGPUPrimitiveTopology_TriangleStrip = 5
};
enum WGPUIndexFormat : uint32_t {
    WGPUIndexFormat_Undefined = 0,
    WGPUIndexFormat_Uint16 = 1,
    WGPUIndexFormat_Uint32 = 2
};
enum WGPUFrontFace : uint32_t { WGPUFrontFace_Undefined = 0, WGPUFrontFace_CCW = 1, WGPUFrontFace_CW = 2 };
enum WGPUCullMode : uint32_t {
    WGPUCullMode_Undefined = 0,
    WGPUCullMode_None = 1,
    WGPUCullMode_Front = 2,
    WGPUCullMode_Back = 3
};
enum WGPUBlendOperation : uint32_t {
    WGPUBlendOperation_Undefined = 0,
    WGPUBlendOperation_Add = 1,
    WGPUBlendOperation_Subtract = 2,
    WGPUBlendOperation_ReverseSubtract = 3,
    WGPUBlendOperation_Min = 4,
    WGPUBlendOperation_Max = 5
};
enum WGPUBlendFactor : uint32_t {
    WGPUBlendFactor_Undefined = 0,
    WGPUBlendFactor_Zero = 1,
    WGPUBlendFactor_One = 2,
    WGPUBlendFactor_Src = 3,
    WGPUBlendFactor_OneMinusSrc = 4,
    WGPUBlendFactor_SrcAlpha = 5,
    WGPUBlendFactor_OneMinusSrcAlpha = 6,
    WGPUBlendFactor_Dst = 7,
    WGPUBlendFactor_OneMinusDst = 8,
    WGPUBlendFactor_DstAlpha = 9,
    WGPUBlendFactor_OneMinusDstAlpha = 10,
    WGPUBlendFactor_SrcAlphaSaturated = 11,
    WGPUBlendFactor_Constant = 12,
    WGPUBlendFactor_OneMinusConstant = 13,
    // The factors from here to the end read the fragment shader's second colour output and need
    // the DualSourceBlending feature on the device.
    WGPUBlendFactor_Src1 = 14,
    WGPUBlendFactor_OneMinusSrc1 = 15,
    WGPUBlendFactor_Src1Alpha = 16,
    WGPUBlendFactor_OneMinusSrc1Alpha = 17
};
enum WGPUVertexStepMode : uint32_t {
    WGPUVertexStepMode_Undefined = 0,
    WGPUVertexStepMode_Vertex = 1,
    WGPUVertexStepMode_Instance = 2
};
enum WGPUVertexFormat : uint32_t {
    WGPUVertexFormat_Unorm8x4 = 9,
    WGPUVertexFormat_Float32 = 28,
    WGPUVertexFormat_Float32x2 = 29,
    WGPUVertexFormat_Float32x3 = 30,
    WGPUVertexFormat_Float32x4 = 31,
    WGPUVertexFormat_Uint32 = 32
};
// Undefined is a legal choice where no operation applies, such as a depth aspect marked read-only
// or a stencil aspect that the format lacks. Load keeps the earlier contents, while Clear starts
// from the attachment's clear value.
enum WGPULoadOp : uint32_t { WGPULoadOp_Undefined = 0, WGPULoadOp_Load = 1, WGPULoadOp_Clear = 2 };
enum WGPUStoreOp : uint32_t { WGPUStoreOp_Undefined = 0, WGPUStoreOp_Store = 1, WGPUStoreOp_Discard = 2 };
enum WGPUQueryType : uint32_t { WGPUQueryType_Occlusion = 1, WGPUQueryType_Timestamp = 2 };
enum WGPUBufferMapState : uint32_t {
    WGPUBufferMapState_Unmapped = 1,
    WGPUBufferMapState_Pending = 2,
    WGPUBufferMapState_Mapped = 3
};
// Three states in one word, with zero meaning False and not Undefined. A zeroed depthWriteEnabled
// is thus an explicit choice not to write depth.
enum WGPUOptionalBool : uint32_t {
    WGPUOptionalBool_False = 0,
    WGPUOptionalBool_True = 1,
    WGPUOptionalBool_Undefined = 2
};

// Usage bits are combined with |. As static constants of the 64-bit flag type they keep that type
// through the operation, and each source file that includes the header gets its own copy without a
// link conflict.
typedef WGPUFlags WGPUBufferUsage;
static const WGPUBufferUsage WGPUBufferUsage_None = 0, WGPUBufferUsage_MapRead = 1, WGPUBufferUsage_MapWrite = 2,
                             WGPUBufferUsage_CopySrc = 4, WGPUBufferUsage_CopyDst = 8, WGPUBufferUsage_Index = 0x10,
                             WGPUBufferUsage_Vertex = 0x20, WGPUBufferUsage_Uniform = 0x40,
                             WGPUBufferUsage_Storage = 0x80, WGPUBufferUsage_Indirect = 0x100,
                             WGPUBufferUsage_QueryResolve = 0x200;
// The same names have other bits than for buffers: CopySrc is 1 here and 4 there, CopyDst 2 and 8.
// Both typedefs are the same integer type, so the compiler does not notice when the sets are mixed
// up.
typedef WGPUFlags WGPUTextureUsage;
static const WGPUTextureUsage WGPUTextureUsage_None = 0, WGPUTextureUsage_CopySrc = 1, WGPUTextureUsage_CopyDst = 2,
                              WGPUTextureUsage_TextureBinding = 4, WGPUTextureUsage_StorageBinding = 8,
                              WGPUTextureUsage_RenderAttachment = 16;
typedef WGPUFlags WGPUShaderStage;
static const WGPUShaderStage WGPUShaderStage_None = 0, WGPUShaderStage_Vertex = 1, WGPUShaderStage_Fragment = 2,
                             WGPUShaderStage_Compute = 4;
// Exactly one of Read and Write is passed to wgpuBufferMapAsync, and the buffer needs the matching
// MapRead or MapWrite usage.
typedef WGPUFlags WGPUMapMode;
static const WGPUMapMode WGPUMapMode_None = 0, WGPUMapMode_Read = 1, WGPUMapMode_Write = 2;
// Zero writes no channel, so a colour target left zeroed draws nothing. All is the union 1 | 2 | 4
// | 8 = 0xF.
typedef WGPUFlags WGPUColorWriteMask;
static const WGPUColorWriteMask WGPUColorWriteMask_None = 0, WGPUColorWriteMask_Red = 1, WGPUColorWriteMask_Green = 2,
                                WGPUColorWriteMask_Blue = 4, WGPUColorWriteMask_Alpha = 8, WGPUColorWriteMask_All = 0xF;

// ---- callbacks -------------------------------------------------------------
typedef void (*WGPURequestAdapterCallback)(WGPURequestAdapterStatus, WGPUAdapter, WGPUStringView, void*, void*);
// Argument order is part of the ABI: status, result, message, then the two userdata pointers from
// the callback info. The message belongs to the library and is valid during the callback, so copy
// it to keep it.
typedef void (*WGPURequestDeviceCallback)(WGPURequestDeviceStatus, WGPUDevice, WGPUStringView, void*, void*);
// The device arrives through a pointer here and in the uncaptured error callback, unlike the
// handle passed by value to the request callback.
typedef void (*WGPUDeviceLostCallback)(const WGPUDevice*, WGPUDeviceLostReason, WGPUStringView, void*, void*);
typedef void (*WGPUUncapturedErrorCallback)(const WGPUDevice*, WGPUErrorType, WGPUStringView, void*, void*);
// Two results arrive side by side: the outcome of the pop, then the type of the captured error.
// Test them in that order.
typedef void (*WGPUPopErrorScopeCallback)(WGPUPopErrorScopeStatus, WGPUErrorType, WGPUStringView, void*, void*);
typedef void (*WGPULoggingCallback)(WGPULoggingType, WGPUStringView, void*, void*);
typedef void (*WGPUBufferMapCallback)(WGPUMapAsyncStatus, WGPUStringView, void*, void*);
typedef void (*WGPUQueueWorkDoneCallback)(WGPUQueueWorkDoneStatus, WGPUStringView, void*, void*);

// Passed by value to the request call, so the record itself need not outlive it; whatever the
// userdata pointers refer to must live until the callback has run. The mode's four bytes are
// followed by four of padding, which gives 8 + 8 + 3 * 8 = 40.
struct WGPURequestAdapterCallbackInfo {
    const WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPURequestAdapterCallback callback;
    void* userdata1;
    void* userdata2;
};
struct WGPURequestDeviceCallbackInfo {
    const WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPURequestDeviceCallback callback;
    void* userdata1;
    void* userdata2;
};
struct WGPUDeviceLostCallbackInfo {
    const WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPUDeviceLostCallback callback;
    void* userdata1;
    void* userdata2;
};
// Has no mode and belongs to no future, because the callback may run repeatedly while the device
// exists. Its userdata must therefore last as long. Without the mode the record is 32 bytes, not
// 40.
struct WGPUUncapturedErrorCallbackInfo {
    const WGPUChainedStruct* nextInChain;
    WGPUUncapturedErrorCallback callback;
    void* userdata1;
    void* userdata2;
};
struct WGPUPopErrorScopeCallbackInfo {
    const WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPUPopErrorScopeCallback callback;
    void* userdata1;
    void* userdata2;
};
struct WGPULoggingCallbackInfo {
    const WGPUChainedStruct* nextInChain;
    WGPULoggingCallback callback;
    void* userdata1;
    void* userdata2;
};
struct WGPUBufferMapCallbackInfo {
    const WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPUBufferMapCallback callback;
    void* userdata1;
    void* userdata2;
};
struct WGPUQueueWorkDoneCallbackInfo {
    const WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPUQueueWorkDoneCallback callback;
    void* userdata1;
    void* userdata2;
};

// ---- instance, adapter, device -----------------------------------------------
struct WGPUInstanceCapabilities {
    const WGPUChainedStruct* nextInChain;
    // Must be true for wgpuInstanceWaitAny to accept a non-zero timeout. A zero timeout, which
    // polls, does not need it.
    WGPUBool timedWaitAnyEnable;
    size_t timedWaitAnyMaxCount;
};
struct WGPUInstanceDescriptor {
    const WGPUChainedStruct* nextInChain;
    // Embedded by value, not pointed to: 8 bytes for the chain pointer and 24 for the capabilities
    // make the 32 checked below.
    WGPUInstanceCapabilities capabilities;
};
// Switches library toggles on or off by name. The names are NUL-terminated C strings, unlike the
// string views elsewhere, and the counts cover the pointer arrays that follow them.
struct WGPUDawnTogglesDescriptor {
    WGPUChainedStruct chain;
    size_t enabledToggleCount;
    const char* const* enabledToggles;
    size_t disabledToggleCount;
    const char* const* disabledToggles;
};
// Dawn's blob cache: the device loads and stores compiled blobs through
// these (chained into the device descriptor).
typedef size_t (*WGPUDawnLoadCacheDataFunction)(const void* key, size_t keySize, void* value, size_t valueSize,
                                                void* userdata);
// Receives a finished blob to keep under the key. Both buffers belong to the library, so an
// implementation that stores them later has to copy them first.
typedef void (*WGPUDawnStoreCacheDataFunction)(const void* key, size_t keySize, const void* value, size_t valueSize,
                                               void* userdata);
struct WGPUDawnCacheDeviceDescriptor {
    WGPUChainedStruct chain;
    // Becomes part of the cache key, so devices with different isolation keys do not share blobs.
    WGPUStringView isolationKey;
    // Returns the size of the stored blob, or 0 if there is none. The library first asks with a
    // null value buffer to learn the size, then calls again with a buffer to fill, so an
    // implementation must handle both forms.
    WGPUDawnLoadCacheDataFunction loadDataFunction;
    WGPUDawnStoreCacheDataFunction storeDataFunction;
    // Passed unchanged as the last argument of both functions. The object behind it has to outlive
    // the device's use of the cache.
    void* functionUserdata;
};
struct WGPURequestAdapterOptions {
    const WGPUChainedStruct* nextInChain;
    WGPUFeatureLevel featureLevel;
    WGPUPowerPreference powerPreference;
    WGPUBool forceFallbackAdapter;
    WGPUBackendType backendType;
    // Limits the choice to adapters that can present to this surface. Null is right for offscreen
    // work; otherwise the surface must exist before the adapter is requested.
    WGPUSurface compatibleSurface;
};
// Filled by wgpuAdapterGetInfo. The four views point to memory owned by the library until
// wgpuAdapterInfoFreeMembers is called, so copy the strings first if they are kept. The chain
// pointer is not const because the library writes into records chained to an output.
struct WGPUAdapterInfo {
    WGPUChainedStruct* nextInChain;
    WGPUStringView vendor, architecture, device, description;
    WGPUBackendType backendType;
    WGPUAdapterType adapterType;
    uint32_t vendorID, deviceID, subgroupMinSize, subgroupMaxSize;
};
// Serves both as output when limits are queried and as input when a device is requested. Field
// order matters throughout: 14 words after the chain pointer bring the first 64-bit limit to 8 +
// 14 * 4 = 64.
struct WGPULimits {
    WGPUChainedStruct* nextInChain;
    uint32_t maxTextureDimension1D, maxTextureDimension2D, maxTextureDimension3D, maxTextureArrayLayers;
    uint32_t maxBindGroups, maxBindGroupsPlusVertexBuffers, maxBindingsPerBindGroup;
    uint32_t maxDynamicUniformBuffersPerPipelineLayout, maxDynamicStorageBuffersPerPipelineLayout;
    uint32_t maxSampledTexturesPerShaderStage, maxSamplersPerShaderStage, maxStorageBuffersPerShaderStage;
    uint32_t maxStorageTexturesPerShaderStage, maxUniformBuffersPerShaderStage;
    uint64_t maxUniformBufferBindingSize, maxStorageBufferBindingSize;
    // Alignments are the limits where smaller is better, so a stricter request means a lower
    // number. Offsets of dynamic bindings must be multiples of the device's value: with 256, the
    // second slot of a 100-byte uniform starts at 256.
    uint32_t minUniformBufferOffsetAlignment, minStorageBufferOffsetAlignment;
    // Ends at byte 92, and the next field needs eight-byte alignment, so four bytes of padding put
    // maxBufferSize at 96.
    uint32_t maxVertexBuffers;
    uint64_t maxBufferSize;
    uint32_t maxVertexAttributes, maxVertexBufferArrayStride, maxInterStageShaderVariables, maxColorAttachments;
    uint32_t maxColorAttachmentBytesPerSample, maxComputeWorkgroupStorageSize, maxComputeInvocationsPerWorkgroup;
    uint32_t maxComputeWorkgroupSizeX, maxComputeWorkgroupSizeY, maxComputeWorkgroupSizeZ,
        maxComputeWorkgroupsPerDimension;
    uint32_t maxImmediateSize;
};
// Chained to WGPULimits (measured: the adapter fills it under this sType).
struct WGPUCompatibilityModeLimits {
    // To read these values, set sType, point the nextInChain of a WGPULimits at this member and
    // query the adapter. Leaving sType unset gives the library no way to recognise the record.
    WGPUChainedStruct chain;
    uint32_t maxStorageBuffersInVertexStage, maxStorageTexturesInVertexStage;
    uint32_t maxStorageBuffersInFragmentStage, maxStorageTexturesInFragmentStage;
};
// The array is allocated by the library and handed back through wgpuSupportedFeaturesFreeMembers.
// Copy the values before freeing it.
struct WGPUSupportedFeatures {
    size_t featureCount;
    const WGPUFeatureName* features;
};
struct WGPUQueueDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
};
struct WGPUDeviceDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    size_t requiredFeatureCount;
    const WGPUFeatureName* requiredFeatures;
    // Null accepts the default limits. When set, asking for more than the adapter offers makes the
    // device request fail, so derive the numbers from the adapter's own limits.
    const WGPULimits* requiredLimits;
    WGPUQueueDescriptor defaultQueue;
    // Registered at creation, since this header declares no later setter for it or for the
    // uncaptured error callback. The logging callback, by contrast, is set on the finished device.
    WGPUDeviceLostCallbackInfo deviceLostCallbackInfo;
    WGPUUncapturedErrorCallbackInfo uncapturedErrorCallbackInfo;
};

// ---- shaders and pipelines -----------------------------------------------------
struct WGPUShaderModuleDescriptor {
    // Carries the shader source: point it at the chain member of a WGPUShaderSourceWGSL. The
    // descriptor itself holds just a label.
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
};
struct WGPUShaderSourceWGSL {
    WGPUChainedStruct chain;
    WGPUStringView code;
};
// Sets a pipeline-overridable constant of the shader, by name or by its decimal id. The value
// travels as a double and is converted to the type that the shader declares.
struct WGPUConstantEntry {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView key;
    double value;
};
struct WGPUVertexAttribute {
    const WGPUChainedStruct* nextInChain;
    WGPUVertexFormat format;
    // Bytes from the start of one element in the vertex buffer, not from the start of the buffer.
    // After a Float32x3 at offset 0, for example, a following attribute can start at 12.
    uint64_t offset;
    uint32_t shaderLocation;
};
struct WGPUVertexBufferLayout {
    const WGPUChainedStruct* nextInChain;
    WGPUVertexStepMode stepMode;
    // Distance in bytes between consecutive elements; stepMode decides whether the element
    // advances per vertex or per instance. A Float32x3 followed by a Float32x2 gives 12 + 8 = 20.
    uint64_t arrayStride;
    size_t attributeCount;
    const WGPUVertexAttribute* attributes;
};
struct WGPUVertexState {
    const WGPUChainedStruct* nextInChain;
    WGPUShaderModule module;
    // A null view selects the module's sole entry point for the stage. If the module has several
    // for that stage, the name is required.
    WGPUStringView entryPoint;
    size_t constantCount;
    const WGPUConstantEntry* constants;
    size_t bufferCount;
    const WGPUVertexBufferLayout* buffers;
};
struct WGPUPrimitiveState {
    const WGPUChainedStruct* nextInChain;
    WGPUPrimitiveTopology topology;
    // Needed for indexed drawing of strip topologies, where it fixes the index value that restarts
    // a strip. Leave it Undefined for lists.
    WGPUIndexFormat stripIndexFormat;
    WGPUFrontFace frontFace;
    WGPUCullMode cullMode;
    WGPUBool unclippedDepth;
};
struct WGPUStencilFaceState {
    WGPUCompareFunction compare;
    // Stencil operations are plain words because no enum is declared for them here. Zero selects
    // the default, which keeps the stored value.
    uint32_t failOp, depthFailOp, passOp;
};
struct WGPUDepthStencilState {
    const WGPUChainedStruct* nextInChain;
    WGPUTextureFormat format;
    WGPUOptionalBool depthWriteEnabled;
    WGPUCompareFunction depthCompare;
    WGPUStencilFaceState stencilFront, stencilBack;
    uint32_t stencilReadMask, stencilWriteMask;
    int32_t depthBias;
    float depthBiasSlopeScale, depthBiasClamp;
};
struct WGPUMultisampleState {
    const WGPUChainedStruct* nextInChain;
    uint32_t count;
    // One bit per sample, and a cleared bit discards that sample. A zeroed mask draws nothing, so
    // the usual value is 0xFFFFFFFF; count likewise has to be 1, not 0, without multisampling.
    uint32_t mask;
    WGPUBool alphaToCoverageEnabled;
};
struct WGPUBlendComponent {
    WGPUBlendOperation operation;
    WGPUBlendFactor srcFactor, dstFactor;
};
struct WGPUBlendState {
    WGPUBlendComponent color, alpha;
};
struct WGPUColorTargetState {
    const WGPUChainedStruct* nextInChain;
    WGPUTextureFormat format;
    // Null turns blending off, and the fragment colour replaces the stored one. Otherwise the
    // blend state must live until the create call returns.
    const WGPUBlendState* blend;
    WGPUColorWriteMask writeMask;
};
struct WGPUFragmentState {
    const WGPUChainedStruct* nextInChain;
    WGPUShaderModule module;
    WGPUStringView entryPoint;
    size_t constantCount;
    const WGPUConstantEntry* constants;
    size_t targetCount;
    const WGPUColorTargetState* targets;
};
struct WGPURenderPipelineDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    // Null lets the library derive the layout from the shaders. Bind groups made for such a
    // pipeline must use layouts taken from that same pipeline.
    WGPUPipelineLayout layout;
    WGPUVertexState vertex;
    WGPUPrimitiveState primitive;
    // Null for passes without depth or stencil. This and fragment are optional pointers, whereas
    // the vertex, primitive and multisample states are embedded and have to be filled in.
    const WGPUDepthStencilState* depthStencil;
    WGPUMultisampleState multisample;
    const WGPUFragmentState* fragment;
};
struct WGPUComputeState {
    const WGPUChainedStruct* nextInChain;
    WGPUShaderModule module;
    WGPUStringView entryPoint;
    size_t constantCount;
    const WGPUConstantEntry* constants;
};
struct WGPUComputePipelineDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    WGPUPipelineLayout layout;
    WGPUComputeState compute;
};

// ---- bind groups -------------------------------------------------------------
struct WGPUBufferBindingLayout {
    const WGPUChainedStruct* nextInChain;
    WGPUBufferBindingType type;
    WGPUBool hasDynamicOffset;
    // Zero postpones the size check from bind group creation to the draw or dispatch. A real size
    // reports a buffer that is too small earlier.
    uint64_t minBindingSize;
};
struct WGPUSamplerBindingLayout {
    const WGPUChainedStruct* nextInChain;
    WGPUSamplerBindingType type;
};
struct WGPUTextureBindingLayout {
    const WGPUChainedStruct* nextInChain;
    WGPUTextureSampleType sampleType;
    WGPUTextureViewDimension viewDimension;
    WGPUBool multisampled;
};
struct WGPUStorageTextureBindingLayout {
    const WGPUChainedStruct* nextInChain;
    WGPUStorageTextureAccess access;
    WGPUTextureFormat format;
    WGPUTextureViewDimension viewDimension;
};
// Describes one binding slot with a sub-record for each possible kind, one of which is in use. The
// sizes are 32 for the head and 24 + 16 + 24 + 24 for the kinds, together 120.
struct WGPUBindGroupLayoutEntry {
    const WGPUChainedStruct* nextInChain;
    uint32_t binding;
    WGPUShaderStage visibility;
    // Ends at byte 36 - 8 = 28 and is padded to 32, where the buffer record starts. Dropping this
    // field would move the four sub-records, which is why the offset of buffer is checked as well.
    uint32_t bindingArraySize;
    WGPUBufferBindingLayout buffer;
    WGPUSamplerBindingLayout sampler;
    WGPUTextureBindingLayout texture;
    WGPUStorageTextureBindingLayout storageTexture;
};
struct WGPUBindGroupLayoutDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    size_t entryCount;
    const WGPUBindGroupLayoutEntry* entries;
};
// Fills one slot with exactly one of buffer, sampler or texture view; the other handles stay null.
// The binding number, not the position in the array, ties it to the layout entry.
struct WGPUBindGroupEntry {
    const WGPUChainedStruct* nextInChain;
    uint32_t binding;
    WGPUBuffer buffer;
    uint64_t offset;
    uint64_t size;
    WGPUSampler sampler;
    WGPUTextureView textureView;
};
struct WGPUBindGroupDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    WGPUBindGroupLayout layout;
    size_t entryCount;
    const WGPUBindGroupEntry* entries;
};
struct WGPUPipelineLayoutDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    size_t bindGroupLayoutCount;
    const WGPUBindGroupLayout* bindGroupLayouts;
    uint32_t immediateSize;
};
struct WGPUSamplerDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    WGPUAddressMode addressModeU, addressModeV, addressModeW;
    WGPUFilterMode magFilter, minFilter;
    WGPUMipmapFilterMode mipmapFilter;
    // A zeroed maximum pins sampling to the first mip level, so set it at least as high as the
    // last level to be used.
    float lodMinClamp, lodMaxClamp;
    WGPUCompareFunction compare;
    // The one 16-bit field in these records. It has to be at least 1, and values above 1 require
    // linear filtering in all three filter fields.
    uint16_t maxAnisotropy;
};

// ---- textures, buffers, queries ------------------------------------------------
struct WGPUExtent3D {
    // The third number is a depth for 3D textures and a layer count for 2D ones. A single 2D image
    // needs 1 there, since 0 describes an empty extent.
    uint32_t width, height, depthOrArrayLayers;
};
struct WGPUOrigin3D {
    uint32_t x, y, z;
};
struct WGPUTextureDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    WGPUTextureUsage usage;
    WGPUTextureDimension dimension;
    WGPUExtent3D size;
    WGPUTextureFormat format;
    // Mip and sample counts start at 1, so a zeroed descriptor is not valid as it stands. A 256 by
    // 256 texture can have at most 9 levels, from 256 down to 1.
    uint32_t mipLevelCount;
    uint32_t sampleCount;
    size_t viewFormatCount;
    // Lists additional formats for views of the texture, such as BGRA8UnormSrgb over a BGRA8Unorm
    // texture. A view in another format that was not listed here is rejected.
    const WGPUTextureFormat* viewFormats;
};
struct WGPUTextureViewDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    WGPUTextureFormat format;
    WGPUTextureViewDimension dimension;
    uint32_t baseMipLevel, mipLevelCount, baseArrayLayer, arrayLayerCount;
    WGPUTextureAspect aspect;
    // Zero inherits the usage of the texture; otherwise it has to be a subset of that usage.
    WGPUTextureUsage usage;
};
struct WGPUBufferDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    WGPUBufferUsage usage;
    uint64_t size;
    // When true, the buffer starts out mapped, even without MapWrite usage, and can be filled
    // through wgpuBufferGetMappedRange. Unmap it before submitting work that uses it; the size
    // must be a multiple of 4.
    WGPUBool mappedAtCreation;
};
struct WGPUQuerySetDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    WGPUQueryType type;
    uint32_t count;
};
struct WGPUTexelCopyTextureInfo {
    WGPUTexture texture;
    uint32_t mipLevel;
    WGPUOrigin3D origin;
    WGPUTextureAspect aspect;
};
struct WGPUTexelCopyBufferLayout {
    uint64_t offset;
    // Must be a multiple of 256 for copies recorded in an encoder. A row of 100 RGBA8 pixels holds
    // 400 bytes and is spaced 512 apart; wgpuQueueWriteTexture accepts the tight 400.
    uint32_t bytesPerRow;
    uint32_t rowsPerImage;
};
struct WGPUTexelCopyBufferInfo {
    WGPUTexelCopyBufferLayout layout;
    WGPUBuffer buffer;
};

// ---- command encoding --------------------------------------------------------
struct WGPUCommandEncoderDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
};
struct WGPUCommandBufferDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
};
struct WGPUColor {
    double r, g, b, a;
};
struct WGPURenderPassColorAttachment {
    const WGPUChainedStruct* nextInChain;
    WGPUTextureView view;
    uint32_t depthSlice;
    // Receives the averaged samples of a multisampled view at the end of the pass. It is null when
    // the view has one sample per pixel.
    WGPUTextureView resolveTarget;
    WGPULoadOp loadOp;
    WGPUStoreOp storeOp;
    WGPUColor clearValue;
};
struct WGPURenderPassDepthStencilAttachment {
    const WGPUChainedStruct* nextInChain;
    WGPUTextureView view;
    WGPULoadOp depthLoadOp;
    WGPUStoreOp depthStoreOp;
    float depthClearValue;
    // A read-only aspect takes Undefined load and store operations, which allows the same depth
    // texture to be sampled during the pass.
    WGPUBool depthReadOnly;
    WGPULoadOp stencilLoadOp;
    WGPUStoreOp stencilStoreOp;
    uint32_t stencilClearValue;
    WGPUBool stencilReadOnly;
};
struct WGPUPassTimestampWrites {
    const WGPUChainedStruct* nextInChain;
    WGPUQuerySet querySet;
    // Indices into the query set, for the start and the end of the pass. They must differ; their
    // difference after resolving gives the elapsed time in nanoseconds.
    uint32_t beginningOfPassWriteIndex;
    uint32_t endOfPassWriteIndex;
};
struct WGPURenderPassDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    size_t colorAttachmentCount;
    const WGPURenderPassColorAttachment* colorAttachments;
    const WGPURenderPassDepthStencilAttachment* depthStencilAttachment;
    WGPUQuerySet occlusionQuerySet;
    const WGPUPassTimestampWrites* timestampWrites;
};
struct WGPUComputePassDescriptor {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    const WGPUPassTimestampWrites* timestampWrites;
};

// ---- surface -----------------------------------------------------------------
struct WGPUSurfaceDescriptor {
    // Has to point at one of the window records below, chosen by platform, because the descriptor
    // has no window field of its own.
    const WGPUChainedStruct* nextInChain;
    WGPUStringView label;
};
// The connection and window of an X11 client. Untyped pointers and a 64-bit window id keep the
// platform headers out of this one; the display has to stay open while the surface is in use.
struct WGPUSurfaceSourceXlibWindow {
    WGPUChainedStruct chain;
    void* display;
    uint64_t window;
};
struct WGPUSurfaceSourceWaylandSurface {
    WGPUChainedStruct chain;
    void* display;
    void* surface;
};
struct WGPUSurfaceSourceWindowsHWND {
    WGPUChainedStruct chain;
    void* hinstance;
    void* hwnd;
};
// Has to be applied again when the window size changes. Format, present mode and alpha mode must
// come from the capabilities reported for the same surface and adapter.
struct WGPUSurfaceConfiguration {
    const WGPUChainedStruct* nextInChain;
    WGPUDevice device;
    WGPUTextureFormat format;
    WGPUTextureUsage usage;
    uint32_t width, height;
    size_t viewFormatCount;
    const WGPUTextureFormat* viewFormats;
    WGPUCompositeAlphaMode alphaMode;
    WGPUPresentMode presentMode;
};
// Holds three arrays owned by the library, which are returned through
// wgpuSurfaceCapabilitiesFreeMembers. The formats are listed in order of preference, so the first
// entry is the natural choice.
struct WGPUSurfaceCapabilities {
    WGPUChainedStruct* nextInChain;
    WGPUTextureUsage usages;
    size_t formatCount;
    const WGPUTextureFormat* formats;
    size_t presentModeCount;
    const WGPUPresentMode* presentModes;
    size_t alphaModeCount;
    const WGPUCompositeAlphaMode* alphaModes;
};
// Read status before touching texture. A texture that was delivered comes with a reference for the
// caller, so it fits adopt() in ref.h rather than share().
struct WGPUSurfaceTexture {
    WGPUChainedStruct* nextInChain;
    WGPUTexture texture;
    WGPUSurfaceGetCurrentTextureStatus status;
};

// ---- functions -------------------------------------------------------------------
WGPUInstance wgpuCreateInstance(const WGPUInstanceDescriptor*);
WGPUFuture wgpuInstanceRequestAdapter(WGPUInstance, const WGPURequestAdapterOptions*, WGPURequestAdapterCallbackInfo);
// Runs the callbacks of the finished futures before it returns, and marks their entries in
// futures. A timeout of 0 polls, and UINT64_MAX waits without a limit.
WGPUWaitStatus wgpuInstanceWaitAny(WGPUInstance, size_t futureCount, WGPUFutureWaitInfo* futures, uint64_t timeoutNS);
// Has to be called regularly if callbacks use AllowProcessEvents and nobody waits on their
// futures; otherwise they do not get to run.
void wgpuInstanceProcessEvents(WGPUInstance);
WGPUSurface wgpuInstanceCreateSurface(WGPUInstance, const WGPUSurfaceDescriptor*);
void wgpuInstanceAddRef(WGPUInstance);
void wgpuInstanceRelease(WGPUInstance);

WGPUStatus wgpuAdapterGetInfo(WGPUAdapter, WGPUAdapterInfo*);
// Takes the record by value, so the caller's copy still holds the old pointers afterwards and must
// not be read or freed again.
void wgpuAdapterInfoFreeMembers(WGPUAdapterInfo);
WGPUStatus wgpuAdapterGetLimits(WGPUAdapter, WGPULimits*);
void wgpuAdapterGetFeatures(WGPUAdapter, WGPUSupportedFeatures*);
WGPUBool wgpuAdapterHasFeature(WGPUAdapter, WGPUFeatureName);
WGPUFuture wgpuAdapterRequestDevice(WGPUAdapter, const WGPUDeviceDescriptor*, WGPURequestDeviceCallbackInfo);
void wgpuAdapterAddRef(WGPUAdapter);
void wgpuAdapterRelease(WGPUAdapter);
void wgpuSupportedFeaturesFreeMembers(WGPUSupportedFeatures);

// Returns a new reference to the device's queue, which the caller has to release, just as with a
// create call.
WGPUQueue wgpuDeviceGetQueue(WGPUDevice);
WGPUStatus wgpuDeviceGetLimits(WGPUDevice, WGPULimits*);
WGPUBool wgpuDeviceHasFeature(WGPUDevice, WGPUFeatureName);
// As in the other create calls, invalid input does not show up as a null handle. The result is an
// error object, and the message goes to the current error scope or the uncaptured error callback.
WGPUShaderModule wgpuDeviceCreateShaderModule(WGPUDevice, const WGPUShaderModuleDescriptor*);
WGPURenderPipeline wgpuDeviceCreateRenderPipeline(WGPUDevice, const WGPURenderPipelineDescriptor*);
WGPUComputePipeline wgpuDeviceCreateComputePipeline(WGPUDevice, const WGPUComputePipelineDescriptor*);
WGPUBindGroupLayout wgpuDeviceCreateBindGroupLayout(WGPUDevice, const WGPUBindGroupLayoutDescriptor*);
WGPUBindGroup wgpuDeviceCreateBindGroup(WGPUDevice, const WGPUBindGroupDescriptor*);
WGPUPipelineLayout wgpuDeviceCreatePipelineLayout(WGPUDevice, const WGPUPipelineLayoutDescriptor*);
WGPUSampler wgpuDeviceCreateSampler(WGPUDevice, const WGPUSamplerDescriptor*);
WGPUTexture wgpuDeviceCreateTexture(WGPUDevice, const WGPUTextureDescriptor*);
WGPUBuffer wgpuDeviceCreateBuffer(WGPUDevice, const WGPUBufferDescriptor*);
WGPUQuerySet wgpuDeviceCreateQuerySet(WGPUDevice, const WGPUQuerySetDescriptor*);
WGPUCommandEncoder wgpuDeviceCreateCommandEncoder(WGPUDevice, const WGPUCommandEncoderDescriptor*);
// Scopes form a stack per device: a pop closes the newest one, and an error lands in the innermost
// scope whose filter matches. Pushes and pops must therefore balance, with the work to be checked
// in between.
void wgpuDevicePushErrorScope(WGPUDevice, WGPUErrorFilter);
WGPUFuture wgpuDevicePopErrorScope(WGPUDevice, WGPUPopErrorScopeCallbackInfo);
void wgpuDeviceSetLoggingCallback(WGPUDevice, WGPULoggingCallbackInfo);
// Ends the device at once, whereas Release just gives up one reference. The handle itself still
// has to be released afterwards.
void wgpuDeviceDestroy(WGPUDevice);
void wgpuDeviceAddRef(WGPUDevice);
void wgpuDeviceRelease(WGPUDevice);

// Runs the command buffers in array order. A command buffer can be submitted once, so repeating
// the work means recording it again.
void wgpuQueueSubmit(WGPUQueue, size_t commandCount, const WGPUCommandBuffer* commands);
// Copies the data before returning, so the caller may reuse its memory at once. The write takes
// effect ahead of command buffers submitted later; offset and size must be multiples of 4.
void wgpuQueueWriteBuffer(WGPUQueue, WGPUBuffer, uint64_t bufferOffset, const void* data, size_t size);
void wgpuQueueWriteTexture(WGPUQueue, const WGPUTexelCopyTextureInfo* destination, const void* data, size_t dataSize,
                           const WGPUTexelCopyBufferLayout* dataLayout, const WGPUExtent3D* writeSize);
WGPUFuture wgpuQueueOnSubmittedWorkDone(WGPUQueue, WGPUQueueWorkDoneCallbackInfo);
void wgpuQueueAddRef(WGPUQueue);
void wgpuQueueRelease(WGPUQueue);

// The offset must be a multiple of 8 and the size a multiple of 4. The buffer cannot be used in a
// submit until it is unmapped, and its memory is not accessible before the callback reports
// Success.
WGPUFuture wgpuBufferMapAsync(WGPUBuffer, WGPUMapMode mode, size_t offset, size_t size, WGPUBufferMapCallbackInfo);
void* wgpuBufferGetMappedRange(WGPUBuffer, size_t offset, size_t size);
// The form to use after mapping for reading; the non-const call returns null for such a mapping.
// Pointers from either call end with wgpuBufferUnmap.
const void* wgpuBufferGetConstMappedRange(WGPUBuffer, size_t offset, size_t size);
WGPUBufferMapState wgpuBufferGetMapState(WGPUBuffer);
uint64_t wgpuBufferGetSize(WGPUBuffer);
void wgpuBufferUnmap(WGPUBuffer);
void wgpuBufferDestroy(WGPUBuffer);
void wgpuBufferAddRef(WGPUBuffer);
void wgpuBufferRelease(WGPUBuffer);

// A null descriptor gives a view of the whole texture in its own format. The view is a separate
// object with its own reference to release.
WGPUTextureView wgpuTextureCreateView(WGPUTexture, const WGPUTextureViewDescriptor*);
uint32_t wgpuTextureGetWidth(WGPUTexture);
uint32_t wgpuTextureGetHeight(WGPUTexture);
WGPUTextureFormat wgpuTextureGetFormat(WGPUTexture);
void wgpuTextureDestroy(WGPUTexture);
void wgpuTextureAddRef(WGPUTexture);
void wgpuTextureRelease(WGPUTexture);
void wgpuTextureViewAddRef(WGPUTextureView);
void wgpuTextureViewRelease(WGPUTextureView);
void wgpuSamplerAddRef(WGPUSampler);
void wgpuSamplerRelease(WGPUSampler);
void wgpuBindGroupAddRef(WGPUBindGroup);
void wgpuBindGroupRelease(WGPUBindGroup);
void wgpuBindGroupLayoutAddRef(WGPUBindGroupLayout);
void wgpuBindGroupLayoutRelease(WGPUBindGroupLayout);
void wgpuPipelineLayoutAddRef(WGPUPipelineLayout);
void wgpuPipelineLayoutRelease(WGPUPipelineLayout);
void wgpuShaderModuleAddRef(WGPUShaderModule);
void wgpuShaderModuleRelease(WGPUShaderModule);
void wgpuRenderPipelineAddRef(WGPURenderPipeline);
void wgpuRenderPipelineRelease(WGPURenderPipeline);
// Returns a reference for the caller to release. This is how bind groups for a pipeline with a
// derived layout get a matching layout.
WGPUBindGroupLayout wgpuComputePipelineGetBindGroupLayout(WGPUComputePipeline, uint32_t groupIndex);
void wgpuComputePipelineAddRef(WGPUComputePipeline);
void wgpuComputePipelineRelease(WGPUComputePipeline);
void wgpuQuerySetDestroy(WGPUQuerySet);
void wgpuQuerySetAddRef(WGPUQuerySet);
void wgpuQuerySetRelease(WGPUQuerySet);

// Locks the command encoder until the pass is ended. Recording a copy or opening another pass
// before that is a validation error.
WGPURenderPassEncoder wgpuCommandEncoderBeginRenderPass(WGPUCommandEncoder, const WGPURenderPassDescriptor*);
WGPUComputePassEncoder wgpuCommandEncoderBeginComputePass(WGPUCommandEncoder, const WGPUComputePassDescriptor*);
void wgpuCommandEncoderCopyBufferToBuffer(WGPUCommandEncoder, WGPUBuffer source, uint64_t sourceOffset,
                                          WGPUBuffer destination, uint64_t destinationOffset, uint64_t size);
void wgpuCommandEncoderCopyBufferToTexture(WGPUCommandEncoder, const WGPUTexelCopyBufferInfo*,
                                           const WGPUTexelCopyTextureInfo*, const WGPUExtent3D*);
void wgpuCommandEncoderCopyTextureToBuffer(WGPUCommandEncoder, const WGPUTexelCopyTextureInfo*,
                                           const WGPUTexelCopyBufferInfo*, const WGPUExtent3D*);
// Writes one 64-bit value per query, so 2 timestamps take 16 bytes. The destination needs
// QueryResolve usage and an offset that is a multiple of 256; to read the values on the CPU, copy
// them on to a mappable buffer.
void wgpuCommandEncoderResolveQuerySet(WGPUCommandEncoder, WGPUQuerySet, uint32_t firstQuery, uint32_t queryCount,
                                       WGPUBuffer destination, uint64_t destinationOffset);
void wgpuCommandEncoderPushDebugGroup(WGPUCommandEncoder, WGPUStringView);
void wgpuCommandEncoderPopDebugGroup(WGPUCommandEncoder);
// Closes the encoder for further recording and returns the command buffer. Errors made while
// recording surface here, which makes this the call to wrap in an error scope.
WGPUCommandBuffer wgpuCommandEncoderFinish(WGPUCommandEncoder, const WGPUCommandBufferDescriptor*);
void wgpuCommandEncoderAddRef(WGPUCommandEncoder);
void wgpuCommandEncoderRelease(WGPUCommandEncoder);
void wgpuCommandBufferAddRef(WGPUCommandBuffer);
void wgpuCommandBufferRelease(WGPUCommandBuffer);

void wgpuRenderPassEncoderSetPipeline(WGPURenderPassEncoder, WGPURenderPipeline);
// Takes one offset for each binding declared with hasDynamicOffset, ordered by binding number. The
// count must match exactly, and is 0 with a null pointer when there are none.
void wgpuRenderPassEncoderSetBindGroup(WGPURenderPassEncoder, uint32_t groupIndex, WGPUBindGroup,
                                       size_t dynamicOffsetCount, const uint32_t* dynamicOffsets);
void wgpuRenderPassEncoderSetVertexBuffer(WGPURenderPassEncoder, uint32_t slot, WGPUBuffer, uint64_t offset,
                                          uint64_t size);
void wgpuRenderPassEncoderSetIndexBuffer(WGPURenderPassEncoder, WGPUBuffer, WGPUIndexFormat, uint64_t offset,
                                         uint64_t size);
void wgpuRenderPassEncoderSetViewport(WGPURenderPassEncoder, float x, float y, float width, float height,
                                      float minDepth, float maxDepth);
// Given in whole pixels, and has to lie inside the render target. Clip a rectangle that reaches
// past the edge before passing it.
void wgpuRenderPassEncoderSetScissorRect(WGPURenderPassEncoder, uint32_t x, uint32_t y, uint32_t width,
                                         uint32_t height);
void wgpuRenderPassEncoderSetBlendConstant(WGPURenderPassEncoder, const WGPUColor*);
void wgpuRenderPassEncoderDraw(WGPURenderPassEncoder, uint32_t vertexCount, uint32_t instanceCount,
                               uint32_t firstVertex, uint32_t firstInstance);
// baseVertex is signed and is added to each index before the vertex is fetched: index 3 with base
// 100 reads vertex 103. firstIndex counts indices, not bytes.
void wgpuRenderPassEncoderDrawIndexed(WGPURenderPassEncoder, uint32_t indexCount, uint32_t instanceCount,
                                      uint32_t firstIndex, int32_t baseVertex, uint32_t firstInstance);
void wgpuRenderPassEncoderPushDebugGroup(WGPURenderPassEncoder, WGPUStringView);
void wgpuRenderPassEncoderPopDebugGroup(WGPURenderPassEncoder);
// Must come before wgpuCommandEncoderFinish. Releasing the pass handle does not end the pass.
void wgpuRenderPassEncoderEnd(WGPURenderPassEncoder);
void wgpuRenderPassEncoderAddRef(WGPURenderPassEncoder);
void wgpuRenderPassEncoderRelease(WGPURenderPassEncoder);

void wgpuComputePassEncoderSetPipeline(WGPUComputePassEncoder, WGPUComputePipeline);
void wgpuComputePassEncoderSetBindGroup(WGPUComputePassEncoder, uint32_t groupIndex, WGPUBindGroup,
                                        size_t dynamicOffsetCount, const uint32_t* dynamicOffsets);
// Counts workgroups, not shader invocations: for 1000 items and a workgroup size of 64, pass 16,
// since 15 groups cover just 960.
void wgpuComputePassEncoderDispatchWorkgroups(WGPUComputePassEncoder, uint32_t x, uint32_t y, uint32_t z);
void wgpuComputePassEncoderEnd(WGPUComputePassEncoder);
void wgpuComputePassEncoderAddRef(WGPUComputePassEncoder);
void wgpuComputePassEncoderRelease(WGPUComputePassEncoder);

WGPUStatus wgpuSurfaceGetCapabilities(WGPUSurface, WGPUAdapter, WGPUSurfaceCapabilities*);
void wgpuSurfaceCapabilitiesFreeMembers(WGPUSurfaceCapabilities);
void wgpuSurfaceConfigure(WGPUSurface, const WGPUSurfaceConfiguration*);
void wgpuSurfaceUnconfigure(WGPUSurface);
// Gives the texture for the current frame, after the surface was configured. Its contents reach
// the screen through wgpuSurfacePresent, which has to follow the submit that draws to it.
void wgpuSurfaceGetCurrentTexture(WGPUSurface, WGPUSurfaceTexture*);
void wgpuSurfacePresent(WGPUSurface);  // this build reports nothing back
void wgpuSurfaceAddRef(WGPUSurface);
void wgpuSurfaceRelease(WGPUSurface);
}  // extern "C"

// x86-64 System V sizes worked out by hand; the limits record's size was
// measured against the library (it writes 152 bytes).
static_assert(sizeof(WGPUStringView) == 16);
static_assert(sizeof(WGPUChainedStruct) == 16);
static_assert(sizeof(WGPUInstanceDescriptor) == 32);
static_assert(sizeof(WGPUDawnTogglesDescriptor) == 48);
static_assert(sizeof(WGPUDawnCacheDeviceDescriptor) == 56);
static_assert(sizeof(WGPURequestAdapterOptions) == 32);
static_assert(sizeof(WGPURequestAdapterCallbackInfo) == 40);
static_assert(sizeof(WGPUUncapturedErrorCallbackInfo) == 32);
static_assert(sizeof(WGPULoggingCallbackInfo) == 32);
static_assert(sizeof(WGPUAdapterInfo) == 96);
// A total of 152 would also result without the last field, since 148 bytes round up to it. The
// offset checks below pin that field and the places where 32-bit and 64-bit limits meet.
static_assert(sizeof(WGPULimits) == 152);
static_assert(sizeof(WGPUCompatibilityModeLimits) == 32);
static_assert(offsetof(WGPULimits, maxUniformBufferBindingSize) == 64);
static_assert(offsetof(WGPULimits, minUniformBufferOffsetAlignment) == 80);
static_assert(offsetof(WGPULimits, maxBufferSize) == 96);
static_assert(offsetof(WGPULimits, maxImmediateSize) == 148);
// The sum follows the field order: chain, label, feature count, feature pointer, limits pointer,
// queue, lost callback, error callback. That is 144 bytes, and a changed sub-record shows up here
// too.
static_assert(sizeof(WGPUDeviceDescriptor) == 8 + 16 + 8 + 8 + 8 + 24 + 40 + 32);
static_assert(sizeof(WGPUVertexAttribute) == 32);
static_assert(sizeof(WGPUVertexBufferLayout) == 40);
static_assert(sizeof(WGPUVertexState) == 64);
static_assert(sizeof(WGPUPrimitiveState) == 32);
// The two stencil faces take 16 bytes each: 20 + 32 + 8 + 4 + 8 = 72, with no padding.
static_assert(sizeof(WGPUDepthStencilState) == 72);
static_assert(sizeof(WGPUMultisampleState) == 24);
static_assert(sizeof(WGPUColorTargetState) == 32);
static_assert(sizeof(WGPUFragmentState) == 64);
static_assert(sizeof(WGPURenderPipelineDescriptor) == 8 + 16 + 8 + 64 + 32 + 8 + 24 + 8);
static_assert(sizeof(WGPUComputePipelineDescriptor) == 8 + 16 + 8 + 48);
static_assert(sizeof(WGPUBindGroupLayoutEntry) == 120);
static_assert(offsetof(WGPUBindGroupLayoutEntry, buffer) == 32);
static_assert(sizeof(WGPUBindGroupEntry) == 56);
static_assert(sizeof(WGPUPipelineLayoutDescriptor) == 48);
// The fields end at byte 62 after the 16-bit anisotropy, and alignment to 8 rounds that to 64.
static_assert(sizeof(WGPUSamplerDescriptor) == 64);
static_assert(offsetof(WGPUSamplerDescriptor, addressModeU) == 24);
static_assert(sizeof(WGPUTextureDescriptor) == 80);
static_assert(sizeof(WGPUTextureViewDescriptor) == 64);
static_assert(sizeof(WGPUBufferDescriptor) == 48);
static_assert(sizeof(WGPUTexelCopyTextureInfo) == 32);
static_assert(sizeof(WGPUTexelCopyBufferInfo) == 24);
// Includes four bytes of padding after depthSlice and 32 bytes for the clear colour: 8 + 8 + 8 + 8
// + 8 + 32 = 72.
static_assert(sizeof(WGPURenderPassColorAttachment) == 72);
static_assert(sizeof(WGPURenderPassDepthStencilAttachment) == 48);
static_assert(sizeof(WGPURenderPassDescriptor) == 64);
static_assert(sizeof(WGPUSurfaceConfiguration) == 64);
static_assert(sizeof(WGPUSurfaceCapabilities) == 64);
static_assert(sizeof(WGPUSurfaceSourceXlibWindow) == 32);
