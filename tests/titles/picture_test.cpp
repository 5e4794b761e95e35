// The picture titles end to end: each runs through qvrun on the frame road
// (the real graphics device, no window) and its screenshot is compared with
// the picture the reference rasteriser draws from the title's own numbers.
// The same pictures once more through the program's window path on a
// private Xvfb. Also qvrun's --frames and --screenshot themselves: bad values, an
// unwritable file, a title that ends first, and a title that draws nothing.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/prism/copy/copy_formats_reference.h"
#include "tests/prism/platform/xvfb_display.h"
#include "tests/titles/qvrun_process.h"
#include "tests/titles/reference/raster.h"
#include "tests/titles/reference/scenes.h"

namespace fs = std::filesystem;

namespace picture {
void PrintTo(const Scene& s, std::ostream* os) { *os << s.title << " frame " << s.frame; }
}  // namespace picture

namespace {

using titles::Proc;
using titles::readFile;
using titles::titleArgs;

class PictureRun : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "picture_test_XXXXXX").string();
        tmp_ = mkdtemp(tmpl.data());
    }
    void TearDown() override { fs::remove_all(tmp_); }

    // Each run keeps its shader and pipeline caches in the test's folder
    // (unless the test names another), not in the user's data folder.
    Proc qvrun(const std::string& args, const std::string& env = "") {
        const std::string caches =
            env.find("QV_CACHE_DIR=") == std::string::npos ? "QV_CACHE_DIR=" + (tmp_ / "caches").string() + " " : "";
        return titles::runQvrun(tmp_, caches + env, args);
    }

    fs::path tmp_;
};

// A title marked as not drawn yet is skipped unless PICTURES_ALL=1 asks
// for every title (to see how far the road has come).
bool skipPending(const picture::Scene& s) {
    const char* all = std::getenv("PICTURES_ALL");
    return s.pending && !(all && std::string(all) == "1");
}

// The line of qvrun's errors that says a GX call has no host body: the
// graphics bridge is not in this build yet.
std::string missingBridge(const std::string& err) {
    const std::string key = "SDK function GX";
    const size_t at = err.find(key);
    if (at == std::string::npos || err.find("has no HLE implementation", at) == std::string::npos) return {};
    const size_t end = err.find('\n', at);
    return err.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// ---- qvrun --frames / --screenshot ------------------------------------------

TEST_F(PictureRun, RefusesBadFrameValues) {
    struct Case {
        const char* args;
        const char* message;
    };
    const Case cases[] = {
        {"--frames 0", "--frames needs a whole number from 1 to 100000, not \"0\""},
        {"--frames -3", "--frames needs a whole number from 1 to 100000, not \"-3\""},
        {"--frames two", "--frames needs a whole number from 1 to 100000, not \"two\""},
        {"--frames 1.5", "--frames needs a whole number from 1 to 100000, not \"1.5\""},
        {"--frames 100001", "--frames needs a whole number from 1 to 100000, not \"100001\""},
        {"--frames 99999999999", "not \"99999999999\""},
        {"--frames ''", "not \"\""},
        {"--screenshot x.ppm", "--screenshot needs --frames <n>"},
        {"--frames 2 --screenshot ''", "--screenshot needs a file name"},
    };
    for (const Case& c : cases) {
        const Proc r = qvrun(titleArgs("frames") + " " + c.args);
        EXPECT_EQ(r.code, 2) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << c.args;
    }
}

TEST_F(PictureRun, RefusesAScreenshotItCannotWriteBeforeBuilding) {
    const std::string path = (tmp_ / "no" / "such" / "folder" / "shot.ppm").string();
    const Proc r = qvrun(titleArgs("frames") + " --frames 1 --screenshot " + path);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("qvrun: cannot write the screenshot " + path + ": No such file or directory"),
              std::string::npos)
        << r.err;
    // Stopped before the run: the guest printed nothing.
    EXPECT_TRUE(r.out.empty());
}

