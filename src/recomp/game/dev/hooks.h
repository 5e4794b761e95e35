#pragma once
// The developer unit's hooks on the game's functions (registered together,
// in order, by dev_hooks.cpp).
#include "src/recomp/ctx.h"

namespace recomp::dev {

// fn_8000C188, the map set-up.
void onMapSetUp(Ctx& c);
// fn_8002B6D4, the event-trigger condition (r3 the trigger in, the answer out).
void onEntryEvent(Ctx& c);
// fn_8018712C, the gallery screen's set-up (r3 its number; USA release).
void onGalleryScreen(Ctx& c);
// fn_8000B4A0, the scene manager's step.
void onSceneStep(Ctx& c);
// fn_801D7114, the report queue's entry (r4, r5 x and y; r7 the text, r8
// its length).
void onReportText(Ctx& c);
// fn_800B172C, the player's draw-pass callback (r3 the actor, r4 the pass).
void onInfoDisplay(Ctx& c);
// fn_8003BEEC, a HUD sprite draw (r3 from the caller's sprite-set offset).
void onHudDraw(Ctx& c);
// fn_8003EBB0, before the font test draws (USA release).
void onOrthoView(Ctx& c);

}  // namespace recomp::dev
