/*
 * Tracks EFB copies that land in guest memory, so that textures and CPU reads of that memory can
 * see the copied pixels. on_copy files a record for each copy; its tiled bytes are encoded on the
 * GPU straight away if a readback is wanted, otherwise when resolve needs them to decode a
 * texture. Readbacks pass through the armed, mapped and ready lists until finish_readbacks writes
 * them to guest memory. Hashes of guest memory tell records that still hold from those the CPU has
 * overwritten. Three mutexes guard separate parts of the state and are not held together here.
 */
#include "prism/copy/efb_ram.h"

#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "prism/base/activity.h"
#include "prism/base/log.h"
#include "prism/command_processor/command_consumer.h"
#include "prism/copy/copy_gpu.h"
#include "prism/copy/tex_copy_conv.h"
#include "prism/gfx/frame.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/gpu_prof.h"
#include "prism/gfx/recording.h"
#include "prism/gx/guest_window.h"
#include "prism/gx/tex_format.h"
#include "prism/webgpu/names.h"

namespace prism::copy::efb_ram {

namespace {

constexpr LogModule kLog{"prism::gfx::efb_ram"};
using namespace ::prism::gx;

// Head of both shaders. Params must match, in order, the eight u32 values of the `params` arrays
// below. fmt_kind sorts formats by tile layout: kind 0 is 8x8 texels in 32 bytes, kind 1 is 8x4 in
// 32, kind 2 is 4x4 in 32 and kind 3 is 4x4 in 64. WGSL's select takes the false value first, so
// select(4u, 8u, k <= 1u) gives 8 for kinds 0 and 1.
constexpr const char* kPrefix = R"(
struct Params {
    fmt: u32,
    width: u32,
    height: u32,
    srcWidth: u32,
    srcHeight: u32,
    byteSize: u32,
    byteOffset: u32,
    pad: u32,
};
fn fmt_kind(f: u32) -> u32 {
    switch f {
        case 0x00u, 0x20u, 0x30u: { return 0u; }
        case 0x01u, 0x02u, 0x22u, 0x27u, 0x28u, 0x29u, 0x2Au, 0x11u, 0x39u, 0x3Au: { return 1u; }
        case 0x03u, 0x04u, 0x05u, 0x23u, 0x2Bu, 0x2Cu, 0x13u, 0x3Cu: { return 2u; }
        default: { return 3u; }
    }
}
fn tile_w(k: u32) -> u32 { return select(4u, 8u, k <= 1u); }
fn tile_h(k: u32) -> u32 { return select(4u, 8u, k == 0u); }
fn tile_bytes(k: u32) -> u32 { return select(32u, 64u, k == 3u); }
)";

// Each invocation builds one 32-bit word from four byte_at calls, which work back from a byte
// offset to the texel stored there. For format 0x04 at width 640, byte 100 is in tile 3 (100 / 32)
// with remainder 4: texel 2 of that tile, pixel (14, 0), high byte, as the high byte comes first.
// fetch takes the nearest source texel when the sizes differ and repeats the last column and row
// where a tile runs past the image. Word numbers go on across gid.y in steps of 65535 * 64, which
// must match the dispatch in record_encode.
constexpr const char* kEncodeBody = R"(
@group(0) @binding(0) var src: texture_2d<f32>;
@group(0) @binding(1) var<storage, read_write> dst: array<u32>;
@group(0) @binding(2) var<uniform> p: Params;

fn fetch(x: u32, y: u32) -> vec4f {
    let cx = min(x, p.width - 1u);
    let cy = min(y, p.height - 1u);
    let sx = min(u32((f32(cx) + 0.5) * f32(p.srcWidth) / f32(p.width)), p.srcWidth - 1u);
    let sy = min(u32((f32(cy) + 0.5) * f32(p.srcHeight) / f32(p.height)), p.srcHeight - 1u);
    return textureLoad(src, vec2i(i32(sx), i32(sy)), 0);
}
fn u8v(v: f32) -> u32 { return u32(clamp(round(v * 255.0), 0.0, 255.0)); }
fn u4v(v: f32) -> u32 { return u32(clamp(round(v * 15.0), 0.0, 15.0)); }
fn half16(v: u32, sel: u32) -> u32 { return select(v & 0xffu, (v >> 8u) & 0xffu, sel == 0u); }

fn byte_at(off: u32) -> u32 {
    let k = fmt_kind(p.fmt);
    let tw = tile_w(k);
    let th = tile_h(k);
    let tile = off / tile_bytes(k);
    let r = off % tile_bytes(k);
    let tilesPerRow = (p.width + tw - 1u) / tw;
    let ox = (tile % tilesPerRow) * tw;
    let oy = (tile / tilesPerRow) * th;
    if (k == 0u) {
        let t0 = 2u * r;
        let a = fetch(ox + t0 % tw, oy + t0 / tw);
        let b = fetch(ox + (t0 + 1u) % tw, oy + (t0 + 1u) / tw);
        return (u4v(a.r) << 4u) | u4v(b.r);
    }
    if (k == 1u) {
        let c = fetch(ox + r % tw, oy + r / tw);
        if (p.fmt == 0x02u || p.fmt == 0x22u) {
            return (u4v(c.a) << 4u) | u4v(c.r);
        }
        return u8v(c.r);
    }
    let half = r / 32u;
    let t = (r % 32u) / 2u;
    let sel = r % 2u;
    let c = fetch(ox + t % 4u, oy + t / 4u);
    if (p.fmt == 0x04u) {
        return half16(((u8v(c.r) >> 3u) << 11u) | ((u8v(c.g) >> 2u) << 5u) | (u8v(c.b) >> 3u), sel);
    }
    if (p.fmt == 0x05u) {
        let a = u8v(c.a);
        var v = 0u;
        if (a >= 0xE0u) {
            v = 0x8000u | ((u8v(c.r) >> 3u) << 10u) | ((u8v(c.g) >> 3u) << 5u) | (u8v(c.b) >> 3u);
        } else {
            v = ((a >> 5u) << 12u) | ((u8v(c.r) >> 4u) << 8u) | ((u8v(c.g) >> 4u) << 4u) | (u8v(c.b) >> 4u);
        }
        return half16(v, sel);
    }
    if (k == 3u) {
        if (half == 0u) {
            return select(u8v(c.r), u8v(c.a), sel == 0u);
        }
        return select(u8v(c.b), u8v(c.g), sel == 0u);
    }
    // The copy texture keeps such copies' second channel in alpha.
    return select(u8v(c.r), u8v(c.a), sel == 0u);
}

@compute @workgroup_size(64)
fn cs_main(@builtin(global_invocation_id) gid: vec3u) {
    let word = gid.x + gid.y * 65535u * 64u;
    if (word * 4u >= p.byteSize) {
        return;
    }
    var v = 0u;
    for (var i = 0u; i < 4u; i++) {
        let off = word * 4u + i;
        if (off < p.byteSize) {
            v = v | (byte_at(off) << (8u * i));
        }
    }
    dst[word] = v;
}
)";