TEST_F(PictureRun, SaysWhenTheTitleEndsBeforeTheFrame) {
    // The frames title ends after eight game frames.
    const Proc r = qvrun(titleArgs("frames") + " --frames 9 --screenshot " + (tmp_ / "shot.ppm").string());
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("qvrun: the title ended after 8 frames, before frame 9"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("done "), std::string::npos) << r.out;
    // The empty file made up front is all that is left: no picture.
    EXPECT_EQ(fs::file_size(tmp_ / "shot.ppm"), 0u);
}

TEST_F(PictureRun, StopsAfterFrameNAndWritesItsPicture) {
    // A title that draws nothing: the picture is the empty frame buffer, and
    // the run stops with the game at its third frame end.
    const fs::path shot = tmp_ / "shot.ppm";
    const Proc r = qvrun(titleArgs("frames") + " --frames 3 --screenshot " + shot.string());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("frame 2: "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("frame 3: "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("done "), std::string::npos) << r.out;
    picture::Image img;
    std::string error;
    ASSERT_TRUE(picture::readPpm(shot.string(), img, error)) << error;
    EXPECT_EQ(img.width, 640);
    EXPECT_EQ(img.height, 480);
    size_t lit = 0;
    for (uint8_t v : img.rgb) lit += v != 0;
    EXPECT_EQ(lit, 0u);
}

// ---- the pictures -------------------------------------------------------------

class TitlePicture : public PictureRun, public testing::WithParamInterface<picture::Scene> {};

TEST_P(TitlePicture, MatchesTheReference) {
    const picture::Scene& s = GetParam();
    if (skipPending(s)) GTEST_SKIP() << s.title << " is not drawn yet: " << s.pending;
    const fs::path shot = tmp_ / "shot.ppm";
    const Proc r = qvrun(titleArgs(s.title) + " --frames " + std::to_string(s.frame) + " --screenshot " + shot.string(),
                         s.env ? s.env : "");
    const std::string missing = missingBridge(r.err);
    if (r.code != 0 && !missing.empty()) GTEST_SKIP() << "the GX bridge is not in this build yet: " << missing;
    ASSERT_EQ(r.code, 0) << r.err.substr(r.err.size() > 4000 ? r.err.size() - 4000 : 0);
    picture::Image got;
    std::string error;
    ASSERT_TRUE(picture::readPpm(shot.string(), got, error)) << error;
    const picture::Canvas want = picture::expected(s.title, s.frame);
    const picture::Comparison c = picture::compare(got, want);
    if (c.bad > 0) {
        // Both pictures stay in the build folder for a look.
        const fs::path keep = fs::path(TITLES_DIR) / "pictures";
        fs::create_directories(keep);
        picture::writePpm((keep / (std::string(s.title) + ".expected.ppm")).string(), want.image());
        fs::copy_file(shot, keep / (std::string(s.title) + ".actual.ppm"), fs::copy_options::overwrite_existing);
    }
    EXPECT_EQ(c.bad, 0) << s.title << " frame " << s.frame << ": " << c.bad << " pixels off (pictures in " << TITLES_DIR
                        << "/pictures)\n"
                        << c.firstBad;
}

// The 6-bit resolves timed on the GPU as a user asks for it: the 6-bit
// title makes two resolves a frame (one dithered), so 300 frames give the
// first report of 600 whole-EFB resolves; without the switch nothing is
// timed.
TEST_F(PictureRun, TheSixBitResolvesAreTimedWhenAsked) {
    const fs::path shot = tmp_ / "shot.ppm";
    const std::string args = titleArgs("gx_rgba6") + " --frames 310 --screenshot " + shot.string();
    const Proc timed = qvrun(args, "QV_ACCURACY=10 PRISM_EFB_BLEND6_TIMING=1 ");
    ASSERT_EQ(timed.code, 0) << timed.err.substr(timed.err.size() > 4000 ? timed.err.size() - 4000 : 0);
    const std::string key = "[efb-blend6] 600 resolves: ";
    const size_t at = timed.err.find(key);
    ASSERT_NE(at, std::string::npos) << timed.err.substr(timed.err.size() > 4000 ? timed.err.size() - 4000 : 0);
    const std::string line = timed.err.substr(at, timed.err.find('\n', at) - at);
    double ms = 0, mpx = 0;
    unsigned mixed = 0;
    ASSERT_EQ(
        std::sscanf(line.c_str() + key.size(), "%lf ms each (%lf Mpx each, %u with mixed dither)", &ms, &mpx, &mixed),
        3)
        << line;
    EXPECT_GT(ms, 0.0) << line;
    EXPECT_DOUBLE_EQ(mpx, 0.31) << line;  // 640 x 480
    EXPECT_EQ(mixed, 300u) << line;
    EXPECT_EQ(timed.err.find(key, at + 1), std::string::npos) << "one report per 600 resolves";

    const Proc plain = qvrun(titleArgs("gx_rgba6") + " --frames 2 --screenshot " + shot.string(), "QV_ACCURACY=10 ");
    ASSERT_EQ(plain.code, 0) << plain.err;
    EXPECT_EQ(plain.err.find("[efb-blend6]"), std::string::npos) << plain.err;
}

// Enhanced lighting switched on in the settings, while its passes draw
// nothing yet: the configuration is published every frame and the
// renderer's front classifies every draw, and each picture is the same
// bytes as with it off.
TEST_P(TitlePicture, EnhancedLightingOnLeavesThePictureAsItWas) {
    const picture::Scene& s = GetParam();
    if (skipPending(s)) GTEST_SKIP() << s.title << " is not drawn yet: " << s.pending;
    const fs::path settings = tmp_ / "settings.ini";
    std::ofstream(settings) << "[enhanced_lighting]\nenabled=true\n";
    std::string pictures[2];
    for (int on = 0; on < 2; ++on) {
        const fs::path shot = tmp_ / (on ? "on.ppm" : "off.ppm");
        const std::string args = titleArgs(s.title) + " --frames " + std::to_string(s.frame) + " --screenshot " +
                                 shot.string() + (on ? " --settings " + settings.string() : std::string());
        const Proc r = qvrun(args, s.env ? s.env : "");
        const std::string missing = missingBridge(r.err);
        if (r.code != 0 && !missing.empty()) GTEST_SKIP() << "the GX bridge is not in this build yet: " << missing;
        ASSERT_EQ(r.code, 0) << r.err.substr(r.err.size() > 4000 ? r.err.size() - 4000 : 0);
        // Switched on: the pipelines were queued again for its features.
        if (on) {
            EXPECT_NE(r.err.find(" enhanced 0x3f, "), std::string::npos) << r.err;
        }
        pictures[on] = readFile(shot);
    }
    ASSERT_GT(pictures[0].size(), 15u);
    EXPECT_TRUE(pictures[0] == pictures[1]) << s.title << " frame " << s.frame << " differs with enhanced lighting on";
}

// ---- EFB copies read by the CPU and the frame dumps ---------------------------

// The RAM title reads its copy's tiled bytes on the CPU after GXDrawDone and
// DCInvalidateRange: the pixels arrive within a few frames and stay; the
// buffer it rewrites after issuing its copy keeps the title's bytes every
// frame (the late readback is dropped).
TEST_F(PictureRun, ACopyToRamReachesTheCpuAndRewrittenBytesStay) {
    const Proc r = qvrun(titleArgs("gx_copy_ram") + " --frames 8");
    const std::string missing = missingBridge(r.err);
    if (r.code != 0 && !missing.empty()) GTEST_SKIP() << "the GX bridge is not in this build yet: " << missing;
    ASSERT_EQ(r.code, 0) << r.err.substr(r.err.size() > 4000 ? r.err.size() - 4000 : 0);
    std::istringstream lines(r.out);
    std::string line;
    int frames = 0, firstSeen = -1;
    while (std::getline(lines, line)) {
        int frame = 0;
        char seen[16] = {}, kept[16] = {};
        if (std::sscanf(line.c_str(), "frame %d: copy %15[^,], own bytes %15s", &frame, seen, kept) != 3) continue;
        ++frames;
        EXPECT_STREQ(kept, "kept") << line;
        if (std::string(seen) == "seen" && firstSeen < 0) firstSeen = frame;
        if (firstSeen >= 0) {
            EXPECT_STREQ(seen, "seen") << "the copy's pixels went away again: " << line;
        }
    }
    EXPECT_EQ(frames, 8) << r.out;
    ASSERT_GE(firstSeen, 0) << "the CPU never saw the copy's pixels:\n" << r.out;
    EXPECT_LE(firstSeen, 6) << r.out;
}

// One texel of a console texture in a copy's byte layout, as the texture
// unit reads it (RGBA): I4/I8/IA4/IA8/RGB565/RGB5A3 tiles of 32 bytes,
// rows of tiles left to right, big-endian 16-bit texels.
void consoleTexel(uint32_t format, const std::vector<uint8_t>& bytes, int width, int x, int y, uint8_t out[4]) {
    using namespace ::prism::gx;
    enum Layout { I4, I8, IA4, IA8, RGB565, RGB5A3 } layout;
    switch (format) {
        case GX_TF_I4:
        case GX_CTF_R4:
            layout = I4;
            break;
        case GX_TF_IA4:
        case GX_CTF_RA4:
            layout = IA4;
            break;
        case GX_TF_IA8:
        case GX_CTF_RA8:
        case GX_CTF_RG8:
        case GX_CTF_GB8:
            layout = IA8;
            break;
        case GX_TF_RGB565:
            layout = RGB565;
            break;
        case GX_TF_RGB5A3:
            layout = RGB5A3;
            break;
        default:
            layout = I8;
            break;
    }
    const int tw = layout == I4 || layout == I8 || layout == IA4 ? 8 : 4, th = layout == I4 ? 8 : 4;
    const uint8_t* tile = &bytes[size_t((y / th) * (width / tw) + x / tw) * 32];
    const int t = (y % th) * tw + x % tw;
    auto set = [out](int r, int g, int b, int a) {
        out[0] = uint8_t(r), out[1] = uint8_t(g), out[2] = uint8_t(b), out[3] = uint8_t(a);
    };
    using copy_reference::widen;
    const int word = layout == RGB565 || layout == RGB5A3 ? (tile[2 * t] << 8) | tile[2 * t + 1] : 0;
    switch (layout) {
        case I4: {
            const int v = ((t % 2) ? tile[t / 2] & 15 : tile[t / 2] >> 4) * 17;
            return set(v, v, v, v);
        }
        case I8:
            return set(tile[t], tile[t], tile[t], tile[t]);
        case IA4: {
            const int i = (tile[t] & 15) * 17;
            return set(i, i, i, (tile[t] >> 4) * 17);
        }
        case IA8:
            return set(tile[2 * t + 1], tile[2 * t + 1], tile[2 * t + 1], tile[2 * t]);
        case RGB565:
            return set(widen(word >> 11, 5), widen((word >> 5) & 63, 6), widen(word & 31, 5), 255);
        case RGB5A3:
            if (word & 0x8000)
                return set(widen((word >> 10) & 31, 5), widen((word >> 5) & 31, 5), widen(word & 31, 5), 255);
            return set(widen((word >> 8) & 15, 4), widen((word >> 4) & 15, 4), widen(word & 15, 4),
                       widen((word >> 12) & 7, 3));
    }
}

// Copies to RAM in every colour copy format on qvrun's frame road (the 6-bit
// EFB kept exactly, as the accuracy options ask): the bytes the CPU reads
// hold, texel by texel, what each format's own description says of the four
// colour blocks; the title's last frame counts (readbacks may take a few).
TEST_F(PictureRun, CopiesInEveryColourFormatHoldWhatTheFormatsDescribe) {
    using namespace ::prism::gx;
    const Proc r = qvrun(titleArgs("gx_copy_formats") + " --frames 8", "QV_ACCURACY=10 ");
    ASSERT_EQ(r.code, 0) << r.err.substr(r.err.size() > 4000 ? r.err.size() - 4000 : 0);
    // The title's blocks (tests/titles/gx_copy_formats/main.c): 4 x 8 pixels each.
    const uint8_t blocks[4][4] = {{243, 40, 121, 251}, {32, 203, 81, 81}, {121, 121, 235, 162}, {182, 223, 20, 231}};
    std::map<uint32_t, std::vector<uint8_t>> copies;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned format = 0;
        char hex[600] = {};
        if (std::sscanf(line.c_str(), "copy %x: %599s", &format, hex) != 2) continue;
        std::vector<uint8_t> bytes;
        for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
            bytes.push_back(uint8_t(std::stoi(std::string(hex + i, 2), nullptr, 16)));
        copies[format] = std::move(bytes);  // the last frame's stays
    }
    const uint32_t formats[] = {GX_TF_I4,     GX_TF_I8,  GX_TF_IA4,  GX_TF_IA8,  GX_TF_RGB565,
                                GX_TF_RGB5A3, GX_CTF_R4, GX_CTF_RA4, GX_CTF_RA8, GX_CTF_A8,
                                GX_CTF_R8,    GX_CTF_G8, GX_CTF_B8,  GX_CTF_RG8, GX_CTF_GB8};
    for (const uint32_t f : formats) {
        SCOPED_TRACE(testing::Message() << "format 0x" << std::hex << f);
        ASSERT_TRUE(copies.count(f)) << r.out;
        const std::vector<uint8_t>& bytes = copies[f];
        const size_t size = f == GX_TF_I4 || f == GX_CTF_R4 ? 16 * 8 / 2
                            : f == GX_TF_IA8 || f == GX_TF_RGB565 || f == GX_TF_RGB5A3 || f == GX_CTF_RA8 ||
                                    f == GX_CTF_RG8 || f == GX_CTF_GB8
                                ? 16 * 8 * 2
                                : 16 * 8;
        ASSERT_EQ(bytes.size(), size) << r.out;
        // 8-bit intensity may be a unit off: the renderer's luma weights are rounded.
        const int slack = f == GX_TF_I8 || f == GX_TF_IA8 ? 1 : 0;
        int bad = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16 && bad < 3; ++x) {
                uint8_t got[4], want[4];
                consoleTexel(f, bytes, 16, x, y, got);
                copy_reference::colour(f, blocks[x / 4], true, want);
                for (int k = 0; k < 4; ++k)
                    if (std::abs(got[k] - want[k]) > (k < 3 ? slack : 0)) {
                        ADD_FAILURE() << "texel " << x << "," << y << " channel " << k << ": " << int(got[k])
                                      << ", the format holds " << int(want[k]);
                        ++bad;
                        break;
                    }
            }
    }
}

