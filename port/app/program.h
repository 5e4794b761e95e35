#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "port/base/message_box.h"
#include "src/recomp/console/core/version.h"
#include "support/result.h"

namespace port {

// The platform configuration program main hands to the graphics platform.
struct PlatformConfig {
    std::string appName;
    std::string cardPath;
    std::string cachePath;
    std::uint32_t backend = 0;
    std::int32_t msaa = 1;
    bool vsync = true;
    bool fullscreen = false;
    bool allowCpuAdapter = false;
    // Report and dump the textures that have no replacement (QV_TEXTURE_DUMP).
    bool dumpTextures = false;
    std::uint32_t windowWidth = 0, windowHeight = 0;
};

struct StartScreenRequest {
    bool setup = false;
    bool setupAuto = false;
    std::string usDisc;
    std::string palDisc;
    std::string startChoice;
};

struct StartScreenResult {
    recomp::ver::Release release = recomp::ver::Release::Usa;
    std::string discPath;
    std::filesystem::path modulePath;
};

// Window events the main loop acts on (the platform's event record types).
enum : int { kEventEnd = 0, kEventExit = 1, kEventRaw = 2, kEventPaused = 7, kEventResumed = 8 };

// The services program main calls that other parts of the system provide.
// The defaults do the least each needs while its part is not built yet, and
// call the real part where one exists.
class Host {
public:
    virtual ~Host() = default;

    // Diagnostics.
    virtual void installCrashHandlers();
    virtual void setHangContextProvider(void (*provider)(char* buffer, std::size_t length, bool noteStop));
    virtual void startHangWatchdog();
    virtual void setContextProvider();
    virtual void setPhase(const char* text);
    virtual void reportHang(const char* text, bool dumpStacks);
    virtual void noteMainLoopAlive();
    virtual bool pollCampaign();
    virtual void startMemoryTracking();
    // The graphics threads busy for at least a second, for the hang status.
    virtual void stallReport(char* buffer, std::size_t length);
    virtual void showMessage(messageBox::Kind kind, const char* title, const std::string& text);

    // Graphics platform and window.
    virtual bool underGamescope();
    virtual void precacheEarlyInit();
    virtual void setHint(const char* name, const char* value);
    virtual bool initializePlatform(const PlatformConfig& config, int argc, char** argv);
    virtual bool hasWindow();
    virtual void setWindowTitle(const char* title);
    virtual void setWindowAlwaysOnTop();
    virtual void setWindowPosition(int x, int y);
    virtual void maximizeWindow();
    virtual void shutdownPlatform();
    virtual void pollEvents(std::vector<int>& types);
    virtual bool beginFrame();
    virtual void endFrame();
    virtual void registerTexturePacks();
    virtual void loadPrecacheList();
    virtual bool precacheHold();
    virtual void precacheDrawProgress();
    virtual void precacheReportFrame();
    virtual void precachePaceHeldFrame(double beginMs);

    // Setup and disc.
    virtual void installFifoErrorReporter();
    virtual bool runStartScreen(const StartScreenRequest& request, StartScreenResult& result);
    virtual support::Result<> openDisc(const std::string& path);
    virtual std::vector<std::uint8_t> discDol();
    // The release of the disc's executable (main.dol identification: 1
    // USA, 2 Europe, 0 unsupported).
    virtual int identifyDisc(const std::vector<std::uint8_t>& dol);

    // Guest runtime.
    virtual void applyAspect();
    virtual void initMenu();
    virtual std::uint8_t* allocGuestMemory();
    virtual void initTimeBase();
    virtual void initDiagnostics();
    virtual void initWatch();
    virtual support::Result<> loadGameModule(const std::filesystem::path& path);
    virtual void startGame();
    virtual std::uint32_t gameFrames();
    virtual std::uint32_t copyDispCount();
    virtual bool interpolating();
    virtual void setGuestPaused(bool paused);
    virtual void setAudioPaused(bool paused);
    virtual bool hostStep();
    virtual void dumpScheduler();
    virtual std::uint32_t peekGuest(std::uint32_t address);

    // Per-frame companions of the loop.
    // The raw window event at this index of the last pollEvents list.
    virtual void menuKeyEvent(std::size_t eventIndex);
    virtual void updateKeyboardMouseLayer();
    virtual void widescreenUpdate();
    virtual void pacingWaitBeforeFrame();
    virtual void pacingMarkGuestStart();
    virtual void pacingMarkGuestEnd();
    virtual void pacingPresentHold();
    virtual void pacingEndFrame();
    virtual void logLoopPhase(int n);
    virtual void menuDrawFrame();
    virtual void drawJoinOverlay();
    virtual bool menuQuitRequested();

    // Shutdown.
    virtual void menuSaveIfDirty();
    virtual void stopRetraceThread();
    virtual void shutdownGuest();
    virtual void flushCoverage();
    virtual void shutdownAudio();
    [[noreturn]] virtual void exitProcess(int code);
};

Host& defaultHost();

// The program: start-up, the start screen, boot, the main loop and shutdown.
int programMain(int argc, char** argv, Host& host);

// Copies main.dol's sections into guest memory (BSS cleared first).
void copyDolToGuest(std::uint8_t* guestBase, const std::uint8_t* dol, std::size_t length);
std::size_t guestOffset(std::uint32_t address);
void hangStatusText(char* buffer, std::size_t length, bool noteStop);
void onPrismLog(int level, const char* module, const char* message);
// onPrismLog for prism's counted texts (its configuration's log callback).
void prismLogCallback(int level, const char* module, const char* message, std::size_t length);
// While the graphics platform starts, a fatal prism line (no display, no
// usable adapter) ends the program with one message and exit code 1.
void setPlatformStarting(bool starting);
std::uint32_t backendFromName(const char* name);
PlatformConfig platformConfig();
// The QV_PEEK line: hexadecimal guest addresses separated by commas.
std::string peekLine(const char* list, const std::function<std::uint32_t(std::uint32_t)>& read);

}  // namespace port
