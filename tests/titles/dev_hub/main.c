// The game's shape as the developer tools see it: its scene manager, map
// set-up, event triggers, player update and draw passes, HUD and font-test
// draws, gallery screen and report queue at their canonical addresses
// (game.S), its words at theirs, and a frame loop that ends each game frame
// with QVChangeFrameBuffer__Fv. The title reports what the game's own
// functions saw; the host's hooks act around them.
//
// The story: frames 1 to 9 the title screen; at frame 10 a save loads the
// Gloamhall (map 2); frames 60 to 79 a menu hides the HUD, 80 to 89 an event
// runs and 90 to 94 a door transition is under way; a warp that leaves the
// scene loads the next map at once. After an arrival three triggers are
// checked every frame: one that always fires, one of the game's own check
// 0x8002C364 and one that fires from 160 frames after the arrival.
#include "title.h"

#define W32(a) (*(volatile u32*)(a))
#define W16(a) (*(volatile u16*)(a))
#define W8(a) (*(volatile u8*)(a))

enum {
    kScene = 0x804D80A0,
    kTarget = 0x803A3AE4,
    kMap = 0x804D80C8,
    kNextMap = 0x804D80A4,
    kAppear = 0x804D872C,
    kHudOff = 0x804D8088,
    kEvent = 0x803D2D40 + 12,
    kRoom = 0x803A3CA0 + 12,
    kTitleScene = 1,
    kInGame = 5,
    kFrames = 300,
};

// The blocks of game data that hold those words, at their own addresses.
__attribute__((section(".dhd_80304C00"), used)) static u8 sFontBlock[0x40];
__attribute__((section(".dhd_803A3A00"), used)) static u8 sManagerBlock[0x1290];  // to the views 0x803A4C8C
__attribute__((section(".dhd_803D2D40"), used)) static u8 sEventBlock[0x10];
__attribute__((section(".dhd_8036E500"), used)) static u8 sPortraitBlock[0x240];
__attribute__((section(".dhd_802FF200"), used)) static u8 sDoorBlock[0x40];
__attribute__((section(".dhd_8033B580"), used)) static u8 sTypeBlock[0x120];
__attribute__((section(".dhd_8034E400"), used)) static u8 sResourceBlock[0x200];
// From the view mode word 0x804CFFF0 up to the music word 0x804D91A4.
__attribute__((section(".dhd_804CFFF0"), used)) static u8 sWordBlock[0x91C0];

static int sFrame;
static int sSetUps;
static int sArrival;

// The player actor: +4 its model, +8 its placement, +64 flags, +68 position,
// +0x1324 debug flags, +0x1328 the axes' timer.
static u8 sPlayer[0x1340] __attribute__((aligned(32)));
static u32 sModel[8];
static float sMatrix[12];
#define PLAYER ((u32)sPlayer)

void fn_8000C188(void);
void fn_8000B4A0(void);

// The restored content's game functions: a portrait table reader, the
// door table's map set-up, the Scryglass HUD update and the view setup.
#define PORTRAIT(i) W32(0x8036E52C + 28 + 24 * (i))
static u8 sDoorRecord[1300];
static u32 sDoorObject[8];
static int sHudUpdates, sViewCase = -1, sPortraitReads, sDoorSetUps;
__attribute__((noinline)) void fn_80121E14(void) { ++sPortraitReads; }
__attribute__((noinline)) void fn_800122BC(void) { ++sDoorSetUps; }
// The game's alternate room model switch: the room and the model it shows.
// The player leaves the room 30 frames after the alternate model came on.
static int sLeaveRoomAt;
__attribute__((noinline)) void fn_800129FC(u32 room, u32 model);
__attribute__((noinline)) void fn_8003CFC0(void) { ++sHudUpdates; }
int fn_80010F20(void);

// Two views (view mode 2) and the rectangle the game keeps for view 1.
static u32 sViews[2][64];
static void twoViews(void) {
    W32(0x804CFFF0) = 2;
    W32(0x803A4C84) = (u32)sViews[0];
    W32(0x803A4C88) = (u32)sViews[1];
    W16(0x804D0008) = 40, W16(0x804D000A) = 30, W16(0x804D8162) = 600, W16(0x804D8164) = 0xFFF0;
}

