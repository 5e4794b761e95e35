/*
 * Pushes and pops WebGPU error scopes and turns the asynchronous answer into a blocking call.
 * pop_error_scope starts the pop, waits on its future with a time limit and returns what on_pop
 * stored; pop_validation_scope adds the log line. Each pop must match an earlier push on the same
 * device.
 */
#include <string>

#include "prism/base/log.h"
#include "prism/gfx/gpu.h"
#include "prism/pipeline/pipeline_cache.h"
#include "prism/webgpu/names.h"

namespace prism::pipeline {
namespace {

const LogModule kLog{"prism::gfx::pipeline_cache"};
// A driver that never answers must not hold a pipeline worker for ever.
constexpr uint64_t kScopeWaitNs = 30'000'000'000ull;

struct ScopeAnswer {
    bool ran = false;
    bool error = false;
    std::string message;
};

void on_pop(WGPUPopErrorScopeStatus status, WGPUErrorType type, WGPUStringView message, void* ud, void*) {
    auto* answer = static_cast<ScopeAnswer*>(ud);
    answer->ran = true;
    // A pop that did not succeed counts as an error even when the type says there was none.
    answer->error = status != WGPUPopErrorScopeStatus_Success || type != WGPUErrorType_NoError;
    if (answer->error) answer->message = webgpu::to_string(message);
}

}  // namespace

void push_validation_scope() { wgpuDevicePushErrorScope(gfx::gpu::device(), WGPUErrorFilter_Validation); }

ErrorScopeAnswer pop_error_scope() {
    // Heap-held: an answer that comes after the time limit still has somewhere to go.
    auto* answer = new ScopeAnswer;
    // WaitAnyOnly means the callback runs inside the wait below, so the answer is filled in when a
    // successful wait returns.
    WGPUPopErrorScopeCallbackInfo cb{nullptr, WGPUCallbackMode_WaitAnyOnly, on_pop, answer, nullptr};
    WGPUFutureWaitInfo wait{wgpuDevicePopErrorScope(gfx::gpu::device(), cb), 0};
    if (wgpuInstanceWaitAny(gfx::gpu::instance(), 1, &wait, kScopeWaitNs) != WGPUWaitStatus_Success || !answer->ran)
        return {false, true, "no answer from the device"};
    ErrorScopeAnswer out{true, answer->error, std::move(answer->message)};
    delete answer;
    return out;
}

bool pop_validation_scope(const char* object_name) {
    const ErrorScopeAnswer answer = pop_error_scope();
    if (answer.error) log_report(kLog, kLogError, "{} failed to compile: {}", object_name, answer.message);
    return !answer.error;
}

}  // namespace prism::pipeline