// The inverse of the encoder, run per target pixel: it finds the pixel's tile and its place in it,
// then reads bytes through rd. rd adds byteOffset first and returns 0 from byteSize or the end of
// the array on, so a short buffer gives zero bytes. e3 to e6 widen a value by repeating its top
// bits, which keeps full scale full: 5-bit 31 becomes 255 and 16 becomes 132. The default case
// reads 64-byte tiles, with alpha and red in the first 32 bytes, green and blue in the second.
constexpr const char* kDecodeBody = R"(
@group(0) @binding(0) var<storage, read> mem: array<u32>;
@group(0) @binding(1) var<uniform> p: Params;

fn rd(o: u32) -> u32 {
    let a = o + p.byteOffset;
    if (a >= p.byteSize || a / 4u >= arrayLength(&mem)) {
        return 0u;
    }
    return (mem[a / 4u] >> (8u * (a % 4u))) & 0xffu;
}
fn rd16(o: u32) -> u32 { return (rd(o) << 8u) | rd(o + 1u); }
fn e4(v: u32) -> f32 { return f32(v * 17u) / 255.0; }
fn e5(v: u32) -> f32 { return f32((v << 3u) | (v >> 2u)) / 255.0; }
fn e6(v: u32) -> f32 { return f32((v << 2u) | (v >> 4u)) / 255.0; }
fn e3(v: u32) -> f32 { return f32((v << 5u) | (v << 2u) | (v >> 1u)) / 255.0; }

@fragment
fn fs_main(@builtin(position) pos: vec4f) -> @location(0) vec4f {
    let x = u32(pos.x);
    let y = u32(pos.y);
    let k = fmt_kind(p.fmt);
    let tw = tile_w(k);
    let th = tile_h(k);
    let tilesPerRow = (p.width + tw - 1u) / tw;
    let t = (y % th) * tw + x % tw;
    let base = ((y / th) * tilesPerRow + x / tw) * tile_bytes(k);
    switch p.fmt {
        case 0x00u: {
            let b = rd(base + t / 2u);
            let i = e4(select(b & 0xfu, b >> 4u, t % 2u == 0u));
            return vec4f(i, i, i, i);
        }
        case 0x01u: {
            let i = f32(rd(base + t)) / 255.0;
            return vec4f(i, i, i, i);
        }
        case 0x02u: {
            let b = rd(base + t);
            let i = e4(b & 0xfu);
            return vec4f(i, i, i, e4(b >> 4u));
        }
        case 0x03u: {
            let a = f32(rd(base + 2u * t)) / 255.0;
            let i = f32(rd(base + 2u * t + 1u)) / 255.0;
            return vec4f(i, i, i, a);
        }
        case 0x04u: {
            let v = rd16(base + 2u * t);
            return vec4f(e5(v >> 11u), e6((v >> 5u) & 0x3fu), e5(v & 0x1fu), 1.0);
        }
        case 0x05u: {
            let v = rd16(base + 2u * t);
            if ((v & 0x8000u) != 0u) {
                return vec4f(e5((v >> 10u) & 0x1fu), e5((v >> 5u) & 0x1fu), e5(v & 0x1fu), 1.0);
            }
            return vec4f(e4((v >> 8u) & 0xfu), e4((v >> 4u) & 0xfu), e4(v & 0xfu), e3((v >> 12u) & 7u));
        }
        default: {
            let a = f32(rd(base + 2u * t)) / 255.0;
            let r = f32(rd(base + 2u * t + 1u)) / 255.0;
            let g = f32(rd(base + 2u * t + 32u)) / 255.0;
            let b = f32(rd(base + 2u * t + 33u)) / 255.0;
            return vec4f(r, g, b, a);
        }
    }
}
)";

// Built on first use and then kept, so the pointers that encode_shader and decode_shader return
// stay valid.
const std::string& encode_text() {
    static const std::string s = std::string(kPrefix) + kEncodeBody;
    return s;
}
const std::string& decode_text() {
    static const std::string s = std::string(kPrefix) + copy::copy_gpu::fullscreen_vertex_wgsl() + kDecodeBody;
    return s;
}

// The GPU bytes of copies of one destination, size and context slot.
struct LazyBuffer {
    webgpu::Ref<WGPUBuffer> buffer;
    uint64_t size = 0;
    // Atomic because get_memory_stats reads it while the render worker may be creating the buffer;
    // `buffer` itself is not looked at there.
    std::atomic<bool> made{false};
    // Render worker only.
    WGPUBuffer get() {
        // A failed creation leaves the Ref empty, so this call returns null and the next one tries
        // again. Users of the result check for null.
        if (!buffer) {
            buffer = copy::copy_gpu::make_buffer(
                "EFB copy RAM bytes", WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc,
                size);
            made.store(static_cast<bool>(buffer));
        }
        return buffer;
    }
};
using LazyHandle = std::shared_ptr<LazyBuffer>;

// One copy that its guest range is taken to stand for. `bytes` is up to date once the encode for
// `serial` has run, and encoded_serial tells whether that encode was made. `hash` is of guest
// memory when the copy executed or was written back, so a mismatch later means that the range was
// written by something else.
struct Entry {
    uint8_t* dest = nullptr;
    uint32_t size = 0, format = 0, width = 0, height = 0;
    texture::TextureHandle texture;
    LazyHandle bytes;
    uint64_t serial = 0, encoded_serial = 0;
    uint64_t hash = 0;
    uint32_t checked_frame = 0;
};
using EntryHandle = std::shared_ptr<Entry>;

// issue_hash describes the range when the game issued the copy, exec_hash when on_copy ran;
// finish_readbacks compares both with the present contents. `data` stays empty if the map fails,
// and its size is what finish_readbacks tests.
struct Readback {
    webgpu::Ref<WGPUBuffer> buffer;
    uint64_t capacity = 0;
    std::vector<uint8_t> data;
    std::atomic<int> state{0};  // 0 pending, 1 mapped, 2 failed
    uint8_t* dest = nullptr;
    uint32_t size = 0, format = 0, width = 0, height = 0;
    uint64_t issue_hash = 0, exec_hash = 0;
    bool issue_noted = false;
    uint64_t serial = 0;
};
using ReadbackHandle = std::shared_ptr<Readback>;

struct Note {
    uint8_t* dest = nullptr;
    uint32_t size = 0;
    uint64_t hash = 0, time_ns = 0;
};
struct Range {
    const uint8_t* ptr = nullptr;
    uint64_t size = 0;
};
// What finish_readbacks last put at an address, kept so that its own writes are not taken for the
// game's.
struct Written {
    uint32_t size = 0;
    uint64_t hash = 0;
};
struct BufferKey {
    uint64_t dest = 0;
    uint32_t size = 0;
    uint8_t slot = 0;
    bool operator<(const BufferKey& o) const { return std::tie(dest, size, slot) < std::tie(o.dest, o.size, o.slot); }
};
struct DecodedKey {
    uint64_t dest = 0;
    uint32_t format = 0, width = 0, height = 0;
    bool operator<(const DecodedKey& o) const {
        return std::tie(dest, format, width, height) < std::tie(o.dest, o.format, o.width, o.height);
    }
};
// `combined` stands for the list of copies last drawn into the texture, and has_combined tells a
// new entry from one that was drawn.
struct Decoded {
    texture::TextureHandle texture;
    uint64_t combined = 0;
    bool has_combined = false;
    uint32_t last_used = 0;
};