// The Hoovrix's mode selector and the nozzle: the player's vacuum mode at
// +0x1180, its nozzle actor at +0x7A4 (type at +0x3C). Nozzle types 8 and 9
// use resources 3 and 4 ("nz_air", "nz_water"), which load three frames
// after the game's loader is asked.
#define RESOURCE(i) (0x8034E46C + 52 * (i))
static u32 sNozzle[16];
static int sLoadAsked[2], sRetypes, sSelections;
__attribute__((noinline)) void fn_800B36B8(u32 player) { sSelections += player != 0; }
__attribute__((noinline)) void fn_800B9064(u32 player, u32 type) {
    ((u32*)W32(player + 0x7A4))[15] = type;
    ++sRetypes;
    report("nozzle type %u at frame %d\n", type, sFrame);
}
__attribute__((noinline)) void fn_800620F4__Fi(int index) {
    W32(RESOURCE(index) + 0x30) = 1;
    sLoadAsked[index - 3] = sFrame;
}
static void loadResources(void) {
    for (int i = 0; i < 2; ++i)
        if (sLoadAsked[i] && sFrame == sLoadAsked[i] + 3)
            W32(RESOURCE(3 + i) + 8) = 0x80700000, W32(RESOURCE(3 + i) + 0x30) = 0;
}

// The archive lookup by name: which name the game's body was given.
__attribute__((noinline)) u32 getResource__10JKRArchiveFPCc(u32 archive, const char* name) {
    report("resource asked for %s\n", name);
    return archive;
}

void fn_800129FC(u32 room, u32 model) {
    report("room %u model %u at frame %d (map %u room %u)\n", room, model, sFrame, W32(kMap), W32(kRoom) >> 24);
    if (model) sLeaveRoomAt = sFrame + 30;
}

void c_fn_8000C188(void) {
    ++sSetUps;
    report("setup %d at frame %d: map %u appear %u\n", sSetUps, sFrame, W32(kMap), W32(kAppear));
    getResource__10JKRArchiveFPCc(0, "/param/ctp/rat1.prm");
    fn_800122BC();
}

// The scene manager: the save loads at frame 10; a scene left (0) loads the
// next map.
void c_fn_8000B4A0(void) {
    if (W32(kScene) == kTitleScene && sFrame == 10) {
        W32(kTarget) = kInGame;
        fn_8000C188();
        W32(kScene) = kInGame;
    } else if (W32(kScene) == 0) {
        report("left the scene at frame %d: next map %u appear %u\n", sFrame, W32(kNextMap), W32(kAppear));
        W32(kMap) = W32(kNextMap);
        W32(kTarget) = kInGame;
        fn_8000C188();
        W32(kScene) = kInGame;
        sArrival = sFrame;
    }
}

// Triggers: +0 whether it wants to fire, +16 its check, +56 its id.
typedef struct {
    u32 want;
    u32 pad[3];
    u32 check;
    u32 pad2[7];
    u16 pad3[4];
    s16 id;
} Trigger;
static Trigger sTriggers[3];
static int sFired[3];

u32 c_fn_8002B6D4(Trigger* t) { return t->want; }
u32 fn_8002B6D4(Trigger* t);

// The HUD draws and the font test's view.
static u32 sHudCalls[4];
static int sHudCount;
void c_fn_8003BEEC(u32 set) {
    if (sHudCount < 4) sHudCalls[sHudCount++] = set;
}
void fn_8003BEEC(u32 set);
void fn_80043920(u32 set);

static int sOrtho, sDefaultOrtho;
void c_fn_8003EBB0(void) { ++sOrtho; }
void fn_8003EBB0(void);
__attribute__((noinline)) void QVDefaultOrthoView__Fv(void) { ++sDefaultOrtho; }

