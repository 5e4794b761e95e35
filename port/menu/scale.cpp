// ImVec2 arithmetic of ImGui's internal header.
#define IMGUI_DEFINE_MATH_OPERATORS
#include "port/menu/scale.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "port/base/settings.h"
#include "port/menu/harness.h"
#include "port/menu/menu_window.h"
#include "port/menu/state.h"
#include "port/menu/widgets.h"
#include "prism/imgui/compat.h"
#include "prism/imgui/integration.h"
#include "src/recomp/console/core/log.h"

namespace port::menu {

namespace compat = prism::imgui::compat;

namespace {

// A window density outside this is no display's: clamped, said once.
constexpr double kMinDensity = 0.25, kMaxDensity = 8.0;
// Names of window records read from imgui.ini are window titles: a longer
// one is no window of ours.
constexpr std::size_t kMaxRecordName = 1024;

// Shared by the ini handler, the frame computation and the window layout. Zero in fontPx,
// styleScale, loggedSize and anchorWindow means not yet built, applied, logged or set, so the
// first onNewFrame builds the fonts and scales the style.
struct ScaleState {
    float scale = 1.0f;
    unsigned size = 100, autoSize = 100, fitSize = 100;
    unsigned loggedSize = 0;
    int startScreen = 0;
    bool installed = false;
    ImGuiContext* context = nullptr;
    float fontPx = 0.0f, fontDensity = 0.0f;
    ImFont* largeFont = nullptr;
    bool haveBase = false;
    ImGuiStyle base;
    float styleScale = 0.0f;
    bool densityWarned = false;
    ImGuiID anchorWindow = 0;
    ImVec2 anchor{0, 0};
    std::unordered_map<ImGuiID, WindowScaleRecord> records = [] {
        std::unordered_map<ImGuiID, WindowScaleRecord> m(8);
        m.max_load_factor(1.0f);
        return m;
    }();
    // The slider index held while the user drags "Menu size"; empty at other times. drawMenuSize
    // applies it when the slider is let go.
    std::optional<int> pendingIndex;
};

ScaleState& st() {
    static ScaleState s;
    return s;
}

ImGuiID titleHash(const char* title) { return ImHashStr(title ? title : ""); }

// Creates the record on first use. A null title leaves the name empty, and iniWriteAll passes over
// nameless records.
WindowScaleRecord& recordFor(const char* title) {
    WindowScaleRecord& r = st().records[titleHash(title)];
    if (r.name.empty() && title) r.name = title;
    return r;
}

// imgui.ini: "[QVUiScale][<window>]" and "Scale=<f>".
void* iniReadOpen(ImGuiContext*, ImGuiSettingsHandler*, const char* name) {
    const std::size_t length = std::strlen(name);
    if (length == 0 || length > kMaxRecordName) {
        recomp::logf("[ui] imgui.ini: a %s record with a name of %zu bytes passed over", kScaleHandlerName, length);
        return nullptr;
    }
    // ImGui hands this pointer back to iniReadLine as entry. An unordered_map keeps its elements
    // in place when it grows, so the pointer outlives later insertions.
    WindowScaleRecord& r = st().records[ImHashStr(name)];
    r.name = name;
    return &r;
}

void iniReadLine(ImGuiContext*, ImGuiSettingsHandler*, void* entry, const char* line) {
    auto* r = static_cast<WindowScaleRecord*>(entry);
    if (std::strncmp(line, "Scale=", 6) != 0) return;
    float v = 0.0f;
    // Both bounds are exclusive, and NaN fails the comparisons too. A rejected value leaves
    // iniScale as it was.
    if (std::sscanf(line, "Scale=%f", &v) == 1 && v > 0.1f && v < 10.0f) {
        r->iniScale = v;
        return;
    }
    recomp::logf("[ui] imgui.ini: %s of '%s' ignored (a scale lies between 0.1 and 10)", line, r->name.c_str());
}

void iniWriteAll(ImGuiContext*, ImGuiSettingsHandler* handler, ImGuiTextBuffer* out) {
    for (const auto& [hash, r] : st().records) {
        // A window not opened in this run has laidOutAt 0, so the scale read from the file is
        // written back instead of being lost.
        const float s = r.laidOutAt > 0.0f ? r.laidOutAt : r.iniScale;
        if (s <= 0.0f || r.name.empty()) continue;
        out->appendf("[%s][%s]\nScale=%.3f\n\n", handler->TypeName, r.name.c_str(), s);
    }
}

void buildFonts(float px, float density, float scale) {
    ScaleState& s = st();
    ImGuiIO& io = ImGui::GetIO();
    // Clear destroys every font in the atlas, so the old largeFont pointer dies here and must be
    // replaced below before anyone draws with it.
    io.Fonts->Clear();
    ImFontConfig config;
    config.OversampleH = config.OversampleV = 1;
    config.PixelSnapH = true;
    config.SizePixels = px;
    io.Fonts->AddFontDefault(&config);
    ImFontConfig large = config;
    large.SizePixels = std::max(1.0f, std::round(13.0f * scale * 1.5f * density));
    s.largeFont = io.Fonts->AddFontDefault(&large);
    // Glyphs are rasterised in framebuffer pixels and shrunk back to logical units. With density 2
    // and scale 1.5, px is 39 and text is laid out at 19.5 units, one texel to a pixel.
    io.FontGlobalScale = 1.0f / density;
    s.fontPx = px;
    s.fontDensity = density;
}

void scaleStyle(float scale) {
    ScaleState& s = st();
    ImGuiStyle& style = ImGui::GetStyle();
    // The unscaled style is copied on the first call. Style changes made after that are dropped
    // the next time the size changes, because the style is rebuilt from this copy.
    if (!s.haveBase) {
        s.base = style;
        s.haveBase = true;
    }
    if (scale == s.styleScale) return;
    // ScaleAllSizes multiplies in place and truncates. Starting from the base each time keeps a
    // change from 200% to 100% from inheriting the earlier factor and its rounding.
    style = s.base;
    style.ScaleAllSizes(scale);
    compat::separator_text_border_size() = std::max(1.0f, std::round(compat::kSeparatorTextBorderSize * scale));
    style.MouseCursorScale = std::max(1.0f, s.base.MouseCursorScale * scale);
    s.styleScale = scale;
}

}  // namespace

unsigned stepPercent(double x) {
    // The half percent lets a ratio just short of a step still reach it: 1.995 gives 200.
    // Otherwise the step is rounded down, so 1440 / 1080 = 1.333 gives 125, and anything below
    // 0.995 gives 75.
    const double p = 100.0 * x + 0.5;
    for (unsigned v : {300u, 250u, 200u, 175u, 150u, 125u, 100u})
        if (double(v) <= p) return v;
    return 75;
}

unsigned nearestOfferedSize(int value) { return kOfferedSizes[offeredIndex(value) - 1]; }

// A linear search for the smallest distance. For 110 the distances to 100 and 125 are 10 and 15,
// so the result is index 2; 225 lies 25 from both 200 and 250 and gives index 6. Widening to long
// long keeps the subtraction from overflowing for extreme stored values.
int offeredIndex(int value) {
    int best = 1;
    long long bestDistance = -1;
    for (int i = 0; i < 8; ++i) {
        const long long d = std::llabs(static_cast<long long>(value) - kOfferedSizes[i]);
        // Ascending sizes: a tie keeps the smaller one found first.
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = i + 1;
        }
    }
    return best;
}