struct State {
    std::mutex copy_mutex;
    std::vector<EntryHandle> records;
    std::map<BufferKey, LazyHandle> buffers;  // composite key: no two shapes share a buffer
    std::vector<Range> forced;
    // The slots share Entry objects with `records`, so a hash refreshed through one list shows in
    // the other.
    std::vector<EntryHandle> slots[4];
    bool slot_valid[4] = {};
    uint8_t slot = 0;
    bool no_rehash = false, no_readback = false;
    uint64_t serial = 0;
    FrameStats stats;
    std::vector<Note> notes;
    std::vector<Range> cpu_reads;
    std::unordered_map<uint8_t*, Written> written;
    std::map<DecodedKey, Decoded> decoded;
    double largest_delay_ms = 100;
    uint32_t in_between_logs = 0, late_logs = 0, refusal_logs = 0;
    CopyObserver observer = nullptr;
    void* observer_user = nullptr;

    std::mutex readback_mutex;
    std::vector<ReadbackHandle> armed, mapped, ready;

    std::mutex pool_mutex;
    std::vector<std::pair<webgpu::Ref<WGPUBuffer>, uint64_t>> pool;

    webgpu::Ref<WGPUBindGroupLayout> encode_layout, decode_layout;
    webgpu::Ref<WGPUComputePipeline> encode_pipeline;
    webgpu::Ref<WGPURenderPipeline> decode_pipeline;
};
State g;
std::atomic<bool> g_enabled{true};
// Maps asked for and not yet answered.
std::atomic<int> g_in_flight{0};
std::atomic<bool> g_readback_all{false};
std::atomic<bool> g_shadow_passthrough{true};

// Ranges are half-open, so neighbours do not overlap: 0x1000 (+0x20) and 0x1020 (+0x20) give
// false.
bool overlaps(const uint8_t* a, uint64_t an, const uint8_t* b, uint64_t bn) { return a < b + bn && b < a + an; }

// Inside guest memory or wholly inside one forced range (copy lock held).
bool range_allowed(const uint8_t* p, uint64_t n, bool* forced = nullptr) {
    // The first forced range that contains p decides alone: a span that starts in it and runs past
    // its end is rejected without asking the guest window. `forced` follows from the start
    // address, so it can be true beside a false result.
    for (const Range& r : g.forced)
        if (p >= r.ptr && p < r.ptr + r.size) {
            if (forced) *forced = true;
            return p + n <= r.ptr + r.size;
        }
    if (forced) *forced = false;
    return guest_window_holds(p, n);
}

// Copy lock held, as it guards refusal_logs. The count ends the warnings after 16, or a copy
// refused in every frame would flood the log.
void refuse(const char* what, const void* p, uint64_t n) {
    if (g.refusal_logs++ < 16)
        log_report(kLog, kLogWarning, "{} at {} (+{:#x}) refused: the range is not inside guest memory", what, p, n);
}

// Copy lock held for the statistic. This reads guest memory directly, so the range must have
// passed range_allowed first.
uint64_t hash_bytes(const uint8_t* p, uint32_t n) {
    g.stats.hashed_bytes += n;
    return XXH3_64bits(p, n);
}

// Parameters of a pass, in a fresh uniform buffer.
webgpu::Ref<WGPUBuffer> params_buffer(const uint32_t (&params)[8]) {
    return copy::copy_gpu::make_buffer("EFB copy RAM params", WGPUBufferUsage_Uniform, 32, params, 32);
}

void record_encode(WGPUCommandEncoder encoder, const texture::TextureHandle& tex, WGPUBuffer bytes, uint32_t byte_size,
                   const uint32_t (&params)[8]) {
    if (!g.encode_pipeline || !tex || !tex->view || !bytes || !byte_size) return;
    const auto pb = params_buffer(params);
    // The binding is rounded up because WebGPU wants storage binding sizes in multiples of 4; the
    // shader still stops at the exact byte size in its params.
    const auto group =
        copy::copy_gpu::make_group("EFB copy encode bind group", g.encode_layout,
                                   {copy::copy_gpu::bind_texture(0, tex->view),
                                    copy::copy_gpu::bind_buffer(1, bytes, copy::copy_gpu::round_up4(byte_size)),
                                    copy::copy_gpu::bind_buffer(2, pb, 32)});
    WGPUComputePassDescriptor cd{};
    cd.label = webgpu::sv("EFB copy to RAM encode");
    cd.timestampWrites = gfx::gpu_prof::pass_timestamps("EFB copy RAM encode");
    const auto pass = webgpu::adopt(wgpuCommandEncoderBeginComputePass(encoder, &cd));
    wgpuComputePassEncoderSetPipeline(pass, g.encode_pipeline);
    wgpuComputePassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
    // Bytes become words, then groups of 64: 614400 bytes are 153600 words, or 2400 groups in one
    // row. WebGPU's default limit is 65535 groups per dimension, so a longer run goes on in
    // further rows, and invocations past the last word return without writing.
    const uint64_t words = copy::copy_gpu::round_up4(byte_size) / 4;
    const uint64_t groups = (words + 63) / 64;
    wgpuComputePassEncoderDispatchWorkgroups(pass, static_cast<uint32_t>(std::min<uint64_t>(groups, 65535)),
                                             static_cast<uint32_t>((groups + 65534) / 65535), 1);
    wgpuComputePassEncoderEnd(pass);
}

// bind_size counts from the start of the buffer, and the params carry the offset of the texture in
// it. A texture that starts inside a copy thus needs no binding offset, which would have to meet
// the device's alignment.
void record_decode(WGPUCommandEncoder encoder, WGPUBuffer bytes, uint64_t bind_size,
                   const texture::TextureHandle& target, const uint32_t (&params)[8]) {
    if (!g.decode_pipeline || !bytes || !target || !target->view) return;
    const auto pb = params_buffer(params);
    const auto group =
        copy::copy_gpu::make_group("EFB copy decode bind group", g.decode_layout,
                                   {copy::copy_gpu::bind_buffer(0, bytes, copy::copy_gpu::round_up4(bind_size)),
                                    copy::copy_gpu::bind_buffer(1, pb, 32)});
    copy::copy_gpu::draw_fullscreen(encoder, target->view, "EFB copy RAM decode", "EFB copy RAM decode",
                                    g.decode_pipeline, group);
}

// Copy lock held.
Operation make_encode_op(Entry& e) {
    // Marked when the op is built, not when it runs, so a later decode of the same copy adds no
    // second encode.
    e.encoded_serial = e.serial;
    ++g.stats.encodes;
    const uint32_t tw = e.texture ? e.texture->size.width : 0, th = e.texture ? e.texture->size.height : 0;
    const uint32_t params[8] = {e.format, e.width, e.height, tw, th, e.size, 0, 0};
    // The op runs later, perhaps after the entry has been dropped, so it owns handles to the
    // texture and bytes instead of referring to `e`.
    return [tex = e.texture, bytes = e.bytes, size = e.size, params](WGPUCommandEncoder encoder) {
        record_encode(encoder, tex, bytes->get(), size, params);
    };
}

