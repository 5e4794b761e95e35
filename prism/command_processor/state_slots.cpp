/*
 * Copies the global register record into one of eight slots and back. Slots 0-3 also pair with an
 * EFB context and their own copy of the copy-record map. A SetAside taken before each whole-record
 * assignment and put back after it keeps the live copy records and texture bindings out of that
 * assignment. Restoring copies from the slot without emptying it, so one save can be restored
 * repeatedly.
 */
#include "prism/command_processor/state_slots.h"

#include <memory>
#include <utility>

#include "prism/command_processor/command_consumer.h"
#include "prism/command_processor/register_state.h"
#include "prism/efb/efb_copy.h"

namespace prism::command_processor {
namespace {

// Null until the first save to that slot; later saves reuse the allocated record.
std::unique_ptr<RegisterState> g_slots[8];

// Slots 0-3 also keep the EFB copy records of their save.
struct CopyMapRecord {
    efb::EfbCopyAddressMap map;
    bool saved = false;
} g_copy_maps[4];

// What no slot carries: the copy records, the copy pool, the texture
// bindings and the copy context keep their current values across a restore.
struct SetAside {
    efb::EfbCopyAddressMap efb_copies;
    efb::EfbCopyPool copy_pool;
    texture::TextureHandle tex_bindings[8];
    uint8_t copy_context = 0;

    explicit SetAside(RegisterState& g)
        : efb_copies(g.efb_copies), copy_pool(g.copy_pool), copy_context(g.copy_context) {
        // The bindings are moved, not copied, so g is incomplete until put_back runs, and put_back
        // can serve only once.
        for (int i = 0; i < 8; ++i) tex_bindings[i] = std::move(g.tex_bindings[i]);
    }
    void put_back(RegisterState& g) {
        g.efb_copies = std::move(efb_copies);
        g.copy_pool = std::move(copy_pool);
        for (int i = 0; i < 8; ++i) g.tex_bindings[i] = std::move(tex_bindings[i]);
        g.copy_context = copy_context;
    }
};

}  // namespace

void save_state_slot(uint8_t byte) {
    const uint8_t slot = byte & 7;
    RegisterState& g = g_register_state;
    if (slot < 4) {
        g_copy_maps[slot].map = g.efb_copies;
        g_copy_maps[slot].saved = true;
        efb::save_context(slot);
        efb::select_context(g.copy_context, false, false);
    }
    SetAside aside(g);
    if (!g_slots[slot]) g_slots[slot] = std::make_unique<RegisterState>();
    RegisterState& saved = *g_slots[slot];
    saved = g;
    // The slot holds no copy records of its own: they never come back from it.
    saved.efb_copies.clear();
    saved.copy_pool.clear();
    aside.put_back(g);
}

void restore_state_slot(uint8_t byte) {
    const uint8_t slot = byte & 7;
    RegisterState& g = g_register_state;
    if (slot < 4 && g_copy_maps[slot].saved) {
        // The saved map must be in g before SetAside captures it, or the assignment below would be
        // followed by the old map coming back.
        g.efb_copies = g_copy_maps[slot].map;
        efb::restore_context(slot);
        command_processor::consumer().bump_texture_generation();
    }
    if (!g_slots[slot]) return;
    SetAside aside(g);
    g = *g_slots[slot];
    // The upload caches, cached format and dirty flags in the slot describe the moment of the
    // save, so they are reset to force a rebuild.
    for (ArrayBinding& a : g.arrays) a.upload_cache = 0;
    g.vtx_cache_fmt = kNoVertexFormat;
    g.dirty = kDirtyAll;
    command_processor::consumer().reset_draw_caches();
    aside.put_back(g);
}

void forget_saved_copy(uint64_t address) {
    for (CopyMapRecord& m : g_copy_maps) m.map.erase(address);
}

void clear_saved_textures() {
    // The saved flags stay set, so restoring such a slot later installs an empty map.
    for (CopyMapRecord& m : g_copy_maps) m.map.clear();
    for (auto& slot : g_slots) {
        if (!slot) continue;
        for (TexMapRegs& t : slot->tex_maps) t.texture.reset();
        for (texture::TextureHandle& t : slot->tex_bindings) t.reset();
    }
}

namespace detail {
void clear_state_slots() {
    for (auto& s : g_slots) s.reset();
    for (auto& m : g_copy_maps) m = CopyMapRecord{};
}
}  // namespace detail

}  // namespace prism::command_processor
