#include "prism/imgui/settings_file.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <vector>

#include "prism/base/log.h"
#include "prism/platform/sdl_glue.h"

namespace prism::imgui {

namespace {
const LogModule kLog{"prism::imgui"};
}

bool load_settings_file(const std::string& path) {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (!ctx) return false;
    ctx->SettingsLoaded = true;
    sdl3::SDL_IOStream* file = imgui_files::ImFileOpen(path.c_str(), "rb");
    if (!file) return false;
    const uint64_t size = imgui_files::ImFileGetSize(file);
    bool ok = false;
    if (size != static_cast<uint64_t>(-1) && size < (64u << 20)) {
        std::vector<char> bytes(static_cast<size_t>(size));
        ok = size == 0 || imgui_files::ImFileRead(bytes.data(), 1, size, file) == size;
        // ImGui takes a size of 0 to mean a NUL-terminated text: an empty file
        // has nothing to load.
        if (ok && size > 0) ImGui::LoadIniSettingsFromMemory(bytes.data(), bytes.size());
    }
    imgui_files::ImFileClose(file);
    if (!ok) log_report(kLog, kLogWarning, "Could not read {}", path);
    return ok;
}

bool save_settings_file(const std::string& path) {
    if (!ImGui::GetCurrentContext()) return false;
    size_t size = 0;
    const char* text = ImGui::SaveIniSettingsToMemory(&size);
    sdl3::SDL_IOStream* file = imgui_files::ImFileOpen(path.c_str(), "wb");
    if (!file) {
        log_report(kLog, kLogWarning, "Could not write {}: {}", path, sdl3::SDL_GetError());
        return false;
    }
    const bool written = size == 0 || imgui_files::ImFileWrite(text, 1, size, file) == size;
    const bool closed = imgui_files::ImFileClose(file);
    if (!written || !closed) log_report(kLog, kLogWarning, "Could not write {}: {}", path, sdl3::SDL_GetError());
    return written && closed;
}

void save_settings_when_due(const std::string& path) {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (!ctx || ctx->SettingsDirtyTimer <= 0.0f) return;
    // ImGui would count the timer down in this frame and save at zero.
    if (ctx->SettingsDirtyTimer - ctx->IO.DeltaTime > 0.0f) return;
    ctx->SettingsDirtyTimer = 0.0f;
    save_settings_file(path);
}

void save_settings_at_shutdown(const std::string& path) {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (!ctx) return;
    if (ctx->SettingsLoaded) save_settings_file(path);
    ctx->SettingsDirtyTimer = 0.0f;
    ctx->IO.IniFilename = nullptr;
}

}  // namespace prism::imgui