webgpu::Ref<WGPUBuffer> take_pooled(uint64_t size) {
    {
        std::lock_guard<std::mutex> lock(g.pool_mutex);
        // First fit: the buffer may be larger than asked for, so users copy and map the length
        // they need, not its capacity.
        for (auto it = g.pool.begin(); it != g.pool.end(); ++it)
            if (it->second >= size) {
                auto b = std::move(it->first);
                g.pool.erase(it);
                return b;
            }
    }
    return copy::copy_gpu::make_buffer("EFB copy RAM readback", WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst,
                                       size);
}

void on_map(WGPUMapAsyncStatus status, WGPUStringView, void* ud, void*) {
    // Takes over the heap-allocated handle that frame_poll passed as userdata and frees its
    // holder.
    auto* holder = static_cast<ReadbackHandle*>(ud);
    ReadbackHandle rb = std::move(*holder);
    delete holder;
    g_in_flight.fetch_sub(1);
    rb->state.store(status == WGPUMapAsyncStatus_Success ? 1 : 2);
    if (status != WGPUMapAsyncStatus_Success && status != WGPUMapAsyncStatus_CallbackCancelled &&
        status != WGPUMapAsyncStatus_Aborted)
        log_report(kLog, kLogWarning, "readback map failed: {}", webgpu::map_status_name(status));
    std::lock_guard<std::mutex> lock(g.readback_mutex);
    // Failed maps are queued as well. poll_readbacks leaves their data empty, and finish_readbacks
    // then passes over them.
    g.mapped.push_back(std::move(rb));
}

// Copy lock held: records whose range lies wholly inside [dst, dst + size).
void erase_covered(uint8_t* dst, uint32_t size, std::vector<EntryHandle>& gone) {
    // A new copy replaces the older ones it covers entirely; one that sticks out stays, since its
    // other bytes still count. A copy to 0x1000 (+0x800) drops a record at 0x1400 (+0x400) but
    // keeps one at 0x1400 (+0x800). Dropped handles go to `gone` so that the caller can release
    // them after unlocking.
    for (auto it = g.records.begin(); it != g.records.end();) {
        Entry& e = **it;
        if (e.dest >= dst && e.dest + e.size <= dst + size) {
            gone.push_back(std::move(*it));
            it = g.records.erase(it);
        } else {
            ++it;
        }
    }
}

bool any_record_at(const uint8_t* dest) {
    for (const EntryHandle& e : g.records)
        if (e->dest == dest) return true;
    return false;
}

}  // namespace

const char* encode_shader() { return encode_text().c_str(); }
const char* decode_shader() { return decode_text().c_str(); }

bool supported_format(uint32_t format) {
    return format == GX_TF_RGB5A3 || format == GX_TF_RGBA8 || copy::tex_copy_conv::has_pipeline(format);
}

// Returns 0 for a copy that cannot be held: a format without a block size, a host format, an empty
// side or a side above 1024. Callers give up on 0.
uint32_t copy_byte_size(uint32_t format, uint32_t width, uint32_t height) {
    const TexBlock b = tex_block(format);
    if (!b.bytes || b.host || !width || !height || width > 1024 || height > 1024) return 0;
    return static_cast<uint32_t>(tex_level_size(b, width, height));
}

void initialize() {
    // Comes before the lock because shutdown takes the same mutex. It also clears the forced
    // ranges, so add_forced_range has to be called after initialize.
    shutdown();
    std::lock_guard<std::mutex> lock(g.copy_mutex);
    const uint32_t comp = WGPUShaderStage_Compute, frag = WGPUShaderStage_Fragment;
    // Binding numbers and kinds must agree with the @binding lines in the shader text. The source
    // is read with textureLoad and no sampler, so the unfilterable type is enough and also admits
    // float formats that cannot be filtered.
    g.encode_layout = copy::copy_gpu::make_layout(
        "EFB copy RAM encode layout", {copy::copy_gpu::texture_entry(0, comp, WGPUTextureSampleType_UnfilterableFloat),
                                       copy::copy_gpu::buffer_entry(1, comp, WGPUBufferBindingType_Storage),
                                       copy::copy_gpu::buffer_entry(2, comp, WGPUBufferBindingType_Uniform)});
    g.decode_layout = copy::copy_gpu::make_layout(
        "EFB copy RAM decode layout", {copy::copy_gpu::buffer_entry(0, frag, WGPUBufferBindingType_ReadOnlyStorage),
                                       copy::copy_gpu::buffer_entry(1, frag, WGPUBufferBindingType_Uniform)});
    const auto em = gfx::gpu::make_module("EFB copy RAM encode", encode_text().c_str());
    g.encode_pipeline =
        copy::copy_gpu::make_compute_pipeline("EFB copy RAM encode", "pipeline efb_ram.cpp:565", em, g.encode_layout);
    const auto dm = gfx::gpu::make_module("EFB copy RAM decode", decode_text().c_str());
    // A render pipeline's target format must equal that of the attachment, so textures given to
    // record_decode have to be RGBA8Unorm.
    g.decode_pipeline = copy::copy_gpu::make_fullscreen_pipeline("EFB copy RAM decode", "pipeline efb_ram.cpp:597", dm,
                                                                 g.decode_layout, WGPUTextureFormat_RGBA8Unorm);
}

void shutdown() {
    // Filled by swapping under the lock but destroyed at the end of the function, so that textures
    // and buffers are not released while copy_mutex is held.
    std::vector<EntryHandle> records;
    std::map<BufferKey, LazyHandle> buffers;
    std::map<DecodedKey, Decoded> decoded;
    {
        std::lock_guard<std::mutex> lock(g.copy_mutex);
        records.swap(g.records);
        buffers.swap(g.buffers);
        decoded.swap(g.decoded);
        for (auto& s : g.slots) s.clear();
        for (bool& v : g.slot_valid) v = false;
        g.notes.clear();
        g.cpu_reads.clear();
        g.written.clear();
        g.forced.clear();
        g.slot = 0;
        g.no_rehash = g.no_readback = false;
        g.encode_pipeline.reset();
        g.decode_pipeline.reset();
        g.encode_layout.reset();
        g.decode_layout.reset();
    }
    {
        std::lock_guard<std::mutex> lock(g.readback_mutex);
        g.armed.clear();
        g.mapped.clear();
        g.ready.clear();
    }
    // g_in_flight is left as it is: maps still outstanding count themselves down when their
    // callbacks arrive.
    std::lock_guard<std::mutex> lock(g.pool_mutex);
    g.pool.clear();
}

size_t record_count() {
    std::lock_guard<std::mutex> lock(g.copy_mutex);
    return g.records.size();
}

