#pragma once
// EFB copies to guest RAM. On the console a texture copy writes the EFB into
// main memory in the console's tiled layout; here each copy is a record of
// where it went with a GPU byte buffer in that layout, filled lazily: a copy
// is encoded only when a texture reads its memory in another format, size or
// offset (decoded again on the GPU), or when the CPU reads it (encoded, read
// back and written into guest memory at a frame end, unless the game wrote
// the range itself in between).
//
// Threads: on_copy, resolve and the context calls come from the GX command
// thread; the switches, note_copy_issued, on_cpu_read and finish_readbacks
// from game-side threads; the operations run on the render worker, and map
// callbacks anywhere. One copy mutex guards the records; the readback queues
// and the buffer pool have their own (copy before pool; readback never with
// copy). Every range read or written lies inside guest memory or a forced
// range; others are refused.
#include <cstdint>
#include <functional>
#include <vector>

#include "prism/texture/texture.h"
#include "prism/webgpu/webgpu.h"

namespace prism::copy::efb_ram {

// What the EFB-to-RAM tracker holds (the memory report's counts).
struct EfbRamStats {
    uint64_t efb_ram_records = 0;
    uint64_t efb_ram_buffers = 0;
    uint64_t efb_ram_buffer_bytes = 0;
    uint64_t efb_ram_decoded = 0;
    uint64_t efb_ram_written = 0;
    uint64_t efb_ram_notes = 0;
};

// A callable the render worker runs with the frame's command encoder.
using Operation = std::function<void(WGPUCommandEncoder)>;

struct FrameStats {
    uint32_t copies = 0, encodes = 0, decodes = 0, readbacks = 0, writebacks = 0, skipped = 0, cpu_overwrites = 0;
    uint64_t hashed_bytes = 0;
    uint64_t cpu_ns = 0;
    uint32_t late = 0, written_in_between = 0;
};

inline constexpr size_t kMaxRecords = 64;
inline constexpr size_t kMaxNotes = 127;
inline constexpr size_t kMaxCpuReads = 32;
inline constexpr size_t kMaxPooledReadbacks = 16;
inline constexpr size_t kDecodedKeep = 32;
inline constexpr uint32_t kDecodedMaxAge = 600;

void initialize();
void shutdown();

// A texture copy executed (GX command thread): the operation to attach to
// the copy's pass, empty when nothing is to run now.
Operation on_copy(uint8_t* dest, uint32_t format, uint32_t width, uint32_t height,
                  const texture::TextureHandle& texture);
// A GX texture load reads guest memory: the texture to bind instead of the
// GX texture cache's own, or null.
texture::TextureHandle resolve(uint64_t image, uint32_t width, uint32_t height, uint32_t format);

void add_forced_range(const void* pointer, uint32_t size);
void set_enabled(bool on);
bool enabled();
void set_readback_all(bool on);
void set_shadow_copy_passthrough(bool on);

void note_copy_issued(uint8_t* dest, uint32_t width, uint32_t height, uint32_t format);
void on_cpu_read(const void* pointer, uint32_t length);
// The number of readbacks written into guest memory. Called at the end of
// each game frame (and by the crash and present paths).
uint32_t finish_readbacks();
void poll_readbacks();
// Render worker, after the frame's submission: maps the frame's readbacks.
void frame_poll();
using CopyObserver = void (*)(const void* dest, uint32_t byte_size, uint32_t format, uint32_t width, uint32_t height,
                              void* user);
void set_copy_observer(CopyObserver observer, void* user);
// Frame end (GX command thread): addresses whose copies the CPU overwrote.
void check_overwrites(std::vector<uint64_t>& out);

void get_frame_stats(FrameStats& out);
void get_memory_stats(EfbRamStats& out);

// The context calls of prism/efb's contract.
void select_context_locked(uint8_t slot, bool no_rehash, bool no_readback);
void save_context_locked(uint8_t slot);
void restore_context_locked(uint8_t slot);

// Byte size of a copy in guest memory (0: unsupported format or size).
uint32_t copy_byte_size(uint32_t format, uint32_t width, uint32_t height);
bool supported_format(uint32_t format);
size_t record_count();

// The WGSL of the two passes (tests).
const char* encode_shader();
const char* decode_shader();
// Test entries on the device: encode a texture into bytes, decode bytes
// into an RGBA8 texture; both record into `encoder`.
Operation make_encode(const texture::TextureHandle& texture, uint32_t format, uint32_t width, uint32_t height,
                      WGPUBuffer bytes, uint32_t byte_size);
Operation make_decode(WGPUBuffer bytes, uint32_t byte_size, uint32_t byte_offset, uint32_t format, uint32_t width,
                      uint32_t height, const texture::TextureHandle& target);

}  // namespace prism::copy::efb_ram
