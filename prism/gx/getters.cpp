// Read-back of what the setters stored, in the GX API's own values.
#include "prism/gx/api_state.h"
#include "prism/gx/command_stream.h"
#include "prism/gx/gx.h"

using namespace prism::gx;

extern "C" {

// An attribute that vcd_field does not know gives type 0 rather than an error, so a caller cannot
// tell it from one that is switched off. The output is written in either case.
void GXGetVtxDesc(uint32_t attr, uint32_t* type) {
    const ApiState& s = *g_api;
    VcdField f;
    uint32_t t = 0;
    if (vcd_field(attr, f)) t = ((f.word ? s.vcd_hi : s.vcd_lo) >> f.shift) & ((1u << f.bits) - 1);
    // The shared field answers only for the one of the two that is present.
    if ((attr == 10 && !s.has_normal) || (attr == 25 && !s.has_binormals)) t = 0;
    *type = t;
}

// The caller's array needs room for 23 entries: attributes 0 to 20, then 25, then the terminator
// with attr 0xFF. Nothing here checks its length.
void GXGetVtxDescv(GXVtxDescList* list) {
    uint32_t i = 0;
    for (uint32_t attr = 0; attr <= 20; ++attr, ++i) {
        list[i].attr = attr;
        GXGetVtxDesc(attr, &list[i].type);
    }
    list[i].attr = 25;
    GXGetVtxDesc(25, &list[i].type);
    ++i;
    list[i].attr = 0xFF;
    list[i].type = 0;
}

// The format number wraps at 8, so 9 reads format 1. An attribute with no fields reports count 1,
// type 0 and no fraction bits.
void GXGetVtxAttrFmt(uint32_t vtxfmt, uint32_t attr, uint32_t* cnt, uint32_t* type, uint8_t* frac) {
    const ApiState& s = *g_api;
    const uint32_t words[3] = {s.vat_a[vtxfmt & 7], s.vat_b[vtxfmt & 7], s.vat_c[vtxfmt & 7]};
    auto get = [&](VatSlot at, uint32_t bits) { return (words[at.word] >> at.shift) & ((1u << bits) - 1); };
    uint32_t n = 1, t = 0, f = 0;
    if (attr == 10 || attr == 25) {
        // Bit 9 clear gives 0, bit 9 alone gives 1, and bits 9 and 31 together give 2. Bit 31 is
        // ignored while bit 9 is clear.
        n = get({0, 9}, 1) ? (get({0, 31}, 1) ? 2 : 1) : 0;
        t = get({0, 10}, 3);
        // Normals have no fraction field to read back: the type implies it, 6 bits for type 1 and
        // 14 for type 3.
        f = t == 1 ? 6 : t == 3 ? 14 : 0;
    } else if (const VatFields* fields = vat_fields(attr)) {
        n = get(fields->cnt, 1);
        t = get(fields->type, 3);
        if (fields->has_frac) f = get(fields->frac, 5);
    }
    *cnt = n;
    *type = t;
    *frac = static_cast<uint8_t>(f);
}

// Fills 13 entries: attributes 9 to 20 and the 0xFF terminator. Attribute 25 gets no entry of its
// own, since it reads the same bits as 10.
void GXGetVtxAttrFmtv(uint32_t vtxfmt, GXVtxAttrFmtList* list) {
    uint32_t i = 0;
    for (uint32_t attr = 9; attr <= 20; ++attr, ++i) {
        list[i].attr = attr;
        GXGetVtxAttrFmt(vtxfmt, attr, &list[i].cnt, &list[i].type, &list[i].frac);
    }
    list[i] = GXVtxAttrFmtList{0xFF, 0, 0, 0};
}

// Line and point settings share one word: width in bits 0-7, point size in bits 8-15, line offsets
// in bits 16-18, point offsets in bits 19-21. For example 0x0A0C06 holds width 6, size 12, line
// offsets 2 and point offsets 1.
void GXGetLineWidth(uint8_t* width, uint32_t* tex_offsets) {
    *width = static_cast<uint8_t>(g_api->line_point_size & 0xFF);
    *tex_offsets = (g_api->line_point_size >> 16) & 7;
}

void GXGetPointSize(uint8_t* size, uint32_t* tex_offsets) {
    *size = static_cast<uint8_t>((g_api->line_point_size >> 8) & 0xFF);
    *tex_offsets = (g_api->line_point_size >> 19) & 7;
}

void GXGetViewportv(float* v) {
    for (int i = 0; i < 6; ++i) v[i] = g_api->viewport[i];
}

// Writes seven floats, the type first as 1.0 or 0.0 and then the six stored coefficients, not a
// 4x4 matrix.
void GXGetProjectionv(float* v) {
    v[0] = g_api->projection_type ? 1.0f : 0.0f;
    for (int i = 0; i < 6; ++i) v[i + 1] = g_api->projection[i];
}

void GXGetScissor(uint32_t* left, uint32_t* top, uint32_t* width, uint32_t* height) {
    const cmd::Scissor s = cmd::decode_scissor(g_api->scissor_tl, g_api->scissor_br);
    *left = uint32_t(s.left);
    *top = uint32_t(s.top);
    *width = uint32_t(s.width);
    *height = uint32_t(s.height);
}

void GXGetCullMode(uint32_t* mode) {
    // The register numbers modes 1 and 2 the other way round from the API, so they are swapped
    // here; 0 and 3 are the same in both. A gen_mode of 0x4000 has 1 in the field and reads back
    // as 2.
    const uint32_t r = (g_api->gen_mode >> 14) & 3;
    *mode = r == 1 ? 2 : r == 2 ? 1 : r;
}

void GXGetLightAttnA(const GXLightObj* l, float* a0, float* a1, float* a2) {
    *a0 = l->a0;
    *a1 = l->a1;
    *a2 = l->a2;
}
void GXGetLightAttnK(const GXLightObj* l, float* k0, float* k1, float* k2) {
    *k0 = l->k0;
    *k1 = l->k1;
    *k2 = l->k2;
}
void GXGetLightPos(const GXLightObj* l, float* x, float* y, float* z) {
    *x = l->pos[0];
    *y = l->pos[1];
    *z = l->pos[2];
}
void GXGetLightDir(const GXLightObj* l, float* x, float* y, float* z) {
    *x = -l->dir[0];
    *y = -l->dir[1];
    *z = -l->dir[2];
}
// Built with shifts so that the result does not depend on host byte order: bytes 11 22 33 44 (hex)
// give 0x11223344.
void GXGetLightColor(const GXLightObj* l, uint32_t* rgba) {
    *rgba = uint32_t{l->color[0]} << 24 | uint32_t{l->color[1]} << 16 | uint32_t{l->color[2]} << 8 | l->color[3];
}

void* GXGetTexObjData(const GXTexObj_* obj) { return reinterpret_cast<void*>(obj->image); }
uint16_t GXGetTexObjWidth(const GXTexObj_* obj) {
    if (obj->width) return static_cast<uint16_t>(obj->width);
    // This test has to come before the decode: the all-ones word would otherwise read as a width
    // of 1024.
    if (obj->image0 == 0xFFFFFFFF) return 0;
    return static_cast<uint16_t>((obj->image0 & 0x3FF) + 1);
}
uint16_t GXGetTexObjHeight(const GXTexObj_* obj) {
    if (obj->height) return static_cast<uint16_t>(obj->height);
    if (obj->image0 == 0xFFFFFFFF) return 0;
    return static_cast<uint16_t>(((obj->image0 >> 10) & 0x3FF) + 1);
}
uint32_t GXGetTexObjFmt(const GXTexObj_* obj) {
    return obj->format != 0xFFFFFFFF ? obj->format : (obj->image0 >> 20) & 0xF;
}
uint32_t GXGetTexObjWrapS(const GXTexObj_* obj) { return obj->mode0 & 3; }
uint32_t GXGetTexObjWrapT(const GXTexObj_* obj) { return (obj->mode0 >> 2) & 3; }
uint8_t GXGetTexObjMipMap(const GXTexObj_* obj) { return obj->flags & 1; }
uint32_t GXGetTexObjTlut(const GXTexObj_* obj) { return obj->tlut_name; }

}  // extern "C"
