// The game's DVD calls on guest threads, over a real disc image and test
// providers: guest records, substitution order, refused buffers, the modelled
// read time, synchronous waits and callbacks through interrupts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "port/archive/rarc.h"
#include "port/providers/virtual_file.h"
#include "prism/dvd/dvd.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/dvd/hle_dvd.h"
#include "tests/prism/dvd/dvd_title.h"
#include "tests/recomp/console/sched/guest_harness.h"

namespace {

using namespace th;
using dvdtest::Bytes;
using dvdtest::title;

// The areas must not overlap. The longest read into kBuf, 1.5 MiB, ends at 80580000, below the
// thread stack that reaches down from 80600000 to 805F0000.
constexpr u32 kPath = 0x80200000;  // path strings
// The tests look at fields up to offset 56, so 0x100 bytes for each file info leave plenty of
// room.
constexpr u32 kInfo = 0x80300000;  // file infos, 0x100 apart
constexpr u32 kBuf = 0x80400000;   // read buffers
// The entry that DVDReadDir fills lies at +0x20, and a second directory record at +0x40.
constexpr u32 kDir = 0x80380000;   // directory record and entry
constexpr u32 kCallback = 0x80010000;
constexpr u32 kThreadEntry = 0x80010100;
constexpr u32 kYay0Original = 0x800071D0;
constexpr u32 kThreadB = 0x80210000;
constexpr u32 kCloserEntry = 0x80010200;
const char kYay0[] = "fn_800071D0__18QVDvdFileInfoBlockFP18QVDvdFileInfoBlock";

// Shared by guest threads, providers and the replaced routine. The order of its words is what the
// tests compare, so a new event in a helper changes the expected strings.
Events g_ev;
std::vector<std::pair<u32, u32>> g_callbacks;  // (r3, r4) of the game's callback
bool g_callbackInInterrupt = false;

// r3 and r4 hold the first two arguments of a PowerPC call: the read's result and the file info.
// The interrupt state has to be taken here, as it is over once the callback returns.
void fnCallback(Ctx& c) {
    g_callbacks.push_back({c.r[3], c.r[4]});
    g_callbackInInterrupt = sched::inInterrupt();
}
void fnThreadB(Ctx&) { g_ev.add("B"); }
// Closes file info 0 while the boot thread is still reading it.
void fnCloser(Ctx& c) { g_ev.add("close " + std::to_string(call(c, "DVDClose", kInfo))); }
// Stands for the game's own routine; a "yay0" in the event list means the hook let it run.
void fnYay0(Ctx&) { g_ev.add("yay0"); }

// Built once and installed again by each SetUp. addOriginal puts fnYay0 behind the hook named
// kYay0, so the hook has a routine to pass the call on to.
Module& module() {
    static Module m = [] {
        Module m(
            {{kCallback, fnCallback, nullptr}, {kThreadEntry, fnThreadB, nullptr}, {kCloserEntry, fnCloser, nullptr}});
        m.addOriginal(kYay0, kYay0Original, fnYay0);
        return m;
    }();
    return m;
}

// Test providers: fixed files by path, identifiers in the real ranges.
struct FakeFile {
    const char* path;
    recomp::dvd::VirtualFileId id;
    Bytes bytes;
};
// One list for each provider slot. The provider functions are plain pointers without a context
// argument, so they find their files through this static table.
std::vector<FakeFile>& files(int slot) {
    static std::vector<FakeFile> f[recomp::dvd::kProviderSlots];
    return f[slot];
}
// Slot and identifier range are template arguments, so each instance has its own set of static
// functions to hand out as a provider.
template <int Slot, u32 Lo, u32 Hi>
struct Fake {
    static recomp::dvd::VirtualFileId open(const char* path) {
        for (const auto& f : files(Slot))
            if (std::strcmp(f.path, path) == 0) return f.id;
        // -1 says that this provider does not have the path, which leaves it to the next source.
        return -1;
    }
    // Checks the range and not the file list, so an identifier without a file still counts as this
    // provider's. The cast turns -1 into FFFFFFFF, which is above every range used here.
    static bool isId(port::providers::VirtualFileId id) { return u32(id) >= Lo && u32(id) <= Hi; }
    static const FakeFile* find(port::providers::VirtualFileId id) {
        for (const auto& f : files(Slot))
            if (f.id == id) return &f;
        return nullptr;
    }
    static u32 size(port::providers::VirtualFileId id) {
        const FakeFile* f = find(id);
        return f ? u32(f->bytes.size()) : 0;
    }
    static s32 read(port::providers::VirtualFileId id, void* dst, u32 length, u32 offset) {
        const FakeFile* f = find(id);
        // An offset equal to the size passes and reads 0 bytes; one beyond it is an error. This
        // check also keeps the subtraction below from wrapping.
        if (!f || offset > f->bytes.size()) return -1;
        // With 900 bytes, an offset of 850 and a length of 100, 50 bytes are copied.
        const u32 n = std::min<u32>(length, u32(f->bytes.size()) - offset);
        std::memcpy(dst, f->bytes.data() + offset, n);
        return s32(n);
    }
    static void patch(u32 addr, u32 size) { g_ev.add("patch " + std::to_string(addr) + " " + std::to_string(size)); }
    static recomp::dvd::VirtualFileProvider make() {
        recomp::dvd::VirtualFileProvider p;
        p.open = open;
        p.isId = isId;
        p.size = size;
        p.read = read;
        p.patchArchive = patch;
        return p;
    }
};
using Rooms = Fake<0, 0x48000000, 0x48000005>;
using Rebuilt = Fake<1, 0x50000000, 0x50000001>;
using Packs = Fake<3, 0x50000000, 0x50000003>;
// These are registered by address, so they must live as long as the registration does; the fixture
// takes them out after each test. The ranges of kRebuilt and kPacks overlap on purpose.
const recomp::dvd::VirtualFileProvider kRooms = Rooms::make(), kRebuilt = Rebuilt::make(), kPacks = Packs::make();

class HleDvd : public ::testing::Test {
protected:
    // The guest functions and the disc have to be in place before a test opens a file. The file
    // lists are filled anew each time, because the tests compare what they read with these bytes.
    void SetUp() override {
        freshMemory();
        module().install();
        ASSERT_TRUE(prism::dvd::open_disc(dvdtest::images().gcm().c_str()));
        files(0) = {{"/zeta.bin", 0x48000002, disctest::randomBytes(31, 900)}};
        files(1) = {{"/Map/a.szp", 0x50000001, disctest::randomBytes(32, 400)}};
        // p.arc has the same identifier as the rebuilt map above, so the number alone does not
        // tell which of the two files is meant.
        files(3) = {{"/Player/p.arc", 0x50000001, disctest::randomBytes(33, 300)},
                    {"/Player/q.arc", 0x50000003, disctest::randomBytes(34, 200)}};
        recomp::dvd::setVirtualFileProvider(recomp::dvd::ProviderSlot::Rooms, &kRooms);
        recomp::dvd::setVirtualFileProvider(recomp::dvd::ProviderSlot::RebuiltMaps, &kRebuilt);
        recomp::dvd::setVirtualFileProvider(recomp::dvd::ProviderSlot::CharacterPacks, &kPacks);
        g_ev = {};
        g_callbacks.clear();
    }
    // Goes over every slot, used or not, so that no provider is left for the next test.
    void TearDown() override {
        for (int i = 0; i < recomp::dvd::kProviderSlots; ++i)
            recomp::dvd::setVirtualFileProvider(static_cast<recomp::dvd::ProviderSlot>(i), nullptr);
        prism::dvd::shutdown();
    }
};

// Writes the closing zero as well, since i runs up to and including the size. The address is
// returned so that the call can stand inside an argument list. With the default address each path
// overwrites the one before.
u32 putPath(const std::string& p, u32 at = kPath) {
    for (size_t i = 0; i <= p.size(); ++i) wr8(at + u32(i), i < p.size() ? u8(p[i]) : 0);
    return at;
}
u32 info(int i) { return kInfo + 0x100u * u32(i); }
Bytes guestBytes(u32 addr, size_t n) { return Bytes(hostp(addr), hostp(addr) + n); }
// A guest word as it lies in memory: big-endian.
u32 rawBe32(u32 addr) {
    const u8* p = hostp(addr);
    return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
}
// The steady clock does not jump when the system time is changed, so the waits can be compared
// with the modelled time.
double secondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

TEST_F(HleDvd, ProvidersComeFirstAndEveryFileReadsItsOwnBytes) {
    testing::internal::CaptureStdout();
    runBoot([](Ctx& c) {
        // A path served by the room provider and by the disc opens the room file.
        ASSERT_EQ(call(c, "DVDOpen", putPath("/zeta.bin"), info(0)), 1u);
        // The 900 bytes come from the room file. In a file info, offset 52 holds the length and
        // offset 12 the state, 0 when nothing is under way.
        EXPECT_EQ(rawBe32(info(0) + 52), 900u);
        EXPECT_EQ(rawBe32(info(0) + 48), 0u);
        EXPECT_EQ(rawBe32(info(0) + 12), 0u);
        EXPECT_EQ(s32(call(c, "DVDReadPrio", info(0), kBuf, 900, 0)), 900);
        EXPECT_TRUE(guestBytes(kBuf, 900) == files(0)[0].bytes);

        // A disc file: length from the disc, bytes from the image.
        ASSERT_EQ(call(c, "DVDOpen", putPath("/data/b.bin"), info(1)), 1u);
        EXPECT_EQ(rawBe32(info(1) + 52), 70000u);
        EXPECT_EQ(s32(call(c, "DVDReadPrio", info(1), kBuf, 5000, 60000)), 5000);
        const Bytes& b = *title().file("data/b.bin");
        // The expected bytes are cut from the title's own copy of the file, so a wrong offset
        // shows up as well as a wrong length.
        EXPECT_TRUE(guestBytes(kBuf, 5000) == Bytes(b.begin() + 60000, b.begin() + 65000));
        // 70000 - 69000 leaves 1000 bytes.
        EXPECT_EQ(s32(call(c, "DVDReadPrio", info(1), kBuf, 5000, 69000)), 1000) << "short at the end";
        // As a signed number the offset is -16, which is an error, while an offset past the end is
        // just an empty read.
        EXPECT_EQ(s32(call(c, "DVDReadPrio", info(1), kBuf, 16, 0xFFFFFFF0u)), -1) << "negative offset";
        EXPECT_EQ(s32(call(c, "DVDReadPrio", info(1), kBuf, 16, 80000)), 0) << "past the end";

        // Entry numbers: a provider's identifier stands in for the entry number.
        const u32 room = call(c, "DVDConvertPathToEntrynum", putPath("/zeta.bin"));
        EXPECT_EQ(room, 0x48000002u);
        ASSERT_EQ(call(c, "DVDFastOpen", room, info(2)), 1u);
        EXPECT_EQ(rawBe32(info(2) + 52), 900u);
        const u32 disc = call(c, "DVDConvertPathToEntrynum", putPath("/alpha.bin"));
        // For a file on the disc the guest gets the same number as a host caller.
        EXPECT_EQ(s32(disc), DVDConvertPathToEntrynum("/alpha.bin"));
        ASSERT_EQ(call(c, "DVDFastOpen", disc, info(3)), 1u);
        EXPECT_EQ(s32(call(c, "DVDReadPrio", info(3), kBuf, 3000, 0)), 3000);
        EXPECT_TRUE(guestBytes(kBuf, 3000) == *title().file("alpha.bin"));

        // Rebuilt maps and character packs share identifiers: each file reads
        // from the provider that opened it.
        ASSERT_EQ(call(c, "DVDOpen", putPath("/Map/a.szp"), info(4)), 1u);
        ASSERT_EQ(call(c, "DVDOpen", putPath("/Player/p.arc"), info(5)), 1u);
        // Both files go by 50000001. Asking the providers by identifier alone would give one of
        // them the other's bytes, so the file info has to remember who opened it.
        EXPECT_EQ(s32(call(c, "DVDReadPrio", info(4), kBuf, 400, 0)), 400);
        EXPECT_TRUE(guestBytes(kBuf, 400) == files(1)[0].bytes);
        EXPECT_EQ(s32(call(c, "DVDReadPrio", info(5), kBuf, 300, 0)), 300);
        EXPECT_TRUE(guestBytes(kBuf, 300) == files(3)[0].bytes);
        EXPECT_EQ(rawBe32(info(5) + 52), 300u);
        // An identifier no provider handed out goes by the fixed order.
        EXPECT_EQ(recomp::dvd::virtualFileSize(0x50000003), 200u);
        // In the room range, though no file has this number: the answer comes from the range.
        EXPECT_TRUE(recomp::dvd::isVirtualDvdFile(0x48000005));
        EXPECT_FALSE(recomp::dvd::isVirtualDvdFile(0x47FFFFFF));
        EXPECT_EQ(recomp::dvd::readVirtualDvdFile(0x47FFFFFF, hostp(kBuf), 4, 0), -1);

        // Reopening a file info rebinds it; closing unbinds it.
        ASSERT_EQ(call(c, "DVDOpen", putPath("/alpha.bin"), info(0)), 1u);
        // The length changes from the 900 bytes of the room file to the 3000 of the disc file, so
        // nothing of the old binding is left.
        EXPECT_EQ(rawBe32(info(0) + 52), 3000u);
        ASSERT_EQ(call(c, "DVDOpen", putPath("/zeta.bin"), info(1)), 1u);
        EXPECT_EQ(call(c, "DVDClose", info(1)), 1u);
        // Closing reports success even for a file info that holds no file.
        EXPECT_EQ(call(c, "DVDClose", info(9)), 1u) << "never opened";
        EXPECT_EQ(s32(call(c, "DVDReadPrio", info(1), kBuf, 16, 0)), -1) << "closed";

        // Misses.
        EXPECT_EQ(s32(call(c, "DVDConvertPathToEntrynum", putPath("/nope"))), -1);
        EXPECT_EQ(call(c, "DVDOpen", putPath("/nope.bin"), info(6)), 0u);
        // Neither a provider's identifier nor an entry on the disc.
        EXPECT_EQ(call(c, "DVDFastOpen", 0x7FFFFFF0u, info(6)), 0u);
        // A null path, and one whose first kilobyte would name a file.
        EXPECT_EQ(s32(call(c, "DVDConvertPathToEntrynum", 0)), -1);
        EXPECT_EQ(call(c, "DVDOpen", 0, info(6)), 0u);
        // The path has 1111 characters. Cut at 1024 it would lose the "x" and end in slashes after
        // /alpha.bin, so the refusal has to go by the full length.
        std::string longPath = "/alpha.bin" + std::string(1100, '/') + "x";
        EXPECT_EQ(s32(call(c, "DVDConvertPathToEntrynum", putPath(longPath))), -1);
        EXPECT_EQ(call(c, "DVDOpen", putPath(longPath), info(6)), 0u);
        EXPECT_EQ(call(c, "DVDOpenDir", putPath("/data" + std::string(1100, '/')), kDir), 0u);
    });
    const std::string out = testing::internal::GetCapturedStdout();
    // The two calls log different texts, each with the path as the game gave it.
    EXPECT_NE(out.find("[dvd] path not found: /nope\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[dvd] open failed: /nope.bin\n"), std::string::npos) << out;
}

TEST_F(HleDvd, RefusedDestinationsAreLoggedAndLeaveMemoryAlone) {
    struct Case {
        u32 address, size;
        bool accepted;
    };
    // Each edge is tried from both sides. 80003100 is the first address accepted, and main memory
    // ends at 81800000: 817FFF00 + 0x100 just fits and 0x101 does not. 81808000 lies in a gap,
    // 81810000 is good again, and the upper area ends at 84000000. 80003100 + FFFFFFFF would wrap
    // to 800030FF in 32 bits, so the sum needs more room.
    const Case cases[] = {
        {0x80003100, 16, true},
        {0x800030FF, 16, false},
        {0x817FFF00, 0x100, true},
        {0x817FFF00, 0x101, false},
        {0x81808000, 4, false},
        {0x81810000, 4, true},
        {0x83FFFFF0, 0x10, true},
        {0x83FFFFF0, 0x11, false},
        {0x80003100, 0xFFFFFFFF, false},
        {0xC0003100, 4, false},
        {0, 0, false},
        {0x817FFFFF, 1, true},
    };
    std::vector<bool> got;
    testing::internal::CaptureStdout();
    for (const Case& c : cases) got.push_back(recomp::dvd::checkDvdDestination(c.address, c.size, "Test", 0x80001234));
    std::string out = testing::internal::GetCapturedStdout();
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], cases[i].accepted) << std::hex << cases[i].address << "+" << cases[i].size;
    // Size and address are printed in hexadecimal: this is the case with 0x101 bytes.
    EXPECT_NE(out.find("[dvd] ERROR: Test of 101 bytes to 817FFF00 refused (lr 80001234): the game's buffer "
                       "allocation failed?\n"),
              std::string::npos)
        << out;

    testing::internal::CaptureStdout();
    runBoot([](Ctx& c) {
        ASSERT_EQ(call(c, "DVDOpen", putPath("/zeta.bin"), info(0)), 1u);  // room file, 900 bytes
        ASSERT_EQ(call(c, "DVDOpen", putPath("/big.bin"), info(1)), 1u);
        const u32 end = 0x81800000;
        // The pattern reaches 100 bytes below the buffer, so a refused read that stored anything
        // in or just before the buffer would show.
        std::memset(hostp(end - 200), 0x5A, 200);
        // Ending exactly at the end of main memory is fine; one byte more is refused.
        EXPECT_EQ(s32(call(c, "DVDReadPrio", info(1), end - 100, 101, 0)), -1);
        // Has to come before the accepted read below, which overwrites the upper 100 bytes.
        EXPECT_EQ(guestBytes(end - 200, 200), Bytes(200, 0x5A));
        EXPECT_EQ(s32(call(c, "DVDReadPrio", info(1), end - 100, 100, 0)), 100);
        EXPECT_TRUE(guestBytes(end - 100, 100) ==
                    Bytes(title().file("big.bin")->begin(), title().file("big.bin")->begin() + 100));
        // The log line names the caller by this register, so it is set to a value the check below
        // can find.
        c.lr = 0x80005678;
        // The file comes from a provider, so the destination check covers more than reads from the
        // disc.
        EXPECT_EQ(s32(call(c, "DVDReadPrio", info(0), 0x80000000, 0x40, 0)), -1);
        EXPECT_EQ(s32(call(c, "DVDReadPrio", info(1), kBuf, 0x7FFFFFFF, 0)), -1) << "runs past guest memory";
        // The asynchronous form still completes, with -1.
        ASSERT_EQ(call(c, "DVDReadAsyncPrio", info(1), 0x80000010, 32, 0, kCallback), 1u);
        const auto t0 = std::chrono::steady_clock::now();
        while (g_callbacks.empty() && secondsSince(t0) < 10) c.poll();
        ASSERT_EQ(g_callbacks.size(), 1u);
        // FFFFFFFF is -1 as the callback sees it in r3. The call itself returned 1: the refusal
        // reaches the game through the callback alone.
        EXPECT_EQ(g_callbacks[0], std::make_pair(0xFFFFFFFFu, info(1)));
    });
    out = testing::internal::GetCapturedStdout();
    if (HasFailure()) std::fprintf(stderr, "%s", out.c_str());  // failures inside the capture
    EXPECT_NE(out.find("[dvd] ERROR: DVDReadPrio of 40 bytes to 80000000 refused (lr 80005678): the game's buffer "
                       "allocation failed?\n"),
              std::string::npos)
        << out;
    // 20 is hexadecimal for the 32 bytes asked for.
    EXPECT_NE(out.find("[dvd] ERROR: DVDReadAsyncPrio of 20 bytes to 80000010 refused"), std::string::npos) << out;
}

