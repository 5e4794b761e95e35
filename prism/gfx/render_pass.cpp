/*
 * Maps a command kind to its enumerator's name as a string literal; a value outside the four kinds
 * yields "Unknown" instead of failing.
 */
#include "prism/gfx/render_pass.h"

namespace prism::gfx {

const char* command_kind_name(CommandKind kind) {
    switch (kind) {
        case CommandKind::SetViewport:
            return "SetViewport";
        case CommandKind::SetScissor:
            return "SetScissor";
        case CommandKind::Draw:
            return "Draw";
        case CommandKind::CustomDraw:
            return "CustomDraw";
    }
    return "Unknown";
}

}  // namespace prism::gfx
