#pragma once
// The setting a run plays in, for crash reports and last_run_session.txt:
// key=value lines, each ended by a line feed, in this order:
//   mode=off|host|join
//   net=unknown|direct|steam|internet
//   name=<the online player name>
//   mod=files|textures|<pack name>|<version>   one per enabled texture pack
//   mod=character|<display name>|             the chosen character pack
#include <string>
#include <vector>

#include "port/mods/character_packs.h"
#include "port/mods/texture_packs.h"
#include "src/recomp/game/online/config.h"

namespace port::crash {

struct ContextInputs {
    recomp::online::Config online;
    TexturePackList texturePacks;
    std::string character;  // the chosen character pack's id
    std::vector<CharacterPackInfo> characterPacks;
};

std::string contextTextFrom(const ContextInputs& inputs);
// The text of this moment: its inputs read fresh.
std::string contextText();

}  // namespace port::crash
