#include "port/mods/packs.h"

#include "support/environment.h"

namespace port::mods {

namespace texturePacks {
TexturePackList scan() { return {}; }
}  // namespace texturePacks

namespace characterPacks {

std::string selected() {
    const char* chosen = support::envText("QV_CHARACTER");
    return chosen ? chosen : kBuiltIn;
}

std::vector<CharacterPackInfo> scan() { return {}; }

}  // namespace characterPacks

}  // namespace port::mods
