#pragma once
// Replacement textures: DDS and PNG files named by the runtime key of the
// game texture they replace (runtime_key.h), registered by folder, looked up
// by the GX texture path, loaded on texture workers and made GPU textures at
// frame end within an upload budget.
//
// Threads:
// - registration and unregistration: the main thread (start-up, the start
//   screen);
// - lookups (find_replacement, find_by_handle): the FIFO processing thread;
//   they never wait for a load: they return what is resident and queue the
//   rest;
// - the texture workers ("PrismTexWorkerN") read and decode files, store
//   previews and write texture dumps;
// - drain_completed: the thread that ends the frame, with the FIFO drained.
// Locks: the registry mutex before the job-queue mutex, never the reverse;
// the workers and the drain take one, release it, then take the other.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "prism/command_processor/register_state.h"
#include "prism/texture/replacement/runtime_key.h"
#include "prism/texture/texture.h"

namespace prism::texture::replacement {

// What the registry is keyed by: a runtime key, or the host address of a
// texture's bytes (never 0). Registrations of this system make runtime keys
// only.
struct RegistryKey {
    std::variant<RuntimeKey, uint64_t> value;
    bool operator==(const RegistryKey&) const = default;
};
struct RegistryKeyHash {
    size_t operator()(const RegistryKey& k) const;
};

struct ReplacementHandle {
    uint64_t id = 0;  // 0: no registration
    RegistryKey key;
};

struct ReplacementResult {
    texture::TextureHandle texture;  // empty while the file is still loading
    uint64_t id = 0;                 // the winning registration
};

// A decoded image in its GPU format: the levels held, first level first,
// packed one after the other.
struct ReplacementImage {
    uint32_t format = 0;  // WebGPU format
    uint32_t width = 0, height = 0, mip_count = 0;
    std::vector<uint8_t> bytes;
    bool complete = false;  // the first level held is the file's level 0
};

inline constexpr uint64_t kResidentBudget = 4294967296ull;  // 4 GiB
inline constexpr uint32_t kPreviewMaxSize = 64;
inline constexpr uint64_t kUploadBudgetPerDrain = 12582912;  // 12 MiB
inline constexpr size_t kMaxMissingCandidates = 8;
// How deep the walk of a folder goes below it.
inline constexpr int kMaxFolderDepth = 32;

// The graphics configuration's part: the cache folder (whose texture_dumps
// folder the walk skips and dumps go to) and the dump switch. Set at start.
struct ReplacementConfig {
    std::filesystem::path cache_dir;
    bool dump = false;
};
void configure_replacement(const ReplacementConfig& config);
std::filesystem::path dumps_folder();

// ---- registry -----------------------------------------------------------------

// Registers every replacement file below a folder (the folder is made when
// missing). Within one call the first file in sort order wins a key; across
// calls the highest priority, then the latest registration.
std::vector<ReplacementHandle> register_directory(const std::filesystem::path& path, int32_t priority);
// Handles with id 0 are ignored.
void unregister(const std::vector<ReplacementHandle>& handles);

bool replacement_active();
// The GX texture path's lookups, in this order: by handle, then (while
// replacement is active) by the runtime key it computed.
std::optional<ReplacementResult> find_by_handle(const command_processor::TexMapObject& object);
std::optional<ReplacementResult> find_replacement(const command_processor::TexMapObject& object, const RuntimeKey& key);

// ---- loading and upload ----------------------------------------------------------

struct DrainStats {
    uint64_t in_flight = 0;  // full loads still running or waiting
    uint64_t created = 0;    // textures made in this call
    uint64_t upload_bytes = 0;
};
// Once a frame: makes GPU textures of finished loads, most recently asked
// for first, within kUploadBudgetPerDrain (the first one always).
DrainStats drain_completed();
// At renderer shutdown: the registry is emptied, the workers stop; dumps
// still queued are written first.
void shutdown_replacement() noexcept;

// 1 below 3 hardware threads, half of them up to 9, 4 from 10.
uint32_t worker_count_for(uint32_t hardware_threads);
// The device bytes of an image's upload: rows padded to 256 bytes.
uint64_t image_upload_size(const ReplacementImage& image);

// Makes the GPU texture of an image (the device's by default; tests give a
// fake). Returns the one in force before.
using ReplacementTextureFactory =
    std::function<texture::TextureHandle(const std::string& label, const ReplacementImage&)>;
ReplacementTextureFactory set_texture_factory(ReplacementTextureFactory factory);

// What the device takes: block-compressed families and the largest size.
// Read from the device when one exists; tests may state their own.
struct DeviceSupport {
    bool bc = false;
    bool astc = false;
    uint32_t max_dimension = 0;  // 0: the file readers' own limit
};
void set_device_support(std::optional<DeviceSupport> support);

// ---- state, for tests and benchmarks ---------------------------------------------

struct RegistryStats {
    uint64_t keys = 0, registrations = 0, active = 0;
    uint64_t resolved = 0, resident_bytes = 0, failed = 0, reported = 0;
};
RegistryStats registry_stats();
// The resident budget (kResidentBudget unless a test sets a smaller one).
void set_resident_budget(uint64_t bytes);
// Waits until no load, preview or dump is queued or running; false on
// timeout.
bool wait_for_workers(uint32_t timeout_ms);
uint32_t running_workers();

}  // namespace prism::texture::replacement
