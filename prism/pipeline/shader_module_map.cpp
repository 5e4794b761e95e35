/*
 * Keeps shader modules by key under one mutex, with the map and the insertion queue holding the
 * same keys, and drops the oldest at the cap.
 */
#include "prism/pipeline/shader_module_map.h"

#include <utility>
#include <vector>

namespace prism::pipeline {

ShaderModuleMap::Module ShaderModuleMap::find(uint64_t key) {
    std::lock_guard lock(mu_);
    auto it = modules_.find(key);
    return it == modules_.end() ? Module() : it->second;
}

bool ShaderModuleMap::insert(uint64_t key, Module module) {
    Module evicted;  // released after the mutex
    {
        std::lock_guard lock(mu_);
        // A refused duplicate leaves the queue alone, so a key never stands in it twice.
        if (!modules_.try_emplace(key, std::move(module)).second) return false;
        order_.push_back(key);
        // With capacity 2 and keys A, B, inserting C makes the size 3 and evicts A.
        if (order_.size() > capacity_) {
            auto it = modules_.find(order_.front());
            evicted = std::move(it->second);
            modules_.erase(it);
            order_.pop_front();
        }
    }
    return true;
}

void ShaderModuleMap::clear() {
    std::unordered_map<uint64_t, Module> released;
    {
        std::lock_guard lock(mu_);
        if (modules_.empty()) return;
        // Swapped out so that the modules are released after the lock ends.
        released.swap(modules_);
        order_.clear();
    }
}

size_t ShaderModuleMap::size() {
    std::lock_guard lock(mu_);
    return modules_.size();
}

ShaderModuleMap::Module adopt_shader_module(WGPUShaderModule module) {
    return webgpu::to_shared(webgpu::adopt(module));
}

}  // namespace prism::pipeline
