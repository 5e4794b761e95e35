// ImVec2 arithmetic of ImGui's internal header.
#define IMGUI_DEFINE_MATH_OPERATORS
#include "port/menu/harness.h"

#include <imgui_internal.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>

#include "port/base/settings.h"
#include "port/menu/f1_menu.h"
#include "port/menu/pages.h"
#include "port/menu/scale.h"
#include "port/menu/state.h"
#include "prism/imgui/compat.h"
#include "src/recomp/console/core/log.h"
#include "support/environment.h"

namespace port::menu {

namespace compat = prism::imgui::compat;

namespace {

// A frame number of a script: decimal from the start, kept in int range.
long long leadingNumber(const std::string& text) {
    // strtoll stops at the first character that is no digit, so a whole step can be passed:
    // "120:close" gives 120. Text without a leading number gives 0. The clamp makes the later cast
    // to int exact.
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    return std::clamp<long long>(v, INT_MIN, INT_MAX);
}

// Empty parts are kept: "a;;b" gives three parts, and an empty text gives one empty part. Callers
// drop what they can't use.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = text.find(separator, at);
        parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) return parts;
        at = end + 1;
    }
}

// ---- click script ----------------------------------------------------------

struct ClickState {
    // The front step is the current one and is erased when it ends.
    std::vector<ClickStep> steps;
    // -1 while the label is still being looked for; from 0 on, the number of times the found
    // widget has been reported since.
    int phase = -1;
    ImGuiID id = 0;
    // Far in the past, yet halved so that subtracting it from a frame count can't overflow an int.
    int lastSeen = INT_MIN / 2;
    bool log = false;
};
ClickState& click() {
    static ClickState s;
    return s;
}

// Clearing phase and id together makes the next step start by searching for its own label.
void finishStep(const std::string& text) {
    ClickState& c = click();
    recomp::logf("[menu-click] %s frame %u", text.c_str(), gameFrame());
    if (!c.steps.empty()) c.steps.erase(c.steps.begin());
    c.phase = -1;
    c.id = 0;
}

// When both labels carry "###", just the part from there on counts, as in ImGui's own IDs: "Size
// 50%###size" matches "Size 60%###size". Otherwise the full labels must be equal.
bool labelsMatch(const std::string& wanted, const char* label) {
    const std::string have = label ? label : "";
    const std::size_t a = wanted.find("###"), b = have.find("###");
    if (a != std::string::npos && b != std::string::npos) return wanted.compare(a, std::string::npos, have, b) == 0;
    return have == wanted;
}

// ---- settings schedule -----------------------------------------------------

struct SettingsAtState {
    // Parsing waits for the first applySettingsAt call; this flag keeps an empty or used-up
    // schedule from being parsed again.
    bool parsed = false;
    std::optional<std::string> text;
    std::vector<SettingsAtStep> steps;
};
SettingsAtState& settingsAt() {
    static SettingsAtState s;
    return s;
}

// ---- ID sweep ----------------------------------------------------------------

constexpr float kProbeFractions[4] = {0.05f, 0.3f, 0.6f, 0.88f};
// The phase counts down from here, so the larger constants come first in time: page selected at
// 65, sub-tab requested at 57, shot line logged at 45, probing from 0. The sub-tab value must stay
// below the settle value and above the shot value, or the shot would name a page not yet
// requested.
constexpr int kSettleFrames = 65;
constexpr int kSubTabAt = 57;
constexpr int kShotAt = 45;
// Number of frames the probe is held on a conflict before its ID path is logged.
constexpr int kConflictCountdown = 24;

struct IdCheckState {
    std::optional<std::string> value;
    std::vector<SweepPage> pages;
    int page = -1;
    bool done = false;
    // Frames left for the page to settle; at 0 the probing runs.
    int phase = 0;
    int scrollStep = 0;
    int probes = 0;
    float scrollTarget = 0.0f;
    bool shotLogged = false;
    ImVec2 rectMin{0, 0}, rectMax{0, 0};
    float maxScroll = 0.0f;
    // The probe and the three positions before it, newest first.
    ImVec2 probe{-1, -1};
    ImVec2 before[3] = {{-1, -1}, {-1, -1}, {-1, -1}};
    // Conflicting IDs already logged, so that one widget pair counts once in the whole sweep.
    std::vector<ImGuiID> reported;
    int conflicts = 0;
    ImGuiID pendingId = 0;
    ImVec2 pendingPos{0, 0};
    int countdown = 0;
};
IdCheckState& idc() {
    static IdCheckState s;
    return s;
}

