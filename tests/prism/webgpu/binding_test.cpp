// Our declarations of the WebGPU C API against the pinned library: records
// the library writes have the size and field order we declare.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "prism/webgpu/instance.h"
#include "prism/webgpu/names.h"
#include "prism/webgpu/webgpu.h"

namespace {

// The first user pointer is the address of the adapter field. A failed request stores null, which
// the tests then catch with ASSERT_NE.
void on_adapter(WGPURequestAdapterStatus status, WGPUAdapter adapter, WGPUStringView, void* ud, void*) {
    *static_cast<WGPUAdapter*>(ud) = status == WGPURequestAdapterStatus_Success ? adapter : nullptr;
}

// Holds one reference to the instance and one to the adapter for the length of a test. Creation
// waits for the request to finish, so the adapter can be checked as soon as the object exists.
struct Adapter {
    WGPUInstance instance = nullptr;
    WGPUAdapter adapter = nullptr;
    explicit Adapter(WGPUBackendType backend) {
        // Lets EGL start without a display. The final 0 keeps a value already set in the
        // environment, and the call comes before the instance so that driver start-up sees it.
        setenv("EGL_PLATFORM", "surfaceless", 0);
        WGPUInstanceDescriptor id{};
        // Needed for the wait below, which uses a timeout above zero.
        id.capabilities.timedWaitAnyEnable = 1;
        instance = prism::webgpu::create_instance(&id);
        WGPURequestAdapterOptions o{};
        o.featureLevel = WGPUFeatureLevel_Compatibility;
        o.backendType = backend;
        // In this mode the callback runs inside wgpuInstanceWaitAny, on this thread, while the
        // adapter field it writes to is alive.
        WGPURequestAdapterCallbackInfo cb{nullptr, WGPUCallbackMode_WaitAnyOnly, on_adapter, &adapter, nullptr};
        WGPUFutureWaitInfo wi{wgpuInstanceRequestAdapter(instance, &o, cb), 0};
        // Waits at most 5 seconds, given in nanoseconds. On a timeout the adapter stays null.
        wgpuInstanceWaitAny(instance, 1, &wi, 5'000'000'000ull);
    }
    ~Adapter() {
        if (adapter) wgpuAdapterRelease(adapter);
        if (instance) wgpuInstanceRelease(instance);
    }
    // The list is copied because the library owns the array and frees it before the return.
    std::vector<WGPUFeatureName> features() const {
        WGPUSupportedFeatures sf{};
        wgpuAdapterGetFeatures(adapter, &sf);
        std::vector<WGPUFeatureName> out(sf.features, sf.features + sf.featureCount);
        wgpuSupportedFeaturesFreeMembers(sf);
        return out;
    }
};

bool has(const std::vector<WGPUFeatureName>& list, WGPUFeatureName f) {
    for (auto x : list)
        if (x == f) return true;
    return false;
}

}  // namespace

TEST(Binding, TheLimitsRecordIsExactlyAsLongAsTheLibraryWritesIt) {
    Adapter a(WGPUBackendType_Vulkan);
    ASSERT_NE(a.adapter, nullptr);
    // The 64 spare bytes show whether the library's record is longer than the declared one.
    unsigned char raw[sizeof(WGPULimits) + 64];
    // The fill marks bytes the library did not write, both past the record and in its fields.
    std::memset(raw, 0xAB, sizeof raw);
    // The record starts with the chain pointer; left at the fill value, the library would follow
    // it.
    std::memset(raw, 0, 8);  // no chain
    ASSERT_EQ(wgpuAdapterGetLimits(a.adapter, reinterpret_cast<WGPULimits*>(raw)), WGPUStatus_Success);
    for (size_t i = sizeof(WGPULimits); i < sizeof raw; ++i) ASSERT_EQ(raw[i], 0xAB) << "written past the end at " << i;
    WGPULimits limits;
    std::memcpy(&limits, raw, sizeof limits);
    EXPECT_GE(limits.maxTextureDimension2D, 8192u);
    EXPECT_GE(limits.maxUniformBufferBindingSize, 16384u);
    // x & (x - 1) is 0 for a power of two: 256 & 255 is 0, but 192 & 191 is 128.
    EXPECT_EQ(limits.minUniformBufferOffsetAlignment & (limits.minUniformBufferOffsetAlignment - 1), 0u);
    EXPECT_GE(limits.maxBufferSize, limits.maxStorageBufferBindingSize);
    EXPECT_NE(limits.maxComputeWorkgroupsPerDimension, 0xABABABABu);
}

TEST(Binding, CompatibilityLimitsComeThroughTheirChainedRecord) {
    Adapter a(WGPUBackendType_OpenGLES);
    ASSERT_NE(a.adapter, nullptr);
    WGPUCompatibilityModeLimits compat{};
    // The library recognises a chained record by this tag.
    compat.chain.sType = WGPUSType_CompatibilityModeLimits;
    WGPULimits limits{};
    limits.nextInChain = &compat.chain;
    ASSERT_EQ(wgpuAdapterGetLimits(a.adapter, &limits), WGPUStatus_Success);
    // The record started at zero, so a value of 2 or more must have come from the library.
    EXPECT_GE(compat.maxStorageBuffersInVertexStage, 2u);
    EXPECT_GE(compat.maxStorageBuffersInFragmentStage, 2u);
}

TEST(Binding, AdapterInfoAndFeaturesReadBack) {
    struct Case {
        WGPUBackendType backend;
        bool core;
    };
    for (const Case c : {Case{WGPUBackendType_Vulkan, true}, Case{WGPUBackendType_OpenGL, false}}) {
        Adapter a(c.backend);
        ASSERT_NE(a.adapter, nullptr) << prism::webgpu::backend_name(c.backend);
        WGPUAdapterInfo info{};
        ASSERT_EQ(wgpuAdapterGetInfo(a.adapter, &info), WGPUStatus_Success);
        EXPECT_EQ(info.backendType, c.backend);
        // The GL back ends do not tell the adapter type.
        if (c.core) {
            EXPECT_EQ(info.adapterType, WGPUAdapterType_CPU);
        }
        // Both back ends are expected to run on Mesa's software renderer. The string is read
        // before the members are freed, since the info record refers to library memory.
        EXPECT_NE(prism::webgpu::to_string(info.device).find("llvmpipe"), std::string::npos);
        wgpuAdapterInfoFreeMembers(info);
        const auto features = a.features();
        EXPECT_EQ(has(features, WGPUFeatureName_CoreFeaturesAndLimits), c.core);
        EXPECT_TRUE(has(features, WGPUFeatureName_TextureCompressionBC));
        // Asking for one feature must agree with the list, whether or not the adapter has it.
        EXPECT_EQ(wgpuAdapterHasFeature(a.adapter, WGPUFeatureName_DualSourceBlending),
                  has(features, WGPUFeatureName_DualSourceBlending) ? 1u : 0u);
    }
}

TEST(Binding, NamesOfValues) {
    using namespace prism::webgpu;
    EXPECT_STREQ(backend_name(WGPUBackendType_OpenGLES), "OpenGLES");
    EXPECT_STREQ(surface_status_name(WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal), "SuccessSuboptimal");
    EXPECT_STREQ(map_status_name(WGPUMapAsyncStatus_CallbackCancelled), "CallbackCancelled");
    // A value outside the enum gives an empty string, not a null pointer.
    EXPECT_STREQ(map_status_name(static_cast<WGPUMapAsyncStatus>(99)), "");
    EXPECT_STREQ(texture_format_name(WGPUTextureFormat_BGRA8Unorm), "BGRA8Unorm");
    // An explicit length cuts the text, while WGPU_STRLEN means it runs to its terminator.
    EXPECT_EQ(to_string(WGPUStringView{"abcdef", 3}), "abc");
    EXPECT_EQ(to_string(WGPUStringView{"abc", WGPU_STRLEN}), "abc");
    EXPECT_EQ(to_string(kNullView), "");
}
