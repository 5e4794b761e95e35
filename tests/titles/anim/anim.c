// The animation code of anim.h, written as a game's own C is: plain float
// arithmetic, loops the compiler keeps as loops, no library calls.
#include "anim.h"

// Range reduction to [-pi, pi] by a truncating conversion, then an odd
// polynomial: what a game's fast sine does.
f32 animSin(f32 x) {
    const f32 twoPi = 6.28318531f, invTwoPi = 0.159154943f;
    // Adding half a turn's count with x's own sign makes the truncating cast round to the nearest
    // turn. For x = -5.68, -0.904 - 0.5 truncates to -1 and r becomes 0.60; with +0.5, k would be
    // 0 and r would stay outside the polynomial's range.
    const s32 k = (s32)(x * invTwoPi + (x < 0.0f ? -0.5f : 0.5f));
    const f32 r = x - (f32)k * twoPi;
    const f32 r2 = r * r;
    // The sine series up to r^9 in nested form. The error grows with |r| and is largest near pi,
    // at about 0.007.
    return r * (1.0f + r2 * (-0.166666667f + r2 * (0.00833333333f + r2 * (-0.000198412698f + r2 * 2.75573192e-6f))));
}

f32 animCos(f32 x) { return animSin(x + 1.57079633f); }

void mtxRotZ(Mtx34* m, f32 angle, f32 scale, f32 x, f32 y, f32 z) {
    const f32 s = animSin(angle) * scale, c = animCos(angle) * scale;
    m->m[0][0] = c;
    m->m[0][1] = -s;
    m->m[0][2] = 0.0f;
    m->m[0][3] = x;
    m->m[1][0] = s;
    m->m[1][1] = c;
    m->m[1][2] = 0.0f;
    m->m[1][3] = y;
    m->m[2][0] = 0.0f;
    m->m[2][1] = 0.0f;
    m->m[2][2] = scale;
    m->m[2][3] = z;
}

void mtxConcat(const Mtx34* a, const Mtx34* b, Mtx34* ab) {
    // The product is built in t, so ab may be the same matrix as a or b.
    Mtx34 t;
    for (u32 r = 0; r < 3; ++r) {
        for (u32 c = 0; c < 4; ++c) {
            f32 v = a->m[r][0] * b->m[0][c] + a->m[r][1] * b->m[1][c] + a->m[r][2] * b->m[2][c];
            // The unstored fourth row counts as 0 0 0 1, so a's translation enters the last column
            // only.
            if (c == 3) v += a->m[r][3];
            t.m[r][c] = v;
        }
    }
    *ab = t;
}

// n must be at least 1, as bones[0] is written regardless. The loop has to run upwards because
// each bone builds on the finished one before it, which also carries root's scale down the chain.
void animateBones(Mtx34* bones, u32 n, const Mtx34* root, f32 t) {
    bones[0] = *root;
    for (u32 i = 1; i < n; ++i) {
        Mtx34 local;
        mtxRotZ(&local, 0.35f * animSin(t * 1.7f + (f32)i * 0.9f), 1.0f, 9.0f, 0.0f, 0.0f);
        mtxConcat(&bones[i - 1], &local, &bones[i]);
    }
}

void skinVertex(const SkinVert* v, const Mtx34* bones, f32 out[6]) {
    const f32 x = v->pos[0], y = v->pos[1], z = v->pos[2];
    const f32 a = v->nrm[0], b = v->nrm[1], c = v->nrm[2];
    f32 px = 0.0f, py = 0.0f, pz = 0.0f, nx = 0.0f, ny = 0.0f, nz = 0.0f;
    for (u32 k = 0; k < v->bones; ++k) {
        const Mtx34* m = &bones[v->bone[k]];
        const f32 w = v->weight[k];
        px += w * (m->m[0][0] * x + m->m[0][1] * y + m->m[0][2] * z + m->m[0][3]);
        py += w * (m->m[1][0] * x + m->m[1][1] * y + m->m[1][2] * z + m->m[1][3]);
        pz += w * (m->m[2][0] * x + m->m[2][1] * y + m->m[2][2] * z + m->m[2][3]);
        // Normals skip the translation column and are not renormalised, so a root scale of 1.5
        // gives normals about 1.5 long. shade's upper clamp absorbs that.
        nx += w * (m->m[0][0] * a + m->m[0][1] * b + m->m[0][2] * c);
        ny += w * (m->m[1][0] * a + m->m[1][1] * b + m->m[1][2] * c);
        nz += w * (m->m[2][0] * a + m->m[2][1] * b + m->m[2][2] * c);
    }
    out[0] = px;
    out[1] = py;
    out[2] = pz;
    out[3] = nx;
    out[4] = ny;
    out[5] = nz;
}

