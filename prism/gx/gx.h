/*
 * Declares a C-linkage drawing API as free functions over plain records that the caller owns.
 * Lights, textures and palettes are filled by their GXInit functions and take effect through a
 * matching GXLoad call, while other state is set directly. A draw is GXBegin, one run of vertex
 * writers per vertex, then GXEnd, with the layout agreed beforehand through the vertex descriptors
 * and formats. The getters answer from the shadow state or from the caller's object, so they do
 * not wait for the command processor. Enumerated values travel as bare integers, so the compiler
 * does not catch swapped arguments.
 */
#pragma once
// The host GX API under the SDK's names (C linkage). Every call becomes
// command-stream bytes in the calling thread's writer (fifo.h): register
// words that several setters share live in the shadow state (api_state.h)
// and go out with the dirty-state flush before the next draw.
#include <cstdint>

extern "C" {

// Opaque to callers: it has no named state, only a fixed size of 128 bytes.
struct GXFifoObj {
    uint8_t pad[128];
};

// Used as an array that ends at an entry whose attr is 0xFF, not by a length.
struct GXVtxDescList {
    uint32_t attr;
    uint32_t type;
};

// Also ended by attr 0xFF. `cnt` is the API's selector and not a number of components; `frac` is
// the count of fraction bits of a fixed-point value.
struct GXVtxAttrFmtList {
    uint32_t attr;
    uint32_t cnt;
    uint32_t type;
    uint8_t frac;
};

// Values are kept as plain host floats and not as register words, so the attenuation and position
// getters return exactly what the fields hold.
struct GXLightObj {
    uint8_t color[4];  // R, G, B, A in memory order
    float a0, a1, a2;  // angle attenuation
    float k0, k1, k2;  // distance attenuation
    float pos[3];
    // GXGetLightDir flips the sign back, so a field of (1, 2, 3) reads as (-1, -2, -3). Code that
    // touches the field directly has to do the same.
    float dir[3];  // stored negated
};

// Holds a texture's register words beside wider host-side fields. The size and format getters
// prefer the host field and fall back to image0 when it is unset, so a change to one of the two
// must take the other into account.
struct GXTexObj_ {
    // Wrap S is in bits 0-1 and wrap T in bits 2-3: a low nibble of 9 means S is 1 and T is 2.
    uint32_t mode0;
    uint32_t mode1;
    // Width minus 1 in bits 0-9, height minus 1 in bits 10-19, format in bits 20-23. A 640x480
    // texture of format 6 is 0x677E7F. All ones means that no size is stored.
    uint32_t image0;
    uint32_t image3;
    uint64_t user_data;
    // An address held as an integer, 64 bits wide so that a host pointer fits; GXGetTexObjData
    // casts it back.
    uint64_t image;
    // 0 means unset, here and in `height`. The ten bits in image0 stop at 1024, which these fields
    // can exceed, but the getters return only the low 16 bits.
    uint32_t width;
    uint32_t height;
    // Unset is 0xFFFFFFFF rather than 0, because 0 is itself a valid format.
    uint32_t format;
    uint32_t tlut_name;
    uint32_t id;
    uint32_t revision;
    uint8_t flags;  // bit 0 mipmap, bit 1 direct colour
};

// The palette counterpart of the texture object: register words beside a 64-bit address and an
// unpacked format. `count` is a number of entries, not bytes.
struct GXTlutObj_ {
    uint32_t tlut;  // bits 10-11 format
    uint32_t load;  // top byte 0x64
    uint16_t count;
    uint64_t data;
    uint32_t format;
    uint32_t id;
    uint32_t revision;
    uint8_t flags;
};

// As parameters, both matrix types decay to a pointer to rows of four floats: the compiler rejects
// a wrong row length but not a wrong number of rows.
typedef float GXMtx34[3][4];
typedef float GXMtx44[4][4];

// ---- init, flush, draw done -------------------------------------------------
GXFifoObj* GXInit(void* base, uint32_t size);
void GXFlush(void);
// By the GX contract this one waits until the commands issued so far are finished, whereas
// GXSetDrawDone only places the marker and returns.
void GXDrawDone(void);
void GXSetDrawDone(void);
// Orders pixel-engine state changes after the draws before them: the host
// processes the stream in order, so only the pending state goes out.
void GXPixModeSync(void);
using GXDrawDoneCallback = void (*)(void);
// By GX convention the result is the callback that was replaced, so a caller can put it back
// afterwards.
GXDrawDoneCallback GXSetDrawDoneCallback(GXDrawDoneCallback cb);

// ---- vertex submission ------------------------------------------------------
void GXBegin(uint8_t primitive, uint8_t vtxfmt, uint16_t count);
// Both `count` and the indices are 16 bits wide, but `index_count` is 32 bits, since a list may
// name the same vertex many times.
void GXBeginIndexed(uint8_t vtxfmt, uint16_t count, const uint16_t* indices, uint32_t index_count);
// This is where a draw is counted and published (publish_after_draw in fifo.h). The vertices
// written since GXBegin must add up to its count, because the decoder finds the next command by
// size alone.
void GXEnd(void);

// The digits and type in a writer's name fix the bytes it contributes, and they must match the
// current descriptor and format. With a 3F32 position and a 4U8 colour a vertex takes 16 bytes, so
// a count of 4 means 64 bytes. One wrong writer shifts everything after it.
void GXWritePosition3F32(float x, float y, float z);
void GXWritePosition3U16(uint16_t x, uint16_t y, uint16_t z);
void GXWritePosition3S16(int16_t x, int16_t y, int16_t z);
void GXWritePosition3U8(uint8_t x, uint8_t y, uint8_t z);
void GXWritePosition3S8(int8_t x, int8_t y, int8_t z);
void GXWritePosition2F32(float x, float y);
void GXWritePosition2U16(uint16_t x, uint16_t y);
void GXWritePosition2S16(int16_t x, int16_t y);
void GXWritePosition2U8(uint8_t x, uint8_t y);
void GXWritePosition2S8(int8_t x, int8_t y);
// Index writers send a position in the array given to GXSetArray, not the data: index 3 with a
// stride of 12 selects byte 36. The 8-bit form reaches no further than entry 255.
void GXWritePositionIndex16(uint16_t index);
void GXWritePositionIndex8(uint8_t index);
void GXWriteNormal3F32(float x, float y, float z);
void GXWriteNormal3S16(int16_t x, int16_t y, int16_t z);
void GXWriteNormal3S8(int8_t x, int8_t y, int8_t z);
void GXWriteNormalIndex16(uint16_t index);
void GXWriteNormalIndex8(uint8_t index);
void GXWriteColor4F32(float r, float g, float b, float a);
void GXWriteColor4U8(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
void GXWriteColor3U8(uint8_t r, uint8_t g, uint8_t b);
void GXWriteColor1U32(uint32_t rgba);
// The 16 bits carry no hint of their layout; the colour type in the vertex format decides how they
// are split into channels.
void GXWriteColor1U16(uint16_t packed);
void GXWriteColorIndex8(uint8_t index);
void GXWriteTexCoord2F32(float s, float t);
// Integer coordinates are fixed point, scaled by the format's `frac`: 384 with 8 fraction bits is
// 1.5.
void GXWriteTexCoord2U16(uint16_t s, uint16_t t);
void GXWriteTexCoord2S16(int16_t s, int16_t t);
void GXWriteTexCoord2U8(uint8_t s, uint8_t t);
void GXWriteTexCoord2S8(int8_t s, int8_t t);
void GXWriteTexCoord1F32(float s);
void GXWriteTexCoord1U16(uint16_t s);
void GXWriteTexCoord1S16(int16_t s);
void GXWriteTexCoord1U8(uint8_t s);
void GXWriteTexCoord1S8(int8_t s);
void GXWriteTexCoordIndex16(uint16_t index);
// Matrix indices come before the position in a vertex, so write them first.
void GXWriteMatrixIndex8(uint8_t index);
void GXWriteF32x3(float a, float b, float c);
void GXWriteF32x4(float a, float b, float c, float d);

// ---- display lists ------------------------------------------------------------
// A null buffer records nothing: the commands up to GXEndDisplayList are
// dropped and the list's size is 0.
void* GXBeginDisplayList(void* buffer, uint32_t capacity);
// Returns the size to pass to GXCallDisplayList. Recordings are padded to a multiple of 32
// (fifo.h), so 70 bytes become 96; in a buffer of 80 the padding does not fit and the result is 0.
uint32_t GXEndDisplayList(void);
void GXCallDisplayList(const void* list, uint32_t size);

// ---- vertex descriptors, formats, arrays, texgen -----------------------------
void GXSetVtxDesc(uint32_t attr, uint32_t type);
void GXSetVtxDescv(const GXVtxDescList* list);
// Descriptors persist between draws. Without a clear, an attribute that the new layout does not
// mention stays in the vertex and misaligns the rest.
void GXClearVtxDesc(void);
// Describes how an attribute is encoded in one of eight formats, picked per draw by GXBegin.
// Whether the attribute is present at all is up to GXSetVtxDesc.
void GXSetVtxAttrFmt(uint32_t vtxfmt, uint32_t attr, uint32_t cnt, uint32_t type, uint8_t frac);
void GXSetVtxAttrFmtv(uint32_t vtxfmt, const GXVtxAttrFmtList* list);
// The stream carries the pointer, not the data, so the array must stay alive and unchanged until
// the draws using it are processed. Once a guest window is set, it must also lie in that window or
// in a registered host range (guest_window.h).
void GXSetArray(uint32_t attr, const void* data, uint32_t size, uint8_t stride);
void GXInvalidateVtxCache(void);
void GXSetTexCoordGen2(uint32_t coord, uint32_t type, uint32_t src, uint32_t mtx, uint8_t normalize, uint32_t post_mtx);
void GXSetNumTexGens(uint32_t count);
// The width counts sixths of a pixel: 6 is one pixel, and the 8-bit limit of 255 is 42.5.
void GXSetLineWidth(uint8_t width, uint32_t tex_offsets);
void GXSetPointSize(uint8_t size, uint32_t tex_offsets);
void GXEnableTexOffsets(uint32_t coord, uint8_t line, uint8_t point);

// ---- shapes -------------------------------------------------------------------
void GXDrawCylinder(uint8_t sides);
void GXDrawCube(void);
void GXDrawSphere1(uint8_t depth);

// ---- lights and channels ------------------------------------------------------
void GXInitLightAttn(GXLightObj* light, float a0, float a1, float a2, float k0, float k1, float k2);
void GXInitLightAttnA(GXLightObj* light, float a0, float a1, float a2);
void GXInitLightAttnK(GXLightObj* light, float k0, float k1, float k2);
// Derives the angle coefficients a0 to a2, so it replaces what GXInitLightAttnA set;
// GXInitLightDistAttn does the same for k0 to k2.
void GXInitLightSpot(GXLightObj* light, float cutoff, uint32_t spot_fn);
void GXInitLightDistAttn(GXLightObj* light, float ref_distance, float ref_brightness, uint32_t dist_fn);
void GXInitLightPos(GXLightObj* light, float x, float y, float z);
void GXInitLightDir(GXLightObj* light, float x, float y, float z);
// A specular light uses both vectors of the object, the position as well as the direction, so a
// later GXInitLightPos or GXInitLightDir would undo it.
void GXInitSpecularDir(GXLightObj* light, float x, float y, float z);
void GXInitSpecularDirHA(GXLightObj* light, float x, float y, float z, float hx, float hy, float hz);
void GXInitLightColor(GXLightObj* light, uint32_t rgba);
// `light_id` is a single bit and not an ordinal: light 3 is 8, the same bit that selects it in the
// `light_mask` of GXSetChanCtrl.
void GXLoadLightObjImm(const GXLightObj* light, uint32_t light_id);
void GXSetChanAmbColor(uint32_t channel, uint32_t rgba);
void GXSetChanMatColor(uint32_t channel, uint32_t rgba);
void GXSetNumChans(uint8_t count);
void GXSetChanCtrl(uint32_t channel, uint8_t enable, uint32_t amb_src, uint32_t mat_src, uint32_t light_mask,
                   uint32_t diff_fn, uint32_t attn_fn);

// ---- matrices, projection, viewport -----------------------------------------
void GXSetProjection(const float m[4][4], uint32_t type);
// Takes the seven floats that GXGetProjectionv writes, so a projection can be saved and restored
// with the pair.
void GXSetProjectionv(const float v[7]);
// Matrix ids are row addresses. A position matrix fills three rows, so consecutive matrices have
// ids 0, 3, 6 and so on.
void GXLoadPosMtxImm(const float m[3][4], uint32_t id);
void GXLoadPosMtxIndx(uint16_t index, uint32_t id);
void GXLoadNrmMtxImm(const float m[3][4], uint32_t id);
void GXSetCurrentMtx(uint32_t id);
void GXLoadTexMtxImm(const float* m, uint32_t id, uint32_t type);
void GXSetViewport(float left, float top, float width, float height, float near, float far);
void GXSetViewportJitter(float left, float top, float width, float height, float near, float far, uint32_t field);
// `projection` and `viewport` are the seven-float and six-float arrays of GXGetProjectionv and
// GXGetViewportv, not matrices.
void GXProject(float x, float y, float z, const float mtx[3][4], const float* projection, const float* viewport,
               float* sx, float* sy, float* sz);

// ---- TEV and indirect -----------------------------------------------------------
void GXSetTevColorIn(uint32_t stage, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void GXSetTevAlphaIn(uint32_t stage, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void GXSetTevColorOp(uint32_t stage, uint32_t op, uint32_t bias, uint32_t scale, uint8_t clamp, uint32_t out);
void GXSetTevAlphaOp(uint32_t stage, uint32_t op, uint32_t bias, uint32_t scale, uint8_t clamp, uint32_t out);
void GXSetTevColor(uint32_t id, uint32_t rgba);
// Accepts -1024 to 1023 per channel, beyond the 0 to 255 that the packed form can express.
void GXSetTevColorS10(uint32_t id, int16_t r, int16_t g, int16_t b, int16_t a);
void GXSetTevKColor(uint32_t id, uint32_t rgba);
void GXSetTevKColorSel(uint32_t stage, uint32_t sel);
void GXSetTevKAlphaSel(uint32_t stage, uint32_t sel);
void GXSetTevSwapMode(uint32_t stage, uint32_t ras_sel, uint32_t tex_sel);
void GXSetTevSwapModeTable(uint32_t table, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha);
// Keeps a pixel when the two comparisons, joined by `op`, hold. Greater than 100 AND less than 200
// keeps alpha 101 to 199.
void GXSetAlphaCompare(uint32_t comp0, uint8_t ref0, uint32_t op, uint32_t comp1, uint8_t ref1);
void GXSetZTexture(uint32_t op, uint32_t format, uint32_t bias);
void GXSetTevOrder(uint32_t stage, uint32_t coord, uint32_t map, uint32_t channel);
void GXSetNumTevStages(uint8_t count);
void GXSetTevOp(uint32_t stage, uint32_t mode);
void GXSetNumIndStages(uint8_t count);
void GXSetIndTexOrder(uint32_t ind_stage, uint32_t coord, uint32_t map);
void GXSetIndTexCoordScale(uint32_t ind_stage, uint32_t scale_s, uint32_t scale_t);
// Each element is multiplied by 2 to the power `scale_exp`: 0.5 with exponent 3 acts as 4.
void GXSetIndTexMtx(uint32_t id, const float m[2][3], int8_t scale_exp);
void GXSetTevIndirect(uint32_t stage, uint32_t ind_stage, uint32_t format, uint32_t bias, uint32_t matrix,
                      uint32_t wrap_s, uint32_t wrap_t, uint8_t add_prev, uint8_t utc_lod, uint32_t alpha);
// Indirect settings stay with a stage until changed, so a stage that goes back to plain texturing
// needs this call.
void GXSetTevDirect(uint32_t stage);
void GXSetTevIndWarp(uint32_t stage, uint32_t ind_stage, uint8_t signed_offsets, uint8_t replace, uint32_t matrix);
void GXSetTevIndRepeat(uint32_t stage);
void GXSetTevIndBumpXYZ(uint32_t stage, uint32_t ind_stage, uint32_t matrix);
void GXSetTevIndBumpST(uint32_t stage, uint32_t ind_stage, uint32_t matrix);
void GXSetTevIndTile(uint32_t stage, uint32_t ind_stage, uint16_t tile_s, uint16_t tile_t, uint16_t spacing_s,
                     uint16_t spacing_t, uint32_t format, uint32_t matrix, uint32_t bias, uint32_t alpha);

// ---- fog, blending, depth, pixel engine -------------------------------------
void GXSetBlendMode(uint32_t type, uint32_t src, uint32_t dst, uint32_t logic_op);
void GXSetColorUpdate(uint8_t enable);
void GXSetAlphaUpdate(uint8_t enable);
void GXSetDither(uint8_t enable);
void GXSetDstAlpha(uint8_t enable, uint8_t alpha);
void GXSetZMode(uint8_t compare, uint32_t func, uint8_t update);
// With the depth test before texturing, a pixel that alpha compare later rejects has already
// updated depth; cut-out textures therefore need 0.
void GXSetZCompLoc(uint8_t before_tex);
void GXSetPixelFmt(uint32_t pixel_fmt, uint32_t z_fmt);
void GXSetScissor(uint32_t left, uint32_t top, uint32_t width, uint32_t height);
void GXSetCullMode(uint32_t mode);
void GXSetClipMode(uint32_t mode);
void GXSetCoPlanar(uint8_t enable);
void GXSetFieldMask(uint8_t odd, uint8_t even);
void GXSetFieldMode(uint8_t field_mode, uint8_t half_aspect);
void GXSetFogColor(uint32_t rgba);
// `near` and `far` must be those of the projection in use, since fog recovers eye distance from
// the depth value.
void GXSetFog(uint32_t type, float start, float end, float near, float far, uint32_t rgba);
void GXSetFogRangeAdj(uint8_t enable, uint16_t center, const uint16_t* table);

// ---- texture and palette objects ----------------------------------------------
void GXInitTexObj(GXTexObj_* obj, void* image, uint16_t width, uint16_t height, uint32_t format, uint32_t wrap_s,
                  uint32_t wrap_t, uint8_t mipmap);
// `tlut_name` refers to a palette slot, not to a palette object: GXLoadTlut has to fill that slot
// before the draw.
void GXInitTexObjCI(GXTexObj_* obj, void* image, uint16_t width, uint16_t height, uint32_t format, uint32_t wrap_s,
                    uint32_t wrap_t, uint8_t mipmap, uint32_t tlut_name);
void GXInitTexObjLOD(GXTexObj_* obj, uint32_t min_filter, uint32_t mag_filter, float min_lod, float max_lod,
                     float lod_bias, uint8_t bias_clamp, uint8_t do_edge_lod, uint32_t max_aniso);
void GXInitTexObjData(GXTexObj_* obj, void* image);
void GXInitTexObjWrapMode(GXTexObj_* obj, uint32_t wrap_s, uint32_t wrap_t);
void GXInitTexObjTlut(GXTexObj_* obj, uint32_t tlut_name);
void GXInitTexObjFilter(GXTexObj_* obj, uint32_t min_filter, uint32_t mag_filter);
void GXInitTexObjMaxLOD(GXTexObj_* obj, float max_lod);
void GXInitTexObjMinLOD(GXTexObj_* obj, float min_lod);
void GXInitTexObjLODBias(GXTexObj_* obj, float bias);
void GXInitTexObjBiasClamp(GXTexObj_* obj, uint8_t clamp);
void GXInitTexObjEdgeLOD(GXTexObj_* obj, uint8_t edge_lod);
void GXInitTexObjMaxAniso(GXTexObj_* obj, uint32_t max_aniso);
void GXInitTexObjUserData(GXTexObj_* obj, void* user);
void* GXGetTexObjUserData(const GXTexObj_* obj);
void GXLoadTexObj(GXTexObj_* obj, uint32_t map);
void GXInitTlutObj(GXTlutObj_* obj, void* palette, uint32_t format, uint16_t count);
void GXInitTlutObjData(GXTlutObj_* obj, void* palette);
void GXLoadTlut(GXTlutObj_* obj, uint32_t name);
// Sizes are rounded up to whole tiles. A 5x5 texture in a 32-bit format with 4x4 tiles takes four
// tiles of 64 bytes, 256 in all.
uint32_t GXGetTexBufferSize(uint16_t width, uint16_t height, uint32_t format, uint8_t mipmap, uint8_t max_lod);
void GXSetTexCoordScaleManually(uint32_t coord, uint8_t enable, uint16_t s, uint16_t t);
void GXSetTexCoordCylWrap(uint32_t coord, uint8_t s, uint8_t t);
void GXSetTexCoordBias(uint32_t coord, uint8_t s, uint8_t t);
// Needed after texture memory is rewritten in place, as the address alone does not show that the
// texels changed.
void GXInvalidateTexAll(void);

// ---- getters --------------------------------------------------------------------
void GXGetVtxDesc(uint32_t attr, uint32_t* type);
void GXGetVtxDescv(GXVtxDescList* list);
// The getters with output pointers write through every one of them without a null check, so pass a
// valid address even for a value you do not need.
void GXGetVtxAttrFmt(uint32_t vtxfmt, uint32_t attr, uint32_t* cnt, uint32_t* type, uint8_t* frac);
void GXGetVtxAttrFmtv(uint32_t vtxfmt, GXVtxAttrFmtList* list);
void GXGetLineWidth(uint8_t* width, uint32_t* tex_offsets);
void GXGetPointSize(uint8_t* size, uint32_t* tex_offsets);
void GXGetViewportv(float* v);
void GXGetProjectionv(float* v);
void GXGetScissor(uint32_t* left, uint32_t* top, uint32_t* width, uint32_t* height);
void GXGetCullMode(uint32_t* mode);
void GXGetLightAttnA(const GXLightObj* light, float* a0, float* a1, float* a2);
void GXGetLightAttnK(const GXLightObj* light, float* k0, float* k1, float* k2);
void GXGetLightPos(const GXLightObj* light, float* x, float* y, float* z);
void GXGetLightDir(const GXLightObj* light, float* x, float* y, float* z);
void GXGetLightColor(const GXLightObj* light, uint32_t* rgba);
void* GXGetTexObjData(const GXTexObj_* obj);
uint16_t GXGetTexObjWidth(const GXTexObj_* obj);
uint16_t GXGetTexObjHeight(const GXTexObj_* obj);
uint32_t GXGetTexObjFmt(const GXTexObj_* obj);
uint32_t GXGetTexObjWrapS(const GXTexObj_* obj);
uint32_t GXGetTexObjWrapT(const GXTexObj_* obj);
uint8_t GXGetTexObjMipMap(const GXTexObj_* obj);
uint32_t GXGetTexObjTlut(const GXTexObj_* obj);

}  // extern "C"
