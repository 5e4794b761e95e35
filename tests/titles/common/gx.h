// The GX graphics calls of the console SDK as the test titles use them: the
// prototypes, the SDK's enum values and the inline write-gather pipe writers.
// The bodies in gx.S are empty; the recompiled run replaces every one of them
// by name with the host's graphics bridge.
#pragma once

#include "title.h"

typedef float f32;
typedef u8 GXBool;

#define GX_FALSE 0
#define GX_TRUE 1
#define GX_DISABLE 0
#define GX_ENABLE 1

typedef struct {
    u8 r, g, b, a;
} GXColor;
typedef struct {
    u32 dummy[8];
} GXTexObj;
typedef struct {
    u32 dummy[3];
} GXTlutObj;
typedef struct {
    u32 dummy[16];
} GXLightObj;
typedef struct {
    u8 pad[128];
} GXFifoObj;
typedef struct {
    u16 r[10];
} GXFogAdjTable;

// Primitives.
enum {
    GX_QUADS = 0x80,
    GX_TRIANGLES = 0x90,
    GX_TRIANGLESTRIP = 0x98,
    GX_TRIANGLEFAN = 0xA0,
    GX_LINES = 0xA8,
    GX_LINESTRIP = 0xB0,
    GX_POINTS = 0xB8,
};

// Vertex attributes.
enum {
    GX_VA_PNMTXIDX = 0,
    GX_VA_TEX0MTXIDX = 1,
    GX_VA_POS = 9,
    GX_VA_NRM = 10,
    GX_VA_CLR0 = 11,
    GX_VA_CLR1 = 12,
    GX_VA_TEX0 = 13,
    GX_VA_TEX1 = 14,
    GX_VA_NULL = 0xFF,
};
enum { GX_NONE = 0, GX_DIRECT = 1, GX_INDEX8 = 2, GX_INDEX16 = 3 };
enum { GX_VTXFMT0 = 0, GX_VTXFMT1, GX_VTXFMT2, GX_VTXFMT3, GX_VTXFMT4, GX_VTXFMT5, GX_VTXFMT6, GX_VTXFMT7 };
// Component counts, by attribute kind.
enum { GX_POS_XY = 0, GX_POS_XYZ = 1 };
enum { GX_NRM_XYZ = 0 };
enum { GX_CLR_RGB = 0, GX_CLR_RGBA = 1 };
enum { GX_TEX_S = 0, GX_TEX_ST = 1 };
// Component types: numbers for positions, normals and coordinates, colour
// layouts for colours.
enum { GX_U8 = 0, GX_S8 = 1, GX_U16 = 2, GX_S16 = 3, GX_F32 = 4 };
enum { GX_RGB565 = 0, GX_RGB8 = 1, GX_RGBX8 = 2, GX_RGBA4 = 3, GX_RGBA6 = 4, GX_RGBA8 = 5 };

// Matrices.
enum {
    GX_PNMTX0 = 0,
    GX_PNMTX1 = 3,
    GX_PNMTX2 = 6,
    GX_TEXMTX0 = 30,
    GX_IDENTITY = 60,
    GX_PTIDENTITY = 125,
};
enum { GX_MTX3x4 = 0, GX_MTX2x4 = 1 };
enum { GX_PERSPECTIVE = 0, GX_ORTHOGRAPHIC = 1 };

// Lighting channels.
enum {
    GX_COLOR0 = 0,
    GX_COLOR1 = 1,
    GX_ALPHA0 = 2,
    GX_ALPHA1 = 3,
    GX_COLOR0A0 = 4,
    GX_COLOR1A1 = 5,
    GX_COLOR_ZERO = 6,
    GX_COLOR_NULL = 0xFF,
};
enum { GX_SRC_REG = 0, GX_SRC_VTX = 1 };
enum { GX_LIGHT_NULL = 0 };
enum { GX_DF_NONE = 0, GX_DF_SIGN = 1, GX_DF_CLAMP = 2 };
enum { GX_AF_SPEC = 0, GX_AF_SPOT = 1, GX_AF_NONE = 2 };

// Texture coordinate generation.
enum { GX_TEXCOORD0 = 0, GX_TEXCOORD1 = 1, GX_TEXCOORD_NULL = 0xFF };
enum { GX_TG_MTX3x4 = 0, GX_TG_MTX2x4 = 1 };
enum { GX_TG_POS = 0, GX_TG_NRM = 1, GX_TG_TEX0 = 4, GX_TG_TEX1 = 5, GX_TG_COLOR0 = 19 };
enum { GX_TG_SRTG = 10 };

