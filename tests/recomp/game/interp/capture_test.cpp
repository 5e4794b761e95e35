// Tape capture and hand-over: what a closed frame becomes, the publication
// and its trimming, the size limits, display lists inside a frame, other
// guest threads joining, the replay ring's fault texts, and the main thread
// reading while the game thread publishes.
#include <atomic>
#include <chrono>
#include <cmath>
#include <semaphore>
#include <thread>

#include "prism/gx/extension.h"
#include "src/recomp/game/interp/present.h"
#include "src/recomp/game/interp/replay.h"
#include "src/recomp/game/interp/replay_hooks.h"
#include "tests/recomp/game/interp/capture_fixture.h"

namespace {

using namespace interp_test;

// Adds to the capture fixture a minimal one-object frame and a way to compare tape queues by
// sequence number. The base SetUp resets the capture before each test, so sequence numbers start
// again at 1 and the tests can name tapes by number.
class Tapes : public Capture {
protected:
    // A frame of one scoped object.
    ip::TapeRef simpleFrame(u32 retraces = 2) {
        ip::beginTape();
        drawScoped(0, 0x80005100, 10);
        endFrame(retraces);
        return ip::detail::lastTape();
    }
    // A null reference becomes 0, a number no tape carries here because the first one is 1, so an
    // empty entry shows up in a failed comparison instead of crashing.
    std::vector<u64> sequences(const std::deque<ip::TapeRef>& q) {
        std::vector<u64> s;
        for (const ip::TapeRef& t : q) s.push_back(t ? t->sequence : 0);
        return s;
    }
};

TEST_F(Tapes, TheFirstTapeStandsAloneAndTheNextPairsWithIt) {
    // Declarators in one declaration are evaluated left to right, so a is closed before b begins.
    // Holding both references keeps a alive, which the address comparison with pairedWith relies
    // on.
    const ip::TapeRef a = simpleFrame(2), b = simpleFrame(4);
    EXPECT_EQ(a->sequence, 1u);
    EXPECT_EQ(a->pairedWith, nullptr);
    EXPECT_TRUE(a->partners.empty());
    EXPECT_EQ(b->sequence, 2u);
    EXPECT_EQ(b->pairedWith, a.get());
    EXPECT_EQ(b->retraces, 4u);
    EXPECT_EQ(b->gameFrame, 1u);
    EXPECT_GT(b->captureTime, a->captureTime);
    EXPECT_EQ(b->bytes.size() % 32, 0u) << "padded like every recording";
    EXPECT_EQ(b->partners.size(), b->records.size());
    EXPECT_EQ(b->recordMotion.size(), b->records.size());
    // NaN never compares equal, even to itself, so this entry has to be tested with isnan, while
    // the step's marker of -1 can be compared directly.
    EXPECT_TRUE(std::isnan(b->recordMotion[0][0]));
    EXPECT_EQ(b->recordStep[0], -1.0f);
    EXPECT_EQ(ip::newestTape(), b);
}

// A tape can sit in history and retired at once: it retires as soon as it stops being previous,
// and is retired again when history pushes it out. Publishing tape 9 retires 7 and then moves 1
// out of history; the earlier entry for 1 is trimmed from the front, which leaves 2 to 7 followed
// by 1.
TEST_F(Tapes, PublicationKeepsEightInHistoryAndTrimsRetired) {
    struct After {
        u64 n, previous;
        std::vector<u64> history, retired;
    };
    // Each tape retires the previous one; history moves its oldest out once
    // it would hold nine.
    const After table[] = {
        {1, 0, {1}, {}},
        {2, 1, {1, 2}, {}},
        {3, 2, {1, 2, 3}, {1}},
        {8, 7, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6}},
        {9, 8, {2, 3, 4, 5, 6, 7, 8, 9}, {2, 3, 4, 5, 6, 7, 1}},
        {10, 9, {3, 4, 5, 6, 7, 8, 9, 10}, {4, 5, 6, 7, 1, 8, 2}},
        {12, 11, {5, 6, 7, 8, 9, 10, 11, 12}, {1, 8, 2, 9, 3, 10, 4}},
    };
    // Carried across the rows, which must therefore stay in rising order of n: the last row adds
    // tapes 11 and 12 to the state the row for 10 left behind.
    u64 made = 0;
    for (const After& want : table) {
        while (made < want.n) {
            simpleFrame();
            ++made;
        }
        ip::withPublication([&](ip::Publication& p) {
            EXPECT_EQ(p.newest->sequence, want.n);
            EXPECT_EQ(p.previous ? p.previous->sequence : 0u, want.previous) << want.n;
            EXPECT_EQ(sequences(p.history), want.history) << want.n;
            EXPECT_EQ(sequences(p.retired), want.retired) << want.n;
        });
    }
    // Switching interpolation off retires everything held for presentation.
    ip::reset();
    // The retired list ends as the last six tapes of the old history, in order. History held 5 to
    // 12, so 5, 6 and the earlier retired entries are trimmed away, and 11 and 12 appear once
    // although they were also previous and newest.
    ip::withPublication([&](ip::Publication& p) {
        EXPECT_FALSE(p.newest);
        EXPECT_FALSE(p.previous);
        EXPECT_TRUE(p.history.empty());
        EXPECT_EQ(sequences(p.retired), (std::vector<u64>{7, 8, 9, 10, 11, 12}));
    });
    // The game thread's own pair is kept: the next tape pairs with the last one.
    const ip::TapeRef next = simpleFrame();
    // The publication is empty by now, so this partner can only come from the references the game
    // thread keeps for itself.
    EXPECT_EQ(next->pairedWith, ip::detail::beforeLastTape().get());
    EXPECT_EQ(next->pairedWith->sequence, 12u);
}

