/*
 * Runs the program from start to exit through the Host interface: it connects hooks and logging,
 * loads settings, starts the platform, lets the start screen pick a disc and a game module, fills
 * guest memory and enters the frame loop. programMain wraps runProgram and turns an exception into
 * a failed exit code. g_host and two atomics let hangStatusText describe the run from outside the
 * loop. g_platformStarting and g_noAdapter decide how onPrismLog words and ends a fatal error.
 * Once the platform has started, failure exits in runProgram shut it down before returning.
 */
#include "port/shell/program.h"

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

#include "port/setup/release.h"
#include "port/shell/audio_settings_bridge.h"
#include "port/shell/command_line.h"
#include "port/shell/cpu.h"
#include "port/shell/data_location.h"
#include "port/shell/lighting_bridge.h"
#include "port/shell/long_path.h"
#include "port/shell/online_bridge.h"
#include "port/shell/recovery.h"
#include "port/shell/run_log.h"
#include "port/shell/runtime_hooks.h"
#include "port/shell/settings.h"
#include "port/umbravale/umbravale.h"
#include "port/update/update.h"
#include "prism/base/log_sink.h"
#include "src/recomp/log.h"
#include "src/recomp/viewer/viewer.h"
#include "support/dol_header.h"
#include "support/environment.h"