// The probe is the mouse from the next frame on, buttons up.
void moveProbe(const ImVec2& p) {
    IdCheckState& c = idc();
    // Oldest first, or a position would be overwritten before it has moved on.
    c.before[2] = c.before[1];
    c.before[1] = c.before[0];
    c.before[0] = c.probe;
    c.probe = p;
    compat::set_scripted_mouse(true, p, 0);
}

void selectPage(int index) {
    IdCheckState& c = idc();
    c.page = index;
    // Just the top tab is requested here. The sub-tab follows in idCheckWindowStep some frames
    // later, once the phase has come down to kSubTabAt.
    state().topTabRequest = c.pages[index].top;
    c.scrollTarget = 0.0f;
    c.scrollStep = 0;
    c.probes = 0;
    c.phase = kSettleFrames;
    c.shotLogged = false;
}

std::string pageName(const SweepPage& p, const char* joiner) { return p.sub.empty() ? p.top : p.top + joiner + p.sub; }

// ---- size test, frame-rate log, frame tag -------------------------------------

struct SizeTestState {
    // Unset means the environment switch has not been looked up; setSizeTest fills it in and so
    // overrides the environment.
    std::optional<bool> enabled;
    // 0 waits, 1 clicks the buttons, 2 drags the slider, -1 is finished.
    int phase = 0;
    int k = 0;
    // -1 while clicking plus, then 0 and 1 for the two minus clicks.
    int mode = -1;
    int clicks = 0;
    unsigned before = 0;
    ImVec2 mouse{-1, -1};
    bool down = false;
};
SizeTestState& sizeTest() {
    static SizeTestState s;
    return s;
}

// A negative x turns the scripted mouse off and hands the pointer back.
void setMouse(const ImVec2& pos, bool down) {
    SizeTestState& t = sizeTest();
    t.mouse = pos;
    t.down = down;
    compat::set_scripted_mouse(pos.x >= 0.0f, pos, down ? 1 : 0);
}

struct FpsLogState {
    std::optional<bool> enabled;
    std::int64_t start = -1;
    long long frames = 0;
};
FpsLogState& fpsLog() {
    static FpsLogState s;
    return s;
}

std::optional<bool>& frameTag() {
    static std::optional<bool> on;
    return on;
}

bool switchSet(const char* name) { return support::envFlag(name); }

}  // namespace

// ---- parsing ---------------------------------------------------------------------

std::vector<ClickStep> parseClickScript(const std::string& text) {
    std::vector<ClickStep> steps;
    for (const std::string& step : split(text, ';')) {
        if (step.empty()) continue;
        // Splits at the first colon, so a label may contain further colons. It can't contain ';',
        // which ends the step.
        const std::size_t colon = step.find(':');
        if (colon == std::string::npos) continue;
        ClickStep s;
        s.frame = int(leadingNumber(step));
        s.label = step.substr(colon + 1);
        // Nothing would ever end such a step: it would hold the whole script.
        if (s.label.empty()) {
            recomp::logf("[menu-click] step '%s' has no label and is left out", step.c_str());
            continue;
        }
        steps.push_back(std::move(s));
    }
    return steps;
}

std::vector<SettingsAtStep> parseSettingsAt(const std::string& text) {
    std::vector<SettingsAtStep> steps;
    for (const std::string& group : split(text, ';')) {
        const std::size_t colon = group.find(':');
        if (colon == std::string::npos) continue;
        // Kept from going negative because the step stores it unsigned, where -1 would become a
        // frame that practically never comes.
        const long long frame = std::max(0LL, leadingNumber(group));
        for (const std::string& a : split(group.substr(colon + 1), ',')) {
            // The first dot and the first '=' count, so the value may hold more of both:
            // "video.gamma=1.5" gives section video, key gamma, value 1.5. An '=' before the dot
            // drops the entry, while its neighbours in the group stay.
            const std::size_t dot = a.find('.'), eq = a.find('=');
            if (dot == std::string::npos || eq == std::string::npos || eq < dot) continue;
            SettingsAtStep s;
            s.frame = unsigned(frame);
            s.section = a.substr(0, dot);
            s.key = a.substr(dot + 1, eq - dot - 1);
            s.value = a.substr(eq + 1);
            steps.push_back(std::move(s));
        }
    }
    return steps;
}

