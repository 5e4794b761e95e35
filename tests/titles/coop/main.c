// A small game of the shape co-op and online play expect: two player actors,
// two cameras and views, a HUD with a health meter, ghosts, a suction state,
// a scene manager with its map set-up, event triggers; its functions sit at
// the canonical addresses (game.S) and its data at the canonical words. The
// host tells it what to run through CoopHosted (0 under qemu-ppc: the title
// then ends at once); each scenario reports what it sees.
#include "title.h"
#include "world.h"

void VISetNextFrameBuffer(void* fb);
void VIWaitForRetrace(void);

#ifdef COOP_GX
#include "gx.h"
#endif

// ---- the game's functions (game.S holds their entries) -----------------------

void fn_8000B4A0(void);
u32 fn_8000BA4C(void);
void fn_8000BB98(u32 view);
void fn_8000C188(void);
void fn_80011150(void);
void fn_800112F8(void);
void fn_80020654(u32 camera);
u32 fn_8002B6D4(u32 trigger);
void fn_8002B7BC(u32 trigger);
void fn_8002BA54(u32 trigger);
void fn_8003E7B0(u32 view);
void fn_800417F8(u32 meter);
u32 fn_800441C4(void);
void fn_80065DDC(void);
void fn_80065F7C(void);
u32 fn_800726B0(u32 player);
u32 fn_80079440(u32 door);
u32 fn_80079E20(u32 door);
void fn_800850B4(u32 light, u32 owner);
u32 fn_800AC164(u32 player);
u32 fn_800B9430(u32 player, u32 bit);
void fn_800B9488(u32 actor, s32 health);
void fn_800C0F08(u32 ghost, u32 message);
void fn_800C60B0(u32 pull);
u32 fn_8001CEAC(u32 what, u32 view);
u32 fn_80143174(u32 self, u32 object);
void fn_80145534(void);
void fn_8000CE58(void);
u32 fn_8000CEF0(void);

// Answers 0 as written; the host's hook answers the scenario to run.
__attribute__((noipa)) u32 CoopHosted(void) { return 0; }

#ifndef COOP_GX
static u32 sFrameBuffer[16];
#endif

// ---- the game's data and bodies -----------------------------------------------

__attribute__((noinline)) void __ct__10JUTGamePadFQ210JUTGamePad8EPadPort(u32 pad, u32 port) {
    W32(pad) = 0x4A555447;  // "JUTG"
    W32(pad + 4) = port;
    W32(CTRL_PAD_CTORS) += 1;
}

// The screen copy after each view and the 2D set-up after it: in the
// pictures' frames each frame reports their order with the views' draws
// and HUD passes.
void fn_8005F8B8(void);
static char sCopyLog[96];
static u32 sCopyLength;
u32 sCopyLogOn;  // set by the pictures (gx_draw.c)
static void copyNote(const char* s) {
    while (sCopyLogOn && *s && sCopyLength + 1 < sizeof sCopyLog) sCopyLog[sCopyLength++] = *s++;
    sCopyLog[sCopyLength] = 0;
}
void c_fn_8005F8B8(void) { copyNote(" copy"); }
void c_fn_80009B80(void) { copyNote(" a"); }
void c_fn_8005DF84(void) { copyNote(" b"); }

__attribute__((noinline)) void QVDefaultOrthoView__Fv(void) {
    copyNote(" ortho");
    W32(CTRL_ORTHO) += 1;
#ifdef COOP_GX
    gx_ortho_full();
#endif
}

// The game's appear point of the map the player enters, and a tool-data value.
__attribute__((noinline)) s32 findOlloAppearIndex__Q24Veld9EnManagerFPQ24Veld8ToolDataUl(u32 self, u32 tool,
                                                                                         u32 which) {
    return (s32)W32(tool);
}
__attribute__((noinline)) u32 getValue__Q24Veld8ToolDataCFiPCcPf(u32 tool, s32 index, const char* key, float* out) {
    *out = F32(tool + 8 + 4 * (key[4] - 'x'));
    return 1;
}

u32 c_player(u32 n) { return n < 2 ? W32(PLAYER_TABLE + 4 * n) : 0; }

u32 c_fn_80009148(u32 view, u32 pos, u32 yOut, u32 xOut) {
    W16(xOut) = (u16)(s16)(320 + (s32)(F32(pos) / 10.0f));
    W16(yOut) = (u16)(s16)(240 - (s32)(F32(pos + 4) / 10.0f));
    return 0;
}