namespace port {
namespace {

constexpr const char* kAppName = "Quellhaven Recompiled";
// Guest address of a 32-bit word that is written for the European release only; guestOffset maps
// it to 0x004BD658 in the host's copy of guest memory.
constexpr std::uint32_t kPalLanguageAddress = 0x804BD658;

// Null until runProgram starts, so functions that can be called from outside must check it. It is
// never reset, so the host has to stay valid until the process ends.
Host* g_host = nullptr;
// Written by hangStatusText when a stop is noted; it has meaning only while g_mainStopped is 1.
std::atomic<std::uint32_t> g_stoppedAtFrame{0};
std::atomic<std::uint8_t> g_mainStopped{0};
bool g_noAdapter = false;
std::atomic<bool> g_platformStarting{false};

// The steady clock ignores changes of the wall clock, so differences between two results are
// usable as durations, but a single value is not a time of day.
std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The text is logged first and in every case; with QV_BACKGROUND set no box is shown and the log
// line is the only report.
void failure(Host& host, const std::string& text, messageBox::Kind kind) {
    recomp::errorf("%s", text.c_str());
    if (!support::envFlag("QV_BACKGROUND")) host.showMessage(kind, kAppName, text);
}

// QV_WATCHDOG: every 3 s the scheduler state and the QV_PEEK words.
void watchdogThread(Host* host) {
    // The loop has no exit: the thread is detached and ends with the process, so it must not use
    // anything that is destroyed earlier.
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        host->dumpScheduler();
        const char* peek = support::envText("QV_PEEK");
        if (!peek) continue;
        std::string line = peekLine(peek, [host](std::uint32_t a) { return host->peekGuest(a); });
        recomp::logf("%s", line.c_str());
    }
}

// Returns 1 on a failed start; a normal end goes through exitProcess(0). The host must outlive the
// call, because g_host and the detached watchdog thread keep its address.
int runProgram(int argc, char** argv, Host& host) {
    g_host = &host;
    // This can come before loadSettings because the hooks look up settings when they are called,
    // not when they are registered.
    connectRuntime();
    setupConsole(argc, argv);
    // Every prism line goes through the shell's callback, so it reaches the
    // run log once that is open.
    prism::set_log_callback(prismLogCallback);
    host.installCrashHandlers();
    // Set before the hang watchdog starts, so that its first report can already include the status
    // text.
    host.setHangContextProvider(hangStatusText);
    host.startHangWatchdog();
    parseCommandLine(argc, argv);
    const CommandLine& line = commandLine();
    recomp::viewer::readOptions({line.viewerTarget, line.mapViewerArgument, line.roomViewerArgument, line.viewerRest});
    std::printf("%s %s\n", kAppName, update::programVersion().c_str());
    std::fflush(stdout);

    // A game folder that fails this check ends the run, whereas the check of the data folder
    // further down only warns and carries on.
    if (const support::Result<> fits = checkGameFolderLength(); !fits) {
        failure(host, fits.error(), messageBox::Kind::Error);
        return 1;
    }
    dataLocation();
    openRunLog();
    host.setContextProvider();

    connectOnline();
    connectLighting();
    // Has to come before platformConfig, which copies the video settings into the configuration
    // used to start the platform.
    loadSettings();
    applyAudioSettings();
    applyCoopSettings();
    recovery::checkAtStart(true);
    update::startCleanup();
    if (const support::Result<> fits = checkDataFolderLength(); !fits)
        failure(host, fits.error(), messageBox::Kind::Warning);

    // A working copy: the Gamescope override below changes only this run's configuration and
    // leaves the player's setting as it was.
    PlatformConfig config = platformConfig();
    if (!settings().video.vsync && host.underGamescope()) {
        // An unset variable counts as on; only an explicit off keeps VSync disabled under
        // Gamescope.
        if (support::envSwitch("QV_GAMESCOPE_VSYNC").value_or(true)) {
            config.vsync = true;
            recomp::logf(
                "[video] Gamescope: VSync on (FIFO presentation; the VSync setting is ignored under Gamescope)");
        }
    }
    host.precacheEarlyInit();
    host.setPhase("graphics initialization (device, render targets, anti-aliasing)");
    // With this SDL hint at 0 a fullscreen window is not minimized when it loses focus. It is set
    // before the platform starts so that it holds from the first window on.
    if (support::envFlag("QV_TOPMOST")) host.setHint("SDL_VIDEO_MINIMIZE_ON_FOCUS_LOSS", "0");
    cpu::initialize();
    cpu::applyThreadPolicy(cpu::ThreadKind::Host);
    // The host has said why.
    if (!host.initializePlatform(config, argc, argv)) return 1;
    if (host.hasWindow()) host.setWindowTitle("Tandry");
    host.startMemoryTracking();
    host.registerTexturePacks();
    if (host.hasWindow()) {
        if (support::envFlag("QV_TOPMOST")) host.setWindowAlwaysOnTop();
        // Far outside the visible desktop, so the window exists and renders without being seen.
        if (support::envFlag("QV_OFFSCREEN")) host.setWindowPosition(-32000, -32000);
        if (support::envFlag("QV_MAXIMIZE")) host.maximizeWindow();
    }
    host.loadPrecacheList();
    host.applyAspect();
    host.setPhase("loading the game");
    host.installFifoErrorReporter();

    StartScreenRequest request;
    request.setup = hasArgument(argc, argv, "--setup");
    request.setupAuto = hasArgument(argc, argv, "--setup-auto");
    request.usDisc = argumentAfter(argc, argv, "--us-disc");
    request.palDisc = argumentAfter(argc, argv, "--pal-disc");
    if (const char* c = support::envText("QV_START_CHOICE")) request.startChoice = c;
    StartScreenResult result;
    // False means that the player left without starting a game, which is a normal end with exit
    // code 0. The branch has no return of its own and depends on exitProcess not coming back;
    // otherwise the code below would run without a chosen disc.
    if (!host.runStartScreen(request, result)) {
        host.setPhase("shutdown (releasing graphics objects, writing caches)");
        recovery::markExited();
        host.shutdownPlatform();
        host.exitProcess(0);
    }

    host.setPhase("loading the game");
    // An empty path is turned into a failed result, so a missing choice and an unreadable disc
    // share the same error exit. Only the second also logs the path and the reason.
    const support::Result<> disc =
        result.discPath.empty() ? support::fail("no disc was chosen") : host.openDisc(result.discPath);
    if (!disc) {
        if (!result.discPath.empty())
            recomp::errorf("[dvd] could not open %s: %s", result.discPath.c_str(), disc.error().c_str());
        recomp::errorf("Could not open a Quellhaven disc image. Pass --disc <path to .iso/.rvz>.");
        host.shutdownPlatform();
        return 1;
    }
    std::vector<std::uint8_t> dol = host.discDol();
    int id = host.identifyDisc(dol);
    const std::optional<setup::Release> discRelease = setup::releaseOfDolId(id);
    // A disc without a known release gets the name "unknown", which fails the comparison below
    // just as the wrong release does.
    const char* discId = discRelease ? setup::gameId(*discRelease) : "unknown";
    const char* moduleId = setup::gameId(result.release);
    // The recompiled module fits one release only, so disc and module must name the same game ID
    // before any guest memory is set up.
    if (std::strcmp(discId, moduleId) != 0) {
        recomp::errorf("The game was recompiled from Quellhaven %s; the disc is %s.", moduleId, discId);
        host.shutdownPlatform();
        return 1;
    }
    host.initMenu();
    std::uint8_t* guest = host.allocGuestMemory();
    if (!guest) {
        recomp::errorf("Could not reserve the game's memory (64 MiB).");
        host.shutdownPlatform();
        return 1;
    }
    // Comes before the language word is written, because clearing the bss or copying a section
    // could overwrite that word.
    copyDolToGuest(guest, dol.data(), dol.size());
    // The runtime's record of the release: PAL timing, the disc ID the OS
    // reports and the European twins of canonical addresses follow it.
    recomp::ver::current().release = result.release;
    // The Umbravale variant, fixed and logged now that the release and the
    // discs present are known.
    umbravale::defaultVariant();
    if (result.release == setup::Release::Europe) {
        std::int32_t lang = settings().enhancements.pal_language;
        // Values outside 1 to 5 fall back to 1, so a damaged setting such as 9 still gives the
        // game a language number from the accepted range.
        std::uint32_t v = (lang >= 1 && lang <= 5) ? static_cast<std::uint32_t>(lang) : 1u;
        std::uint8_t* p = guest + guestOffset(kPalLanguageAddress);
        // Stored byte by byte with the highest first, the guest's big-endian order, whatever the
        // host uses: 3 becomes 00 00 00 03.
        p[0] = std::uint8_t(v >> 24), p[1] = std::uint8_t(v >> 16), p[2] = std::uint8_t(v >> 8), p[3] = std::uint8_t(v);
    }
    host.initTimeBase();
    host.initDiagnostics();
    host.initWatch();
    if (const support::Result<> loaded = host.loadGameModule(result.modulePath); !loaded) {
        recomp::errorf("%s", loaded.error().c_str());
        host.shutdownPlatform();
        return 1;
    }
    std::printf("Opened %s (%s)\n", result.discPath.c_str(), discId);
    std::fflush(stdout);
    host.startGame();
    if (support::envFlag("QV_WATCHDOG")) std::thread(watchdogThread, &host).detach();

    // These limits are off when unset or 0. QV_QUIT_AFTER is in seconds since the loop began,
    // QV_QUIT_FRAME counts finished game frames and QV_FREEZE_AT is compared with copyDispCount.
    double quitAfter = support::envNumber("QV_QUIT_AFTER").value_or(0);
    std::uint32_t quitFrame = static_cast<std::uint32_t>(support::envInteger("QV_QUIT_FRAME").value_or(0));
    std::uint32_t freezeAt = static_cast<std::uint32_t>(support::envInteger("QV_FREEZE_AT").value_or(0));
    bool campaign = support::envText("QV_CAMPAIGN_DIR") != nullptr;
    std::int64_t loopStart = nowNs();
    host.setPhase("game loop");
    // lastBegun is the last successful beginFrame, lastGameFrame the last sign of progress by the
    // game, and previousTurn the start of the turn before. The two hang checks measure from the
    // first two.
    std::int64_t lastBegun = loopStart, lastGameFrame = loopStart, previousTurn = loopStart;
    std::uint32_t seenFrames = host.gameFrames();
    bool quit = false, windowPaused = false, hold = false, frameHangReported = false, beginHangReported = false;
    std::vector<int> events;

    for (;;) {
        if (quit) break;
        if (quitFrame != 0 && host.gameFrames() >= quitFrame) {
            recomp::logf("[test] reached guest frame budget %u", quitFrame);
            break;
        }
        host.noteMainLoopAlive();
        // Getting here proves that the main thread runs again, so a stop noted earlier by
        // hangStatusText no longer counts.
        g_mainStopped.store(0);
        if (!windowPaused) host.setPhase("game loop: window events (prism_update)");
        if (quitAfter > 0 && static_cast<double>(nowNs() - loopStart) / 1e9 > quitAfter) break;

        events.clear();
        host.pollEvents(events);
        for (std::size_t i = 0; i < events.size(); ++i) {
            const int type = events[i];
            if (type == kEventEnd) break;
            // The menu gets the position in the batch, not the type, so entries must not be
            // removed or reordered between pollEvents and this loop.
            if (type == kEventRaw) host.menuKeyEvent(i);
            else if (type == kEventExit) quit = true;
            else if (type == kEventPaused) {
                // While the window is paused the phase stays cleared; the phase call at the top of
                // each turn is skipped for the same reason.
                host.setPhase(nullptr);
                windowPaused = true;
                host.setAudioPaused(true);
            } else if (type == kEventResumed) {
                host.setPhase("game loop");
                windowPaused = false;
                host.setAudioPaused(false);
            }
        }
        host.updateKeyboardMouseLayer();

        // A quit request ends the hold, so the change below also releases the audio pause that
        // came with it.
        bool newHold = quit ? false : host.precacheHold();
        // Audio is switched only when the hold changes. While the window is paused it is left
        // alone, since that pause has its own claim on the audio.
        if (newHold != hold) {
            hold = newHold;
            if (!windowPaused) host.setAudioPaused(hold);
        }
        bool polled = host.pollCampaign();
        bool frozen = (freezeAt != 0 && host.copyDispCount() >= freezeAt) || polled;
        bool guestPaused = hold || frozen || windowPaused;
        host.setGuestPaused(guestPaused);
        if (campaign) host.setAudioPaused(guestPaused);
        // The guest is frozen on such turns, so a short sleep keeps the wait from using a whole
        // core.
        if (polled) std::this_thread::sleep_for(std::chrono::milliseconds(10));

        std::int64_t now = nowNs();
        // A turn longer than 1 s means that the loop itself was held up. Both timers restart then;
        // otherwise a single turn that blocked for 20 s would at once look like a hang of the game
        // and of presentation.
        if (windowPaused || now - previousTurn > 1000000000LL) lastBegun = lastGameFrame = now;
        previousTurn = now;
        std::uint32_t frames = host.gameFrames();
        // Counts as progress when a new frame was finished or when none is expected: during a
        // hold, a freeze or a window pause, and in lockstep. Only interpolated presentation can go
        // on showing frames while the game stands still, so only there can the 15 s run out.
        if (frames != seenFrames || hold || frozen || windowPaused || !host.interpolating()) {
            lastGameFrame = now;
            if (frameHangReported) recomp::logf("[hang] the game finishes frames again");
            frameHangReported = false;
            seenFrames = frames;
        } else if (!frameHangReported && now - lastGameFrame > 15000000000LL) {
            host.reportHang(
                "the game has not finished a frame for 15 s while the display loop runs (interpolated "
                "presentation replays its last frame)",
                true);
            host.dumpScheduler();
            frameHangReported = true;
        }
        // lastBegun moves only after beginFrame succeeds, and failed attempts return to the top of
        // the loop, so ten seconds of failures add up here. The flag limits this to one report
        // until a frame is completed.
        if (!beginHangReported && now - lastBegun > 10000000000LL) {
            host.reportHang("the main loop runs but no frame could be begun for 10 s (prism_begin_frame fails)", true);
            beginHangReported = true;
        }
        // Nothing is drawn on these turns; a quit then leaves through the check at the top of the
        // loop.
        if (quit || windowPaused) continue;

        // A held frame draws the menu and the progress display but does not call hostStep, so the
        // game does not advance while shaders are prepared.
        if (hold) {
            host.setPhase("game loop: shader preparation frame");
            std::int64_t t0 = nowNs();
            if (!host.beginFrame()) continue;
            double beginMs = static_cast<double>(nowNs() - t0) / 1e6;
            lastBegun = nowNs();
            host.menuDrawFrame();
            host.precacheDrawProgress();
            host.precacheReportFrame();
            host.drawJoinOverlay();
            host.endFrame();
            host.precachePaceHeldFrame(beginMs);
        } else {
            host.setPhase("game loop: frame pacing wait");
            host.pacingWaitBeforeFrame();
            host.logLoopPhase(0);
            host.setPhase("game loop: prism_begin_frame (frame slot, staging buffer)");
            // On failure no frame is open, so endFrame must not run; the turn is given up and
            // retried.
            if (!host.beginFrame()) continue;
            lastBegun = nowNs();
            if (beginHangReported) recomp::logf("[hang] frames are presented again");
            host.pacingMarkGuestStart();
            host.logLoopPhase(1);
            host.widescreenUpdate();
            host.setPhase(host.interpolating() ? "game loop: replaying a game frame"
                                               : "game loop: running the game (lockstep)");
            // A false result stops the loop only after this frame has been ended and paced,
            // because a begun frame has to be matched by endFrame.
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
            if (!goesOn) break;
        }
        if (host.menuQuitRequested()) break;
        // Reached only after a completed frame, so a later failure to begin frames can be reported
        // anew.
        beginHangReported = false;
    }

    host.setPhase("shutdown (releasing graphics objects, writing caches)");
    // The steps run from the menu and the guest down to audio and the platform, so that what uses
    // a service stops before the service itself.
    host.menuSaveIfDirty();
    host.stopRetraceThread();
    host.shutdownGuest();
    host.flushCoverage();
    host.shutdownAudio();
    host.shutdownPlatform();
    // Comes after the platform shutdown, so a run that dies while releasing it never gets to this
    // mark.
    recovery::markExited();
    host.exitProcess(0);
    return 0;
}

}  // namespace

