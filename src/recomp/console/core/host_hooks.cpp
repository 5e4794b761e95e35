/*
 * Keeps one table of function pointers and forwards the runtime's host calls through it. Each call
 * tests its pointer first, so a hook left null does nothing or yields a fixed fallback value.
 * setHostHooks replaces the whole table, so a pointer missing from the new one falls back again.
 */
#include "src/recomp/console/core/host_hooks.h"

namespace recomp {
namespace {
// Read without a lock, so it must be filled before other threads start calling in.
HostHooks s_hooks;
}

void setHostHooks(const HostHooks& hooks) { s_hooks = hooks; }

namespace host {

void applyThreadPolicy(HostThreadKind kind) {
    if (s_hooks.applyThreadPolicy) s_hooks.applyThreadPolicy(kind);
}
void sampleCore() {
    if (s_hooks.sampleCore) s_hooks.sampleCore();
}
// Without the hook the answer is false, as if no log were open.
bool runLogOpen() { return s_hooks.runLogOpen && s_hooks.runLogOpen(); }
void runLogWrite(const char* text, std::size_t length) {
    if (s_hooks.runLogWrite) s_hooks.runLogWrite(text, length);
}
void setCrashText(const char* text) {
    if (s_hooks.setCrashText) s_hooks.setCrashText(text);
}
void markPlaying() {
    if (s_hooks.markPlaying) s_hooks.markPlaying();
}
void guestFrameEnded() {
    if (s_hooks.guestFrameEnded) s_hooks.guestFrameEnded();
}
void noteCpuRead(u32 address, u32 length) {
    if (s_hooks.noteCpuRead) s_hooks.noteCpuRead(address, length);
}
// An unset hook gives the struct's own defaults, here a target of 30 and not unlimited.
VideoPace videoPace() { return s_hooks.videoPace ? s_hooks.videoPace() : VideoPace{}; }
RenderingSettings renderingSettings() {
    return s_hooks.renderingSettings ? s_hooks.renderingSettings() : RenderingSettings{};
}
void setDisplayCopyFilter(int value) {
    if (s_hooks.setDisplayCopyFilter) s_hooks.setDisplayCopyFilter(value);
}
void* frameDumpArmCapture(u32 displayCopy) {
    return s_hooks.frameDumpArmCapture ? s_hooks.frameDumpArmCapture(displayCopy) : nullptr;
}
void frameDumpEndGuestFrame(u32 gameFrame) {
    if (s_hooks.frameDumpEndGuestFrame) s_hooks.frameDumpEndGuestFrame(gameFrame);
}
void frameDumpNoteTextureRead(u32 address, u32 width, u32 height, u32 format) {
    if (s_hooks.frameDumpNoteTextureRead) s_hooks.frameDumpNoteTextureRead(address, width, height, format);
}
bool pal60() { return s_hooks.pal60 && s_hooks.pal60(); }
// Falls back to 1, since 0 lies outside the setting's range.
int palLanguage() { return s_hooks.palLanguage ? s_hooks.palLanguage() : 1; }
std::string dataFolder() { return s_hooks.dataFolder ? s_hooks.dataFolder() : std::string(); }
std::string inputScript() { return s_hooks.inputScript ? s_hooks.inputScript() : std::string(); }
}  // namespace host
}  // namespace recomp
