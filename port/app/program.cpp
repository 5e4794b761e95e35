#include "port/app/program.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <thread>

#include "port/app/audio_settings_bridge.h"
#include "port/app/command_line.h"
#include "port/app/crash_reports.h"
#include "port/app/dev_bridge.h"
#include "port/app/feature_hooks.h"
#include "port/app/feature_links.h"
#include "port/app/lighting_bridge.h"
#include "port/app/online_bridge.h"
#include "port/app/runtime_hooks.h"
#include "port/base/data_location.h"
#include "port/base/long_path.h"
#include "port/base/recovery.h"
#include "port/base/run_log.h"
#include "port/base/settings.h"
#include "port/cpu/cpu.h"
#include "port/diagnostics/crash.h"
#include "port/mods/mod_browser.h"
#include "port/mods/mod_installer.h"
#include "port/setup/release.h"
#include "port/umbravale/umbravale.h"
#include "port/update/update.h"
#include "prism/base/log_sink.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/game/viewer/viewer.h"
#include "support/clock.h"
#include "support/dol_header.h"
#include "support/environment.h"

namespace port {
namespace {

constexpr const char* kAppName = "Quellhaven Recompiled";
constexpr std::uint32_t kPalLanguageAddress = 0x804BD658;

Host* g_host = nullptr;
std::atomic<std::uint32_t> g_stoppedAtFrame{0};
std::atomic<std::uint8_t> g_mainStopped{0};
bool g_noAdapter = false;
std::atomic<bool> g_platformStarting{false};

void failure(Host& host, const std::string& text, messageBox::Kind kind) {
    recomp::errorf("%s", text.c_str());
    if (!support::envFlag("QV_BACKGROUND")) host.showMessage(kind, kAppName, text);
}

// QV_WATCHDOG: every 3 s the scheduler state and the QV_PEEK words.
void watchdogThread(Host* host) {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        host->dumpScheduler();
        const char* peek = support::envText("QV_PEEK");
        if (!peek) continue;
        std::string line = peekLine(peek, [host](std::uint32_t a) { return host->peekGuest(a); });
        recomp::logf("%s", line.c_str());
    }
}

// The steps of a run, in order.

// The hooks and the crash handlers first: every later step may log, stall or
// crash.
void startDiagnostics(int argc, char** argv, Host& host) {
    g_host = &host;
    connectRuntime();
    connectFeatures();
    linkFeatures();
    connectCrashReports();
    setupConsole(argc, argv);
    // Every prism line goes through the program's callback, so it reaches the
    // run log once that is open.
    prism::set_log_callback(prismLogCallback);
    host.installCrashHandlers();
    host.setHangContextProvider(hangStatusText);
    host.startHangWatchdog();
}

void readCommandLine(int argc, char** argv) {
    parseCommandLine(argc, argv);
    const CommandLine& line = commandLine();
    recomp::viewer::readOptions({line.viewerTarget, line.mapViewerArgument, line.roomViewerArgument, line.viewerRest});
    std::printf("%s %s\n", kAppName, programVersion().c_str());
    std::fflush(stdout);
}

// False, with the message why, when the program's folder is too long to run
// from.
bool checkGameFolder(Host& host) {
    const support::Result<> fits = checkGameFolderLength();
    if (!fits) failure(host, fits.error(), messageBox::Kind::Error);
    return bool(fits);
}

// The data folder, the run log with the crash traces beside it, and the
// crash context.
void openRunLogAndTraces(Host& host) {
    dataLocation();
    openRunLog();
    crash::setTraceFolder(utf8Text(longPath(configDir())));
    host.setContextProvider();
}

// Settings and the parts they are handed to, start-up recovery, the
// updater's clean-up, and the warning about a data folder too deep.
void loadSettingsAndRecover(Host& host) {
    connectOnline();
    connectLighting();
    loadSettings();
    applyAudioSettings();
    applyCoopSettings();
    applyDevSettings();
    recovery::checkAtStart(true);
    update::startCleanup();
    if (const support::Result<> fits = checkDataFolderLength(); !fits)
        failure(host, fits.error(), messageBox::Kind::Warning);
}

// The platform configuration; Gamescope presents only with VSync.
PlatformConfig startConfig(Host& host) {
    PlatformConfig config = platformConfig();
    if (!settings().video.vsync && host.underGamescope()) {
        if (support::envSwitch("QV_GAMESCOPE_VSYNC").value_or(true)) {
            config.vsync = true;
            recomp::logf(
                "[video] Gamescope: VSync on (FIFO presentation; the VSync setting is ignored under Gamescope)");
        }
    }
    return config;
}

// The graphics platform, its window and what is drawn before the game; false
// when the platform could not start (the host has said why).
bool startPlatform(int argc, char** argv, Host& host) {
    const PlatformConfig config = startConfig(host);
    host.precacheEarlyInit();
    host.setPhase("graphics initialization (device, render targets, anti-aliasing)");
    if (support::envFlag("QV_TOPMOST")) host.setHint("SDL_VIDEO_MINIMIZE_ON_FOCUS_LOSS", "0");
    cpu::initialize();
    cpu::applyThreadPolicy(cpu::ThreadKind::Host);
    if (!host.initializePlatform(config, argc, argv)) return false;
    if (host.hasWindow()) host.setWindowTitle("Tandry");
    host.startMemoryTracking();
    host.registerTexturePacks();
    if (host.hasWindow()) {
        if (support::envFlag("QV_TOPMOST")) host.setWindowAlwaysOnTop();
        if (support::envFlag("QV_OFFSCREEN")) host.setWindowPosition(-32000, -32000);
        if (support::envFlag("QV_MAXIMIZE")) host.maximizeWindow();
    }
    host.loadPrecacheList();
    host.applyAspect();
    host.setPhase("loading the game");
    host.installFifoErrorReporter();
    return true;
}

// The mod list's fetch and a mod's install, cancelled and waited for: their
// threads write state that does not outlive the process's end.
void stopModThreads() {
    mods::stopBrowser();
    mods::stopInstaller();
}

// The disc and game module the start screen settles on; a quit there ends
// the process cleanly.
StartScreenResult chooseGame(int argc, char** argv, Host& host) {
    StartScreenRequest request;
    request.setup = hasArgument(argc, argv, "--setup");
    request.setupAuto = hasArgument(argc, argv, "--setup-auto");
    request.usDisc = argumentAfter(argc, argv, "--us-disc");
    request.palDisc = argumentAfter(argc, argv, "--pal-disc");
    if (const char* c = support::envText("QV_START_CHOICE")) request.startChoice = c;
    StartScreenResult result;
    if (!host.runStartScreen(request, result)) {
        host.setPhase("shutdown (releasing graphics objects, writing caches)");
        stopModThreads();
        recovery::markExited();
        host.shutdownPlatform();
        host.exitProcess(0);
    }
    return result;
}

// The chosen disc, open; false with the reason logged.
bool openChosenDisc(Host& host, const StartScreenResult& chosen) {
    host.setPhase("loading the game");
    const support::Result<> disc =
        chosen.discPath.empty() ? support::fail("no disc was chosen") : host.openDisc(chosen.discPath);
    if (disc) return true;
    if (!chosen.discPath.empty())
        recomp::errorf("[dvd] could not open %s: %s", chosen.discPath.c_str(), disc.error().c_str());
    recomp::errorf("Could not open a Quellhaven disc image. Pass --disc <path to .iso/.rvz>.");
    return false;
}

// The game ID of the disc's executable; null (with the reason logged) unless
// it is the release the game module was built from.
const char* matchingDiscId(Host& host, const std::vector<std::uint8_t>& dol, setup::Release moduleRelease) {
    const std::optional<setup::Release> discRelease = setup::releaseOfDolId(host.identifyDisc(dol));
    const char* discId = discRelease ? setup::gameId(*discRelease) : "unknown";
    const char* moduleId = setup::gameId(moduleRelease);
    if (std::strcmp(discId, moduleId) == 0) return discId;
    recomp::errorf("The game was recompiled from Quellhaven %s; the disc is %s.", moduleId, discId);
    return nullptr;
}

// Guest memory with the executable's sections, the runtime's record of the
// release and, on the European release, the language word; false when the
// memory could not be had.
bool prepareGuestMemory(Host& host, const std::vector<std::uint8_t>& dol, setup::Release release) {
    std::uint8_t* guest = host.allocGuestMemory();
    if (!guest) {
        recomp::errorf("Could not reserve the game's memory (64 MiB).");
        return false;
    }
    copyDolToGuest(guest, dol.data(), dol.size());
    // The runtime's record of the release: PAL timing, the disc ID the OS
    // reports and the European twins of canonical addresses follow it.
    recomp::ver::current().release = release;
    // The Umbravale variant, fixed and logged now that the release and the
    // discs present are known.
    umbravale::defaultVariant();
    if (release == setup::Release::Europe) {
        std::int32_t lang = settings().enhancements.pal_language;
        std::uint32_t v = (lang >= 1 && lang <= 5) ? static_cast<std::uint32_t>(lang) : 1u;
        std::uint8_t* p = guest + guestOffset(kPalLanguageAddress);
        p[0] = std::uint8_t(v >> 24), p[1] = std::uint8_t(v >> 16), p[2] = std::uint8_t(v >> 8), p[3] = std::uint8_t(v);
    }
    return true;
}

// The runtime's clocks and diagnostics and the game module; false with the
// reason logged.
bool loadModule(Host& host, const std::filesystem::path& modulePath) {
    host.initTimeBase();
    host.initDiagnostics();
    host.initWatch();
    const support::Result<> loaded = host.loadGameModule(modulePath);
    if (!loaded) recomp::errorf("%s", loaded.error().c_str());
    return bool(loaded);
}

// The disc, the game in guest memory and its module, started; false (the
// reason logged) when one is missing or wrong.
bool bootGame(Host& host, const StartScreenResult& chosen) {
    if (!openChosenDisc(host, chosen)) return false;
    const std::vector<std::uint8_t> dol = host.discDol();
    const char* discId = matchingDiscId(host, dol, chosen.release);
    if (!discId) return false;
    host.initMenu();
    if (!prepareGuestMemory(host, dol, chosen.release)) return false;
    if (!loadModule(host, chosen.modulePath)) return false;
    std::printf("Opened %s (%s)\n", chosen.discPath.c_str(), discId);
    std::fflush(stdout);
    host.startGame();
    if (support::envFlag("QV_WATCHDOG")) std::thread(watchdogThread, &host).detach();
    return true;
}

// What the main loop keeps from one pass to the next.
struct Loop {
    double quitAfter = 0;
    std::uint32_t quitFrame = 0, freezeAt = 0;
    bool campaign = false;
    std::int64_t start = 0, lastBegun = 0, lastGameFrame = 0, previousTurn = 0;
    std::uint32_t seenFrames = 0;
    bool quit = false, windowPaused = false, hold = false, frameHangReported = false, beginHangReported = false;
    std::vector<int> events;
};

Loop startLoop(Host& host) {
    Loop loop;
    loop.quitAfter = support::envNumber("QV_QUIT_AFTER").value_or(0);
    loop.quitFrame = static_cast<std::uint32_t>(support::envInteger("QV_QUIT_FRAME").value_or(0));
    loop.freezeAt = static_cast<std::uint32_t>(support::envInteger("QV_FREEZE_AT").value_or(0));
    loop.campaign = support::envText("QV_CAMPAIGN_DIR") != nullptr;
    loop.start = support::steadyNanos();
    host.setPhase("game loop");
    loop.lastBegun = loop.lastGameFrame = loop.previousTurn = loop.start;
    loop.seenFrames = host.gameFrames();
    return loop;
}

// The window's events: keys for the menu, the request to quit, and the
// window's pause (minimised or hidden) and its end.
void handleWindowEvents(Host& host, Loop& loop) {
    loop.events.clear();
    host.pollEvents(loop.events);
    for (std::size_t i = 0; i < loop.events.size(); ++i) {
        const int type = loop.events[i];
        if (type == kEventEnd) break;
        if (type == kEventRaw) host.menuKeyEvent(i);
        else if (type == kEventExit) loop.quit = true;
        else if (type == kEventPaused) {
            host.setPhase(nullptr);
            loop.windowPaused = true;
            host.setAudioPaused(true);
        } else if (type == kEventResumed) {
            host.setPhase("game loop");
            loop.windowPaused = false;
            host.setAudioPaused(false);
        }
    }
}

// Whether the game is held (shader preparation), frozen (QV_FREEZE_AT, a
// campaign's poll) or paused with its window; returns whether it is frozen.
bool updatePause(Host& host, Loop& loop) {
    bool newHold = loop.quit ? false : host.precacheHold();
    if (newHold != loop.hold) {
        loop.hold = newHold;
        if (!loop.windowPaused) host.setAudioPaused(loop.hold);
    }
    bool polled = host.pollCampaign();
    bool frozen = (loop.freezeAt != 0 && host.copyDispCount() >= loop.freezeAt) || polled;
    bool guestPaused = loop.hold || frozen || loop.windowPaused;
    host.setGuestPaused(guestPaused);
    if (loop.campaign) host.setAudioPaused(guestPaused);
    if (polled) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return frozen;
}

// A game that finishes no frame for 15 s, or frames that cannot be begun
// for 10 s, are reported once each (a pass after a long gap starts the
// clocks anew).
void watchForHangs(Host& host, Loop& loop, bool frozen) {
    std::int64_t now = support::steadyNanos();
    if (loop.windowPaused || now - loop.previousTurn > 1000000000LL) loop.lastBegun = loop.lastGameFrame = now;
    loop.previousTurn = now;
    std::uint32_t frames = host.gameFrames();
    if (frames != loop.seenFrames || loop.hold || frozen || loop.windowPaused || !host.interpolating()) {
        loop.lastGameFrame = now;
        if (loop.frameHangReported) recomp::logf("[hang] the game finishes frames again");
        loop.frameHangReported = false;
        loop.seenFrames = frames;
    } else if (!loop.frameHangReported && now - loop.lastGameFrame > 15000000000LL) {
        host.reportHang(
            "the game has not finished a frame for 15 s while the display loop runs (interpolated "
            "presentation replays its last frame)",
            true);
        host.dumpScheduler();
        loop.frameHangReported = true;
    }
    if (!loop.beginHangReported && now - loop.lastBegun > 10000000000LL) {
        host.reportHang("the main loop runs but no frame could be begun for 10 s (prism_begin_frame fails)", true);
        loop.beginHangReported = true;
    }
}

// A frame while shader preparation holds the game: its progress and the
// overlays, paced on its own; false when no frame could be begun.
bool drawHeldFrame(Host& host, Loop& loop) {
    host.setPhase("game loop: shader preparation frame");
    std::int64_t t0 = support::steadyNanos();
    if (!host.beginFrame()) return false;
    double beginMs = static_cast<double>(support::steadyNanos() - t0) / 1e6;
    loop.lastBegun = support::steadyNanos();
    host.menuDrawFrame();
    host.precacheDrawProgress();
    host.precacheReportFrame();
    host.drawJoinOverlay();
    host.endFrame();
    host.precachePaceHeldFrame(beginMs);
    return true;
}

enum class Pass { notBegun, goesOn, last };

// A frame of the game: the pacing wait, the game's step, the menu and the
// overlays, the present hold and the frame's end.
Pass drawGameFrame(Host& host, Loop& loop) {
    host.setPhase("game loop: frame pacing wait");
    host.pacingWaitBeforeFrame();
    host.logLoopPhase(0);
    host.setPhase("game loop: prism_begin_frame (frame slot, staging buffer)");
    if (!host.beginFrame()) return Pass::notBegun;
    loop.lastBegun = support::steadyNanos();
    if (loop.beginHangReported) recomp::logf("[hang] frames are presented again");
    host.pacingMarkGuestStart();
    host.logLoopPhase(1);
    host.widescreenUpdate();
    host.setPhase(host.interpolating() ? "game loop: replaying a game frame"
                                       : "game loop: running the game (lockstep)");
    bool goesOn = host.hostStep();
    host.pacingMarkGuestEnd();
    host.logLoopPhase(2);
    host.setPhase("game loop: F1 menu / overlays");
    host.menuDrawFrame();
    host.precacheReportFrame();
    host.drawJoinOverlay();
    host.setPhase("game loop: present hold");
    host.pacingPresentHold();
    host.setPhase("game loop: prism_end_frame (GX FIFO drain, hand-off to the render worker)");
    host.endFrame();
    host.setPhase("game loop");
    host.pacingEndFrame();
    host.logLoopPhase(3);
    host.logLoopPhase(4);
    return goesOn ? Pass::goesOn : Pass::last;
}

// Until the window, the menu, the game or a test's budget ends the run.
void runMainLoop(Host& host) {
    Loop loop = startLoop(host);
    for (;;) {
        if (loop.quit) break;
        if (loop.quitFrame != 0 && host.gameFrames() >= loop.quitFrame) {
            recomp::logf("[test] reached guest frame budget %u", loop.quitFrame);
            break;
        }
        host.noteMainLoopAlive();
        g_mainStopped.store(0);
        if (!loop.windowPaused) host.setPhase("game loop: window events (prism_update)");
        if (loop.quitAfter > 0 && static_cast<double>(support::steadyNanos() - loop.start) / 1e9 > loop.quitAfter)
            break;

        handleWindowEvents(host, loop);
        host.updateKeyboardMouseLayer();
        const bool frozen = updatePause(host, loop);
        watchForHangs(host, loop, frozen);
        if (loop.quit || loop.windowPaused) continue;

        if (loop.hold) {
            if (!drawHeldFrame(host, loop)) continue;
        } else {
            const Pass pass = drawGameFrame(host, loop);
            if (pass == Pass::notBegun) continue;
            if (pass == Pass::last) break;
        }
        if (host.menuQuitRequested()) break;
        loop.beginHangReported = false;
    }
}

// Menu settings saved, then the guest, audio and the platform down, and the
// run state says the run ended well.
void shutDown(Host& host) {
    host.setPhase("shutdown (releasing graphics objects, writing caches)");
    host.menuSaveIfDirty();
    stopModThreads();
    host.stopRetraceThread();
    host.shutdownGuest();
    host.flushCoverage();
    host.shutdownAudio();
    host.shutdownPlatform();
    recovery::markExited();
    host.exitProcess(0);
}

int runProgram(int argc, char** argv, Host& host) {
    startDiagnostics(argc, argv, host);
    readCommandLine(argc, argv);
    if (!checkGameFolder(host)) return 1;
    openRunLogAndTraces(host);
    loadSettingsAndRecover(host);
    if (!startPlatform(argc, argv, host)) return 1;
    const StartScreenResult chosen = chooseGame(argc, argv, host);
    if (!bootGame(host, chosen)) {
        stopModThreads();
        host.shutdownPlatform();
        return 1;
    }
    runMainLoop(host);
    shutDown(host);
    return 0;
}
}  // namespace