ScaleResult computeScale(const ScaleInput& in) {
    ScaleResult r;
    // A missing size counts as 1 by 1, which avoids bad ratios and brings the result down to the
    // smallest step, 75.
    const double w = in.width > 0 ? in.width : 1.0, h = in.height > 0 ? in.height : 1.0;
    double density = (in.fbWidth > 0 && in.width > 0) ? in.fbWidth / in.width : 1.0;
    // Written as a negated range test so that NaN also enters the branch; it becomes 1.0, as
    // std::clamp would pass it through.
    if (!(density >= kMinDensity && density <= kMaxDensity)) {
        density = std::isnan(density) ? 1.0 : std::clamp(density, kMinDensity, kMaxDensity);
        r.densityClamped = true;
    }
    r.density = density;
    // The part of the display scale that the framebuffer does not already supply. Display scale 2
    // with density 2 gives 1, so a dense display is not enlarged twice.
    const double rel = in.displayScale > 0 ? in.displayScale / density : 1.0;
    double g = std::max({1.0, h / 1080.0, rel});
    if (in.steamDeck) g = std::max(g, 1.5);
    // The largest step at which a 560 by 330 area at 100% still fits the window. A 1280x720 window
    // gives min(2.29, 2.18), so 200.
    r.fitSize = stepPercent(std::min(w / 560.0, h / 330.0));
    // The start screen may grow faster with height: 900 high gives 900 / 600 = 1.5, so 150, where
    // the in-game menu would stay at 100. Both Auto and a stored size are then capped by fitSize.
    r.autoSize = stepPercent(in.startScreen && h / 600.0 > g ? h / 600.0 : g);
    r.autoSize = std::min(r.autoSize, r.fitSize);
    r.size = in.menuScale <= 0 ? r.autoSize : std::min(r.fitSize, nearestOfferedSize(in.menuScale));
    r.size = std::max(r.size, 75u);
    r.scale = float(r.size) / 100.0f;
    return r;
}