void readHarnessSwitches() {
    if (const char* v = support::envText("QV_MENU_CLICK")) click().steps = parseClickScript(v);
    click().log = switchSet("QV_MENU_CLICK_LOG");
    if (const char* v = support::envText("QV_MENU_ID_CHECK")) idc().value = v;
    if (const char* v = support::envText("QV_SETTINGS_AT")) settingsAt().text = v;
}

void setClickScript(const std::string& text) {
    // The whole state is replaced, so a step in progress is dropped and the widget log is turned
    // off.
    click() = ClickState{};
    click().steps = parseClickScript(text);
}

void setSettingsAt(const std::string& text) {
    settingsAt() = SettingsAtState{};
    settingsAt().text = text;
}

void setIdCheck(const char* value) {
    // Starts a new sweep from the first page; null leaves the check off.
    idc() = IdCheckState{};
    if (value) idc().value = value;
}

void setFpsLog(bool on) {
    fpsLog() = FpsLogState{};
    fpsLog().enabled = on;
}

void setFrameTag(bool on) { frameTag() = on; }

void setSizeTest(bool on) {
    sizeTest() = SizeTestState{};
    sizeTest().enabled = on;
}

// ---- click script ------------------------------------------------------------------

bool clickScriptActive() {
    const ClickState& c = click();
    // The comparison is signed, so a step with a negative frame is due at once. Later steps wait
    // for the front one, even when their own frame has passed.
    return !c.steps.empty() && static_cast<long long>(gameFrame()) >= c.steps.front().frame;
}

void runClickScript() {
    if (!clickScriptActive()) return;
    ClickState& c = click();
    const std::string label = c.steps.front().label;
    // Up to phase 2 the click has not happened, and a widget seen within the last frames is still
    // being handled by reportWidget. What remains is a widget that was activated and then
    // disappeared, for example because the click closed its page; the last line ends such a step,
    // which would otherwise block the script.
    if (c.phase < 3 || ImGui::GetFrameCount() - c.lastSeen < 3) {
        if (label.size() < 5) return;
        if (label.rfind("open=", 0) != 0) {
            if (label == "close") {
                closeMenu();
                finishStep("close");
            }
            return;
        }
        MenuState& m = state();
        m.open = true;
        const std::string rest = label.substr(5);
        const std::size_t slash = rest.find('/');
        // "open=Controls/Keys" asks for top tab Controls and sub-tab Keys. Without a slash, substr
        // takes the whole rest and the sub-tab request is left as it was.
        m.topTabRequest = rest.substr(0, slash);
        if (slash != std::string::npos) {
            m.subTabRequest = rest.substr(slash + 1);
            if (m.topTabRequest == "Controls") m.controlsTabRequest = m.subTabRequest;
        }
        finishStep(label);
        return;
    }
    finishStep(label + " (gone after the click)");
}

namespace {
struct WidgetRect {
    int frame;
    ImVec2 min, max;
    bool disabled;
};
// Rectangles by label, in drawing order, from the latest frame in which that label was drawn.
// Widgets that share a label are told apart by their index.
std::map<std::string, std::vector<WidgetRect>>& widgetRects() {
    static std::map<std::string, std::vector<WidgetRect>> m;
    return m;
}
}  // namespace

void noteWidgetRect(const char* label) {
    auto& rects = widgetRects()[label ? label : ""];
    const int frame = ImGui::GetFrameCount();
    // The first report of a new frame throws away the previous frame's entries; later ones in the
    // same frame add to the list.
    if (!rects.empty() && rects.front().frame != frame) rects.clear();
    // This and the rectangle calls read ImGui's last item, so the function has to run right after
    // the widget and before another item is submitted.
    const bool disabled = (ImGui::GetCurrentContext()->LastItemData.InFlags & ImGuiItemFlags_Disabled) != 0;
    rects.push_back({frame, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), disabled});
}

// Nothing is returned for an unknown label, an index out of range or a widget not drawn since the
// previous frame, so "not there" stays apart from "enabled".
std::optional<bool> widgetDisabled(const char* label, int n) {
    const auto it = widgetRects().find(label ? label : "");
    if (it == widgetRects().end() || n < 0 || n >= int(it->second.size())) return std::nullopt;
    if (ImGui::GetFrameCount() - it->second[n].frame > 1) return std::nullopt;
    return it->second[n].disabled;
}