// Random guest buffers, lengths and offsets: a result of -1 or at most the
// length, and not one byte written outside what was read.
TEST_F(HleDvd, RandomGuestRangesStayInsideTheirBuffer) {
    testing::internal::CaptureStdout();
    runBoot([](Ctx& c) {
        ASSERT_EQ(call(c, "DVDOpen", putPath("/data/b.bin"), info(0)), 1u);
        ASSERT_EQ(call(c, "DVDOpen", putPath("/zeta.bin"), info(1)), 1u);  // room provider
        const Bytes& disc = *title().file("data/b.bin");
        const Bytes& room = files(0)[0].bytes;
        // The window that is checked around each read. Buffers start at least 0x10000 above its
        // lower end and below 80410000. Neither file is longer than 70000 bytes, so a proper read
        // ends well before kHi.
        constexpr u32 kLo = 0x80380000, kHi = 0x80500000;
        // The fixed seed gives the same ranges on every run, so a failure can be repeated.
        std::mt19937 rng(7);
        const u32 oddLengths[] = {0x7FFFFFFF, 0xFFFFFFFF, 0x80000000, 0x00100000, 0};
        // The ends of both files are among them, 70000 and 900, each with the last byte before it,
        // next to offsets that are negative when signed.
        const u32 oddOffsets[] = {0xFFFFFFFF, 0x80000000, 70000, 69999, 900, 899};
        for (int i = 0; i < 60; ++i) {
            const int which = int(rng() % 2);
            const Bytes& src = which == 0 ? disc : room;
            const u32 dst = kLo + 0x10000 + rng() % 0x80000;
            u32 len = rng() % 0x30000, off = rng() % 80000;
            // Rounds divisible by 4 get an odd length and those divisible by 3 an odd offset, so
            // rounds 0, 12, 24 and so on combine the two.
            if (i % 4 == 0) len = oddLengths[rng() % 5];
            if (i % 3 == 0) off = oddOffsets[rng() % 6];
            // Refilled each round; otherwise bytes of the last read would look like stray writes
            // of this one.
            std::memset(hostp(kLo), 0xA5, kHi - kLo);
            const s32 n = s32(call(c, "DVDReadPrio", info(which), dst, len, off));
            ASSERT_TRUE(n == -1 || (n >= 0 && u32(n) <= len)) << n;
            // A failed read counts as 0 bytes, so the loop below then checks the buffer too.
            const u32 wrote = n > 0 ? u32(n) : 0;
            if (wrote) {
                // Added in 64 bits: an offset of FFFFFFFF would wrap in 32 and pass.
                ASSERT_LE(u64(off) + wrote, src.size());
                ASSERT_TRUE(std::equal(src.begin() + off, src.begin() + off + wrote, hostp(dst)));
            }
            for (u32 a = kLo; a < kHi; a += 1) {
                // Jumps over the bytes the read reported and goes on with the first one after
                // them. A read that stored more than it returned is caught there. The next line is
                // needed because the jump can change a after the loop condition was tested.
                if (a == dst) a += wrote;
                if (a >= kHi) break;
                ASSERT_EQ(*hostp(a), 0xA5)
                    << std::hex << "byte " << a << " after " << len << "@" << off << " to " << dst;
            }
        }
    });
    const std::string out = testing::internal::GetCapturedStdout();
    if (HasFailure()) std::fprintf(stderr, "%s", out.c_str());
}

