// The default services of program main: the real parts where they are built,
// otherwise the least each part's callers need (noted at each stand-in).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "port/boot/boot.h"
#include "port/diagnostics/crash.h"
#include "port/shell/command_line.h"
#include "port/shell/data_location.h"
#include "port/shell/message_box.h"
#include "port/shell/program.h"
#include "port/shell/recovery.h"
#include "port/shell/shell_log.h"
#include "prism/disc/disc.h"
#include "prism/dvd/dvd.h"
#include "recomp/dispatch.h"
#include "recomp/frame/frame.h"
#include "recomp/loader.h"
#include "recomp/log.h"
#include "recomp/memory.h"
#include "recomp/sched/sched.h"
#include "recomp/vi/vi.h"

namespace port {
namespace {

std::vector<std::uint8_t> g_dol;
std::uint8_t* g_guest = nullptr;

const char* signalName(int sig) {
    switch (sig) {
    case SIGSEGV: return "segmentation fault";
    case SIGILL: return "illegal instruction";
    case SIGFPE: return "arithmetic exception";
    case SIGABRT: return "abort";
#ifdef SIGBUS
    case SIGBUS: return "bus error";
#endif
    }
    return "crash";
}

// Records the crash for the next start, then lets the signal end the process.
void onFatalSignal(int sig) {
    recovery::markCrashed(signalName(sig));
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

// Diagnostics: the phase text is real. Until crash reporting has its own
// handlers, fatal signals only record the crash in the run state; the hang
// watchdog arrives with crash reporting.
void Host::installCrashHandlers() {
    for (int sig : {SIGSEGV, SIGILL, SIGFPE, SIGABRT})
        std::signal(sig, onFatalSignal);
#ifdef SIGBUS
    std::signal(SIGBUS, onFatalSignal);
#endif
}
void Host::setHangContextProvider(void (*)(char*, std::size_t, bool)) {}
void Host::startHangWatchdog() {}
void Host::setContextProvider() {}
void Host::setPhase(const char* text) { crash::setPhase(text); }
void Host::reportHang(const char* text, bool) {
    shellLog("[hang] %s", text);
    recovery::markHang(text);
}
void Host::noteMainLoopAlive() {}
bool Host::pollCampaign() { return false; }
void Host::startMemoryTracking() {}
// prism's frame core (prism_stall_report) is not linked into the program yet.
void Host::stallReport(char* buffer, std::size_t length) {
    if (buffer && length) buffer[0] = '\0';
}
void Host::showMessage(messageBox::Kind kind, const char* title, const std::string& text) {
    messageBox::show(kind, title, text);
}

// Graphics platform: not built yet, so there is no window; frames begin and
// end without drawing.
bool Host::underGamescope() { return false; }
void Host::precacheEarlyInit() {}
void Host::setHint(const char*, const char*) {}
bool Host::initializePlatform(const PlatformConfig&, int, char**) {
    shellLog("[video] no graphics platform in this build; running without a window");
    return true;
}
bool Host::hasWindow() { return false; }
void Host::setWindowTitle(const char*) {}
void Host::setWindowAlwaysOnTop() {}
void Host::setWindowPosition(int, int) {}
void Host::maximizeWindow() {}
void Host::shutdownPlatform() {}
void Host::pollEvents(std::vector<int>&) {}
bool Host::beginFrame() { return true; }
void Host::endFrame() {}
void Host::registerTexturePacks() {}
void Host::loadPrecacheList() {}
bool Host::precacheHold() { return false; }
void Host::precacheDrawProgress() {}
void Host::precacheReportFrame() {}
void Host::precachePaceHeldFrame(double) {}

void Host::installFifoErrorReporter() {}

// Start screen: until setup has one, the disc comes from --disc and the
// module from the game folder setup builds it into.
bool Host::runStartScreen(const StartScreenRequest& request, StartScreenResult& result) {
    std::string disc = commandLine().disc;
    result.version = disc.empty() && !request.palDisc.empty() ? 1 : 0;
    if (disc.empty()) disc = result.version == 1 ? request.palDisc : request.usDisc;
    result.discPath = disc;
    if (disc.empty()) shellError("[setup] no disc image given (--disc <path>)");
#ifdef _WIN32
    const char* moduleName = "module.dll";
#else
    const char* moduleName = "module.so";
#endif
    result.modulePath = dataDir() / "game" / (result.version == 1 ? "GQVP01" : "GQVE01") / moduleName;
    return true;
}

bool Host::openDisc(const std::string& path, std::string& error) {
    // The game reads the disc through the DVD layer; it only says yes or no,
    // so on a refusal the reader is asked again for the reason.
    if (!prism::dvd::open_disc(path.c_str())) {
        std::unique_ptr<prism::disc::Disc> disc = prism::disc::Disc::open(path, error);
        if (disc && !disc->open_partition_kind(0, error)) return false;
        if (error.empty()) error = "the disc's data partition could not be read";
        return false;
    }
    std::uint32_t size = 0;
    const std::uint8_t* dol = prism::dvd::partition_dol(&size);
    if (!dol || size == 0) {
        error = "the disc has no main.dol";
        prism::dvd::close_disc();
        return false;
    }
    g_dol.assign(dol, dol + size);
    return true;
}

std::vector<std::uint8_t> Host::discDol() { return g_dol; }

void Host::applyAspect() {}
void Host::initMenu() {}
std::uint8_t* Host::allocGuestMemory() { return g_guest = recomp::allocGuestMemory(); }
void Host::initTimeBase() { recomp::initTimeBase(); }
void Host::initDiagnostics() { recomp::initDiagnostics(); }
void Host::initWatch() { recomp::initWatch(); }

bool Host::loadGameModule(const std::filesystem::path& path, std::string& error) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        error = "No game module at " + pathText(path) + ": build it from your disc first (start with --setup).";
        return false;
    }
    return recomp::loadGameModule(path, error);
}

// The game: its boot thread and the frame hand-off with the main loop.
void Host::startGame() { recomp::frame::start(port::bootThreadMain); }
std::uint32_t Host::gameFrames() { return recomp::frame::gameFrames(); }
std::uint32_t Host::copyDispCount() { return 0; }
bool Host::interpolating() { return recomp::frame::interpolating(); }
void Host::setGuestPaused(bool paused) { recomp::frame::setPaused(paused); }
void Host::setAudioPaused(bool) {}
bool Host::hostStep() { return recomp::frame::hostStep(); }
void Host::dumpScheduler() { recomp::sched::dump(); }
std::uint32_t Host::peekGuest(std::uint32_t address) {
    if (!g_guest) return 0;
    const std::uint8_t* p = g_guest + guestOffset(address);
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void Host::menuKeyEvent() {}
void Host::updateKeyboardMouseLayer() {}
void Host::widescreenUpdate() {}
void Host::pacingWaitBeforeFrame() {}
void Host::pacingMarkGuestStart() {}
void Host::pacingMarkGuestEnd() {}
void Host::pacingPresentHold() {}
void Host::pacingEndFrame() {}
void Host::logLoopPhase(int) {}
void Host::menuDrawFrame() {}
void Host::drawJoinOverlay() {}
bool Host::menuQuitRequested() { return false; }

void Host::menuSaveIfDirty() {}
void Host::stopRetraceThread() { recomp::vi::stopRetraceThread(); }
void Host::shutdownGuest() {
    recomp::frame::shutdown();
    prism::dvd::shutdown();
}
void Host::flushCoverage() { recomp::flushCoverage(); }
void Host::shutdownAudio() {}

void Host::exitProcess(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

Host& defaultHost() {
    static Host s_host;
    return s_host;
}

}  // namespace port
