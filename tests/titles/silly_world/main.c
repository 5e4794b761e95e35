// The game's shape as the silly world modifiers see it: the coin and bill
// grain updates (their floats found from r13), the item fall state, the
// coin and bill bursts with the effect spawner, the S3D calcView with the
// actor list and the type table, and the sound start with the sound's pitch
// call, all at their canonical addresses (game.S). Every routine reports
// what it saw; the title then reports a checksum of its game data, so a run
// with the hooks and every option off can be held against a run without them.
// Last, three frames go through the game's frame-buffer switch, where the
// test switches throw treasure at the player.
#include "title.h"

#define F32(a) (*(volatile float*)(a))
#define W32(a) (*(volatile u32*)(a))

void VISetNextFrameBuffer(void* fb);
void withSmallData(void (*fn)(void), u32 r13);
void fn_80157030(void);
void fn_8015066C(void);
void fn_800CD1F4(u32 state);
void fn_801589A8(float* position, u32 unused, u32 count);
void fn_80151CC8(float* position, u32 a, u32 b, u32 count);
void fn_80059710(u32 instance, float* view);
void fn_80197810(u32 a, u32* handle, u32 b, u32 id);

static u8 sFrameBuffer[64] __attribute__((aligned(32)));
__attribute__((noinline)) void QVChangeFrameBuffer__Fv(void) { VISetNextFrameBuffer(sFrameBuffer); }

// The game's tables at their own addresses: the type table (28-byte
// entries), the unscaled view matrix's slot, the actor list and its count.
__attribute__((section(".swd_8033B590"), used, aligned(4))) static u8 sTypes[382 * 28];
__attribute__((section(".swd_803CFAB0"), used, aligned(4))) static float sViewSlot[13];
__attribute__((section(".swd_803D48A0"), used, aligned(4))) static u32 sActors[4];
__attribute__((section(".swd_804D8750"), used, aligned(4))) static u32 sActorCount;

static u8 sSmall[0x2000] __attribute__((aligned(8)));
#define R13 ((u32)sSmall + 0x2000)

static u32 r13(void) {
    u32 v;
    __asm__ volatile("mr %0, 13" : "=r"(v));
    return v;
}

// ---- treasure ---------------------------------------------------------------

void c_fn_80157030(void) {
    report("coin grain: gravity %d bounce %d\n", (int)(F32(r13() - 0x16A8) * 10000),
           (int)(F32(r13() - 0x16A4) * 10000 + 0.5f));
}
void c_fn_8015066C(void) { report("bill grain: gravity %d\n", (int)(F32(r13() - 0x1964) * 10000)); }
void c_fn_800CD1F4(u32 state) { report("item fall: gravity %d\n", (int)(F32(state + 48) * 10000)); }

static int sEffects;
void c_fn_80164F5C(u32 effect, float* position, u8* block) {
    ++sEffects;
    report("effect %u at %d,%d,%d scale %d\n", effect, (int)position[0], (int)position[1], (int)position[2],
           (int)(F32(block + 4) * 100));
}
void c_fn_801589A8(float* position, u32 unused, u32 count) {
    report("coin burst of %u at %d,%d,%d\n", count & 0xFF, (int)position[0], (int)position[1], (int)position[2]);
}
void c_fn_80151CC8(float* position, u32 a, u32 b, u32 count) {
    report("bill burst of %u at %d,%d,%d\n", count & 0xFF, (int)position[0], (int)position[1], (int)position[2]);
}

// The player for the test switches' throws, and the item spawner.
static int sFrame;
static float sPlayer[32] __attribute__((aligned(4)));
u32 c_fn_800E9750__Q24Veld9EnManagerFl(s32 index) { return index == 0 ? (u32)sPlayer : 0; }
void c_fn_800E8904(u32 item, float* position, u32 unused) {
    report("frame %d: item %u at %d,%d,%d\n", sFrame, item, (int)position[0], (int)position[1], (int)position[2]);
}

// The sound functions the jukebox (a step of the developer hub) looks up by
// name.
__attribute__((noinline)) u32 getSoundInfoFromID__8JAIBasicFUl(u32 system, u32 id) { return system + id; }
__attribute__((noinline)) void fn_80188760(u32 id, u32 arg) { (void)id, (void)arg; }
__attribute__((noinline)) void fn_8018A570(u32 arg) { (void)arg; }
__attribute__((noinline)) void stop__8JAISoundFUl(u32 sound, u32 arg) { (void)sound, (void)arg; }

// ---- ghosts -----------------------------------------------------------------

typedef struct {
    u8 pad[8];
    u16 joints;
    u16 pad2;
    u16 envelopes;
} ModelData;
typedef struct {
    u32 pad;
    ModelData* data;
    u8 pad2[20];
    float (*matrices)[12];
} Instance;
typedef struct {
    u32 pad;
    Instance* model;
    u8 pad2[52];
    u32 type;
    u32 pad3;
    float x, y, z;
} Actor;

