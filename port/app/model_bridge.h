#pragma once
// The model features' sources (src/recomp/game/unused_content/model_sources.h):
// disc archives through port/archive, the player's settings, co-op's
// player 2 and the online role. Called by connectFeatures.

namespace port {

void connectModels();

}  // namespace port
