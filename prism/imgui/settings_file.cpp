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

bool read_settings_text(const std::string& path, std::string& text) {
    text.clear();
    sdl::SDL_IOStream* file = platform::imgui_files::ImFileOpen(path.c_str(), "rb");
    if (!file) return false;
    const uint64_t size = platform::imgui_files::ImFileGetSize(file);
    bool ok = false;
    if (size != static_cast<uint64_t>(-1) && size < (64u << 20)) {
        text.resize(static_cast<size_t>(size));
        ok = size == 0 || platform::imgui_files::ImFileRead(text.data(), 1, size, file) == size;
    }
    platform::imgui_files::ImFileClose(file);
    if (!ok) text.clear();
    return ok;
}

bool load_settings_file(const std::string& path) {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (!ctx) return false;
    ctx->SettingsLoaded = true;
    {
        // A missing file is a first run, not a fault.
        sdl::SDL_IOStream* probe = platform::imgui_files::ImFileOpen(path.c_str(), "rb");
        if (!probe) return false;
        platform::imgui_files::ImFileClose(probe);
    }
    std::string text;
    if (!read_settings_text(path, text)) {
        log_report(kLog, kLogWarning, "Could not read {}", path);
        return false;
    }
    // A text file holds no NUL bytes: one that does was damaged (a cut write,
    // another file written over it), and its window places are not used.
    if (text.find('\0') != std::string::npos) {
        log_report(kLog, kLogWarning, "{} is damaged (binary data); the window settings start afresh", path);
        return false;
    }
    // ImGui takes a size of 0 to mean a NUL-terminated text: an empty file
    // has nothing to load.
    if (!text.empty()) ImGui::LoadIniSettingsFromMemory(text.data(), text.size());
    return true;
}

bool save_settings_file(const std::string& path) {
    if (!ImGui::GetCurrentContext()) return false;
    size_t size = 0;
    const char* text = ImGui::SaveIniSettingsToMemory(&size);
    sdl::SDL_IOStream* file = platform::imgui_files::ImFileOpen(path.c_str(), "wb");
    if (!file) {
        log_report(kLog, kLogWarning, "Could not write {}: {}", path, sdl::SDL_GetError());
        return false;
    }
    const bool written = size == 0 || platform::imgui_files::ImFileWrite(text, 1, size, file) == size;
    const bool closed = platform::imgui_files::ImFileClose(file);
    if (!written || !closed) log_report(kLog, kLogWarning, "Could not write {}: {}", path, sdl::SDL_GetError());
    return written && closed;
}

void save_settings_when_due(const std::string& path) {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (!ctx || ctx->SettingsDirtyTimer <= 0.0f) return;
    // Without a file name (ImGui's own switch) nothing is saved.
    if (!ctx->IO.IniFilename) {
        ctx->SettingsDirtyTimer = 0.0f;
        return;
    }
    // ImGui would count the timer down in this frame and save at zero.
    if (ctx->SettingsDirtyTimer - ctx->IO.DeltaTime > 0.0f) return;
    ctx->SettingsDirtyTimer = 0.0f;
    save_settings_file(path);
}

void save_settings_at_shutdown(const std::string& path) {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (!ctx) return;
    if (ctx->SettingsLoaded && ctx->IO.IniFilename) save_settings_file(path);
    ctx->SettingsDirtyTimer = 0.0f;
    ctx->IO.IniFilename = nullptr;
}

}  // namespace prism::imgui
