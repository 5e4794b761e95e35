// A heavy game frame written the way a game's renderer is: the second frame
// benchmark (tools/bench_frame.sh), beside bench/frame.
//
// - The pipe pointer lives in a global and in a field of the renderer's
//   state, loaded where it is used, and every attribute goes through a vertex
//   helper of its own that the compiler does not inline.
// - Objects sit in a linked list in shuffled order and are updated and drawn
//   through function pointers, each with its own setters and matrix load.
// - Skinned objects: a bone chain animated each frame and every vertex
//   skinned by up to four bones and lit before it is sent (anim.c).
// - Indexed objects switch their arrays (GXSetArray) before each draw.
// - Props are display lists built once and called every frame.
// - A few thousand particles take a physics step and are drawn as quads.
// - The bone chains of every fourth skinned object come from the paired-single
//   matrix library (psmtx.S) on the console build and from its C twin
//   (psmtx_native.c, the same roundings) on the host's.
//
// Built for the console (recompiled) with float contraction off, so that the
// native build for the host sends the same FIFO bytes (tests/titles/anim
// checks the same code with contraction on against qemu-ppc).
#include "../../anim/anim.h"
#include "gx.h"
#include "psmtx.h"

#define SKINNED 96
#define SKIN_VERTS 96
#define BONES 8
#define INDEXED 96
#define MESHES 4
#define MESH_VERTS 64
#define MESH_INDICES 180
#define PROPS 48
#define LISTS 3
#define PARTICLES 3000

// ---- the pipe, as the renderer reaches it --------------------------------------------------

#if defined(GX_NATIVE_PIPE)
// The host build appends to the host FIFO; the pointer is only carried.
typedef void* PipePtr;
#define PIPE_ADDRESS ((PipePtr)0)
#define PIPE_F32(p, v) ((void)(p), GX_PIPE_F32(v))
#define PIPE_U32(p, v) ((void)(p), GX_PIPE_U32(v))
#define PIPE_U16(p, v) ((void)(p), GX_PIPE_U16(v))
#define PIPE_U8(p, v) ((void)(p), GX_PIPE_U8(v))
#else
typedef volatile GXWGPipe* PipePtr;
#define PIPE_ADDRESS ((PipePtr)GX_WGPIPE)
#define PIPE_F32(p, v) ((p)->f32 = (v))
#define PIPE_U32(p, v) ((p)->u32 = (v))
#define PIPE_U16(p, v) ((p)->u16 = (v))
#define PIPE_U8(p, v) ((p)->u8 = (v))
#endif

// The pipe in a global (a small-data word, reached through r13) and in the
// renderer's state (a structure too large for small data).
PipePtr gPipe;
typedef struct {
    PipePtr pipe;
    u32 frame;
    u32 drawn;
    u32 vertexFormat;
    GXColor ambient;
    f32 time;
} Renderer;
Renderer gRender;

#define NOINLINE __attribute__((noinline))
NOINLINE void vtxPos3f(f32 x, f32 y, f32 z) {
    const PipePtr p = gPipe;
    PIPE_F32(p, x);
    PIPE_F32(p, y);
    PIPE_F32(p, z);
}
NOINLINE void vtxClr(u32 rgba) { PIPE_U32(gRender.pipe, rgba); }
NOINLINE void vtxTex2f(f32 s, f32 t) {
    const PipePtr p = gRender.pipe;
    PIPE_F32(p, s);
    PIPE_F32(p, t);
}
NOINLINE void vtxIdx16(u16 i) { PIPE_U16(gPipe, i); }
NOINLINE void vtxIdx8(u8 i) { PIPE_U8(gPipe, i); }

// ---- the scene --------------------------------------------------------------------------------

typedef struct Object Object;
struct Object {
    Object* next;
    void (*update)(Object*, f32);
    void (*draw)(Object*);
    f32 x, y, angle, spin, scale;
    Mtx34 mtx;
    GXColor tint;
    u32 index;
    Mtx34* bones;         // skinned
    const u8* positions;  // indexed: big-endian s16 triples
    const u8* colours;    // indexed: RGBA8
    const u16* indices;
};

static Object sObjects[SKINNED + INDEXED + PROPS];
static Object* sList;
static SkinVert sSkin[SKIN_VERTS];
static Mtx34 sBones[SKINNED][BONES];
static u8 sMeshPos[MESHES][MESH_VERTS * 6] __attribute__((aligned(32)));
static u8 sMeshColour[MESHES][MESH_VERTS * 4] __attribute__((aligned(32)));
static u16 sMeshIndex[MESHES][MESH_INDICES];
static u8 sLists[LISTS][1024] __attribute__((aligned(32)));
static u32 sListSize[LISTS];
static Particle sParticles[PARTICLES];
static f32 sParticlePos[PARTICLES][3];
static f32 sParticleView[PARTICLES][3];
static u32 sSeed = 12345;

static u32 nextRandom(void) {
    sSeed = sSeed * 1103515245u + 12345u;
    return sSeed >> 8;
}

static void put16(u8* p, u32 v) {
    p[0] = (u8)(v >> 8);
    p[1] = (u8)v;
}