// Reads a comma-separated list of hexadecimal addresses and appends one word for each. The list
// "804BD658,80000000" gives two items; parsing ends quietly at the first entry without digits or
// at any separator other than a comma.
std::string peekLine(const char* list, const std::function<std::uint32_t(std::uint32_t)>& read) {
    std::string line = "[peek]";
    const char* p = list;
    for (;;) {
        char* end = nullptr;
        unsigned long a = std::strtoul(p, &end, 16);
        if (end == p) break;
        // An item needs 18 characters and a terminating zero: a blank, eight digits, the equals
        // sign and eight digits.
        char item[32];
        std::snprintf(item, sizeof item, " %08X=%08X", static_cast<unsigned>(a), read(static_cast<std::uint32_t>(a)));
        line += item;
        if (*end != ',') break;
        p = end + 1;
    }
    return line;
}

// Maps a guest address to an offset in the 64 MiB block. Cached and uncached views share their low
// 26 bits, so 0x804BD658 and 0xC04BD658 both give 0x004BD658. Addresses starting with 0xE go to a
// 16 KiB window at 24 MiB: 0xE0000010 gives 0x01800010.
std::size_t guestOffset(std::uint32_t a) {
    if ((a >> 28) == 0xE) return 0x01800000u + (a & 0x3FFFu);
    return a & 0x03FFFFFFu;
}

