/*
 * Splits filter patterns into globs, then asks the desktop portal for the dialog and falls back to
 * zenity if the portal does not open. The caller's filters are copied into strings before the
 * detached thread starts, so they need not outlive the call. The callback receives either a
 * null-terminated list of paths or a null list with an error text.
 */
#include <cstdlib>
#include <thread>
#include <vector>

#include "port/start/file_dialog.h"
#include "port/start/file_dialog_desktop.h"
#include "support/display.h"

namespace setup {

namespace desktop {

// Gives a filter both spellings of an extension, for file choosers that match case: "iso;Bin"
// becomes "*.iso", "*.ISO", "*.Bin", "*.BIN". A null pattern yields a filter without globs.
DialogRequest makeRequest(const char* const* names, const char* const* patterns, int count, const std::string& folder,
                          bool allowMany) {
    DialogRequest r;
    r.title = allowMany ? "Choose disc images" : "Choose a disc image";
    r.folder = folder;
    r.allowMany = allowMany;
    for (int i = 0; i < count; ++i) {
        std::vector<std::string> globs;
        const std::string text = patterns[i] ? patterns[i] : "";
        size_t from = 0;
        // The last piece sets from to size() + 1, which ends the loop; an empty text makes one
        // pass and is skipped.
        while (from <= text.size()) {
            size_t end = text.find(';', from);
            if (end == std::string::npos) end = text.size();
            std::string ext = text.substr(from, end - from);
            from = end + 1;
            if (ext.empty()) continue;
            if (ext == "*") {
                globs.push_back("*");
                continue;
            }
            std::string upper = ext;
            for (char& ch : upper)
                if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
            globs.push_back("*." + ext);
            if (upper != ext) globs.push_back("*." + upper);
        }
        r.filters.emplace_back(names[i] ? names[i] : "", std::move(globs));
    }
    return r;
}

DialogAnswer openFile(const DialogRequest& request) {
    if (!support::displayPresent())
        return {false, {}, "there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"};
    DialogAnswer portal = portalOpenFile(request);
    // Opened with no paths means cancelled, so cancelling here does not bring up a second dialog.
    if (portal.opened) return portal;
    DialogAnswer zenity = zenityOpenFile(request);
    if (zenity.opened) return zenity;
    return {false, {}, "no file-chooser portal (" + portal.error + ") and no zenity (" + zenity.error + ")"};
}

}  // namespace desktop

// The dialog waits for the user on a thread of its own; the callback runs
// there, as the platform's callbacks do.
void showOpenFileDialog(DialogCallback callback, void* userdata, const DialogFilter* filters, int filterCount,
                        const std::string& folder, bool allowMany) {
    std::vector<const char*> names, patterns;
    for (int i = 0; i < filterCount; ++i) {
        names.push_back(filters[i].name);
        patterns.push_back(filters[i].pattern);
    }
    desktop::DialogRequest request =
        desktop::makeRequest(names.data(), patterns.data(), filterCount, folder, allowMany);
    std::thread([callback, userdata, request = std::move(request)] {
        desktop::DialogAnswer answer = desktop::openFile(request);
        if (!answer.opened) {
            callback(userdata, nullptr, answer.error.c_str());
            return;
        }
        // The pointers borrow from answer.paths and die with this thread's locals, so the callback
        // has to copy what it keeps. A cancel arrives as a list whose first entry is null.
        std::vector<const char*> list;
        for (const std::string& p : answer.paths) list.push_back(p.c_str());
        list.push_back(nullptr);
        callback(userdata, list.data(), nullptr);
    }).detach();
}

}  // namespace setup