// Built on first use and shared by every call, as the buffer is as large as a whole tape. The 32
// extra bytes keep the largest request, kTapeCapacity + 1, inside the vector.
std::vector<u8>& filler() {
    static std::vector<u8> zeros(ip::kTapeCapacity + 32, 0);
    return zeros;
}

TEST_F(Tapes, FramesAtTheSizeLimitAreDroppedOnceLoggedAndTheRestStaysPublished) {
    const ip::TapeRef kept = simpleFrame();
    // Makes a frame of raw bytes with no GX calls, so its size is set by the argument. Only the
    // log lines written while the frame closes are returned.
    auto sized = [&](u32 bytes) {
        ip::beginTape();
        prism::gx::fifo::append(filler().data(), bytes);
        return logged([&] { endFrame(1); });
    };
    std::string out = sized(ip::kTapeDropSize);
    EXPECT_NE(out.find("[interp] frame larger than 64 MiB; dropped"), std::string::npos) << out;
    EXPECT_EQ(ip::newestTape(), kept);
    // One byte less pads to the same 32-byte multiple: dropped, not logged again.
    EXPECT_EQ(sized(ip::kTapeDropSize - 1).find("dropped"), std::string::npos);
    EXPECT_EQ(ip::newestTape(), kept);
    // A whole padding unit less is published, with exactly its bytes.
    EXPECT_EQ(sized(ip::kTapeDropSize - 32), "");
    const ip::TapeRef big = ip::newestTape();
    ASSERT_NE(big, kept);
    EXPECT_EQ(big->bytes.size(), ip::kTapeDropSize - 32);
    // Dropped frames leave no gap in the pairing: the partner is the last tape that was published,
    // not the last frame that was attempted.
    EXPECT_EQ(big->pairedWith, kept.get());
    // More than the buffer holds: the recording overflows and the frame is
    // dropped, never published short.
    out = sized(ip::kTapeCapacity + 1);
    EXPECT_NE(out.find("[interp] frame overflowed the 64 MiB tape buffer; dropped"), std::string::npos) << out;
    EXPECT_EQ(ip::newestTape(), big);
    // A frame after the drops is captured as usual.
    const ip::TapeRef after = simpleFrame();
    // The overflowed frame between these two took no sequence number, and the equal record count
    // below shows that it left no records behind for the next frame.
    EXPECT_EQ(after->sequence, big->sequence + 1);
    EXPECT_EQ(after->records.size(), kept->records.size());
}

