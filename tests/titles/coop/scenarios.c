// The co-op scenarios: the game's state is set up as a moment of play would
// leave it, game frames run through the hooked functions, and what the game
// then holds is reported.
#include "world.h"

u32 fn_800726B0(u32 player);
u32 fn_80079440(u32 door);
u32 fn_80079E20(u32 door);
u32 fn_800B9430(u32 player, u32 bit);
void fn_8000BB98(u32 view);
void fn_8000C188(void);
void fn_8003E7B0(u32 view);
void fn_800B9488(u32 actor, s32 health);
void fn_800C60B0(u32 pull);
u32 fn_80143174(u32 self, u32 object);

static void frames(int n) {
    for (int i = 0; i < n; ++i) game_frame();
}

static void place(u32 actor, float x, float y, float z) {
    F32(actor + A_POS) = x;
    F32(actor + A_POS + 4) = y;
    F32(actor + A_POS + 8) = z;
}

static void face(u32 actor, float x, float z) {
    F32(actor + A_FACING_X) = x;
    F32(actor + A_FACING_Z) = z;
}

// The halfword is read as signed, so a stored 0xFFFD prints as -3 and not as 65533.
static s32 hp(u32 actor) { return (s16)W16(actor + A_HEALTH); }
// Player 2's offset from player 1 along x, cut towards zero: anything under one unit either way
// reports as 0.
static s32 dx(void) { return (s32)(F32(P2 + A_POS) - F32(P1 + A_POS)); }
static s32 dz(void) { return (s32)(F32(P2 + A_POS + 8) - F32(P1 + A_POS + 8)); }

// This fills the world once; the scenarios then share it without a reset, so each must put back
// what a later one relies on.
void world_setup(void) {
    const u32 players[2] = {P1, P2};
    for (int i = 0; i < 2; ++i) {
        const u32 a = players[i];
        place(a, 1000.0f + 300.0f * i, 0.0f, 2000.0f);
        face(a, 0.0f, 1.0f);
        W16(a + A_HEALTH) = 6;
        W32(a + A_RECORD) = i ? REC2 : REC1;
        W32(a + A_CAPTURE) = i ? CAP2 : CAP1;
        W32(a + A_HOOVRIX) = HOOVRIX;
        W32(a + A_NOZZLE) = i ? NOZ2 : NOZ1;
        // The nozzle's own direction is kept apart from the actor's facing. Both point along +z
        // here, and a scenario that turns a player has to change the two together.
        F32((i ? NOZ2 : NOZ1) + 8) = 1.0f;
        W8(a + A_ROOM) = 1;
    }
    for (int i = 0; i < 3; ++i) W32(P2 + A_HELD + 4 * i) = HELD(i);
    W32(CAMERAS) = CAM0;
    W32(CAMERAS + 4) = CAM1;
    const u32 cams[2] = {CAM0, CAM1};
    for (int i = 0; i < 2; ++i) {
        W32(cams[i] + CAM_VIEWPORT + 8) = 640;
        W32(cams[i] + CAM_VIEWPORT + 12) = 480;
        // View records are 40 bytes apart. Each camera starts on the record of its own index,
        // which is what scryglass compares against later.
        W32(cams[i] + CAM_VIEW) = VIEW_RECORDS + 40 * i;
        W32(cams[i] + CAM_172) = 0x172172;
    }
    W32(CAM1 + CAM_UPDATE) = 0x80021844;
    W32(VIEW_RECORDS) = VIEW_OF_P1;
    W32(VIEW_RECORDS + 40) = VIEW_OF_P2;
    // Both cameras are filled in above, yet the world starts with one view; scenarios that need
    // two set this to 2 and return it to 1.
    W32(VIEWS) = 1;
    W32(SCENE_RECORD) = SCENE_GAME;
    W32(CUR_SCENE_ID) = 2;
    W32(MANAGER_SCENE) = 2;
    W32(MANAGER_STATE) = 2;
    W32(MAP_WORD) = 2;
    W32(METER_PTR) = METER;
    W16(METER_SHOWN) = 6;
    W16(METER_TARGET) = 6;
    W32(METER_WORD) = 0x12345678;
    W16(METER_X) = 40;
    W16(METER_Y) = 420;
    for (int i = 0; i < 3; ++i) {
        F32(PLACEMENT + 24 * i) = 40.0f + 30.0f * i;
        F32(PLACEMENT + 24 * i + 4) = 400.0f;
    }
    W32(SUCTION + 224) = NOZZLE_RECORD;
    // Every word holds its own offset, 0x4E000008 at +8 for instance, so no two words of the
    // record are alike.
    for (u32 i = 0; i < 96; i += 4) W32(NOZZLE_RECORD + i) = 0x4E000000u + i;
    W16(GHOST_TYPES + 28 * 3 + 8) = 0x0800;  // type 3 is a ghost that counts
    W32(PAD_TABLE) = 0x80607800;
}