u32 shade(const f32 nrm[3], u32 base) {
    f32 d = nrm[0] * 0.6f + nrm[1] * -0.48f + nrm[2] * 0.64f;
    if (d < 0.0f) d = 0.0f;
    f32 k = 0.25f + 0.75f * d;
    // Without this clamp a long normal would spill into the next channel: d = 1.5 gives k = 1.375,
    // and 255 * 1.375 = 350 no longer fits in eight bits.
    if (k > 1.0f) k = 1.0f;
    const u32 r = (u32)((f32)(base >> 24) * k), g = (u32)((f32)((base >> 16) & 0xFF) * k),
              b = (u32)((f32)((base >> 8) & 0xFF) * k);
    return r << 24 | g << 16 | b << 8 | (base & 0xFF);
}

static u32 nextRandom(u32* seed) {
    *seed = *seed * 1664525u + 1013904223u;
    // The low bits of such a generator repeat quickly (the lowest just alternates), so they are
    // dropped and 24 bits remain.
    return *seed >> 8;
}

void particlesStep(Particle* p, u32 n, f32 dt, f32 x, f32 y, u32* seed) {
    const f32 gravity = 260.0f, drag = 0.995f;
    for (u32 i = 0; i < n; ++i, ++p) {
        if (p->life <= 0.0f) {
            // One draw supplies every field through overlapping bit ranges. Velocity y falls in
            // -375 to -120 and life in 1 to 2.75. The seed is shared, so particle order decides
            // who gets which number.
            const u32 r = nextRandom(seed);
            p->pos[0] = x + (f32)(r & 63) - 32.0f;
            p->pos[1] = y;
            p->pos[2] = -10.0f - (f32)((r >> 6) & 15);
            p->vel[0] = (f32)((r >> 10) & 255) - 128.0f;
            p->vel[1] = -120.0f - (f32)((r >> 2) & 255);
            p->vel[2] = 0.0f;
            p->life = 1.0f + (f32)(r & 7) * 0.25f;
            p->color = 0xFF800000u | (r & 0xFF00u) | 0xC0u;
            continue;
        }
        // Velocity changes before position, and y grows downwards. Drag applies once per step
        // whatever dt is.
        p->vel[1] += gravity * dt;
        p->vel[0] *= drag;
        p->vel[1] *= drag;
        p->pos[0] += p->vel[0] * dt;
        p->pos[1] += p->vel[1] * dt;
        p->pos[2] += p->vel[2] * dt;
        if (p->pos[1] > 440.0f) {
            p->pos[1] = 440.0f;
            p->vel[1] *= -0.55f;
        }
        p->life -= dt;
    }
}

void makeSkinMesh(SkinVert* v, u32 n, u32 bones, u32 seed) {
    for (u32 i = 0; i < n; ++i, ++v) {
        const u32 r = nextRandom(&seed);
        // n must be at least 2, since n / 2 divides. With 192 vertices and 8 bones, pairs lie
        // 0.65625 apart and the last is at 62.34, short of 63.
        const f32 along = (f32)(i / 2) * (9.0f * (f32)(bones - 1) / (f32)(n / 2));
        v->pos[0] = along;
        v->pos[1] = (i & 1) ? 6.0f : -6.0f;
        v->pos[2] = 0.0f;
        v->nrm[0] = 0.0f;
        v->nrm[1] = (i & 1) ? 0.6f : -0.6f;
        v->nrm[2] = 0.8f;
        // 9 is the bone length in animateBones, and the two must agree.
        const u32 at = (u32)(along / 9.0f);
        v->bones = bones < 4 ? bones : 4;
        f32 left = 1.0f;
        for (u32 k = 0; k < 4; ++k) {
            const u32 b = at + k;
            v->bone[k] = (u8)(b < bones ? b : bones - 1);
            // Each weight takes half of what is left and the last takes the rest, so four bones
            // get 0.5, 0.25, 0.125, 0.125 and the sum stays 1.
            const f32 w = k + 1 == v->bones ? left : left * 0.5f;
            v->weight[k] = k < v->bones ? w : 0.0f;
            if (k < v->bones) left -= w;
        }
        v->color = 0x40A0E0FFu ^ (r & 0x3F3F3F00u);
        v->uv[0] = (f32)(i / 2) / (f32)(n / 2);
        v->uv[1] = (f32)(i & 1);
    }
}