// The axes: the placement times the model's matrix, then the vectors.
static u32 sConcat[3];
static int sConcats;
__attribute__((noinline)) void PSMTXConcat(u32 a, u32 b, u32 ab) {
    sConcat[0] = a, sConcat[1] = b, sConcat[2] = ab;
    ++sConcats;
}
static u32 sAxesMatrix;
static int sAxesLength, sAxes;
void c_fn_80094170(u32 m, float length) {
    sAxesMatrix = m;
    sAxesLength = (int)(length * 1000.0f);
    ++sAxes;
}

// The draw pass: records the debug flags it sees, and sets a bit of its own.
static u16 sSeen[8], sAfter[8];
void c_fn_800B172C(u32 actor, u32 pass) {
    if (pass < 8) sSeen[pass] = W16(actor + 0x1324);
    W16(actor + 0x1324) |= (u16)(0x100u << pass);
}
void fn_800B172C(u32 actor, u32 pass);

static u8 sOlloBefore, sOlloAfter, sOlloHigh;
void c_fn_800B783C(u32 actor) { (void)actor; }
void fn_800B783C(u32 actor);

static u32 sGallery = 0xFFFFFFFF;
void c_fn_8018712C(u32 screen) { sGallery = screen; }
void fn_8018712C(u32 screen);

static int sQueued;
void c_fn_801D7114(u32 r3, s32 x, s32 y, u32 r6, const char* text, u32 length) {
    (void)r3, (void)x, (void)y, (void)r6, (void)text, (void)length;
    ++sQueued;
}
void fn_801D7114(u32 r3, s32 x, s32 y, u32 r6, const char* text, u32 length);

// The sound functions the jukebox (a step of the hub) looks up by name.
__attribute__((noinline)) u32 getSoundInfoFromID__8JAIBasicFUl(u32 system, u32 id) { return system + id; }
__attribute__((noinline)) void fn_80188760(u32 id, u32 arg) { (void)id, (void)arg; }
__attribute__((noinline)) void fn_8018A570(u32 arg) { (void)arg; }
__attribute__((noinline)) void stop__8JAISoundFUl(u32 sound, u32 arg) { (void)sound, (void)arg; }

// The frame-buffer switch: what the game's debug flags are when it runs.
static int sSwitches;
// The game's music: a sound object (+8 its id) in the word the jukebox reads.
static u32 sMusic[4] = {0, 0, 0x2A};
__attribute__((noinline)) void QVChangeFrameBuffer__Fv(void) {
    if (++sSwitches == 1)
        report("flags at the first switch: particle %u depth %u hud %u font %u line %08x\n", W8(0x804D8E04),
               W32(0x804D86B0), W8(0x804D854A), W16(0x804D8488), W32(0x80304C18));
}

static void drawPlayer(void) {
    static const u32 kPasses[] = {1, 2, 3, 6};
    W16(PLAYER + 0x1324) = 0;
    for (unsigned i = 0; i < COUNT(kPasses); ++i) {
        fn_800B172C(PLAYER, kPasses[i]);
        sAfter[kPasses[i]] = W16(PLAYER + 0x1324);
    }
}

