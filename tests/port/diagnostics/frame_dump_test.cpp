// Frame dumps and picture capture: the tiled picture to PPM, the downscale,
// the range texts, capture requests through their slots, the buffer-size
// refusal, the copies-to-RAM switch and QV_DUMP_EXIT.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "port/diagnostics/frame_dump.h"
#include "prism/copy/efb_ram.h"
#include "tests/port/diagnostics/env_scope.h"

namespace port::frameDump {
namespace {

namespace fs = std::filesystem;

// The three channels follow different formulas, so swapped channels or shifted pixels show up as
// wrong values. Results wrap at 256: red(639, 479) is 2396, stored as 92.
uint8_t red(uint32_t x, uint32_t y) { return uint8_t(x * 3 + y); }
uint8_t green(uint32_t x, uint32_t y) { return uint8_t(y * 5); }
uint8_t blue(uint32_t x, uint32_t y) { return uint8_t(x ^ y); }

// A picture in the GX RGBA8 tile layout, built from the layout's rule.
std::vector<uint8_t> tiled(uint32_t w, uint32_t h, size_t bytes) {
    // The caller's byte count must cover whole tiles, partial ones included, since the loop below
    // writes without a bounds check.
    std::vector<uint8_t> out(bytes, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // A tile holds 4x4 pixels in 64 bytes, and the tiles per row are rounded up. For w =
            // 10 that is 3 per row, so pixel (9, 5) lies in tile 1 * 3 + 2 = 5, at byte 320, with
            // t = 5.
            uint8_t* tile = &out[((y / 4) * ((w + 3) / 4) + x / 4) * 64];
            const uint32_t t = (y % 4) * 4 + x % 4;
            tile[2 * t] = 0x7F;  // alpha: dropped
            tile[2 * t + 1] = red(x, y);
            // The first 32 bytes of a tile hold alpha and red in pairs, the second 32 green and
            // blue. For t = 5 red is at byte 11, green at 42 and blue at 43 of the tile.
            tile[32 + 2 * t] = green(x, y);
            tile[33 + 2 * t] = blue(x, y);
        }
    return out;
}

// A file that cannot be opened reads as an empty string, so a missing file fails the comparison
// that follows.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The capture state belongs to the module and not to the fixture, so it is reset on both sides of
// a test; neither a pending request nor an armed slot carries over.
class FrameDump : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "frame_dump_test_XXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
        resetForTest();
    }
    void TearDown() override {
        resetForTest();
        // Needed after the test that switches copies to RAM on, which would otherwise leave them
        // on for the next one.
        prism::copy::efb_ram::shutdown();
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(FrameDump, WritesTheTiledPictureAsPackedRgbRows) {
    constexpr uint32_t w = 10, h = 6;  // partial tiles at the right and bottom
    // 10 pixels take 3 tiles across and 6 rows take 2 tiles down, 64 bytes each: 384 bytes.
    const std::vector<uint8_t> t = tiled(w, h, 3 * 2 * 64);
    const fs::path path = dir_ / "p.ppm";
    ASSERT_TRUE(writePpm(t.data(), t.size(), w, h, path.string()));
    const std::string ppm = slurp(path);
    const std::string header = "P6\n10 6\n255\n";
    ASSERT_EQ(ppm.size(), header.size() + w * h * 3);
    EXPECT_EQ(ppm.substr(0, header.size()), header);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Rows follow each other without padding, 30 bytes each here, so the file is 12 header
            // bytes plus 180.
            const size_t at = header.size() + (size_t(y) * w + x) * 3;
            ASSERT_EQ(uint8_t(ppm[at]), red(x, y)) << x << "," << y;
            ASSERT_EQ(uint8_t(ppm[at + 1]), green(x, y)) << x << "," << y;
            ASSERT_EQ(uint8_t(ppm[at + 2]), blue(x, y)) << x << "," << y;
        }
    // No pixels: the header alone.
    ASSERT_TRUE(writeRgbPpm(nullptr, 0, 0, (dir_ / "empty.ppm").string()));
    EXPECT_EQ(slurp(dir_ / "empty.ppm"), "P6\n0 0\n255\n");
}

TEST_F(FrameDump, APictureLargerThanItsBufferIsRefused) {
    const std::vector<uint8_t> t(kCaptureBytes, 0);
    EXPECT_TRUE(untile(t.data(), t.size(), 1024, 1024).empty());
    // One column more than 640 opens another tile column: 161 * 120 * 64 = 1236480 bytes, against
    // 1228800 for 640x480. The buffer holds the second but not the first.
    EXPECT_FALSE(writePpm(t.data(), t.size(), 641, 480, (dir_ / "big.ppm").string()));
    // A refusal must leave no file behind, not even a header.
    EXPECT_FALSE(fs::exists(dir_ / "big.ppm"));
    EXPECT_EQ(untile(t.data(), t.size(), 640, 480).size(), 640u * 480 * 3);
}

TEST_F(FrameDump, DownscaleAveragesBlocksTruncated) {
    std::vector<uint8_t> rgb(640 * 480 * 3);
    for (uint32_t y = 0; y < 480; ++y)
        for (uint32_t x = 0; x < 640; ++x) {
            uint8_t* p = &rgb[(size_t(y) * 640 + x) * 3];
            p[0] = uint8_t(x % 4);  // 0, 1, 2, 3: mean 1.5 -> 1
            p[1] = uint8_t(y);
            p[2] = 200;
        }
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> out = downscale(rgb, 640, 480, 4, w, h);
    ASSERT_EQ(w, 160u);
    ASSERT_EQ(h, 120u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], (0 + 1 + 2 + 3) / 4);
    // Output row 10 averages source rows 40 to 43: 166 / 4 = 41.5, cut to 41. Column 3 does not
    // matter, as green depends on y alone.
    EXPECT_EQ(out[(size_t(10) * 160 + 3) * 3 + 1], uint8_t((40 + 41 + 42 + 43) / 4));
    EXPECT_EQ(out[2], 200);
    // A factor larger than the picture leaves nothing to average.
    const std::vector<uint8_t> tiny = downscale(std::vector<uint8_t>(2 * 2 * 3, 9), 2, 2, 4, w, h);
    EXPECT_EQ(w, 0u);
    EXPECT_TRUE(tiny.empty());
}