TEST_F(Tapes, TheFrameDumpTargetIsFoundWithinSixtyFourBytesOfItsMark) {
    const u64 target = 0x00007F12345678A0ull;
    // Writes `distance` filler bytes, the target's eight bytes and 40 more after the mark, then
    // closes the frame. The tail keeps the target well inside the tape, so a miss comes from the
    // search limit and not from the data running out.
    auto withTargetAt = [&](u32 distance) {
        ip::beginTape();
        const s64 mark = ip::tapeOffset();
        // 0xCD occurs in no byte of the target, so the filler cannot produce a match of its own.
        std::vector<u8> bytes(distance + 8 + 40, 0xCD);
        // Most significant byte first, as in the GX stream: i = 0 takes the top byte with a shift
        // of 56, and i = 7 takes the lowest, 0xA0, with a shift of 0.
        for (int i = 0; i < 8; ++i) bytes[distance + i] = static_cast<u8>(target >> (56 - 8 * i));
        prism::gx::fifo::append(bytes.data(), static_cast<u32>(bytes.size()));
        ip::markCopyDisp(mark, target, 77);
        endFrame(1);
        return std::pair<ip::TapeRef, s64>{ip::detail::lastTape(), mark};
    };
    // The whole target has to fit in the 64 bytes: at distance 56 it ends at exactly 56 + 8 = 64,
    // while at 57 it would end at 65 and is not found.
    const auto [found, mark] = withTargetAt(56);
    EXPECT_EQ(found->dumpCopyOffset, static_cast<u32>(mark + 56));
    EXPECT_EQ(found->dumpFrame, 77u);
    EXPECT_EQ(withTargetAt(57).first->dumpCopyOffset, ip::kNoDumpCopy);
    // The mark is per frame.
    EXPECT_EQ(simpleFrame()->dumpCopyOffset, ip::kNoDumpCopy);
    EXPECT_EQ(ip::detail::lastTape()->dumpFrame, 0u);
}

TEST_F(Tapes, RecordsAfterTheLastDrawBelongToTheClosingRow) {
    ip::beginTape();
    drawScoped(0, 0x80005100, 10);
    ip::pushTagScope(3, kObjects, 1, 0);
    // A matrix load with no GXBegin after it, so there is no later draw for its record to belong
    // to.
    call("GXLoadPosMtxImm", 0x80005400, {kMatrices, 3});
    ip::popTagScope();
    endFrame(1);
    const ip::TapeRef t = ip::detail::lastTape();
    ASSERT_EQ(t->drawKeys.size(), 2u);
    EXPECT_EQ(t->records.back().kind, ip::kKindDraw) << "the last draw's vertices, made at the close";
    // The draw's own record is appended when the frame closes, after this load was recorded, which
    // puts the load second from the end. Its draw index of 1 names the closing row, since the
    // object's draw is 0.
    const ip::MatrixRecord& late = t->records[t->records.size() - 2];
    EXPECT_EQ(late.site, 0x80005400u);
    EXPECT_EQ(late.drawIndex, 1);
    EXPECT_EQ(t->drawRanges[1].start, -1) << "the closing row has no bytes of its own";
    // The draw ended where the next GX call began.
    EXPECT_GT(t->drawRanges[0].end, t->drawRanges[0].start);
    // dataOffset points at the matrix words, which follow a five-byte header: the opcode, a
    // two-byte length and a two-byte address. Taking off 5 gives the start of the load command,
    // where the draw must end.
    EXPECT_EQ(t->drawRanges[0].end, static_cast<s32>(late.dataOffset) - 5);
}

TEST_F(Tapes, ADisplayListBuiltInsideAFrameStaysOutOfTheTape) {
    ip::beginTape();
    ip::pushTagScope(3, kObjects, 1, 0);
    call("GXLoadPosMtxImm", 0x80005500, {kMatrices, 0});
    const u32 list = 0x80140000;
    call("GXBeginDisplayList", 0x80005504, {list, 0x100});
    // While the list is open, GX bytes go to its buffer. Capture is suspended and there is no tape
    // position to report, hence -1.
    EXPECT_FALSE(ip::capturing());
    EXPECT_EQ(ip::tapeOffset(), -1);
    wr32(kColours, 0xA1B2C3D4);
    call("GXSetTevColor", 0x80005508, {2, kColours});
    const u32 size = call("GXEndDisplayList", 0x8000550C);
    EXPECT_TRUE(ip::capturing());
    EXPECT_GT(size, 0u);
    // This load follows the list, so its record shows whether the list's bytes were wrongly
    // counted in tape offsets; if they were, dataOffset would miss the load's header in the checks
    // below.
    call("GXLoadPosMtxImm", 0x80005510, {kMatrices + 48, 3});
    ip::popTagScope();
    endFrame(1);
    const ip::TapeRef t = ip::detail::lastTape();
    // No TEV colour in the tape; both matrix records point at their loads.
    u32 positions = 0;
    for (const ip::MatrixRecord& r : t->records) {
        EXPECT_NE(r.kind, ip::kKindColor);
        if (r.kind != ip::kKindPosition) continue;
        ++positions;
        EXPECT_EQ(t->bytes[r.dataOffset - 5], 0x10);
        // The byte before the data is the low half of the matrix memory address, four words per
        // slot number: slot 0 gives 0x00 and slot 3 gives 0x0C.
        EXPECT_EQ(t->bytes[r.dataOffset - 1], r.slot * 4);
    }
    EXPECT_EQ(positions, 2u);
    // Looks for the colour register write the list contains: opcode 0x61, register 0xE4 for colour
    // 2, and the red byte 0xA1 last. The bound keeps all five bytes of the pattern inside the
    // tape.
    for (size_t i = 0; i + 4 < t->bytes.size(); ++i)
        ASSERT_FALSE(t->bytes[i] == 0x61 && t->bytes[i + 1] == 0xE4 && t->bytes[i + 4] == 0xA1) << i;
    // The list's own buffer holds it.
    EXPECT_EQ(rd8(list), 0x61);
}