static ModelData sData = {.joints = 2, .envelopes = 1};
static float sMatrices[2][3][12];
static Instance sInstances[2] = {{0, &sData, {0}, sMatrices[0]}, {0, &sData, {0}, sMatrices[1]}};
static Actor sGhosts[2] = {{0, &sInstances[0], {0}, 7, 0, 10, 20, 30}, {0, &sInstances[1], {0}, 9, 0, 0, 0, 0}};
static float sView[12] = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7};

// The routine writes the view matrix it is given into each draw matrix.
void c_fn_80059710(Instance* instance, float* view) {
    report("calcView: view %d %d %d %d\n", (int)(view[0] * 100), (int)(view[3] * 100), (int)(view[5] * 100),
           (int)(view[10] * 100));
    const unsigned n = instance->data->joints + instance->data->envelopes;
    for (unsigned j = 0; j < n; ++j) memcpy(instance->matrices[j], view, 48);
}

// ---- sound ------------------------------------------------------------------

typedef struct {
    u32 pad[2];
    u32 id;
    s32 pitch;
} Sound;
static Sound sSound;
void c_fn_80197810(u32 a, u32* handle, u32 b, u32 id) {
    sSound.id = id;
    sSound.pitch = 100;
    *handle = (u32)&sSound;
}
// JAISound::setPitch(float, unsigned long, unsigned char).
__attribute__((noinline)) void setPitch__8JAISoundFfUlUc(Sound* sound, float pitch, u32 a, u32 b) {
    sound->pitch = (s32)(pitch * 100 + 0.5f);
}

// ---- the title --------------------------------------------------------------

static u32 checksum(const void* p, unsigned n) {
    u32 h = 2166136261u;
    for (unsigned k = 0; k < n; ++k) h = (h ^ ((const u8*)p)[k]) * 16777619u;
    return h;
}

int main(void) {
    F32(R13 - 0x16A8) = 2.0f;
    F32(R13 - 0x16A4) = 0.5f;
    F32(R13 - 0x1964) = 2.0f;
    withSmallData(fn_80157030, R13);
    F32(R13 - 0x16A4) = 0.8f;  // a bounce near the cap
    withSmallData(fn_80157030, R13);
    withSmallData(fn_8015066C, R13);
    report("after grains: %d %d %d\n", (int)(F32(R13 - 0x16A8) * 10000), (int)(F32(R13 - 0x16A4) * 10000 + 0.5f),
           (int)(F32(R13 - 0x1964) * 10000));

    static u8 state[64] __attribute__((aligned(4)));
    F32(state + 48) = 1.5f;
    fn_800CD1F4((u32)state);
    report("after fall: %d\n", (int)(F32(state + 48) * 10000));

    static float position[3] = {100, 200, 300};
    fn_801589A8(position, 0, 0x100);  // a count byte of 0
    fn_801589A8(position, 0, 3);
    fn_80151CC8(position, 0, 0, 0);
    fn_80151CC8(position, 0, 0, 2);
    report("effects %d\n", sEffects);

    // Type 7 a Shee, type 9 another ghost, both with the ghost flag.
    static const char kShee[] = "sheeka_blue", kOther[] = "hoodling";
    W32(sTypes + 7 * 28 + 24) = (u32)kShee;
    W32(sTypes + 9 * 28 + 24) = (u32)kOther;
    sTypes[7 * 28 + 9] = 0x08;
    sTypes[9 * 28 + 9] = 0x08;
    sActors[0] = (u32)&sGhosts[0];
    sActors[1] = (u32)&sGhosts[1];
    sActorCount = 2;
    for (int g = 0; g < 2; ++g) {
        fn_80059710((u32)&sInstances[g], sView);
        report("ghost %d: matrix %d %d %d, slot %d %d\n", g, (int)(sMatrices[g][0][0] * 100),
               (int)(sMatrices[g][2][5] * 100), (int)(sMatrices[g][1][3] * 100), (int)(sViewSlot[1] * 100),
               (int)(sViewSlot[4] * 100));
    }

    const u32 ids[] = {0x2801, 0x1801, 0x28F3};
    for (unsigned k = 0; k < COUNT(ids); ++k) {
        u32 handle = 0;
        fn_80197810(0, &handle, 0, ids[k]);
        report("sound %04X pitch %d\n", ids[k], ((Sound*)handle)->pitch);
    }

    report("data %08X %08X %08X %08X\n", checksum(sSmall, sizeof sSmall), checksum(sTypes, sizeof sTypes),
           checksum(sViewSlot, sizeof sViewSlot), checksum(sMatrices, sizeof sMatrices));
    // Three frames through the game's frame-buffer switch.
    sPlayer[17] = 1000, sPlayer[18] = 50, sPlayer[19] = -200;  // +68, +72, +76
    for (sFrame = 1; sFrame <= 3; ++sFrame) QVChangeFrameBuffer__Fv();
    return 0;
}
