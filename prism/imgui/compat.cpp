/*
 * Keeps one record for the current ImGui context and lets a hook at the start of each frame turn
 * what the previous frame gathered into answers for the new one. Calls made while items are drawn
 * feed that record or read it, and they look at ImGui's last item, so they belong directly after
 * the widget they concern. The scripted mouse travels the same way, stored by its setter and
 * written to the IO by the hook. Settings handlers are separate: one added late has the ini text
 * parsed again for it alone.
 */
#include "prism/imgui/compat.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "prism/base/log.h"
#include "prism/imgui/settings_file.h"

namespace prism::imgui::compat {

namespace {

const LogModule kLog{"prism::imgui"};

constexpr double kTooltipDelay = 0.15;

// State of one context; made anew when the context changes (tests make
// several in turn).
struct State {
    ImGuiContext* context = nullptr;
    // Conflicts: items drawn under last frame's hovered ID, this frame.
    int count = 0;
    ImGuiID counted = 0;
    // Set by the hook and then constant for the whole frame, while count and counted are still
    // being gathered for the next one.
    ImGuiID conflict = 0;
    // The mouse's last move (ImGui's clock) and the tooltip's item.
    ImVec2 last_pos{-FLT_MAX, -FLT_MAX};
    double last_move = 0.0;
    ImGuiID tip_id = 0;
    double tip_since = 0.0;
    bool tip_stationary = false;
    // The scripted mouse.
    bool scripted = false;
    ImVec2 scripted_pos{-1, -1};
    // A negative value leaves the platform's button state alone; 0 releases the left button and a
    // positive value presses it.
    int scripted_down = -1;
    float separator_border = kSeparatorTextBorderSize;
};

// Every access compares contexts, so a switch resets the whole record, including the scripted
// mouse and the separator thickness.
State& state() {
    static State s;
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (s.context != ctx) s = State{ctx};
    return s;
}

void on_new_frame(ImGuiContext* ctx, ImGuiContextHook*) {
    State& s = state();
    if (s.context != ctx) return;
    // Two items drawn under hovered ID 7 give count 2 and conflict 7; a single one gives count 1
    // and conflict 0.
    s.conflict = s.count > 1 ? s.counted : 0;
    s.count = 0;
    s.counted = 0;
    ImGuiIO& io = ctx->IO;
    if (s.scripted) {
        io.MousePos = s.scripted_pos;
        if (s.scripted_down >= 0) io.MouseDown[0] = s.scripted_down != 0;
    }
    // Compared after the scripted position is applied, so scripted moves restart the tooltip delay
    // just as real ones do.
    if (io.MousePos.x != s.last_pos.x || io.MousePos.y != s.last_pos.y) {
        s.last_pos = io.MousePos;
        s.last_move = ctx->Time;
    }
}

}  // namespace

void clear_input_keys() {
    ImGuiIO& io = ImGui::GetIO();
    for (bool& down : io.KeysDown) down = false;
    io.KeyCtrl = io.KeyShift = io.KeyAlt = io.KeySuper = false;
    io.ClearInputCharacters();
}

void clear_input_mouse() {
    ImGuiIO& io = ImGui::GetIO();
    for (bool& down : io.MouseDown) down = false;
    io.MouseWheel = io.MouseWheelH = 0.0f;
    // ImGui takes this position as "no mouse", so nothing counts as hovered.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
}

void install_frame_hook() {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (!ctx) return;
    static ImGuiContext* hooked = nullptr;
    static ImGuiID hook_id = 0;
    // A later context at the same address is another context: look for our
    // hook in its list rather than trusting the pointer.
    if (hooked == ctx) {
        for (const ImGuiContextHook& h : ctx->Hooks)
            if (h.HookId == hook_id && h.Callback == on_new_frame) return;
    }
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_NewFramePre;
    hook.Callback = on_new_frame;
    // ImGui stores a copy of the hook, so the local may go out of scope; the returned ID is what
    // the search above recognises.
    hook_id = ImGui::AddContextHook(ctx, &hook);
    hooked = ctx;
    state();
}

void activate_item_by_id(ImGuiID id) {
    if (id != 0) ImGui::ActivateItem(id);
}

ImGuiID last_item_id() { return ImGui::GetCurrentContext()->LastItemData.ID; }

void note_item() {
    install_frame_hook();
    ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiID id = g.LastItemData.ID;
    // The hovered ID of the previous frame is fixed during a frame, so one counted ID is enough
    // for all matching items.
    if (id == 0 || id != g.HoveredIdPreviousFrame) return;
    State& s = state();
    ++s.count;
    s.counted = id;
}

ImGuiID id_conflict() {
    install_frame_hook();
    return state().conflict;
}

std::string show_id_stack_tool(const ImVec2& pos, const ImVec2& size) {
    ImGui::SetNextWindowPos(pos, ImGuiCond_Always);
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    ImGui::ShowStackToolWindow();
    const ImGuiStackTool& tool = ImGui::GetCurrentContext()->DebugStackTool;
    std::string path;
    bool any = false;
    // A resolved level "Menu" followed by an unresolved ID 0x1A2B gives "Menu/0x00001A2B". If no
    // level is resolved, the hex path is dropped and the result is empty.
    for (const ImGuiStackLevelInfo& level : tool.Results) {
        if (!path.empty()) path += '/';
        if (level.QuerySuccess && level.Desc[0]) {
            path.append(level.Desc, strnlen(level.Desc, sizeof level.Desc));
            any = true;
        } else {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08X", level.ID);
            path += hex;
        }
    }
    return any ? path : std::string();
}

bool item_hovered_for_tooltip(bool allow_when_disabled) {
    if (!ImGui::IsItemHovered(allow_when_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0)) return false;
    install_frame_hook();
    ImGuiContext& g = *ImGui::GetCurrentContext();
    State& s = state();
    const ImGuiID id = g.LastItemData.ID;
    // Moving to another item restarts both the wait and the stationary test.
    if (id != s.tip_id) {
        s.tip_id = id;
        s.tip_since = g.Time;
        s.tip_stationary = false;
    }
    // This latches: once the mouse has rested, small moves on the same item keep the tooltip.
    // Entering at 10.00 and last moving at 10.05 shows nothing at 10.16, but does at 10.21.
    if (g.Time - s.last_move >= kTooltipDelay) s.tip_stationary = true;
    return s.tip_stationary && g.Time - s.tip_since >= kTooltipDelay;
}

void item_tooltip(const char* text, bool allow_when_disabled) {
    // The "%s" keeps percent signs in the text from being read as format specifiers.
    if (text && item_hovered_for_tooltip(allow_when_disabled)) ImGui::SetTooltip("%s", text);
}

float& separator_text_border_size() { return state().separator_border; }

void separator_text(const char* label) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    ImGui::TextUnformatted(label);
    ImGui::SameLine();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float right = window->WorkRect.Max.x;
    const float y = std::floor(at.y + ImGui::GetTextLineHeight() * 0.5f);
    const float thickness = std::max(1.0f, state().separator_border);
    // A label that already reaches the right edge gets no line.
    if (right > at.x)
        window->DrawList->AddLine(ImVec2(at.x, y), ImVec2(right, y), ImGui::GetColorU32(ImGuiCol_Separator), thickness);
    ImGui::NewLine();
}

