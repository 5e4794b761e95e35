/*
 * Works out the byte length of the commands whose size needs more than the opcode: prism
 * extensions and draws. frame_command hands an extension's 3-byte head to frame_extension, which
 * asks payload_size for the rest and turns its negative codes into a frame status. payload_size in
 * turn needs vertex_size for indexed draws, as frame_command does for plain ones. vertex_size
 * reads the shared g_register_state, so a length holds only for the register state at the time of
 * the call, and earlier register loads must have run first.
 */
#include "prism/command_processor/command_framing.h"

#include "prism/command_processor/register_state.h"
#include "prism/command_processor/vertex_formats.h"
#include "prism/gx/command_stream.h"

namespace prism::command_processor {

namespace {
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
}  // namespace

// The head must already be complete: with available below 3 the unsigned subtraction would wrap to
// a huge remaining size.
CommandFrame frame_extension(CommandFrame f, const uint8_t* p, uint64_t available) {
    f.subcommand = be16(p + 1);
    const int64_t n = payload_size(f.subcommand, p + 3, available - 3);
    if (n == -2) {
        // Length keeps the 3 that came in with the head, so process can step over it without a
        // resync scan.
        f.status = CommandFrame::kUnknown;  // framed by its head (length 3)
    } else if (n < 0) {
        f.status = CommandFrame::kMalformed;
        f.length = 0;
    } else {
        f.length = 3 + uint64_t(n);
    }
    return f;
}

int32_t vertex_size(uint32_t fmt) {
    RegisterState& g = g_register_state;
    if (fmt >= 8) return -1;
    // The key is the format number alone, so a hit is right only while the descriptor and formats
    // stand as they did when the size was stored.
    if (g.vtx_cache_fmt == fmt) return g.vtx_cache_size;
    int32_t size = 0;
    for (uint32_t a = 0; a <= kAttrTex7; ++a) {
        const uint32_t kind = g.vtx_desc[a];
        const VtxAttrFmt& f = g.vtx_fmts[fmt].attrs[a];
        // An indexed normal of this kind carries three indices instead of one, hence 6 or 3 bytes
        // below.
        const bool nbt3 = a == kAttrNrm && f.cnt == kNrmNbt3;
        if (kind == kAttrIndex16) {
            size += nbt3 ? 6 : 2;
        } else if (kind == kAttrIndex8) {
            size += nbt3 ? 3 : 1;
        } else if (kind == kAttrDirect) {
            const int bytes = try_comp_type_size(a, f.type);
            const int count = try_comp_cnt_count(a, f.cnt);
            // Failures return before the cache is written, so it never holds a size for a bad
            // format.
            if (bytes < 0 || count < 0) return -1;
            size += bytes * count;
        } else if (kind != kAttrNone) {
            return -1;
        }
    }
    // Vertex sizes fit the 16-bit cache: at most 21 attributes of 36 bytes.
    g.vtx_cache_fmt = fmt;
    g.vtx_cache_size = static_cast<uint16_t>(size);
    return size;
}

int64_t payload_size(uint16_t sub, const uint8_t* p, uint64_t left) {
    auto fixed = [&](uint64_t n) -> int64_t { return left >= n ? int64_t(n) : -1; };
    if (sub >= gx::cmd::GX_PRISM_LOAD_ARRAYBASE && sub < gx::cmd::GX_PRISM_LOAD_ARRAYBASE + 16) return fixed(13);
    switch (sub) {
        case gx::cmd::GX_PRISM_SET_VIEWPORT:
            return fixed(24);
        case gx::cmd::GX_PRISM_SET_SCISSOR:
            return fixed(16);
        case gx::cmd::GX_PRISM_SET_PROJECTION:
            return fixed(64);
        case gx::cmd::GX_PRISM_PUSH_DEBUG_GROUP:
        case gx::cmd::GX_PRISM_INSERT_DEBUG_MARKER:
            // The 2-byte length prefix counts towards the payload: a prefix of 5 gives 7.
            return left >= 2 ? fixed(2 + uint64_t(be16(p))) : -1;
        case gx::cmd::GX_PRISM_POP_DEBUG_GROUP:
        case gx::cmd::GX_PRISM_DEPTH_PEEK:
        case gx::cmd::GX_PRISM_END_OFFSCREEN:
        case gx::cmd::GX_PRISM_SCENE_END:
            return 0;
        case gx::cmd::GX_PRISM_LOAD_TEXOBJ:
            // The size test comes first so that p[0] is read only when it lies in the block.
            return left >= 42 && p[0] < gx::cmd::kMaxTexMaps ? 42 : -1;
        case gx::cmd::GX_PRISM_LOAD_TLUT:
            return left >= 23 && p[0] < gx::cmd::kMaxTlutSlots ? 23 : -1;
        case gx::cmd::GX_PRISM_FORGET_TEXOBJ:
        case gx::cmd::GX_PRISM_FORGET_TLUT:
        case gx::cmd::GX_PRISM_SET_DRAW_TAG:
            return fixed(4);
        case gx::cmd::GX_PRISM_INVALIDATE_TEXTURE:
        case gx::cmd::GX_PRISM_COPY_DEST_PTR:
        case gx::cmd::GX_PRISM_BEGIN_OFFSCREEN:
            return fixed(8);
        case gx::cmd::GX_PRISM_COPY_SRC:
            return fixed(16);
        case gx::cmd::GX_PRISM_COPY_DST:
            return fixed(13);
        // The draws' sizes are framing only; what the bytes hold is checked when
        // the draw runs, so a bad draw is skipped by its own size.
        case gx::cmd::GX_PRISM_DRAW_SIZED:
            // Summed in 64 bits, so a huge byte count cannot wrap round to a small size that would
            // pass.
            return left >= 5 ? fixed(5 + uint64_t(be32(p + 1))) : -1;
        case gx::cmd::GX_PRISM_DRAW_INDEXED: {
            if (left < 7) return -1;
            const int32_t vs = vertex_size(p[0] & gx::cmd::kVertexFormatMask);
            // Without a vertex size the command's end is unknown, so it cannot be skipped by its
            // own size.
            if (vs < 0) return -1;
            // Seven fixed bytes, the 2-byte indices, then the vertices: 6 indices and 4 vertices
            // of 12 bytes give 7 + 12 + 48 = 67.
            return fixed(7 + 2 * uint64_t(be32(p + 3)) + uint64_t(vs) * be16(p + 1));
        }
        case gx::cmd::GX_PRISM_SET_WIREFRAME:
            return fixed(5);
        case gx::cmd::GX_PRISM_SET_CULL_DISABLED:
        case gx::cmd::GX_PRISM_SET_ENHANCED_VARIANT:
        case gx::cmd::GX_PRISM_SET_ENHANCED_OVERRIDE:
        case gx::cmd::GX_PRISM_SAVE_STATE:
        case gx::cmd::GX_PRISM_RESTORE_STATE:
        case gx::cmd::GX_PRISM_SET_EFB_COPY_MODE:
        case gx::cmd::GX_PRISM_SET_STATE_0063:
        case gx::cmd::GX_PRISM_SUPPRESS_DRAWS:
            return fixed(1);
        case gx::cmd::GX_PRISM_SET_EXTRA_LIGHTS:
            return left >= 1 && p[0] <= gx::cmd::kMaxExtraLights ? fixed(1 + uint64_t(gx::cmd::kExtraLightBytes) * p[0])
                                                                 : -1;
        case gx::cmd::GX_PRISM_SET_DEPTH_BIAS:
            return fixed(20);
        default:
            // Kept apart from -1 so that the caller can still frame the head.
            return -2;
    }
}

}  // namespace prism::command_processor
