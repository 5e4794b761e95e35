// Loading registered replacement files on the texture workers and making
// GPU textures of them at frame end: previews (the small end of a DDS mip
// chain, right after registration), full loads (the whole file, with extra
// levels from "_mipN" siblings, when a texture is first asked for) and
// texture dumps; the drain that uploads within the per-call budget.
#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <new>
#include <stop_token>
#include <thread>

#include "prism/draw/texture_cache.h"
#include "prism/gfx/gpu.h"
#include "prism/platform/file_io.h"
#include "prism/texture/dds.h"
#include "prism/texture/png_image.h"
#include "prism/texture/replacement/registry_internal.h"
#include "prism/texture/texture_format.h"
#include "prism/thread/thread_options.h"
#include "prism/webgpu/names.h"

namespace prism::texture::replacement {

namespace fs = std::filesystem;
using namespace detail;

namespace {

// Holds copies of what the registration said when it was queued, so a worker can read them without
// the registry's mutex. The registration may be gone by the time the job ends, which is why `key`
// and `id` are looked up again before a result is stored.
struct LoadJob {
    bool full = false;
    RegistryKey key;
    uint64_t id = 0;
    std::string label;
    fs::path path;
};

// What a worker hands to the drain. A full load with no `image` has failed; a preview has already
// been stored in the registry, so only the flag travels.
struct Completion {
    LoadJob job;
    std::optional<ReplacementImage> image;  // full loads only
    bool preview_stored = false;
};

// `mutex` guards every field. Workers release it while they run a job, because loading is slow and
// `run_job` takes the registry's mutex.
struct Queues {
    std::mutex mutex;
    std::condition_variable_any wake;  // workers wait on it
    std::condition_variable_any idle;  // wait_for_workers waits on it
    std::deque<LoadJob> demand, previews;
    std::deque<DumpJob> dumps;
    std::unordered_map<uint64_t, uint64_t> in_flight;  // id -> its latest request number
    // Ids whose preview is queued or being loaded; keeps the same preview from being queued twice.
    std::unordered_set<uint64_t> preview_pending;
    std::deque<Completion> completions;
    std::vector<Completion> deferred;  // did not fit an earlier drain's budget
    uint64_t requests = 0;
    // Jobs taken off a queue but not finished. Empty queues alone do not mean that the work is
    // done, so `wait_for_workers` checks this too.
    uint32_t busy = 0;
    // Declared last so that it is destroyed first: a `jthread` stops and joins in its destructor,
    // while the mutex and conditions its thread uses still exist.
    std::vector<std::jthread> workers;
};
Queues& queues() {
    static Queues q;
    return q;
}

std::mutex g_support_mutex;
std::optional<DeviceSupport> g_support_override;
std::mutex g_factory_mutex;
ReplacementTextureFactory g_factory;

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Ignores ASCII case in the file's extension only: `ext` must be given in lower case, with its
// dot.
bool extension_is(const fs::path& p, const char* ext) {
    std::string e = platform::io::path_to_utf8(p.extension());
    for (char& c : e) c = lower(c);
    return e == ext;
}

// `texture_format_info` packs block width, block height and bytes per block into its three low
// bytes, from the lowest up; the bits above them are non-zero for compressed formats.
bool block_compressed(uint32_t format) { return (texture::texture_format_info(format) >> 24) != 0; }

bool is_astc(uint32_t format) {
    return format >= texture::wgpu_format::kASTC4x4Unorm && format <= texture::wgpu_format::kASTC12x12UnormSrgb;
}

// The formats our readers return.
bool known_format(uint32_t format) {
    using namespace texture::wgpu_format;
    return format == kRGBA8Unorm || format == kBGRA8Unorm || format == kBC1RGBAUnorm || format == kBC3RGBAUnorm ||
           format == kBC5RGUnorm || format == kBC7RGBAUnorm || is_astc(format);
}

// Takes over the pixel buffer rather than copying it. An invalid image, or one with a zero size or
// no levels, becomes `nullopt`, so later steps can count on at least one level of at least 1x1.
std::optional<ReplacementImage> to_image(texture::ImageData&& data) {
    if (!data.valid || data.width == 0 || data.height == 0 || data.mip_count == 0) return std::nullopt;
    ReplacementImage image;
    image.format = data.format;
    image.width = data.width;
    image.height = data.height;
    image.mip_count = data.mip_count;
    image.bytes = std::move(data.data);
    image.complete = data.is_base_level;
    return image;
}

// The size a file's header states, read before the file is decoded so that
// an image larger than the device takes is refused before memory is taken
// for it.
std::optional<std::pair<uint32_t, uint32_t>> stated_size(const fs::path& path, bool png) {
    // Here `nullopt` means that the size is not known, not that the file is refused: `decode_file`
    // then leaves the verdict to the decoder.
    platform::io::Stream s = platform::io::open_file(path, "rb");
    if (!s) return std::nullopt;
    std::array<uint8_t, texture::dds::kDx10HeaderSize> head{};
    const int64_t size = sdl::SDL_GetIOSize(s.get());
    if (size <= 0) return std::nullopt;
    // A file shorter than the largest DDS header is read as far as it goes, and `n` tells the
    // checks below how much of `head` is real.
    const size_t n = size_t(std::min<int64_t>(size, int64_t(head.size())));
    if (!platform::io::read_at(s.get(), 0, head.data(), n)) return std::nullopt;
    if (png) {
        static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        // A PNG starts with 8 signature bytes, a 4-byte chunk length and the name "IHDR" at offset
        // 12. Width and height follow at 16 and 20, so 24 bytes are needed.
        if (n < 24 || std::memcmp(head.data(), kSignature, 8) != 0 || std::memcmp(head.data() + 12, "IHDR", 4) != 0)
            return std::nullopt;
        // PNG numbers are big-endian: bytes 00 00 04 00 give 1024.
        auto be32 = [&head](size_t at) {
            return uint32_t(head[at]) << 24 | uint32_t(head[at + 1]) << 16 | uint32_t(head[at + 2]) << 8 | head[at + 3];
        };
        return std::make_pair(be32(16), be32(20));
    }
    const std::optional<texture::dds::Info> info = texture::dds::parse(std::span<const uint8_t>(head.data(), n));
    if (!info) return std::nullopt;
    return std::make_pair(info->width, info->height);
}

std::optional<ReplacementImage> decode_file(const fs::path& path) {
    const bool png = extension_is(path, ".png");
    if (const auto size = stated_size(path, png);
        size && !fits_device(platform::io::path_to_utf8(path), size->first, size->second))
        return std::nullopt;
    try {
        return to_image(png ? texture::png::load_file(path) : texture::dds::load_file(path));
    } catch (const std::bad_alloc&) {
        // An exception that left a worker's thread function would end the program, so running out
        // of memory only fails this one file.
        return std::nullopt;
    }
}

// Runs on a worker. Level 0 must decode, be in a usable format and be block-aligned, or the whole
// load fails; after that, problems with a sibling file only shorten the mip chain.
std::optional<ReplacementImage> load_replacement_file(const fs::path& path) {
    const std::string where = platform::io::path_to_utf8(path);
    std::optional<ReplacementImage> image = decode_file(path);
    if (!image) {
        log_report(kLog, kLogWarning, "texture_replacement: failed to load texture {}", where);
        return std::nullopt;
    }
    if (!format_usable(image->format)) {
        log_report(kLog, kLogWarning, "texture_replacement: failed to load texture {} due to unsupported format: {}",
                   where, image->format);
        return std::nullopt;
    }
    if (!check_block_alignment(where, image->format, image->width, image->height)) return std::nullopt;
    // A file that brings its own mip chain is used as it is, and siblings are not looked for.
    if (image->mip_count >= 2) return image;

    // Extra levels from "{stem}_mip{m}{ext}" beside the file, until one is
    // missing; a bad one ends the chain with the levels before it.
    const fs::path folder = path.parent_path();
    const std::string stem = platform::io::path_to_utf8(path.stem()),
                      ext = platform::io::path_to_utf8(path.extension());
    const uint32_t most = texture::max_mip_count(image->width, image->height);
    std::vector<ReplacementImage> extra;
    for (uint32_t m = 1; m < most; ++m) {
        // For "wall.dds" level 1 is "wall_mip1.dds", in the same folder and with the extension
        // spelled as in the main file.
        const fs::path mip = folder / platform::io::path_from_utf8(fmt::format("{}_mip{}{}", stem, m, ext));
        std::error_code ec;
        if (!fs::is_regular_file(mip, ec)) break;
        const std::string mip_text = platform::io::path_to_utf8(mip);
        std::optional<ReplacementImage> level = decode_file(mip);
        if (!level) {
            log_report(kLog, kLogWarning, "texture_replacement: could not load mip {}", mip_text);
            break;
        }
        // Each side halves per level but stops at 1: for a 256x64 image level 7 is 2x1, since 64
        // >> 7 is 0.
        const uint32_t w = std::max<uint32_t>(image->width >> m, 1), h = std::max<uint32_t>(image->height >> m, 1);
        if (level->format != image->format || level->width != w || level->height != h) {
            log_report(kLog, kLogWarning, "texture_replacement: expected {}x{} for mip {}, got {}x{}", w, h, mip_text,
                       level->width, level->height);
            break;
        }
        // A sibling may carry a mip chain of its own. Only its first level belongs at position m,
        // so the rest is cut off below.
        const uint64_t first = texture::texture_data_size(level->format, w, h, 1);
        if (first == 0 || level->bytes.size() < first) {
            log_report(kLog, kLogWarning, "texture_replacement: could not slice first mip {}", mip_text);
            break;
        }
        level->bytes.resize(size_t(first));
        level->mip_count = 1;
        extra.push_back(std::move(*level));
    }
    if (extra.empty()) return image;
    const uint32_t levels = 1 + uint32_t(extra.size());
    // The packed chain must come out at exactly the size expected for this many levels. A mismatch
    // would put levels at wrong offsets in the upload, so the load is given up instead.
    const uint64_t total = texture::texture_data_size(image->format, image->width, image->height, levels);
    const uint64_t base = texture::texture_data_size(image->format, image->width, image->height, 1);
    uint64_t pieces = std::min<uint64_t>(base, image->bytes.size());
    for (const ReplacementImage& e : extra) pieces += e.bytes.size();
    if (pieces != total || image->bytes.size() < base) return std::nullopt;
    ReplacementImage out;
    try {
        out.bytes.resize(size_t(total));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    out.format = image->format;
    out.width = image->width;
    out.height = image->height;
    out.mip_count = levels;
    out.complete = true;
    // Copies only the bytes of level 0, then the siblings in level order with no gaps, the layout
    // that `total` was computed for.
    std::memcpy(out.bytes.data(), image->bytes.data(), size_t(base));
    size_t at = size_t(base);
    for (const ReplacementImage& e : extra) {
        std::memcpy(out.bytes.data() + at, e.bytes.data(), e.bytes.size());
        at += e.bytes.size();
    }
    return out;
}

// The small end of a DDS mip chain: the first level of at most
// kPreviewMaxSize texels a side and all smaller ones.
std::optional<ReplacementImage> load_preview(const fs::path& path) {
    try {
        return to_image(texture::dds::load_file_mip(path, kPreviewMaxSize));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

void worker_main(std::stop_token token);

// The caller holds `q.mutex`. Workers start with the first queued job rather than at startup;
// since shutdown empties `workers`, a job queued after it starts a new set.
void start_workers_locked(Queues& q) {
    if (!q.workers.empty()) return;
    const uint32_t n = worker_count_for(std::thread::hardware_concurrency());
    for (uint32_t i = 0; i < n; ++i) {
        // "Prism texture worker {i}" would be cut to the same 15 bytes for
        // every worker.
        q.workers.push_back(
            thread::start_named_thread(thread::ThreadOptions{fmt::format("PrismTexWorker{}", i), 1, false},
                                       [](std::stop_token token) { worker_main(token); }));
    }
}

// A preview goes straight into its registration, while a full image goes back through `done` for
// the drain to upload. A preview that cannot be used leaves `preview_stored` false and is not
// recorded as failed, so a full load can still be tried.
void run_job(const LoadJob& job, Completion& done) {
    if (job.full) {
        done.image = load_replacement_file(job.path);
        return;
    }
    std::optional<ReplacementImage> preview = load_preview(job.path);
    if (!preview || !format_usable(preview->format) ||
        !check_block_alignment(job.label, preview->format, preview->width, preview->height))
        return;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // The registration may have been removed while the file was being read; then the preview is
    // simply dropped.
    if (Registration* reg = find_registration(r, job.key, job.id)) {
        reg->preview_complete = preview->complete;
        reg->preview = std::move(preview);
        done.preview_stored = true;
    }
}

void worker_main(std::stop_token token) {
    Queues& q = queues();
    std::unique_lock lock(q.mutex);
    for (;;) {
        q.wake.wait(lock, token, [&q] { return !q.demand.empty() || !q.previews.empty() || !q.dumps.empty(); });
        // Checked before any job is taken, so a stop leaves queued work where it is.
        // `shutdown_replacement` relies on this to find the remaining dumps.
        if (token.stop_requested()) return;
        // Dumps run only when no load is waiting. Among loads, `demand` goes before `previews`, as
        // those textures have been asked for already.
        if (q.demand.empty() && q.previews.empty()) {
            DumpJob dump = std::move(q.dumps.front());
            q.dumps.pop_front();
            ++q.busy;
            lock.unlock();
            write_dump(dump);
            lock.lock();
            --q.busy;
            q.idle.notify_all();
            continue;
        }
        std::deque<LoadJob>& from = q.demand.empty() ? q.previews : q.demand;
        LoadJob job = std::move(from.front());
        from.pop_front();
        ++q.busy;
        lock.unlock();
        Completion done;
        run_job(job, done);
        // Moved only after `run_job`, which still reads the job.
        done.job = std::move(job);
        lock.lock();
        --q.busy;
        // The pending mark, the busy count and the completion change under one lock, so whoever
        // sees the workers idle also finds the results in `completions`. Once a stop is requested
        // the result is dropped, as no drain is to follow.
        if (!token.stop_requested()) {
            if (!done.job.full) q.preview_pending.erase(done.job.id);
            q.completions.push_back(std::move(done));
        }
        q.idle.notify_all();
    }
}

}  // namespace

namespace detail {

// Previews exist for DDS files only; other files are left to their full load.
void queue_preview_load(const Registration& reg, const RegistryKey& key) {
    if (!extension_is(reg.path, ".dds")) return;
    Queues& q = queues();
    std::lock_guard lock(q.mutex);
    start_workers_locked(q);
    // False when this id is already waiting or being loaded, so the repeat is ignored.
    if (!q.preview_pending.insert(reg.id).second) return;
    q.previews.push_back(LoadJob{false, key, reg.id, reg.label, reg.path});
    q.wake.notify_one();
}

// Queues a load once per id and numbers each request. Asking again while the load is in flight
// only raises its number, which moves it forward in the drain's upload order. If A gets 1, B gets
// 2 and A is asked for again as 3, A is uploaded before B when both are ready. The order in which
// files are read does not change.
void queue_full_load(const Registration& reg, const RegistryKey& key) {
    Queues& q = queues();
    std::lock_guard lock(q.mutex);
    start_workers_locked(q);
    const uint64_t request = ++q.requests;
    auto [it, fresh] = q.in_flight.try_emplace(reg.id, request);
    if (!fresh) {
        it->second = request;
        return;
    }
    q.demand.push_back(LoadJob{true, key, reg.id, reg.label, reg.path});
    q.wake.notify_one();
}

// Forgets queued work only. A job already running is not interrupted: its preview is stored only
// if the registration is still found, and its full image is uploaded only if the id is still the
// winner for its key.
void remove_queued_loads(uint64_t id) {
    Queues& q = queues();
    std::lock_guard lock(q.mutex);
    auto of_id = [id](const LoadJob& j) { return j.id == id; };
    q.demand.erase(std::remove_if(q.demand.begin(), q.demand.end(), of_id), q.demand.end());
    q.previews.erase(std::remove_if(q.previews.begin(), q.previews.end(), of_id), q.previews.end());
    q.in_flight.erase(id);
    q.preview_pending.erase(id);
}

void queue_dump(DumpJob job) {
    Queues& q = queues();
    std::lock_guard lock(q.mutex);
    start_workers_locked(q);
    q.dumps.push_back(std::move(job));
    q.wake.notify_one();
}

// An override set through `set_device_support` wins. Without one and without a device, the
// defaults of `DeviceSupport` are returned.
DeviceSupport device_support() {
    {
        std::lock_guard lock(g_support_mutex);
        if (g_support_override) return *g_support_override;
    }
    DeviceSupport s;
    if (!gfx::gpu::device()) return s;
    s.bc = gfx::gpu::features().bc;
    s.astc = gfx::gpu::features().astc;
    s.max_dimension = gfx::gpu::device_limits().maxTextureDimension2D;
    return s;
}

// Uncompressed formats from our readers pass without asking the device; compressed ones need the
// matching BC or ASTC feature.
bool format_usable(uint32_t format) {
    if (!known_format(format)) return false;
    if (!block_compressed(format)) return true;
    const DeviceSupport s = device_support();
    return is_astc(format) ? s.astc : s.bc;
}

// WebGPU wants the size of a compressed texture to be a multiple of its block size, so such files
// are turned down here, with a message, before a texture is created.
bool check_block_alignment(const std::string& what, uint32_t format, uint32_t width, uint32_t height) {
    if (texture::is_block_aligned(format, width, height)) return true;
    const uint32_t info = texture::texture_format_info(format);
    log_report(kLog, kLogWarning,
               "texture_replacement: failed to load texture {} because {}x{} is not aligned to {}x{} texel blocks for "
               "format {}",
               what, width, height, info & 0xFF, (info >> 8) & 0xFF, format);
    return false;
}

bool fits_device(const std::string& what, uint32_t width, uint32_t height) {
    const uint32_t device = device_support().max_dimension;
    // A device limit of 0 counts as not known and leaves only our own limit. Otherwise the smaller
    // one holds: with our limit at 16384, a device that takes 8192 gives 8192 and one that takes
    // 32768 gives 16384.
    const uint32_t limit = device ? std::min(device, texture::kMaxTextureDimension) : texture::kMaxTextureDimension;
    if (width <= limit && height <= limit) return true;
    log_report(kLog, kLogWarning,
               "texture_replacement: failed to load texture {} because {}x{} is larger than the {} texels the device "
               "takes",
               what, width, height, limit);
    return false;
}

// Returns null when there is no device or the texture cannot be created; the drain then marks the
// id as failed if it is still the winner.
texture::TextureHandle create_replacement_texture(const std::string& job_label, uint64_t id,
                                                  const ReplacementImage& image) {
    const std::string label = job_label.empty() ? fmt::format("TextureReplacement {}", id) : job_label;
    {
        std::lock_guard lock(g_factory_mutex);
        // The factory runs with `g_factory_mutex` held, so it must not call `set_texture_factory`,
        // which would wait for the same mutex.
        if (g_factory) return g_factory(label, image);
    }
    if (!gfx::gpu::device()) return nullptr;
    WGPUTextureDescriptor d{};
    d.label = webgpu::sv(label);
    d.usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding;
    d.dimension = WGPUTextureDimension_2D;
    d.size = WGPUExtent3D{image.width, image.height, 1};
    d.format = static_cast<WGPUTextureFormat>(image.format);
    d.mipLevelCount = image.mip_count;
    d.sampleCount = 1;
    WGPUTexture texture = wgpuDeviceCreateTexture(gfx::gpu::device(), &d);
    if (!texture) return nullptr;
    // Kept in a variable because the descriptor only points at the text, which must live until the
    // view is created.
    const std::string view_label = label + " view";
    WGPUTextureViewDescriptor v{};
    v.label = webgpu::sv(view_label);
    v.format = d.format;
    v.dimension = WGPUTextureViewDimension_2D;
    // The undefined counts stand for all levels and layers of the texture.
    v.mipLevelCount = WGPU_MIP_LEVEL_COUNT_UNDEFINED;
    v.arrayLayerCount = WGPU_ARRAY_LAYER_COUNT_UNDEFINED;
    v.aspect = WGPUTextureAspect_All;
    WGPUTextureView view = wgpuTextureCreateView(texture, &v);
    auto ref = std::make_shared<texture::TextureRef>(texture, view, nullptr, d.size, image.format, image.mip_count,
                                                     texture::kNoGxFormat);
    ref->replacement = 1;
    texture::write_texture(*ref, texture::ByteSpan{image.bytes.data(), uint32_t(image.bytes.size())});
    return ref;
}

}  // namespace detail

// `hardware_concurrency` may return 0 when the count is not known, which gives one worker. 3
// threads also give 1, 8 give 4, and from 10 up it stays at 4.
uint32_t worker_count_for(uint32_t hardware_threads) {
    if (hardware_threads < 3) return 1;
    if (hardware_threads < 10) return hardware_threads / 2;
    return 4;
}

// Counts rows padded to 256 bytes, the row alignment WebGPU asks for in buffer copies, so small
// levels cost more than their texels. A 300x300 BC7 level has 75 blocks of 16 bytes a row: 1200
// bytes, padded to 1280, times 75 rows is 96000.
uint64_t image_upload_size(const ReplacementImage& image) {
    const uint32_t info = texture::texture_format_info(image.format);
    const uint64_t bw = info & 0xFF, bh = (info >> 8) & 0xFF, block = (info >> 16) & 0xFF;
    uint64_t total = 0;
    for (uint32_t i = 0; i < image.mip_count; ++i) {
        // Shifting a 32-bit value by 32 or more is undefined, so levels that far down are taken as
        // 1x1 directly.
        const uint64_t w = i < 32 ? std::max<uint64_t>(image.width >> i, 1) : 1;
        const uint64_t h = i < 32 ? std::max<uint64_t>(image.height >> i, 1) : 1;
        const uint64_t row = ((w + bw - 1) / bw * block + 255) / 256 * 256;
        const unsigned __int128 level = static_cast<unsigned __int128>(row) * ((h + bh - 1) / bh);
        // A total that does not fit 64 bits is reported as the largest value instead of wrapping
        // round to a small one that would slip under the budget.
        if (level > UINT64_MAX - total) return UINT64_MAX;
        total += static_cast<uint64_t>(level);
    }
    return total;
}

// Turns finished loads into published textures, at most about one budget's worth per call. Neither
// mutex is held while a texture is created, so workers and lookups are not blocked by uploads; in
// exchange, the registry has to be asked again after each creation.
DrainStats drain_completed() {
    Queues& q = queues();
    Registry& r = registry();
    std::vector<Completion> previews, deferred;
    {
        std::lock_guard lock(q.mutex);
        deferred = std::move(q.deferred);
        q.deferred.clear();
        // Loads left from earlier drains come first and new ones after them; the stable sort below
        // keeps that order where request numbers are equal.
        for (Completion& c : q.completions) (c.job.full ? deferred : previews).push_back(std::move(c));
        q.completions.clear();
    }
    // A stored preview of a winner not resolved from it yet: the GX side
    // looks the key up again and finds the preview.
    for (const Completion& c : previews) {
        if (!c.preview_stored) continue;
        std::lock_guard lock(r.mutex);
        if (!find_registration(r, c.job.key, c.job.id) || !is_winner(r, c.job.key, c.job.id)) continue;
        auto it = r.resolved.find(c.job.key);
        if (it != r.resolved.end() && it->second.id == c.job.id) continue;
        draw::evict_textures_by_hash(c.job.id);
        draw::bump_texture_generation();
    }
    // Most recently asked for first.
    {
        std::lock_guard lock(q.mutex);
        // Runs under the lock taken just above. Real request numbers start at 1, so an id no
        // longer in flight gets 0 and sorts last.
        auto request = [&q](uint64_t id) {
            auto it = q.in_flight.find(id);
            return it == q.in_flight.end() ? 0 : it->second;
        };
        std::stable_sort(deferred.begin(), deferred.end(), [&request](const Completion& a, const Completion& b) {
            return request(a.job.id) > request(b.job.id);
        });
    }
    DrainStats stats;
    std::vector<Completion> kept;
    // Gathered during the loop, which runs without `q.mutex`, and erased together at the end.
    std::vector<uint64_t> landed;  // ids that leave the in-flight map
    bool full = false;
    for (Completion& c : deferred) {
        {
            std::lock_guard lock(r.mutex);
            // Another registration may have won the key, or this one may have gone, since the load
            // was queued; its image is dropped without an upload.
            if (!is_winner(r, c.job.key, c.job.id)) {
                landed.push_back(c.job.id);
                continue;
            }
            if (!c.image) {
                r.failed.insert(c.job.id);
                landed.push_back(c.job.id);
                continue;
            }
        }
        const uint64_t bytes = image_upload_size(*c.image);
        // Nothing is held back until one texture has been published, so an image larger than the
        // whole budget still gets through. With a budget of 100 and 70 spent, 30 more fit and 31
        // do not. The `min` keeps the subtraction from wrapping once the first image has gone
        // over.
        if (full || (stats.created > 0 &&
                     bytes > kUploadBudgetPerDrain - std::min(stats.upload_bytes, kUploadBudgetPerDrain))) {
            // The rest waits for the next frame, in the same order.
            full = true;
            kept.push_back(std::move(c));
            continue;
        }
        texture::TextureHandle texture = create_replacement_texture(c.job.label, c.job.id, *c.image);
        bool published = false;
        {
            std::lock_guard lock(r.mutex);
            // Asked again because the registry was unlocked during creation. If the id has lost
            // its key, the new texture is released unpublished.
            if (is_winner(r, c.job.key, c.job.id)) {
                if (texture) {
                    publish_resolved(r, c.job.key, texture, c.job.id, true);
                    r.failed.erase(c.job.id);
                    published = true;
                    // Textures cached under this id go, and the generation changes, so that the GX
                    // side looks the key up again and gets the full texture.
                    draw::evict_textures_by_hash(c.job.id);
                    draw::bump_texture_generation();
                } else {
                    r.failed.insert(c.job.id);
                }
            }
        }
        landed.push_back(c.job.id);
        if (published) {
            ++stats.created;
            stats.upload_bytes += bytes;
        }
    }
    std::lock_guard lock(q.mutex);
    // From here a new request for these ids starts a fresh load. Ids in `kept` stay in flight, so
    // asking for them again does not read the file twice.
    for (uint64_t id : landed) q.in_flight.erase(id);
    for (Completion& c : kept) q.deferred.push_back(std::move(c));
    stats.in_flight = q.in_flight.size();
    return stats;
}

// Stops the workers and empties registry and queues. The order matters: loads are dropped, the
// workers joined, and only then are the remaining dumps taken, when no worker can still be at the
// queue.
void shutdown_replacement() noexcept {
    Registry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        clear_registry(r);
    }
    Queues& q = queues();
    std::vector<std::jthread> workers;
    std::deque<DumpJob> dumps;
    {
        std::lock_guard lock(q.mutex);
        q.demand.clear();
        q.previews.clear();
        // Moved out so that the joins happen without `q.mutex`: a worker needs that mutex to
        // finish its job, and joining with it held would never return.
        workers = std::move(q.workers);
        q.workers.clear();
        for (std::jthread& w : workers) w.request_stop();
        q.wake.notify_all();
    }
    for (std::jthread& w : workers)
        if (w.joinable()) w.join();
    {
        std::lock_guard lock(q.mutex);
        dumps = std::move(q.dumps);
        q.dumps.clear();
        q.completions.clear();
        q.in_flight.clear();
        q.preview_pending.clear();
        q.requests = 0;
        q.busy = 0;
    }
    // Nothing of a dump is lost at the end of a run.
    for (const DumpJob& d : dumps) write_dump(d);
    // Swapped out under the lock and destroyed after it, so that freeing large images does not
    // hold up the queues.
    std::vector<Completion> deferred;
    {
        std::lock_guard lock(q.mutex);
        deferred = std::move(q.deferred);
        q.deferred.clear();
    }
}

// Returns the factory it replaces so that the caller can put it back; an empty one returns
// creation to the GPU device.
ReplacementTextureFactory set_texture_factory(ReplacementTextureFactory factory) {
    std::lock_guard lock(g_factory_mutex);
    return std::exchange(g_factory, std::move(factory));
}

// `nullopt` goes back to what the device itself reports.
void set_device_support(std::optional<DeviceSupport> support) {
    std::lock_guard lock(g_support_mutex);
    g_support_override = support;
}

// True once all three queues are empty and no job is running, false if that takes longer than the
// timeout. Finished loads may still be waiting for `drain_completed`.
bool wait_for_workers(uint32_t timeout_ms) {
    Queues& q = queues();
    std::unique_lock lock(q.mutex);
    return q.idle.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&q] { return q.demand.empty() && q.previews.empty() && q.dumps.empty() && q.busy == 0; });
}

// 0 before the first job is queued and again after shutdown.
uint32_t running_workers() {
    Queues& q = queues();
    std::lock_guard lock(q.mutex);
    return uint32_t(q.workers.size());
}

}  // namespace prism::texture::replacement