// The scene manager: a scene asked for (the target word) is entered; a game
// scene first sets up its map.
void c_fn_8000B4A0(void) {
    const u32 want = W32(MANAGER_SCENE);
    if (W32(CUR_SCENE_ID) != want) {
        if (want == 2) fn_8000C188();
        W32(CUR_SCENE_ID) = want;
        W32(SCENE_RECORD) = want == 2 ? SCENE_GAME : 0;
    }
    W32(MANAGER_STATE) = 2;
}

u32 c_fn_8000BA4C(void) { return 1; }

// Map set-up: the players of this game start (player 2 in 2-player mode),
// each with the pad the game's player creation gives it.
void c_fn_8000C188(void) {
    W32(CTRL_MAP_SETUPS) += 1;
    W32(PLAYER_TABLE) = P1;
    W32(PLAYER_TABLE + 4) = W8(FLAG_2P) ? P2 : 0;
    W32(CTRL_PAD_OF_P1) = fn_800726B0(0);
    W32(CTRL_PAD_OF_P2) = fn_800726B0(1);
}

void c_fn_8000CE58(void) { W32(CTRL_START_STEPS) += 1; }
u32 c_fn_8000CEF0(void) { return W32(CTRL_START_NEXT) ? W32(CTRL_START_NEXT) : 4; }
void c_fn_8000CFC8(void) {}
u32 c_fn_8000CFE8(void) { return 5; }
void c_fn_8000D1CC(void) {}
u32 c_fn_8000D624(void) { return 6; }
void c_fn_8000EF58(void) {}
u32 c_fn_8000F020(void) { return 7; }

void c_fn_80010F20(void) { W32(CTRL_SCG_VIEWPORTS) += 1; }

// View layout: each camera takes its viewport from the views.
void c_fn_80011150(void) {
    W32(CTRL_LAYOUTS) += 1;
    for (u32 i = 0; i < 2; ++i) {
        const u32 cam = W32(CAMERAS + 4 * i);
        if (!cam) continue;
        W32(UPDATING_CAMERA) = cam;
        fn_80020654(cam);
    }
}

// The per-frame update of the cameras: each runs its update function.
void c_fn_800112F8(void) {
    for (u32 i = 0; i < 2; ++i) {
        const u32 cam = W32(CAMERAS + 4 * i);
        if (cam && W32(cam + 4)) ((void (*)(u32))W32(cam + 4))(cam);
    }
}

u32 c_fn_8001CEAC(u32 what, u32 view) {
    W32(CTRL_VIEW_LOOKUP) = view;
    return view;
}

// Camera from views: what the view drawing uses is the camera's viewport.
void c_fn_80020654(u32 cam) {
    for (u32 i = 0; i < 4; ++i) W32(cam + CAM_DRAWN + 4 * i) = W32(cam + CAM_VIEWPORT + 4 * i);
}

void c_fn_80021618(void) { W32(CTRL_SETUP_P2) += 1; }
void c_fn_80021844(u32 cam) { W32(CTRL_UPDATE_P2) += 1; }
// The Scryglass camera's set-up changes the camera's word +172.
void c_fn_80021AF4(void) {
    W32(CTRL_SETUP_SCG) += 1;
    W32(W32(UPDATING_CAMERA) + CAM_172) = 0x5C6;
}
void c_fn_80021DDC(u32 cam) { W32(CTRL_UPDATE_SCG) += 1; }

u32 c_fn_8002B6D4(u32 trigger) { return W32(trigger + 80); }
void c_fn_8002B7BC(u32 trigger) { W32(CTRL_TRIGGERS_FIRED) += 1; }
void c_fn_8002BA54(u32 trigger) { W32(CTRL_EVENTS_ENDED) += 1; }
u32 c_fn_8002BBC4(u32 trigger, u32 zero) { return 1; }

// The HUD after a view: player 1's health meter.
void c_hud(u32 view) {
    W32(CTRL_HUDS + 4 * view) += 1;
    QVDefaultOrthoView__Fv();
    fn_800417F8(W32(METER_PTR));
}

// The meter's draw: the shown health at the meter's position, and three
// marks at the placement records; each draw goes into the log.
void c_fn_800417F8(u32 meter) {
    const u32 n = W32(CTRL_METER_DRAWS);
    if (n < 16) {
        const u32 at = CTRL_METER_LOG + 16 * n;
        W32(at) = (u32)(s32)(s16)W16(METER_SHOWN);
        W32(at + 4) = W16(METER_X);
        W32(at + 8) = (u32)(s32)F32(PLACEMENT);
        W32(at + 12) = meter;
    }
    W32(CTRL_METER_DRAWS) = n + 1;
#ifdef COOP_GX
    gx_meter();
#endif
}

