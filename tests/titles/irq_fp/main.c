// Float loops interrupted between their iterations by an alarm whose
// handler does float work of its own in every register it can. The loops
// carry singles (accumulators round a counted loop, the skinning of anim.c,
// fused forms where the compiler contracts) and doubles; each round's results
// must be those computed once with interrupts off. An interrupt gives the
// interrupted registers back as they were: the handler's float work must not
// show in the loops. Compared with qemu-ppc, where the alarm is a signal.
#include "../anim/anim.h"
#include "title.h"

typedef struct {
    u8 opaque[48];
} OSAlarm;
void OSCreateAlarm(OSAlarm* alarm);
u64 OSGetTime(void);
void OSSetPeriodicAlarm(OSAlarm* alarm, u64 start, u64 period, void (*handler)(OSAlarm*, void*));
void OSCancelAlarm(OSAlarm* alarm);
s32 OSDisableInterrupts(void);
s32 OSRestoreInterrupts(s32 level);

#define VALUES 256
#define BONES 8
#define VERTS 48
#define ALARMS 24
#define MAX_ROUNDS 200000

static f32 sValues[VALUES];
static double sDoubles[VALUES];
static SkinVert sMesh[VERTS];
static Mtx34 sBones[BONES];
static volatile u32 sAlarms;
static f32 sHandlerOut[32];

// Six single accumulators carried round one loop.
__attribute__((noinline)) static u32 accumulate(const f32* v, u32 n) {
    f32 a = 0.0f, b = 1.0f, c = 0.5f, d = -0.25f, e = 2.0f, f = 0.125f;
    for (u32 i = 0; i < n; ++i) {
        const f32 x = v[i];
        a += x;
        b = b * 0.999f + x * 0.001f;
        c = c * x + 0.5f;
        d -= x * 0.25f;
        e = e * 0.5f + x;
        f += a * 0.0001f;
    }
    return fbits(a) ^ fbits(b) * 3u ^ fbits(c) * 5u ^ fbits(d) * 7u ^ fbits(e) * 11u ^ fbits(f) * 13u;
}

// Doubles carried round a loop.
__attribute__((noinline)) static u64 accumulateDoubles(const double* v, u32 n) {
    double a = 0.0, b = 1.0, c = 0.5;
    for (u32 i = 0; i < n; ++i) {
        a += v[i] * 0.5;
        b = b * 0.999 + v[i];
        c = c * 0.75 + a * b * 1e-6;
    }
    return dbits(a) ^ dbits(b) * 3u ^ dbits(c) * 5u;
}

__attribute__((noinline)) static u32 skinAll(void) {
    u32 h = 0;
    for (u32 i = 0; i < VERTS; ++i) {
        f32 out[6];
        skinVertex(&sMesh[i], sBones, out);
        for (u32 k = 0; k < 6; ++k) h = (h ^ fbits(out[k])) * 16777619u;
    }
    return h;
}

typedef struct {
    u32 singles, skinned;
    u64 doubles;
} Round;

static Round round(void) {
    Round r;
    r.singles = accumulate(sValues, VALUES);
    r.doubles = accumulateDoubles(sDoubles, VALUES);
    r.skinned = skinAll();
    return r;
}

// Float work in as many registers as the compiler will give it, on values
// the loops never hold.
static void onAlarm(OSAlarm* alarm, void* context) {
    (void)alarm;
    (void)context;
    f32 x[24];
    const f32 k = (f32)sAlarms;
    for (u32 i = 0; i < 24; ++i) x[i] = sHandlerOut[i] * 1.25f + k * (f32)(i + 1);
    f32 s = 0.0f;
    for (u32 i = 0; i < 24; ++i) s += x[i] * x[(i + 7) % 24] - x[(i + 13) % 24];
    for (u32 i = 0; i < 24; ++i) sHandlerOut[i] = x[i] * 0.5f + s * 1e-3f;
    double d = (double)s;
    for (u32 i = 0; i < 8; ++i) d = d * 1.0000001 + (double)x[i];
    sHandlerOut[24] = (f32)d;
    sAlarms = sAlarms + 1;
}

int main(void) {
    for (u32 i = 0; i < VALUES; ++i) {
        sValues[i] = (f32)((i * 37) % 101) * 0.03125f - 1.5f;
        sDoubles[i] = (double)((i * 53) % 97) * 0.1 - 4.0;
    }
    makeSkinMesh(sMesh, VERTS, BONES, 11);
    Mtx34 root;
    mtxRotZ(&root, 0.3f, 1.25f, 100.0f, 50.0f, -10.0f);
    animateBones(sBones, BONES, &root, 0.7f);

    const s32 level = OSDisableInterrupts();
    const Round want = round();
    OSRestoreInterrupts(level);
    report("singles %08x doubles %08x%08x skinned %08x\n", want.singles, (u32)(want.doubles >> 32), (u32)want.doubles,
           want.skinned);

    static OSAlarm alarm;
    OSCreateAlarm(&alarm);
    OSSetPeriodicAlarm(&alarm, OSGetTime(), 40500000 / 20000, onAlarm);  // every 50 us
    u32 rounds = 0, wrong = 0;
    while (sAlarms < ALARMS && rounds < MAX_ROUNDS) {
        const Round r = round();
        if (r.singles != want.singles || r.doubles != want.doubles || r.skinned != want.skinned) ++wrong;
        ++rounds;
    }
    OSCancelAlarm(&alarm);
    report("interrupted rounds %s, alarms %s\n", wrong ? "differ" : "agree", sAlarms >= ALARMS ? "taken" : "missing");
    return wrong != 0;
}
