// The default services of program main. A service that does only the least
// its callers need says so where it stands.
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "port/app/command_line.h"
#include "port/app/menu_sources.h"
#include "port/app/program.h"
#include "port/app/widescreen_settings_bridge.h"
#include "port/base/data_location.h"
#include "port/base/install_ini.h"
#include "port/base/message_box.h"
#include "port/base/recovery.h"
#include "port/boot/boot.h"
#include "port/controls/controls_update.h"
#include "port/diagnostics/campaign.h"
#include "port/diagnostics/crash.h"
#include "port/diagnostics/crash_context.h"
#include "port/diagnostics/memory_report.h"
#include "port/diagnostics/report_store.h"
#include "port/dsu/dsu.h"
#include "port/menu/f1_menu.h"
#include "port/menu/scale.h"
#include "port/mods/texture_packs.h"
#include "port/pacing/pacing.h"
#include "port/precache/precache.h"
#include "port/setup/disc_image.h"
#include "port/setup/main_dol.h"
#include "port/setup/module_key.h"

#include "port/start/start_ui.h"
#include "prism/base/activity.h"
#include "prism/disc/disc.h"
#include "prism/dvd/dvd.h"
#include "prism/pipeline/crash_journal.h"
#include "prism/prism.h"
#include "prism/sdl/sdl3.h"
#include "src/recomp/console/audio/output/output.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/loader.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/console/sched/sched.h"
#include "src/recomp/console/vi/vi.h"
#include "src/recomp/game/gx/bridge.h"
#include "src/recomp/game/gx/widescreen.h"
#include "src/recomp/game/interp/judder.h"
#include "src/recomp/game/interp/present.h"
#include "src/recomp/game/interp/replay_hooks.h"
#include "src/recomp/game/lights/frame_config.h"
#include "src/recomp/game/online/ui/online_ui.h"
#include "support/display.h"

namespace port {
namespace {

std::vector<std::uint8_t> g_dol;
std::uint8_t* g_guest = nullptr;
bool g_platformUp = false;
// The last pump's events, valid until the next pump.
const PrismEvent* g_events = nullptr;

::SDL_Window* sdlWindow() { return g_platformUp ? static_cast<::SDL_Window*>(prism_get_sdl_window()) : nullptr; }

// SDL would fail deep inside start-up without one; say so before trying.
// SDL's offscreen and dummy drivers need none.
bool displayAvailable() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) return true;
    return support::displayPresent();
}

}  // namespace

// Diagnostics: the crash handlers, the watchdog, the crash context and the
// memory tracking are the real ones.
void Host::installCrashHandlers() {
    // A crash makes the configurations being built suspects for the next start.
    crash::setJournalCrashedMarker(prism::pipeline::mark_journal_crashed);
    crash::installHandlers();
}
void Host::setHangContextProvider(void (*provider)(char*, std::size_t, bool)) {
    crash::setHangContextProvider(provider);
}
void Host::startHangWatchdog() { crash::startHangWatchdog(); }
void Host::setContextProvider() { crash::setContextProvider(crash::contextText); }
// Start-up and shutdown phases also go to the run log; the per-frame ones
// would flood it.
void Host::setPhase(const char* text) {
    crash::setPhase(text);
    if (text && std::strncmp(text, "game loop", 9) != 0) recomp::logf("[phase] %s", text);
}
void Host::reportHang(const char* text, bool dumpStacks) { crash::reportHang(text, dumpStacks); }
void Host::noteMainLoopAlive() { crash::noteMainLoopAlive(); }
bool Host::pollCampaign() { return campaign::pollCommand(); }
void Host::startMemoryTracking() { mem::startTracking(); }
void Host::stallReport(char* buffer, std::size_t length) {
    if (!buffer || !length) return;
    buffer[0] = '\0';
    prism_stall_report(buffer, length, 1000);
}
void Host::showMessage(messageBox::Kind kind, const char* title, const std::string& text) {
    messageBox::show(kind, title, text);
}