// Textures and palettes.
enum { GX_TEXMAP0 = 0, GX_TEXMAP1 = 1, GX_TEXMAP_NULL = 0xFF, GX_TEX_DISABLE = 0x100 };
enum {
    GX_TF_I4 = 0x0,
    GX_TF_I8 = 0x1,
    GX_TF_IA4 = 0x2,
    GX_TF_IA8 = 0x3,
    GX_TF_RGB565 = 0x4,
    GX_TF_RGB5A3 = 0x5,
    GX_TF_RGBA8 = 0x6,
    GX_TF_C4 = 0x8,
    GX_TF_C8 = 0x9,
    GX_TF_C14X2 = 0xA,
    GX_TF_CMPR = 0xE,
    // Formats only texture copies write.
    GX_CTF_R4 = 0x20,
    GX_CTF_RA4 = 0x22,
    GX_CTF_RA8 = 0x23,
    GX_CTF_A8 = 0x27,
    GX_CTF_R8 = 0x28,
    GX_CTF_G8 = 0x29,
    GX_CTF_B8 = 0x2A,
    GX_CTF_RG8 = 0x2B,
    GX_CTF_GB8 = 0x2C,
};
enum { GX_TL_IA8 = 0, GX_TL_RGB565 = 1, GX_TL_RGB5A3 = 2 };
enum { GX_TLUT0 = 0, GX_TLUT1 = 1 };
enum { GX_CLAMP = 0, GX_REPEAT = 1, GX_MIRROR = 2 };
enum { GX_NEAR = 0, GX_LINEAR = 1 };

// Texture environment.
enum {
    GX_TEVSTAGE0 = 0,
    GX_TEVSTAGE1,
    GX_TEVSTAGE2,
    GX_TEVSTAGE3,
};
enum { GX_MODULATE = 0, GX_DECAL = 1, GX_BLEND = 2, GX_REPLACE = 3, GX_PASSCLR = 4 };
enum {
    GX_CC_CPREV = 0,
    GX_CC_APREV = 1,
    GX_CC_C0 = 2,
    GX_CC_A0 = 3,
    GX_CC_C1 = 4,
    GX_CC_A1 = 5,
    GX_CC_C2 = 6,
    GX_CC_A2 = 7,
    GX_CC_TEXC = 8,
    GX_CC_TEXA = 9,
    GX_CC_RASC = 10,
    GX_CC_RASA = 11,
    GX_CC_ONE = 12,
    GX_CC_HALF = 13,
    GX_CC_KONST = 14,
    GX_CC_ZERO = 15,
};
enum {
    GX_CA_APREV = 0,
    GX_CA_A0 = 1,
    GX_CA_A1 = 2,
    GX_CA_A2 = 3,
    GX_CA_TEXA = 4,
    GX_CA_RASA = 5,
    GX_CA_KONST = 6,
    GX_CA_ZERO = 7,
};
enum { GX_TEV_ADD = 0, GX_TEV_SUB = 1 };
enum { GX_TB_ZERO = 0, GX_TB_ADDHALF = 1, GX_TB_SUBHALF = 2 };
enum { GX_CS_SCALE_1 = 0, GX_CS_SCALE_2 = 1, GX_CS_SCALE_4 = 2, GX_CS_DIVIDE_2 = 3 };
enum { GX_TEVPREV = 0, GX_TEVREG0 = 1, GX_TEVREG1 = 2, GX_TEVREG2 = 3 };

// Pixel engine.
enum { GX_NEVER = 0, GX_LESS, GX_EQUAL, GX_LEQUAL, GX_GREATER, GX_NEQUAL, GX_GEQUAL, GX_ALWAYS };
enum { GX_BM_NONE = 0, GX_BM_BLEND = 1, GX_BM_LOGIC = 2, GX_BM_SUBTRACT = 3 };
enum {
    GX_BL_ZERO = 0,
    GX_BL_ONE = 1,
    GX_BL_SRCCLR = 2,
    GX_BL_DSTCLR = 2,
    GX_BL_INVSRCCLR = 3,
    GX_BL_INVDSTCLR = 3,
    GX_BL_SRCALPHA = 4,
    GX_BL_INVSRCALPHA = 5,
    GX_BL_DSTALPHA = 6,
    GX_BL_INVDSTALPHA = 7,
};
enum { GX_LO_CLEAR = 0, GX_LO_AND = 1, GX_LO_COPY = 3, GX_LO_NOOP = 5 };
enum { GX_CULL_NONE = 0, GX_CULL_FRONT = 1, GX_CULL_BACK = 2, GX_CULL_ALL = 3 };
enum { GX_CLIP_ENABLE = 0, GX_CLIP_DISABLE = 1 };
enum { GX_PF_RGB8_Z24 = 0, GX_PF_RGBA6_Z24 = 1, GX_PF_RGB565_Z16 = 2 };
enum { GX_ZC_LINEAR = 0 };
enum {
    GX_FOG_NONE = 0,
    GX_FOG_LIN = 2,
    GX_FOG_EXP = 4,
    GX_FOG_EXP2 = 5,
    GX_FOG_REVEXP = 6,
    GX_FOG_REVEXP2 = 7,
    GX_FOG_ORTHO_LIN = 0xA,
};
enum { GX_GM_1_0 = 0, GX_GM_1_7 = 1, GX_GM_2_2 = 2 };