bool widgetRect(const char* label, ImVec2& min, ImVec2& max, int n) {
    const auto it = widgetRects().find(label ? label : "");
    // Drawn in the frame before this one (or in this one so far).
    if (it == widgetRects().end() || n < 0 || n >= int(it->second.size())) return false;
    if (ImGui::GetFrameCount() - it->second[n].frame > 1) return false;
    // The outputs are written on success alone; a caller's values survive a false result.
    min = it->second[n].min;
    max = it->second[n].max;
    return true;
}

void reportWidget(const char* label) {
    // Recorded even without a script, since widgetRect and widgetDisabled depend on it.
    noteWidgetRect(label);
    if (!clickScriptActive()) return;
    ClickState& c = click();
    const std::string wanted = c.steps.front().label;
    if (c.log) recomp::logf("[menu-click] seen '%s' (waiting for '%s')", label ? label : "", wanted.c_str());
    // Once found, the widget is followed by ID. A label that changes while the step runs doesn't
    // lose it, and a second widget with the same label isn't mistaken for it.
    const bool match = c.phase == -1 ? labelsMatch(wanted, label) : compat::last_item_id() == c.id;
    if (!match) return;
    c.lastSeen = ImGui::GetFrameCount();
    if (c.phase == -1) {
        // Brings the widget into view before it is activated; the phases that follow give the
        // scroll time to take effect.
        ImGui::SetScrollHereY(0.5f);
        c.id = compat::last_item_id();
        c.phase = 0;
        return;
    }
    const int was = c.phase++;
    // For a widget reported once a frame and found in frame N, activation comes in frame N + 3 and
    // the step ends in N + 5.
    if (was == 2) compat::activate_item_by_id(c.id);
    if (was == 4) finishStep(wanted);
}

// ---- settings schedule ----------------------------------------------------------------

void applySettingsAt() {
    SettingsAtState& s = settingsAt();
    if (!s.parsed) {
        s.parsed = true;
        if (s.text) s.steps = parseSettingsAt(*s.text);
    }
    if (s.steps.empty()) return;
    const unsigned n = sources().displayCopies ? sources().displayCopies() : 0;
    bool audio = false, display = false, debug = false;
    for (auto it = s.steps.begin(); it != s.steps.end();) {
        // Steps are tested one by one and not assumed to be sorted. Those due in the same call run
        // in the order written, so a later value for the same key wins.
        if (it->frame > n) {
            ++it;
            continue;
        }
        const bool known = setSettingValue(it->section, it->key, it->value);
        recomp::logf("[settings] frame %u: %s.%s=%s%s", n, it->section.c_str(), it->key.c_str(), it->value.c_str(),
                     known ? "" : " (unknown key)");
        // Changes are gathered first so that each group is applied at most once per call, however
        // many of its keys changed. An unknown key is logged and used up but triggers nothing.
        audio |= known && it->section == "audio";
        display |= known && (it->section == "video" || it->section == "enhancements");
        debug |= known && it->section == "debug";
        it = s.steps.erase(it);
    }
    if (audio && sources().applyAudioSettings) sources().applyAudioSettings();
    if (display) applyDisplaySettings();
    if (debug && sources().applyDevSettings) sources().applyDevSettings();
}

// ---- ID sweep ----------------------------------------------------------------------------

bool idCheckEnabled() {
    const auto& v = idc().value;
    return v && !v->empty() && *v != "0";
}

bool idCheckSelfTest() { return idCheckEnabled() && *idc().value == "selftest"; }

std::vector<SweepPage> sweepPages() {
    std::vector<SweepPage> pages;
    for (const TopTab& top : tabTree()) {
        // A top tab's own tabs take precedence over its page list. A tab with neither its own tabs
        // nor a bar is one page with an empty sub name, which pageName and the sub-tab request
        // treat as "none".
        if (!top.ownTabs.empty()) {
            for (const char* t : top.ownTabs) pages.push_back({top.label, t});
        } else if (top.barId) {
            for (const Page& p : top.pages) pages.push_back({top.label, p.label});
        } else {
            pages.push_back({top.label, ""});
        }
    }
    return pages;
}