TEST_F(HleDvd, SynchronousReadWaitsTheModelledTimeWhileOtherThreadsRun) {
    runBoot([](Ctx& c) {
        // Priority 20 is below that of the boot thread, so resuming thread B does not start it at
        // once. It gets its turn when the boot thread waits.
        ASSERT_EQ(call(c, "OSCreateThread", kThreadB, kThreadEntry, 0, 0x80600000, 0x10000, 20, 0), 1u);
        call(c, "OSResumeThread", kThreadB);
        ASSERT_EQ(call(c, "DVDOpen", putPath("/big.bin"), info(0)), 1u);
        const u32 n = 1536 * 1024;
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(call(c, "DVDReadPrio", info(0), kBuf, n, 0), n);
        const double took = secondsSince(t0);
        g_ev.add("read");
        // 1,572,864 bytes at 3,000,000 a second take 0.524 s. With 0.01 s for the request and the
        // factor 0.1, the wait is about 0.053 s.
        EXPECT_GE(took, recomp::dvd::dvdReadDelay(n));
        // The factor 0.1 is the default, so this expects QV_DVD_SPEED to be unset or to amount to
        // the same.
        EXPECT_NEAR(recomp::dvd::dvdReadDelay(n), (n / 3e6 + 0.01) * 0.1, 1e-12);
        EXPECT_TRUE(guestBytes(kBuf, n) ==
                    Bytes(title().file("big.bin")->begin(), title().file("big.bin")->begin() + n));
        // Even an empty read takes the drive's request time.
        t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(call(c, "DVDReadPrio", info(0), kBuf, 0, 0), 0u);
        // 0.01 s times the factor 0.1.
        EXPECT_GE(secondsSince(t0), 0.001);
    });
    // The lower-priority thread ran while the boot thread waited for the drive.
    EXPECT_EQ(g_ev.joined(), "B read");
}