TEST_F(FrameDump, RangeTexts) {
    struct Case {
        const char* text;
        bool withCount, on;
        uint32_t first, last, step, count;
    };
    // A missing step or a step of 0 becomes 1, and a missing count becomes 1. Text without two
    // readable frame numbers turns the range off.
    const Case cases[] = {
        {"dumps,10,20,5", false, true, 10, 20, 5, 1},
        {"dumps,10,20", false, true, 10, 20, 1, 1},
        {"dumps,10,20,0", false, true, 10, 20, 1, 1},
        {"shots,100,200,50,2", true, true, 100, 200, 50, 2},
        {"shots,100,200,50", true, true, 100, 200, 50, 1},
        {"dumps,10", false, false, 0, 0, 1, 1},
        {"dumps", false, false, 0, 0, 1, 1},
        {"dumps,x,y", false, false, 0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Range r = parseRange(c.text, c.withCount);
        EXPECT_EQ(r.on, c.on);
        // In the rows that are off, the remaining numbers are fillers and are not compared.
        if (!c.on) continue;
        EXPECT_EQ(r.folder, c.text[0] == 'd' ? "dumps" : "shots");
        EXPECT_EQ(r.first, c.first);
        EXPECT_EQ(r.last, c.last);
        EXPECT_EQ(r.step, c.step);
        EXPECT_EQ(r.count, c.count);
    }
    // A null text is what getenv returns for an unset variable.
    EXPECT_FALSE(parseRange(nullptr, false).on);
}

TEST_F(FrameDump, ACaptureRequestGoesToItsCallbackAndFileOnce) {
    // Nothing armed without a request or a dump range.
    EXPECT_EQ(armCapture(1), nullptr);
    EXPECT_EQ(acquireDumpBuffer("x"), nullptr);
    int calls = 0;
    uint32_t gotW = 0, gotH = 0;
    uint8_t firstRed = 0;
    const fs::path path = dir_ / "shot.ppm";
    // The factor of 4 applies to the file alone: the callback gets the full 640x480 picture, while
    // the file is 160x120. The locals are captured by reference, which works because the callback
    // runs inside onCopyWritten, before they go out of scope.
    requestCapture(path.string(), 4, [&](const uint8_t* rgb, uint32_t w, uint32_t h) {
        ++calls;
        gotW = w;
        gotH = h;
        firstRed = rgb[3];  // pixel (1, 0)
    });
    void* buffer = armCapture(7);
    ASSERT_NE(buffer, nullptr);
    const std::vector<uint8_t> t = tiled(640, 480, kCaptureBytes);
    // Stands in for the copy that fills the armed buffer; the picture is built with kCaptureBytes
    // so that its size matches the buffer.
    std::memcpy(buffer, t.data(), t.size());
    onCopyWritten(buffer, kCaptureBytes, 6, 640, 480, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(gotW, 640u);
    EXPECT_EQ(gotH, 480u);
    EXPECT_EQ(firstRed, red(1, 0));
    const std::string ppm = slurp(path);
    EXPECT_EQ(ppm.substr(0, 14), "P6\n160 120\n255");
    // The slot delivers once per arming; a request with only a callback
    // writes no file.
    fs::remove(path);
    // The file was removed first, so a second delivery would show both in the count and as a new
    // file.
    onCopyWritten(buffer, kCaptureBytes, 6, 640, 480, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(fs::exists(path));
    requestCapture("", 1, [&](const uint8_t*, uint32_t, uint32_t) { ++calls; });
    void* next = armCapture(8);
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, buffer);  // the next of the four slots
    onCopyWritten(next, kCaptureBytes, 6, 640, 480, nullptr);
    EXPECT_EQ(calls, 2);
    // The address of a local variable is one that no slot handed out; such an address counts as
    // written, so a caller asking about it has nothing to wait for.
    EXPECT_TRUE(isDumpWritten(&calls));  // no slot holds it
}

TEST_F(FrameDump, TheCopiesToRamSwitchFollowsQvEfbRam) {
    // QV_EFB_RAM is read once at start: unset in this test program, so the
    // setting decides.
    static bool setting = false;
    setCopyToRamSetting([] { return setting; });
    // The setting takes effect when a guest frame ends, which is why each change is followed by a
    // call with the next frame number.
    endGuestFrame(1);
    EXPECT_FALSE(prism::copy::efb_ram::enabled());
    setting = true;
    endGuestFrame(2);
    EXPECT_TRUE(prism::copy::efb_ram::enabled());
    // Takes the callback out again so that later tests do not follow this test's setting.
    setCopyToRamSetting(nullptr);
}

// A dump or screenshot range whose folder is missing says so once and
// writes nothing; QV_DUMP_EXIT still ends the run after the range.
TEST_F(FrameDump, AMissingFolderIsSaidAndNothingIsWritten) {
    // Ending the run ends the process, so the frames run in a child. Its exit code tells the cases
    // apart: 0 when the range ended it, 3 when all 40 frames passed without an exit, 4 when the
    // log could not be opened.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        test_support::EnvScope env;
        env.set("QV_FRAME_DUMP", (dir_.string() + "/missing,1,2").c_str());
        env.set("QV_SHOT", (dir_.string() + "/file.txt,1,2").c_str());
        env.set("QV_DUMP_EXIT", "1");
        std::ofstream(dir_ / "file.txt") << "a file, not a folder";
        // Sends the child's standard output to a file, which the parent reads once waitpid has
        // returned.
        std::FILE* out = std::freopen((dir_ / "log.txt").c_str(), "w", stdout);
        if (!out) _exit(4);
        for (uint32_t f = 1; f <= 40; ++f) endGuestFrame(f);
        // _exit leaves without running destructors or the test program's own exit steps, which
        // belong to the parent.
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string log = slurp(dir_ / "log.txt");
    EXPECT_NE(log.find("QV_FRAME_DUMP names the folder " + dir_.string() +
                       "/missing, which does not exist; nothing is written"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("QV_SHOT names the folder " + dir_.string() + "/file.txt, which is not a folder"),
              std::string::npos)
        << log;
    // The start message must be absent as well: a refused folder must not be announced as a
    // running dump.
    EXPECT_EQ(log.find("dumping guest frames"), std::string::npos) << log;
    EXPECT_NE(log.find("frame dump range done, exiting"), std::string::npos) << log;
    // The missing folder is not created on the way.
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

// With QV_DUMP_EXIT the process ends right after frame last + 10 (a child
// process counts its frames into a file).
TEST_F(FrameDump, DumpExitEndsTheProcessTenFramesAfterTheRange) {
    const fs::path count = dir_ / "frames.txt";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        test_support::EnvScope env;
        env.set("QV_FRAME_DUMP", (dir_.string() + ",10,20,5").c_str());
        env.set("QV_DUMP_EXIT", "1");
        for (uint32_t f = 1; f <= 40; ++f) {
            // Written before the frame is ended, and closed at the end of the statement, so the
            // number is on disk even if the next call does not return.
            std::ofstream(count) << f;
            endGuestFrame(f);
        }
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The range ends at 20, so frame 30 still returns; the call for frame 31 ends the process
    // after its number was written.
    EXPECT_EQ(slurp(count), "31");
}

}  // namespace
}  // namespace port::frameDump
