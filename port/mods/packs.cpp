/*
 * Picks the character pack id, falling back to the built-in one, and lists no installed packs.
 */
#include "port/mods/packs.h"

#include "support/environment.h"

namespace port::characterPacks {

std::string selected() {
    const char* chosen = support::envText("QV_CHARACTER");
    return chosen ? chosen : kBuiltIn;
}

std::vector<CharacterPackInfo> scan() { return {}; }

}  // namespace port::characterPacks