TEST_F(Tapes, AnOpenEndedDrawIsSizedInTheTapeWhenItCloses) {
    ip::beginTape();
    // The count 0xFFFF marks a draw whose vertex count is not known yet, so its size can only be
    // filled in after the vertices have been written.
    call("GXBegin", 0x80005800, {0x90, 0, 0xFFFF});
    for (int v = 0; v < 3; ++v) {
        // Each vertex is three position floats and one colour word, 16 bytes under the layout the
        // fixture sets up, so three vertices make the 48 bytes expected below.
        for (u32 w : {bits32(1), bits32(2), bits32(3), 0x11223344u}) gx::pipeWriteBody(w, 4);
    }
    // The next GX call ends the open draw, and that is when the size is written back into the
    // tape.
    call("GXSetCullMode", 0x80005804, {0});
    endFrame(1);
    const std::vector<u8>& b = ip::detail::lastTape()->bytes;
    bool found = false;
    // A sized draw has an eight-byte head, four bytes of command and primitive and a four-byte
    // big-endian size, followed by the vertices. The bound leaves room for 8 + 48 bytes, so the
    // reads in the body stay inside the tape.
    for (size_t i = 0; i + 8 + 48 <= b.size() && !found; ++i) {
        if (b[i] != 0x50 || b[i + 1] != 0x00 || b[i + 2] != 0x40 || b[i + 3] != 0x90) continue;
        found = true;
        EXPECT_EQ((u32{b[i + 4]} << 24 | u32{b[i + 5]} << 16 | u32{b[i + 6]} << 8 | b[i + 7]), 48u);
        // The last byte of the last colour word, 0x11223344, which shows that the vertex data sits
        // directly behind the head and is complete.
        EXPECT_EQ(b[i + 8 + 47], 0x44);
    }
    EXPECT_TRUE(found) << "a sized draw of 48 bytes";
    EXPECT_FALSE(ip::patchTape(-1, 0));
    EXPECT_FALSE(ip::patchTape(0, 0)) << "not capturing";
}

// Each host thread has its own copy, so a single hook can answer with a different guest thread for
// each caller. A thread that never sets it counts as the fixture's thread, 0x80400000.
thread_local u32 t_thread = 0;
u32 threadAddress() { return t_thread ? t_thread : 0x80400000; }

