#pragma once
// What GX command processing needs of EFB copies: the copy a BP copy-execute
// load starts, the copy contexts saved with the GX state, and the records an
// EFB copy leaves for the texture cache. The copy work plugs its executor in
// here; until it does, a copy is counted and otherwise ignored.
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace prism::gfx {

// A shared reference to a GPU texture (the record is the texture module's).
struct TextureRef;
using TextureHandle = std::shared_ptr<TextureRef>;

// One copy target in guest memory, as the texture cache finds it again.
struct EfbCopyRecord {
    TextureHandle texture;
    uint32_t copy_count = 0;
    uint32_t last_use_frame = 0;
    bool operator==(const EfbCopyRecord&) const = default;
};
using EfbCopyAddressMap = std::unordered_map<uint64_t, EfbCopyRecord>;

namespace efb_ram {
// The copy context (slot 0-3, two flags) that keys new copy records.
void select_context(uint8_t slot, bool flag6, bool flag7);
void save_context(uint8_t slot);
void restore_context(uint8_t slot);
uint8_t current_context();
}  // namespace efb_ram

}  // namespace prism::gfx

namespace prism::gx {

// Runs the EFB-to-texture copy that the copy settings of the GX state
// describe, into `dest`; `clear` clears the EFB afterwards.
void execute_tex_copy(void* dest, bool clear);

using TexCopyExecutor = void (*)(void* dest, bool clear);
// Installs the copy implementation; returns the previous one (null: none).
TexCopyExecutor set_tex_copy_executor(TexCopyExecutor executor);
// Copies requested so far (also while no executor is installed).
uint64_t tex_copy_count();

}  // namespace prism::gx
