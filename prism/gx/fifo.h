#pragma once
// The GX FIFO: the command stream written by host GX calls, buffered until
// published, and handed to the command processor either on the writing
// thread (inline mode) or on the "Prism FIFO processor" thread.
//
// One thread writes the FIFO at a time and appends take no lock. What crosses
// threads is the published and processed positions and the wake counter
// (atomics with wait/notify); the processor reads only published bytes, under
// the FIFO mutex, which also guards reallocation and rebasing. The write
// cursor is atomic so the processor's bounds check reads it soundly.
//
// Each thread can instead record into a caller's buffer (display lists,
// interpolation tapes): every append then goes to the recorder in use.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace prism::gx::fifo {

enum class Mode : uint8_t { Inline = 1, Threaded = 2 };

inline constexpr uint32_t kInitialCapacity = 0x10000;
// Recordings are padded with NOPs to this multiple.
inline constexpr uint32_t kRecordingAlign = 32;
// Bit of a processing result: the step stopped at a sync point.
inline constexpr uint64_t kSyncPoint = uint64_t{1} << 32;

// The command processor: decodes bytes [data, data + size), which start at
// absolute stream position `position`. Returns the bytes consumed in the low
// 32 bits (at least 1, at most size), with kSyncPoint set when it stopped
// after a sync point; the FIFO then runs the sync callback and calls again
// with the rest. Runs with the FIFO mutex held, on the processor thread or,
// inline, on the writing thread.
using ProcessFn = uint64_t (*)(const uint8_t* data, uint32_t size, uint64_t position);
using SyncCallback = void (*)();

// What the command processor plugs in. `frame_end` (optional) runs from
// end_frame, after the frame's drain, to reset per-frame caches.
struct Processor {
    ProcessFn process = nullptr;
    void (*frame_end)() = nullptr;
};

// Installs the processor; a null `process` puts back the default, which
// consumes every byte unread. Install while the FIFO is idle (before init or
// after a drain). Returns the previous one.
Processor set_processor(const Processor& processor);

// Where appends go: a plain record at the start of the state, so that code
// outside this library (the game's write-gather pipe stores) can append
// through it as append() does.
struct WriteCursor {
    uint8_t* data = nullptr;
    std::atomic<uint32_t> size{0};  // write cursor (buffer offset)
    uint32_t capacity = 0;
};

// The writer's cursor, what it publishes and what the processor writes back
// lie on cache lines of their own: a processing step storing `processed`
// would otherwise take the line every append reads away from the writer.
struct FifoState : WriteCursor {
    uint64_t base = 0;  // stream position of buffer offset 0
    alignas(64) std::atomic<uint64_t> published{0};
    std::atomic<uint32_t> wake{0};
    alignas(64) std::atomic<uint64_t> processed{0};
    // The processor is about to sleep or asleep on `wake`: read at every
    // publish, written only when the processor runs out of bytes.
    alignas(64) std::atomic<uint32_t> sleeping{0};
    alignas(64) Mode mode = Mode::Threaded;
    uint32_t delay_us = 0;
    uint8_t frame_open = 0;
    uint32_t draws_since_publish = 0;
    alignas(64) std::mutex mutex;
    std::jthread thread;
    std::atomic<SyncCallback> sync_callback{nullptr};
};

FifoState& state();

// Thread-local: each thread has its own; a thread may instead point at a
// shared one (share_recording).
struct Recorder {
    uint8_t recording = 0;
    uint8_t overflowed = 0;
    uint8_t* data = nullptr;
    uint32_t capacity = 0;
    uint32_t size = 0;
    // The extension commands our writers recorded: offset and bytes, kept
    // in host memory (see append_host_command).
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> seals;
};

// The calling thread's recorder in use: the shared one when this thread
// shares it, else its own.
Recorder& recorder();

namespace detail {
// Set while the calling thread's appends may go to a recorder (its own is
// recording, or it shares one): with it clear, an append goes to the FIFO
// without looking the recorder up.
extern constinit thread_local uint8_t t_may_record;
}  // namespace detail

// The recorder the calling thread's appends go to, or null: into the FIFO.
inline Recorder* active_recorder() {
    if (!detail::t_may_record) return nullptr;
    Recorder& r = recorder();
    return r.recording ? &r : nullptr;
}

// ---- lifecycle --------------------------------------------------------------

// Stops the processor thread, (re)allocates the 64 KiB buffer, zeroes every
// position and the calling thread's recorder, starts the thread (threaded mode).
void init();
void start_thread();
void stop_thread();
void shutdown();
// Publishing is allowed only inside a frame; drain publishes regardless.
void begin_frame();
void end_frame();

// ---- writing ----------------------------------------------------------------

// Slow path of an append: grows the buffer, then copies.
void write_data(const void* bytes, uint32_t n);

// Every writer appends through here: into the recorder when recording (bytes
// that do not fit set its overflow flag and are dropped, as is every later
// append), else into the FIFO buffer.
inline void append(const void* bytes, uint32_t n) {
    if (Recorder* r = active_recorder()) {
        if (r->overflowed || n > r->capacity - r->size) {
            r->overflowed = 1;
            r->size = r->capacity;
            return;
        }
        std::memcpy(r->data + r->size, bytes, n);
        r->size += n;
        return;
    }
    FifoState& f = state();
    const uint32_t size = f.size.load(std::memory_order_relaxed);
    if (f.capacity - size >= n) {
        std::memcpy(f.data + size, bytes, n);
        f.size.store(size + n, std::memory_order_release);
    } else {
        write_data(bytes, n);
    }
}

