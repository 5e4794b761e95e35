/*
 * Describes the online settings and the chosen mods as key=value lines; contextText gathers the
 * inputs and contextTextFrom only formats them.
 */
#include "port/diagnostics/crash_context.h"

namespace port::crash {

std::string contextTextFrom(const ContextInputs& in) {
    const int mode = in.online.mode;
    std::string text = "mode=";
    text += mode == 1 ? "host" : mode == 2 ? "join" : "off";
    text += "\nnet=";
    // Outside host and join the connection is not looked at.
    text += mode != 1 && mode != 2 ? "unknown" : !in.online.net ? "direct" : in.online.steam ? "steam" : "internet";
    text += "\nname=" + in.online.name + "\n";
    for (const TexturePackInfo& p : in.texturePacks)
        if (p.enabled)
            text +=
                std::string("mod=") + (p.filecount != 0 ? "files" : "textures") + "|" + p.name + "|" + p.version + "\n";
    // A chosen pack whose id is not in the list adds no line.
    if (in.character != characterPacks::kBuiltIn)
        for (const CharacterPackInfo& c : in.characterPacks)
            if (c.id == in.character) text += "mod=character|" + c.displayName + "|\n";
    return text;
}

std::string contextText() {
    ContextInputs in;
    in.online = recomp::online::config();
    in.texturePacks = texturePacks::scan();
    in.character = characterPacks::selected();
    // The built-in character needs no line, so the scan is spared.
    if (in.character != characterPacks::kBuiltIn) in.characterPacks = characterPacks::scan();
    return contextTextFrom(in);
}

}  // namespace port::crash