std::string peekLine(const char* list, const std::function<std::uint32_t(std::uint32_t)>& read) {
    std::string line = "[peek]";
    const char* p = list;
    for (;;) {
        char* end = nullptr;
        unsigned long a = std::strtoul(p, &end, 16);
        if (end == p) break;
        char item[32];
        std::snprintf(item, sizeof item, " %08X=%08X", static_cast<unsigned>(a), read(static_cast<std::uint32_t>(a)));
        line += item;
        if (*end != ',') break;
        p = end + 1;
    }
    return line;
}

std::size_t guestOffset(std::uint32_t a) {
    if ((a >> 28) == 0xE) return 0x01800000u + (a & 0x3FFFu);
    return a & 0x03FFFFFFu;
}

void copyDolToGuest(std::uint8_t* guest, const std::uint8_t* dol, std::size_t length) {
    support::DolHeader header;
    if (!guest || !support::readDolHeader(dol, length, header)) return;
    constexpr std::size_t kGuestSize = 0x04000000;
    // Sections outside the file or guest memory are skipped, never copied partly.
    std::size_t bss = guestOffset(header.bssAddr);
    const std::uint32_t bssSize = header.bssSize;
    if (bssSize && bss + bssSize <= kGuestSize) std::memset(guest + bss, 0, bssSize);
    for (const support::DolSection& s : header.slots) {
        const std::uint32_t offset = s.off, address = s.addr, size = s.size;
        if (size == 0) continue;
        std::size_t at = guestOffset(address);
        if (std::uint64_t(offset) + size > length || at + size > kGuestSize) continue;
        std::memcpy(guest + at, dol + offset, size);
    }
}