// QV_FRAME_DUMP writes each frame of its range from a capture copy read back
// through guest-RAM copies; QV_SHOT the screenshot of the same frames. The
// two pictures of each frame are the same bytes.
TEST_F(PictureRun, FrameDumpsEqualTheScreenshotsOfTheirFrames) {
    const fs::path dir = tmp_ / "dumps";
    fs::create_directories(dir);
    const std::string env = "QV_FRAME_DUMP=" + dir.string() + ",3,7,2 QV_SHOT=" + dir.string() + ",3,7,2 ";
    const Proc r = qvrun(titleArgs("gx_endless") + " --frames 12", env);
    const std::string missing = missingBridge(r.err);
    if (r.code != 0 && !missing.empty()) GTEST_SKIP() << "the GX bridge is not in this build yet: " << missing;
    ASSERT_EQ(r.code, 0) << r.err.substr(r.err.size() > 4000 ? r.err.size() - 4000 : 0);
    EXPECT_NE((r.out + r.err).find("[efb] dumping guest frames 3..7 (every 2) to " + dir.string()), std::string::npos)
        << r.out;
    for (const char* frame : {"00003", "00005", "00007"}) {
        const std::string dump = readFile(dir / ("f" + std::string(frame) + ".ppm"));
        const std::string shot = readFile(dir / ("s" + std::string(frame) + ".ppm"));
        ASSERT_FALSE(dump.empty()) << "no frame dump of frame " << frame;
        ASSERT_FALSE(shot.empty()) << "no screenshot of frame " << frame;
        EXPECT_EQ(dump.substr(0, 15), "P6\n640 480\n255\n");
        EXPECT_TRUE(dump == shot) << "frame " << frame << ": the dump differs from the screenshot";
    }
    EXPECT_FALSE(fs::exists(dir / "f00004.ppm")) << "a frame between the steps was dumped";
    EXPECT_FALSE(fs::exists(dir / "s00004.ppm")) << "a frame between the steps was shot";
}

