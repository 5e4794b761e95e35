// The SDK's GX calls as the frame benchmark's native build makes them: each
// takes the SDK's arguments and calls the host GX API, as a port's own code
// would; the pipe writers append to the host FIFO.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "prism/gx/fifo.h"
#include "prism/gx/gx.h"
#include "prism/gx/tex_copy.h"

namespace {

// The SDK's types, as the title's C declares them.
struct SdkColor {
    uint8_t r, g, b, a;
};
struct SdkTexObj {
    uint32_t words[8];
};

// Red goes in the top byte: {16, 16, 32, 255} becomes 0x101020FF. The casts come before the shifts
// because a promoted int would overflow for a red of 128 or more.
uint32_t rgba(SdkColor c) { return uint32_t(c.r) << 24 | uint32_t(c.g) << 16 | uint32_t(c.b) << 8 | c.a; }

// The host object behind a title's 32-byte one: its pointer in the first
// words.
GXTexObj_* hostTexture(SdkTexObj* obj, bool make) {
    GXTexObj_* host = nullptr;
    // memcpy is used because the words are only guaranteed four-byte alignment and are not of
    // pointer type. The title's object must start zeroed, as its static ones do, since any
    // non-zero value here is taken as a host pointer.
    std::memcpy(&host, obj->words, sizeof host);
    if (!host && make) {
        // Made once per title object: a later init finds the stored pointer and reuses the same
        // host texture. Nothing in this file deletes it, and a byte copy of the title's object
        // would share it.
        host = new GXTexObj_{};
        std::memcpy(obj->words, &host, sizeof host);
    }
    return host;
}

// The title's view of the host FIFO's write cursor (gx.h).
struct NativeCursor {
    uint8_t* data;
    uint32_t size;
    uint32_t capacity;
};
// The title's C sees the cursor only through NativeCursor's layout. If the FIFO's own struct
// changes size or moves these fields, the build stops here instead of the writers storing to the
// wrong places.
static_assert(sizeof(prism::gx::fifo::WriteCursor) == sizeof(NativeCursor) &&
                  offsetof(prism::gx::fifo::WriteCursor, size) == offsetof(NativeCursor, size) &&
                  offsetof(prism::gx::fifo::WriteCursor, capacity) == offsetof(NativeCursor, capacity),
              "the title's pipe writers append through the FIFO's own cursor");

NativeCursor* fifoCursor() {
    // Binding to a WriteCursor reference first gives the cast the address of the cursor itself,
    // the type whose layout was checked above.
    prism::gx::fifo::WriteCursor& cursor = prism::gx::fifo::state();
    return reinterpret_cast<NativeCursor*>(&cursor);
}

}  // namespace