void idCheckPrepareWindow() {
    if (!idCheckEnabled()) return;
    IdCheckState& c = idc();
    // Stops ImGui from saving the forced window layout to its ini file. It comes before the `done`
    // test, so this still holds after the sweep.
    ImGui::GetIO().IniFilename = nullptr;
    if (c.done) return;
    const ImVec2 d = ImGui::GetIO().DisplaySize;
    // Fixed place and size give the probe grid the same ground on each page. On a display 1000
    // wide at scale 1 the width is 680; on one 600 wide it is 584.
    ImGui::SetNextWindowSize(ImVec2(std::min(680.0f * scale(), d.x - 16.0f), std::max(400.0f, d.y - 16.0f)),
                             ImGuiCond_Always);
    ImGui::SetNextWindowPos(ImVec2(8, 8), ImGuiCond_Always);
}

void idCheckWindowStep() {
    if (!idCheckEnabled()) return;
    IdCheckState& c = idc();
    if (c.done) return;
    // Must run while the menu window is the current ImGui window. checkIds uses the rectangle and
    // scroll range stored here.
    c.rectMin = ImGui::GetWindowPos();
    c.rectMax = c.rectMin + ImGui::GetWindowSize();
    c.maxScroll = ImGui::GetScrollMaxY();
    if (c.page >= 0 && c.phase == kSubTabAt) {
        const SweepPage& p = c.pages[c.page];
        if (!p.sub.empty()) {
            if (p.top == "Controls") state().controlsTabRequest = p.sub;
            else state().subTabRequest = p.sub;
        }
    }
    // Set again on each settling frame, as a freshly opened page may not yet be tall enough to
    // scroll that far.
    if (c.phase > 0) ImGui::SetScrollY(c.scrollTarget);
}

void checkIds() {
    if (!idCheckEnabled()) return;
    IdCheckState& c = idc();
    if (c.done) return;
    const ImVec2 d = ImGui::GetIO().DisplaySize;
    // The first call just builds the page list and selects page 0; probing starts after the settle
    // frames.
    if (c.page < 0) {
        c.pages = sweepPages();
        if (c.pages.empty()) {
            c.done = true;
            return;
        }
        selectPage(0);
        recomp::logf("[menu-id] sweep start (%d pages)", int(c.pages.size()));
        return;
    }
    const SweepPage& page = c.pages[c.page];
    if (c.countdown > 0) {
        // Holds the mouse on the spot while the ID stack tool, called on each of these frames,
        // works out the path. The path from the last frame is the one logged.
        if (c.probe.x != c.pendingPos.x || c.probe.y != c.pendingPos.y) moveProbe(c.pendingPos);
        const std::string path = compat::show_id_stack_tool(ImVec2(d.x - 420.0f, d.y - 160.0f), ImVec2(410.0f, 150.0f));
        if (--c.countdown == 0) {
            recomp::logf("[menu-id] CONFLICT 0x%08X on %s at (%.0f, %.0f) scroll %.0f: %s", c.pendingId,
                         pageName(page, " > ").c_str(), double(c.pendingPos.x - c.rectMin.x),
                         double(c.pendingPos.y - c.rectMin.y), double(c.scrollTarget), path.c_str());
        }
        return;
    }
    const ImGuiID conflict = compat::id_conflict();
    if (conflict && std::find(c.reported.begin(), c.reported.end(), conflict) == c.reported.end()) {
        c.reported.push_back(conflict);
        ++c.conflicts;
        c.pendingId = conflict;
        c.pendingPos = c.before[1];
        // Phase and probe count are left alone, so the sweep goes on with the next probe once the
        // countdown has run out.
        c.countdown = kConflictCountdown;
        moveProbe(c.pendingPos);
        return;
    }
    if (c.phase < 1) {
        const float width = c.rectMax.x - c.rectMin.x, height = c.rectMax.y - c.rectMin.y;
        // One row of probes every 8 pixels. A window 484 high gives (484 - 4) / 8 = 60 rows and,
        // at four columns, 240 probes, one per frame.
        const int rows = std::max(1, int((height - 4.0f) * 0.125f));
        if (c.probes < 4 * rows) {
            moveProbe(ImVec2(c.rectMin.x + width * kProbeFractions[c.probes % 4],
                             c.rectMin.y + 2.0f + 8.0f * float(c.probes / 4)));
            ++c.probes;
            return;
        }
        if (c.maxScroll > c.scrollTarget + 1.0f) {
            ++c.scrollStep;
            // Each step keeps 60 pixels of the previous view, so a widget cut by the lower edge is
            // seen again. With height 500 and a range of 700 the targets are 0, 440 and 700. The
            // 1-pixel slack above ends the loop despite rounding.
            c.scrollTarget = std::min(c.scrollTarget + height - 60.0f, c.maxScroll);
            c.probes = 0;
            c.phase = kSettleFrames;
            c.shotLogged = false;
            return;
        }
        if (c.page + 1 < int(c.pages.size())) {
            selectPage(c.page + 1);
            return;
        }
        c.done = true;
        // Returns the mouse to the user before the summary is logged.
        compat::set_scripted_mouse(false, ImVec2(-1, -1));
        recomp::logf("[menu-id] sweep done: %d ID conflict%s", c.conflicts, c.conflicts == 1 ? "" : "s");
        if (*c.value == "exit" || idCheckSelfTest()) state().quitRequested = true;
        return;
    }
    // While settling, the mouse is parked in the display's lower right corner, to the right of the
    // menu window, so that it hovers no widget there.
    moveProbe(ImVec2(d.x - 2.0f, d.y - 2.0f));
    const int was = c.phase--;
    // Tested with <= and a flag, which gives one shot line for each page and scroll position.
    if (was <= kShotAt && !c.shotLogged) {
        recomp::logf("[menu-id] shot %s scroll %d", pageName(page, "-").c_str(), c.scrollStep);
        c.shotLogged = true;
    }
}