TEST_F(HleDvd, AsynchronousReadCallsTheGameThroughAnInterrupt) {
    runBoot([](Ctx& c) {
        ASSERT_EQ(call(c, "DVDOpen", putPath("/data/a.txt"), info(0)), 1u);
        const u32 len = rawBe32(info(0) + 52);
        ASSERT_EQ(call(c, "DVDReadAsyncPrio", info(0), kBuf, len, 0, kCallback), 1u);
        // State 1 must be visible right after the call, as a game that polls it would otherwise
        // take the read for finished.
        EXPECT_EQ(rawBe32(info(0) + 12), 1u) << "busy until the modelled time has passed";
        // The callback address is kept at offset 56 and the length at offset 32, where the game's
        // own code can look them up.
        EXPECT_EQ(rawBe32(info(0) + 56), kCallback);
        EXPECT_EQ(rawBe32(info(0) + 32), len);
        EXPECT_EQ(call(c, "DVDGetCommandBlockStatus", info(0)), 1u);
        // One start time serves all the waiting loops of this test, so together they have 10
        // seconds before an assertion fails instead of the test hanging.
        const auto t0 = std::chrono::steady_clock::now();
        while (g_callbacks.empty() && secondsSince(t0) < 10) c.poll();
        ASSERT_EQ(g_callbacks.size(), 1u);
        EXPECT_EQ(g_callbacks[0], std::make_pair(len, info(0)));
        // The callback is not called from within DVDReadAsyncPrio: it comes later, at a poll, in
        // interrupt state.
        EXPECT_TRUE(g_callbackInInterrupt);
        EXPECT_EQ(rawBe32(info(0) + 12), 0u);
        EXPECT_TRUE(guestBytes(kBuf, len) == *title().file("data/a.txt"));

        // Without a callback the state still goes to 1 and back to 0.
        ASSERT_EQ(call(c, "DVDReadAsyncPrio", info(0), kBuf, 10, 5, 0), 1u);
        EXPECT_EQ(rawBe32(info(0) + 12), 1u);
        while (rawBe32(info(0) + 12) != 0 && secondsSince(t0) < 10) c.poll();
        EXPECT_EQ(rawBe32(info(0) + 12), 0u);

        // With interrupts off the read still happens; the callback waits for them.
        call(c, "OSDisableInterrupts");
        ASSERT_EQ(call(c, "DVDReadAsyncPrio", info(0), kBuf + 0x1000, 20, 0, kCallback), 1u);
        // Checked right after the call, before any poll: the bytes do not depend on the interrupt
        // that reports them.
        EXPECT_TRUE(guestBytes(kBuf + 0x1000, 20) ==
                    Bytes(title().file("data/a.txt")->begin(), title().file("data/a.txt")->begin() + 20));
        // The argument 1 turns interrupts on again, which the loop below needs to see the second
        // callback.
        call(c, "OSRestoreInterrupts", 1);
        while (g_callbacks.size() < 2 && secondsSince(t0) < 10) c.poll();
        ASSERT_EQ(g_callbacks.size(), 2u);
        EXPECT_EQ(g_callbacks[1].first, 20u);

        // A file info that was never opened: result 0 and nothing else.
        EXPECT_EQ(call(c, "DVDReadAsyncPrio", info(7), kBuf, 10, 0, kCallback), 0u);
        // The state must not change to 1, since no interrupt would come to reset it.
        EXPECT_EQ(rawBe32(info(7) + 12), 0u);

        // Stream preparation only calls back.
        ASSERT_EQ(call(c, "DVDPrepareStreamAsync", info(0), 0, 0, kCallback), 1u);
        while (g_callbacks.size() < 3 && secondsSince(t0) < 10) c.poll();
        ASSERT_EQ(g_callbacks.size(), 3u);
        // Result 0 together with the file info; no length is passed on.
        EXPECT_EQ(g_callbacks[2], std::make_pair(0u, info(0)));
        EXPECT_EQ(call(c, "DVDCancelStream"), 0u);
        EXPECT_EQ(call(c, "DVDGetDriveStatus"), 0u);
        EXPECT_EQ(call(c, "DVDCheckDisk"), 1u);
    });
}

