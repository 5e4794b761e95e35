// A game's animation code in the shape its compiler sees it: bone chains of
// 3x4 float matrices, software skinning of each vertex by up to four bones
// (float accumulators carried round a counted loop), a vertex's light from
// its skinned normal, and particles with a physics step. The scene
// benchmark (tests/titles/bench/scene) draws with it; this title checks it
// against qemu-ppc.
#pragma once

#include "title_types.h"

typedef float f32;

typedef struct {
    f32 m[3][4];
} Mtx34;

typedef struct {
    f32 pos[3];
    f32 nrm[3];
    f32 weight[4];
    u8 bone[4];
    u32 bones;  // weights in use, up to 4
    u32 color;
    f32 uv[2];
} SkinVert;

typedef struct {
    f32 pos[3];
    f32 vel[3];
    f32 life;
    u32 color;
} Particle;

// sin and cos of x (radians, |x| < 1000) from a short polynomial, as games
// write them.
f32 animSin(f32 x);
f32 animCos(f32 x);
// m = rotation about z by angle, scaled, then moved by (x, y, z).
void mtxRotZ(Mtx34* m, f32 angle, f32 scale, f32 x, f32 y, f32 z);
// ab = a * b (b's translation taken through a).
void mtxConcat(const Mtx34* a, const Mtx34* b, Mtx34* ab);
// bones[0] = root; bones[i] = bones[i - 1] * a swing of bone i at time t.
void animateBones(Mtx34* bones, u32 n, const Mtx34* root, f32 t);
// The skinned position (out[0..2]) and normal (out[3..5]) of v.
void skinVertex(const SkinVert* v, const Mtx34* bones, f32 out[6]);
// base (RGBA8) lit by the normal from a fixed light, ambient 1/4.
u32 shade(const f32 nrm[3], u32 base);
// One physics step of n particles: gravity, drag, the floor at y = 440,
// and a dead particle born again at (x, y) from the seed.
void particlesStep(Particle* p, u32 n, f32 dt, f32 x, f32 y, u32* seed);
// The mesh of skinned vertices for bone chains of `bones` bones.
void makeSkinMesh(SkinVert* v, u32 n, u32 bones, u32 seed);
