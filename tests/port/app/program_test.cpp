/*
 * Checks the program from its first log line to its exit code, partly by running the installed
 * executable and partly by calling port::programMain with a host that records the calls made to
 * it. The recorded runs happen in a forked child: the host collects its trace there, writes it to
 * a file as it exits, and the parent reads that file back and compares it. What a run leaves on
 * disk (run log, run state, settings) is the other evidence, and the crash tests use it across two
 * starts in one folder. The environment, the settings, the command line and the supported digests
 * belong to the whole process, so a value set before the fork reaches the child, while a change
 * made in the child never comes back. The remaining tests call single functions directly, such as
 * the command line parser and the copy of the executable into guest memory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "port/app/command_line.h"
#include "port/app/menu_sources.h"
#include "port/app/program.h"
#include "port/app/report_queue.h"
#include "port/base/data_location.h"
#include "port/base/recovery.h"
#include "port/base/run_log.h"
#include "port/base/settings.h"
#include "port/menu/f1_menu.h"
#include "port/menu/state.h"
#include "port/setup/main_dol.h"
#include "prism/base/log_sink.h"
#include "prism/card/card_log.h"
#include "prism/command_processor/viewport.h"
#include "prism/dvd/dvd.h"
#include "prism/thread/thread_options.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/vi/vi.h"
#include "src/recomp/game/gx/widescreen.h"
#include "support/digest.h"
#include "tests/port/base/probe_fixture.h"
#include "tests/port/setup/gcm.h"
#include "tests/support/tls_server.h"

namespace fs = std::filesystem;

namespace {

class Tandry : public ProgramFolder {
protected:
    void SetUp() override { install(TANDRY_PATH, "tandry"); }
};

// The message is one literal with its line end, so finding it also shows that nothing was added to
// the end of the line.
constexpr const char* kNoDisplay =
    "Could not start the graphics platform: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY "
    "is set).\n";

TEST_F(Tandry, WithoutADisplaySaysSoInOneLineAndFails) {
    std::string out;
    EXPECT_EQ(run({}, out), 1);
    EXPECT_EQ(out.rfind("Quellhaven Recompiled ", 0), 0u) << out;
    EXPECT_NE(out.find(kNoDisplay), std::string::npos) << out;
    EXPECT_EQ(out.find("FATAL"), std::string::npos) << out;
    std::string first = readFile(sys / "last_run.log");
    EXPECT_EQ(first.rfind("Quellhaven Recompiled ", 0), 0u);
    // The "20" is the start of the year, which checks that a date follows without depending on the
    // day of the run.
    EXPECT_NE(first.find(", started 20"), std::string::npos);
    EXPECT_NE(first.find("[phase] graphics initialization (device, render targets, anti-aliasing)\n"),
              std::string::npos);
    EXPECT_NE(first.find(kNoDisplay), std::string::npos) << first;
    // A start that gives up leaves the state at "starting". A finished run leaves "exited" and a
    // crash leaves "crashed", so the next start can tell the three apart.
    EXPECT_EQ(port::recovery::readState(sys / "last_run_state.ini").state, "starting");

    // The second start must move the first log aside before it opens its own. The old text was
    // read into `first` beforehand, because last_run.log is replaced by this run.
    run({}, out);
    EXPECT_EQ(readFile(sys / "previous_run.log"), first);
}

// A display that cannot be reached: prism's fatal start-up line becomes a
// failed start, not a crash recorded for recovery.
TEST_F(Tandry, AnUnreachableDisplayIsAFailedStartNotACrash) {
    std::string out;
    // SDL_VIDEODRIVER pins SDL to X11, so it cannot fall back to another video driver and come up
    // after all. The display number is one on which no server is expected.
    EXPECT_EQ(run({}, out, {{"DISPLAY", ":4093"}, {"SDL_VIDEODRIVER", "x11"}}), 1) << out;
    EXPECT_NE(out.find("\nCould not start the graphics platform: Error initializing window\n"), std::string::npos)
        << out;
    EXPECT_EQ(port::recovery::readState(sys / "last_run_state.ini").state, "starting");
}

TEST_F(Tandry, ThreadPolicyCanBeSwitchedOff) {
    std::string out;
    run({}, out, {{"QV_CPU_QOS", "0"}});
    EXPECT_NE(out.find("[cpu] thread policy off (QV_CPU_QOS=0)\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("[cpu] host thread:"), std::string::npos);
    // The same start without the variable does print the host thread line. This shows that its
    // absence above comes from the switch and not from a changed text.
    run({}, out);
    EXPECT_NE(out.find("[cpu] host thread: priority highest"), std::string::npos) << out;
}

TEST_F(Tandry, WithoutAConsoleEveryLineReachesTheLogOnce) {
    Child c = startChild({}, {}, {}, true);
    EXPECT_EQ(c.wait(), 1);
    std::string log = readFile(sys / "last_run.log");
    auto count = [&](const std::string& s) {
        std::size_t n = 0;
        // The search goes on one character after each hit, so a line written twice is counted
        // twice. A count of 0 would mean a lost line and 2 a line that reached the log by two
        // ways.
        for (std::size_t at = log.find(s); at != std::string::npos; at = log.find(s, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("[cpu] host thread:"), 1u) << log;
    EXPECT_EQ(count("Could not start the graphics platform: no display"), 1u) << log;
    EXPECT_EQ(count("[install] data folder "), 1u) << log;
}

// A host whose every service is recorded: the order of start-up, loop and
// shutdown as the program goes through them.
class RecordingHost : public port::Host {
public:
    // Filled in the forked child, so the parent's copy stays empty. The entries reach the test
    // through `traceFile`, which has to be set before the program runs.
    std::vector<std::string> trace;
    fs::path traceFile;
    std::vector<std::uint8_t> dol;
    // 64 MiB, zeroed and owned by the host. A word that the program did not write therefore reads
    // as 0, and the pointer given out by allocGuestMemory stays valid as long as the host does.
    std::vector<std::uint8_t> guest = std::vector<std::uint8_t>(0x04000000);
    recomp::ver::Release release = recomp::ver::Release::Usa;
    // Counts calls of pollEvents, while `frames` counts steps of the game. The two drift apart as
    // soon as a turn passes without a game step.
    int turn = 0;
    std::uint32_t frames = 0;

    void note(const std::string& s) { trace.push_back(s); }
    void setPhase(const char* text) override { note(std::string("phase ") + (text ? text : "(none)")); }
    bool window = false;
    void installCrashHandlers() override { note("installCrashHandlers"); }
    void setHangContextProvider(void (*)(char*, std::size_t, bool)) override { note("setHangContextProvider"); }
    void startHangWatchdog() override { note("startHangWatchdog"); }
    // What the shell itself has done by then: run log, settings, run state.
    void setContextProvider() override {
        // Called before the settings are loaded: the run log is already open, but msaa still has
        // its default. The entry from precacheEarlyInit shows the value from the file, so the two
        // together place the load between them.
        note(std::string("setContextProvider run log ") + (port::runLogFile() ? "open" : "closed") + ", msaa " +
             std::to_string(port::settings().video.msaa));
    }
    void precacheEarlyInit() override {
        note("precacheEarlyInit msaa " + std::to_string(port::settings().video.msaa) + ", state " +
             port::recovery::readState(port::configDir() / "last_run_state.ini").state);
    }
    void setHint(const char* name, const char* value) override { note(std::string("setHint ") + name + "=" + value); }
    bool hasWindow() override { return window; }
    void setWindowTitle(const char* title) override { note(std::string("setWindowTitle ") + title); }
    void setWindowAlwaysOnTop() override { note("setWindowAlwaysOnTop"); }
    void setWindowPosition(int x, int y) override {
        note("setWindowPosition " + std::to_string(x) + "," + std::to_string(y));
    }
    void maximizeWindow() override { note("maximizeWindow"); }
    void startMemoryTracking() override { note("startMemoryTracking"); }
    void registerTexturePacks() override { note("registerTexturePacks"); }
    void loadPrecacheList() override { note("loadPrecacheList"); }
    // The shader preparation has tests of its own: here no frame is held
    // unless a host below says so.
    bool precacheHold() override { return false; }
    void precacheReportFrame() override {}
    void applyAspect() override { note("applyAspect"); }
    void installFifoErrorReporter() override { note("installFifoErrorReporter"); }
    void initMenu() override { note("initMenu"); }
    void initTimeBase() override { note("initTimeBase"); }
    void initDiagnostics() override { note("initDiagnostics"); }
    void initWatch() override { note("initWatch"); }
    // Thread placement runs right before the platform comes up.
    bool initializePlatform(const port::PlatformConfig&, int, char**) override {
        // The log is read back from disk, so the thread line must have been written out, not just
        // buffered, by the time the platform starts.
        std::string log = readFile(port::configDir() / "last_run.log");
        note(std::string("initializePlatform") +
             (log.find("[cpu] host thread") != std::string::npos ? " after cpu" : ""));
        return true;
    }
    bool runStartScreen(const port::StartScreenRequest& r, port::StartScreenResult& out) override {
        note("runStartScreen setup=" + std::to_string(r.setup) + " pal=" + r.palDisc);
        // Plays the part of the player's choice. The paths name no real files, which is enough
        // because openDisc and loadGameModule below merely record them.
        out.release = release;
        out.discPath = "disc.iso";
        out.modulePath = "module.so";
        return true;
    }
    support::Result<> openDisc(const std::string& path) override {
        note("openDisc " + path);
        return {};
    }
    std::vector<std::uint8_t> discDol() override { return dol; }
    std::uint8_t* allocGuestMemory() override {
        note("allocGuestMemory");
        return guest.data();
    }
    support::Result<> loadGameModule(const fs::path& p) override {
        note("loadGameModule " + p.string());
        // The language is a big-endian word in guest memory and its low half is read here: bytes
        // 00 00 00 03 give 3 | 0 << 8 = 3. Reading it at module load shows that it was stored
        // before any game code could look at it.
        const std::uint8_t* lang = &guest[0x004BD658];
        note("pal_language " + std::to_string(lang[3] | lang[2] << 8));
        // The runtime's release record, which the game's OS and VI calls read.
        note(std::string("release ") + recomp::ver::regionName(recomp::ver::current().release));
        // The first byte of the copied executable. With the default fill 0x7C this notes "text
        // 124"; a 0 would mean that the module was loaded before the executable had been copied.
        note("text " + std::to_string(guest[0x3100]));
        return {};
    }
    void startGame() override { note("startGame"); }
    void pollEvents(std::vector<int>& events) override {
        ++turn;
        // Turn 2 takes the window away and turn 3 brings it back, so one run goes through a normal
        // frame, a pause and a resumption.
        if (turn == 2) events.push_back(port::kEventPaused);
        if (turn == 3) events.push_back(port::kEventResumed);
    }
    bool beginFrame() override {
        note("beginFrame");
        return true;
    }
    bool hostStep() override {
        ++frames;
        char status[200];
        port::hangStatusText(status, sizeof status, false);
        note(std::string("hostStep ") + status);
        // Frames 1 and 2 ask for more and frame 3 ends the game. Tests that use this step
        // therefore see three game frames in a full run.
        return frames < 3;
    }
    std::uint32_t gameFrames() override { return frames; }
    void endFrame() override { note("endFrame"); }
    void setAudioPaused(bool p) override { note(p ? "audio paused" : "audio resumed"); }
    void menuSaveIfDirty() override { note("menuSaveIfDirty"); }
    void stopRetraceThread() override { note("stopRetraceThread"); }
    void shutdownGuest() override { note("shutdownGuest"); }
    void flushCoverage() override { note("flushCoverage"); }
    void shutdownAudio() override { note("shutdownAudio"); }
    void shutdownPlatform() override { note("shutdownPlatform"); }
    [[noreturn]] void exitProcess(int code) override {
        note("exit " + std::to_string(code));
        // std::_Exit runs no destructors and flushes no streams. The trace has to be closed and
        // the C streams flushed by hand first, or the parent would find the files short or empty.
        std::ofstream out(traceFile);
        for (auto& t : trace) out << t << "\n";
        out.close();
        std::fflush(nullptr);
        std::_Exit(code);
    }
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) out.push_back(l);
    return out;
}

class ProgramOrder : public ::testing::Test {
protected:
    // The fast style forks at the death test and goes on in the child with the memory as it is,
    // including the host and the temporary folder. The threadsafe style would start the test over
    // in a new process instead.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
    // `args` is taken by value because argv points into its strings, which have to outlive the
    // call. The environment is changed inside the child, so HOME and the other variables of the
    // test process stay untouched.
    void runProgram(RecordingHost& host, std::vector<std::string> args, int expectedCode) {
        host.traceFile = dir.path() / "trace.txt";
        std::vector<char*> argv;
        std::string name = "tandry";
        argv.push_back(name.data());
        for (auto& a : args) argv.push_back(a.data());
        EXPECT_EXIT(
            {
                setenv("HOME", (dir.path() / "home").c_str(), 1);
                setenv("QV_BACKGROUND", "1", 1);
                unsetenv("XDG_DATA_HOME");
                unsetenv("QV_PORTABLE");
                unsetenv("QV_RECOVERY");
                int code = port::programMain(static_cast<int>(argv.size()), argv.data(), host);
                host.exitProcess(code);
            },
            ::testing::ExitedWithCode(expectedCode), "");
        // The host object in this process saw nothing of the run, so its own trace cannot be used
        // here. The file is written in exitProcess, which means a run that dies earlier leaves no
        // new trace.
        trace = lines(readFile(host.traceFile));
    }
    fs::path sys() { return dir.path() / "home" / ".local" / "share" / "Quellhaven Recompiled"; }
    // Gives the host an executable of 0x40 `fill` bytes that counts as the
    // supported one of `release` (1 USA, 2 Europe), and none for the other.
    static void supportDol(RecordingHost& host, int release = 1, std::uint8_t fill = 0x7C) {
        host.dol = makeDol(std::vector<std::uint8_t>(0x40, fill));
        std::uint8_t digest[20];
        support::sha1(digest, host.dol.data(), host.dol.size());
        port::setSupportedDigest(release, digest);
        // 3 - release swaps the two numbers: 1 gives 2 and 2 gives 1. Clearing the other digest
        // keeps one set by an earlier test from matching. Both are set in the parent, so this must
        // be called before the program is started.
        port::setSupportedDigest(3 - release, nullptr);
    }
    // The program in this (forked) process; QV_RECOVERY is left as the test set it.
    void runInChild() {
        // Unlike runProgram, this does not wrap itself in EXPECT_EXIT: the caller does, because a
        // crashing run ends by a signal and not with an exit code. It never returns, since
        // exitProcess ends the child.
        host_->traceFile = dir.path() / "trace.txt";
        setenv("HOME", (dir.path() / "home").c_str(), 1);
        setenv("QV_BACKGROUND", "1", 1);
        unsetenv("XDG_DATA_HOME");
        unsetenv("QV_PORTABLE");
        char name[] = "tandry";
        char* argv[] = {name, nullptr};
        int code = port::programMain(1, argv, *host_);
        host_->exitProcess(code);
    }
    // Not owned. A test points it at its host before runInChild and changes it between two starts.
    RecordingHost* host_ = nullptr;
    TempDir dir;
    std::vector<std::string> trace;
};

void append(std::vector<std::string>& to, std::initializer_list<const char*> more) {
    to.insert(to.end(), more.begin(), more.end());
}

// One lockstep frame of the loop's trace, from the pacing wait to the loop's own phase again.
void appendLockstepFrame(std::vector<std::string>& to, int frame) {
    append(to, {"phase game loop: frame pacing wait", "phase game loop: prism_begin_frame (frame slot, staging buffer)",
                "beginFrame", "phase game loop: running the game (lockstep)"});
    to.push_back("hostStep game frames " + std::to_string(frame) + " (lockstep)");
    append(to, {"phase game loop: F1 menu / overlays", "phase game loop: present hold",
                "phase game loop: prism_end_frame (GX FIFO drain, hand-off to the render worker)", "endFrame",
                "phase game loop"});
}

TEST_F(ProgramOrder, StartUpLoopAndShutdown) {
    RecordingHost host;
    supportDol(host);
    host.window = true;
    // A value other than the default makes the load visible in the trace: msaa is 1 before the
    // settings are read and 4 after.
    writeFile(sys() / "settings.ini", "[video]\nmsaa=4\n");
    // Set in the parent and inherited by the fork. Each accounts for one window call in the list
    // below: always on top, the position far off screen, and maximized.
    for (const char* v : {"QV_TOPMOST", "QV_OFFSCREEN", "QV_MAXIMIZE"}) setenv(v, "1", 1);
    runProgram(host, {"--setup"}, 0);
    for (const char* v : {"QV_TOPMOST", "QV_OFFSCREEN", "QV_MAXIMIZE"}) unsetenv(v);
    std::vector<std::string> expected = {
        "installCrashHandlers",
        "setHangContextProvider",
        "startHangWatchdog",
        "setContextProvider run log open, msaa 1",
        "precacheEarlyInit msaa 4, state starting",
        "phase graphics initialization (device, render targets, anti-aliasing)",
        "setHint SDL_VIDEO_MINIMIZE_ON_FOCUS_LOSS=0",
        "initializePlatform after cpu",
        "setWindowTitle Tandry",
        "startMemoryTracking",
        "registerTexturePacks",
        "setWindowAlwaysOnTop",
        "setWindowPosition -32000,-32000",
        "maximizeWindow",
        "loadPrecacheList",
        "applyAspect",
        "phase loading the game",
        "installFifoErrorReporter",
        "runStartScreen setup=1 pal=",
        "phase loading the game",
        "openDisc disc.iso",
        "initMenu",
        "allocGuestMemory",
        "initTimeBase",
        "initDiagnostics",
        "initWatch",
        "loadGameModule module.so",
        "pal_language 0",
        "release USA",
        "text 124",
        "startGame",
        "phase game loop",
        // turn 1: a lockstep frame
        "phase game loop: window events (prism_update)",
    };
    appendLockstepFrame(expected, 1);
    // turn 2: the window became unpresentable, no frame; turn 3: presentable again
    append(expected, {"phase game loop: window events (prism_update)", "phase (none)", "audio paused",
                      "phase game loop", "audio resumed"});
    appendLockstepFrame(expected, 2);
    // turn 4: the game ends
    append(expected, {"phase game loop: window events (prism_update)"});
    // hostStep returns false in this frame, yet the frame is still drawn to its end and handed
    // over before the shutdown begins.
    appendLockstepFrame(expected, 3);
    append(expected, {
                         "phase shutdown (releasing graphics objects, writing caches)",
                         "menuSaveIfDirty",
                         "stopRetraceThread",
                         "shutdownGuest",
                         "flushCoverage",
                         "shutdownAudio",
                         "shutdownPlatform",
                         "exit 0",
                     });
    // The whole trace is compared, so a call that is added, dropped or moved in the program fails
    // here and the list must be changed with it. In the shutdown the retrace thread stops before
    // the guest, and the platform goes last.
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(port::recovery::readState(sys() / "last_run_state.ini").state, "exited");
    std::string log = readFile(sys() / "last_run.log");
    EXPECT_EQ(log.rfind("Quellhaven Recompiled ", 0), 0u) << log;
}

TEST_F(ProgramOrder, EuropeanReleaseGetsItsLanguageWord) {
    RecordingHost host;
    host.release = recomp::ver::Release::Europe;
    supportDol(host, 2);
    writeFile(sys() / "settings.ini", "[enhancements]\npal_language=3\n");
    runProgram(host, {}, 0);
    EXPECT_NE(std::find(trace.begin(), trace.end(), "pal_language 3"), trace.end());
    EXPECT_NE(std::find(trace.begin(), trace.end(), "release PAL"), trace.end());

    // The setting 0 gives the language word 1 on the European release, whereas the USA run above
    // leaves the word at 0. The file is replaced in the same folder, so this run sees only the new
    // value.
    writeFile(sys() / "settings.ini", "[enhancements]\npal_language=0\n");
    runProgram(host, {}, 0);
    EXPECT_NE(std::find(trace.begin(), trace.end(), "pal_language 1"), trace.end());
}

TEST_F(ProgramOrder, ReleaseMismatchStopsBeforeGuestMemory) {
    RecordingHost host;
    host.release = recomp::ver::Release::Europe;  // a European module
    supportDol(host, 1, 0x11);                    // a USA disc
    runProgram(host, {}, 1);
    // The disc and the module are compared before any guest memory is taken, so a wrong pair never
    // gets as far as copying the executable. The platform is up by then and still has to be shut
    // down before exit code 1.
    EXPECT_EQ(std::find(trace.begin(), trace.end(), "allocGuestMemory"), trace.end());
    EXPECT_EQ(trace.back(), "exit 1");
    EXPECT_EQ(trace[trace.size() - 2], "shutdownPlatform");
}

// Shader preparation holds the game for two turns: held frames draw the
// progress and never step the game; sound pauses for the hold.
class HoldingHost : public RecordingHost {
public:
    // pollEvents runs first in a turn and raises `turn`, so turns 1 and 2 are held and turn 3 is
    // the first to step the game.
    bool precacheHold() override { return turn <= 2; }
    void setGuestPaused(bool paused) override { note(paused ? "guest paused" : "guest runs"); }
    void precacheDrawProgress() override { note("precacheDrawProgress"); }
    void precachePaceHeldFrame(double) override { note("precachePaceHeldFrame"); }
    // Leaves out the window events of the recording host. The pause and the resumption in the
    // trace can then only come from the hold.
    void pollEvents(std::vector<int>&) override { ++turn; }
};

TEST_F(ProgramOrder, HeldFramesDuringShaderPreparation) {
    HoldingHost host;
    supportDol(host);
    runProgram(host, {}, 0);
    auto from = std::find(trace.begin(), trace.end(), "phase game loop");
    // Needed before from + 1 below, which would be invalid if the phase were never found.
    ASSERT_NE(from, trace.end());
    std::vector<std::string> loop(from + 1, trace.end());
    // Keeps the two held turns (8 and 7 entries) and the third turn up to the game's step (7
    // entries). The sound is paused once, which is why the second turn is one shorter, while the
    // guest is told in each held turn.
    loop.resize(std::min<std::size_t>(loop.size(), 22));
    const std::vector<std::string> expected = {
        "phase game loop: window events (prism_update)",
        "audio paused",
        "guest paused",
        "phase game loop: shader preparation frame",
        "beginFrame",
        "precacheDrawProgress",
        "endFrame",
        "precachePaceHeldFrame",
        "phase game loop: window events (prism_update)",
        "guest paused",
        "phase game loop: shader preparation frame",
        "beginFrame",
        "precacheDrawProgress",
        "endFrame",
        "precachePaceHeldFrame",
        "phase game loop: window events (prism_update)",
        "audio resumed",
        "guest runs",
        "phase game loop: frame pacing wait",
        "phase game loop: prism_begin_frame (frame slot, staging buffer)",
        "beginFrame",
        "phase game loop: running the game (lockstep)",
    };
    EXPECT_EQ(loop, expected);
    // Three steps are as many as a run without a hold makes, so the held turns neither stepped the
    // game nor used up any of its frames.
    EXPECT_EQ(
        std::count_if(trace.begin(), trace.end(), [](const std::string& t) { return t.rfind("hostStep", 0) == 0; }), 3);
}

// A host whose game never ends on its own.
class EndlessHost : public RecordingHost {
public:
    // Records nothing, since the test counts the begun frames. With the return value fixed at
    // true, the frame budget is what ends this run.
    bool hostStep() override {
        ++frames;
        return true;
    }
};

TEST_F(ProgramOrder, FrameBudgetEndsTheRun) {
    EndlessHost host;
    supportDol(host);
    setenv("QV_QUIT_FRAME", "5", 1);
    runProgram(host, {}, 0);
    unsetenv("QV_QUIT_FRAME");
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "beginFrame"), 5);
    EXPECT_NE(readFile(sys() / "last_run.log").find("[test] reached guest frame budget 5"), std::string::npos);
    EXPECT_EQ(trace.back(), "exit 0");
}

TEST(Watchdog, PeekLine) {
    // Each address reads as its complement, 80003100 as 7FFFCEFF, so the expected line shows which
    // address was read for which entry. In the second check the semicolon is no separator: the
    // list ends there and the first entry is kept.
    auto read = [](std::uint32_t a) { return a ^ 0xFFFFFFFFu; };
    EXPECT_EQ(port::peekLine("80003100,8000ABCD", read), "[peek] 80003100=7FFFCEFF 8000ABCD=7FFF5432");
    EXPECT_EQ(port::peekLine("80003100;8000ABCD", read), "[peek] 80003100=7FFFCEFF");
    EXPECT_EQ(port::peekLine("", read), "[peek]");
}

// 0xCC addresses are hardware registers: the watchdog reads them through the
// I/O path, never from the RAM their low bits would name.
TEST(Watchdog, PeekReadsRegistersThroughTheIoPath) {
    port::Host host;
    std::uint8_t* guest = host.allocGuestMemory();
    ASSERT_NE(guest, nullptr);
    const std::uint8_t ram[] = {0x11, 0x22, 0x33, 0x44};
    // Offset 0x202C is what the register address 0xCC00202C would give if its upper bits were
    // dropped. With known bytes there, a read by the wrong path would return 0x11223344 in place
    // of the handler's 0x965A202C.
    std::copy(ram, ram + 4, guest + 0x202C);
    std::copy(ram, ram + 4, guest + 0x3100);
    recomp::setViRegisterRead([](std::uint32_t a, int size) { return size == 4 ? a ^ 0x5A5A0000u : 0u; });
    EXPECT_EQ(host.peekGuest(0xCC00202C), 0xCC00202Cu ^ 0x5A5A0000u);
    EXPECT_EQ(host.peekGuest(0x8000202C), 0x11223344u);
    // The 0xC0 range is the uncached view of the same RAM and must not be taken for registers,
    // although it too lies above 0x80.
    EXPECT_EQ(host.peekGuest(0xC0003100), 0x11223344u);
    // The handler is shared by the process, so the real one is put back for the tests that follow.
    recomp::setViRegisterRead(recomp::vi::readRegister);
}

TEST(PrismLog, LinesAndTheFatalPath) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The level picks the stream: 1 goes to standard output and 3 to standard error. Level 4 also
    // ends the process, so it is tested in a child of its own. Its text is a regular expression,
    // hence the escaped brackets.
    port::onPrismLog(1, "gpu", "Creating WebGPU instance");
    port::onPrismLog(3, "gpu", "Failed to create adapter");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[INFO: gpu] Creating WebGPU instance\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ERROR: gpu] Failed to create adapter\n");
    setenv("QV_BACKGROUND", "1", 1);
    EXPECT_DEATH(port::onPrismLog(4, "gpu", "device lost"), "\\[FATAL: gpu\\] device lost");
}

// A game that crashes right at its start, with the default crash handlers.
class CrashingHost : public RecordingHost {
public:
    // The recording host replaces this call with a note. The real handlers are needed here,
    // because they write the crash into the run state that the next start reads.
    void installCrashHandlers() override { port::Host::installCrashHandlers(); }
    void startGame() override {
        // A fatal signal as a bad access raises it (sanitizers would stop a real one first).
        std::raise(SIGSEGV);
    }
};

TEST_F(ProgramOrder, ACrashIsOfferedRecoveryAtTheNextStart) {
    CrashingHost crashing;
    supportDol(crashing);
    writeFile(sys() / "settings.ini", "[video]\nvsync=false\n");
    host_ = &crashing;
    // The handler must let the signal end the process after its work; a plain exit code would fail
    // this check. No trace is written by this run, so the state file is what the test looks at.
    EXPECT_EXIT(runInChild(), ::testing::KilledBySignal(SIGSEGV), "");
    auto s = port::recovery::readState(sys() / "last_run_state.ini");
    EXPECT_EQ(s.state, "crashed");
    // The segmentation fault is recorded under the Windows code for an access violation, which
    // gives the reason the same form on both systems.
    EXPECT_EQ(s.reason, "exception 0xC0000005");

    RecordingHost host;
    // The digest registered for the first host is still in force, so the second start needs the
    // very same executable to get past the check of the disc.
    host.dol = crashing.dol;
    setenv("QV_RECOVERY", "1", 1);
    host_ = &host;
    EXPECT_EXIT(runInChild(), ::testing::ExitedWithCode(0), "");
    unsetenv("QV_RECOVERY");
    std::string log = readFile(sys() / "last_run.log");
    EXPECT_NE(
        log.find("ended with a crash: exception 0xC0000005 in startup; failed starts in a row 1, crashes in a row 1"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("[recovery] settings reset to the defaults"), std::string::npos);
    // The file said vsync=false before the crash. Finding true shows that the reset was also
    // saved, not just applied to the running program.
    EXPECT_NE(readFile(sys() / "settings.ini").find("vsync=true"), std::string::npos);
}

// A crashed run that wrote the stored online password and a file under its
// home folder into its log; the next start sends the report by itself
// (QV_CRASH_AUTO=send) to an inbox of the test's own. The home folder lies
// inside a folder named "home" of the test's own folder, as ".../home/..."
// paths do: neither the password nor any part of the folder reaches the
// inbox.
class LeakingHost : public CrashingHost {
public:
    void startGame() override {
        recomp::logf("[test] joined with the password Tr0ub4dor&3");
        recomp::logf("[test] notes in %s/notes/today.txt", std::getenv("HOME"));
        CrashingHost::startGame();
    }
};
class WaitingHost : public RecordingHost {
public:
    void startGame() override {
        // The report is sent in the background and this game ends after three frames. Waiting
        // here, for up to 20 seconds, gives the sending time to finish before the child exits.
        port::recovery::reportSendingIdle(std::chrono::seconds(20));
        RecordingHost::startGame();
    }
};

TEST_F(ProgramOrder, ACrashReportSendsNeitherTheStoredPasswordNorTheHomeFolder) {
    std::mutex mutex;
    std::vector<std::string> posts;
    // The inbox lives in the parent and serves the children over the loopback address. Its handler
    // runs while the test itself is blocked waiting for a child, so `posts` is shared between
    // threads and needs the lock.
    test_support::TestHttpServer inbox([&](const test_support::HttpRequest& r) {
        std::lock_guard lock(mutex);
        posts.push_back(r.body);
        test_support::HttpReply reply;
        reply.body = R"({"ok":true,"number":7})";
        return reply;
    });
    LeakingHost crashing;
    supportDol(crashing);
    writeFile(sys() / "settings.ini", "[online]\npassword=Tr0ub4dor&3\n");
    host_ = &crashing;
    EXPECT_EXIT(runInChild(), ::testing::KilledBySignal(SIGSEGV), "");

    WaitingHost host;
    host.dol = crashing.dol;
    setenv("QV_CRASH_AUTO", "send", 1);
    // The player's own words are a second way for the password to get into the report, apart from
    // the log of the crashed run.
    setenv("QV_CRASH_DESC", "it crashed when I typed Tr0ub4dor&3", 1);
    setenv("QV_CRASH_ENDPOINT", ("http://127.0.0.1:" + std::to_string(inbox.port()) + "/report").c_str(), 1);
    host_ = &host;
    EXPECT_EXIT(runInChild(), ::testing::ExitedWithCode(0), "");
    for (const char* v : {"QV_CRASH_AUTO", "QV_CRASH_DESC", "QV_CRASH_ENDPOINT"}) unsetenv(v);
    std::lock_guard lock(mutex);
    // One report for one crash. It also guards posts[0] below, and the log printed on failure
    // tells why nothing was sent.
    ASSERT_EQ(posts.size(), 1u) << readFile(sys() / "last_run.log");
    const std::string& body = posts[0];
    // The search leaves off the end of the password from the & on, so the check still finds it
    // where that character has been escaped.
    EXPECT_EQ(body.find("Tr0ub4dor"), std::string::npos) << body;
    EXPECT_NE(body.find("joined with the password <hidden>"), std::string::npos) << body;
    EXPECT_NE(body.find("when I typed <hidden>"), std::string::npos) << body;
    EXPECT_NE(body.find("notes in ~/notes/today.txt"), std::string::npos) << body;
    EXPECT_EQ(body.find(dir.path().string()), std::string::npos) << body;
    // Hiding the home folder alone could leave the beginning of its path behind. This looks for
    // the folder above the test's own as well, with the slash so that it matches as part of a
    // path.
    EXPECT_EQ(body.find(dir.path().parent_path().string() + "/"), std::string::npos) << body;
}

// The card and DVD layers log through prism's sink; once the program runs,
// their lines reach the run log in the shell's form.
class LoggingHost : public RecordingHost {
public:
    void startGame() override {
        RecordingHost::startGame();
        prism::log_report(prism::card::kLog, prism::kLogWarning, "Path supplied a filename, discarding. New Path: {}",
                          "/saves");
        static const PrismDvdOverlayCallbacks callbacks{};
        prism_dvd_overlay_callbacks(&callbacks);
        PrismDvdOverlayFile file{};
        // The missing slash at the start is deliberate: it makes the DVD layer write the warning
        // that the test looks for.
        file.path = "files/extra.arc";
        prism_dvd_overlay_files(&file, 1, nullptr);
        const char text[] = "Creating WebGPU instance and more";
        // The length 24 covers "Creating WebGPU instance" and stops before " and more". The text
        // is thus not read up to its terminating zero, and the line end expected in the log right
        // after "instance" proves it.
        prism::log_message(1, "prism::gpu", text, 24);
    }
};

TEST_F(ProgramOrder, CardAndDvdLinesReachTheRunLog) {
    LoggingHost host;
    supportDol(host);
    runProgram(host, {}, 0);
    std::string log = readFile(sys() / "last_run.log");
    EXPECT_NE(log.find("\n[WARNING: prism::card] Path supplied a filename, discarding. New Path: /saves\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\n[WARNING: prism::dvd] Overlay path files/extra.arc does not start with /\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\n[INFO: prism::gpu] Creating WebGPU instance\n"), std::string::npos) << log;
}

// A render worker stuck for two seconds shows in the hang status.
class StalledHost : public RecordingHost {
public:
    // The text is appended to the frame status after "; prism: ". In the start-up test, where
    // nothing is reported, the same status ends at "(lockstep)".
    void stallReport(char* buffer, std::size_t length) override {
        std::snprintf(buffer, length, "render worker: encoding for 2.0 s");
    }
};

TEST_F(ProgramOrder, HangStatusQuotesPrismStalls) {
    StalledHost host;
    supportDol(host);
    runProgram(host, {}, 0);
    EXPECT_NE(std::find(trace.begin(), trace.end(),
                        "hostStep game frames 1 (lockstep); prism: render worker: encoding for 2.0 s"),
              trace.end());
}

class QuittingHost : public RecordingHost {
public:
    bool runStartScreen(const port::StartScreenRequest&, port::StartScreenResult&) override {
        note("runStartScreen");
        // False means that the player quit. The result is left unfilled, and the program must not
        // go on to open a disc from it; no supported executable is registered in this test either.
        return false;
    }
};

TEST_F(ProgramOrder, QuitFromTheStartScreenIsACleanExit) {
    QuittingHost host;
    runProgram(host, {}, 0);
    ASSERT_GE(trace.size(), 3u);
    ASSERT_GE(trace.size(), 4u);
    // The last four entries follow one another directly. None of the steps that save the menu,
    // stop the retrace thread or shut down the guest and the sound may appear, since the game was
    // never loaded.
    EXPECT_EQ(trace[trace.size() - 4], "runStartScreen");
    EXPECT_EQ(trace[trace.size() - 3], "phase shutdown (releasing graphics objects, writing caches)");
    EXPECT_EQ(trace[trace.size() - 2], "shutdownPlatform");
    EXPECT_EQ(trace.back(), "exit 0");
    EXPECT_EQ(port::recovery::readState(sys() / "last_run_state.ini").state, "exited");
}

// The real disc layer behind a recorded start-up.
class DiscImageHost : public RecordingHost {
public:
    std::string image;
    bool runStartScreen(const port::StartScreenRequest&, port::StartScreenResult& out) override {
        out.discPath = image;
        out.modulePath = "module.so";
        return true;
    }
    // The real disc functions are called by their qualified names, past the recording versions.
    // The executable is then read out of the image on disk and not taken from the `dol` member,
    // which stays empty.
    support::Result<> openDisc(const std::string& path) override { return port::Host::openDisc(path); }
    std::vector<std::uint8_t> discDol() override { return port::Host::discDol(); }
};

TEST_F(ProgramOrder, AnUnsupportedExecutableStops) {
    DiscImageHost host;
    host.image = (dir.path() / "game.iso").string();
    // 0x200 bytes of 0x60 form a well-shaped executable whose digest is not registered, so the
    // refusal comes from the digest and not from a broken image.
    writeGcm(host.image, makeDol(std::vector<std::uint8_t>(0x200, 0x60)));
    runProgram(host, {}, 1);
    std::string log = readFile(sys() / "last_run.log");
    EXPECT_NE(log.find("The game was recompiled from Quellhaven GQVE01; the disc is unknown."), std::string::npos)
        << log;
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(trace[trace.size() - 2], "shutdownPlatform");
    EXPECT_EQ(std::find(trace.begin(), trace.end(), "allocGuestMemory"), trace.end());
}

// While the platform starts, a fatal line is a failed start, not a crash.
TEST(PrismLog, AFatalLineDuringPlatformStartIsOneLineAndExitCodeOne) {
    setenv("QV_BACKGROUND", "1", 1);
    // The error of level 3 comes first and does not end the process; the fatal line after it does.
    // Because the earlier error was about the adapter, the player gets the advice on drivers in
    // place of the fatal text. The second case has no such error before it and quotes the fatal
    // line itself. Each runs in its own child, so neither the starting flag nor the remembered
    // error carries over.
    EXPECT_EXIT(
        {
            port::setPlatformStarting(true);
            port::onPrismLog(3, "prism::gpu", "Failed to create adapter: request status Unavailable");
            port::onPrismLog(4, "prism", "Error creating window: no adapter");
        },
        ::testing::ExitedWithCode(1),
        "No usable graphics adapter was found \\(Direct3D 12, Direct3D 11 or Vulkan\\)\\. Update your graphics "
        "driver\\.");
    EXPECT_EXIT(
        {
            port::setPlatformStarting(true);
            port::onPrismLog(4, "prism", "Error initializing window");
        },
        ::testing::ExitedWithCode(1), "Could not start the graphics platform: Error initializing window");
}

TEST(DolCopy, BssFirstThenSections) {
    // Filled with 0xAA so that bytes the copy never touched can be told from bytes that it cleared
    // to 0.
    std::vector<std::uint8_t> guest(0x04000000, 0xAA);
    std::vector<std::uint8_t> text(0x20, 0x42);
    // The BSS covers the text section: the section's bytes survive.
    std::vector<std::uint8_t> dol = makeDol(text, 0x80003000, 0x1000);
    // A second section into the locked cache.
    dol.resize(0x140, 0x99);
    // Entry 1 of the header's three tables: file offset, load address and size. The 0x20 bytes
    // from 0x120 end exactly at the file's size of 0x140, so this section just fits and must be
    // copied.
    putBe32(&dol[0x04], 0x120);
    putBe32(&dol[0x4C], 0xE0000010);
    putBe32(&dol[0x94], 0x20);
    // A section that runs past the file is left out.
    putBe32(&dol[0x08], 0x130);
    putBe32(&dol[0x50], 0x80500000);
    // Offset 0x130 plus 0x1000 is 0x1130, far beyond the 0x140 bytes of the file. The section is
    // dropped whole: even the 0x10 bytes that do exist are not copied, so guest[0x500000] keeps
    // its 0xAA.
    putBe32(&dol[0x98], 0x1000);
    port::copyDolToGuest(guest.data(), dol.data(), dol.size());
    // The cleared range runs from 0x3000 up to but not including 0x4000, with the text at 0x3100
    // to 0x311F inside it. Clearing after copying would turn the 0x42 bytes to 0.
    EXPECT_EQ(guest[0x3000], 0);
    EXPECT_EQ(guest[0x3100], 0x42);
    EXPECT_EQ(guest[0x311F], 0x42);
    EXPECT_EQ(guest[0x3120], 0);
    EXPECT_EQ(guest[0x3FFF], 0);
    EXPECT_EQ(guest[0x4000], 0xAA);
    EXPECT_EQ(guest[0x01800010], 0x99);
    EXPECT_EQ(guest[0x500000], 0xAA);
    // The locked cache at 0xE0000000 is placed at 0x01800000, right behind the 24 MiB of main
    // memory, so 0xE0003FFF gives 0x01803FFF. Other addresses keep their low bits.
    EXPECT_EQ(port::guestOffset(0xE0003FFF), 0x01803FFFu);
    EXPECT_EQ(port::guestOffset(0xC0001234), 0x00001234u);
}

TEST(CommandLine, Options) {
    struct Case {
        std::vector<std::string> args;
        std::string disc, umbravale, viewer, stderrText;
        float aspect;
        unsigned w, h;
        int bg;
    };
    // A repeated option takes its last value, and an option without its value or an unknown one is
    // passed over silently. A value that cannot be read leaves its field at 0 and gets one line on
    // standard error, and the options after it are still read, as "d" shows. --map-viewer stores
    // the fixed target "(map)", not the word after it.
    const Case cases[] = {
        {{"--disc", "a.iso", "--disc", "b.iso"}, "b.iso", "", "", "", 0, 0, 0, 0},
        {{"--disc"}, "", "", "", "", 0, 0, 0, 0},
        {{"--umbravale-variant", "x"}, "", "x", "", "", 0, 0, 0, 0},
        {{"--umbravale", "y", "--fullscreen"}, "", "y", "", "", 0, 0, 0, 0},
        {{"--map-viewer", "m1"}, "", "", "(map)", "", 0, 0, 0, 0},
        {{"--window", "1280x720"}, "", "", "", "", 0, 1280, 720, 0},
        {{"--window", "1280x0", "--disc", "d"},
         "d",
         "",
         "",
         "Ignoring --window 1280x0 (expected <width>x<height>)\n",
         0,
         0,
         0,
         0},
        {{"--window", "1280"}, "", "", "", "Ignoring --window 1280 (expected <width>x<height>)\n", 0, 0, 0, 0},
        {{"--aspect", "16:9"}, "", "", "", "", 16.0f / 9, 0, 0, 0},
        {{"--aspect", "16:9a"},
         "",
         "",
         "",
         "Ignoring --aspect 16:9a (expected auto, 16:9 or a ratio from 1:4 to 6:1)\n",
         0,
         0,
         0,
         0},
        {{"--aspect", "1000:1"},
         "",
         "",
         "",
         "Ignoring --aspect 1000:1 (expected auto, 16:9 or a ratio from 1:4 to 6:1)\n",
         0,
         0,
         0,
         0},
        {{"--ws-backgrounds", "zoom"}, "", "", "", "", 0, 0, 0, 2},
        {{"--ws-backgrounds", "Zoom"},
         "",
         "",
         "",
         "Ignoring --ws-backgrounds Zoom (pillarbox, stretch or zoom)\n",
         0,
         0,
         0,
         0},
        {{"--bogus", "--disc", "z"}, "z", "", "", "", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The parsed options are kept for the whole process. Without the reset, a value from one
        // case would still be there in the next, which expects the defaults for what it does not
        // name.
        port::commandLine() = port::CommandLine{};
        std::vector<std::string> args = {"tandry"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        testing::internal::CaptureStderr();
        port::parseCommandLine(static_cast<int>(argv.size()), argv.data());
        std::string err = testing::internal::GetCapturedStderr();
        const port::CommandLine& l = port::commandLine();
        std::string what = c.args.empty() ? "" : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
        EXPECT_EQ(l.disc, c.disc) << what;
        EXPECT_EQ(l.umbravaleVariant, c.umbravale) << what;
        EXPECT_EQ(l.viewerTarget, c.viewer) << what;
        EXPECT_EQ(err, c.stderrText) << what;
        EXPECT_FLOAT_EQ(l.aspect, c.aspect) << what;
        EXPECT_EQ(l.windowWidth, c.w) << what;
        EXPECT_EQ(l.windowHeight, c.h) << what;
        EXPECT_EQ(l.backgroundMode, c.bg) << what;
    }
}

TEST(CommandLine, InputFromFile) {
    TempDir dir;
    writeFile(dir.path() / "script.txt", "press A 10\nwait 5 \r\n\n");
    std::string arg = "@" + (dir.path() / "script.txt").string();
    std::vector<std::string> args = {"tandry", "--input", arg};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    port::parseCommandLine(3, argv.data());
    // White space at the end goes, including the carriage return and the empty line, while the
    // line break between the two commands stays.
    EXPECT_EQ(port::commandLine().inputScript, "press A 10\nwait 5");
}

TEST(CommandLine, Aspect) {
    for (const char* t : {"16:9", "16/9", "16x9"}) EXPECT_NEAR(port::parseAspect(t), 1.7778f, 1e-4) << t;
    EXPECT_EQ(port::parseAspect("auto"), 0.0f);
    EXPECT_NEAR(port::parseAspect("1.6"), 1.6f, 1e-6);
    EXPECT_NEAR(port::parseAspect("32:9"), 3.5556f, 1e-4);
    // Both limits are allowed themselves: 6:1 gives 6 and 1:4 gives 0.25, while 6.01 and 1:5 are
    // refused below. Refusal is -1 because 0 already means "auto"; for the same reason the text
    // "0" is refused and not read as auto.
    EXPECT_EQ(port::parseAspect("6:1"), 6.0f);
    EXPECT_EQ(port::parseAspect("1:4"), 0.25f);
    // Not a shape: nothing, zero, negative, not a number, infinite, or too
    // narrow or too wide to be a display.
    for (const char* t : {"0",     "-4:3",  "-1",  "16:",     "16:9a",    "",       "wide", "16:0", "0:9", "nan",
                          "NaN:1", "1:nan", "inf", "1e309:1", "1:1e-309", "1000:1", "1000", "6.01", "1:5", "0.2"})
        EXPECT_EQ(port::parseAspect(t), -1.0f) << t;
}

// The picture's shape as the program wires it: the menu's display settings
// publish a change of video.aspect, and --aspect over it, to the widescreen
// unit and prism's picture mode at once; the frame's update only follows.
TEST(WidescreenSettings, AChangeFromTheMenuReachesTheBridgeAndPrism) {
    namespace ws = recomp::widescreen;
    const port::Settings saved = port::settings();
    port::commandLine() = port::CommandLine{};
    port::menu::useProgramSources();
    // Applying takes up a change that is still pending from earlier, so that the result of the
    // first step below belongs to that step alone.
    prism::command_processor::apply_aspect_mode();
    ws::detail::resetForTest();
    struct Step {
        const char* aspect;
        float commandLine;
        int mode;      // prism's picture: 0 the 4:3 one, 1 the wide one, -1 unchanged
        float factor;  // after a frame in a 1920 x 1080 window
    };
    // The factor is 4:3 divided by the picture's shape: 16:9 gives 0.75, 21:9 gives 4/7 and 32:9
    // gives 0.375. Going from one wide shape to another reports -1, as prism's picture stays the
    // wide one. In the fifth step the command line's 4:3 wins over the setting 4, which by itself
    // gave the wide picture one step before.
    const Step steps[] = {
        {"0", 0, 0, 1.0f},      {"2", 0, 1, 0.75f},       {"1", 0, -1, 0.75f},
        {"4", 0, -1, 4.0f / 7}, {"4", 4.0f / 3, 0, 1.0f}, {"5", 0, 1, 0.375f},
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(port::setSettingValue("video", "aspect", s.aspect));
        port::commandLine().aspect = s.commandLine;
        testing::internal::CaptureStdout();
        port::menu::applyDisplaySettings();
        ws::update(1920, 1080);
        testing::internal::GetCapturedStdout();
        // The call hands over a pending change and clears it, so it may be made just once in a
        // step; a second call would give -1.
        EXPECT_EQ(prism::command_processor::apply_aspect_mode(), s.mode) << s.aspect << " " << s.commandLine;
        EXPECT_NEAR(ws::factor(), s.factor, 1e-6) << s.aspect << " " << s.commandLine;
    }
    port::menu::sources() = {};
    port::commandLine() = port::CommandLine{};
    port::settings() = saved;
    ws::detail::resetForTest();
    // Asks for the 4:3 picture and applies it at once, so that no request is left waiting for a
    // later test.
    prism::command_processor::request_aspect_mode(0);
    prism::command_processor::apply_aspect_mode();
}

TEST(CommandLine, WindowFromAspectAndBackend) {
    TempDir dir;
    // An empty home folder keeps the settings of whoever runs the tests out of the result.
    setenv("HOME", dir.path().c_str(), 1);
    std::vector<std::string> args = {"tandry", "--window", "0x720", "--aspect", "21:9"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    port::commandLine() = port::CommandLine{};
    testing::internal::CaptureStderr();
    port::parseCommandLine(5, argv.data());
    testing::internal::GetCapturedStderr();
    port::PlatformConfig c = port::platformConfig();
    // The width 0 makes the window option invalid, so the size follows from the shape: 960 lines
    // at 21:9 are 960 * 21 / 9 = 2240 columns.
    EXPECT_EQ(c.windowWidth, 2240u);
    EXPECT_EQ(c.windowHeight, 960u);
    EXPECT_EQ(c.appName, "Quellhaven Recompiled");
    // Names are compared with their case, so "D3D12" is as unknown as "metal". Both give 0, and so
    // does a null name, which a caller may therefore pass on unchecked.
    const std::pair<const char*, unsigned> backends[] = {{"d3d11", 1}, {"d3d12", 2}, {"vulkan", 4}, {"opengl", 5},
                                                         {"gles", 6},  {"D3D12", 0}, {"metal", 0}};
    for (auto [name, value] : backends) EXPECT_EQ(port::backendFromName(name), value) << name;
    EXPECT_EQ(port::backendFromName(nullptr), 0u);
}

}  // namespace
