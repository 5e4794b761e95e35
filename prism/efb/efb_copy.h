#pragma once
// What GX command processing needs of EFB copies: the copy a BP copy-execute
// load starts, the copy contexts saved with the GX state, and the records an
// EFB copy leaves for the texture cache. The copy work (prism/copy) plugs its
// executor and its context calls in here; until it does, a copy is counted
// and otherwise ignored and the context is only remembered.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "prism/efb/texture_handle.h"

namespace prism::efb {

// One copy target in guest memory, as the texture cache finds it again.
struct EfbCopyRecord {
    texture::TextureHandle texture;
    uint32_t copy_count = 0;
    uint32_t last_use_frame = 0;
    // The copy's GX width and the copy texture's (scaled to the host target).
    uint32_t gx_width = 0, texture_width = 0;
    bool operator==(const EfbCopyRecord&) const = default;
};
using EfbCopyAddressMap = std::unordered_map<uint64_t, EfbCopyRecord>;

// The shape of a copy: copies of one shape render into one texture again.
struct CopyKey {
    uint64_t dest = 0;
    uint32_t width = 0, height = 0;  // of the copy texture (scaled)
    uint32_t format = 0;
    uint8_t context = 0;
    bool operator==(const CopyKey&) const = default;
};
struct CopyKeyHash {
    size_t operator()(const CopyKey& k) const {
        uint64_t h = k.dest * 0x9E3779B97F4A7C15ull;
        for (uint64_t v : {uint64_t(k.width) << 32 | k.height, uint64_t(k.format) << 8 | k.context})
            h = (h ^ v) * 0xFF51AFD7ED558CCDull;
        return static_cast<size_t>(h ^ (h >> 29));
    }
};
using EfbCopyPool = std::unordered_map<CopyKey, EfbCopyRecord, CopyKeyHash>;

// The copy context (slot 0-3, the no-rehash and no-readback flags) that
// keys new copy records; save and restore keep the records per slot.
void select_context(uint8_t slot, bool no_rehash, bool no_readback);
void save_context(uint8_t slot);
void restore_context(uint8_t slot);
uint8_t current_context();

// The copy unit's own context calls (null members: only the slot is kept).
struct ContextCalls {
    void (*select)(uint8_t slot, bool no_rehash, bool no_readback) = nullptr;
    void (*save)(uint8_t slot) = nullptr;
    void (*restore)(uint8_t slot) = nullptr;
};
void set_context_calls(const ContextCalls& calls);

// Runs the EFB-to-texture copy that the copy settings of the GX state
// describe, into `dest`; `clear` clears the EFB afterwards.
void execute_tex_copy(void* dest, bool clear);

using TexCopyExecutor = void (*)(void* dest, bool clear);
// Installs the copy implementation; returns the previous one (null: none).
TexCopyExecutor set_tex_copy_executor(TexCopyExecutor executor);
// Copies requested so far (also while no executor is installed).
uint64_t tex_copy_count();

}  // namespace prism::efb