// Returns an op when the copy is to be read back. An empty result means that there is nothing to
// record now: the copy was refused, or it was filed and its bytes wait until resolve asks for
// them.
Operation on_copy(uint8_t* dst, uint32_t format, uint32_t width, uint32_t height, const texture::TextureHandle& tex) {
    if (!tex || !width || !height || !supported_format(format)) return {};
    const uint32_t size = copy_byte_size(format, width, height);
    if (!size) return {};
    std::vector<EntryHandle> gone;
    Operation op;
    {
        std::lock_guard<std::mutex> lock(g.copy_mutex);
        bool forced = false;
        const bool allowed = range_allowed(dst, size, &forced);
        // Forced ranges are served even while the feature is off, so the range has to be looked up
        // before this test.
        if (!g_enabled.load() && !forced) return {};
        if (!allowed) {
            refuse("EFB copy to RAM", dst, size);
            return {};
        }
        const uint64_t t0 = monotonic_ns();
        ++g.stats.copies;
        erase_covered(dst, size, gone);
        // Records stand in copy order, so the front one is the oldest.
        if (g.records.size() >= kMaxRecords) {
            gone.push_back(std::move(g.records.front()));
            g.records.erase(g.records.begin());
        }
        auto e = std::make_shared<Entry>();
        e->dest = dst;
        e->size = size;
        e->format = format;
        e->width = width;
        e->height = height;
        e->texture = tex;
        // Repeated copies with the same address, size and slot share one buffer. No GPU memory is
        // taken here; that waits for LazyBuffer::get on the render worker.
        LazyHandle& lb = g.buffers[BufferKey{reinterpret_cast<uint64_t>(dst), size, g.slot}];
        if (!lb) {
            lb = std::make_shared<LazyBuffer>();
            lb->size = copy::copy_gpu::round_up4(size);
        }
        e->bytes = lb;
        e->serial = ++g.serial;
        // This hashes guest memory as it stands, not the copied pixels, which have not reached it.
        // It is the reference against which later writes are noticed.
        e->hash = hash_bytes(dst, size);
        e->checked_frame = gfx::current_frame();
        g.records.push_back(e);

        bool cpu_read = false;
        for (const Range& r : g.cpu_reads) cpu_read = cpu_read || overlaps(r.ptr, r.size, dst, size);
        // A forced range overrides the context's no_readback. Otherwise a readback needs either
        // the global switch or an earlier CPU read that overlaps this range.
        const bool readback = forced || (!g.no_readback && (g_readback_all.load() || cpu_read));
        if (readback) {
            ++g.stats.readbacks;
            auto rb = std::make_shared<Readback>();
            rb->dest = dst;
            rb->size = size;
            rb->format = format;
            rb->width = width;
            rb->height = height;
            rb->serial = e->serial;
            rb->exec_hash = e->hash;
            // Without a note, execution stands in for the issue, so that only writes made from
            // here on can block the writeback.
            rb->issue_hash = e->hash;
            const uint64_t now = monotonic_ns();
            // note_copy_issued keeps one note per destination, so the first match settles it. A
            // note of another size is passed over and the defaults above stand.
            for (auto n = g.notes.rbegin(); n != g.notes.rend(); ++n) {
                if (n->dest != dst || n->size != size) continue;
                rb->issue_noted = true;
                rb->issue_hash = n->hash;
                const double ms = double(now - n->time_ns) / 1e6;
                if (ms > g.largest_delay_ms) {
                    g.largest_delay_ms = ms;
                    log_report(kLog, kLogInfo,
                               "read-back EFB copy to {} (+{:#x}) executed {:.0f} ms after the game issued it",
                               static_cast<const void*>(dst), size, ms);
                }
                auto w = g.written.find(dst);
                // An earlier readback may have landed here between issue and execution. The hash
                // then differs from the note, yet the bytes were written by finish_readbacks, so
                // this is not counted as a write by the game.
                const bool ours = w != g.written.end() && w->second.size == size && w->second.hash == e->hash;
                if (n->hash != e->hash && !ours) {
                    ++g.stats.written_in_between;
                    if (g.in_between_logs++ < 20)
                        log_report(
                            kLog, kLogInfo,
                            "EFB copy to {} (+{:#x}) executed {:.0f} ms after the game issued it; the game wrote "
                            "the range in between",
                            static_cast<const void*>(dst), size, ms);
                }
                break;
            }
            Operation encode = make_encode_op(*e);
            // The encode is recorded first because the buffer copy reads what it writes. The
            // readback joins `armed` after its copy command is in the encoder, so frame_poll does
            // not map a buffer that has no copy recorded. Lengths are rounded up since WebGPU
            // copies in multiples of 4 bytes.
            op = [encode = std::move(encode), rb, lb](WGPUCommandEncoder encoder) {
                encode(encoder);
                WGPUBuffer bytes = lb->get();
                const uint64_t size4 = copy::copy_gpu::round_up4(rb->size);
                rb->buffer = take_pooled(size4);
                rb->capacity = rb->buffer ? wgpuBufferGetSize(rb->buffer) : 0;
                if (!bytes || !rb->buffer) return;
                wgpuCommandEncoderCopyBufferToBuffer(encoder, bytes, 0, rb->buffer, 0, size4);
                std::lock_guard<std::mutex> lock(g.readback_mutex);
                g.armed.push_back(rb);
            };
        }
        g.stats.cpu_ns += monotonic_ns() - t0;
    }
    return op;
}

// Starts the maps for readbacks whose copies have been recorded. It has to run after those
// commands are submitted, because WebGPU rejects a submit that uses a buffer with a map pending.
void frame_poll() {
    std::vector<ReadbackHandle> armed;
    {
        std::lock_guard<std::mutex> lock(g.readback_mutex);
        armed.swap(g.armed);
    }
    for (ReadbackHandle& rb : armed) {
        WGPUBuffer buffer = rb->buffer.get();
        const uint64_t size4 = copy::copy_gpu::round_up4(rb->size);
        auto* holder = new ReadbackHandle(std::move(rb));
        // Counted before the request, as a spontaneous callback may fire during the call and would
        // otherwise take the count below zero. readback_mutex is free by now for the same reason:
        // on_map locks it.
        g_in_flight.fetch_add(1);
        wgpuBufferMapAsync(
            buffer, WGPUMapMode_Read, 0, size4,
            WGPUBufferMapCallbackInfo{nullptr, WGPUCallbackMode_AllowSpontaneous, on_map, holder, nullptr});
    }
}

void poll_readbacks() {
    // Answers that are ready but not delivered yet arrive now.
    if (g_in_flight.load() > 0 && gfx::gpu::initialized()) gfx::gpu::process_events();
    std::vector<ReadbackHandle> mapped;
    {
        std::lock_guard<std::mutex> lock(g.readback_mutex);
        mapped.swap(g.mapped);
    }
    for (ReadbackHandle& rb : mapped) {
        if (rb->state.load() == 1 && rb->buffer) {
            const uint64_t size4 = copy::copy_gpu::round_up4(rb->size);
            // The bytes are copied out so that the GPU buffer can be unmapped and pooled at once,
            // before finish_readbacks decides about them. A null range leaves `data` empty, which
            // later counts as a failure.
            if (const auto* p = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(rb->buffer, 0, size4)))
                rb->data.assign(p, p + rb->size);
            wgpuBufferUnmap(rb->buffer);
            std::lock_guard<std::mutex> lock(g.pool_mutex);
            // With the pool full, the buffer stays in rb and the reset below lets it go.
            if (g.pool.size() < kMaxPooledReadbacks) g.pool.emplace_back(std::move(rb->buffer), rb->capacity);
        }
        rb->buffer.reset();
    }
    std::lock_guard<std::mutex> lock(g.readback_mutex);
    for (ReadbackHandle& rb : mapped) g.ready.push_back(std::move(rb));
}