void hangStatusText(char* buffer, std::size_t length, bool noteStop) {
    if (!g_host) return;
    std::uint32_t frames = g_host->gameFrames();
    if (noteStop) {
        g_stoppedAtFrame.store(frames);
        g_mainStopped.store(1);
        return;
    }
    if (!buffer || length == 0) return;
    char since[64] = "";
    if (g_mainStopped.load())
        std::snprintf(since, sizeof since, ", %u since the main thread stopped", frames - g_stoppedAtFrame.load());
    char stall[400] = "";
    g_host->stallReport(stall, sizeof stall);
    std::snprintf(buffer, length, "game frames %u%s (%s)%s%s", frames, since,
                  g_host->interpolating() ? "interpolated presentation" : "lockstep", stall[0] ? "; prism: " : "",
                  stall);
}

void prismLogCallback(int level, const char* module, const char* message, std::size_t length) {
    std::string text = message ? std::string(message, length) : std::string();
    onPrismLog(level, module, text.c_str());
}

void setPlatformStarting(bool starting) {
    // Only adapter failures of this start count for its message.
    if (starting) g_noAdapter = false;
    g_platformStarting.store(starting);
}

void onPrismLog(int level, const char* module, const char* message) {
    static const char* const kLevels[] = {"DEBUG", "INFO", "WARNING", "ERROR", "FATAL"};
    const char* name = level >= 0 && level <= 4 ? kLevels[level] : "FATAL";
    const char* mod = module ? module : "";
    const char* msg = message ? message : "";
    recomp::logLine(level < 3 ? recomp::LogStream::Output : recomp::LogStream::Error,
                    std::string("[") + name + ": " + mod + "] " + msg);
    if (level == 3 && std::strstr(msg, "Failed to create adapter")) g_noAdapter = true;
    if (level < 4) return;
    if (g_platformStarting.load()) {
        // No window or adapter on this machine is not a crash of the program.
        std::string line = g_noAdapter ? "No usable graphics adapter was found (Direct3D 12, Direct3D 11 or Vulkan). "
                                         "Update your graphics driver."
                                       : std::string("Could not start the graphics platform: ") + msg;
        recomp::logLine(recomp::LogStream::Error, line);
        std::fflush(nullptr);
        if (!support::envFlag("QV_BACKGROUND")) messageBox::show(messageBox::Kind::Error, kAppName, line);
        std::_Exit(1);
    }
    recovery::setCrashText(msg);
    std::fflush(stderr);
    std::string text = std::string("The game stopped with an error:\n\n") + msg +
                       "\n\nThe log of this run (last_run.log) is in the folder of settings.ini; please attach it to "
                       "a bug report. If the game no longer starts, the next start offers to reset the settings or "
                       "rebuild the game data.";
    if (g_noAdapter)
        text =
            "No usable graphics adapter was found (Direct3D 12, Direct3D 11 or Vulkan).\n\nUpdate your graphics "
            "driver.";
    if (!support::envFlag("QV_BACKGROUND")) messageBox::show(messageBox::Kind::Error, kAppName, text);
    std::abort();
}