static void spinUpdate(Object* o, f32 dt) {
    o->angle += o->spin * dt;
    mtxRotZ(&o->mtx, o->angle, o->scale, o->x, o->y, -30.0f);
}
static void swayUpdate(Object* o, f32 dt) {
    o->angle += dt;
    mtxRotZ(&o->mtx, 0.3f * animSin(o->angle * 2.0f), o->scale, o->x, o->y + 8.0f * animSin(o->angle), -25.0f);
}
// animateBones with the paired-single library's products.
static void psAnimateBones(Mtx34* bones, u32 n, const Mtx34* root, f32 t) {
    bones[0] = *root;
    for (u32 i = 1; i < n; ++i) {
        Mtx34 local;
        mtxRotZ(&local, 0.35f * animSin(t * 1.7f + (f32)i * 0.9f), 1.0f, 9.0f, 0.0f, 0.0f);
        psMtxConcat(&bones[i - 1], &local, &bones[i]);
    }
}

static void skinUpdate(Object* o, f32 dt) {
    o->angle += o->spin * dt;
    Mtx34 root;
    mtxRotZ(&root, 0.2f * animSin(o->angle), 1.0f, 0.0f, 0.0f, 0.0f);
    if (o->index % 4 == 0) psAnimateBones(o->bones, BONES, &root, o->angle);
    else animateBones(o->bones, BONES, &root, o->angle);
    mtxRotZ(&o->mtx, 0.0f, o->scale, o->x, o->y, -20.0f);
}

static void objectSetters(const Object* o) {
    GXLoadPosMtxImm(o->mtx.m, GX_PNMTX0);
    GXSetTevColor(GX_TEVREG0, o->tint);
    if ((o->index & 7) == 0)
        GXSetBlendMode(o->index & 8 ? GX_BM_BLEND : GX_BM_NONE, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
}

static void useFormat(u32 fmt) {
    if (gRender.vertexFormat == fmt) return;
    gRender.vertexFormat = fmt;
    GXClearVtxDesc();
    if (fmt == GX_VTXFMT1) {  // indexed position and colour
        GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
        GXSetVtxDesc(GX_VA_CLR0, GX_INDEX8);
    } else {
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
        if (fmt == GX_VTXFMT2) GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    }
}

static void skinDraw(Object* o) {
    objectSetters(o);
    useFormat(GX_VTXFMT2);
    GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT2, SKIN_VERTS);
    for (u32 i = 0; i < SKIN_VERTS; ++i) {
        const SkinVert* v = &sSkin[i];
        f32 out[6];
        skinVertex(v, o->bones, out);
        vtxPos3f(out[0], out[1], out[2]);
        vtxClr(shade(&out[3], v->color));
        vtxTex2f(v->uv[0], v->uv[1]);
    }
    GXEnd();
    gRender.drawn += SKIN_VERTS;
}

static void indexedDraw(Object* o) {
    objectSetters(o);
    useFormat(GX_VTXFMT1);
    GXSetArray(GX_VA_POS, o->positions, 6);
    GXSetArray(GX_VA_CLR0, o->colours, 4);
    GXBegin(GX_TRIANGLES, GX_VTXFMT1, MESH_INDICES);
    const u16* idx = o->indices;
    for (u32 i = 0; i < MESH_INDICES; ++i) {
        vtxIdx16(idx[i]);
        vtxIdx8((u8)(idx[i] ^ o->index));
    }
    GXEnd();
    gRender.drawn += MESH_INDICES;
}

static void propDraw(Object* o) {
    objectSetters(o);
    useFormat(GX_VTXFMT0);
    GXCallDisplayList(sLists[o->index % LISTS], sListSize[o->index % LISTS]);
}

// The particles through the camera's sway (the paired-single library's
// vector loop), then four vertices each.
static void drawParticles(void) {
    static const f32 identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    Mtx34 sway;
    mtxRotZ(&sway, 0.02f * animSin(gRender.time * 3.0f), 1.0f, 4.0f * animSin(gRender.time), 0.0f, 0.0f);
    for (u32 i = 0; i < PARTICLES; ++i) {
        sParticlePos[i][0] = sParticles[i].pos[0];
        sParticlePos[i][1] = sParticles[i].pos[1];
        sParticlePos[i][2] = sParticles[i].pos[2];
    }
    psMtxMultVecArray(&sway, sParticlePos[0], sParticleView[0], PARTICLES);
    GXLoadPosMtxImm(identity, GX_PNMTX0);
    useFormat(GX_VTXFMT0);
    GXBegin(GX_QUADS, GX_VTXFMT0, PARTICLES * 4);
    for (u32 i = 0; i < PARTICLES; ++i) {
        const f32* v = sParticleView[i];
        const u32 colour = sParticles[i].color;
        const f32 s = 1.0f + sParticles[i].life;
        vtxPos3f(v[0] - s, v[1] - s, v[2]);
        vtxClr(colour);
        vtxPos3f(v[0] + s, v[1] - s, v[2]);
        vtxClr(colour);
        vtxPos3f(v[0] + s, v[1] + s, v[2]);
        vtxClr(colour);
        vtxPos3f(v[0] - s, v[1] + s, v[2]);
        vtxClr(colour);
    }
    GXEnd();
    gRender.drawn += PARTICLES * 4;
}