// Graphics platform: the window, device and ImGui through prism's entry points.
bool Host::underGamescope() { return port::pacing::underGamescope(); }
void Host::precacheEarlyInit() {
    // The preparation screen is drawn at the menu's size, in its large font.
    precache::setMenuLook({&menu::scale, &menu::largeFont});
    precache::earlyInit();
}
void Host::setHint(const char* name, const char* value) { prism::sdl::SDL_SetHint(name, value); }
bool Host::initializePlatform(const PlatformConfig& config, int argc, char** argv) {
    if (!displayAvailable()) {
        recomp::errorf(
            "Could not start the graphics platform: no display to open the window on (neither DISPLAY nor "
            "WAYLAND_DISPLAY is set).");
        return false;
    }
    recomp::interp::setFrameCountSource(prism_frame_count);
    PrismConfig c{};
    c.app_name = config.appName.c_str();
    c.config_dir = config.cardPath.c_str();
    c.cache_dir = config.cachePath.c_str();
    c.backend = config.backend;
    c.msaa_samples = config.msaa > 0 ? static_cast<std::uint32_t>(config.msaa) : 1;
    c.vsync = config.vsync ? 1 : 0;
    c.start_fullscreen = config.fullscreen ? 1 : 0;
    c.allow_cpu_adapter = config.allowCpuAdapter ? 1 : 0;
    c.dump_textures = config.dumpTextures ? 1 : 0;
    c.window_width = config.windowWidth;
    c.window_height = config.windowHeight;
    c.log_callback = prismLogCallback;
    // A failure in here is a fatal prism line; start-up turns it into one
    // message and a failed exit instead of a crash.
    setPlatformStarting(true);
    prism_initialize(argc, argv, &c);
    setPlatformStarting(false);
    g_platformUp = true;
    port::menu::useProgramSources();
    return true;
}
bool Host::hasWindow() { return sdlWindow() != nullptr; }
void Host::setWindowTitle(const char* title) {
    if (::SDL_Window* w = sdlWindow()) prism::sdl::SDL_SetWindowTitle(w, title);
}
void Host::setWindowAlwaysOnTop() {
    if (::SDL_Window* w = sdlWindow()) prism::sdl::SDL_SetWindowAlwaysOnTop(w, true);
}
void Host::setWindowPosition(int x, int y) {
    if (::SDL_Window* w = sdlWindow()) prism::sdl::SDL_SetWindowPosition(w, x, y);
}
void Host::maximizeWindow() {
    if (::SDL_Window* w = sdlWindow()) prism::sdl::SDL_MaximizeWindow(w);
}
void Host::shutdownPlatform() {
    if (!g_platformUp) return;
    g_platformUp = false;
    // The DSU client (with its virtual gamepads) and the pacing threads go
    // before SDL does.
    port::dsu::shutdown();
    port::pacing::shutdown();
    prism_shutdown();
}
void Host::pollEvents(std::vector<int>& types) {
    if (!g_platformUp) return;
    const PrismEvent* e = prism_update();
    g_events = e;
    for (; e && e->type != kEventEnd; ++e) types.push_back(static_cast<int>(e->type));
    types.push_back(kEventEnd);
}
bool Host::beginFrame() { return g_platformUp ? prism_begin_frame() : true; }
void Host::endFrame() {
    if (g_platformUp) prism_end_frame();
}
// The enabled texture packs, registered once the graphics layer is up.
void Host::registerTexturePacks() { texturePacks::registerAll(); }
void Host::loadPrecacheList() {
    // The accuracy options and the enhanced-lighting configuration decide
    // which variants the list's configurations are queued in.
    precache::setSettingsPublisher([] {
        recomp::gx::applyAccuracy();
        recomp::lights::publishFrameConfig();
    });
    precache::loadList();
}
bool Host::precacheHold() { return precache::holdOrContinue(); }
void Host::precacheDrawProgress() { precache::drawProgress(); }
void Host::precacheReportFrame() { precache::reportFrame(); }
void Host::precachePaceHeldFrame(double beginMs) { precache::paceHeldFrame(beginMs); }

void Host::installFifoErrorReporter() { recomp::gx::installFifoErrorReporter(); }

bool Host::runStartScreen(const StartScreenRequest& request, StartScreenResult& result) {
    // The saved discs first, then those named on the command line; a plain
    // --disc goes to the slot of its release (where the slot check says why
    // when it cannot be told).
    readInstallIni();
    const std::string& disc = commandLine().disc;
    setup::Release discRelease = setup::Release::Usa;
    if (!disc.empty())
        if (const support::Result<setup::Release> found = setup::identifyDisc(disc)) discRelease = *found;
    applyCommandLineDiscs(installRecord(), request.usDisc, request.palDisc, disc, discRelease);
    setup::LaunchOptions options;
    options.startMode = request.startChoice;
    options.runPlanAtOnce = request.setup || request.setupAuto;
    setup::StartChoice choice;
    if (!setup::runStartScreen(options, choice)) return false;
    result.release = choice.release;
    result.discPath = choice.discPath;
    result.modulePath = setup::modulePath(choice.release);
    return true;
}