// Set-up and synchronisation.
GXFifoObj* GXInit(void* base, u32 size);
void GXFlush(void);
void GXDrawDone(void);
void GXInvalidateVtxCache(void);
void GXInvalidateTexAll(void);

// Vertex formats and arrays.
void GXClearVtxDesc(void);
void GXSetVtxDesc(u32 attr, u32 type);
void GXSetVtxAttrFmt(u32 vtxfmt, u32 attr, u32 cnt, u32 type, u8 frac);
void GXSetArray(u32 attr, const void* base, u8 stride);
void GXBegin(u32 prim, u32 vtxfmt, u16 nverts);
#if defined(GX_NATIVE_PIPE)
// Built for the host, the draw ends where the host GX API ends it: as the
// graphics bridge does for the recompiled build at the draw's close.
void GXEnd(void);
#else
// The SDK's GXEnd only marks the end of the vertex data in the source.
static inline void GXEnd(void) {}
#endif

// Transform and raster.
void GXSetProjection(const f32 mtx[4][4], u32 type);
void GXLoadPosMtxImm(const f32 mtx[3][4], u32 id);
void GXSetCurrentMtx(u32 id);
void GXSetViewport(f32 left, f32 top, f32 wd, f32 ht, f32 nearz, f32 farz);
void GXSetScissor(u32 left, u32 top, u32 wd, u32 ht);
void GXSetCullMode(u32 mode);
void GXSetClipMode(u32 mode);

// Lighting channels.
void GXSetNumChans(u8 n);
void GXSetChanCtrl(u32 chan, GXBool enable, u32 amb_src, u32 mat_src, u32 light_mask, u32 diff_fn, u32 attn_fn);
void GXSetChanMatColor(u32 chan, GXColor color);
void GXSetChanAmbColor(u32 chan, GXColor color);
// GX lights (a light mask bit per light: GX_LIGHT0 is 1).
enum { GX_LIGHT0 = 1 };
void GXInitLightPos(GXLightObj* obj, f32 x, f32 y, f32 z);
void GXInitLightDir(GXLightObj* obj, f32 nx, f32 ny, f32 nz);
void GXInitLightColor(GXLightObj* obj, GXColor color);
void GXInitLightAttn(GXLightObj* obj, f32 a0, f32 a1, f32 a2, f32 k0, f32 k1, f32 k2);
void GXLoadLightObjImm(GXLightObj* obj, u32 light);

// Texture coordinates, textures and palettes.
void GXSetNumTexGens(u8 n);
void GXSetTexCoordGen2(u32 dst, u32 func, u32 src, u32 mtx, GXBool normalize, u32 postmtx);
static inline void GXSetTexCoordGen(u32 dst, u32 func, u32 src, u32 mtx) {
    GXSetTexCoordGen2(dst, func, src, mtx, GX_FALSE, GX_PTIDENTITY);
}
void GXInitTexObj(GXTexObj* obj, void* image, u16 width, u16 height, u32 format, u32 wrap_s, u32 wrap_t, GXBool mipmap);
void GXInitTexObjCI(GXTexObj* obj, void* image, u16 width, u16 height, u32 format, u32 wrap_s, u32 wrap_t,
                    GXBool mipmap, u32 tlut_name);
void GXInitTexObjLOD(GXTexObj* obj, u32 min_filt, u32 mag_filt, f32 min_lod, f32 max_lod, f32 lod_bias,
                     GXBool bias_clamp, GXBool edge_lod, u32 max_aniso);
void GXLoadTexObj(GXTexObj* obj, u32 map);
void GXInitTlutObj(GXTlutObj* obj, void* lut, u32 format, u16 n_entries);
void GXLoadTlut(GXTlutObj* obj, u32 tlut_name);

