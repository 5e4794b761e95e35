/*
 * Applies writes to the GX CP registers, XF registers and XF memory to the shared
 * g_register_state, unpacking them into vertex formats, matrices, lights, channels and texture
 * generators. Register writes go through a raw copy and a written mark, which drop a repeated
 * value before cp_handler or xf_handler sees it; XF memory words are compared with the slot they
 * would fill. Changes add dirty bits for the pipeline, the uniforms or the arrays. Where two
 * registers set the same state, the handler of one clears the written mark of the other, or a
 * needed write would be dropped as a repeat.
 */
#include <cstring>

#include "prism/base/log.h"
#include "prism/command_processor/register_loads.h"
#include "prism/command_processor/register_state.h"
#include "prism/command_processor/vertex_formats.h"
#include "prism/command_processor/viewport.h"
#include "prism/gx/command_stream.h"

namespace prism::command_processor {
namespace {

constexpr LogModule kLog{"prism::gx::fifo"};

RegisterState& gx() { return g_register_state; }

// Takes n bits of v from bit lo upwards, so bits(0x50, 4, 3) is 5; n must stay below 32, where the
// shift that builds the mask is undefined.
uint32_t bits(uint32_t v, int lo, int n) { return (v >> lo) & ((1u << n) - 1); }

float as_float(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

Color rgba8(uint32_t w) {
    return Color{float(w >> 24) / 255.0f, float((w >> 16) & 0xFF) / 255.0f, float((w >> 8) & 0xFF) / 255.0f,
                 float(w & 0xFF) / 255.0f};
}

// Stores a float word; a change marks the uniforms dirty.
void store(float& slot, uint32_t w) {
    // Bit patterns are compared, not float values: a repeated NaN counts as unchanged, while 0.0
    // against -0.0 counts as a change.
    uint32_t old;
    std::memcpy(&old, &slot, 4);
    if (old == w) return;
    std::memcpy(&slot, &w, 4);
    gx().dirty |= kDirtyUniforms;
}

// ---- CP ----------------------------------------------------------------------

void vat_attr(VtxFmt& f, uint32_t attr, uint32_t cnt, uint32_t type, uint32_t frac) {
    f.attrs[attr].cnt = cnt;
    f.attrs[attr].type = type;
    f.attrs[attr].frac = static_cast<uint8_t>(frac);
}

void cp_handler(uint8_t reg, uint32_t v) {
    RegisterState& g = gx();
    if (reg == 0x30) {
        // The index counts matrix rows and a matrix has three, so 6 selects matrix 2. XF register
        // 0x18 sets the same field; with its mark cleared, a later write there takes effect even
        // if it repeats that register's last value.
        g.current_pn_mtx = (v & 0x3F) / 3;
        g.xf_written.reset(0x18);
    } else if (reg == 0x50) {
        g.vtx_desc[kAttrPnMtxIdx] = bits(v, 0, 1);
        for (uint32_t i = 0; i < 8; ++i) g.vtx_desc[kAttrTex0MtxIdx + i] = bits(v, 1 + i, 1);
        g.vtx_desc[kAttrPos] = bits(v, 9, 2);
        g.vtx_desc[kAttrNrm] = bits(v, 11, 2);
        g.vtx_desc[kAttrClr0] = bits(v, 13, 2);
        g.vtx_desc[kAttrClr1] = bits(v, 15, 2);
        g.vtx_cache_fmt = kNoVertexFormat;
    } else if (reg == 0x60) {
        for (uint32_t k = 0; k < 8; ++k) g.vtx_desc[kAttrTex0 + k] = bits(v, 2 * k, 2);
        g.vtx_cache_fmt = kNoVertexFormat;
    } else if (reg >= 0x70 && reg <= 0x77) {
        VtxFmt& f = g.vtx_fmts[reg & 7];
        vat_attr(f, kAttrPos, bits(v, 0, 1), bits(v, 1, 3), bits(v, 4, 5));
        const uint32_t nrm_type = bits(v, 10, 3);
        // The word has no fraction field for normals, so the type implies it: 6 bits for types 0
        // and 1, 14 for 2 and 3, else 0. A raw 64 of type 1 thus means 64 / 2^6 = 1.0.
        const uint32_t nrm_frac = nrm_type <= 1 ? 6 : nrm_type <= 3 ? 14 : 0;
        vat_attr(f, kAttrNrm, (v >> 31) ? kNrmNbt3 : bits(v, 9, 1), nrm_type, nrm_frac);
        vat_attr(f, kAttrClr0, bits(v, 13, 1), bits(v, 14, 3), 0);
        vat_attr(f, kAttrClr1, bits(v, 17, 1), bits(v, 18, 3), 0);
        vat_attr(f, kAttrTex0, bits(v, 21, 1), bits(v, 22, 3), bits(v, 25, 5));
        g.vtx_cache_fmt = kNoVertexFormat;
    } else if (reg >= 0x80 && reg <= 0x87) {
        VtxFmt& f = g.vtx_fmts[reg & 7];
        vat_attr(f, kAttrTex0 + 1, bits(v, 0, 1), bits(v, 1, 3), bits(v, 4, 5));
        vat_attr(f, kAttrTex0 + 2, bits(v, 9, 1), bits(v, 10, 3), bits(v, 13, 5));
        vat_attr(f, kAttrTex0 + 3, bits(v, 18, 1), bits(v, 19, 3), bits(v, 22, 5));
        // Texture coordinate 4 is split over two registers: count and type are here, the fraction
        // is in the 0x90 group. vat_attr would overwrite the fraction, so the fields are set one
        // by one.
        f.attrs[kAttrTex0 + 4].cnt = bits(v, 27, 1);
        f.attrs[kAttrTex0 + 4].type = bits(v, 28, 3);
        g.vtx_cache_fmt = kNoVertexFormat;
    } else if (reg >= 0x90 && reg <= 0x97) {
        VtxFmt& f = g.vtx_fmts[reg & 7];
        f.attrs[kAttrTex0 + 4].frac = static_cast<uint8_t>(bits(v, 0, 5));
        vat_attr(f, kAttrTex0 + 5, bits(v, 5, 1), bits(v, 6, 3), bits(v, 9, 5));
        vat_attr(f, kAttrTex0 + 6, bits(v, 14, 1), bits(v, 15, 3), bits(v, 18, 5));
        vat_attr(f, kAttrTex0 + 7, bits(v, 23, 1), bits(v, 24, 3), bits(v, 27, 5));
        g.vtx_cache_fmt = kNoVertexFormat;
    } else if (reg >= 0xB0 && reg <= 0xBF) {
        // Register 0xB0 + n sets the stride of the same slot that GX_PRISM_LOAD_ARRAYBASE + n
        // gives its pointer: 0xB2 reaches arrays[11]. Only the low 8 bits are kept.
        g.arrays[reg - 0xA7].stride = static_cast<uint8_t>(v);
    }
}

// Strides count as pipeline state because AttributeDesc, part of the hashed record, holds them.
uint8_t cp_dirty(uint8_t reg) {
    if (reg == 0x30) return kDirtyArrays;
    if (reg == 0x50 || reg == 0x60 || (reg >= 0x70 && reg <= 0x97) || reg >= 0xB0) return kDirtyPipeline;
    return 0;
}

// ---- XF registers --------------------------------------------------------------

constexpr uint8_t kTexGenSrcRows[13] = {0, 1, 19, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// Channel controls mark both kinds: their modes belong to the pipeline record, but the light mask
// in the same word is kept outside ChannelConfig.
uint8_t xf_dirty(uint32_t r) {
    if (r >= 0x0A && r <= 0x0D) return kDirtyUniforms;
    if (r >= 0x0E && r <= 0x11) return kDirtyPipeline | kDirtyUniforms;
    if (r == 0x18) return kDirtyArrays;
    if (r == 0x19 || r == 0x3F || (r >= 0x40 && r <= 0x47) || (r >= 0x50 && r <= 0x57)) return kDirtyPipeline;
    return 0;
}

// Register 0x18 packs the position matrix index with four texture ones, so each texture index is
// compared by itself; a word that moves only the position matrix then does not mark the pipeline.
void set_tex_mtx_index(uint32_t coord, uint32_t index) {
    RegisterState& g = gx();
    if (g.tex_gens[coord].mtx == index) return;
    g.tex_gens[coord].mtx = index;
    g.dirty |= kDirtyPipeline;
}

void xf_handler(uint32_t r, uint32_t v) {
    RegisterState& g = gx();
    if (r == 0x09) {
        g.num_chans = static_cast<uint8_t>(v);
        // BP register 0x00 carries this count too, hence the cleared mark.
        g.bp_written.reset(0x00);
    } else if (r >= 0x0A && r <= 0x0D) {
        const uint32_t c = r & 1;
        // The low bit of the register picks the channel. One word holds both colour and alpha, so
        // it goes to colour channel c and its alpha partner c + 2: 0x0D sets mat_color of channels
        // 1 and 3.
        Color ChannelState::*field = r <= 0x0B ? &ChannelState::amb_color : &ChannelState::mat_color;
        g.chan_state[c].*field = rgba8(v);
        g.chan_state[c + 2].*field = rgba8(v);
    } else if (r >= 0x0E && r <= 0x11) {
        const uint32_t c = r - 0x0E;
        ChannelConfig& ch = g.chan_config[c];
        ch.mat_src = bits(v, 0, 1);
        ch.lighting = static_cast<uint8_t>(bits(v, 1, 1));
        ch.amb_src = bits(v, 6, 1);
        ch.diff_fn = bits(v, 7, 2);
        // Bit 10 clear means specular (0); with it set, bit 9 chooses between spot (1) and none
        // (2).
        ch.attn_fn = !bits(v, 10, 1) ? 0 : bits(v, 9, 1) ? 1 : 2;
        // Lights 0-3 come from bits 2-5 and lights 4-7 from bits 11-14; a word with just bits 2
        // and 11 set gives mask 0x11.
        g.chan_state[c].light_mask = bits(v, 2, 4) | (bits(v, 11, 4) << 4);
    } else if (r == 0x18) {
        g.current_pn_mtx = (v & 0x3F) / 3;
        // The other half of the pairing with CP register 0x30, whose next write must not be taken
        // for a repeat.
        g.cp_written.reset(0x30);
        for (uint32_t k = 0; k < 4; ++k) set_tex_mtx_index(k, bits(v, 6 + 6 * k, 6));
    } else if (r == 0x19) {
        for (uint32_t k = 0; k < 4; ++k) set_tex_mtx_index(4 + k, bits(v, 6 * k, 6));
    } else if (r == 0x3F) {
        g.num_tex_gens = static_cast<uint8_t>(v);
        g.bp_written.reset(0x00);
    } else if (r >= 0x40 && r <= 0x47) {
        TexGen& t = g.tex_gens[r - 0x40];
        const uint32_t kind = bits(v, 4, 3);
        const uint32_t row = bits(v, 7, 5);
        // Kind 0 is a matrix transform, with bit 1 choosing 3x4 over 2x4. Kind 1 is bump mapping,
        // with the light number added to 2, so light 3 gives type 5. Kinds 2 and 3 take the
        // coordinate from colour channel 0 or 1. A higher kind keeps the former type and source.
        if (kind == 0) {
            t.type = bits(v, 1, 1) ? 0 : 1;
        } else if (kind == 1) {
            t.type = 2 + bits(v, 15, 3);
        } else if ((kind == 2 || kind == 3) && bits(v, 5, 2) == 1) {
            t.type = 10;
            t.src = kind == 2 ? 19 : 20;
        }
        t.emboss_src = static_cast<uint8_t>(bits(v, 12, 3));
        // Row 5 gives source 4; a row past the end of the table leaves the source as it was.
        if (kind <= 1 && row < 13) t.src = kTexGenSrcRows[row];
    } else if (r >= 0x50 && r <= 0x57) {
        TexGen& t = g.tex_gens[r - 0x50];
        // An index of 61 gives 125, the identity.
        t.post_mtx = 64 + (v & 0x3F);
        t.normalize = static_cast<uint8_t>(bits(v, 8, 1));
    }
}

// These six words are not recorded in xf_regs, so a repeated viewport load is decoded and passed
// on again.
void set_viewport_from(const uint32_t* w) {
    float regs[6];
    for (int i = 0; i < 6; ++i) regs[i] = as_float(w[i]);
    const gx::cmd::Viewport d = gx::cmd::decode_viewport(regs);
    set_viewport(Rect4f{d.left, d.top, d.width, d.height, d.near, d.far});
}

void set_projection_from(const uint32_t* w) {
    RegisterState& g = gx();
    bool changed = false;
    for (uint32_t i = 0; i < 7; ++i) {
        const uint32_t r = 0x20 + i;
        // GX_PRISM_SET_PROJECTION clears these marks when it replaces the matrix, which makes even
        // identical words count as a change here.
        if (!g.xf_written.test(r) || g.xf_regs[r] != w[i]) changed = true;
        g.xf_regs[r] = w[i];
        g.xf_written.set(r);
    }
    if (!changed) return;
    float(&m)[4][4] = g.projection;
    // The two types place the second and fourth words in different columns, so terms left from the
    // other type must be zeroed.
    std::memset(m, 0, sizeof m);
    m[0][0] = as_float(w[0]);
    m[1][1] = as_float(w[2]);
    m[2][2] = as_float(w[4]);
    m[2][3] = as_float(w[5]);
    if (w[6] == 1) {
        m[0][3] = as_float(w[1]);
        m[1][3] = as_float(w[3]);
        m[3][3] = 1;
    } else {
        m[0][2] = as_float(w[1]);
        m[1][2] = as_float(w[3]);
        m[3][2] = -1;
    }
    g.projection_type = w[6];
    g.dirty |= kDirtyUniforms;
}

}  // namespace

void write_cp_register(uint8_t reg, uint32_t value) {
    RegisterState& g = gx();
    // Refused before anything is recorded: a 32-bit register value has no room for the 64-bit
    // address that the Prism command carries.
    if (reg >= 0xA0 && reg <= 0xAF) {
        log_report(kLog, kLogError, "CP_REG_ARRAYBASE_ID is not supported. Use GX_PRISM_LOAD_ARRAYBASE instead.");
        return;
    }
    // The mark is tested as well as the value, or a first write equal to the initial content of
    // cp_regs would be lost.
    if (g.cp_written.test(reg) && g.cp_regs[reg] == value) return;
    g.cp_written.set(reg);
    g.cp_regs[reg] = value;
    g.dirty |= cp_dirty(reg);
    cp_handler(reg, value);
}

// Returns false, with nothing written, only for a start address at or past 0x1000. A load that
// runs over that end is cut there and still returns true. The source may be unaligned, swap is for
// big-endian words, and addresses that no branch covers are passed over.
bool write_xf_memory(uint32_t address, const void* words, uint32_t count, bool swap) {
    if (address >= 0x1000) return false;
    RegisterState& g = gx();
    const uint8_t* src = static_cast<const uint8_t*>(words);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t a = uint64_t(address) + i;
        if (a >= 0x1000) break;
        uint32_t w;
        std::memcpy(&w, src + 4 * uint64_t(i), 4);
        if (swap) w = __builtin_bswap32(w);
        if (a < 0x078) {
            // Twelve words to a matrix, in rows of four: address 0x1A (26) is matrix 2, row 0,
            // column 2.
            store(g.pos_nrm_mtx[a / 12].pos[(a % 12) / 4][a % 4], w);
        } else if (a < 0x0F0) {
            const uint64_t o = a - 0x078;
            store(g.tex_mtx[o / 12][(o % 12) / 4][o % 4], w);
        } else if (a >= 0x400 && a < 0x45A) {
            const uint64_t o = a - 0x400;
            // Normal matrices are 3x3, nine words each: address 0x40C (offset 12) is matrix 1, row
            // 1, column 0.
            store(g.pos_nrm_mtx[o / 9].nrm[(o % 9) / 3][o % 3], w);
        } else if (a >= 0x500 && a < 0x5F0) {
            const uint64_t o = a - 0x500;
            store(g.pt_tex_mtx[o / 12][(o % 12) / 4][o % 4], w);
        } else if (a >= 0x600 && a < 0x680) {
            LightState& l = g.lights[(a - 0x600) / 16];
            // A light spans 16 words, of which the first three are ignored. Word 3 is a packed
            // colour, so it is compared after unpacking instead of through store.
            const uint32_t k = (a - 0x600) % 16;
            if (k == 3) {
                const Color c = rgba8(w);
                if (!(c == l.color)) {
                    l.color = c;
                    g.dirty |= kDirtyUniforms;
                }
            } else if (k >= 4 && k <= 6) {
                store(l.cos_atten[k - 4], w);
            } else if (k >= 7 && k <= 9) {
                store(l.dist_atten[k - 7], w);
            } else if (k >= 10 && k <= 12) {
                store(l.pos[k - 10], w);
            } else if (k >= 13) {
                store(l.dir[k - 13], w);
            }
        }
    }
    return true;
}

void write_xf_registers(uint16_t address, const uint8_t* data, uint32_t count) {
    // A register address makes write_xf_memory return false, and the load then continues below. A
    // load that starts in memory ends there, even if it is long enough to reach the registers.
    if (write_xf_memory(address, data, count, true) || address < 0x1000) return;
    RegisterState& g = gx();
    auto word = [&](uint32_t i) {
        uint32_t w;
        std::memcpy(&w, data + 4 * uint64_t(i), 4);
        return __builtin_bswap32(w);
    };
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t r = address + i - 0x1000;
        if (r > 0x57) break;  // nothing above the register file
        if (r == gx::cmd::kXfViewport - 0x1000u && count - i >= 6) {
            uint32_t w[6];
            for (uint32_t k = 0; k < 6; ++k) w[k] = word(i + k);
            set_viewport_from(w);
            // The loop's own increment accounts for the sixth word.
            i += 5;
            continue;
        }
        if (r == 0x20 && count - i >= 7) {
            uint32_t w[7];
            for (uint32_t k = 0; k < 7; ++k) w[k] = word(i + k);
            set_projection_from(w);
            i += 6;
            continue;
        }
        if (r >= 0x1A && r <= 0x26) continue;  // partial viewport or projection
        const uint32_t v = word(i);
        if (g.xf_written.test(r) && g.xf_regs[r] == v) continue;
        g.xf_regs[r] = v;
        g.xf_written.set(r);
        // Viewport and projection words never get here; the setters above do their own marking.
        g.dirty |= xf_dirty(r);
        xf_handler(r, v);
    }
}

}  // namespace prism::command_processor
