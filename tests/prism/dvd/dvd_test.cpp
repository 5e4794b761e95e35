// The DVD layer on a real disc image and wit's conversions of it: look-ups,
// the flat table, reads through the read thread, cancellation, overlays.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "prism/base/log_sink.h"
#include "prism/disc/disc.h"
#include "prism/dvd/dvd.h"
#include "tests/prism/dvd/dvd_title.h"
#include "tests/support/result.h"

namespace {

using namespace dvdtest;
namespace dvd = prism::dvd;

// Log lines of the layer, for the warning and error cases.
std::mutex g_log_mutex;
// Lines are kept as "<level> <text>", so a level 2 message starts with "2 ". Access goes through
// g_log_mutex, because the layer may log from its read thread while a test looks at the list.
std::vector<std::string> g_log;
void captureLog(int level, const char*, const char* text, size_t length) {
    // The text comes with a length, so the string is built from both and does not depend on a
    // terminator.
    std::lock_guard<std::mutex> lock(g_log_mutex);
    g_log.push_back(std::to_string(level) + " " + std::string(text, length));
}
// Matches the whole line, level prefix included. A message that has the right text but another
// level does not count.
bool logged(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_log_mutex);
    for (const auto& l : g_log)
        if (l == line) return true;
    return false;
}

// An overlay file whose reads wait for the test, to hold the read thread.
struct Gate {
    // `m` guards both flags. The reading side sets `entered` and the test sets `open`, and each
    // notifies `cv`, so one condition variable serves both directions.
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, open = false;
};
// Gated reads find their gate through this pointer, so it has to point to a live Gate while such a
// read can run. The tests that set it clear it before their local Gate goes away.
Gate* g_gate = nullptr;
struct OverlayData {
    Bytes bytes;
    bool gated = false;
};
// Each open gets its own handle with its own position, while the bytes stay with the test. The
// OverlayData must therefore outlive each handle made from it.
struct OverlayHandle {
    OverlayData* data;
    uint64_t pos = 0;
};
// Counts over the whole test process and is never reset, so a test compares it with a value taken
// earlier, not with a fixed number.
std::atomic<int> g_overlay_closes{0};
void* ovOpen(void* user, uint64_t) { return new OverlayHandle{static_cast<OverlayData*>(user)}; }
void ovClose(void* h) {
    ++g_overlay_closes;
    delete static_cast<OverlayHandle*>(h);
}
int64_t ovRead(void* hp, void* dst, uint64_t len) {
    auto* h = static_cast<OverlayHandle*>(hp);
    // A gated overlay still reads freely when no gate is installed. Both conditions are needed for
    // the read to block.
    if (h->data->gated && g_gate) {
        std::unique_lock<std::mutex> lock(g_gate->m);
        g_gate->entered = true;
        g_gate->cv.notify_all();
        // The predicate handles spurious wake-ups and also a gate that was opened before the wait
        // began. Nothing sets `open` back to false, so later reads through the same gate pass
        // straight on.
        g_gate->cv.wait(lock, [] { return g_gate->open; });
    }
    // Reports the end of the data as 0 bytes. It also protects the subtraction below, which is
    // unsigned and would wrap if a seek had left the position past the end.
    if (h->pos >= h->data->bytes.size()) return 0;
    const uint64_t n = std::min<uint64_t>(len, h->data->bytes.size() - h->pos);
    std::memcpy(dst, h->data->bytes.data() + h->pos, size_t(n));
    h->pos += n;
    return int64_t(n);
}
int64_t ovSeek(void* hp, int64_t off, int whence) {
    auto* h = static_cast<OverlayHandle*>(hp);
    // Accepts only whence 0 with a non-negative offset, which is taken from the start. Positions
    // past the end are allowed here, and ovRead answers them with 0 bytes.
    if (whence != 0 || off < 0) return -1;
    h->pos = uint64_t(off);
    return off;
}
const PrismDvdOverlayCallbacks kOverlayCallbacks{ovOpen, ovClose, ovRead, ovSeek};

class Dvd : public ::testing::Test {
protected:
    // The log callback is installed after the disc is open, so g_log holds what the test body
    // causes and not the lines of opening. If the open fails, the fatal assertion keeps the test
    // body from running.
    void SetUp() override {
        ASSERT_TRUE(dvd::open_disc(images().gcm().c_str()));
        std::lock_guard<std::mutex> lock(g_log_mutex);
        g_log.clear();
        prism::set_log_callback(captureLog);
    }
    void TearDown() override {
        // Overlays of a test point at its own data: forget them.
        prism_dvd_overlay_callbacks(&kOverlayCallbacks);
        // An empty list drops the overlay entries. The callbacks are installed again just before
        // because this call is fatal without them, and a test may have taken them away or never
        // set them.
        prism_dvd_overlay_files(nullptr, 0, nullptr);
        dvd::shutdown();
        prism::set_log_callback(nullptr);
    }
};

// Failure is reported as the single byte 0xEE, so that a comparison with the expected contents
// fails without a separate error path.
Bytes readWhole(const std::string& path) {
    DVDFileInfo fi;
    if (!DVDOpen(path.c_str(), &fi)) return Bytes{0xEE};
    // The spare byte keeps the buffer non-empty, so an empty file still gives the read a real
    // destination pointer. pop_back removes it again once the read has returned the full length.
    Bytes out(fi.length + 1);
    const int32_t n = DVDReadPrio(&fi, out.data(), int32_t(fi.length), 0, 2);
    DVDClose(&fi);
    if (n != int32_t(fi.length)) return Bytes{0xEE};
    out.pop_back();
    return out;
}

