#pragma once
// What the registry, the loader and the missing-key report share inside the
// replacement unit. Functions marked "registry mutex held" are called with
// Registry::mutex locked; the loader's queue functions take the job-queue
// mutex themselves and may be called with the registry mutex held (that
// order only).
#include <atomic>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "prism/base/log.h"
#include "prism/texture/replacement/replacement.h"

namespace prism::texture::replacement::detail {

inline constexpr LogModule kLog{"prism::texture"};

struct Registration {
    uint64_t id = 0;
    int32_t priority = 0;
    uint64_t sequence = 0;
    std::string label;
    std::filesystem::path path;
    std::optional<ReplacementImage> preview;
    bool preview_complete = false;
};

struct Resolved {
    texture::TextureHandle texture;
    uint64_t id = 0;
    uint64_t bytes = 0;
    std::list<RegistryKey>::iterator recency;
    bool final = false;
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<RegistryKey, std::vector<Registration>, RegistryKeyHash> entries;
    uint64_t next_id = 1, next_sequence = 1;
    // Read without the mutex by replacement_active; changed under it.
    std::atomic<uint64_t> active_count{0};
    std::atomic<uint64_t> address_count{0};
    std::unordered_map<RegistryKey, Resolved, RegistryKeyHash> resolved;
    std::list<RegistryKey> recency;  // most recently used first
    uint64_t resident_bytes = 0;
    uint64_t budget = kResidentBudget;
    std::unordered_set<uint64_t> failed;
    std::unordered_set<RuntimeKey, RuntimeKeyHash> reported;
    std::filesystem::path cache_dir;
    std::atomic<bool> dump{false};
};
Registry& registry();

// ---- registry mutex held ------------------------------------------------------------
Registration* find_registration(Registry& r, const RegistryKey& key, uint64_t id);
const Registration* winner_of(Registry& r, const RegistryKey& key);
bool is_winner(Registry& r, const RegistryKey& key, uint64_t id);
void publish_resolved(Registry& r, const RegistryKey& key, texture::TextureHandle texture, uint64_t id, bool final);
// Clears every map (shutdown).
void clear_registry(Registry& r);

// ---- the loader's queues (take the job-queue mutex) --------------------------------------
void queue_preview_load(const Registration& reg, const RegistryKey& key);
void queue_full_load(const Registration& reg, const RegistryKey& key);
void remove_queued_loads(uint64_t id);

// A texture's level 0 (and its palette), copied from guest memory, to be
// decoded and written as a DDS file by a worker.
struct DumpJob {
    RuntimeKey key;
    uint32_t width = 0, height = 0, format = 0;
    std::vector<uint8_t> texels;
    bool has_palette = false;
    uint32_t palette_format = 0, palette_entries = 0;
    std::vector<uint8_t> palette;
    std::filesystem::path path;
};
void queue_dump(DumpJob job);
void write_dump(const DumpJob& job);

// The report of a key without registration, made under the registry mutex:
// empty when the key was reported before. Its lines are logged and its dump
// queued after the mutex is released.
std::vector<std::string> missing_key_report(Registry& r, const RuntimeKey& key);
std::optional<DumpJob> make_dump(const RuntimeKey& key, const command_processor::TexMapObject& object,
                                 const std::filesystem::path& dir);

// ---- the device ------------------------------------------------------------------------
DeviceSupport device_support();
bool format_usable(uint32_t format);
// The size check of one image; logs the warning with `what` (a path or a
// label) when it fails.
bool check_block_alignment(const std::string& what, uint32_t format, uint32_t width, uint32_t height);
bool fits_device(const std::string& what, uint32_t width, uint32_t height);
texture::TextureHandle create_replacement_texture(const std::string& label, uint64_t id, const ReplacementImage& image);

}  // namespace prism::texture::replacement::detail