// Texture environment.
void GXSetNumTevStages(u8 n);
void GXSetTevOp(u32 stage, u32 mode);
void GXSetTevOrder(u32 stage, u32 coord, u32 map, u32 color);
void GXSetTevColorIn(u32 stage, u32 a, u32 b, u32 c, u32 d);
void GXSetTevAlphaIn(u32 stage, u32 a, u32 b, u32 c, u32 d);
void GXSetTevColorOp(u32 stage, u32 op, u32 bias, u32 scale, GXBool clamp, u32 out_reg);
void GXSetTevAlphaOp(u32 stage, u32 op, u32 bias, u32 scale, GXBool clamp, u32 out_reg);
void GXSetTevColor(u32 reg, GXColor color);

// Pixel engine and fog.
void GXSetBlendMode(u32 type, u32 src_factor, u32 dst_factor, u32 logic_op);
void GXSetZMode(GXBool compare, u32 func, GXBool update);
void GXSetAlphaCompare(u32 comp0, u8 ref0, u32 op, u32 comp1, u8 ref1);
void GXSetColorUpdate(GXBool enable);
void GXSetAlphaUpdate(GXBool enable);
void GXSetFog(u32 type, f32 startz, f32 endz, f32 nearz, f32 farz, GXColor color);
void GXInitFogAdjTable(GXFogAdjTable* table, u16 width, const f32 projmtx[4][4]);
void GXSetFogRangeAdj(GXBool enable, u16 center, const GXFogAdjTable* table);

// Display lists.
void GXBeginDisplayList(void* list, u32 size);
u32 GXEndDisplayList(void);
void GXCallDisplayList(const void* list, u32 nbytes);

// Copies.
void GXSetCopyClear(GXColor color, u32 z);
void GXSetDispCopySrc(u16 left, u16 top, u16 wd, u16 ht);
void GXSetDispCopyDst(u16 wd, u16 ht);
u32 GXSetDispCopyYScale(f32 vscale);
void GXSetDispCopyGamma(u32 gamma);
void GXCopyDisp(void* dest, GXBool clear);
// Texture copies: the EFB rectangle, the texture written and the copy.
void GXSetTexCopySrc(u16 left, u16 top, u16 wd, u16 ht);
void GXSetTexCopyDst(u16 wd, u16 ht, u32 fmt, GXBool mipmap);
void GXCopyTex(void* dest, GXBool clear);
void GXSetCopyFilter(GXBool aa, const u8 pattern[12][2], GXBool vf, const u8 vfilter[7]);
void GXSetPixelFmt(u32 pix_fmt, u32 z_fmt);
void GXSetDither(GXBool dither);

// The CPU is about to read [addr, addr + len) that the GPU wrote.
void DCInvalidateRange(void* addr, u32 len);

// The video interface calls the titles' common code provides.
void VISetNextFrameBuffer(void* fb);
void VIWaitForRetrace(void);

// The write-gather pipe: the SDK's vertex writers are stores of 1, 2 or 4
// bytes to this one address, which the hardware gathers into the FIFO. A
// title built natively for the host (GX_NATIVE_PIPE) appends the same bytes
// to the host FIFO instead.
#define GX_WGPIPE 0xCC008000u
typedef union {
    u8 u8;
    s8 s8;
    u16 u16;
    s16 s16;
    u32 u32;
    s32 s32;
    f32 f32;
} GXWGPipe;
#if defined(GX_NATIVE_PIPE)
// The host FIFO's write cursor, appended to in place as the host's own
// appends do; null while a display list is recorded, and a store without
// room goes through GXNativePipeSlow (the host's append, which grows it).
typedef struct {
    u8* data;
    u32 size;
    u32 capacity;
} GXNativeCursor;
extern GXNativeCursor* GXNativePipeCursor;
void GXNativePipeSlow(u32 v, int size);
static inline void GXNativePipe(u32 v, int size) {
    GXNativeCursor* c = GXNativePipeCursor;
    const u32 at = c ? __atomic_load_n(&c->size, __ATOMIC_RELAXED) : 0;
    if (!c || c->capacity - at < 4) {
        GXNativePipeSlow(v, size);
        return;
    }
    if (size == 4) {
        const u32 b = __builtin_bswap32(v);
        __builtin_memcpy(c->data + at, &b, 4);
    } else if (size == 2) {
        const u16 b = __builtin_bswap16((u16)v);
        __builtin_memcpy(c->data + at, &b, 2);
    } else {
        c->data[at] = (u8)v;
    }
    __atomic_store_n(&c->size, at + (u32)size, __ATOMIC_RELEASE);
}
#define GX_PIPE_U8(v) GXNativePipe((u8)(v), 1)
#define GX_PIPE_U16(v) GXNativePipe((u16)(v), 2)
#define GX_PIPE_U32(v) GXNativePipe((u32)(v), 4)
#define GX_PIPE_F32(v) GXNativePipe(fbits(v), 4)
#else
#define GXWGFifo (*(volatile GXWGPipe*)GX_WGPIPE)
#define GX_PIPE_U8(v) (GXWGFifo.u8 = (v))
#define GX_PIPE_U16(v) (GXWGFifo.u16 = (v))
#define GX_PIPE_U32(v) (GXWGFifo.u32 = (v))
#define GX_PIPE_F32(v) (GXWGFifo.f32 = (v))
#endif