// Every path of the table through DVDReadDir, recursively.
void listDir(int32_t entry, const std::string& prefix, std::vector<std::string>& out) {
    // Works in pre-order: a directory is added with a trailing slash before its contents, which
    // makes the result comparable with sortedPreorder(). A failed assertion leaves only the
    // current level of the recursion, and the caller's comparison then shows the gap.
    DVDDir dir;
    ASSERT_EQ(DVDOpenDirByEntry(entry, &dir), 1);
    DVDDirEntry e;
    while (DVDReadDir(&dir, &e)) {
        ASSERT_NE(e.name, nullptr);
        if (e.isDir) {
            out.push_back(prefix + e.name + "/");
            listDir(int32_t(e.entryNum), prefix + e.name + "/", out);
        } else {
            out.push_back(prefix + e.name);
        }
    }
    DVDCloseDir(&dir);
}

TEST_F(Dvd, EveryImageFormatReadsTheSameFiles) {
    for (const auto& [label, path] : convertedImages().all) {
        SCOPED_TRACE(label);
        // Replaces the disc that SetUp opened, without a shutdown in between. The loop therefore
        // also exercises switching from one image to the next.
        ASSERT_TRUE(dvd::open_disc(path.c_str()));
        EXPECT_EQ(DVDGetDriveStatus(), 0);
        for (const auto& f : title().files) EXPECT_TRUE(readWhole("/" + f.path) == f.data) << f.path;
        uint32_t size = 0;
        const uint8_t* dol = dvd::partition_dol(&size);
        ASSERT_NE(dol, nullptr);
        EXPECT_TRUE(Bytes(dol, dol + size) == title().gcm.dol);
        const DVDDiskID* id = DVDGetCurrentDiskID();
        // The id fields are compared with explicit lengths, 4 and 2 characters, so no terminator
        // is expected in them.
        EXPECT_EQ(std::string(id->gameName, 4), "GQVE");
        EXPECT_EQ(std::string(id->company, 2), "01");
        // The code is the four letters packed with the first in the highest byte: G 0x47, Q 0x51,
        // V 0x56, E 0x45.
        EXPECT_EQ(dvd::game_code(), 0x47515645u);
        // Ranges inside a file, across the compressed formats' block edges.
        DVDFileInfo fi;
        ASSERT_EQ(DVDOpen("big.bin", &fi), 1);
        const Bytes& big = *title().file("big.bin");
        // A fixed seed gives the same ranges on each run and for each image format, so a failure
        // in one format can be compared with the others.
        std::mt19937 rng(5);
        for (int i = 0; i < 20; ++i) {
            const uint32_t off = rng() % big.size(), len = rng() % 300000;
            // Eight extra bytes filled with 0xCD follow the request. The byte at index `len` is
            // checked afterwards to catch a write that runs over, for example one rounded up to a
            // larger unit.
            Bytes got(len + 8, 0xCD);
            const int32_t n = DVDReadPrio(&fi, got.data(), int32_t(len), int32_t(off), 2);
            // `off` is below the file size, so the subtraction cannot wrap. A request that runs
            // past the end is expected to return just the bytes up to the end.
            const uint32_t want = std::min<uint32_t>(len, uint32_t(big.size()) - off);
            ASSERT_EQ(n, int32_t(want));
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + want, big.begin() + off));
            EXPECT_EQ(got[len], 0xCD) << "nothing written past the request";
        }
        DVDClose(&fi);
    }
    // The skip comes after the loop so that the checks on the images that do exist have already
    // run.
    if (images().all.size() == 1) GTEST_SKIP() << "wit is not installed: only the GCM was read";
}

TEST_F(Dvd, FlatTableIsSortedAndKeepsTheDiscsEntryNumbers) {
    std::vector<std::string> listed;
    listDir(0, "/", listed);
    EXPECT_EQ(listed, sortedPreorder());

    std::string error;
    // Opens the same image a second time through the disc library, as an independent reference for
    // the entry count and numbers.
    auto disc = test_support::take(prism::disc::Disc::open(images().gcm().string()), error);
    ASSERT_TRUE(disc) << error;
    auto part = test_support::take(disc->open_partition_kind(0), error);
    ASSERT_TRUE(part);
    EXPECT_EQ(dvd::disc_entry_count(), part->entry_count());
    for (const auto& f : title().files) {
        SCOPED_TRACE(f.path);
        const int32_t entry = DVDConvertPathToEntrynum(("/" + f.path).c_str());
        // Sorting changes the order of listing, not the numbers: a file must have the same number
        // here as in the partition's own table. Note that find_file takes the path without the
        // leading slash.
        EXPECT_EQ(uint32_t(entry), part->find_file(f.path));
        char buf[128];
        ASSERT_EQ(DVDEntrynumToPath(entry, buf, sizeof buf), 1);
        EXPECT_EQ(std::string(buf), "/" + f.path);
    }
    EXPECT_EQ(DVDConvertPathToEntrynum("/"), 0);
}