TEST_F(HleDvd, DirectoriesGiveGuestCopiesOfTheNames) {
    runBoot([](Ctx& c) {
        ASSERT_EQ(call(c, "DVDOpenDir", putPath("/data"), kDir), 1u);
        const u32 dataEntry = u32(DVDConvertPathToEntrynum("/data"));
        // The directory record begins with the entry number of the directory itself.
        EXPECT_EQ(rawBe32(kDir), dataEntry);
        std::vector<std::string> names;
        std::vector<u32> addresses;
        // Each call moves on by one entry and fills the record at +0x20: the entry number, a flag
        // that is 1 for a directory, and the address of the name. A result other than 1 ends the
        // list.
        while (call(c, "DVDReadDir", kDir, kDir + 0x20) == 1) {
            const u32 name = rawBe32(kDir + 0x28);
            // The name has to lie in guest memory: the game can follow a guest address, but not a
            // pointer of the host.
            names.push_back(reinterpret_cast<const char*>(hostp(name)));
            addresses.push_back(name);
            const std::string full = "/data/" + names.back();
            EXPECT_EQ(s32(rawBe32(kDir + 0x20)), DVDConvertPathToEntrynum(full.c_str()));
            EXPECT_EQ(rawBe32(kDir + 0x24), names.back() == "sub" ? 1u : 0u);
        }
        EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.bin", "sub"}));
        // Reading again hands out the same copies.
        ASSERT_EQ(call(c, "DVDOpenDir", putPath("/data"), kDir), 1u);
        ASSERT_EQ(call(c, "DVDReadDir", kDir, kDir + 0x20), 1u);
        // The same address as in the first pass, so listing a directory again does not take more
        // guest memory for its names.
        EXPECT_EQ(rawBe32(kDir + 0x28), addresses[0]);
        // The path exists but is a file, so opening it as a directory fails.
        EXPECT_EQ(call(c, "DVDOpenDir", putPath("/alpha.bin"), kDir + 0x40), 0u);
        EXPECT_EQ(call(c, "DVDCloseDir", kDir), 1u);
    });
}