TEST_F(Tapes, AnotherGuestThreadJoinsTheCaptureAndIsLoggedOnce) {
    SchedHooks hooks;
    hooks.currentThreadAddress = [] { return threadAddress(); };
    setSchedHooks(hooks);
    wr32(kColours, 0x01020304);
    // One guest thread of its own that makes a GX call in each frame.
    std::binary_semaphore go{0}, done{0};
    bool stop = false;
    std::thread other([&] {
        t_thread = 0x80500000;
        for (;;) {
            go.acquire();
            if (stop) return;
            // The thread needs registers of its own, since the fixture's context belongs to the
            // test thread.
            Ctx c2;
            c2.r[1] = kStack;
            c2.r[3] = 1;
            c2.r[4] = kColours;
            c2.lr = 0x80005700;
            th::hle("GXSetTevColor", c2);
            done.release();
        }
    });
    std::string out;
    // The first frame makes the thread join, and the second shows that it is still captured
    // without being announced again. The output of both frames is collected in `out`.
    for (int frame = 0; frame < 2; ++frame) {
        ip::beginTape();
        call("GXLoadPosMtxImm", 0x80005600, {kMatrices, 0});
        out += logged([&] {
            go.release();
            done.acquire();
        });
        endFrame(1);
    }
    stop = true;
    go.release();
    other.join();
    EXPECT_NE(out.find("[interp] guest thread 80500000 joins the frame capture (GX calls outside the drawing thread)"),
              std::string::npos)
        << out;
    // The first and last matches coincide only when the word occurs once. Both would also agree if
    // it were absent, which the check above rules out.
    EXPECT_EQ(out.find("joins"), out.rfind("joins")) << "logged once: it stays joined";
    const ip::TapeRef t = ip::detail::lastTape();
    u32 tev = 0;
    for (const ip::MatrixRecord& r : t->records)
        if (r.kind == ip::kKindColor && r.stride == ip::kColorTev) ++tev;
    // One GXSetTevColor call writes two registers, red with alpha and blue with green, so a single
    // call leaves two records.
    EXPECT_EQ(tev, 2u) << "the other thread's colour registers are recorded (untagged: no scope)";
    bool found = false;
    // Colour 1 uses registers 0xE2 and 0xE3. The second ends in the blue byte, which is 0x03 in
    // 0x01020304.
    for (size_t i = 0; i + 4 < t->bytes.size() && !found; ++i)
        found = t->bytes[i] == 0x61 && t->bytes[i + 1] == 0xE3 && t->bytes[i + 4] == 0x03;
    EXPECT_TRUE(found) << "the other thread's colour is in the tape";
    // Its call is in the tape's call log with its caller.
    bool logged700 = false;
    for (const ip::GxCallMark& m : *t->gxCalls) logged700 = logged700 || m.caller == 0x80005700;
    EXPECT_TRUE(logged700);
}

TEST_F(Tapes, TheCallLogListsEveryGxCallInTapeOrder) {
    ip::beginTape();
    drawScoped(0, 0x80005100, 10);
    drawScoped(1, 0x80005200, 20);
    endFrame(1);
    const ip::TapeRef t = ip::detail::lastTape();
    std::vector<u32> callers;
    u32 last = 0;
    for (const ip::GxCallMark& m : *t->gxCalls) {
        // Equal offsets are accepted, since two calls with no tape bytes between them are still in
        // order.
        EXPECT_GE(m.offset, last);
        last = m.offset;
        callers.push_back(m.caller);
    }
    // Each object makes three GX calls, at its site and at 4 and 8 bytes past it. Vertex writes
    // through the pipe are not calls and leave no mark.
    EXPECT_EQ(callers, (std::vector<u32>{0x80005100, 0x80005104, 0x80005108, 0x80005200, 0x80005204, 0x80005208}));
    EXPECT_LE(last, t->bytes.size());
}

