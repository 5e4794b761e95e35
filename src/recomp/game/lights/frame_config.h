#pragma once
// The per-frame enhanced-lighting configuration: built from the settings on
// the main thread once per host frame and published to the renderer, with
// the quality preset applied and the environment overrides and timed A/B
// switches used to compare features. Also the small queries the game
// thread's lighting asks every frame.
//
// Threads: publishFrameConfig runs on the main thread (the menu's frame
// driver, qvrun's frame loop, and once before the pipeline precache). What
// the game thread reads of it (publishedEnabled, the map phase, the A/B
// phase) are atomics: a reader may see the previous frame's value.
#include "prism/enhanced/records.h"
#include "src/recomp/game/lights/lighting_settings.h"

namespace recomp::lights {

using prism::enhanced::EnhancedConfig;

// Reads the settings (applying a quality preset 0..3 to them), builds the
// record and publishes it; prints the light-shadow statistics under
// QV_XL_SHADOW_LOG.
void publishFrameConfig();

// The record for these settings in a game frame of this parity (odd: the
// display-copy count is odd), with every environment override; the timed
// A/B switch at `nowNs` of the steady clock. Writes the map phase of the
// A/B switch and its phase (-1 until one is computed).
EnhancedConfig buildFrameConfig(const LightingSettings& settings, bool oddFrame, long long nowNs);
// A preset 0..3 writes its five members; other values leave them.
bool presetValues(int preset, PresetValues& out);

// The realistic-flashlight level 0..3 (QV_REALISTIC_FLASHLIGHT first).
int flashlightLevel();
bool flashlightOn();
// Enhanced lighting switched on (QV_ENHANCED first, then the setting).
bool enhancedOn();
// The master switch of the last published record.
bool publishedEnabled();
// QV_ENHANCED_AB: active only in alternate blocks of N game frames.
bool enhancedAbPhase();
// Published and in its A/B phase: every game-thread sender of enhanced
// commands asks this first.
bool enhancedActive();
// QV_ENH_PERF_AB's phase (-1 until computed) and its "map" feature's off
// phase.
int perfAbPhase();
bool mapOff();

namespace detail {
void resetFrameConfigForTest();
// The switches read again (they are read once, at first use).
void rereadEnvironmentForTest();
}  // namespace detail

}  // namespace recomp::lights