TEST_F(HleDvd, Yay0HookRunsTheGamesRoutineOnlyForSafeBuffers) {
    testing::internal::CaptureStdout();
    runBoot([](Ctx& c) {
        const u32 src = 0x80500000;
        // The hook reads the source header: the four letters, then at +4 the size after
        // decompression.
        wr32(src, 0x59617930);  // "Yay0"
        wr32(src + 4, 0x2000);
        call(c, kYay0, src, 0x80600000);
        // 817FF000 + 0x2000 is 81801000, which is 0x1000 past the end of main memory.
        call(c, kYay0, src, 0x817FF000);          // 0x2000 bytes would run past main memory
        call(c, kYay0, 0xC0000000u, 0x80600000);  // a source whose size cannot be read
        // With size 0 the routine still runs, but there is no archive to patch afterwards.
        wr32(src + 4, 0);
        call(c, kYay0, src, 0x80600000);
    });
    const std::string out = testing::internal::GetCapturedStdout();
    // The first call gives "yay0 patch", in this order because the patch works on the decompressed
    // data, and the last gives "yay0" alone. The two refused calls add nothing. All three
    // providers have a patch function, yet one entry is expected. 8192 is 0x2000.
    EXPECT_EQ(g_ev.joined(), "yay0 patch " + std::to_string(0x80600000u) + " 8192 yay0");
    EXPECT_NE(out.find("[dvd] ERROR: Yay0 decompression of 2000 bytes to 817FF000 refused"), std::string::npos) << out;
    EXPECT_NE(out.find("[dvd] ERROR: Yay0 decompression from C0000000 refused"), std::string::npos) << out;
}