// ---- pipelines across runs ------------------------------------------------------

// qvrun's --stats figures of the pipelines and of the shader (blob) cache.
struct PipelineFigures {
    unsigned known_start = ~0u, known_end = ~0u, queued_ahead = ~0u, built_ahead = ~0u, on_demand = ~0u;
    unsigned loaded = ~0u, missed = ~0u, compiled = ~0u, rows = ~0u;
};
PipelineFigures pipelineFigures(const std::string& err) {
    PipelineFigures f;
    const size_t p = err.find("qvrun: pipelines: ");
    if (p != std::string::npos)
        std::sscanf(err.c_str() + p,
                    "qvrun: pipelines: %u configs known at start, %u known at the end; %u queued ahead, %u built "
                    "ahead, %u built on demand",
                    &f.known_start, &f.known_end, &f.queued_ahead, &f.built_ahead, &f.on_demand);
    const size_t c = err.find("qvrun: shader cache: ");
    if (c != std::string::npos)
        std::sscanf(err.c_str() + c, "qvrun: shader cache: %u loaded, %u missed, %u compiled and stored (%u rows",
                    &f.loaded, &f.missed, &f.compiled, &f.rows);
    return f;
}

// A title run twice with the same cache folder: the second run knows every
// configuration the first used from the start, builds their pipelines ahead
// of its draws (none on demand) from the driver's blobs the first stored
// (none compiled again), and draws the same picture.
TEST_F(PictureRun, ASecondRunBuildsNothingTheFirstRunBuilt) {
    for (const char* title : {"gx_tev", "gx_blend"}) {
        SCOPED_TRACE(title);
        const std::string caches = "QV_CACHE_DIR=" + (tmp_ / title).string() + " ";
        const picture::Scene* scene = nullptr;
        for (const picture::Scene& s : picture::scenes())
            if (std::string(s.title) == title) scene = &s;
        ASSERT_NE(scene, nullptr);
        const fs::path shot = tmp_ / "shot.ppm";
        const std::string args =
            titleArgs(title) + " --stats --frames " + std::to_string(scene->frame) + " --screenshot " + shot.string();
        Proc first = qvrun(args, caches);
        const std::string missing = missingBridge(first.err);
        if (first.code != 0 && !missing.empty()) GTEST_SKIP() << "the GX bridge is not in this build yet: " << missing;
        ASSERT_EQ(first.code, 0) << first.err.substr(first.err.size() > 4000 ? first.err.size() - 4000 : 0);
        const PipelineFigures a = pipelineFigures(first.err);
        EXPECT_EQ(a.known_start, 0u) << first.err;
        EXPECT_GT(a.known_end, 0u);
        EXPECT_GT(a.on_demand, 0u);
        EXPECT_GT(a.compiled, 0u);
        EXPECT_EQ(a.rows, 0u);

        Proc second = qvrun(args, caches);
        ASSERT_EQ(second.code, 0) << second.err.substr(second.err.size() > 4000 ? second.err.size() - 4000 : 0);
        const PipelineFigures b = pipelineFigures(second.err);
        EXPECT_EQ(b.known_start, a.known_end) << second.err;
        EXPECT_EQ(b.known_end, a.known_end);
        EXPECT_EQ(b.on_demand, 0u) << second.err;
        EXPECT_GE(b.queued_ahead, a.on_demand);
        EXPECT_EQ(b.built_ahead, b.queued_ahead);
        EXPECT_EQ(b.missed, 0u) << second.err;
        EXPECT_EQ(b.compiled, 0u);
        EXPECT_GE(b.loaded, a.compiled);
        // Every blob the first run stored is in the file (a key stored twice
        // is one row).
        EXPECT_GT(b.rows, 0u);
        EXPECT_LE(b.rows, a.compiled);
        picture::Image got;
        std::string error;
        ASSERT_TRUE(picture::readPpm(shot.string(), got, error)) << error;
        const picture::Comparison c = picture::compare(got, picture::expected(title, scene->frame));
        EXPECT_EQ(c.bad, 0) << c.bad << " pixels off\n" << c.firstBad;
    }
}