TEST_F(Dvd, PathLookups) {
    const int32_t deep = DVDConvertPathToEntrynum("/data/sub/deep.dat");
    ASSERT_GE(deep, 0);
    struct Case {
        const char* path;
        int32_t want;  // -2: same as deep.dat
    };
    // Dot components, repeated slashes and a slash after a file name are tolerated, but a further
    // component below a file is not found. Matching is case-sensitive and needs the full name, so
    // "deep.da" fails. The empty path gives 0 because the current directory is still the root
    // here.
    const Case cases[] = {
        {"/data/./sub/../sub/deep.dat", -2},
        {"data//sub///deep.dat", -2},
        {"/data/sub/deep.dat/", -2},
        {"/data/sub/deep.dat/more", -1},
        {"/DATA/sub/deep.dat", -1},
        {"/data/Sub/deep.dat", -1},
        {"/data/sub/deep.da", -1},
        {"/nothing", -1},
        {"", 0},
    };
    // The number of deep.dat is known only at run time, so the table holds -2 for it, and that is
    // swapped for the real number here.
    for (const Case& c : cases) EXPECT_EQ(DVDConvertPathToEntrynum(c.path), c.want == -2 ? deep : c.want) << c.path;
    EXPECT_EQ(DVDConvertPathToEntrynum(nullptr), -1);
    // "Data" and "data" are two separate directories on this disc, and upper.bin is found only in
    // the first.
    EXPECT_NE(DVDConvertPathToEntrynum("/Data/upper.bin"), -1);
    EXPECT_EQ(DVDConvertPathToEntrynum("/data/upper.bin"), -1);

    // Relative paths start at the current directory.
    EXPECT_EQ(DVDSetCurrentDir("/data/sub/deep.dat"), 0) << "a file is no directory";
    // The path is given in a loose form, and the text read back below is the normalised one:
    // absolute, single slashes, with a trailing slash.
    ASSERT_EQ(DVDSetCurrentDir("data//sub"), 1);
    char cur[64];
    ASSERT_EQ(DVDGetCurrentDir(cur, sizeof cur), 1);
    EXPECT_STREQ(cur, "/data/sub/");
    EXPECT_EQ(DVDConvertPathToEntrynum("deep.dat"), deep);
    // From /data/sub one ".." reaches /data and two reach the root, so both relative forms must
    // find the same entries as the absolute ones.
    EXPECT_EQ(DVDConvertPathToEntrynum("../b.bin"), DVDConvertPathToEntrynum("/data/b.bin"));
    EXPECT_EQ(DVDConvertPathToEntrynum("/zeta.bin"), DVDConvertPathToEntrynum("../../zeta.bin"));

    // Paths of entries, and buffers that are too small.
    char buf[32];
    const int32_t sub = DVDConvertPathToEntrynum("/data/sub");
    ASSERT_EQ(DVDEntrynumToPath(sub, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "/data/sub/");
    std::memset(buf, 'x', sizeof buf);
    // "/data/sub/" has 10 characters and needs 11 bytes with its terminator. With 10 the call
    // fails but still leaves a terminated, shortened text: 9 characters and the zero at index 9.
    // Index 10 must keep its 'x'.
    EXPECT_EQ(DVDEntrynumToPath(sub, buf, 10), 0) << "capacity equal to the length leaves no room";
    EXPECT_STREQ(buf, "/data/sub");
    EXPECT_EQ(buf[10], 'x');
    EXPECT_EQ(DVDEntrynumToPath(sub, buf, 11), 1);
    // Entry 0 is the root itself. Numbers outside the table also give "/" with success, so a
    // caller cannot tell a bad number from the root by this call.
    for (int32_t bad : {0, -5, 100000}) {
        ASSERT_EQ(DVDEntrynumToPath(bad, buf, sizeof buf), 1);
        EXPECT_STREQ(buf, "/");
    }
    EXPECT_EQ(DVDEntrynumToPath(sub, buf, 0), 0);

    // Directories: open by path, restart, files are refused.
    DVDDir dir;
    EXPECT_EQ(DVDOpenDir("/zeta.bin", &dir), 0);
    ASSERT_EQ(DVDOpenDir("/data", &dir), 1);
    DVDDirEntry e;
    std::vector<std::string> names;
    while (DVDReadDir(&dir, &e)) names.push_back(e.name);
    // Names come in sorted order, and the subdirectory is listed as one entry without being
    // entered.
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.bin", "sub"}));
    DVDRestartDir(&dir);
    ASSERT_EQ(DVDReadDir(&dir, &e), 1);
    EXPECT_STREQ(e.name, "a.txt");
    EXPECT_EQ(DVDReadDir(nullptr, &e), 0);
    // Entry numbers outside the map are refused everywhere.
    DVDFileInfo fi;
    for (int32_t bad : {-1, -100, 1 << 30}) {
        EXPECT_EQ(DVDFastOpen(bad, &fi), 0);
        EXPECT_EQ(DVDOpenDirByEntry(bad, &dir), 0);
    }
    EXPECT_EQ(DVDFastOpen(sub, &fi), 0) << "a directory does not open as a file";
    // The entry is a valid file here, so the refusal comes from the missing file info alone.
    EXPECT_EQ(DVDFastOpen(deep, nullptr), 0);
}

// Waits for async completions.
struct Done {
    std::mutex m;
    std::condition_variable cv;
    // Pairs of result and the block or file the callback received, in order of completion. Tests
    // use that order to see which command finished first.
    std::vector<std::pair<int32_t, void*>> results;
    std::thread::id thread;
    void add(int32_t r, void* who) {
        std::lock_guard<std::mutex> lock(m);
        results.push_back({r, who});
        thread = std::this_thread::get_id();
        cv.notify_all();
    }
    // The limit of 10 seconds turns a completion that never comes into a failed assertion instead
    // of a hanging test run.
    bool waitFor(size_t n) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return results.size() >= n; });
    }
};
// The completion callbacks receive just a result and their block or file, so they reach the test's
// Done through this pointer. It must be set before a command with a callback is started.
Done* g_done = nullptr;
void blockDone(int32_t r, DVDCommandBlock* b) { g_done->add(r, b); }
void fileDone(int32_t r, DVDFileInfo* f) { g_done->add(r, f); }

