// qvrun: recompiles a DOL, builds the game module with clang and ld.lld and
// runs it headless on the runtime. What the guest prints through OSReport is
// this program's standard output; the runtime's own log lines go to standard
// error. The exit code is the guest main's result, or 1 when any step fails.
// With --frames it runs the title's game frames on the frame road with the
// graphics platform on a headless device, and --screenshot keeps the last
// frame's picture.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "port/app/command_line.h"
#include "port/app/dev_bridge.h"
#include "port/app/feature_hooks.h"
#include "port/app/lighting_bridge.h"
#include "port/app/runtime_hooks.h"
#include "port/base/settings.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/loader.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/ctx.h"
#include "src/recompiler/dol.h"
#include "src/recompiler/inputs.h"
#include "src/recompiler/recompiler.h"
#include "tools/qvrun/boot_driver.h"
#include "tools/qvrun/module_build.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: qvrun --dol <main.dol> --symbols <symbols.txt> --splits <splits.txt>\n"
    "             [--hooks <hooks.txt>] [--version <game id>] [--build-dir <folder>]\n"
    "             [--jobs <n>] [--stats] [--frames <n> [--screenshot <file.ppm>] [--window]\n"
    "             [--aspect <ratio>] [--ws-backgrounds <mode>] [--settings <settings.ini>]]\n"
    "Recompiles main.dol, builds module.so with clang and ld.lld (from QV_LLVM_DIR,\n"
    "the LLVM 14 folder or PATH) and runs the guest's main. The guest's OSReport\n"
    "output goes to standard output; the exit code is main's result. The build\n"
    "folder is temporary and removed unless --build-dir is given or QV_KEEP_BUILD\n"
    "is set. --stats prints the time of each stage to standard error.\n"
    "--frames runs game frames 1 to n on the frame road (the graphics device with\n"
    "no window) and exits with 0 after frame n; --screenshot writes frame n's\n"
    "picture there as a binary PPM; --window runs the frames in the platform's\n"
    "window instead (needs a display). --aspect makes the picture that shape (480\n"
    "high: 16:9, 21:9, 1.6, auto); --ws-backgrounds places full-screen pictures of a\n"
    "wide picture (pillarbox, stretch, zoom); --settings reads the program's\n"
    "settings from that file (video.aspect, video.hud_keep_4x3, debug.*, ...). The frame\n"
    "road keeps its shader and pipeline caches where the program does\n"
    "(QV_CACHE_DIR, else the data folder); with --stats it also prints the first\n"
    "frame's time and what was built ahead, on demand and taken from the caches.\n";

constexpr unsigned kMaxFrames = 100000;

// A whole number of frames from 1 to kMaxFrames, digits only.
bool parseFrames(const std::string& text, unsigned& out) {
    if (text.empty() || text.size() > 6) return false;
    unsigned n = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        n = n * 10 + unsigned(ch - '0');
    }
    if (n < 1 || n > kMaxFrames) return false;
    out = n;
    return true;
}

int gGuestOut = -1;                    // the original standard output, kept for the guest's text
qvrun::ModuleBuild* gBuild = nullptr;  // removed on failure as on success

void writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= size_t(w);
    }
}

// OSReport: the guest string, unformatted, on the kept standard output.
void guestReport(recomp::Ctx& c) {
    constexpr recomp::u32 kMax = 64 * 1024;
    char buf[512];
    size_t n = 0;
    for (recomp::u32 a = c.r[3], i = 0; i < kMax; ++a, ++i) {
        const char ch = char(recomp::rd8(a));
        if (ch == 0) break;
        buf[n++] = ch;
        if (n == sizeof buf) {
            writeAll(gGuestOut, buf, n);
            n = 0;
        }
    }
    writeAll(gGuestOut, buf, n);
}

[[noreturn]] void fail(const std::string& text) {
    std::fprintf(stderr, "qvrun: %s\n", text.c_str());
    if (gBuild) qvrun::finishBuildFolder(*gBuild);
    std::fflush(stderr);
    std::_Exit(1);
}

// A failed step ends the run with its reason.
void require(const support::Result<>& step, const std::string& context = {}) {
    if (!step) fail(context + step.error());
}

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Copies the DOL's sections into guest memory and clears its BSS.
void loadDol(const std::vector<recomp::u8>& dol) {
    qvrc::DolHeader header;
    if (!qvrc::readDolHeader(dol.data(), dol.size(), header)) fail("main.dol is too small");
    const recomp::u32 bss = header.bssAddr, bssSize = header.bssSize;
    if (bssSize > recomp::kMem1Size) fail("main.dol has a BSS larger than MEM1");
    for (recomp::u32 i = 0; i < bssSize; ++i) recomp::wr8(bss + i, 0);
    for (const qvrc::Section& s : header.slots) {
        const recomp::u32 off = s.off, addr = s.addr, size = s.size;
        if (size == 0) continue;
        if (recomp::u64(off) + size > dol.size()) fail("main.dol section out of range");
        if ((addr & 0x3FFFFFFF) + recomp::u64(size) > recomp::kMem1Size)
            fail("main.dol section at " + std::to_string(addr) + " lies outside MEM1");
        for (recomp::u32 k = 0; k < size; ++k) recomp::wr8(addr + k, dol[off + k]);
    }
}

}  // namespace