float clamp_to_range(float v, float a, float b) {
    // The bounds may come in either order, while std::clamp needs them sorted: 12 with bounds 10
    // and 0 gives 10.
    const float lo = std::min(a, b), hi = std::max(a, b);
    // NaN fails every comparison and would pass through std::clamp unchanged.
    if (std::isnan(v)) return lo;
    return std::clamp(v, lo, hi);
}

int clamp_to_range(int v, int a, int b) { return std::clamp(v, std::min(a, b), std::max(a, b)); }

void add_settings_handler(const ImGuiSettingsHandler& handler) {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (!ctx || !handler.TypeName) return;
    ImGuiSettingsHandler h = handler;
    h.TypeHash = ImHashStr(h.TypeName);
    ctx->SettingsHandlers.push_back(h);
    const char* path = ctx->IO.IniFilename;
    // If the settings are not loaded yet, ImGui's own load will find the handler in the list.
    if (!ctx->SettingsLoaded || !path || !*path) return;
    std::string text;
    // A damaged file (binary data) was not read at all; neither is it here.
    if (!read_settings_text(path, text) || text.find('\0') != std::string::npos) return;
    // The stored copy is passed, not the local one, because the callbacks receive the handler's
    // address.
    const size_t passed = replay_settings_sections(text, ctx->SettingsHandlers.back());
    if (passed > 0)
        log_report(kLog, kLogWarning, "{}: {} damaged line{} in [{}] sections passed over", path, passed,
                   passed == 1 ? "" : "s", h.TypeName);
}