// What the set-up switches: the second pad and the eight patched
// instructions, each seen through the game function it changes.
void coop_switches(void) {
    // Two starts run before the report, so the printed constructor count covers both and shows
    // whether the second one built anything again.
    fn_8000C188();
    fn_8000C188();  // a second game start
    report("pads slot %d ctors %u flag %u\n", W32(PAD_TABLE + 4) != 0, W32(CTRL_PAD_CTORS), W8(FLAG_2P));
    // Three stand-alone door records 16 bytes apart, each with just the word its own check
    // concerns: +0, +4 and +8.
    const u32 lockedDoor = 0x80607900, blockedDoor = 0x80607910, shutDoor = 0x80607920;
    W32(lockedDoor) = 1;
    W32(blockedDoor + 4) = 1;
    W32(shutDoor + 8) = 0;
    W32(VIEWS) = 1;
    // The HUD count is cumulative, so its earlier value is needed to tell whether the calls below
    // raised it.
    const u32 hudsBefore = W32(CTRL_HUDS);
    fn_8003E7B0(0);
    fn_8000BB98(1);
    // Prints eight digits, 1 where a condition holds. C leaves the evaluation order of arguments
    // open, so none of the calls in this list may depend on another having run.
    report("patches %d%d%d%d%d%d%d%d\n", W32(CTRL_PAD_OF_P2) != 0, fn_80079E20(blockedDoor) == 1,
           fn_80079E20(lockedDoor) == 1, fn_800B9430(P1, 8) == 1, W32(CTRL_PART_A + 4) != 0, W32(CTRL_PART_B + 4) != 0,
           W8(FLAG_2P) != 0 && W32(CTRL_HUDS) != hudsBefore, fn_80079440(shutDoor) == 1);
}

static void revive(void) {
    W16(P1 + A_HEALTH) = 7;
    W16(P2 + A_HEALTH) = 0;
    frames(1);
    report("revive step %d %d\n", hp(P1), hp(P2));
    W16(P1 + A_HEALTH) = 1;
    W16(P2 + A_HEALTH) = 0;
    frames(1);
    report("revive weak %d %d\n", hp(P1), hp(P2));
    W16(P1 + A_HEALTH) = 7;
    W16(P2 + A_HEALTH) = 5;
    // Unlike the two cases above, no frame runs here: the report shows what this one call did to
    // both healths.
    fn_800B9488(P2, 0);
    report("revive downed %d %d\n", hp(P1), hp(P2));
    W16(P1 + A_HEALTH) = 6;
    W16(P2 + A_HEALTH) = 6;
}

static void setAside(void) {
    // Player 2 and the three held objects get four different flag patterns, one of them empty, so
    // the "aside off" line shows for each whether its own bits came back.
    W32(P2 + A_FLAGS) = 0x0811;
    W32(HELD(0) + A_FLAGS) = 0x00400000;
    W32(HELD(1) + A_FLAGS) = 0;
    W32(HELD(2) + A_FLAGS) = 0x5;
    W32(EVENT_A) = 1;
    W32(EVENT_B) = 1;
    frames(1);
    report("aside on %08x %08x %08x %08x\n", W32(P2 + A_FLAGS), W32(HELD(0) + A_FLAGS), W32(HELD(1) + A_FLAGS),
           W32(HELD(2) + A_FLAGS));
    // The event words are still set while player 2 is put 5000 units away, so the next report
    // gives the offset after one frame of a running event.
    place(P2, F32(P1 + A_POS) + 5000.0f, 0.0f, F32(P1 + A_POS + 8));
    frames(1);
    report("aside near %d %d\n", dx(), dz());
    W32(EVENT_A) = 0;
    W32(EVENT_B) = 0;
    frames(1);
    report("aside off %08x %08x %08x %08x\n", W32(P2 + A_FLAGS), W32(HELD(0) + A_FLAGS), W32(HELD(1) + A_FLAGS),
           W32(HELD(2) + A_FLAGS));
    report("aside back %d %d\n", dx(), dz());
}

// Three cases: both players in room 5, only player 1 moving on to room 6, and both changing to
// room 7 together. The 300 unit gap is set up again before the last, since the frame before may
// have changed it.
static void roomFollow(void) {
    W8(P1 + A_ROOM) = 5;
    W8(P2 + A_ROOM) = 5;
    place(P2, F32(P1 + A_POS) + 300.0f, 0.0f, F32(P1 + A_POS + 8));
    frames(1);
    report("room stay %d %d\n", dx(), dz());
    W8(P1 + A_ROOM) = 6;
    frames(1);
    report("room follow %d %d\n", dx(), dz());
    place(P2, F32(P1 + A_POS) + 300.0f, 0.0f, F32(P1 + A_POS + 8));
    W8(P1 + A_ROOM) = 7;
    W8(P2 + A_ROOM) = 7;
    frames(1);
    report("room same %d %d\n", dx(), dz());
}

