/*
 * Holds the GX command stream in one growing buffer between the writing thread and a processor
 * callback. Positions are 64-bit and count from the start of the stream: base is the position of
 * the buffer's first byte, and processed, published and base plus size follow it in ascending
 * order. Writers append, publish moves the watermark, and process_range feeds the callback on the
 * FIFO thread or, in inline mode, on the caller's; drain then empties the buffer. Recorders divert
 * a thread's writes into display lists, and seals and provenance tell prism's extension commands
 * from game bytes that merely look alike.
 */
#include "prism/gx/fifo.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>

#include "prism/base/activity.h"
#include "prism/base/log.h"
#include "prism/gx/command_stream.h"
#include "prism/thread/thread_options.h"
#include "support/environment.h"

namespace prism::gx::fifo {

namespace {

constexpr LogModule kLog{"prism::gx::fifo"};

// An unset variable means Threaded; only a true switch selects Inline.
Mode mode_from_env() { return support::envSwitch("PRISM_FIFO_INLINE").value_or(false) ? Mode::Inline : Mode::Threaded; }

uint32_t delay_from_env() {
    const std::int64_t n = support::envInteger("PRISM_FIFO_DELAY_US").value_or(0);
    // Out-of-range values fall back to no delay instead of wrapping: both -5 and 5000000000 give
    // 0.
    return n >= 0 && n <= 0xFFFFFFFF ? static_cast<uint32_t>(n) : 0;
}

FifoState& make_state() {
    static FifoState s;
    s.mode = mode_from_env();
    s.delay_us = delay_from_env();
    return s;
}

// Read once, at static initialisation.
FifoState& g_state = make_state();

// PRISM_FIFO_DUMP: every byte the processor reads, in stream order, so that
// two builds' streams can be compared byte for byte. Written under the FIFO
// mutex, by whichever thread processes.
std::FILE* dump_file() {
    // The initialiser runs once, on the first call, and its result is kept even when it is null,
    // so a file that failed to open is not tried again.
    static std::FILE* const file = [] {
        const char* path = support::envText("PRISM_FIFO_DUMP");
        return path && *path ? std::fopen(path, "wb") : nullptr;
    }();
    return file;
}

// Stands in while no processor is installed: it claims the whole range, so publishing and draining
// still make progress.
uint64_t consume_all(const uint8_t*, uint32_t size, uint64_t) { return size; }

std::atomic<ProcessFn> g_process{consume_all};
std::atomic<void (*)()> g_frame_end{nullptr};

// A thread's own recorder; while it is the shared one, leaving the thread
// unshares it so no other thread keeps a pointer to it.
struct OwnRecorder {
    Recorder r;
    ~OwnRecorder();
};

// The one recorder other threads may write into, or null. begin_recording fills it only when it is
// empty, so the first recording to start is the shared one until it ends.
std::atomic<Recorder*> g_shared{nullptr};

OwnRecorder::~OwnRecorder() {
    Recorder* self = &r;
    // Clears the pointer only if it still names this thread's recorder; another thread's shared
    // recording is left alone.
    g_shared.compare_exchange_strong(self, nullptr);
}

thread_local OwnRecorder t_own;
// Set by share_recording; recorder() then prefers the shared recorder and falls back to the
// thread's own once that is gone.
thread_local bool t_use_shared = false;
thread_local bool t_last_overflowed = false;
// True while this thread is inside process_range, whichever mode is in use. Together with
// t_is_fifo_thread it lets drain recognise a call that would wait for itself.
thread_local bool t_in_processing = false;
thread_local bool t_is_fifo_thread = false;

void thread_body(std::stop_token token) {
    thread::ThreadOptions{"Prism FIFO processor", 1, true}.apply();
    t_is_fifo_thread = true;
    FifoState& f = g_state;
    // A stop request alone does not end a wait on the wake counter, so the callback bumps and
    // notifies it.
    std::stop_callback wake_on_stop(token, [] { wake_thread(); });
    for (;;) {
        // The counter is read before the published position. If wake is 7 here and a writer
        // publishes just after the position was read, the counter becomes 8, the comparison below
        // fails and the loop looks again instead of sleeping on pending work.
        const uint32_t w = f.wake.load(std::memory_order_acquire);
        const uint64_t done = f.processed.load(std::memory_order_relaxed);
        const uint64_t pub = f.published.load(std::memory_order_acquire);
        if (done == pub) {
            // Stop is honoured only when nothing published is left, so joining the thread also
            // finishes the work already handed to it.
            if (token.stop_requested()) break;
            // Announced before the last look at the counter: a writer that
            // sees no sleeper has bumped it where this look finds it.
            f.sleeping.store(1, std::memory_order_seq_cst);
            if (f.wake.load(std::memory_order_seq_cst) == w) f.wake.wait(w, std::memory_order_acquire);
            f.sleeping.store(0, std::memory_order_relaxed);
            continue;
        }
        if (f.delay_us) std::this_thread::sleep_for(std::chrono::microseconds(f.delay_us));
        ActivityScope scope(kActivityFifo, "processing GX commands");
        // Release order lets a thread that sees the new processed position also see what the
        // processor wrote before it.
        process_range(pub, std::memory_order_release);
        thread::run_work_item_hook();
    }
}

bool thread_running() { return g_state.thread.joinable(); }

// Where our writers' extension commands stand in the stream and the lists
// append_list placed, both ascending and forgotten once the processor is
// past them. A lock of their own: the writer adds while the processor,
// holding the FIFO mutex, asks.
struct Provenance {
    // Where the FIFO mutex is held as well, it is taken first and this one second. Taking the FIFO
    // mutex while holding this one could deadlock with the processor.
    std::mutex mutex;
    std::deque<uint64_t> starts;
    std::deque<ListSpan> lists;
};
Provenance g_provenance;

// Drops what lies wholly before `position` (the caller holds the lock).
void forget_before(Provenance& p, uint64_t position) {
    while (!p.starts.empty() && p.starts.front() < position) p.starts.pop_front();
    while (!p.lists.empty() && p.lists.front().start + p.lists.front().size <= position) p.lists.pop_front();
}

void forget_provenance() {
    std::lock_guard<std::mutex> lock(g_provenance.mutex);
    g_provenance.starts.clear();
    g_provenance.lists.clear();
}

// The extension commands our recorder wrote, by the host address of their
// first byte. Bounded: a recording erases the seals of its buffer first, and
// past the cap every seal is forgotten (those lists' commands are then
// refused, and a line says so).
constexpr size_t kMaxSealBytes = size_t{64} << 20;
struct Seals {
    std::mutex mutex;
    // Keyed by address and ordered, so the seals inside a list are found by one range walk. The
    // value is the full command, three head bytes included, for comparison with what the memory
    // holds later.
    std::map<uintptr_t, std::vector<uint8_t>> by_address;
    // Sum of the sizes of the stored commands; whatever adds or removes a seal has to keep it in
    // step, as the cap is tested against it.
    size_t bytes = 0;
};
Seals g_seals;

// Erases the seals that touch [lo, lo + n) (the caller holds the lock).
void erase_seals(uintptr_t lo, uint64_t n) {
    auto& m = g_seals.by_address;
    auto it = m.lower_bound(lo);
    if (it != m.begin()) {
        // Only the nearest seal below lo is checked for reaching into the range. With lo at 110, a
        // seal at 100 of 20 bytes ends at 120 and is erased too; one of 10 bytes ends at 110 and
        // stays.
        auto before = std::prev(it);
        if (before->first + before->second.size() > lo) it = before;
    }
    while (it != m.end() && it->first < lo + n) {
        g_seals.bytes -= it->second.size();
        it = m.erase(it);
    }
}

// Calls fn(offset, bytes) for each seal lying wholly inside [list, list + size).
template <class Fn>
void each_seal(const uint8_t* list, uint32_t size, Fn fn) {
    const uintptr_t lo = reinterpret_cast<uintptr_t>(list);
    auto& m = g_seals.by_address;
    for (auto it = m.lower_bound(lo); it != m.end() && it->first < lo + size; ++it) {
        const uint64_t off = it->first - lo;
        // A seal cut off by the end of the list is skipped: in a list of 32 bytes, an 11-byte seal
        // at offset 24 would end at 35.
        if (off + it->second.size() <= size) fn(static_cast<uint32_t>(off), it->second);
    }
}

// The append's shortcut follows whatever can make this thread record.
void note_may_record() { detail::t_may_record = t_use_shared || t_own.r.recording ? 1 : 0; }

}  // namespace

namespace detail {
constinit thread_local uint8_t t_may_record = 0;
}  // namespace detail

FifoState& state() { return g_state; }

Recorder& recorder() {
    if (t_use_shared) {
        // The shared recorder may have ended since this thread asked to use it, in which case the
        // pointer is null and the thread's own recorder is used.
        if (Recorder* s = g_shared.load(std::memory_order_acquire)) return *s;
    }
    return t_own.r;
}

Processor set_processor(const Processor& processor) {
    Processor old{g_process.load(), g_frame_end.load()};
    g_process.store(processor.process ? processor.process : consume_all);
    g_frame_end.store(processor.frame_end);
    // The built-in consumer is reported as null, the same value that installs it, so handing the
    // returned pair back to set_processor restores the earlier setup.
    if (old.process == consume_all) old.process = nullptr;
    return old;
}

// ---- lifecycle --------------------------------------------------------------

void start_thread() {
    FifoState& f = g_state;
    // Does nothing in inline mode or when the thread already runs, so repeated calls are harmless.
    if (f.mode != Mode::Threaded || thread_running()) return;
    f.thread = std::jthread(thread_body);
}

// Blocks until the thread has processed what was published, then joins it. It must not be called
// from the FIFO thread, which would be joining itself.
void stop_thread() {
    FifoState& f = g_state;
    if (!thread_running()) return;
    f.thread.request_stop();
    f.thread.join();
    f.thread = std::jthread();
}

void init() {
    FifoState& f = g_state;
    // The thread has to be gone before the buffer it reads is freed and the positions go back to
    // zero.
    stop_thread();
    std::free(f.data);
    f.data = static_cast<uint8_t*>(std::malloc(kInitialCapacity));
    if (!f.data) log_fatal(kLog, "fifo::init: failed to allocate {} bytes", kInitialCapacity);
    f.capacity = kInitialCapacity;
    f.size.store(0, std::memory_order_relaxed);
    f.frame_open = 0;
    f.draws_since_publish = 0;
    f.base = 0;
    f.published.store(0, std::memory_order_relaxed);
    f.processed.store(0, std::memory_order_relaxed);
    f.wake.store(0, std::memory_order_relaxed);
    // Resets only the recorder the calling thread uses at this moment; recordings of other threads
    // and stored seals are untouched.
    recorder() = Recorder{};
    note_may_record();
    forget_provenance();
    start_thread();
}

void shutdown() {
    FifoState& f = g_state;
    stop_thread();
    std::free(f.data);
    f.data = nullptr;
    f.capacity = 0;
    f.size.store(0, std::memory_order_relaxed);
    // Unprocessed bytes are dropped with the buffer, and base and processed both move to the
    // published position, so no range is left that points into freed memory.
    f.base = f.published.load(std::memory_order_relaxed);
    f.processed.store(f.base, std::memory_order_relaxed);
    forget_provenance();
}

void begin_frame() { g_state.frame_open = 1; }

void end_frame() {
    // Closed before the callback runs, so a publish made from inside it has no effect unless the
    // callback opens a frame again. A drain does not depend on this flag.
    g_state.frame_open = 0;
    if (auto fn = g_frame_end.load()) fn();
}

// ---- writing ----------------------------------------------------------------

void write_data(const void* bytes, uint32_t n) {
    FifoState& f = g_state;
    const uint32_t size = f.size.load(std::memory_order_relaxed);
    const uint64_t new_size = uint64_t{size} + n;
    if (new_size > 0xFFFFFFFFull) log_fatal(kLog, "fifo::write_data: buffer size overflow");
    if (new_size > f.capacity) {
        // At least doubles, so many small appends cause few reallocations. With 100 bytes used of
        // 104, adding 10 needs 110 and grows the capacity to 208; a single large write gets
        // exactly what it needs. The result is capped at the largest 32-bit size.
        uint64_t cap = std::max<uint64_t>(new_size, uint64_t{f.capacity} * 2);
        if (cap > 0xFFFFFFFFull) cap = 0xFFFFFFFFull;
        auto grow = [&] {
            void* p = std::realloc(f.data, static_cast<size_t>(cap));
            if (!p) log_fatal(kLog, "fifo::write_data: failed to allocate {} bytes", cap);
            f.data = static_cast<uint8_t*>(p);
            f.capacity = static_cast<uint32_t>(cap);
        };
        if (thread_running()) {
            // Growing can move the buffer while the processor is reading from it, and the
            // processor holds this mutex for as long as it reads.
            std::lock_guard<std::mutex> lock(f.mutex);
            grow();
        } else {
            grow();
        }
    }
    // Copied without the lock: these bytes lie past the published position, where the processor
    // does not read yet.
    if (n) std::memcpy(f.data + size, bytes, n);
    f.size.store(static_cast<uint32_t>(new_size), std::memory_order_release);
}

// Overwrites four bytes already in the buffer, most significant first: 0x01020304 is stored as 01
// 02 03 04. The offset counts from the buffer's start, so it loses its meaning once a drain or
// clear_buffer has emptied the buffer.
void patch_u32(uint32_t offset, uint32_t value) {
    FifoState& f = g_state;
    const uint32_t size = f.size.load(std::memory_order_relaxed);
    if (recorder().recording || uint64_t{offset} + 4 > size)
        log_fatal(kLog, "fifo::patch_u32: invalid patch offset {} (buffer size {})", offset, size);
    // Below the watermark the processor may already have read the bytes or be reading them now.
    if (f.base + offset < f.published.load(std::memory_order_relaxed))
        log_fatal(kLog, "fifo::patch_u32: offset {} is below the published watermark", offset);
    const uint8_t b[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    std::memcpy(f.data + offset, b, 4);
}

// Throws away what was written but not published. The next write continues at the processed
// position, so the stream has no gap.
void clear_buffer() {
    FifoState& f = g_state;
    const uint64_t done = f.processed.load(std::memory_order_acquire);
    if (done != f.published.load(std::memory_order_relaxed))
        log_fatal(kLog, "fifo::clear_buffer: published commands are still pending");
    {
        std::lock_guard<std::mutex> lock(f.mutex);
        f.base = done;
        f.size.store(0, std::memory_order_release);
    }
    {
        // The dropped bytes' positions are written again from `done` on.
        std::lock_guard<std::mutex> lock(g_provenance.mutex);
        Provenance& p = g_provenance;
        while (!p.starts.empty() && p.starts.back() >= done) p.starts.pop_back();
        while (!p.lists.empty() && p.lists.back().start + p.lists.back().size > done) p.lists.pop_back();
    }
    f.draws_since_publish = 0;
}

void replay(const void* bytes, uint32_t n) {
    if (recorder().recording) log_fatal(kLog, "fifo::replay: called while recording");
    append_list(bytes, n);
    publish();
}

// Returns the offsets replay_own expects, in ascending order. They come from the seals alone; the
// bytes at data are not compared, so they describe the list as it was recorded.
std::vector<uint32_t> sealed_commands(const void* data, uint32_t size) {
    std::vector<uint32_t> out;
    std::lock_guard<std::mutex> lock(g_seals.mutex);
    each_seal(static_cast<const uint8_t*>(data), size,
              [&](uint32_t off, const std::vector<uint8_t>&) { out.push_back(off); });
    return out;
}

void replay_own(const void* bytes, uint32_t n, const uint32_t* commands, size_t count) {
    if (recorder().recording) log_fatal(kLog, "fifo::replay_own: called while recording");
    if (!n) return;
    FifoState& f = g_state;
    // Taken before the append, as the size afterwards would give the end of the copy and not its
    // start.
    const uint32_t at = f.size.load(std::memory_order_relaxed);
    const uint64_t start = f.base + at;
    append(bytes, n);
    {
        std::lock_guard<std::mutex> lock(g_provenance.mutex);
        forget_before(g_provenance, f.processed.load(std::memory_order_acquire));
        uint32_t last = 0;
        for (size_t i = 0; i < count; ++i) {
            // Ascending and inside the bytes, or not ours.
            if (commands[i] >= n || (i && commands[i] <= last)) continue;
            last = commands[i];
            g_provenance.starts.push_back(start + commands[i]);
        }
        g_provenance.lists.push_back(ListSpan{bytes, n, start});
    }
    // Published only after the positions are noted, otherwise the processor could reach a command
    // before take_host_command knows it.
    publish();
}

// ---- our own commands and the game's bytes ------------------------------

void append_host_command(uint16_t subcommand, const void* payload, uint32_t n) {
    const uint8_t head[3] = {cmd::kPrismExtension, uint8_t(subcommand >> 8), uint8_t(subcommand)};
    Recorder& r = recorder();
    if (r.recording) {
        const uint32_t at = r.size;
        append(head, 3);
        if (n) append(payload, n);
        // An overflowed recording is discarded as a whole, so there is nothing to seal.
        if (r.overflowed || !r.data) return;
        std::vector<uint8_t> bytes(head, head + 3);
        bytes.insert(bytes.end(), static_cast<const uint8_t*>(payload), static_cast<const uint8_t*>(payload) + n);
        r.seals.emplace_back(at, std::move(bytes));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_provenance.mutex);
        // Forget what the processor has passed, however few commands it asks about.
        forget_before(g_provenance, g_state.processed.load(std::memory_order_acquire));
        // Noted before the bytes are appended, so the current stream position is that of the
        // command's first byte.
        g_provenance.starts.push_back(stream_position());
    }
    append(head, 3);
    if (n) append(payload, n);
}

HostCommand& HostCommand::bytes(const void* p, uint32_t n) {
    if (!n) return *this;
    const auto* b = static_cast<const uint8_t*>(p);
    if (heap_.empty() && size_ + uint64_t{n} <= sizeof inline_) {
        std::memcpy(inline_ + size_, b, n);
    } else {
        // Once a payload outgrows the inline array, what is there moves to the heap first and
        // later operands follow it, so the payload is always contiguous in one of the two places.
        if (heap_.empty()) heap_.assign(inline_, inline_ + size_);
        heap_.insert(heap_.end(), b, b + n);
    }
    size_ += n;
    return *this;
}

uint32_t HostCommand::append() {
    // Read before the append; the payload starts after the three head bytes, so a command written
    // at 100 returns 103.
    const uint32_t payload_at = append_size() + 3;
    append_host_command(subcommand_, heap_.empty() ? inline_ : heap_.data(), size_);
    return payload_at;
}

void append_list(const void* list, uint32_t size) {
    if (!size) return;
    const auto* src = static_cast<const uint8_t*>(list);
    Recorder& r = recorder();
    if (r.recording) {
        // A list called while recording another: its intact seals become the
        // new recording's.
        const uint32_t at = r.size;
        append(src, size);
        if (r.overflowed || !r.data) return;
        std::lock_guard<std::mutex> lock(g_seals.mutex);
        each_seal(src, size, [&](uint32_t off, const std::vector<uint8_t>& seal) {
            // The game may have rewritten its list since it was recorded, so a seal carries over
            // only if the copied bytes still match it.
            if (std::memcmp(r.data + at + off, seal.data(), seal.size()) == 0) r.seals.emplace_back(at + off, seal);
        });
        return;
    }
    // Outside a recording the matching seals become stream positions, and the list's own address
    // and extent are kept for list_at. Publishing is left to the caller, so both are in place
    // before the processor gets there.
    FifoState& f = g_state;
    const uint32_t at = f.size.load(std::memory_order_relaxed);
    const uint64_t start = f.base + at;
    append(src, size);
    // Compared in the FIFO's own copy, which the game can no longer change:
    // those are the bytes the processor reads.
    std::vector<uint64_t> ours;
    {
        std::lock_guard<std::mutex> lock(g_seals.mutex);
        each_seal(src, size, [&](uint32_t off, const std::vector<uint8_t>& seal) {
            if (std::memcmp(f.data + at + off, seal.data(), seal.size()) == 0) ours.push_back(start + off);
        });
    }
    std::lock_guard<std::mutex> lock(g_provenance.mutex);
    forget_before(g_provenance, f.processed.load(std::memory_order_acquire));
    for (uint64_t p : ours) g_provenance.starts.push_back(p);
    g_provenance.lists.push_back(ListSpan{list, size, start});
}

// Tells whether the command at position was written by prism, and uses that entry up: a second
// question about the same position gets false. Positions must be asked in ascending order, because
// everything before the one asked about is forgotten.
bool take_host_command(uint64_t position) {
    std::lock_guard<std::mutex> lock(g_provenance.mutex);
    forget_before(g_provenance, position);
    if (g_provenance.starts.empty() || g_provenance.starts.front() != position) return false;
    g_provenance.starts.pop_front();
    return true;
}

bool list_at(uint64_t position, ListSpan& out) {
    std::lock_guard<std::mutex> lock(g_provenance.mutex);
    for (const ListSpan& l : g_provenance.lists) {
        // The spans ascend, so none after this one can contain the position.
        if (l.start > position) break;
        if (position < l.start + l.size) {
            out = l;
            return true;
        }
    }
    return false;
}

// ---- publishing and processing ---------------------------------------------

namespace {
bool may_publish() {
    const FifoState& f = g_state;
    // Bytes written outside a frame or during a recording stay unpublished; drain can still push
    // the former through.
    return f.frame_open && static_cast<uint8_t>(f.mode) != 0 && !active_recorder();
}

void publish_to(uint64_t end) {
    FifoState& f = g_state;
    f.draws_since_publish = 0;
    // The release store makes the bytes visible to a processor that loads this position with
    // acquire, so they must be in the buffer before it.
    f.published.store(end, std::memory_order_release);
    if (f.mode == Mode::Threaded) {
        wake_thread();
    } else {
        // The caller does the processing itself here, so relaxed order is enough.
        process_range(end, std::memory_order_relaxed);
    }
}
}  // namespace

void publish() {
    if (!may_publish()) return;
    FifoState& f = g_state;
    const uint64_t end = f.base + f.size.load(std::memory_order_relaxed);
    // Nothing new since the last publish, so neither a wake nor an empty processing run is made.
    if (end <= f.published.load(std::memory_order_relaxed)) return;
    publish_to(end);
}

void publish_after_draw() {
    if (!may_publish()) return;
    FifoState& f = g_state;
    ++f.draws_since_publish;
    if (f.draws_since_publish >= 1) publish();
}

// The futex wake only for a processor that may be asleep: the library's own
// check shares its waiter count with unrelated atomics, so it would make the
// call at nearly every publish.
void wake_thread() {
    FifoState& f = g_state;
    // The counter is raised before the sleeper flag is read, both sequentially consistent. Either
    // this thread sees the flag and notifies, or the processor's second look sees the new count
    // and does not sleep.
    f.wake.fetch_add(1, std::memory_order_seq_cst);
    if (f.sleeping.load(std::memory_order_seq_cst)) f.wake.notify_all();
}

// Calls the processor until processed reaches end, which must lie within the buffered bytes. The
// processor may stop early: from 100 to 160, a result of 40 moves the position to 140 and the next
// call gets the remaining 20.
void process_range(uint64_t end, std::memory_order order) {
    FifoState& f = g_state;
    const bool was_processing = t_in_processing;
    t_in_processing = true;
    uint64_t c = f.processed.load(std::memory_order_relaxed);
    while (c < end) {
        uint64_t result;
        uint64_t remaining;
        {
            // Locked afresh for each step, and the data pointer is read again under it, because
            // the writer may move the buffer between steps.
            std::lock_guard<std::mutex> lock(f.mutex);
            const uint64_t base = f.base;
            const uint64_t top = base + f.size.load(std::memory_order_acquire);
            if (c < base || end > top)
                log_fatal(kLog, "FIFO processing range [{}, {}) is outside buffered range [{}, {})", c, end, base, top);
            remaining = end - c;
            const ProcessFn fn = g_process.load(std::memory_order_acquire);
            result = fn(f.data + (c - base), static_cast<uint32_t>(remaining), c);
            if (std::FILE* dump = dump_file()) {
                const uint32_t n = std::min(static_cast<uint32_t>(result), static_cast<uint32_t>(remaining));
                std::fwrite(f.data + (c - base), 1, n, dump);
                std::fflush(dump);
            }
        }
        // The low 32 bits of the result are the byte count; the sync flag is tested separately
        // below. A count of zero would loop forever and one past the remaining bytes would skip
        // unpublished data, so both are fatal.
        const uint32_t consumed = static_cast<uint32_t>(result);
        if (consumed == 0 || consumed > remaining)
            log_fatal(kLog, "FIFO processor made invalid progress: processed {} of {} remaining bytes", consumed,
                      remaining);
        if (result & kSyncPoint) {
            // Runs without the FIFO mutex and before processed advances, so a thread waiting in
            // drain does not get past this point until the callback has returned.
            if (SyncCallback cb = f.sync_callback.load(std::memory_order_acquire)) cb();
        }
        c += consumed;
        f.processed.store(c, order);
        f.processed.notify_all();
    }
    // Restored, not cleared, so a nested run leaves the outer one still marked as processing.
    t_in_processing = was_processing;
}

bool in_processing() { return t_in_processing || t_is_fifo_thread; }

void drain() {
    FifoState& f = g_state;
    // On the processor's own thread a drain would wait for itself.
    if (in_processing()) return;
    const uint32_t size = f.size.load(std::memory_order_relaxed);
    if (size == 0 || recorder().recording) return;
    const uint64_t end = f.base + size;
    // Moves the watermark without may_publish, so a drain also covers bytes written while no frame
    // is open.
    if (end > f.published.load(std::memory_order_relaxed)) f.published.store(end, std::memory_order_release);
    // Without a running thread nobody else would advance the processed position, and the wait
    // below would never end.
    if (f.mode == Mode::Inline || !thread_running()) {
        process_range(end, std::memory_order_relaxed);
    } else {
        wake_thread();
        ActivityScope scope(kActivityHost, "waiting for the GX FIFO thread (drain)");
        for (uint64_t done = f.processed.load(std::memory_order_acquire); done < end;
             done = f.processed.load(std::memory_order_acquire)) {
            // Returns when the value is no longer done; the loop then checks again, as the
            // processor can take several steps to reach end.
            f.processed.wait(done, std::memory_order_acquire);
        }
    }
    {
        std::lock_guard<std::mutex> lock(f.mutex);
        // Base takes over what size gives up, so stream positions go on unbroken: base 1000 with
        // 200 bytes becomes base 1200 with none.
        f.base = end;
        f.size.store(0, std::memory_order_release);
    }
    f.draws_since_publish = 0;
}

SyncCallback set_sync_callback(SyncCallback fn) { return g_state.sync_callback.exchange(fn); }

// ---- recording --------------------------------------------------------------

Recorder* begin_recording(void* data, uint32_t capacity) {
    Recorder& r = recorder();
    r.recording = 1;
    r.overflowed = 0;
    r.data = static_cast<uint8_t*>(data);
    // A null buffer gets no capacity, whatever the caller passed.
    r.capacity = data ? capacity : 0;
    r.size = 0;
    Recorder* none = nullptr;
    g_shared.compare_exchange_strong(none, &r);
    detail::t_may_record = 1;
    return &r;
}

uint32_t end_recording() {
    Recorder& r = recorder();
    bool overflow = r.overflowed != 0;
    uint32_t padded = 0;
    if (!overflow) {
        // Rounded up to a multiple of the alignment A: a size of A + 1 becomes 2A, with the gap
        // zero-filled. If 2A does not fit the buffer, the recording counts as overflowed and 0 is
        // returned.
        const uint64_t want = (uint64_t{r.size} + kRecordingAlign - 1) / kRecordingAlign * kRecordingAlign;
        const uint32_t fill_to = static_cast<uint32_t>(std::min<uint64_t>(want, r.capacity));
        if (fill_to > r.size) std::memset(r.data + r.size, 0, fill_to - r.size);
        // A padded size beyond the buffer would make a later call read past it.
        if (want > r.capacity) {
            overflow = true;
        } else {
            padded = static_cast<uint32_t>(want);
        }
    }
    t_last_overflowed = overflow;
    if (r.data) {
        std::lock_guard<std::mutex> lock(g_seals.mutex);
        // Done even after an overflow, since the buffer's old contents may have been written over
        // and its old seals no longer describe it.
        erase_seals(reinterpret_cast<uintptr_t>(r.data), r.capacity);
        if (!overflow) {
            for (auto& [off, bytes] : r.seals) {
                g_seals.bytes += bytes.size();
                g_seals.by_address[reinterpret_cast<uintptr_t>(r.data) + off] = std::move(bytes);
            }
        }
        if (g_seals.bytes > kMaxSealBytes) {
            log_report(kLog, kLogWarning,
                       "fifo: more than {} MiB of recorded extension commands; the older recordings' are forgotten",
                       kMaxSealBytes >> 20);
            g_seals.by_address.clear();
            g_seals.bytes = 0;
        }
    }
    Recorder* self = &r;
    g_shared.compare_exchange_strong(self, nullptr);
    // The seals were moved out above; the reset also drops the pointer to the caller's buffer, so
    // later writes go to the stream again.
    r = Recorder{};
    note_may_record();
    return padded;
}

// Reports on the last recording ended by the calling thread, which tells an overflow apart from an
// empty recording, as both return 0.
bool recording_overflowed() { return t_last_overflowed; }

void share_recording(bool share) {
    // A thread that owns the shared recording already writes into it, so it is not marked as a
    // borrower. If nothing is shared yet, the request stays in force and applies once a recording
    // is.
    t_use_shared = share && g_shared.load(std::memory_order_acquire) != &t_own.r;
    note_may_record();
}

bool is_recording() { return active_recorder() != nullptr; }
uint32_t recording_size() { return recorder().size; }

// ---- queries ----------------------------------------------------------------

uint64_t stream_position() { return g_state.base + g_state.size.load(std::memory_order_relaxed); }
uint64_t processed_position() { return g_state.processed.load(std::memory_order_acquire); }
uint64_t published_position() { return g_state.published.load(std::memory_order_acquire); }
const uint8_t* buffer_data() { return g_state.data; }
uint32_t buffer_size() { return g_state.size.load(std::memory_order_relaxed); }
Mode mode() { return g_state.mode; }

namespace detail {
void reinit(Mode m) {
    // Stopped under the old mode, before the field the thread reads is changed; init then starts a
    // thread only if the new mode is Threaded.
    stop_thread();
    g_state.mode = m;
    init();
}

void set_host_commands(std::vector<uint64_t> positions) {
    std::lock_guard<std::mutex> lock(g_provenance.mutex);
    // Replaces the whole queue, so the positions must be ascending, as take_host_command looks
    // only at the front.
    g_provenance.starts.assign(positions.begin(), positions.end());
    g_provenance.lists.clear();
}

std::vector<uint64_t> host_commands() {
    std::lock_guard<std::mutex> lock(g_provenance.mutex);
    return {g_provenance.starts.begin(), g_provenance.starts.end()};
}

void forget_seals() {
    std::lock_guard<std::mutex> lock(g_seals.mutex);
    g_seals.by_address.clear();
    g_seals.bytes = 0;
}
}  // namespace detail

}  // namespace prism::gx::fifo