// Writes the copies that have arrived to guest memory and returns how many were written. It does
// not wait for maps still in flight; those land in a later call.
uint32_t finish_readbacks() {
    poll_readbacks();
    std::vector<ReadbackHandle> ready;
    {
        std::lock_guard<std::mutex> lock(g.readback_mutex);
        ready.swap(g.ready);
    }
    // Maps may answer in any order. Going by serial makes the newest of several copies to one
    // range the one that remains.
    std::sort(ready.begin(), ready.end(),
              [](const ReadbackHandle& a, const ReadbackHandle& b) { return a->serial < b->serial; });
    uint32_t written = 0;
    std::vector<const Readback*> observed;
    CopyObserver observer = nullptr;
    void* user = nullptr;
    {
        std::lock_guard<std::mutex> lock(g.copy_mutex);
        observer = g.observer;
        user = g.observer_user;
        for (const ReadbackHandle& rb : ready) {
            if (rb->data.size() != rb->size) continue;  // failed map: warned already
            if (!range_allowed(rb->dest, rb->size)) {
                refuse("EFB copy readback", rb->dest, rb->size);
                continue;
            }
            const uint64_t t0 = monotonic_ns();
            const uint64_t now = hash_bytes(rb->dest, rb->size);
            auto w = g.written.find(rb->dest);
            const bool ours = w != g.written.end() && w->second.size == rb->size && w->second.hash == now;
            // The write goes ahead if the range still holds what it held at issue, or what was
            // last written back there. Say copies 5 and 6 to one range were both issued over hash
            // A: 5 lands and makes it B, then 6 finds B instead of A, but `written` also says B,
            // so 6 lands too. Without `ours` it would be dropped.
            if (now == rb->issue_hash || ours) {
                std::memcpy(rb->dest, rb->data.data(), rb->size);
                const uint64_t h = hash_bytes(rb->dest, rb->size);
                g.written[rb->dest] = Written{rb->size, h};
                // Records of this range take the new hash; otherwise the next check would see the
                // writeback as a CPU overwrite and drop them.
                for (const EntryHandle& e : g.records)
                    if (e->dest == rb->dest && e->size == rb->size) e->hash = h;
                ++g.stats.writebacks;
                ++written;
                observed.push_back(rb.get());
            } else {
                ++g.stats.skipped;
                // Contents that match execution but not issue were changed between the two, which
                // is the case reported as late. The remaining mismatches are writes after
                // execution and count as skipped alone.
                if (rb->issue_noted && now == rb->exec_hash) {
                    ++g.stats.late;
                    if (g.late_logs++ < 20)
                        log_report(kLog, kLogWarning,
                                   "late EFB copy readback to {} (+{:#x}) dropped: the game wrote the range after "
                                   "issuing the copy (writing it would have overwritten the new contents)",
                                   static_cast<const void*>(rb->dest), rb->size);
                }
            }
            g.stats.cpu_ns += monotonic_ns() - t0;
        }
    }
    // Called without copy_mutex, so an observer may use functions here that lock it. The raw
    // pointers hold because `ready` still owns the readbacks.
    if (observer)
        for (const Readback* rb : observed) observer(rb->dest, rb->size, rb->format, rb->width, rb->height, user);
    return written;
}

// Stores what the range held when the game issued the copy, which lets finish_readbacks notice a
// write made before the copy was executed. While the feature is off no notes are taken, not even
// for forced ranges.
void note_copy_issued(uint8_t* dst, uint32_t width, uint32_t height, uint32_t format) {
    if (!g_enabled.load() || !width || !height || !supported_format(format)) return;
    const uint32_t size = copy_byte_size(format, width, height);
    if (!size) return;
    std::lock_guard<std::mutex> lock(g.copy_mutex);
    if (!range_allowed(dst, size)) {
        refuse("EFB copy issue", dst, size);
        return;
    }
    const uint64_t t0 = monotonic_ns();
    // A newer issue replaces the note for its address whatever its size, so on_copy finds at most
    // one. At the limit the oldest note makes room.
    std::erase_if(g.notes, [dst](const Note& n) { return n.dest == dst; });
    if (g.notes.size() >= kMaxNotes) g.notes.erase(g.notes.begin());
    g.notes.push_back(Note{dst, size, hash_bytes(dst, size), t0});
    g.stats.cpu_ns += monotonic_ns() - t0;
}

void on_cpu_read(const void* pointer, uint32_t length) {
    if (!g_enabled.load() || !length) return;
    const auto* p = static_cast<const uint8_t*>(pointer);
    {
        std::lock_guard<std::mutex> lock(g.copy_mutex);
        bool in_forced = false;
        // Copies that start in a forced range are read back anyway, so a read that lies inside one
        // needs no entry of its own.
        for (const Range& r : g.forced) in_forced = in_forced || (p >= r.ptr && p + length <= r.ptr + r.size);
        bool over = false;
        for (const EntryHandle& e : g.records) over = over || overlaps(p, length, e->dest, e->size);
        bool known = false;
        for (const Range& r : g.cpu_reads) known = known || (r.ptr == p && r.size == length);
        // The range is remembered once, and only if a recorded copy overlaps it. It acts on later
        // copies: on_copy settles the readback when it runs, so a copy already recorded without
        // one is not fetched by this read.
        if (!in_forced && over && !known) {
            if (g.cpu_reads.size() >= kMaxCpuReads) g.cpu_reads.erase(g.cpu_reads.begin());
            g.cpu_reads.push_back(Range{p, length});
            log_report(kLog, kLogInfo, "CPU reads EFB copy memory at {} (+{:#x}); copies there are read back", pointer,
                       length);
        }
    }
    // Stands outside the scope above because it locks copy_mutex itself. Copies that have arrived
    // are in guest memory before the caller goes on to read it.
    finish_readbacks();
}

void set_copy_observer(CopyObserver observer, void* user) {
    std::lock_guard<std::mutex> lock(g.copy_mutex);
    g.observer = observer;
    g.observer_user = user;
}

void add_forced_range(const void* pointer, uint32_t size) {
    if (!pointer || !size) return;
    std::lock_guard<std::mutex> lock(g.copy_mutex);
    g.forced.push_back(Range{static_cast<const uint8_t*>(pointer), size});
}

void set_enabled(bool on) {
    // Setting the present value again changes nothing. A switch in either direction drops records,
    // decoded textures and noted CPU reads, so none from before it is used afterwards; the locals
    // are released after the lock.
    if (g_enabled.exchange(on) == on) return;
    std::vector<EntryHandle> records;
    std::map<DecodedKey, Decoded> decoded;
    std::lock_guard<std::mutex> lock(g.copy_mutex);
    records.swap(g.records);
    decoded.swap(g.decoded);
    g.cpu_reads.clear();
}
bool enabled() { return g_enabled.load(); }
void set_readback_all(bool on) { g_readback_all.store(on); }
void set_shadow_copy_passthrough(bool on) { g_shadow_passthrough.store(on); }