TEST_F(Dvd, ReadsAndSeeksWithTheirResults) {
    Done done;
    g_done = &done;
    DVDFileInfo fi;
    ASSERT_EQ(DVDOpen("/data/b.bin", &fi), 1);
    EXPECT_EQ(fi.length, 70000u);
    EXPECT_EQ(fi.startAddr, 0u);
    const Bytes& b = *title().file("data/b.bin");
    // Larger than the 70000 byte file, so that after the longest read there is still a filler byte
    // at index 70000 to check.
    Bytes buf(80000, 0xAB);

    struct Case {
        int32_t length, offset, want;
    };
    // Reads are clipped at the end of the file: 100 bytes at 69950 give 70000 - 69950 = 50, and at
    // or past the end the result is 0. A negative length or offset is an error, down to the
    // smallest 32-bit value.
    const Case cases[] = {
        {0, 0, 0},         {100, 0, 100}, {100, 69950, 50}, {100, 70000, 0},
        {100, 900000, 0},  {-1, 0, -1},   {100, -4, -1},    {int32_t(0x80000000u), 0, -1},
        {70000, 0, 70000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + "@" + std::to_string(c.offset));
        std::fill(buf.begin(), buf.end(), 0xAB);
        EXPECT_EQ(DVDReadPrio(&fi, buf.data(), c.length, c.offset, 2), c.want);
        // A read that returns 0 bytes counts as completed normally. The error state belongs to
        // negative results alone.
        EXPECT_EQ(fi.cb.state, c.want < 0 ? kDvdStateError : kDvdStateEnd);
        if (c.want > 0) {
            EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + c.want, b.begin() + c.offset));
        }
        // This is the first byte after what should have been written. For failed and empty reads
        // it is index 0, so the buffer must be untouched from its start.
        EXPECT_EQ(buf[size_t(std::max(c.want, 0))], 0xAB);
    }
    EXPECT_EQ(DVDReadPrio(&fi, nullptr, 10, 0, 2), -1) << "no destination";
    EXPECT_EQ(DVDSeekFile(&fi, 5000, 2), 0);
    EXPECT_EQ(DVDSeekFile(&fi, -5, 2), -1);

    // Asynchronous: the file callback gets the file info; the read thread calls it.
    ASSERT_EQ(DVDReadAsyncPrio(&fi, buf.data(), 1000, 100, fileDone, 2), 1);
    // The call above only queues the read. The buffer, the file info and the results may be looked
    // at once its completion has arrived.
    ASSERT_TRUE(done.waitFor(1));
    EXPECT_EQ(done.results[0], std::make_pair(int32_t(1000), static_cast<void*>(&fi)));
    EXPECT_NE(done.thread, std::this_thread::get_id());
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 1000, b.begin() + 100));
    EXPECT_EQ(fi.cb.transferredSize, 1000u);
    ASSERT_EQ(DVDSeekFileAsync(&fi, 10, fileDone, 2), 1);
    ASSERT_TRUE(done.waitFor(2));
    EXPECT_EQ(done.results[1].first, 0);

    // Absolute reads go to the disc's own bytes.
    DVDCommandBlock blk{};
    Bytes head(32);
    ASSERT_EQ(DVDReadAbsAsyncPrio(&blk, head.data(), 32, 0, blockDone, 2), 1);
    ASSERT_TRUE(done.waitFor(3));
    EXPECT_EQ(done.results[2], std::make_pair(int32_t(32), static_cast<void*>(&blk)));
    // Offset 0 of an absolute read is the first byte of the disc image, not of a file.
    EXPECT_TRUE(std::equal(head.begin(), head.end(), title().gcm.bytes.begin()));
    EXPECT_EQ(DVDClose(&fi), 1);
    EXPECT_EQ(fi.cb.userData, nullptr);
    EXPECT_EQ(DVDClose(nullptr), 0);

    // The empty file opens and reads nothing.
    ASSERT_EQ(DVDOpen("/empty.bin", &fi), 1);
    EXPECT_EQ(fi.length, 0u);
    EXPECT_EQ(DVDReadPrio(&fi, buf.data(), 32, 0, 2), 0);
    DVDClose(&fi);
}

