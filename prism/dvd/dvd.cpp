// The DVD command layer: the disc, the command queue with its read thread,
// cancellation, look-ups and directories.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>

#include "prism/dvd/dvd_internal.h"

namespace prism::dvd {
namespace impl {
namespace {

// An open disc file.
class CommandDataNod final : public CommandDataBase {
public:
    // Takes over the open file, so deleting the source through its base closes it.
    explicit CommandDataNod(std::unique_ptr<prism::disc::File> file) : file_(std::move(file)) {}
    int64_t read(void* dst, uint64_t length) override { return file_->read(dst, size_t(length)); }
    int64_t seek(int64_t offset, int whence) override { return file_->seek(offset, whence); }

private:
    std::unique_ptr<prism::disc::File> file_;
};

// The disc's logical bytes, for commands whose block has no file.
class CommandDataDisc final : public CommandDataBase {
public:
    explicit CommandDataDisc(const prism::disc::Disc& disc) : disc_(disc) {}
    // Clips the request to what is left of the disc and returns the bytes read, 0 at the end and
    // -1 on failure. With a size of 100 and the position at 90, a request for 20 reads 10, and the
    // next read returns 0. A failed read leaves the position where it was.
    int64_t read(void* dst, uint64_t length) override {
        const uint64_t size = disc_.size();
        if (pos_ >= size || length == 0) return 0;
        const uint64_t n = std::min(length, size - pos_);
        if (!disc_.read_at(pos_, dst, size_t(n))) return -1;
        pos_ += n;
        return int64_t(n);
    }
    // Follows the usual whence values: 0 from the start, 1 from the position, 2 from the end;
    // others give a base of -1 and fail. From position 100, an offset of -30 with whence 1 lands
    // on 70, while -130 is refused. A position past the end is accepted, and reads from there
    // return 0.
    int64_t seek(int64_t offset, int whence) override {
        const int64_t base = whence == 0 ? 0 : whence == 1 ? int64_t(pos_) : whence == 2 ? int64_t(disc_.size()) : -1;
        if (base < 0 || (offset < 0 && -offset > base)) return -1;
        pos_ = uint64_t(base + offset);
        return int64_t(pos_);
    }

private:
    // Not owned: this source has to be destroyed before the disc, which is the order close_disc
    // keeps.
    const prism::disc::Disc& disc_;
    uint64_t pos_ = 0;
};

// An overlay file, read through the application's callbacks.
class CommandDataOverlay final : public CommandDataBase {
public:
    // Keeps its own copy of the callback table, and owns the handle from here on: the destructor
    // closes it.
    CommandDataOverlay(const PrismDvdOverlayCallbacks& cb, void* handle) : cb_(cb), handle_(handle) {}
    ~CommandDataOverlay() override {
        if (cb_.close) cb_.close(handle_);
    }
    // A missing callback counts as a failure (-1), which read_from turns into kDvdResultError.
    int64_t read(void* dst, uint64_t length) override { return cb_.read ? cb_.read(handle_, dst, length) : -1; }
    int64_t seek(int64_t offset, int whence) override { return cb_.seek ? cb_.seek(handle_, offset, whence) : -1; }

private:
    PrismDvdOverlayCallbacks cb_;
    void* handle_;
};

// State shared by the read thread and the callers, guarded by `mutex`, under which results are
// also recorded in the blocks. `work` wakes the read thread, `done` wakes those waiting for a
// block to finish. The queue holds plain pointers, so a block must stay alive until its command
// has ended.
struct Queue {
    std::mutex mutex;
    std::condition_variable work, done;
    std::deque<DVDCommandBlock*> fifo;
    DVDCommandBlock* executing = nullptr;
    // The executing block whose result is to be replaced by a cancellation once its read returns.
    DVDCommandBlock* pending_cancel = nullptr;
    bool running = false;
    bool stopping = false;
    std::thread thread;
    // Kept apart from `thread`, because a detached std::thread no longer reports the id, and
    // callbacks running on the read thread must still be recognised.
    std::thread::id thread_id;
};

Queue& queue() {
    static Queue q;
    return q;
}

// Stops the thread at exit, so no joinable thread is left. What the thread
// uses is made first, so that it is destroyed after this.
struct ExitStop {
    ExitStop() {
        queue();
        state();
        fst_mutex();
    }
    ~ExitStop() { stop_read_thread(); }
} g_exit_stop;

// The cancelled and refused codes are compared before the sign test, so that they keep their own
// states instead of falling into the general error. Zero and positive byte counts mean the command
// ended normally.
int32_t state_for(int32_t result) {
    if (result == kDvdResultCanceled) return kDvdStateCanceled;
    if (result == kDvdResultRefused) return kDvdStateRefused;
    if (result < 0) return kDvdStateError;
    return kDvdStateEnd;
}

// The block's userData must be null or a CommandDataBase pointer, as DVDFastOpen stores it. A
// block without one reads the whole disc; the result is null when no disc is open.
CommandDataBase* source_of(DVDCommandBlock* b) {
    if (b->userData) return static_cast<CommandDataBase*>(b->userData);
    return state().disc_source.get();
}

// Seeks to the absolute offset first, so the position left by an earlier command does not matter,
// then reads until the length is reached or the source ends. If 100 bytes are asked for and the
// source gives 60 and then 40, the result is 100; if it gives 60 and then 0, the result is 60, not
// an error.
int32_t read_from(DVDCommandBlock* b) {
    // The block stores both values unsigned; casting back makes negative arguments visible again.
    // An offset of -1 is stored as 0xFFFFFFFF, returns as -1 and is refused below.
    const int32_t length = int32_t(b->length), offset = int32_t(b->offset);
    CommandDataBase* src = source_of(b);
    if (length < 0 || offset < 0 || !b->addr || !src) return kDvdResultError;
    if (length == 0) return 0;
    if (src->seek(offset, 0) < 0) return kDvdResultError;
    uint8_t* dst = static_cast<uint8_t*>(b->addr);
    int64_t got = 0;
    while (got < length) {
        const int64_t n = src->read(dst + got, uint64_t(length - got));
        if (n < 0) return kDvdResultError;
        if (n == 0) break;
        // A source that reports more than was asked for cannot push the total beyond the requested
        // length.
        got += std::min<int64_t>(n, length - got);
    }
    return int32_t(got);
}

int32_t execute(DVDCommandBlock* b) {
    if (b->command == kDvdCommandSeek) {
        // A seek reports 0 on success, not the new position, since a positive result would be
        // recorded as transferred bytes.
        CommandDataBase* src = source_of(b);
        b->transferredSize = 0;
        return src && src->seek(int32_t(b->offset), 0) >= 0 ? 0 : kDvdResultError;
    }
    return read_from(b);
}

// Records the result under the queue mutex (waiters read the state under
// it), then calls the callback without it.
void finish(std::unique_lock<std::mutex>& lock, DVDCommandBlock* b, int32_t result) {
    b->state = state_for(result);
    b->transferredSize = result > 0 ? uint32_t(result) : 0;
    // Taken while the lock is held, because the block's fields may be written again once it is
    // released.
    const DVDCBCallback callback = b->callback;
    // Callbacks may queue or cancel commands, which locks this same non-recursive mutex; calling
    // them with it held would deadlock.
    lock.unlock();
    if (callback) callback(result, b);
    // The caller gets the lock back as it passed it in, but the queue may have changed in between
    // and has to be looked at afresh.
    lock.lock();
}

// Runs the queued commands one at a time, in the order they were queued. The mutex is held except
// while a command executes, while its callback runs and while waiting for work.
void read_thread_main() {
    Queue& q = queue();
    std::unique_lock<std::mutex> lock(q.mutex);
    for (;;) {
        q.work.wait(lock, [&] { return q.stopping || !q.fifo.empty(); });
        // Checked before the queue, so a stop takes effect even when commands are waiting;
        // stop_read_thread deals with those.
        if (q.stopping) return;
        DVDCommandBlock* b = q.fifo.front();
        q.fifo.pop_front();
        // Set in the same locked section as the pop, so that a cancel finds the block either in
        // the queue or executing, with no gap between the two.
        q.executing = b;
        b->state = kDvdStateBusy;
        // Released for the slow part, so that other threads can queue and cancel during the read.
        lock.unlock();
        int32_t result = execute(b);
        lock.lock();
        // A cancel does not interrupt the read. It lets it finish and then replaces the result, so
        // bytes may already have reached the buffer of a cancelled command.
        if (q.pending_cancel == b) {
            q.pending_cancel = nullptr;
            result = kDvdResultCanceled;
        }
        finish(lock, b, result);
        // Cleared only after the callback has returned, so anyone waiting on `executing` also
        // waits for the callback.
        q.executing = nullptr;
        // A cancel that arrived during the callback is too late to change the result. It is
        // dropped here, or it would cancel the next command that uses the same block.
        if (q.pending_cancel == b) q.pending_cancel = nullptr;
        q.done.notify_all();
    }
}

void enqueue(DVDCommandBlock* b, uint32_t command, void* addr, uint32_t length, uint32_t offset,
             DVDCBCallback callback) {
    // The block is filled in completely before it is pushed, as the read thread may take it as
    // soon as the mutex is free. It must not belong to a command still in progress.
    b->command = command;
    b->addr = addr;
    b->length = length;
    b->offset = offset;
    b->transferredSize = 0;
    b->callback = callback;
    b->state = kDvdStateBusy;
    Queue& q = queue();
    std::unique_lock<std::mutex> lock(q.mutex);
    // While a stop is under way nothing more may enter the queue, since the thread will not take
    // it out again; such commands run directly below.
    if (q.running && !q.stopping) {
        b->state = kDvdStateWaiting;
        q.fifo.push_back(b);
        q.work.notify_one();
        return;
    }
    // No read thread: the command runs on the caller's thread.
    q.executing = b;
    // As on the read thread, the command executes unlocked; its callback has run by the time this
    // function returns.
    lock.unlock();
    const int32_t result = execute(b);
    lock.lock();
    finish(lock, b, result);
    q.executing = nullptr;
    if (q.pending_cancel == b) q.pending_cancel = nullptr;
    q.done.notify_all();
}

// Waits until the block has left the queue and the read thread.
void wait_done(DVDCommandBlock* b) {
    Queue& q = queue();
    std::unique_lock<std::mutex> lock(q.mutex);
    // The state is final before the callback starts, so `executing` is tested too, to wait the
    // callback out. Without a read thread the command was already completed inside enqueue, and
    // there is nothing to wait for.
    while (q.running && (b->state == kDvdStateBusy || b->state == kDvdStateWaiting || q.executing == b))
        q.done.wait(lock);
}

// Turns the final state into the return value of the blocking calls: the byte count after a normal
// end, the cancel code after a cancel, and the general error for the other states, refusal
// included.
int32_t sync_result(const DVDCommandBlock* b) {
    if (b->state == kDvdStateCanceled) return kDvdResultCanceled;
    if (b->state != kDvdStateEnd) return kDvdResultError;
    return int32_t(b->transferredSize);
}

// Three cases: a waiting block is removed and finished as cancelled, with its callback; an
// executing one is marked and waited for; an idle one only has its state changed, without a
// callback. DVDClose relies on the wait before it deletes the block's source.
void cancel_block(DVDCommandBlock* b) {
    Queue& q = queue();
    std::unique_lock<std::mutex> lock(q.mutex);
    auto it = std::find(q.fifo.begin(), q.fifo.end(), b);
    if (it != q.fifo.end()) {
        q.fifo.erase(it);
        finish(lock, b, kDvdResultCanceled);
        q.done.notify_all();
        return;
    }
    if (q.executing == b) {
        if (std::this_thread::get_id() == q.thread_id) return;  // it would wait on itself
        q.pending_cancel = b;
        while (q.running && q.executing == b) q.done.wait(lock);
        return;
    }
    b->state = kDvdStateCanceled;
    q.done.notify_all();
}

void cancel_all() {
    Queue& q = queue();
    std::unique_lock<std::mutex> lock(q.mutex);
    std::deque<DVDCommandBlock*> taken;
    // The queue is emptied in one step because finish releases the lock for each callback.
    // Commands those callbacks queue go into the fresh queue and are not cancelled here.
    taken.swap(q.fifo);
    DVDCommandBlock* running = q.executing;
    for (DVDCommandBlock* b : taken) finish(lock, b, kDvdResultCanceled);
    q.done.notify_all();
    if (!running || std::this_thread::get_id() == q.thread_id) return;
    // The command may have ended while the callbacks ran unlocked. Only the one that was running
    // at the start is cancelled, not a successor.
    if (q.executing == running) {
        q.pending_cancel = running;
        while (q.running && q.executing == running) q.done.wait(lock);
    }
}

// Passes the block's completion on to the file's own callback. The cast works only while `cb` is
// the first member of DVDFileInfo, so that both have the same address.
void file_forward(int32_t result, DVDCommandBlock* block) {
    DVDFileInfo* info = reinterpret_cast<DVDFileInfo*>(block);
    if (info->callback) info->callback(result, info);
}

// Copies text into a caller's buffer, cut to capacity-1 and terminated; true
// when it fitted.
bool copy_text(const std::string& text, char* dst, uint32_t capacity) {
    // With "/audio", a capacity of 7 fits all six characters and the terminator; a capacity of 4
    // leaves "/au" and returns false.
    if (!dst || capacity == 0) return false;
    const size_t n = std::min<size_t>(text.size(), capacity - 1);
    std::memcpy(dst, text.data(), n);
    dst[n] = 0;
    return text.size() < capacity;
}

// Path look-up with the table mutex held: flat index or -1.
int32_t lookup_locked(const char* path) {
    // Walks the path part by part through a flat table, in which a directory is followed by its
    // whole subtree and its size_or_end is the index just past it.
    const DiscState& s = state();
    if (!s.initialized || !path || s.fst.empty()) return -1;
    const std::string_view p(path);
    size_t pos = 0;
    // A relative path starts at the current directory, or at the root if that index lies outside
    // the table.
    uint32_t node = s.current_dir < s.fst.size() ? s.current_dir : 0;
    if (!p.empty() && p[0] == '/') {
        node = 0;
        pos = 1;
    }
    for (;;) {
        while (pos < p.size() && p[pos] == '/') ++pos;
        // The path is used up: "" gives the current directory and "/" the root. Repeated and
        // trailing slashes are ignored.
        if (pos >= p.size()) return int32_t(node);
        if (!s.fst[node].is_dir) return -1;
        size_t end = p.find('/', pos);
        if (end == std::string_view::npos) end = p.size();
        const std::string_view part = p.substr(pos, end - pos);
        pos = end;
        if (part == ".") continue;
        if (part == "..") {
            node = s.fst[node].parent;
            continue;
        }
        int32_t found = -1;
        // Clamped to the table, so an end index that is too large cannot lead the scan outside it.
        const uint32_t stop = std::min<uint32_t>(s.fst[node].size_or_end, uint32_t(s.fst.size()));
        for (uint32_t i = node + 1; i < stop;) {
            const FstEntry& e = s.fst[i];
            // Names are compared byte for byte, so case matters, and the first match in table
            // order wins.
            if (e.name == part) {
                found = int32_t(i);
                break;
            }
            // Steps over a subdirectory's contents to its next sibling. In a directory at 2 ending
            // at 7, a subdirectory at 3 ending at 6 is followed by 6, and then the scan stops at
            // 7. The comparison with `i` guarantees progress even if an end index points
            // backwards.
            i = e.is_dir && e.size_or_end > i ? e.size_or_end : i + 1;
        }
        if (found < 0) return -1;
        node = uint32_t(found);
    }
}

}  // namespace

// One instance for the whole layer, built on first use; its disc, table and directory fields are
// changed under fst_mutex.
DiscState& state() {
    static DiscState s;
    return s;
}

}  // namespace impl

using namespace impl;

bool open_disc(const char* path) {
    // The read thread has to be gone before the old disc is closed, since its commands may be
    // reading from it. A null path therefore just closes the current disc.
    stop_read_thread();
    close_disc();
    if (!path) return false;
    DiscState& s = state();
    {
        std::lock_guard<std::mutex> lock(fst_mutex());
        support::Result<std::unique_ptr<prism::disc::Disc>> disc = prism::disc::Disc::open(path);
        if (!disc) return false;
        s.disc = std::move(*disc);
        // The source refers to the disc object on the heap, whose address does not change while
        // `s.disc` owns it.
        s.disc_source = std::make_unique<CommandDataDisc>(*s.disc);
        support::Result<std::unique_ptr<prism::disc::Partition>> partition = s.disc->open_partition_kind(0);
        if (partition) s.partition = std::move(*partition);
    }
    // Checked outside the locked scope, because close_disc takes the same mutex itself.
    if (!s.partition) {
        close_disc();
        return false;
    }
    uint8_t header[1024] = {};
    if (s.disc->read_header(header, sizeof header)) {
        std::lock_guard<std::mutex> lock(fst_mutex());
        std::memset(&s.id, 0, sizeof s.id);
        // Only the first ten header bytes are taken; the rest of the id stays zero. An unreadable
        // header does not stop the opening and leaves the id cleared by close_disc.
        std::memcpy(&s.id, header, 10);
    }
    if (!rebuild_fst()) {
        close_disc();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(fst_mutex());
        s.current_dir = 0;
        s.current_path = "/";
        // Set last, so look-ups keep failing until the table and the current directory are ready.
        s.initialized = true;
    }
    Queue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    if (!q.running) {
        // Has to be reset before the thread starts, or its loop would return at once. The new
        // thread then blocks on the mutex held here until its id and `running` are set.
        q.stopping = false;
        q.thread = std::thread(read_thread_main);
        q.thread_id = q.thread.get_id();
        q.running = true;
    }
    return true;
}

bool disc_open() {
    std::lock_guard<std::mutex> lock(fst_mutex());
    return state().initialized;
}

// The pointer leads into the open partition's data and is valid only until the disc is closed or
// another is opened. Without data, the result is null and the size 0.
const uint8_t* partition_dol(uint32_t* size) {
    std::lock_guard<std::mutex> lock(fst_mutex());
    const DiscState& s = state();
    if (size) *size = 0;
    if (!s.partition || s.partition->meta().dol.empty()) return nullptr;
    if (size) *size = uint32_t(s.partition->meta().dol.size());
    return s.partition->meta().dol.data();
}

uint32_t game_code() {
    std::lock_guard<std::mutex> lock(fst_mutex());
    const DVDDiskID& id = state().id;
    // Packs the four characters with the first in the top byte: "GAME" gives 0x47414D45. The
    // uint8_t casts keep a negative char from spreading its sign bits over the others.
    return uint32_t(uint8_t(id.gameName[0])) << 24 | uint32_t(uint8_t(id.gameName[1])) << 16 |
           uint32_t(uint8_t(id.gameName[2])) << 8 | uint8_t(id.gameName[3]);
}

uint32_t disc_entry_count() {
    std::lock_guard<std::mutex> lock(fst_mutex());
    return state().disc_entries;
}

void stop_read_thread() {
    Queue& q = queue();
    std::unique_lock<std::mutex> lock(q.mutex);
    if (!q.running) return;
    // Set before any callback below runs, so that a command queued from one executes directly
    // instead of entering a queue nobody empties.
    q.stopping = true;
    std::deque<DVDCommandBlock*> taken;
    taken.swap(q.fifo);
    const bool on_thread = std::this_thread::get_id() == q.thread_id;
    // Called from a callback on the read thread: a thread cannot join itself, so it is detached
    // and leaves its loop after the callback returns.
    if (on_thread) {
        q.thread.detach();
        q.running = false;
    } else if (q.executing) {
        // The command in progress ends as cancelled; the join below waits for it and its callback.
        q.pending_cancel = q.executing;
    }
    for (DVDCommandBlock* b : taken) finish(lock, b, kDvdResultCanceled);
    // The read thread needs the mutex to finish its command, so joining with it held would
    // deadlock.
    lock.unlock();
    q.done.notify_all();
    if (on_thread) return;
    q.work.notify_all();
    if (q.thread.joinable()) q.thread.join();
    lock.lock();
    q.running = false;
    q.thread_id = std::thread::id();
    lock.unlock();
    // Waiters also test `running`, which has only now become false, so they are woken a second
    // time.
    q.done.notify_all();
}

// Does not stop the read thread; callers do that first. The source goes before the disc it refers
// to.
void close_disc() {
    std::lock_guard<std::mutex> lock(fst_mutex());
    DiscState& s = state();
    s.partition.reset();
    s.disc_source.reset();
    s.disc.reset();
    s.fst.clear();
    s.entry_map.clear();
    s.disc_entries = 0;
    s.current_dir = 0;
    s.current_path = "/";
    std::memset(&s.id, 0, sizeof s.id);
    s.initialized = false;
}

void shutdown() {
    stop_read_thread();
    close_disc();
}

}  // namespace prism::dvd

