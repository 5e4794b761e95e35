// Message boxes on SDL2's own (X11 directly, or the Wayland helper).
// Our header comes first: SDL2 defines some of the same names as macros.
#include "prism/sdl/sdl3.h"

#include <SDL2/SDL.h>

#include <vector>

namespace prism::sdl {

namespace {

// Copies flag by flag, so a bit with no line here is dropped and does not reach SDL2.
Uint32 to_sdl2_box_flags(SDL_MessageBoxFlags f) {
    Uint32 out = 0;
    if (f & SDL_MESSAGEBOX_ERROR) out |= ::SDL_MESSAGEBOX_ERROR;
    if (f & SDL_MESSAGEBOX_WARNING) out |= ::SDL_MESSAGEBOX_WARNING;
    if (f & SDL_MESSAGEBOX_INFORMATION) out |= ::SDL_MESSAGEBOX_INFORMATION;
    if (f & SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT) out |= ::SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    return out;
}

}  // namespace

bool SDL_ShowMessageBox(const SDL_MessageBoxData* data, int* buttonid) {
    if (!data) return SDL_SetError("Parameter '%s' is invalid", "messageboxdata");
    // Zero buttons with a null array is accepted; a positive count needs the array, because the
    // loop below reads it.
    if (data->numbuttons < 0 || (data->numbuttons > 0 && !data->buttons))
        return SDL_SetError("Parameter '%s' is invalid", "buttons");
    // Has to live until the SDL2 call returns, since box.buttons points into it. The label strings
    // are borrowed from the caller, not copied.
    std::vector<::SDL_MessageBoxButtonData> buttons;
    for (int i = 0; i < data->numbuttons; ++i) {
        const SDL_MessageBoxButtonData& b = data->buttons[i];
        Uint32 flags = 0;
        if (b.flags & SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT) flags |= ::SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (b.flags & SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT) flags |= ::SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        // A null label becomes an empty string. The buttonID goes through unchanged, so the answer
        // comes back in the caller's own numbering.
        buttons.push_back({flags, b.buttonID, b.text ? b.text : ""});
    }
    ::SDL_MessageBoxData box{};
    box.flags = to_sdl2_box_flags(data->flags);
    box.window = data->window;
    box.title = data->title ? data->title : "";
    box.message = data->message ? data->message : "";
    box.numbuttons = static_cast<int>(buttons.size());
    box.buttons = buttons.data();
    // A box closed without a choice leaves -1 here, which is then passed on as a success.
    int chosen = -1;
    if (::SDL_ShowMessageBox(&box, &chosen) != 0) return false;
    // Reached only on success; after a failure the caller's buttonid keeps its old value.
    if (buttonid) *buttonid = chosen;
    return true;
}

bool SDL_ShowSimpleMessageBox(SDL_MessageBoxFlags flags, const char* title, const char* message, ::SDL_Window* window) {
    return ::SDL_ShowSimpleMessageBox(to_sdl2_box_flags(flags), title ? title : "", message ? message : "", window) ==
           0;
}

}  // namespace prism::sdl