// The display-list title with a hostile list beside each call and hostile
// pipe writes: every host-only command in the game's bytes is refused, said
// once for the list and once per pipe command, and the picture is the
// display-list title's.
TEST_F(PictureRun, HostileCommandsAreRefusedAndThePictureStays) {
    const fs::path shot = tmp_ / "shot.ppm";
    const Proc r = qvrun(titleArgs("gx_dlist_hostile") + " --frames 2 --screenshot " + shot.string());
    const std::string missing = missingBridge(r.err);
    if (r.code != 0 && !missing.empty()) GTEST_SKIP() << "the GX bridge is not in this build yet: " << missing;
    ASSERT_EQ(r.code, 0) << r.err.substr(r.err.size() > 4000 ? r.err.size() - 4000 : 0);
    EXPECT_NE(r.out.find("frame 0"), std::string::npos) << r.out;
    auto count = [&r](const std::string& text) {
        size_t n = 0;
        for (size_t at = r.err.find(text); at != std::string::npos; at = r.err.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("[gx] display list "), 1u) << r.err;
    EXPECT_NE(r.err.find(": host-only command 50 0001 at offset 0 refused; the list is read as the console reads it"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(count(" written through the GX pipe refused"), 2u) << r.err;
    EXPECT_NE(r.err.find("[gx] host-only command 50 0030 written through the GX pipe refused"), std::string::npos);
    EXPECT_NE(r.err.find("[gx] host-only command 53 001C written through the GX pipe refused"), std::string::npos);
    picture::Image got;
    std::string error;
    ASSERT_TRUE(picture::readPpm(shot.string(), got, error)) << error;
    const picture::Comparison c = picture::compare(got, picture::expected("gx_dlist", 2));
    EXPECT_EQ(c.bad, 0) << c.bad << " pixels off\n" << c.firstBad;
}

// The window path: the platform's own window, surface and present on a
// private X server, every title in turn, held to the same reference.
TEST_F(PictureRun, TheWindowPathShowsTheSamePictures) {
    prism_test::XvfbDisplay x;
    if (!x.start("1280x1024x24")) GTEST_SKIP() << "Xvfb did not start";
    // A title that draws nothing shows the plumbing: an empty 640 x 480 frame.
    const fs::path shot = tmp_ / "window.ppm";
    Proc r = qvrun(titleArgs("frames") + " --window --frames 2 --screenshot " + shot.string());
    ASSERT_EQ(r.code, 0) << r.err;
    picture::Image img;
    std::string error;
    ASSERT_TRUE(picture::readPpm(shot.string(), img, error)) << error;
    EXPECT_EQ(img.width, 640);
    EXPECT_EQ(img.height, 480);

    std::string skipped;
    int drawn = 0;
    for (const picture::Scene& s : picture::scenes()) {
        if (skipPending(s)) {
            skipped += std::string(" ") + s.title;
            continue;
        }
        r = qvrun(
            titleArgs(s.title) + " --window --frames " + std::to_string(s.frame) + " --screenshot " + shot.string(),
            s.env ? s.env : "");
        const std::string missing = missingBridge(r.err);
        if (r.code != 0 && !missing.empty()) {
            skipped += std::string(" ") + s.title;
            continue;
        }
        ASSERT_EQ(r.code, 0) << s.title << ": " << r.err.substr(r.err.size() > 4000 ? r.err.size() - 4000 : 0);
        ASSERT_TRUE(picture::readPpm(shot.string(), img, error)) << error;
        const picture::Comparison c = picture::compare(img, picture::expected(s.title, s.frame));
        EXPECT_EQ(c.bad, 0) << s.title << " in the window: " << c.bad << " pixels off\n" << c.firstBad;
        ++drawn;
    }
    // The titles that were drawn count; the rest are named, and when none
    // was drawn the case is a skip rather than a pass.
    if (drawn == 0) GTEST_SKIP() << "no title drawn yet (no GX bridge, or the road cannot draw them):" << skipped;
    if (!skipped.empty()) std::printf("not drawn in the window yet:%s\n", skipped.c_str());
}

INSTANTIATE_TEST_SUITE_P(Titles, TitlePicture, testing::ValuesIn(picture::scenes()),
                         [](const testing::TestParamInfo<picture::Scene>& info) {
                             return std::string(info.param.title) + "_frame" + std::to_string(info.param.frame);
                         });

}  // namespace