// Despite the suffix, this function and the two after it lock copy_mutex themselves, so calling
// them with it held would deadlock. Slot numbers wrap at four: 5 selects slot 1.
void select_context_locked(uint8_t slot, bool no_rehash, bool no_readback) {
    std::lock_guard<std::mutex> lock(g.copy_mutex);
    g.slot = slot & 3;
    g.no_rehash = no_rehash;
    g.no_readback = no_readback;
}
void save_context_locked(uint8_t slot) {
    std::lock_guard<std::mutex> lock(g.copy_mutex);
    g.slots[slot & 3] = g.records;
    g.slot_valid[slot & 3] = true;
}
void restore_context_locked(uint8_t slot) {
    std::vector<EntryHandle> old;
    std::lock_guard<std::mutex> lock(g.copy_mutex);
    // A slot that was not saved leaves the current records in place. A saved slot stays valid and
    // can be restored again.
    if (!g.slot_valid[slot & 3]) return;
    old.swap(g.records);
    g.records = g.slots[slot & 3];
}

// Drops records whose guest memory has changed and appends to `out` the addresses that no longer
// have a copy. checked_frame is shared with resolve_locked, so between them a record is hashed at
// most once per frame, and one made in this frame is left alone.
void check_overwrites(std::vector<uint64_t>& out) {
    if (!g_enabled.load()) return;
    std::vector<EntryHandle> gone;
    std::vector<LazyHandle> unused;
    std::lock_guard<std::mutex> lock(g.copy_mutex);
    const uint32_t frame = gfx::current_frame();
    for (auto it = g.records.begin(); it != g.records.end();) {
        Entry& e = **it;
        if (e.checked_frame == frame || !range_allowed(e.dest, e.size)) {
            ++it;
            continue;
        }
        e.checked_frame = frame;
        if (hash_bytes(e.dest, e.size) == e.hash) {
            ++it;
            continue;
        }
        ++g.stats.cpu_overwrites;
        gone.push_back(std::move(*it));
        it = g.records.erase(it);
    }
    for (const EntryHandle& e : gone) {
        // Another record may still start at this address, for instance a larger copy that a later,
        // smaller one did not cover. The address is then not reported, and the saved slots keep
        // their entries for it.
        if (any_record_at(e->dest)) continue;
        const uint64_t a = reinterpret_cast<uint64_t>(e->dest);
        if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
        g.written.erase(e->dest);
        for (int s = 0; s < 4; ++s) std::erase_if(g.slots[s], [&](const EntryHandle& x) { return x->dest == e->dest; });
    }
    for (auto it = g.buffers.begin(); it != g.buffers.end();) {
        // A count of one means that the map alone holds the buffer: no record, saved slot or
        // waiting op uses it. Records dropped above are still in `gone`, so their buffers go in a
        // later call at the earliest.
        if (it->second.use_count() == 1) {
            unused.push_back(std::move(it->second));
            it = g.buffers.erase(it);
        } else {
            ++it;
        }
    }
}

namespace {

// Work put off until copy_mutex is free: dropped records and textures are released with this
// object, and resolve sends the addresses on for invalidation.
struct Deferred {
    std::vector<EntryHandle> records;
    std::vector<texture::TextureHandle> textures;
    std::vector<uint64_t> invalidate;
};

// Copy lock held. `ask` comes back true when a texture should be made and
// passed in on a second try.
texture::TextureHandle resolve_locked(uint8_t* ptr, uint32_t size, uint32_t format, uint32_t width, uint32_t height,
                                      const texture::TextureHandle& offered, bool& ask, Deferred& d) {
    ask = false;
    if (g.records.empty()) return nullptr;
    const uint32_t frame = gfx::current_frame();
    bool any = false;
    for (auto it = g.records.begin(); it != g.records.end();) {
        Entry& e = **it;
        if (!overlaps(ptr, size, e.dest, e.size)) {
            ++it;
            continue;
        }
        // A record is checked against guest memory before it is used, unless this was done in the
        // current frame. With no_rehash set it is taken as it is, so CPU writes go unnoticed here.
        if (e.checked_frame != frame && !g.no_rehash && range_allowed(e.dest, e.size)) {
            e.checked_frame = frame;
            if (hash_bytes(e.dest, e.size) != e.hash) {
                ++g.stats.cpu_overwrites;
                EntryHandle dropped = std::move(*it);
                it = g.records.erase(it);
                if (!any_record_at(dropped->dest)) d.invalidate.push_back(reinterpret_cast<uint64_t>(dropped->dest));
                d.records.push_back(std::move(dropped));
                continue;
            }
        }
        any = true;
        ++it;
    }
    if (!any) return nullptr;
    std::vector<Entry*> covering;
    for (const EntryHandle& e : g.records)
        if (overlaps(ptr, size, e->dest, e->size)) covering.push_back(e.get());
    // Records are in copy order, so the last one is the newest. If it has the very address, format
    // and size asked for, no decode is needed and the result is null.
    const Entry& newest = *covering.back();
    if (newest.dest == ptr && newest.format == format && newest.width == width && newest.height == height)
        return nullptr;
    if (g_shadow_passthrough.load() && newest.format == GX_TF_Z16 && newest.dest == ptr && newest.size == size &&
        format == GX_TF_IA8)
        return nullptr;
    // The decode shader has no cases for formats above this one.
    if (format > GX_TF_RGBA8) return nullptr;
    // Folds the serials into one value that depends on their order: 5 then 7 gives 5 * 1000003 + 7
    // = 5000022, while 7 then 5 gives 7000026. A new or dropped copy thus changes the value and
    // leads to a new decode.
    uint64_t combined = 0;
    for (const Entry* e : covering) combined = combined * 1000003 + e->serial;
    Decoded& c = g.decoded[DecodedKey{reinterpret_cast<uint64_t>(ptr), format, width, height}];
    c.last_used = frame;
    if (!c.texture) {
        // Textures are not created under the lock. The first try ends here with `ask` set, and
        // resolve calls again with a texture to offer.
        if (!offered) {
            log_report(
                kLog, kLogInfo,
                "texture {} {}x{} fmt {:#x} reads EFB copy memory ({} copies, newest {} {}x{} fmt {:#x}): decoding",
                static_cast<const void*>(ptr), width, height, format, covering.size(),
                static_cast<const void*>(newest.dest), newest.width, newest.height, newest.format);
            ask = true;
            return nullptr;
        }
        c.texture = offered;
    }
    if (c.has_combined && c.combined == combined) return c.texture;
    std::vector<Operation> ops;
    // Encodes go into the list ahead of the decode, which reads the bytes they write.
    for (Entry* e : covering)
        if (e->encoded_serial != e->serial) ops.push_back(make_encode_op(*e));
    const Entry* whole = nullptr;
    // The newest copy that holds the whole texture can be decoded directly, but only if it is also
    // the newest of all. A later copy over part of the range has to be laid on top, and that takes
    // the staging buffer.
    for (const Entry* e : covering)
        if (e->dest <= ptr && e->dest + e->size >= ptr + size) whole = e;
    if (whole && whole == covering.back()) {
        // The byte limit is the size of the copy, not of the texture, because rd adds the offset
        // before it compares. A texture at 0x1400 in a copy at 0x1000 has offset 0x400.
        const uint32_t params[8] = {format, width, height, 0, 0, whole->size, uint32_t(ptr - whole->dest), 0};
        ops.push_back([bytes = whole->bytes, size = whole->size, tex = c.texture, params](WGPUCommandEncoder enc) {
            record_decode(enc, bytes->get(), size, tex, params);
        });
    } else {
        // The guest's own bytes, then every copy over them, oldest first.
        const uint64_t padded = copy::copy_gpu::round_up4(size);
        std::vector<uint8_t> cpu(padded, 0);
        if (range_allowed(ptr, size)) std::memcpy(cpu.data(), ptr, size);
        auto upload = copy::copy_gpu::make_buffer("EFB copy RAM staging upload", WGPUBufferUsage_CopySrc, padded,
                                                  cpu.data(), padded);
        auto staging = copy::copy_gpu::make_buffer("EFB copy RAM staging",
                                                   WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst, padded);
        struct Overlay {
            LazyHandle bytes;
            uint64_t src, dst, len;
        };
        std::vector<Overlay> overlays;
        for (const Entry* e : covering) {
            // Clips the copy to the texture's range. For a texture at 0x1000 (+0x800) and a copy
            // at 0x1400 (+0x800), lo is 0x1400 and hi 0x1800, so 0x400 bytes go from the start of
            // the copy to staging offset 0x400. Offsets and length are brought to multiples of 4,
            // as WebGPU requires, and the length is cut to fit both buffers.
            const uint8_t* lo = std::max(ptr, e->dest);
            const uint8_t* hi = std::min(ptr + size, e->dest + e->size);
            if (hi <= lo) continue;
            const uint64_t src = uint64_t(lo - e->dest) / 4 * 4, dst = uint64_t(lo - ptr) / 4 * 4;
            uint64_t len = copy::copy_gpu::round_up4(uint64_t(hi - lo) + (uint64_t(lo - ptr) - dst));
            len = std::min({len, e->bytes->size - src, padded - dst});
            overlays.push_back(Overlay{e->bytes, src, dst, len});
        }
        const uint32_t params[8] = {format, width, height, 0, 0, size, 0, 0};
        ops.push_back([upload, staging, overlays, padded, tex = c.texture, size, params](WGPUCommandEncoder enc) {
            if (!upload || !staging) return;
            wgpuCommandEncoderCopyBufferToBuffer(enc, upload, 0, staging, 0, padded);
            for (const Overlay& o : overlays)
                if (WGPUBuffer b = o.bytes->get(); b && o.len)
                    wgpuCommandEncoderCopyBufferToBuffer(enc, b, o.src, staging, o.dst, o.len);
            record_decode(enc, staging, size, tex, params);
        });
    }
    // The texture is marked as holding this combination once its ops are accepted. Marked earlier,
    // it could be handed out with nothing drawn into it.
    if (!gfx::append_pass_ops(ops)) return nullptr;
    c.combined = combined;
    c.has_combined = true;
    ++g.stats.decodes;
    // Old textures are looked for when the cache exceeds its limit, and those unused for long
    // enough go. The entry in use has an age of 0 and stays, and erasing other map nodes leaves
    // the reference `c` valid.
    if (g.decoded.size() > kDecodedKeep) {
        for (auto it = g.decoded.begin(); it != g.decoded.end();) {
            if (frame - it->second.last_used > kDecodedMaxAge) {
                d.textures.push_back(std::move(it->second.texture));
                it = g.decoded.erase(it);
            } else {
                ++it;
            }
        }
    }
    return c.texture;
}

}  // namespace

