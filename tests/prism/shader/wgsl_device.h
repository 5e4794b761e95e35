#pragma once
// The real device for the shader tests: bring-up on the CPU Vulkan driver,
// compiling WGSL with the compilation messages collected, and small renders
// with a generated module.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "prism/webgpu/webgpu.h"

namespace prism::test {

// Brought up once per test program; false (and the tests skip) without a
// usable adapter.
bool shader_device_available();
WGPUDevice shader_device();

struct CompileResult {
    bool created = false;       // no validation error from module creation
    size_t error_messages = 0;  // compilation messages of type error
    std::string log;            // the messages, one a line
};
CompileResult compile_wgsl(const std::string& text);

// Runs `body` inside a validation error scope; the scope's message, empty
// when nothing failed.
std::string validation_errors(const std::function<void()>& body);

}  // namespace prism::test
