#pragma once
// The start screen: takes the disc images, has them checked and the game
// modules built, waits for the shader pipelines (once the pipeline cache
// reports them: nothing does yet, so nothing waits) and offers the start
// menu.
//
// `StartScreen` is the screen's state and its rules, with no window: the
// frame loop (`runStartScreen`) feeds it each frame's events, draws the page
// of its state and calls its actions when a button is pressed.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "port/setup/plan.h"

namespace setup {

enum ScreenState : int {
    kWaitingForDisc = 0,
    kBuilding = 1,
    kPreparingShaders = 2,
    kBuildFailed = 3,
    kStartMenu = 4,
    kSingleplayerPage = 5,
    kMultiplayerPage = 6,
    kModsPage = 7,
    kSettingsPage = 8,
    kUpdatesPage = 9,
};

// What the command line asks of the start screen.
struct LaunchOptions {
    // "singleplayer", "host", "join", "mods", "multiplayer", "settings",
    // "updates" or empty; applied once setup has finished.
    std::string startMode;
    // Run the plan at once even when no slot is ready.
    bool runPlanAtOnce = false;
    // Play the European disc when its slot is ready.
    bool preferEurope = false;
};

// What the screen hands back on leaving.
struct StartChoice {
    setup::Release release = setup::Release::Usa;
    std::string discPath;
    bool usaOk = false;
    bool europeOk = false;
    bool umbravalePresent = false;  // only when both slots are ready
};

// One frame's window events as the screen needs them.
struct FrameInput {
    bool quit = false;
    std::vector<std::string> droppedFiles;
};

class StartScreen {
public:
    explicit StartScreen(LaunchOptions options = {});
    ~StartScreen();
    StartScreen(const StartScreen&) = delete;
    StartScreen& operator=(const StartScreen&) = delete;

    // The saved disc paths go into the slots, are checked, and the plan runs
    // at once when a slot is ready or the options ask for it.
    void begin(const std::string& usaPath, const std::string& europePath);
    // Steps of one frame before drawing; false when the player quits.
    bool frame(const FrameInput& input);

    // Button actions of the pages.
    void pressContinue();
    // Queues a path picked for a slot (dialog callback or typed path).
    void pickPath(int slot, std::string path);
    void setFallbackMessage(std::string message);
    void pressCancel();  // states 1 and 3
    void pressBack();    // pages 5 to 9
    void pressSingleplayer();
    void pressMultiplayer();
    void pressMods();
    void pressSettings();
    void pressQuit();
    void pressStart();  // singleplayer page
    void pressHost();   // multiplayer page
    void pressJoin();
    // The multiplayer menu started the game (its lobby is open): the saved
    // online mode (1 host, 2 join) becomes the start mode.
    void pressStartOnline(int mode);

    // The update check sends the screen to its updates page, from the start
    // menu or the wait for a disc (Back returns there); false from any other
    // state.
    bool showUpdates();

    int state() const { return screen_.state; }
    bool finished() const { return finished_; }
    bool quit() const { return quit_; }
    const Slot& slot(int i) const { return screen_.slots[i]; }
    std::string fallbackMessage() const;
    // The line under the USA slot while waiting: its message, or the
    // request for a disc when there is none.
    std::string waitingMessage() const;
    int characterCount() const { return characters_; }
    void setCharacterCount(int n) { characters_ = n; }

    // The job's fields, read under its mutex.
    struct JobView {
        bool present = false;
        std::string text;
        float fraction = 0.0f;
        std::string error;
        bool finished = false;
        bool succeeded = false;
    };
    JobView job() const;
    // Built and known pipelines of the precache (both 0 while nothing
    // reports them).
    std::uint32_t pipelinesBuilt() const;
    std::uint32_t pipelinesKnown() const;

    // Destroys the job and reports the choice.
    StartChoice leave();

private:
    void runPlan();
    void proceed();
    void startGame(int onlineMode, const char* logLine);
    void openPage(int page, int returnTo);
    void takeDrops(const std::vector<std::string>& drops);
    void takePicks();

    LaunchOptions options_;
    SetupScreen screen_;
    bool launchModeApplied_ = false;
    int returnState_ = kStartMenu;
    bool finished_ = false;
    bool quit_ = false;
    int characters_ = 1;

    mutable std::mutex pickMutex_;
    std::optional<std::string> picks_[2];
    std::string fallback_;
};

// The version record's discs from the choice: which slot is ready to play,
// and whether the data prepared from both (the bonus variant's) is there.
void recordReleases(const StartChoice& choice);

// Whether the bonus variant's data is in place ("manifest.txt" in the
// Umbravale folder and in its "usa" subfolder).
bool umbravaleDataPresent();

// The folder of a path: its text up to and including the last "/" or "\",
// empty when it has none.
std::string dialogFolder(const std::string& path);
// The fallback text when the file dialog could not open.
std::string dialogFallbackMessage(const char* platformError);

}  // namespace setup