static inline void GXPosition3f32(f32 x, f32 y, f32 z) {
    GX_PIPE_F32(x);
    GX_PIPE_F32(y);
    GX_PIPE_F32(z);
}
static inline void GXPosition2f32(f32 x, f32 y) {
    GX_PIPE_F32(x);
    GX_PIPE_F32(y);
}
static inline void GXPosition3s16(s16 x, s16 y, s16 z) {
    GX_PIPE_U16(x);
    GX_PIPE_U16(y);
    GX_PIPE_U16(z);
}
static inline void GXPosition2s16(s16 x, s16 y) {
    GX_PIPE_U16(x);
    GX_PIPE_U16(y);
}
static inline void GXPosition1x8(u8 index) { GX_PIPE_U8(index); }
static inline void GXPosition1x16(u16 index) { GX_PIPE_U16(index); }
static inline void GXNormal3f32(f32 x, f32 y, f32 z) {
    GX_PIPE_F32(x);
    GX_PIPE_F32(y);
    GX_PIPE_F32(z);
}
static inline void GXColor4u8(u8 r, u8 g, u8 b, u8 a) {
    GX_PIPE_U8(r);
    GX_PIPE_U8(g);
    GX_PIPE_U8(b);
    GX_PIPE_U8(a);
}
static inline void GXColor3u8(u8 r, u8 g, u8 b) {
    GX_PIPE_U8(r);
    GX_PIPE_U8(g);
    GX_PIPE_U8(b);
}
static inline void GXColor1u32(u32 rgba) { GX_PIPE_U32(rgba); }
static inline void GXColor1u16(u16 packed) { GX_PIPE_U16(packed); }
static inline void GXColor1x8(u8 index) { GX_PIPE_U8(index); }
static inline void GXColor1x16(u16 index) { GX_PIPE_U16(index); }
static inline void GXTexCoord2f32(f32 s, f32 t) {
    GX_PIPE_F32(s);
    GX_PIPE_F32(t);
}
static inline void GXTexCoord2s16(s16 s, s16 t) {
    GX_PIPE_U16(s);
    GX_PIPE_U16(t);
}
static inline void GXTexCoord2u8(u8 s, u8 t) {
    GX_PIPE_U8(s);
    GX_PIPE_U8(t);
}
static inline void GXTexCoord1x8(u8 index) { GX_PIPE_U8(index); }
static inline void GXTexCoord1x16(u16 index) { GX_PIPE_U16(index); }

// The set-up every picture title shares: GX on its FIFO, a 640 x 480 view
// with a projection in pixels (y down, z from -1 near to -100 far), the
// identity position matrix, vertex colours through one channel, one TEV
// stage passing the colour, no texture coordinates, no blending and no depth
// test, and the frame buffer cleared to `clear`. Titles change what they
// need after it.
#define GX_TITLE_WIDTH 640
#define GX_TITLE_HEIGHT 480
void gx_title_setup(GXColor clear);
// Vertices of a position (three floats) and a colour (RGBA8), both direct, in
// vertex format `fmt`: what most picture titles draw.
void gx_title_colour_vertices(u32 fmt);
// Ends a game frame: the display copy, then the frame buffer handed to the
// video interface and a wait for the retrace.
void gx_title_end_frame(void);
// A red, green and blue triangle (0,0)-(10,0)-(0,10) in vertex format 0,
// set up by gx_title_colour_vertices(GX_VTXFMT0).
void gx_title_colour_triangle(void);
// A quad of one opaque colour at depth -20 in vertex format 4, set up by
// gx_title_colour_vertices(GX_VTXFMT4).
void gx_title_colour_rect(f32 x0, f32 y0, f32 x1, f32 y1, u8 r, u8 g, u8 b);
