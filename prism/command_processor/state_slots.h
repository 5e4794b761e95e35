#pragma once
// Eight slots that hold whole copies of the GX state record, so host-side
// drawing can change GX state and put the game's back afterwards.
#include <cstdint>

namespace prism::command_processor {

// `slot` is taken AND 7.
void save_state_slot(uint8_t slot);
// An empty slot leaves the GX state as it is.
void restore_state_slot(uint8_t slot);
// An invalidated copy address leaves the copy records saved with the slots
// too, so no restore brings the stale copy back.
void forget_saved_copy(uint64_t address);
// Drops the textures the saved slots hold (their copy records and bindings).
void clear_saved_textures();

namespace detail {
// Tests: empty every slot and copy-map record.
void clear_state_slots();
}  // namespace detail

}  // namespace prism::command_processor