static void merge(void) {
    // Player 1's slots 0 to 61 hold 1 to 62, so the reported slots 62 and 63 are the first two
    // past them. Player 2's entries start at 101 and can't be mistaken for player 1's.
    W32(P1 + A_CAPTURED_COUNT) = 62;
    for (u32 i = 0; i < 62; ++i) W32(P1 + A_CAPTURED + 4 * i) = i + 1;
    W32(P2 + A_CAPTURED_COUNT) = 3;
    for (u32 i = 0; i < 3; ++i) W32(P2 + A_CAPTURED + 4 * i) = 101 + i;
    W32(P1 + A_TREASURE + 8) = 10;
    W32(P2 + A_TREASURE + 8) = 5;
    // The two values share bit 0, which tells a union from a sum: OR gives 81, addition would give
    // 82.
    W8(REC1 + 212) = 0x01;
    W8(REC2 + 212) = 0x81;
    W32(CAP1 + 428) = 0x1;
    W32(CAP2 + 428) = 0x6;
    frames(1);
    report("merge count %u %u last %u %u kept %u treasure %u %u record %02x types %x\n", W32(P1 + A_CAPTURED_COUNT),
           W32(P2 + A_CAPTURED_COUNT), W32(P1 + A_CAPTURED + 4 * 62), W32(P1 + A_CAPTURED + 4 * 63),
           W32(P2 + A_CAPTURED), W32(P1 + A_TREASURE + 8), W32(P2 + A_TREASURE + 8), W8(REC1 + 212), W32(CAP1 + 428));
}

// Reads the drawn copy of each camera's viewport, not the fields world_setup fills, so a frame has
// to run before the values mean anything.
static void reportViewports(const char* what) {
    report("views %s %u %u %u %u / %u %u %u %u\n", what, W32(CAM0 + CAM_DRAWN), W32(CAM0 + CAM_DRAWN + 4),
           W32(CAM0 + CAM_DRAWN + 8), W32(CAM0 + CAM_DRAWN + 12), W32(CAM1 + CAM_DRAWN), W32(CAM1 + CAM_DRAWN + 4),
           W32(CAM1 + CAM_DRAWN + 8), W32(CAM1 + CAM_DRAWN + 12));
}

static void views(void) {
    W32(VIEWS) = 2;
    frames(1);
    reportViewports("two");
    W32(VIEWS) = 1;
    frames(1);
    reportViewports("one");
}

static void scryglass(void) {
    W32(VIEWS) = 2;
    for (int f = 0; f < 15; ++f) {
        // Frames 0 to 2 run in mode 2 and frames 3 to 14 in mode 0, so the log also follows the
        // twelve frames after the mode ends.
        W32(SCG_MODE) = f < 3 ? 2 : 0;
        const u32 layouts = W32(CTRL_LAYOUTS);
        frames(1);
        // The layout figure is this frame's increase, while the viewport and set-up counters are
        // running totals. The view prints 0 only if camera 1 points at the first record, and 1 for
        // any other pointer.
        report("scg %d update %08x view %d layout %u scene viewports %u setups %u %u 172 %x\n", f,
               W32(CAM1 + CAM_UPDATE), W32(CAM1 + CAM_VIEW) == VIEW_RECORDS ? 0 : 1, W32(CTRL_LAYOUTS) - layouts,
               W32(CTRL_SCG_VIEWPORTS), W32(CTRL_SETUP_SCG), W32(CTRL_SETUP_P2), W32(CAM1 + CAM_172));
    }
    W32(VIEWS) = 1;
}

// All members are u32, which leaves no padding bytes; the memcmp in sameMeter depends on that. The
// placement floats are held as raw words, so they are compared bit for bit.
struct MeterMemory {
    u32 shown, target, word, x, y, records[6];
};

static void meterMemory(struct MeterMemory* m) {
    m->shown = W16(METER_SHOWN);
    m->target = W16(METER_TARGET);
    m->word = W32(METER_WORD);
    m->x = W16(METER_X);
    m->y = W16(METER_Y);
    for (int i = 0; i < 3; ++i) {
        m->records[2 * i] = W32(PLACEMENT + 24 * i);
        m->records[2 * i + 1] = W32(PLACEMENT + 24 * i + 4);
    }
}

static int sameMeter(const struct MeterMemory* a, const struct MeterMemory* b) { return memcmp(a, b, sizeof *a) == 0; }