using namespace prism::dvd;
using namespace prism::dvd::impl;

extern "C" {

int32_t DVDConvertPathToEntrynum(const char* path) {
    std::lock_guard<std::mutex> lock(fst_mutex());
    const int32_t idx = lookup_locked(path);
    // Look-ups work with table indices, while callers of the API get entry numbers, which index_of
    // maps back.
    return idx < 0 ? -1 : state().fst[size_t(idx)].entry_num;
}

// Gives 0 for directories, unknown entries and failed opens, leaving fileInfo untouched. On
// success the info owns a source until DVDClose.
int DVDFastOpen(int32_t entryNum, DVDFileInfo* fileInfo) {
    std::lock_guard<std::mutex> lock(fst_mutex());
    DiscState& s = state();
    if (!fileInfo || !s.initialized || !s.partition) return 0;
    const int32_t idx = index_of(entryNum);
    if (idx < 0 || s.fst[size_t(idx)].is_dir) return 0;
    const FstEntry& e = s.fst[size_t(idx)];
    std::unique_ptr<CommandDataBase> data;
    if (e.is_overlay) {
        const PrismDvdOverlayCallbacks* cb = overlay_callbacks();
        void* handle = cb && cb->open ? cb->open(e.user, e.size_or_end) : nullptr;
        if (!handle) return 0;
        data = std::make_unique<CommandDataOverlay>(*cb, handle);
    } else {
        std::unique_ptr<prism::disc::File> f = s.partition->open_file(uint32_t(e.entry_num));
        if (!f) return 0;
        data = std::make_unique<CommandDataNod>(std::move(f));
    }
    // Everything in the info is overwritten, including an earlier source pointer, so an info still
    // open has to be closed before it is reused.
    std::memset(static_cast<void*>(fileInfo), 0, sizeof *fileInfo);
    fileInfo->length = e.size_or_end;
    // Ownership passes to the raw pointer, typed as the base class, which is the type source_of
    // and DVDClose cast it back to.
    fileInfo->cb.userData = data.release();
    fileInfo->cb.state = kDvdStateEnd;
    return 1;
}

int DVDOpen(const char* path, DVDFileInfo* fileInfo) {
    const int32_t entry = DVDConvertPathToEntrynum(path);
    if (entry < 0) return 0;
    return DVDFastOpen(entry, fileInfo);
}

int DVDClose(DVDFileInfo* fileInfo) {
    if (!fileInfo) return 0;
    // Must come before the delete, since it waits until the read thread no longer uses the source.
    // On the read thread itself it returns at once, but callbacks there run only after the read is
    // over.
    cancel_block(&fileInfo->cb);
    delete static_cast<CommandDataBase*>(fileInfo->cb.userData);
    fileInfo->cb.userData = nullptr;
    fileInfo->cb.state = kDvdStateEnd;
    return 1;
}

int DVDReadBlockAsync(DVDCommandBlock* block, void* addr, int32_t length, int32_t offset, DVDCBCallback callback) {
    if (!block) return 0;
    // A return of 1 only means the command was accepted; bad arguments and read errors arrive
    // through the block's state and the callback.
    enqueue(block, kDvdCommandRead, addr, uint32_t(length), uint32_t(offset), callback);
    return 1;
}

int DVDReadAsyncPrio(DVDFileInfo* fileInfo, void* addr, int32_t length, int32_t offset, DVDCallback callback, int32_t) {
    if (!fileInfo) return 0;
    // Stored before the command is queued, because it may complete, callback included, before the
    // next call returns. The priority argument is ignored: commands run in queue order.
    fileInfo->callback = callback;
    return DVDReadBlockAsync(&fileInfo->cb, addr, length, offset, file_forward);
}

int DVDReadAbsAsyncPrio(DVDCommandBlock* block, void* addr, int32_t length, int32_t offset, DVDCBCallback callback,
                        int32_t) {
    if (!block) return 0;
    // Executes just like a normal read: the block's userData, not the command code, decides
    // whether a file or the whole disc is read.
    enqueue(block, kDvdCommandReadAbs, addr, uint32_t(length), uint32_t(offset), callback);
    return 1;
}

int DVDSeekBlockAsync(DVDCommandBlock* block, int32_t offset, DVDCBCallback callback) {
    if (!block) return 0;
    enqueue(block, kDvdCommandSeek, nullptr, 0, uint32_t(offset), callback);
    return 1;
}

int DVDSeekFileAsync(DVDFileInfo* fileInfo, int32_t offset, DVDCallback callback, int32_t) {
    if (!fileInfo) return 0;
    fileInfo->callback = callback;
    return DVDSeekBlockAsync(&fileInfo->cb, offset, file_forward);
}

int32_t DVDReadPrio(DVDFileInfo* fileInfo, void* addr, int32_t length, int32_t offset, int32_t prio) {
    if (!fileInfo) return kDvdResultError;
    // Queues the read without a callback and blocks until it has ended. The result may be less
    // than the length when the file ends first.
    DVDReadAsyncPrio(fileInfo, addr, length, offset, nullptr, prio);
    wait_done(&fileInfo->cb);
    return sync_result(&fileInfo->cb);
}

int32_t DVDSeekFile(DVDFileInfo* fileInfo, int32_t offset, int32_t prio) {
    if (!fileInfo) return kDvdResultError;
    DVDSeekFileAsync(fileInfo, offset, nullptr, prio);
    wait_done(&fileInfo->cb);
    const int32_t r = sync_result(&fileInfo->cb);
    return r > 0 ? 0 : r;
}

void DVDCancel(DVDCommandBlock* block) {
    if (block) cancel_block(block);
}

int DVDCancelAsync(DVDCommandBlock* block, DVDCBCallback callback) {
    // The cancel is complete before the callback, which runs on the caller's thread before this
    // function returns.
    DVDCancel(block);
    if (callback) callback(0, block);
    return 1;
}

void DVDCancelAllCommands(void) { cancel_all(); }

int DVDCancelAllCommandsAsync(DVDCBCallback callback) {
    cancel_all();
    // Called once for the whole operation, with no block; each cancelled command has its own
    // callback as well.
    if (callback) callback(kDvdResultCanceled, nullptr);
    return 1;
}

int32_t DVDGetCommandBlockStatus(const DVDCommandBlock* block) {
    if (!block) return kDvdStateError;
    std::lock_guard<std::mutex> lock(queue().mutex);
    return block->state;
}

int DVDGetCurrentDir(char* path, uint32_t capacity) {
    std::lock_guard<std::mutex> lock(fst_mutex());
    return copy_text(state().current_path, path, capacity) ? 1 : 0;
}

int DVDSetCurrentDir(const char* path) {
    std::lock_guard<std::mutex> lock(fst_mutex());
    // A path that does not exist or names a file changes nothing. Otherwise index and text are
    // updated under one lock, so they stay in step.
    const int32_t idx = lookup_locked(path);
    DiscState& s = state();
    if (idx < 0 || !s.fst[size_t(idx)].is_dir) return 0;
    s.current_dir = uint32_t(idx);
    s.current_path = path_of_index(uint32_t(idx));
    return 1;
}

int DVDEntrynumToPath(int32_t entryNum, char* path, uint32_t capacity) {
    std::lock_guard<std::mutex> lock(fst_mutex());
    const int32_t idx = index_of(entryNum);
    // The root and unknown entry numbers both give "/".
    const std::string text = idx <= 0 ? std::string("/") : path_of_index(uint32_t(idx));
    return copy_text(text, path, capacity) ? 1 : 0;
}

int DVDOpenDirByEntry(int32_t entryNum, DVDDir* dir) {
    std::lock_guard<std::mutex> lock(fst_mutex());
    const DiscState& s = state();
    const int32_t idx = s.initialized ? index_of(entryNum) : -1;
    if (!dir || idx < 0 || !s.fst[size_t(idx)].is_dir) return 0;
    dir->entryNum = uint32_t(entryNum);
    // The walk covers the indices from the first child up to the directory's end: one at 2 ending
    // at 7 starts at 3 with `next` 7. An empty directory has both equal, so the first read returns
    // 0.
    dir->location = uint32_t(idx) + 1;
    dir->next = s.fst[size_t(idx)].size_or_end;
    return 1;
}

int DVDOpenDir(const char* path, DVDDir* dir) {
    const int32_t entry = DVDConvertPathToEntrynum(path);
    if (entry < 0) return 0;
    return DVDOpenDirByEntry(entry, dir);
}

int DVDReadDir(DVDDir* dir, DVDDirEntry* entry) {
    std::lock_guard<std::mutex> lock(fst_mutex());
    const DiscState& s = state();
    if (!dir || !entry || dir->location >= dir->next || dir->location >= s.fst.size()) return 0;
    const FstEntry& e = s.fst[dir->location];
    entry->entryNum = uint32_t(e.entry_num);
    entry->isDir = e.is_dir ? 1 : 0;
    // Points into the table and is not a copy, so it lasts only as long as the table does.
    entry->name = e.name.empty() ? nullptr : e.name.c_str();
    // Moves to the next sibling, over a subdirectory's contents, in the same way as lookup_locked.
    dir->location = e.is_dir && e.size_or_end > dir->location ? e.size_or_end : dir->location + 1;
    return 1;
}

int DVDCloseDir(DVDDir*) { return 1; }

void DVDRestartDir(DVDDir* dir) {
    if (!dir) return;
    std::lock_guard<std::mutex> lock(fst_mutex());
    const int32_t idx = index_of(int32_t(dir->entryNum));
    if (idx >= 0) dir->location = uint32_t(idx) + 1;
}

int DVDPrepareStreamAsync(DVDFileInfo* fileInfo, uint32_t length, uint32_t offset, DVDCallback callback) {
    if (!fileInfo || !fileInfo->cb.userData) return 0;
    const uint64_t file_length = fileInfo->length;
    // A length of 0 means up to the end of the file: in a file of 1000 bytes, offset 200 gives
    // 800. The 64-bit sum below cannot wrap around.
    const uint64_t len = length == 0 ? (offset < file_length ? file_length - offset : 0) : length;
    if (offset >= file_length || uint64_t(offset) + len > file_length) {
        log_fatal(kLog,
                  "DVDPrepareStreamAsync(): The area specified (offset(0x{:x}), length(0x{:x})) is out of the file",
                  offset, length);
    }
    fileInfo->callback = callback;
    DVDCommandBlock* b = &fileInfo->cb;
    if (b->state == kDvdStateBusy || b->state == kDvdStateWaiting) return 0;
    b->command = kDvdCommandPrepareStream;
    b->offset = offset;
    b->length = uint32_t(len);
    b->transferredSize = 0;
    b->callback = file_forward;
    // No stream is started: the command ends as refused at once, and the callback hears so before
    // the function returns 1.
    b->state = kDvdStateRefused;
    file_forward(kDvdResultRefused, b);
    return 1;
}

int DVDReadDiskID(DVDCommandBlock* block, DVDDiskID* diskID, DVDCBCallback callback) {
    if (diskID) {
        std::lock_guard<std::mutex> lock(fst_mutex());
        *diskID = state().id;
    }
    // Answered from the stored id without using the queue, so the callback runs on the caller's
    // thread before the return.
    if (block) block->state = kDvdStateEnd;
    if (callback) callback(0, block);
    return 1;
}

// The pointer stays the same from disc to disc, while the id behind it changes when one is opened
// or closed.
DVDDiskID* DVDGetCurrentDiskID(void) { return &state().id; }

int32_t DVDGetDriveStatus(void) { return disc_open() ? 0 : 4; }

// An empty game name, or 255 as disk number or version, matches anything. The company has no such
// wildcard: it must be present and equal in both.
int DVDCompareDiskID(const DVDDiskID* a, const DVDDiskID* b) {
    if (!a || !b) return 0;
    const bool a_empty = a->gameName[0] == 0, b_empty = b->gameName[0] == 0;
    if (!a_empty && !b_empty && std::memcmp(a->gameName, b->gameName, 4) != 0) return 0;
    if (a->company[0] == 0 || b->company[0] == 0 || std::memcmp(a->company, b->company, 2) != 0) return 0;
    if (a->diskNumber != 255 && b->diskNumber != 255 && a->diskNumber != b->diskNumber) return 0;
    if (a->gameVersion != 255 && b->gameVersion != 255 && a->gameVersion != b->gameVersion) return 0;
    return 1;
}

DVDDiskID* DVDGenerateDiskID(DVDDiskID* id, const char* game, const char* company, uint8_t diskNumber,
                             uint8_t version) {
    if (!id) return id;
    std::memset(id, 0, sizeof *id);
    // Shorter names are padded with zeros by the memset, and a full four characters leave no
    // terminator. A null game stays empty, which DVDCompareDiskID accepts as any game.
    if (game) std::memcpy(id->gameName, game, strnlen(game, 4));
    if (company) std::memcpy(id->company, company, strnlen(company, 2));
    id->diskNumber = diskNumber;
    id->gameVersion = version;
    return id;
}

}  // extern "C"