TEST_F(Dvd, RandomRangesNeverWriteOutsideTheRequest) {
    DVDFileInfo fi;
    ASSERT_EQ(DVDOpen("/data/b.bin", &fi), 1);
    const Bytes& b = *title().file("data/b.bin");
    const int64_t size = int64_t(b.size());
    // The room is larger than the file, so requests can go well past its end, and guard zones on
    // both sides catch writes before and after the destination.
    constexpr size_t kGuard = 4096, kRoom = 160000;
    Bytes buf(kGuard + kRoom + kGuard);
    std::mt19937 rng(99);
    // The edges of the 32-bit range and of the file size. The picks below use % 8, so that number
    // has to follow the length of this list.
    const int32_t extremes[] = {INT32_MIN, -1, 0, 1, int32_t(size) - 1, int32_t(size), int32_t(size) + 1, INT32_MAX};
    for (int i = 0; i < 400; ++i) {
        // Subtracting 50 makes a small share of lengths and offsets negative, from -50 upwards, so
        // the error path is mixed in with ordinary reads.
        int32_t len = int32_t(rng() % (kRoom + 1)) - 50, off = int32_t(rng() % 90000) - 50;
        if (i % 5 == 0) off = extremes[rng() % 8];
        // The limit keeps a request within the buffer: INT32_MAX from the list becomes 160000,
        // while negative values pass through unchanged.
        if (i % 7 == 0) len = std::min<int32_t>(extremes[rng() % 8], int32_t(kRoom));
        std::fill(buf.begin(), buf.end(), 0xA5);
        const int32_t n = DVDReadPrio(&fi, buf.data() + kGuard, len, off, 2);
        int64_t want = -1;
        // With a size of 70000, length 100 at 69950 gives 50, and at 70050 the remainder of -50 is
        // raised to 0. The arithmetic is in 64 bits, so the extreme values cannot overflow.
        if (len >= 0 && off >= 0) want = std::clamp<int64_t>(std::min<int64_t>(len, size - off), 0, len);
        ASSERT_EQ(n, want) << len << "@" << off;
        const size_t wrote = size_t(std::max(n, 0));
        // Without bytes to compare, `off` may be negative or past the end, and an iterator formed
        // from it would be invalid.
        if (wrote) {
            ASSERT_TRUE(std::equal(b.begin() + off, b.begin() + off + long(wrote), buf.begin() + kGuard));
        }
        ASSERT_TRUE(std::all_of(buf.begin(), buf.begin() + kGuard, [](uint8_t v) { return v == 0xA5; }));
        // Starts right after the bytes delivered, so the unused rest of a clipped request must be
        // untouched too, not just the guard zone.
        ASSERT_TRUE(std::all_of(buf.begin() + long(kGuard + wrote), buf.end(), [](uint8_t v) { return v == 0xA5; }))
            << len << "@" << off;
    }
    DVDClose(&fi);
}

TEST_F(Dvd, ManyHostThreadsReadAtOnce) {
    const Bytes& big = *title().file("big.bin");
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // `t` is captured by value because the loop changes it while the thread runs. Failures are
        // counted in an atomic and checked once, after the joins.
        threads.emplace_back([&, t] {
            DVDFileInfo fi;
            if (!DVDOpen("/big.bin", &fi)) {
                ++bad;
                return;
            }
            std::mt19937 rng{uint32_t(t)};
            Bytes got(65536);
            for (int i = 0; i < 40; ++i) {
                // The offset leaves room for the whole 64 KiB, so each read must return the full
                // length, and a short one counts as an error.
                const uint32_t off = rng() % (big.size() - got.size());
                if (DVDReadPrio(&fi, got.data(), int32_t(got.size()), int32_t(off), 2) != int32_t(got.size()) ||
                    !std::equal(got.begin(), got.end(), big.begin() + off))
                    ++bad;
            }
            DVDClose(&fi);
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(bad.load(), 0);
}

// Opens `held` on the overlay file `slow` (gated) and starts an async read
// of all of `buf`; returns once the read thread holds that read at the gate.
// Completions go to `done`.
void startHeldRead(OverlayData& slow, Gate& gate, Done& done, DVDFileInfo& held, Bytes& buf) {
    // The callbacks have to come before the file list, which is fatal without them. The helper
    // uses fatal assertions, which only leave the helper itself, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    prism_dvd_overlay_callbacks(&kOverlayCallbacks);
    PrismDvdOverlayFile item{"/slow.bin", &slow, slow.bytes.size()};
    int32_t slowEntry = -1;
    ASSERT_TRUE(prism_dvd_overlay_files(&item, 1, &slowEntry));
    // Both pointers are set before the read starts, because the read thread may reach the gate or
    // the callback at once.
    g_gate = &gate;
    g_done = &done;
    ASSERT_EQ(DVDFastOpen(slowEntry, &held), 1);
    ASSERT_EQ(DVDReadAsyncPrio(&held, buf.data(), int32_t(buf.size()), 0, fileDone, 2), 1);
    // Once `entered` is seen, the read thread is stuck in ovRead, and commands issued after this
    // stay queued until the gate opens.
    std::unique_lock<std::mutex> lock(gate.m);
    ASSERT_TRUE(gate.cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate.entered; }));
}

// The gate opens 200 ms later, while the caller blocks on the held read.
std::thread openGateLater(Gate& gate) {
    // The thread holds a reference to the gate, so the caller must join it before the gate is
    // destroyed. `open` is set under the lock so that ovRead cannot miss the wake-up between its
    // check and its wait.
    return std::thread([&gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::lock_guard<std::mutex> lock(gate.m);
        gate.open = true;
        gate.cv.notify_all();
    });
}