// ---- size test -------------------------------------------------------------------------------

void applyScriptedMouse() {
    // The position reached ImGui at the start of the frame.
    const SizeTestState& t = sizeTest();
    // Writes the position straight into this frame's input; with the script idle, x is negative
    // and the real mouse stays.
    if (t.mouse.x >= 0.0f) ImGui::GetIO().MousePos = t.mouse;
}

void runSizeTest(const ImVec2& sliderMin, const ImVec2& sliderMax) {
    SizeTestState& t = sizeTest();
    if (!t.enabled) t.enabled = switchSet("QV_MENU_SIZE_TEST");
    if (!*t.enabled || t.phase < 0) return;
    const float h = ImGui::GetFrameHeight();
    const float s = ImGui::GetStyle().ItemInnerSpacing.x;
    const float cy = (sliderMin.y + sliderMax.y) * 0.5f;
    // The button centres are worked out from the slider: two squares of side h to its left, minus
    // then plus, with spacing s. With the slider at x 200, h 20 and s 4, plus is at 186 and minus
    // at 162.
    const ImVec2 plus(sliderMin.x - s - h * 0.5f, cy);
    const ImVec2 minus(plus.x - s - h, cy);
    // Counts calls within the current phase or click, so each step below is tied to a frame
    // number. Resetting t.k starts the next round at 0.
    const int k = t.k++;
    if (t.phase == 0) {
        // Lets 90 calls pass before the first click.
        if (k == 89) {
            t.phase = 1;
            t.k = 0;
        }
        return;
    }
    if (t.phase == 1) {
        if (k == 0) {
            // Plus is clicked until the size is above 299 percent or ten clicks are done. The
            // limit ends the test even if the clicks have no effect.
            if (t.mode == -1 && (sizePercent() > 299 || t.clicks >= 10)) t.mode = 0;
            setMouse(t.mode == -1 ? plus : minus, false);
        } else if (k == 2) {
            // Moving, pressing and releasing are two calls apart, so ImGui sees the hover before
            // the press and the press before the release. The result is read 20 calls after the
            // release.
            setMouse(t.mouse, true);
        } else if (k == 4) {
            setMouse(t.mouse, false);
        } else if (k == 24) {
            // Checks the pointer against the buttons' present places, as they may have moved when
            // the size changed.
            auto near = [&](const ImVec2& b) {
                return std::fabs(t.mouse.x - b.x) <= h * 0.5f && std::fabs(t.mouse.y - b.y) <= h * 0.5f;
            };
            const char* on = near(plus) ? "+" : near(minus) ? "-" : "neither button";
            recomp::logf("[ui-test] click %d: size %u%%, mouse %.0f,%.0f on %s", t.clicks + 1, sizePercent(),
                         double(t.mouse.x), double(t.mouse.y), on);
            ++t.clicks;
            t.k = 0;
            if (t.mode == 0) {
                t.mode = 1;
            } else if (t.mode == 1) {
                t.phase = 2;
            }
        }
        return;
    }
    // Phase 2: a drag across the slider must not change the size until release.
    const float width = sliderMax.x - sliderMin.x;
    if (k == 0) {
        t.before = sizePercent();
        setMouse(ImVec2(sliderMin.x + 2.0f, cy), false);
    } else if (k == 2) {
        setMouse(t.mouse, true);
    } else if (k >= 4 && k <= 23) {
        // Twenty even steps: on a slider 202 wide the mouse is 10 pixels from the left edge at k 4
        // and 200 at k 23.
        setMouse(ImVec2(sliderMin.x + float(k - 3) * (width - 2.0f) / 20.0f, cy), true);
    }
    // Looks once in the middle of the drag and once after the last move, both with the button
    // still down.
    if (k == 13 || k == 25) {
        recomp::logf("[ui-test] dragging: size in effect %u%% (before %u%%), %s", sizePercent(), t.before,
                     sizePercent() == t.before ? "unchanged" : "CHANGED DURING THE DRAG");
    }
    if (k == 26) setMouse(t.mouse, false);
    if (k == 44) {
        recomp::logf("[ui-test] released: size %u%%", sizePercent());
        recomp::logf("[ui-test] done");
        // Ends the test for good: the guard at the top returns on a negative phase.
        t.phase = -1;
        setMouse(ImVec2(-1, -1), false);
    }
}