TEST_F(Tapes, AFaultInAReplayIsDescribedWithTheGxCallsBeforeIt) {
    ip::beginTape();
    drawScoped(0, 0x80005100, 10);
    drawScoped(1, 0x80005200, 20);
    endFrame(6);
    const ip::TapeRef t = ip::detail::lastTape();
    const std::vector<ip::GxCallMark>& calls = *t->gxCalls;
    ASSERT_EQ(calls.size(), 6u);
    const u32 size = static_cast<u32>(t->bytes.size());
    // The returned value is the replay position of the tape's first byte, so adding a tape offset
    // to it gives the position a fault would report.
    const u64 start = ip::beginReplayRingEntry(0, size, *t);
    // A fault just after the fourth call's first byte.
    const u32 at = calls[3].offset + 2;
    const std::string text = ip::describeReplayPosition(start + at);
    char want[400];
    // Calls are listed newest first, each with its distance back from the fault. The fourth call
    // is 2 bytes back, and the fifth and sixth are missing because they lie after the fault.
    std::snprintf(want, sizeof want,
                  "in the replay of game frame 1 (tape 1) at offset %u of %u; GX calls before it (bytes before the bad "
                  "one): -2 B: 80005200; -%u B: 80005108; -%u B: 80005104; -%u B: 80005100",
                  at, size, at - calls[2].offset, at - calls[1].offset, at - calls[0].offset);
    EXPECT_EQ(text, want);
    // The entry covers its start up to but not including start + size, so the first position past
    // the end has no description.
    EXPECT_EQ(ip::describeReplayPosition(start + size), "");
    EXPECT_EQ(ip::describeReplayPosition(start - 1), "") << "before the replay";
    // Before the first call: only the head.
    EXPECT_EQ(ip::describeReplayPosition(start),
              "in the replay of game frame 1 (tape 1) at offset 0 of " + std::to_string(size) +
                  (calls[0].offset == 0 ? "; GX calls before it (bytes before the bad one): -0 B: 80005100" : ""));
    // A position inside two entries is described from the higher-numbered one.
    const ip::TapeRef u = simpleFrame();
    // Entries 4 and 5 hold u, which is tape 2, and entry 3 holds t, which is tape 1. Naming tape 2
    // therefore shows that entry 3 did not win, although it was registered after 5.
    ip::beginReplayRingEntry(5, size, *u);
    ip::beginReplayRingEntry(3, size, *t);
    EXPECT_NE(ip::describeReplayPosition(ip::beginReplayRingEntry(4, size, *u) + 1).find("(tape 2)"),
              std::string::npos);
    // Sixteen replays later the first entry's call log is released.
    const long before = t->gxCalls.use_count();
    for (u64 k = 16; k < 32; ++k) ip::beginReplayRingEntry(k, 8, *u);
    EXPECT_EQ(t->gxCalls.use_count(), before - 2) << "entries 0 and 3 let it go";
}

