#pragma once
// The settings records as the game's features read them: each feature's own
// record copied from its section of settings.ini (and the silly player's
// back, once its QV_ overrides are applied).
#include "port/base/settings.h"
#include "src/recomp/game/gameplay/gameplay.h"
#include "src/recomp/game/gameplay/player_states.h"
#include "src/recomp/game/options/silly_outfit.h"
#include "src/recomp/game/silly/world.h"

namespace port {

recomp::gameplay::GameplayOptions gameplayOptions(const Settings::gameplay_t& from);
recomp::states::StateSettings stateSettings(const Settings::unused2_t& from);
recomp::silly::WorldSettings sillyWorld(const Settings::silly_world_t& from);
recomp::silly::PlayerSettings sillyPlayer(const Settings::silly_ollo_t& from);
void storeSillyPlayer(const recomp::silly::PlayerSettings& from, Settings::silly_ollo_t& to);

}  // namespace port