texture::TextureHandle resolve(uint64_t image, uint32_t width, uint32_t height, uint32_t format) {
    if (!g_enabled.load() || image <= 0xFFFF || !width || !height) return nullptr;
    const uint64_t size = tex_buffer_size(format, width, height, 1);
    // resolve_locked takes a 32-bit size, so a larger one is turned away here instead of being cut
    // short by the cast.
    if (!size || size > 0xFFFFFFFFull) return nullptr;
    auto* ptr = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(image));
    Deferred d;
    texture::TextureHandle out;
    bool ask = false;
    {
        std::lock_guard<std::mutex> lock(g.copy_mutex);
        const uint64_t t0 = monotonic_ns();
        out = resolve_locked(ptr, uint32_t(size), format, width, height, nullptr, ask, d);
        g.stats.cpu_ns += monotonic_ns() - t0;
    }
    // The texture is made without the lock, and records may change meanwhile, so the second call
    // repeats every check instead of carrying on from the first. If no texture could be made, the
    // result stays null.
    if (ask) {
        texture::TextureHandle tex =
            texture::new_dynamic_texture_2d(width, height, format, "EFB copy RAM decoded texture");
        if (tex) {
            std::lock_guard<std::mutex> lock(g.copy_mutex);
            const uint64_t t0 = monotonic_ns();
            out = resolve_locked(ptr, uint32_t(size), format, width, height, tex, ask, d);
            g.stats.cpu_ns += monotonic_ns() - t0;
        }
    }
    // Comes after both locked sections, and covers records dropped in either try.
    for (uint64_t a : d.invalidate) command_processor::consumer().invalidate_texture(a);
    return out;
}

void get_frame_stats(FrameStats& out) {
    std::lock_guard<std::mutex> lock(g.copy_mutex);
    // The counts run on from call to call, and shutdown does not reset them, so a caller who wants
    // figures for one frame has to take differences.
    out = g.stats;
}

void get_memory_stats(EfbRamStats& out) {
    std::lock_guard<std::mutex> lock(g.copy_mutex);
    out.efb_ram_records = g.records.size();
    out.efb_ram_buffers = g.buffers.size();
    out.efb_ram_buffer_bytes = 0;
    // A LazyBuffer that no op has used yet has no GPU buffer, so it is counted as a buffer but
    // adds no bytes.
    for (const auto& [k, b] : g.buffers)
        if (b && b->made.load()) out.efb_ram_buffer_bytes += b->size;
    out.efb_ram_decoded = g.decoded.size();
    out.efb_ram_written = g.written.size();
    out.efb_ram_notes = g.notes.size();
}

Operation make_encode(const texture::TextureHandle& texture, uint32_t format, uint32_t width, uint32_t height,
                      WGPUBuffer bytes, uint32_t byte_size) {
    // Serves callers with a buffer of their own, without records or locks. A null texture gives
    // zero sizes that do not reach the shader, as record_encode returns before using them.
    const uint32_t params[8] = {
        format, width, height, texture ? texture->size.width : 0, texture ? texture->size.height : 0, byte_size, 0, 0};
    webgpu::Ref<WGPUBuffer> b = webgpu::share(bytes);
    return
        [texture, b, byte_size, params](WGPUCommandEncoder enc) { record_encode(enc, texture, b, byte_size, params); };
}

Operation make_decode(WGPUBuffer bytes, uint32_t byte_size, uint32_t byte_offset, uint32_t format, uint32_t width,
                      uint32_t height, const texture::TextureHandle& target) {
    // byte_size is measured from the start of the buffer and so includes byte_offset: 512 bytes of
    // texels at offset 1024 need 1536. With a smaller value the texels at the end read as zero.
    const uint32_t params[8] = {format, width, height, 0, 0, byte_size, byte_offset, 0};
    webgpu::Ref<WGPUBuffer> b = webgpu::share(bytes);
    return [b, byte_size, target, params](WGPUCommandEncoder enc) { record_decode(enc, b, byte_size, target, params); };
}

}  // namespace prism::copy::efb_ram