TEST_F(Dvd, CancellingQueuedAndRunningCommands) {
    OverlayData slow{disctest::randomBytes(3, 4096), true};
    Gate gate;
    Done done;
    DVDFileInfo held, queued, queued2;
    Bytes a(4096), b(4096), c(4096);
    ASSERT_NO_FATAL_FAILURE(startHeldRead(slow, gate, done, held, a));
    ASSERT_EQ(DVDOpen("/alpha.bin", &queued), 1);
    ASSERT_EQ(DVDOpen("/zeta.bin", &queued2), 1);
    ASSERT_EQ(DVDReadAsyncPrio(&queued, b.data(), 100, 0, fileDone, 2), 1);
    ASSERT_EQ(DVDReadAsyncPrio(&queued2, c.data(), 100, 0, fileDone, 2), 1);
    EXPECT_EQ(queued.cb.state, kDvdStateWaiting);
    EXPECT_EQ(DVDGetCommandBlockStatus(&queued.cb), kDvdStateWaiting);

    // Closing a queued file calls its callback with -6 before returning.
    EXPECT_EQ(DVDClose(&queued), 1);
    // No waitFor is needed here: the read thread is still held at the gate, so the callback can
    // only have run inside DVDClose.
    ASSERT_EQ(done.results.size(), 1u);
    EXPECT_EQ(done.results[0], std::make_pair(int32_t(-6), static_cast<void*>(&queued)));
    EXPECT_EQ(queued.cb.state, kDvdStateEnd);

    // Cancelling the running one waits until the read thread lets go of it.
    std::thread opener = openGateLater(gate);
    // Blocks this thread until the read is released, which is why another thread has to open the
    // gate.
    DVDCancel(&held.cb);
    opener.join();
    EXPECT_EQ(held.cb.state, kDvdStateCanceled);
    // Three completions in a fixed order: the closed file, the cancelled read, then queued2, which
    // could run only after the held read let go. The held read reports -6 even though its overlay
    // read was allowed to finish.
    ASSERT_TRUE(done.waitFor(3));
    EXPECT_EQ(done.results[1], std::make_pair(int32_t(-6), static_cast<void*>(&held)));
    EXPECT_EQ(done.results[2], std::make_pair(int32_t(100), static_cast<void*>(&queued2)));
    // Cancelling an idle block only marks it.
    EXPECT_EQ(DVDReadPrio(&queued2, c.data(), 100, 0, 2), 100);
    DVDCancel(&queued2.cb);
    EXPECT_EQ(queued2.cb.state, kDvdStateCanceled);
    DVDClose(&queued2);
    const int closes = g_overlay_closes.load();
    DVDClose(&held);
    EXPECT_EQ(g_overlay_closes.load(), closes + 1) << "closing frees the overlay handle";
    g_gate = nullptr;
}

TEST_F(Dvd, StoppingTheThreadCancelsTheQueueAndLaterCommandsRunInline) {
    OverlayData slow{disctest::randomBytes(4, 512), true};
    Gate gate;
    Done done;
    DVDFileInfo held, queued;
    Bytes a(512), b(512);
    ASSERT_NO_FATAL_FAILURE(startHeldRead(slow, gate, done, held, a));
    ASSERT_EQ(DVDOpen("/alpha.bin", &queued), 1);
    ASSERT_EQ(DVDReadAsyncPrio(&queued, b.data(), 100, 0, fileDone, 2), 1);
    std::thread opener = openGateLater(gate);
    // Returns once the running read has ended and the queue is empty, so both results can be
    // checked without waiting.
    dvd::stop_read_thread();
    opener.join();
    ASSERT_EQ(done.results.size(), 2u);
    // Looks for each pair anywhere in the list, because the order of the two cancellations is left
    // open.
    for (auto* who : {static_cast<void*>(&queued), static_cast<void*>(&held)})
        EXPECT_NE(std::find(done.results.begin(), done.results.end(), std::make_pair(int32_t(-6), who)),
                  done.results.end());

    // Without the thread a command completes on the caller's thread before the call returns.
    slow.gated = false;
    // The same block is used again after its cancellation, which shows that a cancelled file info
    // stays usable without a new open.
    ASSERT_EQ(DVDReadAsyncPrio(&queued, b.data(), 100, 10, fileDone, 2), 1);
    ASSERT_EQ(done.results.size(), 3u);
    EXPECT_EQ(done.results[2].first, 100);
    EXPECT_EQ(done.thread, std::this_thread::get_id());
    EXPECT_TRUE(std::equal(b.begin(), b.begin() + 100, title().file("alpha.bin")->begin() + 10));
    EXPECT_EQ(DVDReadPrio(&held, a.data(), 512, 0, 2), 512);
    EXPECT_TRUE(a == slow.bytes);
    DVDClose(&held);
    DVDClose(&queued);
    g_gate = nullptr;
}