// ---- set-up ------------------------------------------------------------------------------------

static void makeMeshes(void) {
    for (u32 m = 0; m < MESHES; ++m) {
        for (u32 i = 0; i < MESH_VERTS; ++i) {
            const f32 a = (f32)i * (6.28318531f / MESH_VERTS);
            const f32 r = (i & 1) ? 12.0f : 20.0f + (f32)(m * 3);
            put16(&sMeshPos[m][i * 6], (u32)(s32)(r * animCos(a)) & 0xFFFFu);
            put16(&sMeshPos[m][i * 6 + 2], (u32)(s32)(r * animSin(a)) & 0xFFFFu);
            put16(&sMeshPos[m][i * 6 + 4], 0);
            sMeshColour[m][i * 4] = (u8)(40 + i * 3);
            sMeshColour[m][i * 4 + 1] = (u8)(200 - m * 40);
            sMeshColour[m][i * 4 + 2] = (u8)(i * 7);
            sMeshColour[m][i * 4 + 3] = 255;
        }
        for (u32 t = 0; t < MESH_INDICES / 3; ++t) {
            sMeshIndex[m][t * 3] = (u16)(t % MESH_VERTS);
            sMeshIndex[m][t * 3 + 1] = (u16)((t + 1 + m) % MESH_VERTS);
            sMeshIndex[m][t * 3 + 2] = (u16)((t * 7 + 3) % MESH_VERTS);
        }
    }
}

static void recordLists(void) {
    for (u32 l = 0; l < LISTS; ++l) {
        GXBeginDisplayList(sLists[l], sizeof sLists[l]);
        const GXColor k = {(u8)(60 + l * 60), 90, 30, 255};
        GXSetTevColor(GX_TEVREG1, k);
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, 12);
        for (u32 i = 0; i < 12; ++i) {
            GXPosition3f32((f32)((i & 1) * 14) - 7.0f, (f32)((i >> 1) * 4) - 12.0f, -5.0f);
            GXColor4u8(200, (u8)(i * 20), (u8)(l * 80), 255);
        }
        GXEnd();
        sListSize[l] = GXEndDisplayList();
    }
}

static void makeObjects(void) {
    const u32 n = SKINNED + INDEXED + PROPS;
    for (u32 i = 0; i < n; ++i) {
        Object* o = &sObjects[i];
        o->index = i;
        o->x = (f32)(20 + (i * 37) % 600);
        o->y = (f32)(20 + (i * 53) % 420);
        o->angle = (f32)i * 0.1f;
        o->spin = 0.5f + (f32)(i % 5) * 0.3f;
        o->scale = 0.8f + (f32)(i % 3) * 0.2f;
        o->tint = (GXColor){(u8)(i * 5), (u8)(255 - i), (u8)(i * 11), 255};
        if (i < SKINNED) {
            o->update = skinUpdate;
            o->draw = skinDraw;
            o->bones = sBones[i];
        } else if (i < SKINNED + INDEXED) {
            const u32 m = i % MESHES;
            o->update = spinUpdate;
            o->draw = indexedDraw;
            o->positions = sMeshPos[m];
            o->colours = sMeshColour[m];
            o->indices = sMeshIndex[m];
        } else {
            o->update = swayUpdate;
            o->draw = propDraw;
        }
    }
    // A shuffled list: the order objects were loaded in, not their kinds'.
    Object* order[SKINNED + INDEXED + PROPS];
    for (u32 i = 0; i < n; ++i) order[i] = &sObjects[i];
    for (u32 i = n - 1; i > 0; --i) {
        const u32 j = nextRandom() % (i + 1);
        Object* t = order[i];
        order[i] = order[j];
        order[j] = t;
    }
    sList = 0;
    for (u32 i = 0; i < n; ++i) {
        order[i]->next = sList;
        sList = order[i];
    }
}

int main(void) {
    const GXColor clear = {20, 24, 40, 255};
    gPipe = PIPE_ADDRESS;
    gRender.pipe = PIPE_ADDRESS;
    makeSkinMesh(sSkin, SKIN_VERTS, BONES, 3);
    makeMeshes();
    gx_title_setup(clear);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XYZ, GX_S16, 0);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT2, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT2, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT2, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    gRender.vertexFormat = GX_VTXFMT0;
    recordLists();
    makeObjects();
    for (u32 i = 0; i < PARTICLES; ++i) sParticles[i].life = 0.0f;
    const f32 dt = 1.0f / 60.0f;
    for (;;) {
        gRender.time += dt;
        gRender.drawn = 0;
        for (Object* o = sList; o; o = o->next) o->update(o, dt);
        u32 seed = sSeed;
        particlesStep(sParticles, PARTICLES, dt, 320.0f + 200.0f * animSin(gRender.time), 420.0f, &seed);
        sSeed = seed;
        for (Object* o = sList; o; o = o->next) o->draw(o);
        drawParticles();
        gRender.frame++;
        gx_title_end_frame();
    }
    return 0;
}
