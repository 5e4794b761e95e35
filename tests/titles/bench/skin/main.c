// The software skinning of the scene benchmark on its own
// (tools/bench_titles.sh): every vertex of a mesh skinned by four bones of a
// chain and lit, ROUNDS times over, with float contraction on as the
// console's compiler builds it (fmadds in the loop). Prints a hash of every
// result, the same under qemu-ppc, recompiled and (but for the contraction)
// natively.
#include "../../anim/anim.h"
#include "title.h"

#ifndef ROUNDS
#define ROUNDS 400
#endif
#define BONES 8
#define VERTS 1024

static SkinVert sMesh[VERTS];
static Mtx34 sBones[BONES];

int main(void) {
    makeSkinMesh(sMesh, VERTS, BONES, 5);
    u32 h = 2166136261u;
    for (u32 round = 0; round < ROUNDS; ++round) {
        Mtx34 root;
        mtxRotZ(&root, (f32)round * 0.01f, 1.0f, 320.0f, 240.0f, -20.0f);
        animateBones(sBones, BONES, &root, (f32)round * 0.02f);
        for (u32 i = 0; i < VERTS; ++i) {
            f32 out[6];
            skinVertex(&sMesh[i], sBones, out);
            h = (h ^ fbits(out[0]) ^ fbits(out[4])) * 16777619u;
            h = (h ^ shade(&out[3], sMesh[i].color)) * 16777619u;
        }
    }
    report("skin %u vertices: %08x\n", (u32)ROUNDS * VERTS, h);
    return 0;
}
