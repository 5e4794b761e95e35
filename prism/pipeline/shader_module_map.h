#pragma once
// The process-wide map of GX shader modules by shader key. Lookups do not
// reorder it: at the cap the oldest insertion goes first, however often it
// is used. Modules are shared: one evicted while a pipeline still uses it
// lives on through the pipeline's own reference. They are shared_ptrs so
// that tests can hand in fake modules.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "prism/webgpu/ref.h"
#include "prism/webgpu/webgpu.h"

namespace prism::pipeline {

class ShaderModuleMap {
public:
    using Module = std::shared_ptr<WGPUShaderModuleImpl>;
    explicit ShaderModuleMap(size_t capacity) : capacity_(capacity) {}

    Module find(uint64_t key);
    // Stores `module` unless the key is already there (another builder got
    // there first; the stored one stays). Returns whether it was inserted.
    bool insert(uint64_t key, Module module);
    // Releases every module (trim when the build queues have drained).
    void clear();
    size_t size();

private:
    const size_t capacity_;
    std::mutex mu_;
    std::unordered_map<uint64_t, Module> modules_;
    std::deque<uint64_t> order_;
};

ShaderModuleMap::Module adopt_shader_module(WGPUShaderModule module);

}  // namespace prism::pipeline
