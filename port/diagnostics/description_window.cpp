/*
 * Asks for an optional text in a modal loop: each pass in askDescription draws the whole window
 * anew, while ImGui edits the text in place in a byte buffer that outlives the passes. The limit
 * is held in characters, not bytes: the count is taken from the buffer every frame and handed to
 * limitCharacters, which the text box calls for incoming characters. The caller's description is
 * filled only when the answer is send.
 */
#include "port/diagnostics/description_window.h"

#include <imgui.h>

#include <vector>

#include "prism/imgui/standalone_window.h"
#include "src/recomp/console/core/log.h"
#include "support/environment.h"

namespace port::crash {

namespace {

constexpr int kWidth = 520;
constexpr int kHeight = 300;
constexpr const char* kLabel =
    "What happened? (optional) The report holds the log, your Windows and graphics card, and your mods.\n"
    "Passwords, addresses and personal folders are removed.";

// Counts UTF-8 characters by skipping continuation bytes, whose top two bits are 10. An e with an
// acute accent is C3 A9: C3 & C0 is C0 and counts, A9 & C0 is 80 and does not, so two bytes give
// 1.
size_t countCharacters(const char* text) {
    size_t n = 0;
    for (const char* p = text; *p; ++p)
        if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++n;
    return n;
}

// Keeps the box at its limit, also for pasted text: every character that
// would pass it is refused on its way in.
int limitCharacters(ImGuiInputTextCallbackData* data) {
    // UserData is the count askDescription took this frame. Raising it here for each character let
    // in holds a paste to the limit within one frame: at 1995 characters, a paste of ten lets five
    // through. Returning 1 drops the character.
    auto* count = static_cast<size_t*>(data->UserData);
    if (*count >= static_cast<size_t>(kDescriptionCharacters)) return 1;
    ++*count;
    return 0;
}

}  // namespace

DescriptionAnswer askDescription(std::string& description, const std::string& destinationHost) {
    description.clear();
    // Unattended runs are never asked, whatever the switches' values (an
    // empty one too).
    if (support::envFlag("QV_BACKGROUND") || support::envFlag("QV_CRASH_AUTO")) return DescriptionAnswer::send;

    prism::imgui::StandaloneWindow window;
    std::string why;
    if (!window.open(kDescriptionTitle, kWidth, kHeight, why)) {
        recomp::logf("[crash] the crash description window could not be shown: %s", why.c_str());
        return DescriptionAnswer::unavailable;
    }
    // Room for 2000 characters of up to four bytes each.
    std::vector<char> text(static_cast<size_t>(kDescriptionCharacters) * 4 + 1, '\0');
    const std::string label = destinationHost.empty()
                                  ? std::string(kLabel)
                                  : std::string(kLabel) + "\nIt is sent to " + destinationHost + ".";
    bool first = true;
    bool done = false;
    // Cancel is the starting answer, so closing the window ends the loop as a cancel without a
    // branch of its own.
    DescriptionAnswer answer = DescriptionAnswer::cancel;
    while (!done) {
        const bool open = window.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("##crash", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                             ImGuiWindowFlags_NoBringToFrontOnFocus);
            ImGui::SetCursorPos(ImVec2(12, 10));
            ImGui::PushTextWrapPos(12 + 480);
            ImGui::TextUnformatted(label.c_str());
            ImGui::PopTextWrapPos();
            ImGui::SetCursorPos(ImVec2(12, 76));
            if (first) ImGui::SetKeyboardFocusHere();
            size_t count = countCharacters(text.data());
            ImGui::InputTextMultiline("##description", text.data(), text.size(), ImVec2(480, 120),
                                      ImGuiInputTextFlags_CallbackCharFilter, limitCharacters, &count);
            // IsItemActive speaks of the item submitted last, so this has to stay between the text
            // box and the first button.
            const bool editing = ImGui::IsItemActive();
            ImGui::SetCursorPos(ImVec2(250, 210));
            const bool send = ImGui::Button("Send report", ImVec2(110, 30));
            ImGui::SetCursorPos(ImVec2(370, 210));
            const bool cancel = ImGui::Button("Cancel", ImVec2(100, 30));
            // Enter outside the text box presses the default button; Esc cancels.
            const bool enter = !editing && !first && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false);
            // Unlike Enter, Esc is not tied to `editing`: it cancels while the player is typing
            // too.
            const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
            ImGui::End();
            // Enter counts from the second frame on: in the first the text box does not have the
            // focus yet, and a press would send the report at once.
            first = false;
            if (send || enter) {
                answer = DescriptionAnswer::send;
                done = true;
            } else if (cancel || escape) {
                done = true;
            }
        });
        if (!open) done = true;
    }
    window.close();
    if (answer == DescriptionAnswer::send) description = text.data();
    return answer;
}

}  // namespace port::crash