support::Result<> Host::openDisc(const std::string& path) {
    // The game reads the disc through the DVD layer; it only says yes or no,
    // so on a refusal the reader is asked again for the reason.
    if (!prism::dvd::open_disc(path.c_str())) {
        support::Result<std::unique_ptr<prism::disc::Disc>> disc = prism::disc::Disc::open(path);
        std::string why = disc ? std::string() : disc.error();
        if (disc)
            if (support::Result<std::unique_ptr<prism::disc::Partition>> p = (*disc)->open_partition_kind(0); !p)
                why = p.error();
        return support::fail(why.empty() ? "the disc's data partition could not be read" : why);
    }
    std::uint32_t size = 0;
    const std::uint8_t* dol = prism::dvd::partition_dol(&size);
    if (!dol || size == 0) {
        prism::dvd::close_disc();
        return support::fail("the disc has no main.dol");
    }
    g_dol.assign(dol, dol + size);
    return {};
}

std::vector<std::uint8_t> Host::discDol() { return g_dol; }

int Host::identifyDisc(const std::vector<std::uint8_t>& dol) {
    return identifyDol(dol.empty() ? nullptr : dol.data(), static_cast<std::int64_t>(dol.size()));
}

void Host::applyAspect() { applyWidescreenSettings(); }
void Host::initMenu() { port::menu::init(); }
std::uint8_t* Host::allocGuestMemory() { return g_guest = recomp::allocGuestMemory(); }
void Host::initTimeBase() { recomp::initTimeBase(); }
void Host::initDiagnostics() { recomp::initDiagnostics(); }
void Host::initWatch() { recomp::initWatch(); }

support::Result<> Host::loadGameModule(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return support::fail("No game module at " + pathText(path) +
                             ": build it from your disc first (start with --setup).");
    return recomp::loadGameModule(path);
}

// The game: its boot thread and the frame hand-off with the main loop.
void Host::startGame() { recomp::frame::start(port::boot::bootThreadMain); }
std::uint32_t Host::gameFrames() { return recomp::frame::gameFrames(); }
std::uint32_t Host::copyDispCount() { return recomp::gx::copyDispCount(); }
bool Host::interpolating() { return recomp::frame::interpolating(); }
void Host::setGuestPaused(bool paused) { recomp::frame::setPaused(paused); }
void Host::setAudioPaused(bool paused) { recomp::audio::setPaused(paused); }
bool Host::hostStep() { return recomp::frame::hostStep(); }
void Host::dumpScheduler() { recomp::sched::dump(); }
std::uint32_t Host::peekGuest(std::uint32_t address) {
    if (!g_guest) return 0;
    // Hardware registers are read as the game reads them, not from the RAM
    // their low bits would name.
    if ((address >> 24) == 0xCCu) return recomp::mmio_rd(address, 4);
    const std::uint8_t* p = g_guest + guestOffset(address);
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void Host::menuKeyEvent(std::size_t eventIndex) {
    if (!g_events || g_events[eventIndex].type != kEventRaw) return;
    prism::sdl::SDL_Event event;
    std::memcpy(&event, g_events[eventIndex].payload, sizeof event);
    port::menu::onKeyEvent(event);
}
void Host::updateKeyboardMouseLayer() { port::controls::updateKeyboardMouseLayer(); }
void Host::widescreenUpdate() {
    std::uint32_t width = 0, height = 0;
    prism_get_framebuffer_size(&width, &height);
    recomp::widescreen::update(width, height);
}
// Frame pacing: the wait, the stamps, the present hold and the frame's record.
void Host::pacingWaitBeforeFrame() { port::pacing::waitBeforeFrame(); }
void Host::pacingMarkGuestStart() { port::pacing::markGuestStart(); }
void Host::pacingMarkGuestEnd() { port::pacing::markGuestEnd(); }
void Host::pacingPresentHold() { port::pacing::presentHold(); }
void Host::pacingEndFrame() { port::pacing::endFrame(); }
void Host::logLoopPhase(int n) { recomp::interp::logLoopPhase(n); }
// The menu, with the model viewer's work on this thread in its overlays.
void Host::menuDrawFrame() { port::menu::drawFrame(); }
// The online overlays: the join screen and the partner's label.
void Host::drawJoinOverlay() {
    if (!g_platformUp || !ImGui::GetCurrentContext()) return;
    recomp::online::drawJoinOverlay();
    recomp::online::drawPartnerLabel();
}
bool Host::menuQuitRequested() { return port::menu::quitRequested(); }

void Host::menuSaveIfDirty() { port::menu::saveIfDirty(); }
void Host::stopRetraceThread() { recomp::vi::stopRetraceThread(); }
void Host::shutdownGuest() {
    recomp::frame::shutdown();
    // The judder worker reads the guest's tapes; it stops with them.
    recomp::interp::stopJudder();
    prism::dvd::shutdown();
}
void Host::flushCoverage() { recomp::flushCoverage(); }
// Closes the device and finishes the recordings (their WAV headers).
void Host::shutdownAudio() { recomp::audio::shutdown(); }

void Host::exitProcess(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

Host& defaultHost() {
    static Host s_host;
    return s_host;
}

}  // namespace port