void copyDolToGuest(std::uint8_t* guest, const std::uint8_t* dol, std::size_t length) {
    support::DolHeader header;
    // Without a readable header guest memory stays untouched, and the caller is not told.
    if (!guest || !support::readDolHeader(dol, length, header)) return;
    constexpr std::size_t kGuestSize = 0x04000000;
    // Sections outside the file or guest memory are skipped, never copied partly.
    std::size_t bss = guestOffset(header.bssAddr);
    const std::uint32_t bssSize = header.bssSize;
    // Cleared before the sections are copied, so a section that lies inside the bss range keeps
    // its data.
    if (bssSize && bss + bssSize <= kGuestSize) std::memset(guest + bss, 0, bssSize);
    for (const support::DolSection& s : header.slots) {
        const std::uint32_t offset = s.off, address = s.addr, size = s.size;
        if (size == 0) continue;
        std::size_t at = guestOffset(address);
        // The sum is formed in 64 bits: in 32 bits an offset of 0xFFFFFF00 plus a size of 0x200
        // would wrap to 0x100 and pass the check.
        if (std::uint64_t(offset) + size > length || at + size > kGuestSize) continue;
        std::memcpy(guest + at, dol + offset, size);
    }
}

// Has two uses: with noteStop it only records the current frame and leaves the buffer alone, so
// the buffer may be null; otherwise it writes the status. If the stop was noted at frame 500 and
// the count is now 620, the text says 120 since the main thread stopped.
void hangStatusText(char* buffer, std::size_t length, bool noteStop) {
    if (!g_host) return;
    std::uint32_t frames = g_host->gameFrames();
    if (noteStop) {
        // The frame is stored before the flag, so a reader that sees the flag also sees the frame
        // belonging to it.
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
    // The message comes with a length and need not end in a zero; the copy provides the terminated
    // string that onPrismLog expects.
    std::string text = message ? std::string(message, length) : std::string();
    onPrismLog(level, module, text.c_str());
}

void setPlatformStarting(bool starting) {
    // Only adapter failures of this start count for its message.
    if (starting) g_noAdapter = false;
    g_platformStarting.store(starting);
}

// Logs each message; level 4 and above does not return. During platform start it exits with code 1
// as a plain failure, later it aborts as a crash.
void onPrismLog(int level, const char* module, const char* message) {
    static const char* const kLevels[] = {"DEBUG", "INFO", "WARNING", "ERROR", "FATAL"};
    const char* name = level >= 0 && level <= 4 ? kLevels[level] : "FATAL";
    const char* mod = module ? module : "";
    const char* msg = message ? message : "";
    recomp::logLine(level < 3 ? recomp::LogStream::Output : recomp::LogStream::Error,
                    std::string("[") + name + ": " + mod + "] " + msg);
    // The adapter failure arrives as an ordinary error ahead of the fatal message, so it is
    // remembered here to replace that message with advice the player can use.
    if (level == 3 && std::strstr(msg, "Failed to create adapter")) g_noAdapter = true;
    if (level < 4) return;
    if (g_platformStarting.load()) {
        // No window or adapter on this machine is not a crash of the program.
        std::string line = g_noAdapter ? "No usable graphics adapter was found (Direct3D 12, Direct3D 11 or Vulkan). "
                                         "Update your graphics driver."
                                       : std::string("Could not start the graphics platform: ") + msg;
        recomp::logLine(recomp::LogStream::Error, line);
        // _Exit runs no exit handlers and need not flush streams, so all output is flushed by hand
        // first.
        std::fflush(nullptr);
        if (!support::envFlag("QV_BACKGROUND")) messageBox::show(messageBox::Kind::Error, kAppName, line);
        std::_Exit(1);
    }
    // Kept before the box and the abort, because nothing after abort would run.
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

// Matching is exact and case-sensitive. Null and unknown names give 0, the same value as no
// choice.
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
    // Worked out on the first call only; a later change of QV_CARD_DIR has no effect in this
    // process.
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
    c.windowWidth = commandLine().windowWidth;
    c.windowHeight = commandLine().windowHeight;
    // An aspect ratio applies only when no width was given. The height is then 960 and adding 0.5
    // rounds the width: 1.7778 gives 1706.7 and so 1707.
    if (c.windowWidth == 0 && commandLine().aspect > 0) {
        c.windowWidth = static_cast<std::uint32_t>(commandLine().aspect * 960.0f + 0.5f);
        c.windowHeight = 960;
    }
    return c;
}

// Catches what unwinds through runProgram on this thread; exceptions on other threads, such as the
// detached watchdog, do not come here.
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
