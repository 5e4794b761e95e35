// The scene benchmark's animation code run on its own: bone chains, every
// vertex skinned and lit, particles stepped, for a few frames, with a hash
// of every float's bits printed per frame. Built with float contraction on
// (the compiler's default: fmadds in the loops) and off (anim_nofma), both
// compared with qemu-ppc.
#include "anim.h"
#include "title.h"

#ifndef FRAMES
#define FRAMES 4
#endif
#define BONES 8
#define VERTS 192
#define PARTICLES 600

static SkinVert sMesh[VERTS];
static Mtx34 sBones[BONES];
static Particle sParticles[PARTICLES];

static u32 mix(u32 h, u32 v) { return (h ^ v) * 16777619u; }

int main(void) {
    makeSkinMesh(sMesh, VERTS, BONES, 7);
    u32 seed = 99;
    for (u32 i = 0; i < PARTICLES; ++i) sParticles[i].life = 0.0f;
    for (u32 frame = 0; frame < FRAMES; ++frame) {
        const f32 t = (f32)frame * (1.0f / 60.0f);
        Mtx34 root;
        mtxRotZ(&root, t * 0.8f, 1.5f, 100.0f + (f32)frame, 200.0f, -20.0f);
        animateBones(sBones, BONES, &root, t);
        u32 h = 2166136261u;
        for (u32 b = 0; b < BONES; ++b)
            for (u32 r = 0; r < 3; ++r)
                for (u32 c = 0; c < 4; ++c) h = mix(h, fbits(sBones[b].m[r][c]));
        u32 hv = 2166136261u;
        for (u32 i = 0; i < VERTS; ++i) {
            f32 out[6];
            skinVertex(&sMesh[i], sBones, out);
            for (u32 k = 0; k < 6; ++k) hv = mix(hv, fbits(out[k]));
            hv = mix(hv, shade(&out[3], sMesh[i].color));
        }
        particlesStep(sParticles, PARTICLES, 1.0f / 60.0f, 320.0f, 400.0f, &seed);
        u32 hp = 2166136261u;
        for (u32 i = 0; i < PARTICLES; ++i)
            for (u32 k = 0; k < 3; ++k) hp = mix(hp, fbits(sParticles[i].pos[k]));
        report("frame %u: bones %08x vertices %08x particles %08x\n", frame, h, hv, hp);
    }
    report("sin %08x cos %08x\n", fbits(animSin(OPAQUE_F(2.5f))), fbits(animCos(OPAQUE_F(-7.25f))));
    return 0;
}
