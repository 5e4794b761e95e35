// Benchmark: single-precision matrix and vector work and a double n-body step.
#include "title.h"

#define M 96
static float sA[M][M], sB[M][M], sC[M][M];

static void matmul(void) {
    for (int i = 0; i < M; ++i)
        for (int j = 0; j < M; ++j) {
            float s = 0;
            // The order of these additions is part of the result: regrouping them can change the
            // rounding and so the printed bits.
            for (int k = 0; k < M; ++k) s += sA[i][k] * sB[k][j];
            sC[i][j] = s;
        }
}

struct Body {
    double x, y, z, vx, vy, vz, m;
};
static struct Body sBodies[24];

static void nbody(int steps) {
    const int n = (int)COUNT(sBodies);
    for (int s = 0; s < steps; ++s) {
        // Starting j at i + 1 visits each pair once, 276 pairs for 24 bodies, and both bodies are
        // updated with opposite signs.
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j) {
                double dx = sBodies[i].x - sBodies[j].x, dy = sBodies[i].y - sBodies[j].y,
                       dz = sBodies[i].z - sBodies[j].z;
                double d2 = dx * dx + dy * dy + dz * dz + 0.01;
                // The 0.01 in d2 keeps the divisor above zero. The pull falls as 1/d2 up to d2 = 1
                // and as 1/d2 squared beyond it: d2 = 4 gives 1/16.
                double inv = 1.0 / (d2 * (d2 > 1.0 ? d2 : 1.0));
                sBodies[i].vx -= dx * sBodies[j].m * inv;
                sBodies[i].vy -= dy * sBodies[j].m * inv;
                sBodies[i].vz -= dz * sBodies[j].m * inv;
                sBodies[j].vx += dx * sBodies[i].m * inv;
                sBodies[j].vy += dy * sBodies[i].m * inv;
                sBodies[j].vz += dz * sBodies[i].m * inv;
            }
        // Positions move only after all pairs are done, so every pair in a step sees the same
        // positions.
        for (int i = 0; i < n; ++i) {
            sBodies[i].x += 0.001 * sBodies[i].vx;
            sBodies[i].y += 0.001 * sBodies[i].vy;
            sBodies[i].z += 0.001 * sBodies[i].vz;
        }
    }
}

int main(void) {
    for (int i = 0; i < M; ++i)
        for (int j = 0; j < M; ++j) {
            sA[i][j] = (float)((i * 7 + j * 3) % 17) * 0.125f - 1.0f;
            sB[i][j] = (float)((i * 5 + j * 11) % 13) * 0.25f - 1.5f;
        }
    u32 h = 0;
    for (int rep = 0; rep < 12; ++rep) {
        matmul();
        // Feeding the result's diagonal back changes one element in each row of sA, so the
        // repetitions do not all multiply the same matrices.
        for (int i = 0; i < M; ++i) sA[i][(rep * 7 + i) % M] += sC[i][i] * 0.001f;
        h = h * 31 + fbits(sC[rep][M - 1 - rep]);
    }
    report("matmul %08x %08x\n", h, fbits(sC[M / 2][M / 3]));
    // Velocities are not set here; they start at zero because sBodies is static.
    for (int i = 0; i < (int)COUNT(sBodies); ++i) {
        sBodies[i].x = i * 0.5;
        sBodies[i].y = (i % 5) * 0.3 - 0.6;
        sBodies[i].z = (i % 3) * 0.7;
        sBodies[i].m = 0.01 * (1 + i % 4);
    }
    nbody(OPAQUE(3000));
    report("nbody %016llx %016llx\n", dbits(sBodies[0].x), dbits(sBodies[7].vz));
    return 0;
}