static void meterFrame(const char* what) {
    struct MeterMemory before, after;
    meterMemory(&before);
    // Cleared just before the frame so that the count, and the first n log entries, belong to this
    // frame alone; older entries stay in the log behind them.
    W32(CTRL_METER_DRAWS) = 0;
    frames(1);
    meterMemory(&after);
    const u32 n = W32(CTRL_METER_DRAWS);
    report("meter %s same %d draws %u", what, sameMeter(&before, &after), n);
    // At most four entries are printed, but n itself is in the line above, so further draws still
    // show.
    for (u32 i = 0; i < n && i < 4; ++i)
        report(" [hp %d x %u mark %u]", (s32)W32(CTRL_METER_LOG + 16 * i), W32(CTRL_METER_LOG + 16 * i + 4),
               W32(CTRL_METER_LOG + 16 * i + 8));
    report("\n");
}

static void meter(void) {
    // Player 1's health isn't set for this first case: it relies on the 6 that revive wrote at its
    // end.
    W16(P2 + A_HEALTH) = 5;
    W32(VIEWS) = 1;
    meterFrame("shared");
    // Player 1 cannot revive player 2 from 1 health: the meter shows 0.
    W16(P1 + A_HEALTH) = 1;
    W16(P2 + A_HEALTH) = (u16)-3;
    meterFrame("negative");
    W16(P1 + A_HEALTH) = 6;
    W16(P2 + A_HEALTH) = 5;
    W32(VIEWS) = 2;
    meterFrame("split");
    W32(VIEWS) = 1;
    // Back to one view with healths 6 and 5, so this line can be held against the first "shared"
    // one to see whether the split left a trace.
    meterFrame("shared-again");
    W16(P2 + A_HEALTH) = 6;
}

static void suction(void) {
    W32(VIEWS) = 2;
    W32(OBJECT + A_BODY) = OBJECT_BODY;
    W32(OBJECT_BODY + 60) = 20;
    W32(OBJECT + 0x10) = 1;  // this object can be pulled
    // The object 100 units ahead of player 2; player 1 faces away from it.
    F32(OBJECT_BODY + 68) = F32(P2 + A_POS);
    F32(OBJECT_BODY + 76) = F32(P2 + A_POS + 8) + 100.0f;
    face(P1, 0.0f, -1.0f);
    F32(NOZ1 + 8) = -1.0f;
    frames(1);  // the suction state's update gives player 2 a nozzle record
    report("suction nozzle updates %d record %d\n", W32(CTRL_NOZZLE_UPDATES) > 0,
           W32(CTRL_NOZZLE_RECORD) != 0 && W32(CTRL_NOZZLE_RECORD) != NOZZLE_RECORD);
    // The call is made ahead of the report, so the counters printed beside its result are read
    // after it has run.
    const u32 pulled = fn_80143174(0, OBJECT);
    report("suction p2 pulled %u player %u view %u own nozzle %d\n", pulled, W32(CTRL_SUCTION_PLAYER),
           W32(CTRL_SUCTION_VIEW), W32(CTRL_SUCTION_NOZZLE) != NOZZLE_RECORD);
    const u32 pull = 0x80607A00;
    W32(pull + 4) = OBJECT;
    fn_800C60B0(pull);
    report("suction pulled in by %u, then the nozzle is the game's again %d\n", W32(CTRL_PULLED_BY),
           W32(SUCTION + 224) == NOZZLE_RECORD);
    // Player 1 turns to it: the better aim takes the suction.
    face(P1, 0.0f, 1.0f);
    F32(NOZ1 + 8) = 1.0f;
    // Player 1 stands 10 units behind player 2, so the object is 110 units straight ahead of it
    // and 100 from player 2, who is turned side-on. Distance favours player 2 and only the aim
    // favours player 1.
    place(P1, F32(P2 + A_POS), 0.0f, F32(P2 + A_POS + 8) - 10.0f);
    face(P2, 1.0f, 0.0f);
    F32(NOZ2 + 8) = 0.0f;
    F32(NOZ2) = 1.0f;
    fn_80143174(0, OBJECT);
    report("suction p1 player %u view %u\n", W32(CTRL_SUCTION_PLAYER), W32(CTRL_SUCTION_VIEW));
    face(P1, 0.0f, 1.0f);
    face(P2, 0.0f, 1.0f);
    W32(VIEWS) = 1;
}

// The order matters, because all of these work on the same memory. Suction comes last and leaves
// both players' places changed.
void coop_scenarios(void) {
    coop_switches();
    revive();
    setAside();
    roomFollow();
    merge();
    views();
    scryglass();
    meter();
    suction();
}

#ifndef COOP_GX
// An empty body for builds without COOP_GX, so a caller needs no condition of its own.
void gx_pictures(void) {}
#endif