bool onSteamDeck() {
    static const bool deck = [] {
        // The system's own variable, not one of ours.
        const char* v = std::getenv("SteamDeck");
        return v && *v && std::strcmp(v, "0") != 0;
    }();
    return deck;
}

void installScaleHandler(bool startScreen) {
    ScaleState& s = st();
    // Stored ahead of the early return, so a later call can still change the flag without
    // registering the handler again. A new ImGui context does register it again.
    s.startScreen = startScreen ? 1 : 0;
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (!ctx || (s.installed && s.context == ctx)) return;
    s.installed = true;
    s.context = ctx;
    ImGuiSettingsHandler handler;
    handler.TypeName = kScaleHandlerName;
    handler.ReadOpenFn = iniReadOpen;
    handler.ReadLineFn = iniReadLine;
    handler.WriteAllFn = iniWriteAll;
    // The handler has to be in place before ImGui loads imgui.ini in its first NewFrame; sections
    // without a handler are skipped.
    compat::add_settings_handler(handler);
    prism::imgui::set_new_frame_callback([](const prism::platform::WindowSize& size) { onNewFrame(&size); });
}

void onNewFrame(const prism::platform::WindowSize* size) {
    if (!ImGui::GetCurrentContext() || !size) return;
    ScaleState& s = st();
    ScaleInput in;
    in.width = size->width;
    in.height = size->height;
    in.fbWidth = size->fb_width;
    in.displayScale = size->scale;
    in.steamDeck = onSteamDeck();
    in.startScreen = s.startScreen != 0;
    in.menuScale = settings().ui.menu_scale;
    const ScaleResult r = computeScale(in);
    if (r.densityClamped && !s.densityWarned) {
        s.densityWarned = true;
        recomp::logf("[ui] window %ux%u with a framebuffer %u wide: pixel density taken as %.2f", size->width,
                     size->height, size->fb_width, r.density);
    }
    s.size = r.size;
    s.autoSize = r.autoSize;
    s.fitSize = r.fitSize;
    s.scale = r.scale;
    if (r.size != s.loggedSize || s.fontPx == 0.0f) {
        recomp::logf("[ui] menu size %u%% (%s; auto %u%%, fits %u%%; window %.0fx%.0f, display scale %.2f)", r.size,
                     in.menuScale <= 0 ? "auto" : "set", r.autoSize, r.fitSize, in.width > 0 ? in.width : 1.0,
                     in.height > 0 ? in.height : 1.0, double(size->scale));
        s.loggedSize = r.size;
    }
    const float density = float(r.density);
    const float px = std::max(1.0f, std::round(density * 13.0f * r.scale));
    // Fonts are rebuilt only when the pixel size or density differs from the last build, since a
    // rebuild rasterises the whole atlas. Comparing floats exactly works because px is rounded to
    // a whole number.
    if (px != s.fontPx || density != s.fontDensity) buildFonts(px, density, r.scale);
    scaleStyle(r.scale);
}