int main(int argc, char** argv) {
    port::connectRuntime();
    port::connectFeatures();
    port::connectLighting();
    std::string dolPath, symbolsPath, splitsPath, hooksPath, buildDir;
    qvrc::Input in;
    in.version = "GQVE01";
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    bool stats = false;
    unsigned frames = 0;
    bool window = false;
    std::string screenshotPath, settingsPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--stats") {
            stats = true;
            continue;
        }
        if (arg == "--window") {
            window = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "qvrun: %s needs a value\n%s", arg.c_str(), kUsage);
            return 2;
        }
        const std::string val = argv[++i];
        if (arg == "--dol") dolPath = val;
        else if (arg == "--symbols") symbolsPath = val;
        else if (arg == "--splits") splitsPath = val;
        else if (arg == "--hooks") hooksPath = val;
        else if (arg == "--version") in.version = val;
        else if (arg == "--build-dir") buildDir = val;
        else if (arg == "--jobs") jobs = unsigned(std::max(1, std::atoi(val.c_str())));
        else if (arg == "--frames") {
            if (!parseFrames(val, frames)) {
                std::fprintf(stderr, "qvrun: --frames needs a whole number from 1 to %u, not \"%s\"\n", kMaxFrames,
                             val.c_str());
                return 2;
            }
        } else if (arg == "--screenshot") {
            if (val.empty()) {
                std::fprintf(stderr, "qvrun: --screenshot needs a file name\n");
                return 2;
            }
            screenshotPath = val;
        } else if (arg == "--aspect") {
            const float aspect = port::parseAspect(val);
            if (aspect < 0) {
                std::fprintf(stderr, "qvrun: --aspect needs auto, 16:9 or a ratio from 1:4 to 6:1, not \"%s\"\n",
                             val.c_str());
                return 2;
            }
            port::commandLine().aspect = aspect;
        } else if (arg == "--ws-backgrounds") {
            const int mode = port::parseBackgroundMode(val);
            if (mode < 0) {
                std::fprintf(stderr, "qvrun: --ws-backgrounds needs pillarbox, stretch or zoom, not \"%s\"\n",
                             val.c_str());
                return 2;
            }
            port::commandLine().backgroundMode = mode;
        } else if (arg == "--settings") {
            settingsPath = val;
        } else {
            std::fprintf(stderr, "qvrun: unknown option %s\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    if (dolPath.empty() || symbolsPath.empty() || splitsPath.empty()) {
        std::fprintf(stderr, "qvrun: --dol, --symbols and --splits are required\n%s", kUsage);
        return 2;
    }
    if (window && frames == 0) {
        std::fprintf(stderr, "qvrun: --window needs --frames <n>\n%s", kUsage);
        return 2;
    }
    if (!screenshotPath.empty() && frames == 0) {
        std::fprintf(stderr, "qvrun: --screenshot needs --frames <n>: the frame whose picture is kept\n%s", kUsage);
        return 2;
    }
    // The settings' own report says what in the file was not taken.
    if (!settingsPath.empty()) {
        if (!fs::is_regular_file(settingsPath)) fail("cannot read the settings " + settingsPath);
        port::loadSettings(settingsPath);
        port::applyDevSettings();
    }
    if (in.version != "GQVE01" && in.version != "GQVP01") fail("unknown game id " + in.version + " (GQVE01 or GQVP01)");

    // The guest's text keeps the real standard output; everything else the
    // runtime prints there moves to standard error.
    std::fflush(stdout);
    gGuestOut = ::dup(1);
    if (gGuestOut < 0 || ::dup2(2, 1) < 0) fail("cannot set up standard output");

    // The picture's file is made (empty) now, so a path that cannot be
    // written stops the run before the long build and no old picture stays.
    if (!screenshotPath.empty()) {
        std::FILE* shot = std::fopen(screenshotPath.c_str(), "wb");
        if (!shot) fail("cannot write the screenshot " + screenshotPath + ": " + std::strerror(errno));
        std::fclose(shot);
    }

    auto readInput = [](const std::string& path) {
        support::Result<std::string> text = qvrc::readInputFile(path);
        if (!text) fail(text.error());
        return std::move(*text);
    };
    const std::string dolText = readInput(dolPath);
    in.dol.assign(dolText.begin(), dolText.end());
    in.symbols = readInput(symbolsPath);
    in.splits = readInput(splitsPath);
    if (!hooksPath.empty()) in.hooks = readInput(hooksPath);
    // main is where the run starts and what gives the exit code.
    if (in.symbols.rfind("main = .", 0) != 0 && in.symbols.find("\nmain = .") == std::string::npos)
        fail(symbolsPath + " has no main");
    if (!in.hooks.empty() && in.hooks.back() != '\n') in.hooks += '\n';
    in.hooks += qvrun::kMainHookLine;

    auto t0 = std::chrono::steady_clock::now();
    qvrc::Output out;
    require(qvrc::recompile(in, out), "recompiling main.dol failed: ");
    const double tRecompile = secondsSince(t0);

    qvrun::ModuleBuild build;
    require(qvrun::prepareBuildFolder(buildDir, build));
    gBuild = &build;
    t0 = std::chrono::steady_clock::now();
    require(qvrun::writeSources(build, out));
    qvrun::Toolchain tools;
    require(qvrun::findToolchain(tools));
    require(qvrun::compileAll(build, tools, jobs));
    const double tCompile = secondsSince(t0);
    t0 = std::chrono::steady_clock::now();
    require(qvrun::linkModule(build, tools));
    const double tLink = secondsSince(t0);

    // Guest memory with the image in it, then the module.
    if (!recomp::allocGuestMemory()) fail("cannot allocate guest memory");
    recomp::ver::current().release = in.version == "GQVP01" ? recomp::ver::Release::Europe : recomp::ver::Release::Usa;
    loadDol(in.dol);
    recomp::initTimeBase();
    recomp::initWatch();
    recomp::initDiagnostics();
    require(recomp::loadGameModule(build.modulePath));
    // The loaded module needs no files any more; a guest fatal error aborts
    // the process, so the folder goes now.
    qvrun::finishBuildFolder(build);
    gBuild = nullptr;
    // After every static registration, so these two win.
    recomp::hleRegister("OSReport", guestReport);
    qvrun::installMainHook();

    if (frames > 0) {
        // The clock starts with the module loaded: a player's start from here
        // on (the device, the boot, the first frames) is what it times.
        qvrun::FrameClock clock("guest main");
        require(qvrun::startGameFrameRoad(window ? qvrun::Road::Window : qvrun::Road::Headless,
                                          port::commandLine().aspect));
        t0 = std::chrono::steady_clock::now();
        qvrun::FrameRoadFigures figures;
        const support::Result<> ran = qvrun::runGuestFrames(frames, screenshotPath, &figures, stats ? &clock : nullptr);
        if (stats) {
            std::fprintf(stderr, "qvrun: %u frames in %.3f s\n", frames, secondsSince(t0));
            std::fputs(clock.report("qvrun").c_str(), stderr);
            const prism::pipeline::PipelineCacheStatus& s0 = figures.at_start;
            const prism::pipeline::PipelineCacheStatus& s1 = figures.at_end;
            std::fprintf(stderr, "qvrun: first frame after %.3f s (%.3f s of them in the game's frames)\n",
                         figures.first_frame_s, figures.first_frame_in_loop_s);
            std::fprintf(stderr,
                         "qvrun: pipelines: %u configs known at start, %u known at the end; %u queued ahead, "
                         "%u built ahead, %u built on demand\n",
                         s0.known_configs, s1.known_configs, s1.background_queued, s1.background_done,
                         s1.demand_misses);
            std::fprintf(stderr, "qvrun: draws waited for their pipelines %u times, %.1f ms in all\n", s1.waits,
                         static_cast<double>(s1.wait_total_ns) / 1e6);
            std::fprintf(stderr,
                         "qvrun: shader cache: %u loaded, %u missed, %u compiled and stored (%u rows at start)\n",
                         s1.blob_cache.loaded, s1.blob_cache.missed, s1.blob_cache.stored, s1.blob_cache.rows_at_open);
        }
        require(ran);
        std::fflush(stderr);
        std::_Exit(0);
    }

    t0 = std::chrono::steady_clock::now();
    const recomp::u32 result = qvrun::runGuestMain();
    const double tRun = secondsSince(t0);
    if (stats) {
        std::fprintf(stderr,
                     "qvrun: %s\nqvrun: dol %zu bytes, recompile %.3f s, compile %.3f s (%u jobs), "
                     "link %.3f s, run %.3f s\n",
                     out.summary.c_str(), in.dol.size(), tRecompile, tCompile, jobs, tLink, tRun);
    }
    std::fflush(stderr);
    // The process ends here; guest threads still parked are not waited for.
    std::_Exit(int(result & 0xFF));
}
