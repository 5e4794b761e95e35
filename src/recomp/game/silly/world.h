#pragma once
// The silly world modifiers: moon gravity on spilled treasure, confetti on
// coin and bill bursts, ghost size, ghost colour shuffle, disco and Ollo's
// voice pitch. Each works on guest values around the game's own routine and
// puts them back afterwards; with every option off the game runs unchanged.
#include <string>

#include "src/recomp/ctx.h"

namespace recomp::silly {

struct WorldSettings {
    float ghostSize = 1.0f;
    int ghostSizeTargets = 0;  // 0 all ghosts, 1 Shees only
    bool ghostColourShuffle = false;
    bool disco = false;
    float discoSpeed = 1.0f;
    float voicePitch = 1.0f;
    bool moonGravity = false;
    float moonGravityScale = 0.25f;
    bool confettiCoins = false;
};
// Where the settings come from (the wiring: the [silly_world] record) and
// where the page writes them back.
struct WorldSettingsLink {
    WorldSettings (*load)() = nullptr;
};
void setWorldSettingsLink(const WorldSettingsLink& link);
WorldSettings worldSettings();

// Registers the hooks and installs the colour functions for the lower layers.
void connectWorld();

// The pieces, for the hooks and for tests.
float moonGravityFactor();
float rainbowChannel(float hue, int channel);
float ghostPhase(u32 actor, u32 type);
float discoPhase();
u32 findActorByModel(u32 instance);
bool isGhostActor(u32 actor);
std::string actorTypeName(u32 type);
float ghostSizeFactor(u32 actor);
void throwConfetti(Ctx& c, u32 position);
void adjustVoicePitch(Ctx& c, u32 id, u32 handle);
void tintMatColour(u8 rgb[3]);
void tintGhostColourOf(u32 actor, u32 colourAddress);
void tintGhostOf(Ctx& c, u32 actor);
bool ghostLightColourOf(u32 actor, int rgb[3]);
void discoColourNow(float rgb[3]);
void tintColourNow(u8 rgb[3]);
void worldFrameStep(Ctx& c);
void onCoinGrain(Ctx& c);
void onBillGrain(Ctx& c);
void onItemFall(Ctx& c);
void onCoinBurst(Ctx& c);
void onBillBurst(Ctx& c);
void onGhostModel(Ctx& c);

namespace testing {
// Back to the start: frame counter, counters, current ghost, switches read again.
void resetWorld();
u32 worldFrames();
}  // namespace testing

}  // namespace recomp::silly
