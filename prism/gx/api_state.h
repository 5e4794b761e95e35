#pragma once
// The GX API's shadow of the register words that several setters share.
// Setters that own a whole register write it at once; those that change part
// of a shared word update it here and set a dirty bit, and the flush sends
// the dirty groups before the next draw, display-list boundary or GXFlush.
// The record belongs to the thread that issues GX calls; no lock.
#include <cstdint>

#include "prism/gx/fifo.h"

namespace prism::gx {

enum DirtyBits : uint32_t {
    kDirtyTexCoordScale = 0x01,
    kDirtyIndMask = 0x02,
    kDirtyGenMode = 0x04,
    kDirtyVtxDesc = 0x08,
    kDirtyVtxFmt = 0x10,
};

// BP and CP words as the stream carries them (BP: register in the top byte).
struct ApiState {
    uint16_t draw_pending;
    uint16_t bp_sent;
    uint32_t vcd_lo;
    uint32_t vcd_hi;
    uint32_t vat_a[8];
    uint32_t vat_b[8];
    uint32_t vat_c[8];
    uint32_t line_point_size;
    uint32_t tex_scale_s[8];
    uint32_t tex_scale_t[8];
    uint8_t manual_scale_mask;
    uint32_t scissor_tl;
    uint32_t scissor_br;
    uint32_t tev_order[8];
    uint32_t ind_order;
    uint32_t ind_mask;
    uint32_t ind_scale_01;
    uint32_t ind_scale_23;
    uint32_t tev_color_env[16];
    uint32_t tev_alpha_env[16];
    uint32_t tev_ksel[8];
    uint32_t pe_cmode0;
    uint32_t pe_cmode1;
    uint32_t pe_zmode;
    uint32_t pe_control;
    uint32_t pe_extra;
    uint32_t gen_mode;
    uint32_t tev_tex_map[16];
    uint32_t normal_type;
    uint8_t has_normal;
    uint8_t has_binormals;
    uint8_t in_display_list;
    uint8_t save_state_in_lists;
    uint8_t vat_dirty_mask;
    uint32_t dirty;

    // Owned by the channel, transform and texture setters.
    uint32_t amb_color[2];  // 0xRRGGBBAA
    uint32_t mat_color[2];
    uint32_t projection_type;
    float projection[6];
    float viewport[6];           // left, top (after jitter), width, height, near, far
    uint32_t mtx_index_a;        // XF 0x1018: position matrix bits 0-5, texcoords 0-3 from bit 6
    uint32_t mtx_index_b;        // XF 0x1019: texcoords 4-7
    uint32_t tex_map_image0[8];  // image register 0 of the object loaded on each map
    uint32_t tex_map_mode0[8];
};

// Points at the live record once GXInit ran.
extern ApiState* g_api;

// Sends the dirty groups (coordinate scales, indirect mask, generation mode,
// vertex descriptor, vertex formats) and clears the dirty word.
void flush_dirty_state();
// Writes XF 0x1018/0x1019 from the current matrix indices.
void write_matrix_index();

// Replaces `bits` bits of `word` at `shift` with `value`.
inline void set_field(uint32_t& word, uint32_t shift, uint32_t bits, uint32_t value) {
    const uint32_t mask = (bits >= 32 ? ~0u : ((1u << bits) - 1)) << shift;
    word = (word & ~mask) | ((value << shift) & mask);
}

// Where an attribute's type sits in the vertex descriptor: the low word
// (word 0) or the high one (1), its shift and width (matrix indices have one
// bit: present or not). Normal and binormals (10, 25) share one field. False
// for any other attribute.
struct VcdField {
    uint8_t word, shift, bits;
};
inline bool vcd_field(uint32_t attr, VcdField& out) {
    if (attr <= 8) {
        out = {0, static_cast<uint8_t>(attr), 1};
    } else if (attr == 9) {
        out = {0, 9, 2};
    } else if (attr == 10 || attr == 25) {
        out = {0, 11, 2};
    } else if (attr == 11 || attr == 12) {
        out = {0, static_cast<uint8_t>(13 + 2 * (attr - 11)), 2};
    } else if (attr >= 13 && attr <= 20) {
        out = {1, static_cast<uint8_t>(2 * (attr - 13)), 2};
    } else {
        return false;
    }
    return true;
}

// Where an attribute's count (1 bit), type (3 bits) and fraction (5 bits)
// sit in a vertex format's words A, B and C (word 0-2). Normals (10, 25)
// follow a rule of their own and colours have no fraction.
struct VatSlot {
    uint8_t word, shift;
};
struct VatFields {
    VatSlot cnt, type, frac;
    bool has_frac;
};
// Position (9), the two colours (11, 12) and the eight texture coordinates
// (13-20); null for any other attribute.
inline const VatFields* vat_fields(uint32_t attr) {
    static constexpr VatFields kFields[] = {
        {{0, 0}, {0, 1}, {0, 4}, true},     // position
        {{0, 13}, {0, 14}, {0, 0}, false},  // colour 0
        {{0, 17}, {0, 18}, {0, 0}, false},  // colour 1
        {{0, 21}, {0, 22}, {0, 25}, true},  // texture coordinate 0
        {{1, 0}, {1, 1}, {1, 4}, true},     // 1
        {{1, 9}, {1, 10}, {1, 13}, true},   // 2
        {{1, 18}, {1, 19}, {1, 22}, true},  // 3
        {{1, 27}, {1, 28}, {2, 0}, true},   // 4: its fraction is in word C
        {{2, 5}, {2, 6}, {2, 9}, true},     // 5
        {{2, 14}, {2, 15}, {2, 18}, true},  // 6
        {{2, 23}, {2, 24}, {2, 27}, true},  // 7
    };
    if (attr == 9) return &kFields[0];
    if (attr >= 11 && attr <= 20) return &kFields[attr - 10];
    return nullptr;
}

// ---- stream writers ---------------------------------------------------------
inline void write_bp(uint32_t word) {
    fifo::append_u8(0x61);
    fifo::append_u32(word);
}
inline void write_cp(uint8_t reg, uint32_t value) {
    fifo::append_u8(0x08);
    fifo::append_u8(reg);
    fifo::append_u32(value);
}
// One XF load of `count` words at `address` (count 1-16).
void write_xf(uint16_t address, const uint32_t* words, uint32_t count);
inline void write_xf1(uint16_t address, uint32_t value) { write_xf(address, &value, 1); }
uint32_t f32_bits(float v);

// Raw writers of the write-gather pipe's bytes, big-endian.
void write_u8(uint8_t v);
void write_u16(uint16_t v);
void write_u32(uint32_t v);
void write_f32(float v);
void write_u64(uint64_t v);

// GX FIFO objects: kept only to be given back.
void init_fifo_base(void* fifo, void* base, uint32_t size);
void set_cpu_fifo(void* fifo);
void set_gp_fifo(void* fifo);
void* get_cpu_fifo();
void* get_gp_fifo();

void draw_done();

}  // namespace prism::gx