std::uint32_t backendFromName(const char* name) {
    if (!name) return 0;
    if (std::strcmp(name, "d3d11") == 0) return 1;
    if (std::strcmp(name, "d3d12") == 0) return 2;
    if (std::strcmp(name, "vulkan") == 0) return 4;
    if (std::strcmp(name, "opengl") == 0) return 5;
    if (std::strcmp(name, "gles") == 0) return 6;
    return 0;
}

PlatformConfig platformConfig() {
    PlatformConfig c;
    c.appName = kAppName;
    static const std::string s_cardPath = [] {
        const std::filesystem::path dir = support::envPath("QV_CARD_DIR");
        return dir.empty() ? utf8Text(dataDir()) + "/" : utf8Text(dir);
    }();
    static const std::string s_cachePath = utf8Text(cacheDir());
    c.cardPath = s_cardPath;
    c.cachePath = s_cachePath;
    c.backend = backendFromName(support::envText("QV_BACKEND"));
    c.msaa = settings().video.msaa;
    c.vsync = settings().video.vsync;
    c.fullscreen = commandLine().fullscreen || settings().video.fullscreen;
    c.allowCpuAdapter = support::envSwitch("QV_ALLOW_CPU_GPU").value_or(false);
    c.dumpTextures = support::envFlag("QV_TEXTURE_DUMP");
    c.windowWidth = commandLine().windowWidth;
    c.windowHeight = commandLine().windowHeight;
    if (c.windowWidth == 0 && commandLine().aspect > 0) {
        c.windowWidth = static_cast<std::uint32_t>(commandLine().aspect * 960.0f + 0.5f);
        c.windowHeight = 960;
    }
    return c;
}

int programMain(int argc, char** argv, Host& host) {
    // No exception reaches the user: it becomes one line and a failed exit.
    try {
        return runProgram(argc, argv, host);
    } catch (const std::exception& e) {
        recomp::errorf("Quellhaven Recompiled stopped: %s", e.what());
    } catch (...) {
        recomp::errorf("Quellhaven Recompiled stopped with an unknown error.");
    }
    return 1;
}

}  // namespace port
