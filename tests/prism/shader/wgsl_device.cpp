/*
 * Brings up one graphics device per process and compiles WGSL on it, turning asynchronous WebGPU
 * answers into plain return values. Creation runs inside a validation error scope, which decides
 * whether the module counts as created; the compilation messages are then fetched through a future
 * and appended to the same log. Only the availability check starts the device, so it has to
 * succeed before the other functions are used.
 */
#include "tests/prism/shader/wgsl_device.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "prism/gfx/gpu.h"
#include "prism/webgpu/names.h"
#include "tests/prism/gfx/gpu_test_util.h"

// Compilation info, declared from webgpu.h (not in our trimmed header).
extern "C" {
enum WGPUCompilationInfoRequestStatus : uint32_t { WGPUCompilationInfoRequestStatus_Success = 1 };
enum WGPUCompilationMessageType : uint32_t {
    WGPUCompilationMessageType_Error = 1,
    WGPUCompilationMessageType_Warning = 2,
    WGPUCompilationMessageType_Info = 3,
};
struct WGPUCompilationMessage {
    const WGPUChainedStruct* nextInChain;
    WGPUStringView message;
    WGPUCompilationMessageType type;
    uint64_t lineNum;
    uint64_t linePos;
    uint64_t offset;
    uint64_t length;
};
struct WGPUCompilationInfo {
    const WGPUChainedStruct* nextInChain;
    size_t messageCount;
    const WGPUCompilationMessage* messages;
};
typedef void (*WGPUCompilationInfoCallback)(WGPUCompilationInfoRequestStatus, const WGPUCompilationInfo*, void*, void*);
struct WGPUCompilationInfoCallbackInfo {
    const WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPUCompilationInfoCallback callback;
    void* userdata1;
    void* userdata2;
};
WGPUFuture wgpuShaderModuleGetCompilationInfo(WGPUShaderModule, WGPUCompilationInfoCallbackInfo);
}

namespace prism::test {

namespace {
bool g_up = false;
std::once_flag g_once;

void wait(WGPUFuture f) {
    // The second field is the completed flag, which the wait sets; the timeout is the largest
    // value, so this blocks until the future completes.
    WGPUFutureWaitInfo wi{f, 0};
    wgpuInstanceWaitAny(gfx::gpu::instance(), 1, &wi, UINT64_MAX);
}
}  // namespace

bool shader_device_available() {
    // A failed bring-up is remembered too: later calls return false without another attempt.
    std::call_once(g_once, [] {
        g_up = bring_up(gfx::gpu::kBackendVulkan, 64, 64);
        // Registered only after success, so a device that never came up is not torn down at exit.
        if (g_up) std::atexit([] { tear_down(); });
    });
    return g_up;
}

WGPUDevice shader_device() { return gfx::gpu::device(); }

CompileResult compile_wgsl(const std::string& text) {
    CompileResult r;
    WGPUDevice dev = gfx::gpu::device();
    wgpuDevicePushErrorScope(dev, WGPUErrorFilter_Validation);
    WGPUShaderModule m = wgsl_module(text);
    // Popped right after creation, so the scope holds that call's validation errors alone and the
    // push is matched on every path.
    const ScopeAnswer scope = pop_error_scope();
    r.created = !scope.error;
    if (scope.error) r.log += scope.message + "\n";
    // WebGPU can hand back a module object even when validation failed, so the messages are read
    // whenever there is a handle, not only when created is true.
    if (m) {
        wait(wgpuShaderModuleGetCompilationInfo(
            m, {nullptr, WGPUCallbackMode_WaitAnyOnly,
                [](WGPUCompilationInfoRequestStatus, const WGPUCompilationInfo* info, void* ud, void*) {
                    // Points at the local r of compile_wgsl. The callback runs inside the wait,
                    // before that function returns, so the pointer is still valid.
                    auto* res = static_cast<CompileResult*>(ud);
                    if (!info) return;
                    for (size_t i = 0; i < info->messageCount; ++i) {
                        const WGPUCompilationMessage& msg = info->messages[i];
                        if (msg.type == WGPUCompilationMessageType_Error) ++res->error_messages;
                        res->log += "line " + std::to_string(msg.lineNum) + ": " +
                                    std::string(msg.message.data ? msg.message.data : "",
                                                msg.message.data
                                                    ? (msg.message.length == WGPU_STRLEN ? std::strlen(msg.message.data)
                                                                                         : msg.message.length)
                                                    : 0) +
                                    "\n";
                    }
                },
                &r, nullptr}));
        wgpuShaderModuleRelease(m);
    }
    return r;
}

std::string validation_errors(const std::function<void()>& body) {
    WGPUDevice dev = gfx::gpu::device();
    wgpuDevicePushErrorScope(dev, WGPUErrorFilter_Validation);
    body();
    const ScopeAnswer scope = pop_error_scope();
    // An empty result means success, so an error without a message is returned as "error".
    return scope.error ? (scope.message.empty() ? "error" : scope.message) : "";
}

}  // namespace prism::test
