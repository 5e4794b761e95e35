/*
 * Turns the shadow record of GX registers into command-stream bytes and sets up the power-on
 * state. Setters leave shared words changed in the record with a dirty bit; the flush derives the
 * dependent words (coordinate scales, indirect mask, vertex counts), sends the marked groups and
 * clears the bits. The draw-done calls flush first, so pending state precedes their sync word in
 * the stream. GXInit has to seed the record before it calls any setter, since the register numbers
 * live in the words themselves.
 */
#include "prism/gx/api_state.h"

#include <cstring>

#include "prism/base/log.h"
#include "prism/gx/command_stream.h"
#include "prism/gx/gx.h"
#include "prism/gx/tex_copy.h"

namespace prism::gx {

namespace {
ApiState g_record;
GXFifoObj g_fifo_object;
void* g_cpu_fifo = nullptr;
void* g_gp_fifo = nullptr;
}  // namespace

ApiState* g_api = &g_record;

uint32_t f32_bits(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

// The header holds count - 1 in its upper half, so a count of 0 would wrap; callers pass at least
// 1. One word at 0x1018 goes out as 0x10, the header 0x00001018 and the value, 9 bytes in all.
void write_xf(uint16_t address, const uint32_t* words, uint32_t count) {
    fifo::append_u8(0x10);
    fifo::append_u32(((count - 1) << 16) | address);
    for (uint32_t i = 0; i < count; ++i) fifo::append_u32(words[i]);
}

void write_u8(uint8_t v) { fifo::append_u8(v); }
void write_u16(uint16_t v) { fifo::append_u16(v); }
void write_u32(uint32_t v) { fifo::append_u32(v); }
void write_f32(float v) { fifo::append_f32(v); }
void write_u64(uint64_t v) { fifo::append_u64(v); }

void init_fifo_base(void*, void*, uint32_t) {}
void set_cpu_fifo(void* fifo) { g_cpu_fifo = fifo; }
void set_gp_fifo(void* fifo) { g_gp_fifo = fifo; }
void* get_cpu_fifo() { return g_cpu_fifo; }
void* get_gp_fifo() { return g_gp_fifo; }

void write_matrix_index() {
    write_xf1(0x1018, g_api->mtx_index_a);
    write_xf1(0x1019, g_api->mtx_index_b);
    g_api->bp_sent = 0;
}

namespace {

// S and T scale words of a coordinate from the size of the texture on a map.
void update_coord_scale(uint32_t map, uint32_t coord) {
    ApiState& s = *g_api;
    // Bits 0-9 and 10-19 are the two size fields. They replace only the low 16 bits of the scale
    // words, so the register number and the other upper bits survive, and a word equal to its
    // shadow is not sent again.
    const uint32_t image0 = s.tex_map_image0[map & 7];
    if (image0 == 0) return;  // nothing loaded on the map yet
    const uint32_t w = image0 & 0x3FF;
    const uint32_t h = (image0 >> 10) & 0x3FF;
    const uint32_t ns = (s.tex_scale_s[coord] & ~0xFFFFu) | w;
    const uint32_t nt = (s.tex_scale_t[coord] & ~0xFFFFu) | h;
    if (ns != s.tex_scale_s[coord]) {
        s.tex_scale_s[coord] = ns;
        write_bp(ns);
    }
    if (nt != s.tex_scale_t[coord]) {
        s.tex_scale_t[coord] = nt;
        write_bp(nt);
    }
}

void flush_coord_scales() {
    ApiState& s = *g_api;
    // A set bit means the scale of that coordinate is managed by hand; with all eight set there is
    // nothing to derive.
    if (s.manual_scale_mask == 0xFF) return;
    const uint32_t ind_stages = (s.gen_mode >> 16) & 7;
    for (uint32_t k = 0; k < ind_stages && k < 4; ++k) {
        // Each indirect stage takes 6 bits, map first and then coordinate: stage 1 has its map in
        // bits 6-8 and its coordinate in bits 9-11.
        const uint32_t map = (s.ind_order >> (6 * k)) & 7;
        const uint32_t coord = (s.ind_order >> (6 * k + 3)) & 7;
        if (s.manual_scale_mask & (1u << coord)) continue;
        update_coord_scale(map, coord);
    }
    // This field is the stage count minus one, hence the inclusive loop. TEV stages come after the
    // indirect ones, so where both use a coordinate with different maps, the TEV stage's texture
    // size is the one that stays.
    const uint32_t last_stage = (s.gen_mode >> 10) & 0xF;
    for (uint32_t n = 0; n <= last_stage; ++n) {
        // Bit 0x100 is a flag beside the map number and is stripped before the test; 0xFF then
        // means the stage has no map.
        const uint32_t map = s.tev_tex_map[n] & ~0x100u;
        if (map == 0xFF) continue;
        const uint32_t word = s.tev_order[n / 2];
        // Two stages share an order word: stage 3 reads word 1, bits 15-17, while stage 2 reads
        // bits 3-5 of the same word.
        const uint32_t coord = (n & 1) ? (word >> 15) & 7 : (word >> 3) & 7;
        if (s.manual_scale_mask & (1u << coord)) continue;
        update_coord_scale(map, coord);
    }
}

void flush_ind_mask() {
    ApiState& s = *g_api;
    const uint32_t ind_stages = (s.gen_mode >> 16) & 7;
    uint32_t mask = 0;
    // One bit for each map an indirect stage samples: two stages on maps 2 and 5 give 0x24.
    for (uint32_t k = 0; k < ind_stages && k < 4; ++k) mask |= 1u << ((s.ind_order >> (6 * k)) & 7);
    if ((s.ind_mask & 0xFF) == mask) return;
    s.ind_mask = (s.ind_mask & ~0xFFu) | mask;
    write_bp(s.ind_mask);
    s.bp_sent = 1;
}

void flush_vtx_desc() {
    ApiState& s = *g_api;
    write_cp(0x50, s.vcd_lo);
    write_cp(0x60, s.vcd_hi);
    const uint32_t colors = (((s.vcd_lo >> 13) & 3) != 0) + (((s.vcd_lo >> 15) & 3) != 0);
    const uint32_t normals = s.has_binormals ? 2 : (s.has_normal ? 1 : 0);
    uint32_t texcoords = 0;
    for (int i = 0; i < 8; ++i) texcoords += ((s.vcd_hi >> (2 * i)) & 3) != 0;
    // The XF counts are derived from the descriptor just sent, so the two must go out together.
    // One colour, a normal without binormals and two texture coordinates give 1 | 1 << 2 | 2 << 4
    // = 0x25.
    write_xf1(0x1008, colors | (normals << 2) | (texcoords << 4));
}

void flush_vtx_formats() {
    ApiState& s = *g_api;
    for (int n = 0; n < 8; ++n) {
        // Formats have their own dirty bits, so changing one resends its three words and not all
        // 24.
        if (!(s.vat_dirty_mask & (1u << n))) continue;
        write_cp(static_cast<uint8_t>(0x70 + n), s.vat_a[n]);
        write_cp(static_cast<uint8_t>(0x80 + n), s.vat_b[n]);
        write_cp(static_cast<uint8_t>(0x90 + n), s.vat_c[n]);
    }
    s.vat_dirty_mask = 0;
}

}  // namespace

// The scale and mask steps read gen_mode from the record, which is already current even though its
// own word is sent after them.
void flush_dirty_state() {
    ApiState& s = *g_api;
    const uint32_t d = s.dirty;
    if (d & kDirtyTexCoordScale) flush_coord_scales();
    if (d & kDirtyIndMask) flush_ind_mask();
    if (d & kDirtyGenMode) {
        write_bp(s.gen_mode);
        s.bp_sent = 1;
    }
    if (d & kDirtyVtxDesc) flush_vtx_desc();
    if (d & kDirtyVtxFmt) flush_vtx_formats();
    s.dirty = 0;
}

void draw_done() { GXDrawDone(); }

namespace {
// The sync register load GXDrawDone and GXSetDrawDone send.
void write_draw_done_sync() { write_bp(uint32_t{cmd::kBpDrawDone} << 24 | 2); }
}  // namespace

}  // namespace prism::gx

using namespace prism::gx;

extern "C" {

void GXFlush(void) {
    if (g_api->dirty) flush_dirty_state();
}

void GXDrawDone(void) {
    // State still waiting in the record must enter the stream ahead of the sync word, or it would
    // take effect only after the sync point.
    GXFlush();
    write_draw_done_sync();
    fifo::drain();
}

void GXSetDrawDone(void) {
    GXFlush();
    write_draw_done_sync();
    fifo::publish();
}

void GXPixModeSync(void) { GXFlush(); }

GXDrawDoneCallback GXSetDrawDoneCallback(GXDrawDoneCallback cb) { return fifo::set_sync_callback(cb); }

GXFifoObj* GXInit(void* base, uint32_t size) {
    // Wiping the record also drops any dirty bits and texture sizes left from before, so calling
    // this again starts afresh.
    std::memset(&g_record, 0, sizeof g_record);
    g_api = &g_record;
    ApiState& s = *g_api;
    s.save_state_in_lists = 1;
    s.draw_pending = 0;

    init_fifo_base(&g_fifo_object, base, size);
    set_cpu_fifo(&g_fifo_object);
    set_gp_fifo(&g_fifo_object);

    s.gen_mode = 0;
    // The low byte starts as 0xFF, which flush_ind_mask cannot compute from at most four stages,
    // so its first comparison against this value fails and the word is sent.
    s.ind_mask = 0x0F0000FF;
    s.line_point_size = 0x22000000;
    for (uint32_t n = 0; n < 16; ++n) {
        // The top byte of each word is its BP register number, so later field changes can be sent
        // as they are. For n = 3 these are 0xC6 and 0xC7, with order word 1 at 0x29 and ksel word
        // 1 at 0xF7.
        s.tev_color_env[n] = (0xC0 + 2 * n) << 24;
        s.tev_alpha_env[n] = (0xC1 + 2 * n) << 24;
        s.tev_order[n / 2] = (0x28 + n / 2) << 24;
        s.tev_tex_map[n] = 0xFF;
        s.tev_ksel[n / 2] = (0xF6 + n / 2) << 24;
    }
    s.ind_order = 0x27000000;
    for (uint32_t i = 0; i < 8; ++i) {
        s.tex_scale_s[i] = (0x30 + 2 * i) << 24;
        s.tex_scale_t[i] = (0x31 + 2 * i) << 24;
    }
    s.scissor_tl = 0x20000000;
    s.scissor_br = 0x21000000;
    s.ind_scale_01 = 0x25000000;
    s.ind_scale_23 = 0x26000000;
    s.pe_cmode0 = 0x41000000;
    s.pe_cmode1 = 0x42000000;
    s.pe_zmode = 0x40000000;
    s.pe_control = 0x43000000;
    s.pe_extra &= ~0x180u;
    s.vat_dirty_mask = 0;
    s.dirty = 0;

    for (int n = 0; n < 8; ++n) {
        s.vat_a[n] |= 1u << 30;
        s.vat_b[n] |= 1u << 31;
        // Sent directly for all eight formats, which is why vat_dirty_mask can stay clear.
        write_cp(static_cast<uint8_t>(0x70 + n), s.vat_a[n]);
        write_cp(static_cast<uint8_t>(0x80 + n), s.vat_b[n]);
        write_cp(static_cast<uint8_t>(0x90 + n), s.vat_c[n]);
    }

    // The record has no word for these three registers, so they are written straight to the
    // stream.
    write_xf1(0x1000, 0x3F);
    write_xf1(0x1012, 1);
    write_bp(0x5800000F);

    const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

    GXSetCopyClear(GXColor{0x40, 0x40, 0x40, 0xFF}, 0xFFFFFF);
    // Matrix slots 60 and 125 are the ones loaded with the identity further down, so by default
    // coordinates pass through unchanged.
    for (uint32_t n = 0; n < 8; ++n) GXSetTexCoordGen2(n, 1, 4 + n, 60, 0, 125);
    GXSetNumTexGens(1);
    GXClearVtxDesc();
    GXInvalidateVtxCache();
    GXSetLineWidth(6, 0);
    GXSetPointSize(6, 0);
    for (uint32_t n = 0; n < 8; ++n) GXEnableTexOffsets(n, 0, 0);
    GXLoadPosMtxImm(identity, 0);
    GXLoadNrmMtxImm(identity, 0);
    GXSetCurrentMtx(0);
    GXLoadTexMtxImm(&identity[0][0], 60, 0);
    GXLoadTexMtxImm(&identity[0][0], 125, 0);
    GXSetViewport(0, 0, 640, 480, 0, 1);
    GXSetCoPlanar(0);
    GXSetCullMode(2);
    GXSetClipMode(0);
    GXSetScissor(0, 0, 640, 480);
    GXSetNumChans(0);
    for (uint32_t ch = 4; ch <= 5; ++ch) {
        GXSetChanCtrl(ch, 0, 0, 1, 0, 0, 2);
        GXSetChanAmbColor(ch, 0x00000000);
        GXSetChanMatColor(ch, 0xFFFFFFFF);
    }
    GXInvalidateTexAll();
    for (uint32_t n = 0; n < 8; ++n) GXSetTevOrder(n, n, n, 4);
    // The upper eight stages get no coordinate, map or colour; only one stage is enabled below in
    // any case.
    for (uint32_t n = 8; n < 16; ++n) GXSetTevOrder(n, 0xFF, 0xFF, 0xFF);
    GXSetNumTevStages(1);
    GXSetTevOp(0, 3);
    GXSetAlphaCompare(7, 0, 0, 7, 0);
    GXSetZTexture(0, 0x11, 0);
    for (uint32_t n = 0; n < 16; ++n) {
        GXSetTevKColorSel(n, 6);
        GXSetTevKAlphaSel(n, 0);
        GXSetTevSwapMode(n, 0, 0);
    }
    // Table 0 keeps the component order; tables 1 to 3 each repeat one colour component three
    // times and keep component 3 last.
    GXSetTevSwapModeTable(0, 0, 1, 2, 3);
    GXSetTevSwapModeTable(1, 0, 0, 0, 3);
    GXSetTevSwapModeTable(2, 1, 1, 1, 3);
    GXSetTevSwapModeTable(3, 2, 2, 2, 3);
    for (uint32_t n = 0; n < 16; ++n) GXSetTevDirect(n);
    GXSetNumIndStages(0);
    for (uint32_t k = 0; k < 4; ++k) GXSetIndTexCoordScale(k, 0, 0);
    GXSetFog(0, 0.0f, 1.0f, 0.1f, 1.0f, 0x00000000);
    GXSetFogRangeAdj(0, 0, nullptr);
    GXSetBlendMode(0, 4, 5, 0);
    GXSetColorUpdate(1);
    GXSetAlphaUpdate(1);
    GXSetZMode(1, 3, 1);
    GXSetZCompLoc(1);
    GXSetDither(1);
    GXSetDstAlpha(0, 0);
    GXSetPixelFmt(0, 0);
    GXSetFieldMask(1, 1);
    // The EFB width (640) has no register of its own on the host.
    GXSetDispCopySrc(0, 0, 640, 480);
    GXSetDispCopyDst(640, 480);
    GXSetDispCopyYScale(480.0f / 480.0f);
    const uint8_t pattern[12][2] = {{6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6},
                                    {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}};
    // The seven weights add up to 64, with the largest in the middle.
    const uint8_t vfilter[7] = {8, 8, 10, 12, 10, 8, 8};
    GXSetCopyFilter(0, pattern, 1, vfilter);
    GXSetDispCopyGamma(0);
    GXSetCopyClamp(3);

    // The power-on state goes out whole: the first draw sends nothing extra.
    if (s.dirty) flush_dirty_state();
    return &g_fifo_object;
}

}  // extern "C"