float scale() { return st().scale; }
// Null before the first onNewFrame, and replaced by each font rebuild, so fetch it every frame and
// don't keep it.
ImFont* largeFont() { return st().largeFont; }
unsigned sizePercent() { return st().size; }
unsigned autoSizePercent() { return st().autoSize; }
unsigned fitSizePercent() { return st().fitSize; }

// There is one anchor for all windows; a second call replaces the first. It waits until
// prepareWindow lays that window out at a new size.
void setScaleAnchor(const char* title, const ImVec2& point) {
    st().anchorWindow = titleHash(title);
    st().anchor = point;
}

void prepareWindow(const char* title, const ImVec2& defaultSize, const ImVec2& minimumSize) {
    ScaleState& s = st();
    const float t = s.scale;
    const ImVec2 D = ImGui::GetIO().DisplaySize;
    const ImGuiID id = titleHash(title);
    WindowScaleRecord& record = recordFor(title);

    // Applies only to a window without a saved size. The SetNextWindowSize further down overwrites
    // this request when the window must be rescaled.
    ImGui::SetNextWindowSize(ImMin(D, defaultSize * t), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSizeConstraints(ImMin(D, minimumSize * t), D);

    ImGuiWindow* live = ImGui::FindWindowByID(id);
    ImVec2 P, S, scroll(0, 0);
    bool known = false;
    // A window that exists uses its current geometry; one not yet opened in this run uses what
    // imgui.ini holds. With neither, the default size above stands.
    if (live) {
        P = live->Pos;
        S = live->Size;
        scroll = live->Scroll;
        known = true;
    } else if (compat::find_window_settings_by_id(id, P, S) && S.x > 0 && S.y > 0) {
        known = true;
    }
    if (known) {
        // The size the stored geometry belongs to: this run's last layout, else the ini record,
        // else 100%.
        const float sizedAt = record.laidOutAt > 0.0f  ? record.laidOutAt
                              : record.iniScale > 0.0f ? record.iniScale
                                                       : 1.0f;
        if (std::fabs(sizedAt - t) > 0.001f) {
            const float ratio = t / sizedAt;
            const ImVec2 A = (s.anchorWindow == id && live) ? s.anchor : P + S * 0.5f;
            const ImVec2 S2 = ImMin(D, S * ratio);
            // Scales the window's corner away from A so that the point under A stays put. From
            // 100% to 150% with x 100, width 400 and A at the centre 300, the corner goes to 300 -
            // 200 * 1.5 = 0 and the width to 600. The clamps then keep it on the display.
            ImVec2 P2 = A - (A - P) * ratio;
            P2.x = std::clamp(P2.x, 0.0f, std::max(0.0f, D.x - S2.x));
            P2.y = std::clamp(P2.y, 0.0f, std::max(0.0f, D.y - S2.y));
            ImGui::SetNextWindowSize(S2, ImGuiCond_Always);
            ImGui::SetNextWindowPos(P2, ImGuiCond_Always);
            if (live) ImGui::SetNextWindowScroll(scroll * ratio);
            ImGui::MarkIniSettingsDirty();
        } else if (live) {
            // Held on the display (a smaller display, a moved window).
            ImVec2 held;
            for (int axis = 0; axis < 2; ++axis) {
                const float d = axis ? D.y : D.x, p = axis ? P.y : P.x, sz = axis ? S.y : S.x;
                // The furthest position that keeps the window whole: on a display 1280 wide, a
                // window 400 wide at x 1000 is moved back to 880. A window as large as the display
                // is held at 0.
                const float limit = std::max(0.0f, d - std::min(d, sz));
                (axis ? held.y : held.x) = limit < p ? limit : std::max(0.0f, p);
            }
            if (held.x != P.x || held.y != P.y) ImGui::SetNextWindowPos(held, ImGuiCond_Always);
        }
    }
    // The anchor serves one size change. It must be dropped before laidOutAt is updated, since the
    // comparison needs the old value.
    if (record.laidOutAt != t && s.anchorWindow == id) s.anchorWindow = 0;
    record.laidOutAt = t;
}

bool drawMenuSize() {
    ScaleState& s = st();
    int& stored = settings().ui.menu_scale;
    const int index = stored <= 0 ? 0 : offeredIndex(stored);
    int shown = s.pendingIndex ? *s.pendingIndex : index;
    char format[48];
    // Four percent signs become two here, and the slider's own formatting turns those into one, so
    // the row reads "150%" instead of the index 4.
    if (shown > 0) std::snprintf(format, sizeof format, "%u%%%%", kOfferedSizes[shown - 1]);
    else std::snprintf(format, sizeof format, "Auto (%u%%%%)", s.autoSize);
    const int before = shown;
    const bool moved = sliderInt("Menu size", &shown, 0, 8, format, kAlwaysClamp | ImGuiSliderFlags_NoInput);
    // Read straight after the slider, because ImGui's item queries refer to the last item
    // submitted.
    const ImVec2 rmin = ImGui::GetItemRectMin(), rmax = ImGui::GetItemRectMax();
    tooltip(
        "The size of this menu, its text and the other overlays (frame rate, notices).\n"
        "Auto picks it from the window's height and the display's scaling: 100% at 1080p,\n"
        "200% on a 4K screen, 150% on a Steam Deck. Text is drawn at the chosen size.\n"
        "A drag applies when released, the - and + buttons at once. A size too large\n"
        "for the window is limited to the largest that fits.");
    bool changed = false;
    bool apply = false;
    if (ImGui::IsItemActive()) {
        // Only remembered during the drag: applying it would resize the menu and move the slider
        // under the mouse. The step buttons change the value without a pending index and take the
        // last branch.
        if (!s.pendingIndex || shown != before) s.pendingIndex = shown;
    } else if (s.pendingIndex) {
        shown = *s.pendingIndex;
        s.pendingIndex.reset();
        apply = true;
    } else if (moved) {
        apply = true;
    }
    if (apply) {
        const int value = shown > 0 ? int(kOfferedSizes[shown - 1]) : 0;
        if (value != stored) {
            stored = value;
            changed = true;
            const bool overMenu =
                ImGui::IsMousePosValid() && ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows);
            // The menu grows or shrinks around the mouse, or around the middle of this row when
            // the mouse is elsewhere, so the control stays within reach. The resize happens in a
            // later prepareWindow.
            setScaleAnchor(kMenuTitle, overMenu ? ImGui::GetIO().MousePos : (rmin + rmax) * 0.5f);
            if (value > 0) recomp::logf("[ui] menu size set to %d%%", value);
            else recomp::logf("[ui] menu size set to Auto");
        }
    }
    runSizeTest(rmin, rmax);
    const int setIndex = stored <= 0 ? 0 : offeredIndex(stored);
    // The stored choice is kept even when it does not fit: 300 in a 1280x720 window runs at 200
    // and shows this note, and returns to 300 when the window is large enough.
    if (setIndex > 0 && s.size < kOfferedSizes[setIndex - 1]) {
        char text[64];
        std::snprintf(text, sizeof text, "%u%% is the largest that fits this window", s.size);
        note(text);
    }
    return changed;
}

const WindowScaleRecord* findScaleRecord(const char* title) {
    auto it = st().records.find(titleHash(title));
    return it == st().records.end() ? nullptr : &it->second;
}

void resetScaleForTest() { st() = ScaleState{}; }

}  // namespace port::menu