int main(void) {
    W32(kScene) = kTitleScene;
    W32(kTarget) = kTitleScene;
    W32(kMap) = 2;
    W32(kRoom) = 0x2A000000;
    W32(0x80304C18) = 0x80304BC0;
    *(u32*)(sPlayer + 4) = (u32)sModel;
    sModel[5] = (u32)sMatrix;
    *(float*)(sPlayer + 68) = 120.0f;
    sPlayer[0x1325] = 0x11;
    sPlayer[0x1324] = 0x22;
    sTriggers[0].want = 1, sTriggers[0].check = 0x80030000, sTriggers[0].id = 7;
    sTriggers[1].want = 1, sTriggers[1].check = 0x8002C364, sTriggers[1].id = 8;
    sTriggers[2].check = 0x80030000, sTriggers[2].id = 9;

    for (int i = 0; i < 21; ++i) PORTRAIT(i) = 96;
    PORTRAIT(7) = 0x1234;  // not the game's portrait value: left alone
    W32(0x802FF218 + 8) = (u32)sDoorObject;
    sDoorObject[6] = (u32)sDoorRecord;
    sDoorRecord[1294] = 1, sDoorRecord[1266] = 1;
    W32(0x804D846C) = 4;
    W32(0x8033B590 + 28 * 8) = 3;
    W32(0x8033B590 + 28 * 9) = 4;
    W32(RESOURCE(3)) = (u32) "nz_air";
    W32(RESOURCE(4)) = (u32) "nz_water";
    sNozzle[15] = 6;
    *(u32*)(sPlayer + 0x7A4) = (u32)sNozzle;

    fn_8018712C(1);
    for (sFrame = 1; sFrame <= kFrames; ++sFrame) {
        const int inGame = W32(kScene) == kInGame;
        W32(kHudOff) = sFrame >= 60 && sFrame < 80;
        W32(kEvent) = sFrame >= 80 && sFrame < 90;
        if (sFrame >= 90 && sFrame < 95) W32(kTarget) = 6;
        else if (inGame) W32(kTarget) = kInGame;
        if (inGame) {
            if (sFrame == 11) sOlloBefore = sPlayer[0x1325];
            fn_800B783C(PLAYER);
            if (sFrame == 11) sOlloAfter = sPlayer[0x1325], sOlloHigh = sPlayer[0x1324];
        }
        fn_8000B4A0();
        if (inGame) fn_8003CFC0();
        loadResources();
        *(u32*)(sPlayer + 0x1180) = sFrame >= 40 && sFrame < 80 ? 3 : sFrame >= 120 && sFrame < 160 ? 6 : 0;
        if (inGame) fn_800B36B8(PLAYER);
        if (inGame && sFrame == 30) fn_80121E14(), twoViews(), sViewCase = fn_80010F20();
        if (inGame && sFrame == 20) {
            drawPlayer();
            fn_80043920(0x80400A90);
            fn_8003BEEC(0x80400A90);
        }
        if (inGame) fn_801D7114(0, 40, 60, 0, "dust 12", 7);
        if (sArrival && sFrame > sArrival) {
            sTriggers[2].want = sFrame >= sArrival + 160;
            for (int i = 0; i < 3; ++i)
                if (!sFired[i] && fn_8002B6D4(&sTriggers[i]) == 1) sFired[i] = sFrame - sArrival;
        }
        fn_8003EBB0();
        if (sLeaveRoomAt && sFrame == sLeaveRoomAt) W32(kRoom) = 0x2B000000;
        if (sFrame == 100) W32(0x804D91A4) = (u32)sMusic;
        QVChangeFrameBuffer__Fv();
    }

    for (u32 p = 1; p < 7; ++p)
        if (p != 4 && p != 5) report("pass %u seen %04x after %04x\n", p, sSeen[p], sAfter[p]);
    report("axes %d: concat %x %d %08x draw %08x %d\n", sAxes, sConcats ? sConcat[0] - PLAYER : 0,
           sConcat[1] == (u32)sMatrix, sConcat[2], sAxesMatrix, sAxesLength);
    report("hud %08x %08x\n", sHudCalls[0], sHudCalls[1]);
    report("ortho %d default %d\n", sOrtho, sDefaultOrtho);
    report("gallery %u\n", sGallery);
    report("queued %d\n", sQueued);
    report("ollo %02x %02x %02x\n", sOlloBefore, sOlloAfter, sOlloHigh);
    report("triggers fired after the arrival: %d %d %d\n", sFired[0], sFired[1], sFired[2]);
    report("switches %d set-ups %d\n", sSwitches, sSetUps);
    report("nozzle changes %d, loads asked at %d %d, %d selections\n", sRetypes, sLoadAsked[0], sLoadAsked[1],
           sSelections);
    report("portraits %u %u %u (%d reads) doors %u %u (%d set-ups) screen %u hud %d view case %d\n", PORTRAIT(0),
           PORTRAIT(7), PORTRAIT(20), sPortraitReads, sDoorRecord[1294], sDoorRecord[1266], sDoorSetUps,
           W32(0x804D846C), sHudUpdates, sViewCase);
    report("views %d %d %d %d, %d %d %d %d\n", sViews[0][52], sViews[0][53], sViews[0][54], sViews[0][55],
           sViews[1][52], sViews[1][53], sViews[1][54], sViews[1][55]);
    return 0;
}
