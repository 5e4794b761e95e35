#pragma once
// What the runtime needs from the program around it: thread placement, the
// run log and start-up recovery, the settings it reads, the data folder and
// the frame diagnostics. The shell fills these at start-up; until then (and
// in programs without a shell) the runtime runs with no run log, no thread
// placement and the settings' defaults.

#include <cstddef>
#include <string>

#include "src/recomp/ctx.h"

namespace recomp {

enum class HostThreadKind { Guest, Timer };

// The video settings the frame pacing reads.
struct VideoPace {
    bool unlimitedFps = false;
    bool matchDisplayRefresh = false;
    int targetFps = 30;
};

// The rendering settings the GX accuracy options are made from.
struct RenderingSettings {
    bool integerTev = false;
    bool efbColorDepth = false;
    bool efbBlend6bit = false;
    int smoothBanding = 0;  // 0 off, 1 or 2
    bool earlyZAlphaDepth = false;
    bool textureCopyFilter = false;
    int displayCopyFilter = 0;
    bool enhancedLighting = false;  // the [enhanced_lighting] switch
};

struct HostHooks {
    void (*applyThreadPolicy)(HostThreadKind kind) = nullptr;
    // Counts which core type the calling thread runs on.
    void (*sampleCore)() = nullptr;
    // The run log: whether one is open, and one line (cut by the caller).
    bool (*runLogOpen)() = nullptr;
    void (*runLogWrite)(const char* text, std::size_t length) = nullptr;
    // Start-up recovery: the text of a fatal error, and the game is playing.
    void (*setCrashText)(const char* text) = nullptr;
    void (*markPlaying)() = nullptr;
    // Once per game frame (the European overlay's flag).
    void (*guestFrameEnded)() = nullptr;
    // The game read memory the host may have written (frame dumps).
    void (*noteCpuRead)(u32 address, u32 length) = nullptr;
    VideoPace (*videoPace)() = nullptr;
    RenderingSettings (*renderingSettings)() = nullptr;
    // The accuracy A/B test switches the display copy filter setting.
    void (*setDisplayCopyFilter)(int value) = nullptr;
    // Frame dumps: where a capture of the picture of display copy n goes
    // (null: none armed), the game frame's end, and EFB copies into guest
    // memory the dump's RAM tracker must know.
    void* (*frameDumpArmCapture)(u32 displayCopy) = nullptr;
    void (*frameDumpEndGuestFrame)(u32 gameFrame) = nullptr;
    void (*frameDumpNoteTextureRead)(u32 address, u32 width, u32 height, u32 format) = nullptr;
    bool (*pal60)() = nullptr;
    // The European language setting, 1 to 5.
    int (*palLanguage)() = nullptr;
    // The user's data folder as UTF-8 text (memory cards live below it).
    std::string (*dataFolder)() = nullptr;
    // The scripted test input of the command line (--input), or empty.
    std::string (*inputScript)() = nullptr;
};

// Set once at start-up, before any guest or timer thread runs.
void setHostHooks(const HostHooks& hooks);

namespace host {
void applyThreadPolicy(HostThreadKind kind);
void sampleCore();
bool runLogOpen();
void runLogWrite(const char* text, std::size_t length);
void setCrashText(const char* text);
void markPlaying();
void guestFrameEnded();
void noteCpuRead(u32 address, u32 length);
VideoPace videoPace();
RenderingSettings renderingSettings();
void setDisplayCopyFilter(int value);
void* frameDumpArmCapture(u32 displayCopy);
void frameDumpEndGuestFrame(u32 gameFrame);
void frameDumpNoteTextureRead(u32 address, u32 width, u32 height, u32 format);
bool pal60();
int palLanguage();
std::string dataFolder();
std::string inputScript();
}  // namespace host

}  // namespace recomp