// Child body: the delays of 0 and 3,000,000 bytes with QV_DVD_SPEED as given.
[[noreturn]] void printDelays(const char* value) {
    // Has to happen before the first dvdReadDelay, which fixes the factor for the process.
    if (value) setenv("QV_DVD_SPEED", value, 1);
    else unsetenv("QV_DVD_SPEED");
    const double d0 = recomp::dvd::dvdReadDelay(0), d3 = recomp::dvd::dvdReadDelay(3000000);
    setenv("QV_DVD_SPEED", "1000", 1);  // later changes do not count
    // The third number is the delay of 0 bytes again, taken after the change, and must equal the
    // first. It goes to standard error because EXPECT_EXIT matches that stream.
    std::fprintf(stderr, "%.6f %.6f %.6f\n", d0, d3, recomp::dvd::dvdReadDelay(0));
    std::fflush(stderr);
    _exit(0);
}

// An overlay file whose reads take a while, to close it in the middle of one.
namespace slow {
// Atomic, as opening, reading and closing need not happen on the thread that checks the counts.
std::atomic<int> closes{0};
std::atomic<int> reads{0};
Bytes content = disctest::randomBytes(41, 50000);
// Each open gets its own position, so two handles of the same file do not disturb each other.
struct Handle {
    uint64_t pos = 0;
};
void* open(void*, uint64_t) { return new Handle; }
// Frees what open allocated, so one handle may come here once. The counter is how the tests see
// when a file is really closed.
void close(void* h) {
    delete static_cast<Handle*>(h);
    ++closes;
}
int64_t read(void* h, void* dst, uint64_t length) {
    ++reads;
    // Long enough for the other guest thread to run and call DVDClose while this read is under
    // way.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Handle* f = static_cast<Handle*>(h);
    // The inner minimum keeps a position past the end from wrapping the subtraction; it then gives
    // 0 bytes. At position 49990 a request for 100 gets 10.
    const uint64_t n = std::min<uint64_t>(length, content.size() - std::min<uint64_t>(f->pos, content.size()));
    std::memcpy(dst, content.data() + f->pos, n);
    f->pos += n;
    return int64_t(n);
}
int64_t seek(void* h, int64_t offset, int whence) {
    // Whence 0 counts from the start of the file; the other modes and negative offsets are
    // refused.
    if (whence != 0 || offset < 0) return -1;
    static_cast<Handle*>(h)->pos = uint64_t(offset);
    return offset;
}
}  // namespace slow