extern "C" {

// Set by GXInit: the FIFO's state is another file's static.
NativeCursor* GXNativePipeCursor = nullptr;

void GXNativePipeSlow(uint32_t v, int size) {
    // Any size other than 4 or 2 is written as one byte, and the narrower cases keep only the low
    // bits of v.
    if (size == 4) {
        prism::gx::fifo::append_u32(v);
    } else if (size == 2) {
        prism::gx::fifo::append_u16(static_cast<uint16_t>(v));
    } else {
        prism::gx::fifo::append_u8(static_cast<uint8_t>(v));
    }
}

GXFifoObj* sdk_GXInit(void* base, uint32_t size) {
    GXFifoObj* fifo = GXInit(base, size);
    // Until this line runs the pointer is null, the same state that sdk_GXBeginDisplayList sets up
    // while a list is recorded.
    GXNativePipeCursor = fifoCursor();
    return fifo;
}
// The wrappers from here on call the host functions by their plain names, so native_sdk.h must not
// be included in this file: its macros would turn each body into a call to itself.
void sdk_GXFlush(void) { GXFlush(); }
void sdk_GXDrawDone(void) { GXDrawDone(); }
void sdk_GXInvalidateVtxCache(void) { GXInvalidateVtxCache(); }
void sdk_GXInvalidateTexAll(void) { GXInvalidateTexAll(); }
void sdk_GXClearVtxDesc(void) { GXClearVtxDesc(); }
void sdk_GXSetVtxDesc(uint32_t attr, uint32_t type) { GXSetVtxDesc(attr, type); }
void sdk_GXSetVtxAttrFmt(uint32_t fmt, uint32_t attr, uint32_t cnt, uint32_t type, uint8_t frac) {
    GXSetVtxAttrFmt(fmt, attr, cnt, type, frac);
}
// The host call has one more parameter than the SDK's, between base and stride; the title has no
// value for it, so 0 is passed.
void sdk_GXSetArray(uint32_t attr, const void* base, uint8_t stride) { GXSetArray(attr, base, 0, stride); }
void sdk_GXBegin(uint32_t prim, uint32_t fmt, uint16_t n) {
    // The SDK's 32-bit enums are narrowed to the bytes the host takes, so only values up to 255
    // survive.
    GXBegin(static_cast<uint8_t>(prim), static_cast<uint8_t>(fmt), n);
}
void sdk_GXEnd(void) { GXEnd(); }
void sdk_GXSetProjection(const float m[4][4], uint32_t type) { GXSetProjection(m, type); }
void sdk_GXLoadPosMtxImm(const float m[3][4], uint32_t id) { GXLoadPosMtxImm(m, id); }
void sdk_GXSetCurrentMtx(uint32_t id) { GXSetCurrentMtx(id); }
void sdk_GXSetViewport(float l, float t, float w, float h, float n, float f) { GXSetViewport(l, t, w, h, n, f); }
void sdk_GXSetScissor(uint32_t l, uint32_t t, uint32_t w, uint32_t h) { GXSetScissor(l, t, w, h); }
void sdk_GXSetCullMode(uint32_t mode) { GXSetCullMode(mode); }
void sdk_GXSetNumChans(uint8_t n) { GXSetNumChans(n); }
void sdk_GXSetChanCtrl(uint32_t chan, uint8_t enable, uint32_t amb, uint32_t mat, uint32_t lights, uint32_t diff,
                       uint32_t attn) {
    GXSetChanCtrl(chan, enable, amb, mat, lights, diff, attn);
}
void sdk_GXSetNumTexGens(uint8_t n) { GXSetNumTexGens(n); }
void sdk_GXSetTexCoordGen2(uint32_t dst, uint32_t func, uint32_t src, uint32_t mtx, uint8_t normalize, uint32_t post) {
    GXSetTexCoordGen2(dst, func, src, mtx, normalize, post);
}
void sdk_GXInitTexObj(SdkTexObj* obj, void* image, uint16_t w, uint16_t h, uint32_t format, uint32_t wrap_s,
                      uint32_t wrap_t, uint8_t mipmap) {
    // This is the one place that creates the host object, so a title must init a texture before
    // loading it.
    GXInitTexObj(hostTexture(obj, true), image, w, h, format, wrap_s, wrap_t, mipmap);
}
void sdk_GXLoadTexObj(SdkTexObj* obj, uint32_t map) {
    // An object whose words are still zero has no host texture, and the load is then skipped.
    if (GXTexObj_* host = hostTexture(obj, false)) GXLoadTexObj(host, map);
}
void sdk_GXSetNumTevStages(uint8_t n) { GXSetNumTevStages(n); }
void sdk_GXSetTevOp(uint32_t stage, uint32_t mode) { GXSetTevOp(stage, mode); }
void sdk_GXSetTevOrder(uint32_t stage, uint32_t coord, uint32_t map, uint32_t color) {
    GXSetTevOrder(stage, coord, map, color);
}
// The host takes this colour as one packed word, whereas sdk_GXSetCopyClear needs a GXColor built
// field by field.
void sdk_GXSetTevColor(uint32_t reg, SdkColor c) { GXSetTevColor(reg, rgba(c)); }
void sdk_GXSetBlendMode(uint32_t type, uint32_t src, uint32_t dst, uint32_t op) { GXSetBlendMode(type, src, dst, op); }
void sdk_GXSetZMode(uint8_t compare, uint32_t func, uint8_t update) { GXSetZMode(compare, func, update); }
void sdk_GXSetColorUpdate(uint8_t on) { GXSetColorUpdate(on); }
void sdk_GXSetAlphaUpdate(uint8_t on) { GXSetAlphaUpdate(on); }
// A list's vertices go to the list: the pipe writers take the host's append
// meanwhile.
void sdk_GXBeginDisplayList(void* list, uint32_t size) {
    // Every begin must be paired with sdk_GXEndDisplayList, as the pointer stays null until then.
    GXNativePipeCursor = nullptr;
    GXBeginDisplayList(list, size);
}
uint32_t sdk_GXEndDisplayList(void) {
    // The list is closed before the cursor returns, so no direct write can land while the host is
    // still recording. The title keeps the returned size and hands it back to
    // sdk_GXCallDisplayList.
    const uint32_t n = GXEndDisplayList();
    GXNativePipeCursor = fifoCursor();
    return n;
}
void sdk_GXCallDisplayList(const void* list, uint32_t n) { GXCallDisplayList(list, n); }
void sdk_GXSetCopyClear(SdkColor c, uint32_t z) { GXSetCopyClear(GXColor{c.r, c.g, c.b, c.a}, z); }
void sdk_GXSetDispCopySrc(uint16_t l, uint16_t t, uint16_t w, uint16_t h) { GXSetDispCopySrc(l, t, w, h); }
void sdk_GXSetDispCopyDst(uint16_t w, uint16_t h) { GXSetDispCopyDst(w, h); }
uint32_t sdk_GXSetDispCopyYScale(float scale) { return GXSetDispCopyYScale(scale); }
void sdk_GXSetDispCopyGamma(uint32_t gamma) { GXSetDispCopyGamma(gamma); }
void sdk_GXCopyDisp(void* dest, uint8_t clear) { GXCopyDisp(dest, clear); }

}  // extern "C"
