// Tape capture and hand-over.
#include "src/recomp/game/interp/capture.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "prism/gx/extension.h"
#include "prism/gx/fifo.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/game/interp/capture_state.h"
#include "src/recomp/game/interp/gx_capture.h"
#include "src/recomp/game/interp/interp.h"
#include "src/recomp/game/interp/pairing.h"
#include "src/recomp/game/interp/switches.h"
#include "src/recomp/game/interp/tags.h"
#include "src/recomp/game/interp/vertex_values.h"

namespace recomp::interp {

using detail::Capture;
using detail::capture;

namespace {

Capture g_capture;

// The capture generation: a guest thread that last joined another one
// joins the shared recording again.
s32 g_generation = 0;
// Starts at -1, which no generation equals, so a thread's first check in joinCapture or beginTape
// finds it not yet joined.
thread_local s32 t_joined = -1;
u32 g_joinMessages = 0;

// Incremented just before use, so the first tape is number 1. Dropped frames return earlier and
// use up no number.
u64 g_sequence = 0;
bool g_droppedLogged = false;
bool g_overflowLogged = false;
bool g_openScopesLogged = false;
// The capturing thread's own handles, used for pairing and the jerk log without the tape mutex.
// They keep up to two tapes alive even after retirePublished has emptied the publication.
TapeRef g_last, g_beforeLast;
PlayerPose (*g_poseReader)() = nullptr;

// Sizes of the last tape's tables, reserved for the next one.
size_t g_lastRecords = 0, g_lastDraws = 0, g_lastCalls = 0;

std::mutex g_tapeMutex;
Publication g_published;

std::mutex g_ringMutex;
std::array<ReplayRingEntry, kReplayRingSize> g_ring;

std::mutex g_testMutex;
std::condition_variable g_testCv;
bool g_testWaiting = false;
std::atomic<s64> g_testStamp{0};

// endTape moves most of these vectors into the tape and their storage goes with them. clear()
// gives a moved-from vector a known empty state, and the reserve then spares the next frame
// repeated growth.
template <typename T>
void emptyKeeping(std::vector<T>& v, size_t reserve) {
    v.clear();
    v.reserve(reserve);
}

void emptyTables(Capture& c) {
    emptyKeeping(c.records, g_lastRecords);
    emptyKeeping(c.drawKeys, g_lastDraws);
    emptyKeeping(c.drawScopeKeys, g_lastDraws);
    emptyKeeping(c.drawRanges, g_lastDraws);
    emptyKeeping(c.drawShadowPass, g_lastDraws);
    emptyKeeping(c.drawPoints, g_lastDraws);
    c.listDraws.clear();
    c.drawSlots.clear();
    c.views.clear();
    c.viewKeys.clear();
    c.shadowView = ShadowView{};
    c.beamBlocks.clear();
    c.beamKeys.clear();
    c.textGroups.clear();
    c.groupClips.clear();
    c.points.clear();
    emptyKeeping(c.gxCalls, g_lastCalls);
    // Records from this index on have no draw row yet; beginDraw stamps them and moves the index
    // forward.
    c.firstUnstamped = 0;
    c.pendingDraw = -1;
    c.copyMarkOffset = -1;
    c.copyMarkValue = 0;
    c.copyMarkFrame = 0;
}

// The recording of the current chunk ended: its bytes join the frame.
void addChunk(Capture& c, u32 padded) {
    if (prism::gx::fifo::recording_overflowed()) c.overflowed = true;
    // The sum is made in 64 bits and clamped, so base never exceeds the capacity and the
    // subtraction in startChunk can't wrap. With base 0x3FFFFF0 and 0x20 more bytes, base becomes
    // 0x4000000 and the next chunk gets 0 bytes of room.
    c.base = static_cast<u32>(std::min<u64>(u64{c.base} + padded, kTapeCapacity));
}

void startChunk(Capture& c) { prism_fifo_begin_recording(c.buffer.data() + c.base, kTapeCapacity - c.base); }

// Reads a partner for each keyed record up to kKindDraw, so it has to run after pairTapes has
// filled t.partners.
void tapeSummary(const Tape& t) {
    u32 counts[6][3] = {};
    for (size_t i = 0; i < t.records.size(); ++i) {
        const MatrixRecord& r = t.records[i];
        if (r.kind > kKindDraw) continue;
        // Column 2 is untagged (key 0), column 1 is tagged without a partner, column 0 is paired.
        // The key is tested first, so an untagged record never counts as unpaired.
        const int cls = r.key == 0 ? 2 : (t.partners[i] == -1 ? 1 : 0);
        ++counts[r.kind][cls];
    }
    LogFile& log = tagLog();
    log.printfUnlocked(
        "== f%u tape %llu: paired/unpaired/untagged pos %u/%u/%u nrm %u/%u/%u tex %u/%u/%u proj %u/%u/%u light "
        "%u/%u/%u verts %u/%u/%u; views %zu main %d cut %d\n",
        t.dumpFrame, static_cast<unsigned long long>(t.sequence), counts[0][0], counts[0][1], counts[0][2],
        counts[1][0], counts[1][1], counts[1][2], counts[2][0], counts[2][1], counts[2][2], counts[3][0], counts[3][1],
        counts[3][2], counts[4][0], counts[4][1], counts[4][2], counts[5][0], counts[5][1], counts[5][2],
        t.views.size(), t.mainView == kNoView ? -1 : static_cast<int>(t.mainView), t.cut);
    for (size_t i = 0; i < t.views.size(); ++i)
        log.printfUnlocked("   view %zu key %016llX -> a %d\n", i, static_cast<unsigned long long>(t.viewKeys[i]),
                           i < t.viewPartners.size() ? t.viewPartners[i] : -1);
    log.flush();
}

// The frame-dump copy target within 64 bytes of the mark.
void findDumpCopy(Tape& t, const Capture& c, u32 length) {
    if (c.copyMarkOffset < 0) return;
    const u64 m = static_cast<u64>(c.copyMarkOffset);
    const u64 end = std::min<u64>(m + 64, length);
    // Steps one byte at a time because the value may lie at any alignment. All 8 bytes must fit
    // before the end: with a mark at 100 and a long enough tape, the starts tried are 100 to 156.
    // Without a match the tape's dump fields stay as they were.
    for (u64 p = m; p + 8 <= end; ++p) {
        const u64 v = u64{readBE32(t.bytes.data() + p)} << 32 | readBE32(t.bytes.data() + p + 4);
        if (v == c.copyMarkValue) {
            t.dumpCopyOffset = static_cast<u32>(p);
            t.dumpFrame = c.copyMarkFrame;
            return;
        }
    }
}

void waitForTestPresents() {
    const s64 began = steadyNanos();
    std::unique_lock<std::mutex> lock(g_testMutex);
    g_testWaiting = true;
    // Three things end the wait: releaseTestWait clears the flag, 20 s pass in total, or the last
    // noted present is more than 500 ms old. The 50 ms sleeps let the two time limits be checked
    // even when nobody notifies.
    while (g_testWaiting) {
        const s64 now = steadyNanos();
        if (now - began > 20'000'000'000LL || now - g_testStamp.load() > 500'000'000LL) break;
        g_testCv.wait_for(lock, std::chrono::milliseconds(50));
    }
    // After a timeout the flag is still set; clearing it keeps testWaiting from reporting a wait
    // that has ended.
    g_testWaiting = false;
}

}  // namespace

namespace {
// Function pointers that may be null. The accessors below then fall back to 0, -1 or false, so
// capture code can call them before installBridgeFacts has run.
BridgeFacts g_facts;
}  // namespace

namespace detail {
Capture& capture() { return g_capture; }
u32 copyDispCount() { return g_facts.copyDispCount ? g_facts.copyDispCount() : 0; }
// One more than the copy count, so the first frame is 1, also when no counter is installed.
u32 currentGameFrame() { return copyDispCount() + 1; }
int vtxAttrSize(u32 format, u32 attr) { return g_facts.vtxAttrSize ? g_facts.vtxAttrSize(format, attr) : -1; }
u8 vtxDescType(u32 attr) { return g_facts.vtxDescType ? g_facts.vtxDescType(attr) : 0; }
// With no function installed it returns false and leaves count, type and frac untouched; read them
// only after true.
bool vtxAttrFmt(u32 format, u32 attr, u8& count, u8& type, u8& frac) {
    return g_facts.vtxAttrFmt && g_facts.vtxAttrFmt(format, attr, count, type, frac);
}
u64 sequenceCounter() { return g_sequence; }
}  // namespace detail

void installBridgeFacts(const BridgeFacts& facts) { g_facts = facts; }

bool capturing() { return g_capture.on && !g_capture.suspended; }

s64 tapeOffset() {
    if (!capturing()) return -1;
    // base covers the finished chunks, the recording size the running one. With 0x300 bytes from
    // before a suspension and 0x20 since the resume, the next byte goes to 0x320.
    return s64{g_capture.base} + prism_fifo_recording_size();
}

void joinCapture() {
    // Tests open, not capturing(), so a thread can also join while the capture is suspended. A
    // thread that has already joined this generation returns at once.
    if (!g_capture.open || t_joined == g_generation) return;
    prism_fifo_share_recording(true);
    t_joined = g_generation;
    if (g_joinMessages < 8) {
        ++g_joinMessages;
        logf("[interp] guest thread %08X joins the frame capture (GX calls outside the drawing thread)",
             currentGuestThreadAddress());
    }
}

void logGxCall(u32 caller) {
    if (!capturing()) return;
    // Marks are appended as the tape grows, so their offsets are in ascending order. The binary
    // search in describeReplayPosition depends on that.
    g_capture.gxCalls.push_back({static_cast<u32>(tapeOffset()), caller});
}

bool patchTape(s64 offset, u32 value) {
    const s64 end = tapeOffset();
    // end is -1 when not capturing, so that case fails here too. All four bytes must already be
    // recorded: with end at 100, offset 96 is accepted and 97 is refused.
    if (offset < 0 || end < 0 || offset + 4 > end) return false;
    writeBE32(g_capture.buffer.data() + offset, value);
    return true;
}

// The draw vectors are parallel: index i means the same draw in each, so a row must be added to
// all of them together. drawSlots gets an entry only while the judder log is open and can't be
// assumed to have the same length.
void detail::appendDrawRow(u64 key, u64 scopeKey) {
    Capture& c = g_capture;
    c.drawKeys.push_back(key);
    c.drawScopeKeys.push_back(scopeKey);
    c.drawRanges.push_back({});
    c.drawShadowPass.push_back(static_cast<u8>(c.shadowPass));
    // The NaN can't be mistaken for a real coordinate, so a row whose point was never filled in
    // stays recognisable.
    c.drawPoints.push_back({std::nanf(""), 0.0f, 0.0f});
    if (judderLog().isOpen()) c.drawSlots.push_back(c.judderSlots);
}

void beginDraw(u64 key) {
    Capture& c = g_capture;
    const TagScope* s = currentScope();
    // The shadow pass is mixed into the high bits, so the same draw gets a different key in
    // another pass. In pass 0 the xor changes nothing, and mix64(0) is 0.
    detail::appendDrawRow(mix64(key ^ (u64{c.shadowPass} << 60)), s ? s->key : 0);
    // Forgets the pending draw without writing its end, so closeOpenDraw has to come first if that
    // range is to be closed.
    c.pendingDraw = -1;
    const s32 index = static_cast<s32>(c.drawKeys.size() - 1);
    // Stamps the records made since the last row with the new row's index. With 3 rows before and
    // records 4 to 6 unstamped, they get index 3 and firstUnstamped becomes 7. Draw records keep
    // the index they have.
    for (size_t i = c.firstUnstamped; i < c.records.size(); ++i)
        if (c.records[i].kind != kKindDraw) c.records[i].drawIndex = index;
    c.firstUnstamped = static_cast<u32>(c.records.size());
}

void closeOpenDraw(s64 offset) {
    Capture& c = g_capture;
    // Does nothing without a pending draw, for a negative offset (not capturing) or for an index
    // outside the table. As pendingDraw is then reset, a second call changes nothing.
    if (c.pendingDraw >= 0 && offset >= 0 && static_cast<size_t>(c.pendingDraw) < c.drawRanges.size())
        c.drawRanges[static_cast<size_t>(c.pendingDraw)].end = static_cast<s32>(offset);
    c.pendingDraw = -1;
}

void beginTape() {
    Capture& c = g_capture;
    // A frame still open (no endTape since its beginTape) is dropped: its
    // recording ends here and its tables are emptied below.
    if (c.on && !c.suspended) prism_fifo_end_recording();
    // Allocated once, on the first capture, and reused for every frame: endTape copies the bytes
    // out and never moves the buffer away.
    if (c.buffer.empty()) c.buffer.assign(kTapeCapacity, 0);
    c.base = 0;
    c.overflowed = false;
    emptyTables(c);
    detail::resetTagsForTape();
    // Only a thread that hasn't joined the current generation starts a new one, which makes the
    // other threads join again. While the same thread keeps capturing, the generation stays and
    // earlier joins remain valid.
    if (t_joined != g_generation) {
        ++g_generation;
        prism_fifo_share_recording(false);
        t_joined = g_generation;
    }
    // Needs the buffer allocated and base back at 0, since the recording is aimed at buffer +
    // base.
    startChunk(c);
    c.on = true;
    c.open = true;
    c.suspended = false;
    detail::startArrayCapture();
    const u32 frame = detail::currentGameFrame();
    c.tagLogFrame = (tagLog().isOpen() && switches().tagLogFrames.contains(frame)) ? s64{frame} : -1;
}

void suspendCapture() {
    Capture& c = g_capture;
    if (!c.on || c.suspended) return;
    // The chunk is added to base before the flag is set. GX bytes written until resumeCapture are
    // not on the tape, and the next chunk continues right after this one.
    addChunk(c, prism_fifo_end_recording());
    c.suspended = true;
}

void resumeCapture() {
    Capture& c = g_capture;
    if (!c.on || !c.suspended) return;
    // Recording restarts at the current base, so offsets stay continuous across the suspension.
    startChunk(c);
    c.suspended = false;
}

void endTape(u32 retraces) {
    Capture& c = g_capture;
    if (!c.on) return;
    s64 stamp = steadyNanos();
    const s64 t0 = stamp;
    // A suspended capture has already added its last chunk; ending the recording again would count
    // bytes twice.
    if (!c.suspended) addChunk(c, prism_fifo_end_recording());
    c.suspended = false;
    const u32 length = c.base;
    detail::finishDrawCapture();
    detail::ArrayCapture arrays = detail::finishArrayCapture(c.buffer.data(), length);
    std::vector<std::pair<u64, std::shared_ptr<const TextureSnapshot>>> textures;
    u64 textureBytes = 0;
    detail::finishTextureFrame(textures, textureBytes);
    // The closing row: it takes the records made after the last draw.
    closeOpenDraw(s64{length});
    beginDraw(0);
    c.on = false;
    c.open = false;
    if (c.tagLogFrame >= 0) tagLog().flush();
    const u32 arraysMicros = elapsedMicros(stamp);
    if (c.scopeDepth != 0 && !g_openScopesLogged) {
        g_openScopesLogged = true;
        logf("[interp] %d tag scope(s) still open at the end of game frame %u; later keys nest under them",
             c.scopeDepth, detail::currentGameFrame());
    }
    // Both early returns leave g_last and the publication alone, so the next good frame is paired
    // with the last tape that was built. The tables left behind are emptied by the next beginTape.
    if (c.overflowed) {
        if (!g_overflowLogged) {
            g_overflowLogged = true;
            logf("[interp] frame overflowed the %u MiB tape buffer; dropped", kTapeCapacity >> 20);
        }
        return;
    }
    if (length >= kTapeDropSize) {
        if (!g_droppedLogged) {
            g_droppedLogged = true;
            logf("[interp] frame larger than %u MiB; dropped", kTapeCapacity >> 20);
        }
        return;
    }

    TapeRef tape = std::make_shared<Tape>();
    Tape& t = *tape;
    t.retraces = retraces;
    t.sequence = ++g_sequence;
    t.gameFrame = detail::currentGameFrame();
    t.bytes.assign(c.buffer.begin(), c.buffer.begin() + length);
    // Its replay runs our own commands again: the recording's seals go with
    // the copy.
    t.hostCommands = prism::gx::fifo::sealed_commands(c.buffer.data(), static_cast<u32>(length));
    // The sizes have to be read before the moves below, which empty the vectors.
    g_lastCalls = c.gxCalls.size();
    // Shared, because replay ring entries hold the log too and may outlive the tape.
    t.gxCalls = std::make_shared<const GxCallLog>(std::move(c.gxCalls));
    c.gxCalls.clear();
    g_lastRecords = c.records.size();
    g_lastDraws = c.drawKeys.size();
    // Limits each group's end to the record count, and must run before the records are moved out.
    // The comparison is unsigned, so an end of -1 becomes 0xFFFFFFFF and is cut to the count: such
    // a group runs to the last record.
    for (TextGroup& g : c.textGroups)
        g.end = static_cast<s32>(std::min<u32>(static_cast<u32>(g.end), static_cast<u32>(c.records.size())));
    t.records = std::move(c.records);
    t.drawKeys = std::move(c.drawKeys);
    t.drawScopeKeys = std::move(c.drawScopeKeys);
    t.drawRanges = std::move(c.drawRanges);
    t.drawShadowPass = std::move(c.drawShadowPass);
    t.drawPoints = std::move(c.drawPoints);
    t.listDraws = std::move(c.listDraws);
    t.drawSlots = std::move(c.drawSlots);
    t.views = std::move(c.views);
    t.viewKeys = std::move(c.viewKeys);
    t.shadowView = c.shadowView;
    t.beamBlocks = std::move(c.beamBlocks);
    t.beamKeys = std::move(c.beamKeys);
    t.textGroups = std::move(c.textGroups);
    t.groupClips = std::move(c.groupClips);
    t.points = std::move(c.points);
    t.arrays = std::move(arrays.copies);
    t.arrayTrust = std::move(arrays.trust);
    t.arrayBytes = arrays.bytes;
    t.arrayRecords = std::move(arrays.records);
    t.textures = std::move(textures);
    t.textureBytes = textureBytes;
    t.arraysMicros = arraysMicros;
    if (trackLog().isOpen()) {
        if (g_poseReader) t.playerPose = g_poseReader();
        const float* v = t.playerPose.values;
        trackLog().printf("HT %llu f%u %d %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f\n",
                          static_cast<unsigned long long>(t.sequence), t.gameFrame, t.playerPose.valid ? 1 : 0, v[0],
                          v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    }
    t.copyMicros = elapsedMicros(stamp);
    // Sets dumpFrame, which the tapeSummary condition below tests, so it has to come first.
    findDumpCopy(t, c, length);
    c.copyMarkOffset = -1;

    if (g_last) {
        pairTapes(*g_last, t);
        // Jerk needs three tapes in an unbroken chain: this one paired with the last, and the last
        // with the one before it.
        if (judderLog().isOpen() && g_beforeLast && g_last->pairedWith == g_beforeLast.get() &&
            t.pairedWith == g_last.get()) {
            s64 jerkStamp = steadyNanos();
            logJerk(*g_beforeLast, *g_last, t);
            t.identityMicros = elapsedMicros(jerkStamp);
        }
        if (tagLog().isOpen() && switches().tagLogFrames.contains(t.dumpFrame)) tapeSummary(t);
    }
    t.captureTime = steadyNanos();
    t.closeMicros = static_cast<u32>((t.captureTime - t0) / 1000);
    interpJudderLog().printf("T %llu %u %.1f %u %u %u\n", static_cast<unsigned long long>(t.sequence), t.retraces,
                             static_cast<double>(t.captureTime - interpJudderBase()) / 1000.0, t.closeMicros, t.cut,
                             detail::copyDispCount());
    g_beforeLast = std::move(g_last);
    g_last = tape;

    // What leaves the publication is freed after the lock is released.
    std::vector<TapeRef> dropped;
    {
        std::lock_guard<std::mutex> lock(g_tapeMutex);
        Publication& p = g_published;
        // A tape leaving previous is usually still in history, so several handles can refer to one
        // tape. The limits count handles, not distinct tapes.
        if (p.previous) p.retired.push_back(std::move(p.previous));
        while (p.retired.size() > kRetiredKept) {
            dropped.push_back(std::move(p.retired.front()));
            p.retired.pop_front();
        }
        p.previous = std::move(p.newest);
        p.newest = tape;
        p.history.push_back(tape);
        // The ninth entry pushes the oldest into retired after the trim above, so retired may hold
        // one more than kRetiredKept until the next publication.
        while (p.history.size() > kHistorySize) {
            p.retired.push_back(std::move(p.history.front()));
            p.history.pop_front();
        }
    }
    // Frees the tapes here, after the unlock and before a possible test wait, which would
    // otherwise keep them alive for its whole length.
    dropped.clear();
    if (switches().test) waitForTestPresents();
}

// Resetting the stamp lets calls be chained: in endTape the first gives the array and texture
// time, the next the copy time, with no gap between them.
u32 elapsedMicros(s64& stamp) {
    const s64 now = steadyNanos();
    const u32 us = static_cast<u32>((now - stamp) / 1000);
    stamp = now;
    return us;
}

bool drawsLogActive() { return capturing() && switches().draws.contains(detail::currentGameFrame()); }

void logDrawCaller(const char* caller) {
    if (drawsLogActive()) logf("[draws] caller %s", caller);
}

void drawsLogf(const char* fmt, ...) {
    if (!drawsLogActive()) return;
    // Longer text is cut to 511 characters by vsnprintf.
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    logf("[draws] %s", text);
}

// ---- publication ------------------------------------------------------------------

void trimRetired(Publication& p) {
    while (p.retired.size() > kRetiredKept) p.retired.pop_front();
}

// fn must not call newestTape, retirePublished or withPublication itself: the mutex isn't
// recursive and the thread would block on itself.
void withPublication(const std::function<void(Publication&)>& fn) {
    std::lock_guard<std::mutex> lock(g_tapeMutex);
    fn(g_published);
}

TapeRef newestTape() {
    std::lock_guard<std::mutex> lock(g_tapeMutex);
    return g_published.newest;
}

void retirePublished() {
    // Declared outside the locked block, so the handles moved into it are released only after the
    // mutex is free.
    Publication old;
    {
        std::lock_guard<std::mutex> lock(g_tapeMutex);
        Publication& p = g_published;
        if (p.previous) p.retired.push_back(std::move(p.previous));
        if (p.newest) p.retired.push_back(std::move(p.newest));
        // History goes in last and trimming takes from the front, so with a full history of 8 the
        // six newest tapes are what remains.
        for (TapeRef& t : p.history) p.retired.push_back(std::move(t));
        p.history.clear();
        while (p.retired.size() > kRetiredKept) {
            old.retired.push_back(std::move(p.retired.front()));
            p.retired.pop_front();
        }
    }
}

// ---- replay ring ----------------------------------------------------------------------

u64 beginReplayRingEntry(u64 counter, u32 size, const Tape& tape) {
    // Declared before the lock and so destroyed after it: the old entry's call log is freed with
    // the mutex already released.
    ReplayRingEntry released;
    std::lock_guard<std::mutex> lock(g_ringMutex);
    ReplayRingEntry& e = g_ring[counter % kReplayRingSize];
    released = std::move(e);
    // The position must be taken before any byte of the replay is written, or
    // describeReplayPosition would compute wrong offsets.
    e.start = prism_fifo_stream_position();
    e.size = size;
    e.sequence = tape.sequence;
    e.gameFrame = tape.gameFrame;
    e.calls = tape.gxCalls;
    return e.start;
}

std::string describeReplayPosition(u64 position) {
    ReplayRingEntry hit;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(g_ringMutex);
        for (const ReplayRingEntry& e : g_ring) {
            // The end is exclusive: start 1000 and size 200 cover 1000 to 1199. Copying the entry
            // also shares its call log, which stays alive even if the slot is reused after the
            // unlock.
            if (e.size > 0 && e.start <= position && position < e.start + e.size) {
                hit = e;
                found = true;
            }
        }
    }
    if (!found) return {};
    const u32 at = static_cast<u32>(position - hit.start);
    char head[160];
    std::snprintf(head, sizeof head, "in the replay of game frame %u (tape %llu) at offset %u of %u", hit.gameFrame,
                  static_cast<unsigned long long>(hit.sequence), at, hit.size);
    std::string text = head;
    if (!hit.calls) return text;
    const GxCallLog& log = *hit.calls;
    // Finds the first mark beyond the offset, so a call exactly at it counts as before. With marks
    // at 10, 40, 40 and 90 and offset 50, it stops at 90 and the loop prints distances 10, 10 and
    // 40, nearest first.
    const auto after =
        std::upper_bound(log.begin(), log.end(), at, [](u32 offset, const GxCallMark& m) { return offset < m.offset; });
    if (after == log.begin()) return text;
    text += "; GX calls before it (bytes before the bad one): ";
    auto it = after;
    for (int n = 0; n < 4 && it != log.begin(); ++n) {
        --it;
        char part[32];
        std::snprintf(part, sizeof part, "%s-%u B: ", n ? "; " : "", at - it->offset);
        text += part;
        text += describeAddress(it->caller);
    }
    return text;
}

// ---- test mode ------------------------------------------------------------------------

void noteTestPresent() { g_testStamp.store(steadyNanos()); }

void releaseTestWait() {
    {
        std::lock_guard<std::mutex> lock(g_testMutex);
        g_testWaiting = false;
    }
    g_testCv.notify_all();
}

bool testWaiting() {
    std::lock_guard<std::mutex> lock(g_testMutex);
    return g_testWaiting;
}

void setPlayerPoseReader(PlayerPose (*reader)()) { g_poseReader = reader; }

namespace detail {

// Keeps the allocated buffer, the join generation and installed readers; a running recording is
// ended first because the FIFO would otherwise go on writing into the buffer.
void resetCaptureForTest() {
    Capture& c = g_capture;
    if (c.on && !c.suspended) prism_fifo_end_recording();
    c.on = c.open = c.suspended = c.overflowed = false;
    c.base = 0;
    emptyTables(c);
    resetTagsForTest();
    resetDrawOpenerForTest();
    resetArraysForTest();
    resetTexturesForTest();
    g_sequence = 0;
    g_droppedLogged = g_overflowLogged = g_openScopesLogged = false;
    g_joinMessages = 0;
    g_last.reset();
    g_beforeLast.reset();
    {
        std::lock_guard<std::mutex> lock(g_tapeMutex);
        g_published = Publication{};
    }
    {
        std::lock_guard<std::mutex> lock(g_ringMutex);
        for (ReplayRingEntry& e : g_ring) e = ReplayRingEntry{};
    }
}

TapeRef lastTape() { return g_last; }
TapeRef beforeLastTape() { return g_beforeLast; }

}  // namespace detail

}  // namespace recomp::interp