u32 c_fn_800441C4(void) { return W32(CTRL_CHOICE); }
void c_fn_80065DDC(void) { W32(CTRL_SCRIPT_READY) += 1; }
void c_fn_80065F7C(void) { W32(CTRL_SCRIPT_START) += 1; }

void c_fn_80067050(u32 block) {
    for (u32 i = 0; i < 944; ++i) W8(PROGRESS_LOADED + i) = W8(block + i);
}
void c_fn_80067108(u32 block) {
    for (u32 i = 0; i < 944; ++i) W8(block + i) = W8(PROGRESS_SAVE + i);
}
void c_fn_80072B84(u32 what) { W32(CTRL_AFTER_LOAD) += 1; }

void c_fn_800850B4(u32 light, u32 owner) { W32(CTRL_FLASHLIGHTS) += 1; }
u32 c_fn_800AC164(u32 player) {
    W32(CTRL_PLAYER_LOOKUP) = player;
    return c_player(player);
}
void c_fn_800AEEA8(u32 actor, u32 message) { W32(CTRL_MESSAGES) += 1; }
void c_fn_800B1B3C(u32 player, s32 passA, s32 facing, s32 passB) { W16(player + A_YAW) = (u16)facing; }
void c_fn_800B783C(u32 player) { W32(CTRL_PLAYER_UPDATES) += 1; }
void c_fn_800B9488(u32 actor, s32 health) { W16(actor + A_HEALTH) = (u16)health; }
void c_fn_800C0F08(u32 ghost, u32 message) { W32(CTRL_GHOST_MESSAGES) += 1; }

// An object being pulled in: which player's Hoovrix pulls it.
void c_fn_800C60B0(u32 pull) { W32(CTRL_PULLED_BY) = fn_800AC164(0) == P2 ? 2 : 1; }

void c_fn_8012BF4C(u32 record) {
    W32(CTRL_NOZZLE_UPDATES) += 1;
    W32(CTRL_NOZZLE_RECORD) = record;
}

// The suction test: pulls the object when it is there; which player and
// view the game's lookups name, and the nozzle record it works with.
u32 c_fn_80143174(u32 self, u32 object) {
    W32(CTRL_SUCTION_NOZZLE) = W32(SUCTION + 224);
    W32(CTRL_SUCTION_PLAYER) = fn_800AC164(0) == P2 ? 2 : 1;
    W32(CTRL_SUCTION_VIEW) = fn_8001CEAC(0, 0);
    return W32(object + 0x10);
}
void c_fn_80145534(void) {}

void c_view_begin(u32 view) {
    const u32 cam = W32(CAMERAS + 4 * view);
    W32(CTRL_VIEWS_DRAWN) += 1;
#ifdef COOP_GX
    if (cam) gx_view(cam, view);
#else
    (void)cam;
#endif
}
void c_view_part_a(u32 view) { W32(CTRL_PART_A + 4 * view) += 1; }
void c_view_part_b(u32 view) { W32(CTRL_PART_B + 4 * view) += 1; }

// ---- frames ---------------------------------------------------------------------

void game_frame(void) {
    fn_8000B4A0();
    if (W32(CUR_SCENE_ID) == 2) {
        fn_800112F8();
        fn_80011150();
        const u32 views = W32(VIEWS);
        for (u32 v = 0; v < views && v < 2; ++v) {
            copyNote(v ? " view1" : " view0");
            fn_8000BB98(v);
            fn_8005F8B8();
            copyNote(" hud");
            fn_8003E7B0(v);
        }
        fn_80145534();
        if (sCopyLogOn) report("copies%s\n", sCopyLog);
        sCopyLength = 0;
    }
#ifdef COOP_GX
    gx_end_frame();
#else
    VISetNextFrameBuffer(sFrameBuffer);
    VIWaitForRetrace();
#endif
}

int main(void) {
#if defined(COOP_GX_MODE)
    const u32 mode = COOP_GX_MODE;  // a scenario fixed at build time, on the program's road
#elif defined(COOP_GX)
    const u32 mode = 3;  // the pictures, on the frame road
#else
    const u32 mode = CoopHosted();
#endif
    if (mode == 0) return 0;
    world_setup();
#ifdef COOP_GX
    gx_setup();
#endif
    switch (mode) {
        case 1:
            coop_scenarios();
            break;
        case 2:
            coop_switches();
            break;
        case 3:
            gx_pictures();
            break;
        case 4:
        case 5:
            online_scenarios(mode == 4);
            break;
        case 6:
            // Online, the role from the join hold after one frame: it holds
            // (2) on the joining PC.
            game_frame();
            online_scenarios(fn_8000BA4C() != 2);
            break;
        default:
            break;
    }
    report("end\n");
    return 0;
}
