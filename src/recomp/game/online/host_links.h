#pragma once
// What online play needs of the program around it (the shell, setup, the
// disc): installed by the shell at start-up. Unset entries answer "none".

#include <string>

#include "src/recomp/ctx.h"

namespace recomp::online {

struct HostLinks {
    // The 20-byte SHA-1 of the loaded main.dol when it is the supported USA
    // one (GQVE01); false otherwise.
    bool (*gameIdentity)(u8 out[20]) = nullptr;
    std::string (*programVersion)() = nullptr;
    // Starts the program again with its command line and ends this run.
    void (*restartProgram)() = nullptr;
    // The text "text/event%02u.txt" of the disc's "/Event/event%02u.szp"
    // archive; false when the file, archive or text is missing.
    bool (*eventScriptText)(unsigned eventNumber, std::string& text) = nullptr;
    // The start screen's logo as an ImGui texture; null when none.
    void* (*logoTexture)(u32* width, u32* height) = nullptr;
    // The character packs: how many, and the picker row.
    int (*characterPackCount)() = nullptr;
    void (*drawCharacterPicker)(float scale) = nullptr;
    // Each page button just drawn, for the menu's click script (QV_MENU_CLICK).
    void (*reportWidget)(const char* label) = nullptr;
    // A Steam account's avatar as an ImGui texture (0: this account); null
    // when it has none or it is still loading.
    void* (*steamAvatar)(u64 account) = nullptr;
};

void setHostLinks(const HostLinks& links);
const HostLinks& hostLinks();

// The program's version text; empty when the shell gave none.
std::string programVersion();

}  // namespace recomp::online
