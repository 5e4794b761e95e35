// Particles the way the game draws them, for the particle draw tags: a
// stream whose elements move 3 units a frame through a pool whose slots it
// hands out anew each frame, a second stream whose elements carry a counter
// byte, and point objects that move by the velocity they hold. The camera
// turns the world a quarter turn and slides along x, so the elements'
// matrices are in view space. On the way: an element reborn far from where
// it was (frame 66), a second-kind element reborn in its slot (67), a point
// object that jumps (68), an element born next to a point object (69), and
// calls the hooks must leave alone (elements and objects outside memory, a
// draw from elsewhere, the same element and object twice in a frame).
#include "gx.h"
#include "title.h"

#define FRAMES 75
#define SLOTS 24
#define PARTICLES 20
#define OBJECTS 6
#define CAMERA ((volatile f32*)0x803A39ACu)

void fn_800F3120(const f32* mtx);
void fn_80120C30(void* object);
void stream_first_kind(void* stream, u32 offset, const f32* mtx);
void stream_second_kind(void* stream, u32 offset, const f32* mtx);

// First kind: the matrix at +4 (its translation at +16, +32, +48).
typedef struct {
    u32 word;
    f32 mtx[3][4];
    u8 rest[76];
} Element;
// Second kind: a counter in the first word's low byte, the matrix at +52.
typedef struct {
    u32 word;
    u8 pad[48];
    f32 mtx[3][4];
    u8 rest[28];
} Element2;
typedef struct {
    u8 pad[76];
    u32 pool;
} Stream;
typedef struct {
    u8 pad[72];
    u32 pool;
} Stream2;
typedef struct {
    f32 pos[3];
    f32 vel[3];
} PointObject;

Element gPool[SLOTS] __attribute__((aligned(32)));
Element2 gPool2[4] __attribute__((aligned(32)));
Stream gStream, gBadStream, gNullStream;
Stream2 gStream2, gEdgeStream2;
PointObject gObjects[OBJECTS];
static const f32 sFixed[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -300}};

void c_fn_800F3120(const f32* mtx) {
    GXLoadPosMtxImm((const f32(*)[4])mtx, GX_PNMTX0);
    gx_title_colour_triangle();
}

static int inMain(u32 a) { return a >= 0x80000000u && a < 0x81800000u - 24; }

void c_fn_80120C30(void* object) {
    static f32 m[3][4];
    const PointObject* o = (const PointObject*)object;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] = (r == c) ? 1.0f : (c == 3 && inMain((u32)object) ? o->pos[r] : 0.0f);
    GXLoadPosMtxImm(m, GX_PNMTX0);
    gx_title_colour_triangle();
}

// The camera: a quarter turn about z (view x = -world y, view y = world x)
// and the eye sliding along x by 5 a frame.
static void camera(int frame) {
    static const f32 r[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) CAMERA[4 * i + j] = r[i][j];
        CAMERA[4 * i + 3] = 0;
    }
    CAMERA[3] = -5.0f * (f32)frame;
}

// World to the view-space translation of an element's matrix.
static void place(f32 m[3][4], f32 x, f32 y, f32 z, int frame) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = (i == j) ? 1.0f : 0.0f;
    m[0][3] = -y - 5.0f * (f32)frame;
    m[1][3] = x;
    m[2][3] = z;
}

static void particle(int i, int frame, f32* x, f32* y) {
    *x = 30.0f * (f32)i + 3.0f * (f32)frame;
    *y = 0;
    if (i == 0 && frame >= 66) {
        *x += 150;
        *y = 50;
    }
    if (i == 1 && frame >= 69) {
        // Next to point object 1 as it stands in frame 69, then on by 3.
        *x = 200.0f + 1.5f * 69 + 20.0f + 3.0f * (f32)(frame - 69);
        *y = 1000.0f + 0.5f * 69;
    }
}

int main(void) {
    static const f32 persp[4][4] = {{1, 0, 0, 0}, {0, 1.33f, 0, 0}, {0, 0, -1.002f, -2.002f}, {0, 0, -1, 0}};
    GXColor clear = {0, 0, 0, 255};
    gx_title_setup(clear);
    gx_title_colour_vertices(GX_VTXFMT0);
    gStream.pool = (u32)gPool;
    gBadStream.pool = 0x90000000u;
    gNullStream.pool = 0;
    gStream2.pool = (u32)gPool2;
    gEdgeStream2.pool = 0x817FFFC0u;
    for (int k = 0; k < OBJECTS; ++k) {
        gObjects[k].pos[0] = 200.0f * (f32)k;
        gObjects[k].pos[1] = 1000.0f;
        gObjects[k].pos[2] = -300.0f;
        gObjects[k].vel[0] = 1.5f;
        gObjects[k].vel[1] = 0.5f * (f32)k;
        gObjects[k].vel[2] = -0.25f;
    }
    for (int k = 0; k < 4; ++k) gPool2[k].word = 0xE2000000u | (u32)(k << 8);
    int frame;
    for (frame = 1; frame <= FRAMES; ++frame) {
        camera(frame);
        GXSetProjection(persp, GX_PERSPECTIVE);
        // Point objects first: they move by their velocity.
        for (int k = 0; k < OBJECTS; ++k) {
            for (int a = 0; a < 3; ++a) gObjects[k].pos[a] += gObjects[k].vel[a];
            if (k == 3 && frame == 68) gObjects[k].pos[1] += 300.0f;
            fn_80120C30(&gObjects[k]);
        }
        fn_80120C30(&gObjects[0]);
        fn_80120C30((void*)0x81FFFFF0u);
        fn_80120C30(0);
        // The stream: particle i in slot (7i + frame) mod 24, drawn by slot.
        for (int s = 0; s < SLOTS; ++s) gPool[s].word = 0;
        for (int i = 0; i < PARTICLES; ++i) {
            const int s = (7 * i + frame) % SLOTS;
            f32 x, y;
            particle(i, frame, &x, &y);
            gPool[s].word = 0xE1000000u | (u32)i;
            place(gPool[s].mtx, x, y, -300, frame);
        }
        for (int s = 0; s < SLOTS; ++s)
            if (gPool[s].word) stream_first_kind(&gStream, (u32)(s * sizeof(Element)), &gPool[s].mtx[0][0]);
        stream_first_kind(&gStream, (u32)(((7 * 2 + frame) % SLOTS) * sizeof(Element)),
                          &gPool[(7 * 2 + frame) % SLOTS].mtx[0][0]);
        // The second stream: in place, moving 1 a frame; element 2 reborn at 67.
        for (int k = 0; k < 4; ++k) {
            if (k == 2 && frame == 67) gPool2[k].word += 1;
            place(gPool2[k].mtx, 5000.0f + 100.0f * (f32)k + (f32)frame, -200, -300, frame);
            stream_second_kind(&gStream2, (u32)(k * sizeof(Element2)), &gPool2[k].mtx[0][0]);
        }
        // What the hooks must leave alone.
        stream_first_kind(&gBadStream, 0, &sFixed[0][0]);
        stream_first_kind(&gNullStream, 0, &sFixed[0][0]);
        stream_second_kind(&gEdgeStream2, 0, &sFixed[0][0]);
        fn_800F3120(&sFixed[0][0]);
        gx_title_end_frame();
    }
    report("frames %d\n", frame - 1);
    return 0;
}
