/*
 * Keeps one WebGPU bind group or sampler per distinct descriptor, looked up by a 64-bit hash. Bind
 * groups are passed around as keys: cached_bind_group creates or refreshes an entry and returns
 * its key, and find_bind_group turns that key into a referenced handle. Bind groups are dropped by
 * age, while samplers stay until clear_caches. Each table has its own mutex, and collect_stats
 * adds the two table sizes to what the registered sources report.
 */
#include "prism/gfx/caches.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <xxhash.h>

#include "prism/gfx/frame.h"
#include "prism/gfx/gpu.h"

namespace prism::gfx {

namespace {

struct BindGroupEntry {
    webgpu::Ref<WGPUBindGroup> group;
    uint32_t last_used = 0;
};

std::mutex g_bind_mutex;
std::unordered_map<uint64_t, BindGroupEntry> g_bind_groups;
std::mutex g_sampler_mutex;
std::unordered_map<uint64_t, webgpu::Ref<WGPUSampler>> g_samplers;

// The 56-byte form of one entry that the key is taken over; padding is
// zeroed so equal descriptors always give equal keys.
void pack_entry(const WGPUBindGroupEntry& e, uint8_t* out) {
    std::memset(out, 0, 56);
    const uint64_t chain = reinterpret_cast<uintptr_t>(e.nextInChain);
    const uint64_t buffer = reinterpret_cast<uintptr_t>(e.buffer);
    const uint64_t sampler = reinterpret_cast<uintptr_t>(e.sampler);
    const uint64_t view = reinterpret_cast<uintptr_t>(e.textureView);
    std::memcpy(out + 0, &chain, 8);
    std::memcpy(out + 8, &e.binding, 4);
    std::memcpy(out + 16, &buffer, 8);
    std::memcpy(out + 24, &e.offset, 8);
    std::memcpy(out + 32, &e.size, 8);
    std::memcpy(out + 40, &sampler, 8);
    std::memcpy(out + 48, &view, 8);
}

}  // namespace

// The layout and entry count seed the hash of the packed entries, so equal entries under different
// layouts get different keys. Entries are hashed in the order given: the same bindings listed in
// another order make a second group.
uint64_t bind_group_key(const WGPUBindGroupDescriptor& desc) {
    uint8_t head[16];
    const uint64_t layout = reinterpret_cast<uintptr_t>(desc.layout);
    const uint64_t count = desc.entryCount;
    std::memcpy(head, &layout, 8);
    std::memcpy(head + 8, &count, 8);
    const uint64_t seed = XXH3_64bits(head, sizeof head);
    std::vector<uint8_t> packed(desc.entryCount * 56);
    for (size_t i = 0; i < desc.entryCount; ++i) pack_entry(desc.entries[i], packed.data() + i * 56);
    return XXH3_64bits_withSeed(packed.data(), packed.size(), seed);
}

uint64_t sampler_key(const WGPUSamplerDescriptor& desc) {
    static_assert(offsetof(WGPUSamplerDescriptor, maxAnisotropy) - offsetof(WGPUSamplerDescriptor, addressModeU) == 36);
    // The 38 bytes run from addressModeU through the 2-byte maxAnisotropy at offset 36. The assert
    // stops the build if the header's field layout moves; the label and the chain pointer lie
    // outside the range.
    return XXH3_64bits_withSeed(&desc.addressModeU, 38, 0);
}

uint64_t cached_bind_group(const WGPUBindGroupDescriptor& desc) {
    const uint64_t key = bind_group_key(desc);
    // Hashing happens before the lock to keep it short, but creation happens under it, so two
    // threads with the same descriptor cannot both create a group.
    std::lock_guard<std::mutex> lock(g_bind_mutex);
    auto it = g_bind_groups.find(key);
    if (it != g_bind_groups.end()) {
        it->second.last_used = current_frame();
        return key;
    }
    // Cached groups hold their views and buffers alive, so no new object can
    // take the address of one that a cached key names.
    g_bind_groups.emplace(
        key, BindGroupEntry{webgpu::adopt(wgpuDeviceCreateBindGroup(gfx::gpu::device(), &desc)), current_frame()});
    return key;
}

WGPUBindGroup find_bind_group(uint64_t key) {
    std::lock_guard<std::mutex> lock(g_bind_mutex);
    auto it = g_bind_groups.find(key);
    // An entry holding a null group is treated like a missing key. A lookup does not refresh
    // last_used; only cached_bind_group does.
    if (it == g_bind_groups.end() || !it->second.group) return nullptr;
    // The reference is taken under the lock, so an eviction on another thread cannot free the
    // group before the caller holds it. The caller must release it.
    wgpuBindGroupAddRef(it->second.group);
    return it->second.group;
}

void evict_bind_groups() {
    const uint32_t now = current_frame();
    // Sweeps run only on frames divisible by 16, so a group can outlive the 32-frame limit: one
    // last used at frame 100 is 28 frames old at 128 and stays, then goes at 144.
    if (now % 16 != 0) return;
    std::lock_guard<std::mutex> lock(g_bind_mutex);
    if (g_bind_groups.empty()) return;
    for (auto it = g_bind_groups.begin(); it != g_bind_groups.end();) {
        if (now - it->second.last_used > 32) {
            it = g_bind_groups.erase(it);
        } else {
            ++it;
        }
    }
}

void clear_bind_groups() {
    std::lock_guard<std::mutex> lock(g_bind_mutex);
    g_bind_groups.clear();
}

webgpu::Ref<WGPUSampler> cached_sampler(const WGPUSamplerDescriptor& desc) {
    const uint64_t key = sampler_key(desc);
    std::lock_guard<std::mutex> lock(g_sampler_mutex);
    auto it = g_samplers.find(key);
    if (it == g_samplers.end())
        it = g_samplers.emplace(key, webgpu::adopt(wgpuDeviceCreateSampler(gfx::gpu::device(), &desc))).first;
    return it->second;
}

void clear_caches() {
    // This takes and releases the bind-group mutex before the sampler mutex is locked, so the two
    // are not held together here.
    clear_bind_groups();
    std::lock_guard<std::mutex> lock(g_sampler_mutex);
    g_samplers.clear();
}

uint64_t bind_group_count() {
    std::lock_guard<std::mutex> lock(g_bind_mutex);
    return g_bind_groups.size();
}

uint64_t sampler_count() {
    std::lock_guard<std::mutex> lock(g_sampler_mutex);
    return g_samplers.size();
}

namespace {
std::mutex g_sources_mutex;
std::vector<StatsSource> g_sources;
}  // namespace

void add_stats_source(StatsSource source) {
    std::lock_guard<std::mutex> lock(g_sources_mutex);
    // A source registered twice is kept once; otherwise its counts would be added twice.
    if (std::find(g_sources.begin(), g_sources.end(), source) == g_sources.end()) g_sources.push_back(source);
}

void collect_stats(MemoryStats& stats) {
    stats = MemoryStats{};
    stats.bind_groups = bind_group_count();
    stats.samplers = sampler_count();
    std::lock_guard<std::mutex> lock(g_sources_mutex);
    // Sources run with g_sources_mutex held, and std::mutex is not recursive, so a source must not
    // call add_stats_source or collect_stats.
    for (StatsSource source : g_sources) source(stats);
}

}  // namespace prism::gfx
