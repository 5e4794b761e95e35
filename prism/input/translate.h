#pragma once
// The event pump's side of input: SDL events become routed Events, and
// gamepad arrival, removal and resynchronisation reach the router.
#include <cstdint>

#include "prism/input/event.h"
#include "prism/sdl/sdl3.h"

namespace prism::input {

bool is_routed_event(const sdl::SDL_Event& event);
// Builds the Event of a routed SDL event and posts it; others are dropped.
// The caller holds prism::input::input_mutex().
void translate_event(const sdl::SDL_Event& event);
// The Event a routed SDL event becomes (source filled in), or false.
bool make_event(const sdl::SDL_Event& event, input::Event& out);
void gamepad_added_event(uint32_t instance_id);
void gamepad_removed_event(uint32_t instance_id);
void gamepad_resync_event(uint32_t instance_id);
// Size of the window touch positions are scaled to (no window: 0 x 0).
void set_touch_area(float width, float height);

}  // namespace prism::input