// The game closes a file on one thread while another still reads it: the
// read finishes with the file's bytes and the file is closed after it, never
// freed under the reader.
TEST_F(HleDvd, CloseWhileAnotherThreadReadsWaitsForTheRead) {
    const PrismDvdOverlayCallbacks cb{slow::open, slow::close, slow::read, slow::seek};
    prism_dvd_overlay_callbacks(&cb);
    const PrismDvdOverlayFile item{"/slow.bin", nullptr, slow::content.size()};
    int32_t entry = -1;
    // Puts /slow.bin among the disc's files, so the guest opens it by path like the others.
    ASSERT_TRUE(prism_dvd_overlay_files(&item, 1, &entry));
    slow::closes = 0;
    slow::reads = 0;
    runBoot([](Ctx& c) {
        // The closer has the lower priority and starts only once the boot thread is waiting in its
        // read, after the file has been opened.
        ASSERT_EQ(call(c, "OSCreateThread", kThreadB, kCloserEntry, 0, 0x80600000, 0x10000, 20, 0), 1u);
        call(c, "OSResumeThread", kThreadB);
        ASSERT_EQ(call(c, "DVDOpen", putPath("/slow.bin"), info(0)), 1u);
        const u32 n = u32(slow::content.size());
        EXPECT_EQ(s32(call(c, "DVDReadPrio", info(0), kBuf, n, 0)), s32(n));
        g_ev.add("read");
        EXPECT_TRUE(guestBytes(kBuf, n) == slow::content);
        // The file is closed by the time the read has returned, and once only, although the close
        // was asked for during the read.
        EXPECT_EQ(slow::closes.load(), 1);
        // Closed for the game too: a further read finds no file.
        EXPECT_EQ(s32(call(c, "DVDReadPrio", info(0), kBuf, 16, 0)), -1);
    });
    // DVDClose returned 1 before the reader went on: the closing thread is not held up, and the
    // real close is put off.
    EXPECT_EQ(g_ev.joined(), "close 1 read");
    EXPECT_EQ(slow::closes.load(), 1);
    // Takes the overlay out again, so later tests see the plain disc.
    prism_dvd_overlay_files(nullptr, 0, nullptr);
}

// Opening a file info that still holds a disc file closes that file first,
// whether the new file comes from the disc or from a provider.
TEST_F(HleDvd, ReopeningAFileInfoClosesItsOldFile) {
    const PrismDvdOverlayCallbacks cb{slow::open, slow::close, slow::read, slow::seek};
    prism_dvd_overlay_callbacks(&cb);
    const PrismDvdOverlayFile item{"/slow.bin", nullptr, slow::content.size()};
    ASSERT_TRUE(prism_dvd_overlay_files(&item, 1, nullptr));
    slow::closes = 0;
    runBoot([](Ctx& c) {
        ASSERT_EQ(call(c, "DVDOpen", putPath("/slow.bin"), info(0)), 1u);
        ASSERT_EQ(call(c, "DVDOpen", putPath("/slow.bin"), info(0)), 1u);
        // The second open takes a new handle and closes the first, even though the path is the
        // same.
        EXPECT_EQ(slow::closes.load(), 1);
        ASSERT_EQ(call(c, "DVDOpen", putPath("/data/a.txt"), info(0)), 1u);
        EXPECT_EQ(slow::closes.load(), 2);
        ASSERT_EQ(call(c, "DVDOpen", putPath("/slow.bin"), info(0)), 1u);
        ASSERT_EQ(call(c, "DVDOpen", putPath("/zeta.bin"), info(0)), 1u);  // a room file
        // Opening /slow.bin after a.txt closed no slow file, so the count was still 2. The room
        // file then replaces it and makes it 3.
        EXPECT_EQ(slow::closes.load(), 3);
        EXPECT_EQ(rawBe32(info(0) + 52), 900u);
        EXPECT_EQ(call(c, "DVDClose", info(0)), 1u);
    });
    // Closing the room file at the end leaves the count alone, and no slow handle is still open.
    EXPECT_EQ(slow::closes.load(), 3);
    prism_dvd_overlay_files(nullptr, 0, nullptr);
}

TEST_F(HleDvd, HostToolsReadWholeDiscFiles) {
    EXPECT_TRUE(port::archive::readDiscFile("/data/b.bin") == *title().file("data/b.bin"));
    EXPECT_TRUE(port::archive::readDiscFile("/big.bin") == *title().file("big.bin"));
    // A missing file and an empty one both give an empty result, so a caller cannot tell them
    // apart by this.
    EXPECT_TRUE(port::archive::readDiscFile("/data/none.bin").empty());
    EXPECT_TRUE(port::archive::readDiscFile("/empty.bin").empty());
}

TEST(HleDvdSpeed, ReadTimeFactorFromTheEnvironment) {
    struct Case {
        const char* value;  // null: unset
        double factor;
    };
    // The value is a speed, so the factor is its inverse: "4" gives 0.25. Unset, zero, negative,
    // infinite and unreadable values fall back to 0.1.
    const Case cases[] = {{nullptr, 0.1}, {"1", 1.0},    {"4", 0.25}, {"0", 0.1},
                          {"-2", 0.1},    {"fast", 0.1}, {"inf", 0.1}};
    // A fresh process for each value: the factor is fixed at first use.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& c : cases) {
        char want[64];
        // 3,000,000 bytes take 1 s plus 0.01 s for the request, so "4" must print 0.002500
        // 0.252500 0.002500.
        std::snprintf(want, sizeof want, "%.6f %.6f %.6f", 0.01 * c.factor, 1.01 * c.factor, 0.01 * c.factor);
        EXPECT_EXIT(printDelays(c.value), ::testing::ExitedWithCode(0), want) << (c.value ? c.value : "unset");
    }
}

}  // namespace
