/*
 * Executes the Prism subcommands of the GX command stream. execute_prism_command reads a command's
 * operands from the Reader in a fixed order, then updates g_register_state, with dirty bits for
 * what the change affects, or calls the current CommandConsumer for work such as forgetting
 * textures or running offscreen passes. set_consumer chooses that consumer, and a built-in default
 * serves when none is set. While draws are suppressed, state commands still apply, so the register
 * state is current when drawing resumes.
 */
#include <cstdlib>
#include <cstring>
#include <vector>

#include "prism/base/log.h"
#include "prism/command_processor/command_consumer.h"
#include "prism/command_processor/command_processor.h"
#include "prism/command_processor/register_state.h"
#include "prism/command_processor/state_slots.h"
#include "prism/command_processor/viewport.h"
#include "prism/efb/efb_copy.h"
#include "prism/gx/command_stream.h"
#include "support/environment.h"

namespace prism::command_processor {
namespace {

constexpr LogModule kLog{"prism::gx::fifo"};

CommandConsumer g_default_consumer;
CommandConsumer* g_consumer = &g_default_consumer;

RegisterState& gx() { return g_register_state; }

// Marks the given bits only on a real change, so commands that repeat the current state cost no
// rebuild.
template <typename T>
void store(T& slot, const T& value, uint8_t dirty) {
    if (slot == value) return;
    slot = value;
    gx().dirty |= dirty;
}

bool enh_nodirty() {
    // The environment is read once, at the first call; changing the variable later has no effect.
    static const bool set = support::envFlag("PRISM_ENH_NODIRTY");
    return set;
}

// GX texture formats the host has no own path for, mapped to the format
// whose decoder reads the same bits.
uint32_t texture_format(uint32_t f) {
    switch (f) {
        case 22:
            return 6;
        case 19:
            return 3;
        case 17:
            return 1;
        default:
            return f;
    }
}

}  // namespace

// Returns null if the default was in use, so handing the result back to a later call restores the
// former consumer, default included. Only the pointer is kept: c must stay alive until it is
// replaced.
CommandConsumer* set_consumer(CommandConsumer* c) {
    CommandConsumer* old = g_consumer == &g_default_consumer ? nullptr : g_consumer;
    g_consumer = c ? c : &g_default_consumer;
    return old;
}

CommandConsumer& consumer() { return *g_consumer; }

void execute_prism_command(uint16_t sub, Reader& r) {
    RegisterState& g = gx();
    // Sampled once per command. The cases below read their operands before they test it, because
    // bytes left unread would be taken for the next command.
    const bool suppressed = g.draws_suppressed != 0;
    if (sub >= gx::cmd::GX_PRISM_LOAD_ARRAYBASE && sub < gx::cmd::GX_PRISM_LOAD_ARRAYBASE + 16) {
        // Slots 9 to 24, the same ones whose strides come from CP registers 0xB0 to 0xBF. Just the
        // address is stored here; the array contents are not copied.
        ArrayBinding& a = g.arrays[9 + (sub - gx::cmd::GX_PRISM_LOAD_ARRAYBASE)];
        const void* data = reinterpret_cast<const void*>(static_cast<uintptr_t>(r.u64()));
        const uint32_t size = r.u32();
        const uint8_t le = r.u8() ? 1 : 0;
        if (a.little_endian != le) g.dirty |= kDirtyPipeline;  // the array byte order is in the shader
        a.data = data;
        a.size = size;
        a.little_endian = le;
        // The bytes behind an unchanged pointer may be new: always upload again.
        a.upload_cache = 0;
        g.dirty |= kDirtyArrays;
        return;
    }
    switch (sub) {
        case gx::cmd::GX_PRISM_SET_VIEWPORT: {
            Rect4f v;
            v.left = r.f32();
            v.top = r.f32();
            v.width = r.f32();
            v.height = r.f32();
            v.near = r.f32();
            v.far = r.f32();
            set_render_viewport(v);
            break;
        }
        case gx::cmd::GX_PRISM_SET_SCISSOR: {
            RectI s;
            s.left = int32_t(r.u32());
            s.top = int32_t(r.u32());
            s.width = int32_t(r.u32());
            s.height = int32_t(r.u32());
            set_render_scissor(s);
            break;
        }
        case gx::cmd::GX_PRISM_SET_PROJECTION:
            for (auto& row : g.projection)
                for (float& v : row) v = r.f32();
            // The matrix no longer matches the XF projection registers. Without clearing their
            // marks, a later XF load of the same seven words would look unchanged and leave this
            // matrix in place.
            for (uint32_t x = 0x20; x <= 0x26; ++x) g.xf_written.reset(x);
            g.dirty |= kDirtyUniforms;
            break;
        case gx::cmd::GX_PRISM_PUSH_DEBUG_GROUP:
        case gx::cmd::GX_PRISM_INSERT_DEBUG_MARKER:
            // A 16-bit length comes first, then that many bytes, which are passed over unread.
            r.skip(r.u16());
            break;
        case gx::cmd::GX_PRISM_POP_DEBUG_GROUP:
            break;
        case gx::cmd::GX_PRISM_LOAD_TEXOBJ: {
            const uint8_t map = r.u8();
            TexMapObject o;
            o.image = r.u64();
            o.width = r.u32();
            o.height = r.u32();
            o.format = texture_format(r.u32());
            o.tlut = r.u32();
            o.flags = r.u8() ? 1 : 0;
            o.obj_id = r.u32();
            o.revision = r.u32();
            o.extra = r.u64();
            // The object is compared as a whole, so a new revision alone is enough to mark the
            // textures dirty.
            store(g.tex_maps[map].object, o, kDirtyTextures);
            break;
        }
        case gx::cmd::GX_PRISM_LOAD_TLUT: {
            TlutLoad& t = g.tluts[r.u8()];
            const uint64_t data = r.u64();
            const uint32_t format = r.u32();
            const uint16_t entries = r.u16();
            const uint32_t id = r.u32();
            const uint32_t revision = r.u32();
            if (t.data == data && t.format == format && t.entries == entries && t.obj_id == id &&
                t.revision == revision)
                break;
            // This test needs the old id and revision, so it comes before the fields are
            // overwritten. A change of only the address, format or entry count marks the textures
            // dirty without starting a new generation.
            if (t.obj_id != id || t.revision != revision) consumer().bump_texture_generation();
            t.data = data;
            t.format = format;
            t.entries = entries;
            t.obj_id = id;
            t.revision = revision;
            t.flags &= 0x7F;
            g.dirty |= kDirtyTextures;
            break;
        }
        case gx::cmd::GX_PRISM_FORGET_TEXOBJ: {
            const uint32_t id = r.u32();
            if (!suppressed) consumer().forget_texture(id);
            break;
        }
        case gx::cmd::GX_PRISM_FORGET_TLUT: {
            const uint32_t id = r.u32();
            if (!suppressed) consumer().forget_tlut(id);
            break;
        }
        case gx::cmd::GX_PRISM_INVALIDATE_TEXTURE: {
            const uint64_t address = r.u64();
            if (!suppressed) consumer().invalidate_texture(address);
            break;
        }
        case gx::cmd::GX_PRISM_COPY_SRC:
            for (uint32_t& v : g.copy_src) v = r.u32();
            break;
        case gx::cmd::GX_PRISM_COPY_DST:
            g.copy_dst_width = r.u32();
            g.copy_dst_height = r.u32();
            g.copy_dst_format = r.u32();
            // One operand byte is not used, but it has to be consumed to reach the next command.
            r.skip(1);
            g.copy_dst_set = 1;
            break;
        case gx::cmd::GX_PRISM_COPY_DEST_PTR:
            g.copy_dest = reinterpret_cast<void*>(static_cast<uintptr_t>(r.u64()));
            break;
        case gx::cmd::GX_PRISM_DEPTH_PEEK:
            if (!suppressed) consumer().depth_peek();
            break;
        case gx::cmd::GX_PRISM_BEGIN_OFFSCREEN: {
            const uint32_t w = r.u32();
            const uint32_t h = r.u32();
            if (!suppressed) consumer().begin_offscreen(w, h);
            break;
        }
        case gx::cmd::GX_PRISM_END_OFFSCREEN:
            if (!suppressed) consumer().end_offscreen();
            break;
        case gx::cmd::GX_PRISM_SET_WIREFRAME: {
            const uint8_t on = r.u8() ? 1 : 0;
            const uint32_t color = r.u32();
            // Wireframe on or off is a flag in the shader config and needs another pipeline; its
            // colour is only a uniform.
            store(g.wireframe, on, kDirtyPipeline);
            store(g.wireframe_color, color, kDirtyUniforms);
            break;
        }
        case gx::cmd::GX_PRISM_SET_CULL_DISABLED:
            store(g.cull_disabled, uint8_t(r.u8() ? 1 : 0), kDirtyPipeline);
            break;
        case gx::cmd::GX_PRISM_SET_ENHANCED_VARIANT: {
            const uint8_t v = r.u8();
            if (g.enhanced_variant == v) break;
            g.enhanced_variant = v;
            // The variant is recorded in any case, but it asks for a new pipeline only if the
            // consumer has enhanced rendering enabled and PRISM_ENH_NODIRTY is not set.
            if (consumer().enhanced_enabled() && !enh_nodirty()) g.dirty |= kDirtyPipeline;
            break;
        }
        case gx::cmd::GX_PRISM_SET_EXTRA_LIGHTS: {
            const uint8_t count = r.u8();
            // Each light is 22 words, so a count of 3 reads 66 words, or 264 bytes. The buffer is
            // freed at the end of this case, so the pointer given to the consumer is valid only
            // during the call.
            std::vector<uint32_t> words(size_t(count) * 22);
            for (uint32_t& w : words) w = r.u32();
            if (!suppressed) consumer().set_extra_lights(words.data(), count);
            break;
        }
        case gx::cmd::GX_PRISM_SCENE_END:
            if (!suppressed) consumer().scene_end();
            break;
        case gx::cmd::GX_PRISM_SET_ENHANCED_OVERRIDE:
            store(g.enhanced_override, r.u8(), kDirtyUniforms);
            break;
        case gx::cmd::GX_PRISM_SAVE_STATE:
            save_state_slot(r.u8());
            break;
        case gx::cmd::GX_PRISM_RESTORE_STATE:
            restore_state_slot(r.u8());
            break;
        case gx::cmd::GX_PRISM_SET_EFB_COPY_MODE: {
            const uint8_t v = r.u8();
            // Bits 0-1 are the context, bits 6 and 7 two separate flags: 0x82 selects context 2
            // with the first flag off and the second on.
            g.copy_context = v & 3;
            g.copy_mode_flags = v & 0xC0;
            efb::select_context(v & 3, (v & 0x40) != 0, (v & 0x80) != 0);
            break;
        }
        case gx::cmd::GX_PRISM_SET_STATE_0063:
            store(g.state_flag, r.u8(), kDirtyArrays);
            break;
        case gx::cmd::GX_PRISM_SUPPRESS_DRAWS:
            // Takes effect from the next command on, since this one has already sampled the old
            // value.
            g.draws_suppressed = r.u8() ? 1 : 0;
            break;
        case gx::cmd::GX_PRISM_SET_DRAW_TAG:
            g.draw_tag = r.u32();
            break;
        case gx::cmd::GX_PRISM_SET_DEPTH_BIAS: {
            float v[5];
            for (float& f : v) f = r.f32();
            float* slots[5] = {&g.depth_bias, &g.depth_bias_slope, &g.depth_bias_front, &g.depth_bias_front_slope,
                               &g.depth_bias_clamp};
            bool changed = false;
            for (int i = 0; i < 5; ++i) {
                // Compared by bytes, so a repeated NaN is no change, whereas 0.0 replaced by -0.0
                // is one. The bias values are part of the hashed pipeline record, hence the
                // pipeline bit.
                if (std::memcmp(slots[i], &v[i], 4) != 0) changed = true;
                *slots[i] = v[i];
            }
            if (changed) g.dirty |= kDirtyPipeline;
            break;
        }
        default:
            log_report(kLog, kLogWarning, "Unknown Prism subcommand: {:04X}", sub);
            break;
    }
}

}  // namespace prism::command_processor