// The init and apply callbacks, where set, run once each even if no section matches.
size_t replay_settings_sections(std::string_view text, ImGuiSettingsHandler& handler) {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (handler.ReadInitFn) handler.ReadInitFn(ctx, &handler);
    bool ours = false;
    void* entry = nullptr;
    size_t passed = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        // Steps over one line-end character; "\r\n" therefore yields an empty line, which is
        // skipped.
        at = end + 1;
        if (line.empty()) continue;
        if (line[0] == '[' && line.back() == ']') {
            // "[Type][Name]"; the name may itself hold brackets.
            const std::string_view inner = line.substr(1, line.size() - 2);
            // "[Window][a][b]" has the inner text "Window][a][b": the type ends at 6, the name's
            // bracket is at 7, and the name is "a][b".
            const size_t type_end = inner.find(']');
            const size_t name_start = type_end == std::string_view::npos ? type_end : inner.find('[', type_end);
            // Cleared before any check, so lines below a rejected or foreign header never reach
            // the previous section's entry.
            entry = nullptr;
            ours = false;
            if (name_start == std::string_view::npos) continue;
            ours = inner.substr(0, type_end) == handler.TypeName;
            if (!ours) continue;
            const std::string_view name = inner.substr(name_start + 1);
            // The unsigned cast keeps UTF-8 bytes from looking negative and passing for control
            // characters. A bad name counts as one damaged line, and its section's lines are
            // skipped uncounted.
            if (std::any_of(name.begin(), name.end(), [](char c) { return (unsigned char)c < 0x20; })) {
                ++passed;
                continue;
            }
            entry = handler.ReadOpenFn ? handler.ReadOpenFn(ctx, &handler, std::string(name).c_str()) : nullptr;
            continue;
        }
        if (!ours || !entry) continue;
        if (std::any_of(line.begin(), line.end(), [](char c) { return (unsigned char)c < 0x20 && c != '\t'; })) {
            ++passed;
            continue;
        }
        if (handler.ReadLineFn) handler.ReadLineFn(ctx, &handler, entry, std::string(line).c_str());
    }
    if (handler.ApplyAllFn) handler.ApplyAllFn(ctx, &handler);
    return passed;
}

bool find_window_settings_by_id(ImGuiID id, ImVec2& pos, ImVec2& size) {
    ImGuiWindowSettings* settings = ImGui::FindWindowSettings(id);
    if (!settings) return false;
    // On failure both outputs keep the caller's values.
    pos = ImVec2(settings->Pos.x, settings->Pos.y);
    size = ImVec2(settings->Size.x, settings->Size.y);
    return true;
}

void set_scripted_mouse(bool active, const ImVec2& pos, int left_down) {
    install_frame_hook();
    State& s = state();
    // Turning it off only stops the overriding; the IO keeps its last values until something else
    // writes them.
    s.scripted = active;
    s.scripted_pos = pos;
    s.scripted_down = left_down;
}

}  // namespace prism::imgui::compat