TEST_F(Tapes, TheTestModeWaitGivesUpWithoutTestPresentsAndEndsWhenReleased) {
    ip::Switches s;
    s.test = 1;
    ip::detail::setSwitchesForTest(s);
    auto t0 = std::chrono::steady_clock::now();
    simpleFrame();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2)) << "no test present: no wait";
    EXPECT_FALSE(ip::testWaiting());
    std::atomic<bool> stop{false};
    // Stands in for the presenting thread: it keeps announcing test presents, and after 300 ms
    // releases the wait once the game thread is really in it.
    std::thread presenter([&] {
        const auto began = std::chrono::steady_clock::now();
        while (!stop.load()) {
            ip::noteTestPresent();
            if (std::chrono::steady_clock::now() - began > std::chrono::milliseconds(300) && ip::testWaiting())
                ip::releaseTestWait();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // Announced here as well, so that the frame below waits even if the presenter thread has not
    // run yet.
    ip::noteTestPresent();
    t0 = std::chrono::steady_clock::now();
    simpleFrame();
    const auto waited = std::chrono::steady_clock::now() - t0;
    stop = true;
    presenter.join();
    // The bound is below the presenter's 300 ms because its clock may start a little before t0,
    // which makes the measured wait shorter.
    EXPECT_GE(waited, std::chrono::milliseconds(250)) << "held until released";
    EXPECT_LT(waited, std::chrono::seconds(10));
    EXPECT_FALSE(ip::testWaiting());
}

TEST_F(Tapes, TheMainThreadReadsWhileTheGameThreadPublishes) {
    std::atomic<bool> done{false};
    std::atomic<u64> seen{0};
    std::thread reader([&] {
        u64 last = 0;
        // Reads until the game thread is done and at least one tape was seen.
        while (!done.load() || seen.load() == 0) {
            // References are copied out under the publication's lock and keep the tapes alive
            // after it is released, even if the game thread retires and trims them meanwhile.
            ip::TapeRef newest;
            std::vector<ip::TapeRef> history;
            ip::withPublication([&](ip::Publication& p) {
                newest = p.newest;
                history.assign(p.history.begin(), p.history.end());
                EXPECT_LE(p.history.size(), ip::kHistorySize);
                EXPECT_LE(p.retired.size(), ip::kRetiredKept + 1);
            });
            if (!newest) continue;
            // The reader may see the same tape twice or skip some, so the sequence must only never
            // go back. Within one history copy the numbers must follow each other without a gap.
            EXPECT_GE(newest->sequence, last);
            last = newest->sequence;
            for (size_t i = 1; i < history.size(); ++i) EXPECT_EQ(history[i]->sequence, history[i - 1]->sequence + 1);
            // Published tapes are read without the lock.
            u64 sum = 0;
            // Reads every byte of the published tape while the game thread records others. A tape
            // with a draw has non-zero opcodes, so its sum is non-zero and `seen` goes up by one.
            for (u8 v : newest->bytes) sum += v;
            seen += sum != 0;
        }
    });
    // Only this thread uses the fixture's context during the run, since the test thread does
    // nothing but wait in join.
    std::thread game([&] {
        for (int i = 0; i < 300; ++i) {
            ip::beginTape();
            drawScoped(0, 0x80005100, float(i));
            endFrame(static_cast<u32>(2 * i));
        }
    });
    game.join();
    done = true;
    reader.join();
    EXPECT_EQ(ip::newestTape()->sequence, 300u);
    EXPECT_GT(seen.load(), 0u);
}

// The test mode on the game thread's real wait: per game frame one fresh
// dump of the newest tape and N in-between dumps of the pair before it (from
// the third tape on), each job repeated until its dump is written, and the
// game thread held until the last job is done.
struct FakeDumps {
    static inline std::vector<std::string> acquired;
    static inline u32 refusals = 0;  // completions refused before each success
    static inline u32 refused = 0;
    // The name is added before the handle is formed, so the first handle is 0x1001 and each later
    // one is different and non-zero.
    static u64 acquire(const char* name) {
        acquired.push_back(name);
        return 0x1000 + acquired.size();
    }
    // Refuses `refusals` times, then succeeds and starts counting again: with 1 the answers
    // alternate between false and true. The handle is ignored, so the count fits a job only if
    // jobs are completed one at a time.
    static bool complete(u64) {
        if (refused < refusals) {
            ++refused;
            return false;
        }
        refused = 0;
        return true;
    }
};

TEST_F(Tapes, TheTestModeMakesFreshAndInBetweenDumpsPerGameFrame) {
    ip::Switches s;
    s.test = 2;
    ip::detail::setSwitchesForTest(s);
    // The base SetUp does not reset the presenter, the replay or the static dump records, so they
    // are reset here, before the game thread starts.
    ip::detail::resetPresentForTest();
    ip::detail::resetReplayForTest();
    FakeDumps::acquired.clear();
    FakeDumps::refusals = 1;
    ip::installFrameDumps({FakeDumps::acquire, FakeDumps::complete, nullptr});
    const u64 target = 0x00007F0000001000ull;
    // The game thread: four frames, each with its display copy marked.
    std::atomic<int> framesDone{0};
    std::thread game([&] {
        for (int f = 1; f <= 4; ++f) {
            ip::beginTape();
            const s64 mark = ip::tapeOffset();
            // The target sits right at the mark, at distance 0, followed by 24 bytes that bring
            // the block to 32.
            std::vector<u8> bytes(8 + 24, 0);
            for (int i = 0; i < 8; ++i) bytes[i] = static_cast<u8>(target >> (56 - 8 * i));
            prism::gx::fifo::append(bytes.data(), static_cast<u32>(bytes.size()));
            // The frame number given here is the one that appears in the dump names, such as
            // f1_fresh for the first frame.
            ip::markCopyDisp(mark, target, static_cast<u32>(f));
            drawScoped(0, 0x80005100, 10.0f * f);
            endFrame(static_cast<u32>(2 * f));
            framesDone.store(f);
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The game thread is held inside endFrame until its dumps are done, so this loop must keep
    // presenting for it to advance. A count of 4 therefore means that the last frame's dumps are
    // finished too; the deadline ends the loop if progress stops.
    while (framesDone.load() < 4 && std::chrono::steady_clock::now() < deadline) {
        ip::present(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    game.join();
    ip::installFrameDumps({});
    // Frames 1 and 2 give only a fresh dump. Frame 3 adds two in-between dumps named after frame
    // 2, and frame 4 adds two named after frame 3, which makes 4 + 2 * 2 = 8 jobs.
    const std::vector<std::string> want = {"f1_fresh", "f2_fresh", "f3_fresh", "f2_s1",
                                           "f2_s2",    "f4_fresh", "f3_s1",    "f3_s2"};
    EXPECT_EQ(ip::detail::testJobLog(), want);
    // Each job is refused once and so runs twice; a buffer acquired again on the retry would show
    // up here as a repeated name.
    EXPECT_EQ(FakeDumps::acquired, want) << "one buffer per job, kept over its retry";
    ip::detail::resetPresentForTest();
}

}  // namespace