// ---- frame-rate log and frame tag -------------------------------------------------------------

void fpsLogStep() {
    FpsLogState& f = fpsLog();
    if (!f.enabled) f.enabled = switchSet("QV_FPS_LOG");
    if (!*f.enabled) return;
    const std::int64_t now = nowNs();
    // The clock starts at the first call, so time before the menu first draws is not counted.
    if (f.start < 0) f.start = now;
    ++f.frames;
    const double seconds = double(now - f.start) / 1e9;
    // The rate is an average over at least two seconds: 120 frames in 2.0 seconds log as 60.0. The
    // next window starts at this call's time, so no gap lies between windows.
    if (seconds < 2.0) return;
    // The lighting's timed A/B switch is not in this build: no phase.
    recomp::logf("[fps] %.1f phase %d", double(f.frames) / seconds, -1);
    f.frames = 0;
    f.start = now;
}

void drawFrameTag() {
    std::optional<bool>& on = frameTag();
    if (!on) on = switchSet("QV_FRAME_TAG");
    if (!*on) return;
    std::uint32_t count = 0, frame = 0;
    float alpha = 1.0f;
    if (sources().lastPresent) sources().lastPresent(count, frame, alpha);
    // NaN is replaced before rounding, since clamping afterwards could not repair it: lround has
    // no defined result for NaN.
    const float a = std::isnan(alpha) ? 0.0f : alpha;
    // Low 16 bits of count, then 8 bits of frame, then alpha as 0 to 255. Count 5, frame 258 and
    // alpha 0.5 give 0x00050280, as 258 & 255 is 2 and 127.5 rounds to 128.
    const std::uint32_t code =
        (count << 16) | ((frame & 255u) << 8) | std::uint32_t(std::clamp(std::lround(a * 255.0f), 0L, 255L));
    ImDrawList* list = ImGui::GetForegroundDrawList();
    const ImVec2 p = ImGui::GetMainViewport()->Pos;
    // Makes a cell 16 framebuffer pixels wide at scales of 1 and above: at scale 2 it is 8 ImGui
    // units.
    const float u = 16.0f / std::max(1.0f, ImGui::GetIO().DisplayFramebufferScale.x);
    // The strip is 34 cells: a white one marking the start, a black one, then 32 bits with the
    // highest first. Black goes down first, so just the 1 bits need drawing.
    list->AddRectFilled(p, ImVec2(p.x + 34 * u, p.y + u), IM_COL32(0, 0, 0, 255));
    list->AddRectFilled(p, ImVec2(p.x + u, p.y + u), IM_COL32(255, 255, 255, 255));
    for (int i = 0; i < 32; ++i) {
        if (!((code >> (31 - i)) & 1u)) continue;
        list->AddRectFilled(ImVec2(p.x + float(i + 2) * u, p.y), ImVec2(p.x + float(i + 3) * u, p.y + u),
                            IM_COL32(255, 255, 255, 255));
    }
}

}  // namespace port::menu