// Big-endian at the call.
inline void append_u8(uint8_t v) { append(&v, 1); }
inline void append_u16(uint16_t v) {
    const uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
    append(b, 2);
}
inline void append_u32(uint32_t v) {
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    append(b, 4);
}
inline void append_u64(uint64_t v) {
    append_u32(uint32_t(v >> 32));
    append_u32(uint32_t(v));
}
inline void append_f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    append_u32(bits);
}

// Overwrites 4 bytes big-endian at a buffer offset that is not yet published
// (outside recording only).
void patch_u32(uint32_t offset, uint32_t value);
// Drops unpublished bytes; everything published must have been processed.
void clear_buffer();
// Appends ready-made command bytes and publishes (not while recording).
void replay(const void* bytes, uint32_t n);

// ---- our own commands and the game's bytes ------------------------------
//
// An extension command (0x50-0x57) carries host pointers and sizes, so the
// command processor executes one only where our own writers framed it. Every
// other byte reaching the FIFO is read by the console's own rules: a called
// display list (guest memory, which the game may have written or damaged),
// the game's write-gather pipe. The FIFO keeps the stream position of each
// command our writers appended; the processor asks for that position.

// The one framing of an extension command: [0x50][subcommand][payload],
// appended whole and noted as ours. While recording, the recorder seals it
// instead: the bytes stay in host memory with their offset, and a later
// append_list of that buffer marks the command as ours again only where the
// buffer still holds exactly those bytes.
void append_host_command(uint16_t subcommand, const void* payload, uint32_t n);

// An extension command built in host memory, then appended by
// append_host_command: how every writer emits one.
class HostCommand {
public:
    explicit HostCommand(uint16_t subcommand) : subcommand_(subcommand) {}
    HostCommand& u8(uint8_t v) { return bytes(&v, 1); }
    HostCommand& u16(uint16_t v) {
        const uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
        return bytes(b, 2);
    }
    HostCommand& u32(uint32_t v) {
        const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        return bytes(b, 4);
    }
    HostCommand& u64(uint64_t v) { return u32(uint32_t(v >> 32)).u32(uint32_t(v)); }
    HostCommand& f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    HostCommand& bytes(const void* p, uint32_t n);
    // Appends the command; returns the buffer offset of its payload (for a
    // later patch_u32 of a field).
    uint32_t append();

private:
    uint16_t subcommand_;
    uint32_t size_ = 0;
    uint8_t inline_[96] = {};
    std::vector<uint8_t> heap_;
};

// Appends a display list or a replayed recording: the game's bytes, except
// the sealed commands of our recorder that are still intact there.
void append_list(const void* list, uint32_t size);

// A copy of one of our recordings, made by its owner in host memory that no
// guest code writes (a frame of interpolation, patched for its replay):
// sealed_commands names, at the end of the recording, the offsets of the
// extension commands our writers framed in [data, data + size); replay_own
// appends the copy and publishes it with the commands at those offsets
// (ascending) taken as ours, whatever the owner patched into their payloads.
std::vector<uint32_t> sealed_commands(const void* data, uint32_t size);
void replay_own(const void* bytes, uint32_t n, const uint32_t* commands, size_t count);

// The processor's question for an extension command at stream position
// `position`: true, once, when our writers framed one there. Earlier
// positions it held are forgotten (their commands were never reached).
bool take_host_command(uint64_t position);

// The list append_list put at the bytes around stream position `position`:
// its host address, size and the stream position of its first byte; false
// when the position lies in none.
struct ListSpan {
    const void* list = nullptr;
    uint32_t size = 0;
    uint64_t start = 0;
};
bool list_at(uint64_t position, ListSpan& out);

// ---- publishing and processing ---------------------------------------------

// Hands everything written so far to the processor (only inside a frame and
// outside recording): wakes the thread, or processes inline.
void publish();
// From GXEnd: counts the draw, then publishes.
void publish_after_draw();
void wake_thread();
// Runs the processor up to absolute position `end`; `order` is the store
// order of the processed position (release from the thread).
void process_range(uint64_t end, std::memory_order order);
// Publishes everything and waits until the processor has run it, then
// rebases the buffer. A no-op on the thread that is running the processor
// (it would wait for itself).
void drain();
// True on the thread that is inside process_range right now.
bool in_processing();

// Runs at each sync point the processor reports; returns the previous one.
SyncCallback set_sync_callback(SyncCallback fn);

// ---- recording --------------------------------------------------------------

// Redirects the calling thread's appends into (data, capacity). When no
// shared recorder is set, this one becomes it. Returns the recorder in use.
Recorder* begin_recording(void* data, uint32_t capacity);
// Pads with NOPs to a multiple of 32 within the capacity and returns the
// padded size; 0 when the recording overflowed or the padded size would not
// fit the capacity (recording_overflowed then reports true).
uint32_t end_recording();
bool recording_overflowed();
// true: this thread appends to the shared recorder (unless it is its own);
// false: back to its own.
void share_recording(bool share);
bool is_recording();
uint32_t recording_size();

// ---- queries ----------------------------------------------------------------

uint64_t stream_position();  // base + size
uint64_t processed_position();
uint64_t published_position();
const uint8_t* buffer_data();
uint32_t buffer_size();
// Where the calling thread's next append goes: the size of the recording it
// appends to, else of the FIFO buffer.
inline uint32_t append_size() {
    const Recorder* r = active_recorder();
    return r ? r->size : buffer_size();
}
Mode mode();

namespace detail {
// Tests: restart the FIFO in another mode (as init does, with the new mode).
void reinit(Mode mode);
// Tests that decode plain byte ranges: the stream positions our writers'
// commands stand at (ascending), replacing what the FIFO held.
void set_host_commands(std::vector<uint64_t> positions);
// Tests: the stream positions of our commands the FIFO still holds.
std::vector<uint64_t> host_commands();
// Tests: forget every sealed recording.
void forget_seals();
}  // namespace detail

}  // namespace prism::gx::fifo