TEST_F(Dvd, OverlayFilesMergeIntoTheTable) {
    prism_dvd_overlay_callbacks(&kOverlayCallbacks);
    OverlayData added{disctest::randomBytes(7, 777)}, replaced{disctest::randomBytes(8, 1234)};
    const uint32_t discCount = dvd::disc_entry_count();
    const int32_t zetaEntry = DVDConvertPathToEntrynum("/zeta.bin");
    // Two usable items among four that must be refused: a path without a leading slash, a size of
    // 2^32, one more than 32 bits can hold, a path below a file, and a path that is already a
    // directory.
    const PrismDvdOverlayFile items[] = {
        {"/new/deeper/file.bin", &added, added.bytes.size()},
        {"relative.bin", &added, 5},
        {"/huge.bin", &added, uint64_t(1) << 32},
        {"/zeta.bin", &replaced, replaced.bytes.size()},
        {"/zeta.bin/below", &added, 5},
        {"/data", &added, 5},
    };
    int32_t nums[6];
    // The call succeeds as a whole even though some items are refused. Those get -1 in their own
    // slot, and the others are still merged.
    ASSERT_TRUE(prism_dvd_overlay_files(items, 6, nums));
    // Two new directories and a file, numbered right after the disc's entries.
    const int32_t newDir = DVDConvertPathToEntrynum("/new");
    EXPECT_GE(newDir, int32_t(discCount));
    EXPECT_EQ(DVDConvertPathToEntrynum("/new/deeper"), newDir + 1);
    EXPECT_EQ(nums[0], newDir + 2);
    EXPECT_EQ(DVDConvertPathToEntrynum("/new/deeper/file.bin"), nums[0]);
    EXPECT_EQ(nums[1], -1);
    EXPECT_EQ(nums[2], -1);
    EXPECT_EQ(nums[3], zetaEntry) << "a replaced disc file keeps its number";
    EXPECT_EQ(nums[4], -1);
    EXPECT_EQ(nums[5], -1);
    EXPECT_TRUE(logged("2 Overlay path relative.bin does not start with /"));
    EXPECT_TRUE(logged("2 Overlay file sizes above 4 GiB are not supported: /huge.bin"));
    EXPECT_TRUE(logged("3 Overlay file /zeta.bin/below needs directory that's already a file!"));
    EXPECT_TRUE(logged("3 Overlay file /data overlaps directory with same name!"));
    // The disc's count stays as it was: overlay entries are not part of it.
    EXPECT_EQ(dvd::disc_entry_count(), discCount);

    EXPECT_TRUE(readWhole("/zeta.bin") == replaced.bytes);
    EXPECT_TRUE(readWhole("/new/deeper/file.bin") == added.bytes);
    EXPECT_TRUE(readWhole("/alpha.bin") == *title().file("alpha.bin"));

    // A current directory that survives the rebuild stays, with its text.
    ASSERT_EQ(DVDSetCurrentDir("/new/deeper"), 1);
    int32_t again[6];
    // Handing in the list again rebuilds the table. The numbers have to come out the same, because
    // the game may hold on to them across a rebuild.
    ASSERT_TRUE(prism_dvd_overlay_files(items, 6, again));
    EXPECT_TRUE(std::equal(nums, nums + 6, again)) << "the same list gives the same numbers";
    char cur[64];
    DVDGetCurrentDir(cur, sizeof cur);
    EXPECT_STREQ(cur, "/new/deeper/");
    EXPECT_EQ(DVDConvertPathToEntrynum("file.bin"), nums[0]);

    // One that goes away is reset to the root, with a warning.
    ASSERT_TRUE(prism_dvd_overlay_files(nullptr, 0, nullptr));
    DVDGetCurrentDir(cur, sizeof cur);
    EXPECT_STREQ(cur, "/");
    // The directory "deeper" was numbered right after "/new", so the warning must name newDir + 1.
    EXPECT_TRUE(logged("2 Current DVD directory /new/deeper/ with entryNum " + std::to_string(newDir + 1) +
                       " was lost during FST rebuild; resetting to root"));
    EXPECT_EQ(DVDConvertPathToEntrynum("/new"), -1);
    EXPECT_TRUE(readWhole("/zeta.bin") == *title().file("zeta.bin"));
    std::vector<std::string> listed;
    listDir(0, "/", listed);
    // With the overlays gone the listing must equal that of the plain disc, with no leftover
    // directories.
    EXPECT_EQ(listed, sortedPreorder());
}

TEST_F(Dvd, LogLinesShowOverlayPathsEscapedAndCut) {
    prism_dvd_overlay_callbacks(&kOverlayCallbacks);
    OverlayData data{disctest::randomBytes(4, 9)};
    // Both paths lack the leading slash, so each brings up a warning that quotes it. The control
    // byte and the stray 0xFF must appear as the texts \x1B and \xFF, while the valid two-byte
    // character is kept as it is.
    const std::string evil = "evil\x1B[2J\xFF\xC3\xA9.bin";  // escape, broken UTF-8, then a valid e-acute
    const std::string huge = "h" + std::string(3000, 'x');
    const PrismDvdOverlayFile items[] = {{evil.c_str(), &data, 4}, {huge.c_str(), &data, 4}};
    int32_t nums[2];
    ASSERT_TRUE(prism_dvd_overlay_files(items, 2, nums));
    EXPECT_TRUE(logged("2 Overlay path evil\\x1B[2J\\xFF\xC3\xA9.bin does not start with /"));
    // Taken only after the call to logged(), which locks the same non-recursive mutex and would
    // deadlock otherwise.
    std::lock_guard<std::mutex> lock(g_log_mutex);
    // Starts as false, so a warning that never came fails the test as well. The expected length is
    // 2 for the level prefix, 2000 bytes of message and 3 dots, 2005 in all.
    bool cut = false;
    for (const std::string& line : g_log)
        if (line.rfind("2 Overlay path hxxx", 0) == 0)
            cut = line.size() == 2 + 2000 + 3 && line.substr(line.size() - 3) == "...";
    EXPECT_TRUE(cut);
}

