// A title that opens the map archives the way the game does: maps 2 and 3
// (rebuilt when the restored placements are on) and the early maps 7 and 8
// (always converted). Each file's length, bytes read, FNV-1a hash and the
// reads at and past its end go into one report.
//
// Then the player's model the way the game loads it: /model/ollo.mdl read
// and prepared (fn_80061B40 turns its table offsets into addresses), two
// model-registry entries set up with it (fn_80061C94), and the vertex-morph
// step (fn_8005C760) run on an instance of each entry's model and of the
// retail model. The report gives the entries' models, the preparation's
// arguments and how often the set-up and the morph bodies ran. Last, the
// sky load and the Scryglass map's picture (betaResources).
#include "tests/recomp/ppc_guest/dvd_read.h"

#define W32(a) (*(volatile u32*)(a))
typedef unsigned short u16;

static unsigned char sRetail[8192] __attribute__((aligned(32)));
static u32 sPrepared[4];
static int sPrepares, sSetUps, sMorphs;

static void relocate(u32 m) {
    static const u32 fields[] = {48, 56, 96, 104, 108};
    for (int i = 0; i < 5; ++i) W32(m + fields[i]) += m;
    u16 n = *(volatile u16*)(m + 32);
    for (u32 t = 0; t < n; ++t) W32(W32(m + 96) + 4 * t) += m;
    W32(m + 72) |= 0x80000000u;
}

// The game's model preparation, its registry-entry set-up and its morph step.
__attribute__((noinline)) void fn_80061B40(u32 model) {
    if (sPrepares < 4) sPrepared[sPrepares] = model;
    ++sPrepares;
    relocate(model);
}
__attribute__((noinline)) void fn_80061C94(u32 heap, u32 entry) {
    (void)heap, (void)entry;
    ++sSetUps;
}
static u32 sKeyLoads;
__attribute__((noinline)) u32 fn_80061A24(u32 key) {
    ++sKeyLoads;
    return key + 1;
}
__attribute__((noinline)) void fn_8005C760(u32 instance) {
    (void)instance;
    ++sMorphs;
}

static void models(void) {
    enum { kRegistry = 0x8034E46C };
    static const char name[] = "ollo";
    DVDFileInfo f;
    if (!DVDOpen("/model/ollo.mdl", &f) || f.length > sizeof sRetail) {
        put("no /model/ollo.mdl\n");
        return;
    }
    DVDReadPrio(&f, sRetail, (int)((f.length + 31) & ~31u), 0, 2);
    DVDClose(&f);
    relocate((u32)sRetail);
    put("models ");
    for (u32 i = 0; i < 2; ++i) {
        W32(kRegistry + 52 * i) = (u32)name;
        W32(kRegistry + 52 * i + 8) = (u32)sRetail;
        fn_80061C94(0, kRegistry + 52 * i);
        putHex(W32(kRegistry + 52 * i + 8));
    }
    put("prepared ");
    for (int i = 0; i < sPrepares && i < 4; ++i) putHex(sPrepared[i]);
    static u32 instance[2];
    instance[1] = W32(kRegistry + 8);
    fn_8005C760((u32)instance);
    instance[1] = (u32)sRetail;
    fn_8005C760((u32)instance);
    event("setups", sSetUps);
    event("morphs", sMorphs);
    put("\n");

    // The early Sludgar's entry (130): a model and five key slots.
    static u32 sSludgar[4] = {1}, sSlots[5] = {10, 12, 14, 16, 18};
    W32(kRegistry + 52 * 130 + 8) = (u32)sSludgar;
    W32(kRegistry + 52 * 130 + 12) = 5;
    W32(kRegistry + 52 * 130 + 16) = (u32)sSlots;
    fn_80061C94(0, kRegistry + 52 * 130);
    put("sludgar ");
    putHex(W32(kRegistry + 52 * 130 + 8));
    putHex(sPrepares > 2 ? sPrepared[2] : 0);
    event("keys", (int)sKeyLoads);
    for (int i = 0; i < 5; ++i) event("", (int)(sSlots[i] & 1));
    put("\n");
}

// The sky load and the Scryglass map's picture the way the game asks for
// them: the sky load (fn_8002F4DC, its descriptor the beta one) looks up the
// dome's model and animation in the stage archive, the map screen its
// picture and then the picture's size. Each lookup that reaches the game's
// own body reports its name and archive.
static u32 sStage[4], sBeta[4];
__attribute__((noinline)) u32 fn_80066FB4(void) { return (u32)sBeta; }
__attribute__((noinline)) u32 getResource__10JKRArchiveFPCc(u32 archive, const char* name) {
    put(name);
    put(archive == (u32)sBeta ? " beta " : archive == (u32)sStage ? " stage " : " other ");
    return 0;
}
__attribute__((noinline)) u32 getResSize__10JKRArchiveCFPCv(u32 archive, u32 resource) {
    (void)archive, (void)resource;
    return 0;
}
__attribute__((noinline)) void fn_8002F4DC(void) {
    getResource__10JKRArchiveFPCc((u32)sStage, "/vrball01.bmd");
    getResource__10JKRArchiveFPCc((u32)sStage, "/vrball01.btk");
    getResource__10JKRArchiveFPCc((u32)sStage, "/vrball01.bpk");
}

static void betaResources(void) {
    W32(0x804D8380) = 0x80300B60;
    put("sky ");
    fn_8002F4DC();
    put("\npicture ");
    const u32 picture = getResource__10JKRArchiveFPCc((u32)sStage, "/gide_oll.bin");
    const u32 size = getResSize__10JKRArchiveCFPCv((u32)sStage, picture);
    event("size", (int)size);
    putHex(picture && size < 0x10000 ? fnv((const unsigned char*)picture, (int)size, 2166136261u) : 0);
    event("aligned", picture % 32 == 0);
    put("\n");
}

int main(void) {
    readWhole("/Map/map2.szp", 1);
    readWhole("/Map/map3.szp", 1);
    readWhole("/Map/map7.szp", 1);
    readWhole("/Map/map8.szp", 1);
    readWhole("/Map/map5.szp", 1);
    models();
    betaResources();
    OSReport(sLog);
    return 3;
}
