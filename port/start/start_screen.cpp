/*
 * Runs the start screen as a state machine, from waiting for a disc through building and preparing
 * shaders to the menu and its pages. begin() checks the remembered discs, frame() advances the
 * state once per loop pass, and the press functions change it in between, ignoring presses that do
 * not fit the current state. Starting a game or quitting just sets flags; the loop then calls
 * leave() to collect the choice. Picked paths and the fallback message sit behind pickMutex_,
 * apart from screen_, so another thread can deliver them.
 */
#include "port/start/start_screen.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "port/base/data_location.h"
#include "port/base/long_path.h"
#include "port/base/settings.h"
#include "port/diagnostics/crash.h"
#include "port/mods/mod_browser.h"
#include "port/mods/texture_packs.h"
#include "port/precache/precache.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/game/online/online.h"

namespace setup {

namespace fs = std::filesystem;

StartScreen::StartScreen(LaunchOptions options) : options_(std::move(options)) {}

StartScreen::~StartScreen() { destroyJob(screen_.job); }

void StartScreen::begin(const std::string& usaPath, const std::string& europePath) {
    screen_.slots[0].path = usaPath;
    screen_.slots[1].path = europePath;
    for (setup::Release r : setup::kReleases) checkSlot(screen_.slots[setup::slotIndex(r)], r);
    screen_.state = kWaitingForDisc;
    port::crash::setPhase("setup");
    // One ready disc is enough to start; runPlanAtOnce starts the plan even without one.
    if (screen_.slots[0].ok || screen_.slots[1].ok || options_.runPlanAtOnce) {
        runPlan();
    } else {
        recomp::logf("[setup] waiting for a disc");
    }
}

// The qualified name is needed because this member hides the free function of the same name.
void StartScreen::runPlan() { setup::runPlan(screen_); }

// Returns false on quit alone. A started game still returns true, so the caller has to test
// finished() as well.
bool StartScreen::frame(const FrameInput& input) {
    if (input.quit) {
        quit_ = true;
        finished_ = true;
        return false;
    }
    // Files dropped in another state are ignored, not kept for later.
    if (!input.droppedFiles.empty() && (screen_.state == kWaitingForDisc || screen_.state == kBuildFailed))
        takeDrops(input.droppedFiles);
    takePicks();

    if (screen_.state == kBuilding && screen_.job) {
        bool done = false, ok = false;
        {
            // The flags are copied out so that proceed() and the state change run without the
            // job's lock held.
            std::lock_guard lock(screen_.job->mutex);
            done = screen_.job->finished;
            ok = screen_.job->succeeded;
        }
        if (done && ok) {
            // With 40 of 100 pipelines built the screen holds in kPreparingShaders; with 0 of 0
            // known it goes straight on.
            if (pipelinesBuilt() < pipelinesKnown()) screen_.state = kPreparingShaders;
            else proceed();
        } else if (done) {
            screen_.state = kBuildFailed;
        }
    }
    if (screen_.state == kPreparingShaders && pipelinesBuilt() >= pipelinesKnown()) proceed();
    // An install finished elsewhere is registered while the page is shown.
    if (screen_.state == kModsPage) port::texturePacks::applyPending();
    return !quit_;
}

// Slot 0 takes the first dropped path that passes the USA check, and paths after it are not looked
// at. If none passes, the last one is stored with its failed result and no plan starts.
void StartScreen::takeDrops(const std::vector<std::string>& drops) {
    Slot last;
    bool any = false;
    for (const std::string& path : drops) {
        Slot candidate;
        candidate.path = path;
        checkSlot(candidate, setup::Release::Usa);
        last = candidate;
        any = true;
        if (candidate.ok) break;
    }
    if (!any) return;
    screen_.slots[0] = last;
    if (last.ok) runPlan();
}

// Stores the path without touching screen_; takePicks() checks it during a later frame. A second
// pick for the same slot before then replaces the first.
void StartScreen::pickPath(int slot, std::string path) {
    if (slot < 0 || slot > 1) return;
    std::lock_guard lock(pickMutex_);
    picks_[slot] = std::move(path);
}

void StartScreen::setFallbackMessage(std::string message) {
    std::lock_guard lock(pickMutex_);
    fallback_ = std::move(message);
}

std::string StartScreen::fallbackMessage() const {
    // The text is returned as a copy, because the lock ends with this call.
    std::lock_guard lock(pickMutex_);
    return fallback_;
}

std::string StartScreen::waitingMessage() const {
    if (!screen_.slots[0].message.empty()) return screen_.slots[0].message;
    return "No disc detected, drag & drop Quellhaven (USA) onto this screen...";
}

void StartScreen::takePicks() {
    std::optional<std::string> picks[2];
    {
        std::lock_guard lock(pickMutex_);
        // The exchange empties the stored picks, so a pick is handled once even when the state
        // makes the loop below drop it. The disc checks happen after the lock is released and do
        // not hold up pickPath().
        for (int i = 0; i < 2; ++i) picks[i] = std::exchange(picks_[i], std::nullopt);
    }
    for (int i = 0; i < 2; ++i) {
        if (!picks[i]) continue;
        // A pick never replaces the disc of a build that is running.
        if (screen_.state != kWaitingForDisc && screen_.state != kBuildFailed) continue;
        screen_.slots[i].path = *picks[i];
        checkSlot(screen_.slots[i], setup::slotRelease(i));
        // The state is read afresh for the second slot: if this plan leaves the waiting state for
        // another than kBuildFailed, a European pick taken in the same frame is dropped.
        if (screen_.slots[i].ok && screen_.state == kWaitingForDisc) runPlan();
    }
}

void StartScreen::pressContinue() {
    if (screen_.state != kWaitingForDisc) return;
    if (screen_.slots[0].ok || screen_.slots[1].ok) runPlan();
}

void StartScreen::pressCancel() {
    if (screen_.state != kBuilding && screen_.state != kBuildFailed) return;
    // The slots keep their discs, so pressContinue() can run the plan again after a cancel.
    destroyJob(screen_.job);
    screen_.state = kWaitingForDisc;
}

void StartScreen::pressBack() {
    switch (screen_.state) {
        case kBuilding:
        case kBuildFailed:
            pressCancel();
            break;
        case kSingleplayerPage:
        case kMultiplayerPage:
        case kModsPage:
            screen_.state = kStartMenu;
            break;
        case kSettingsPage:
        case kUpdatesPage:
            // Settings and updates can be opened from the disc page as well as the menu, so they
            // return to the remembered state; the pages above are opened from the menu.
            screen_.state = returnState_;
            break;
        default:
            break;
    }
}

// Nothing is launched here: the mode (0 singleplayer, 1 host, 2 join) is recorded, and finished_
// makes the start loop end.
void StartScreen::startGame(int onlineMode, const char* logLine) {
    recomp::online::setStartMode(onlineMode);
    recomp::logf("%s", logLine);
    finished_ = true;
}

void StartScreen::openPage(int page, int returnTo) {
    returnState_ = returnTo;
    screen_.state = page;
}

void StartScreen::proceed() {
    std::string mode;
    // The launch option counts for the first arrival only. A later call, like an empty or unknown
    // mode, ends at the start menu.
    if (!launchModeApplied_) {
        launchModeApplied_ = true;
        mode = options_.startMode;
    }
    if (mode == "singleplayer") {
        startGame(0, "[start] singleplayer");
    } else if (mode == "host") {
        startGame(1, "[start] multiplayer host");
    } else if (mode == "join") {
        startGame(2, "[start] multiplayer join");
    } else if (mode == "mods") {
        openPage(kModsPage, kStartMenu);
        port::mods::startFetch();
    } else if (mode == "multiplayer") {
        openPage(kMultiplayerPage, kStartMenu);
    } else if (mode == "settings") {
        openPage(kSettingsPage, kStartMenu);
    } else if (mode == "updates") {
        openPage(kUpdatesPage, kStartMenu);
    } else {
        screen_.state = kStartMenu;
        recomp::logf("[start] menu");
    }
}

void StartScreen::pressSingleplayer() {
    if (screen_.state != kStartMenu) return;
    // With at most one character there is nothing to pick, so the page is skipped.
    if (characters_ <= 1) startGame(0, "[start] singleplayer");
    else openPage(kSingleplayerPage, kStartMenu);
}

void StartScreen::pressMultiplayer() {
    if (screen_.state == kStartMenu) openPage(kMultiplayerPage, kStartMenu);
}

void StartScreen::pressMods() {
    if (screen_.state != kStartMenu) return;
    openPage(kModsPage, kStartMenu);
    port::mods::startFetch();
}

void StartScreen::pressSettings() {
    if (screen_.state == kStartMenu || screen_.state == kWaitingForDisc) openPage(kSettingsPage, screen_.state);
}

bool StartScreen::showUpdates() {
    // From the pages a player rests on; a build or a page in use is left be.
    if (screen_.state != kStartMenu && screen_.state != kWaitingForDisc) return false;
    recomp::logf("[start] updates");
    openPage(kUpdatesPage, screen_.state);
    return true;
}

void StartScreen::pressQuit() {
    if (screen_.state != kStartMenu && screen_.state != kWaitingForDisc) return;
    quit_ = true;
    finished_ = true;
}

void StartScreen::pressStart() {
    if (screen_.state != kSingleplayerPage) return;
    // The character picked on the page is kept.
    port::saveSettings();
    startGame(0, "[start] singleplayer");
}

void StartScreen::pressHost() {
    if (screen_.state == kMultiplayerPage) startGame(1, "[start] multiplayer host");
}

void StartScreen::pressJoin() {
    if (screen_.state == kMultiplayerPage) startGame(2, "[start] multiplayer join");
}

void StartScreen::pressStartOnline(int mode) {
    if (screen_.state != kMultiplayerPage) return;
    if (mode == 1) startGame(1, "[start] multiplayer host");
    else if (mode == 2) startGame(2, "[start] multiplayer join");
    else startGame(0, "[start] singleplayer");
}

StartScreen::JobView StartScreen::job() const {
    // The view is a copy made under the job's lock, so drawing can use it without holding the
    // lock. With no job it comes back in its default state.
    JobView v;
    if (!screen_.job) return v;
    std::lock_guard lock(screen_.job->mutex);
    v.present = true;
    v.text = screen_.job->text;
    v.fraction = screen_.job->fraction;
    v.error = screen_.job->error;
    v.finished = screen_.job->finished;
    v.succeeded = screen_.job->succeeded;
    return v;
}

// progress() packs two counts into one value, built in the low 32 bits and known in the high 32:
// 0x0000006400000028 means 40 built of 100 known.
std::uint32_t StartScreen::pipelinesBuilt() const { return std::uint32_t(port::precache::progress()); }

std::uint32_t StartScreen::pipelinesKnown() const { return std::uint32_t(port::precache::progress() >> 32); }

StartChoice StartScreen::leave() {
    destroyJob(screen_.job);
    StartChoice c;
    c.usaOk = screen_.slots[0].ok;
    c.europeOk = screen_.slots[1].ok;
    // The cross data matters only with both discs ready, so the file system is not asked
    // otherwise.
    if (c.usaOk && c.europeOk) c.umbravalePresent = umbravaleDataPresent();
    // The European disc is played only from a ready slot, and when the USA
    // slot is not ready there is nothing else to play.
    c.release = c.europeOk && (options_.preferEurope || !c.usaOk) ? setup::Release::Europe : setup::Release::Usa;
    // With neither slot ready the release is Usa, and this is whatever path slot 0 holds.
    c.discPath = screen_.slots[setup::slotIndex(c.release)].path;
    return c;
}

void recordReleases(const StartChoice& choice) {
    recomp::ver::Version& v = recomp::ver::current();
    v.usaReady = choice.usaOk;
    v.europeanReady = choice.europeOk;
    v.crossDataReady = choice.usaOk && choice.europeOk && choice.umbravalePresent;
}

bool umbravaleDataPresent() {
    const fs::path dir = port::umbravaleDir();
    // The error_code overloads make a failed lookup count as absent instead of throwing.
    std::error_code ec;
    return fs::exists(port::longPath(dir / "manifest.txt"), ec) &&
           fs::exists(port::longPath(dir / "usa" / "manifest.txt"), ec);
}

std::string dialogFolder(const std::string& path) {
    const size_t at = path.find_last_of("/\\");
    // The separator stays on the result, so "/disc.iso" gives "/" rather than an empty string. A
    // bare "disc.iso" gives an empty folder.
    return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

std::string dialogFallbackMessage(const char* platformError) {
    std::string text = "The file dialog could not be opened";
    // A null or empty error leaves the sentence without the colon and detail.
    if (platformError && *platformError) text += std::string(": ") + platformError;
    return text + ". Type or paste the path of the disc image instead.";
}

}  // namespace setup