TEST_F(Dvd, StreamPreparationIsRefusedOrFatal) {
    Done done;
    g_done = &done;
    DVDFileInfo fi;
    ASSERT_EQ(DVDOpen("/alpha.bin", &fi), 1);
    // The return value 1 only says that the command was taken. The refusal arrives as -2 through
    // the callback, before the call returns.
    EXPECT_EQ(DVDPrepareStreamAsync(&fi, 0, 100, fileDone), 1);
    EXPECT_EQ(fi.cb.state, kDvdStateRefused);
    EXPECT_EQ(fi.cb.command, kDvdCommandPrepareStream);
    ASSERT_EQ(done.results.size(), 1u);
    EXPECT_EQ(done.results[0].first, -2);
    DVDFileInfo none{};
    EXPECT_EQ(DVDPrepareStreamAsync(&none, 0, 0, fileDone), 0);
    // EXPECT_DEATH matches what the dying process writes to stderr, so the capture, which would
    // put the message in g_log, is removed first.
    prism::set_log_callback(nullptr);
    EXPECT_DEATH(DVDPrepareStreamAsync(&fi, 100, 2950, fileDone),
                 "DVDPrepareStreamAsync\\(\\): The area specified \\(offset\\(0xb86\\), length\\(0x64\\)\\) is out of "
                 "the file");
    // Even a length of 0 is fatal when the offset is 3000, so the start of the range is checked
    // and not just its end.
    EXPECT_DEATH(DVDPrepareStreamAsync(&fi, 0, 3000, fileDone), "is out of the file");
    DVDClose(&fi);
}

TEST_F(Dvd, OverlayFilesBeforeCallbacksIsFatal) {
    // The statement runs in a child process, so dropping the callbacks there does not change this
    // process, and TearDown still finds its state intact.
    EXPECT_DEATH(
        {
            prism::set_log_callback(nullptr);
            prism_dvd_overlay_callbacks(nullptr);
            prism_dvd_overlay_files(nullptr, 0, nullptr);
        },
        "prism_dvd_overlay_callbacks not called before prism_dvd_overlay_files!");
}

TEST(DvdIdentity, ReadCompareAndGenerate) {
    DVDDiskID a, b;
    DVDGenerateDiskID(&a, "GQVE", "01", 0, 0);
    struct Case {
        const char *game, *company;
        uint8_t disk, version;
        int want;
    };
    // An empty game name matches any game, but an empty company does not match "01". The value 255
    // for disk or version acts as a wildcard, while other differing numbers do not match.
    const Case cases[] = {
        {"GQVE", "01", 0, 0, 1},   {"GQVP", "01", 0, 0, 0}, {"", "01", 0, 0, 1},
        {"GQVE", "", 0, 0, 0},     {"GQVE", "02", 0, 0, 0}, {"GQVE", "01", 1, 0, 0},
        {"GQVE", "01", 255, 0, 1}, {"GQVE", "01", 0, 3, 0}, {"GQVE", "01", 0, 255, 1},
    };
    for (const Case& c : cases) {
        DVDGenerateDiskID(&b, c.game, c.company, c.disk, c.version);
        EXPECT_EQ(DVDCompareDiskID(&a, &b), c.want) << c.game << "/" << c.company << " " << int(c.disk);
        // The comparison must give the same answer with the arguments swapped, so a wildcard
        // counts on either side.
        EXPECT_EQ(DVDCompareDiskID(&b, &a), c.want);
    }
    EXPECT_EQ(b.padding[0], 0);
}

// Does not use the Dvd fixture, whose SetUp needs a disc to open.
TEST(DvdNoDisc, EverythingAnswersAsEmpty) {
    const auto bad = images().dir / "not_an_image.gcm";
    writeAll(bad, Bytes(100000, 0x11));
    EXPECT_FALSE(dvd::open_disc(bad.c_str()));
    EXPECT_FALSE(dvd::open_disc((images().dir / "missing.gcm").c_str()));
    EXPECT_FALSE(dvd::open_disc(nullptr));
    EXPECT_FALSE(dvd::disc_open());
    EXPECT_EQ(DVDGetDriveStatus(), 4);
    EXPECT_EQ(DVDConvertPathToEntrynum("/zeta.bin"), -1);
    DVDFileInfo fi;
    EXPECT_EQ(DVDOpen("/zeta.bin", &fi), 0);
    DVDDir dir;
    EXPECT_EQ(DVDOpenDir("/", &dir), 0);
    // Starts at 7 so that the 0 checked below shows that the call wrote the size even though it
    // returned null.
    uint32_t size = 7;
    EXPECT_EQ(dvd::partition_dol(&size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(dvd::rebuild_fst());
    // Commands without a file or disc fail instead of reading anything.
    DVDCommandBlock blk{};
    uint8_t buf[16];
    Done done;
    g_done = &done;
    DVDReadAbsAsyncPrio(&blk, buf, 16, 0, blockDone, 2);
    // Checked without waiting, so the failed command must have called its callback before the call
    // returned.
    ASSERT_EQ(done.results.size(), 1u);
    EXPECT_EQ(done.results[0].first, -1);
    EXPECT_EQ(blk.state, kDvdStateError);
}

}  // namespace
