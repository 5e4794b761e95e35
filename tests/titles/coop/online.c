// The online scenario, one PC of two: the host starts its game in map 2 with
// player 1 where it stands; the joining side waits at its file select (which
// the join hold keeps from starting a game of its own) until the session
// loads the host's game; then its player 2 walks 120 units and stops. Both
// run on and report where their players are. Each frame both players go
// through the game's player update; two seconds into the host's game the
// joining side reports the facing and camera pitch of the host's player.
#include "world.h"

u32 fn_8000BA4C(void);

#define ONLINE_FRAMES 700
#define HOST_X 1234.0f
#define HOST_Y 56.0f
#define HOST_Z -789.0f
#define HOST_YAW 0x2345
#define HOST_PITCH 0.25f
#define PITCH_HOLDER(p) ((p) + 0x1A00u)

static s32 whole(float v) { return (s32)(v < 0 ? v - 0.5f : v + 0.5f); }

void online_scenarios(int host) {
    for (u32 i = 0; i < 944; ++i) W8(PROGRESS_SAVE + i) = host ? (u8)(i * 13 + 7) : 0x55;
    W16(PROGRESS_SAVE + 564) = 12;
    W16(PROGRESS_SAVE + 566) = 34;
    W32(PROGRESS_SAVE + 744) = 5;
    for (u32 i = 0; i < 32; ++i) W8(HOST_SCRATCH + i) = host ? (u8)(0xA0 + i) : 0;
    W32(CUR_SCENE_ID) = 3;  // the title screen's file select
    W32(MANAGER_SCENE) = host ? 2 : 3;
    W32(SCENE_RECORD) = 0;
    if (host) {
        F32(P1 + A_POS) = HOST_X;
        F32(P1 + A_POS + 4) = HOST_Y;
        F32(P1 + A_POS + 8) = HOST_Z;
        F32(P1 + A_FACING_X) = 0.6f;  // facing about 0.64 rad
        F32(P1 + A_FACING_Z) = 0.8f;
        W8(P1 + A_ROOM) = 9;
        W16(P1 + A_YAW) = HOST_YAW;
        F32(P1 + A_PITCH) = HOST_PITCH;
    }
    for (u32 p = P1; p <= P2; p += P2 - P1) {
        W32(p + A_STATE) = 1;  // walking
        W32(p + A_PITCH_HOLDER) = PITCH_HOLDER(p);
    }
    u32 waited = 0, enteredAt = 0, setupsBefore = W32(CTRL_MAP_SETUPS);
    for (u32 f = 1; f <= ONLINE_FRAMES; ++f) {
        game_frame();
        if (W32(CUR_SCENE_ID) == 2) {
            fn_800B783C(P1);
            fn_800B783C(P2);
        }
        // The file select, after the scene manager's step of the frame.
        if (W32(CUR_SCENE_ID) == 3) {
            if (fn_8000BA4C() == 1) W32(MANAGER_SCENE) = 2;  // the player picked a save
            else ++waited;
        }
        if (!host && W32(CUR_SCENE_ID) == 2) {
            if (!enteredAt) {
                enteredAt = f;
                report("joiner in game scene: p1 %d %d %d p2 %d %d\n", whole(F32(P1 + A_POS)),
                       whole(F32(P1 + A_POS + 4)), whole(F32(P1 + A_POS + 8)), whole(F32(P2 + A_POS)),
                       whole(F32(P2 + A_POS + 8)));
            }
            if (f - enteredAt < 60) F32(P2 + A_POS) += 2.0f;
            if (f - enteredAt == 120)
                report("joiner's view of p1: yaw %u pitch %d\n", W16(P1 + A_YAW),
                       whole(1000.0f * F32(PITCH_HOLDER(P1) + 576)));
        }
    }
    u32 sameProgress = 1;
    for (u32 i = 0; i < 944; ++i) {
        u8 want = (u8)(i * 13 + 7);
        if (i == 564 || i == 566) want = 0;
        if (i == 565) want = 12;
        if (i == 567) want = 34;
        if (i >= 744 && i < 747) want = 0;
        if (i == 747) want = 5;
        if (W8(PROGRESS_LOADED + i) != want) sameProgress = 0;
    }
    u32 sameScratch = 1;
    for (u32 i = 0; i < 32; ++i)
        if (W8(HOST_SCRATCH + i) != (u8)(0xA0 + i)) sameScratch = 0;
    report("%s scene %u setups %u waited %u progress %u scratch %u p1 %d %d %d p2 %d %d %d hidden %u\n",
           host ? "host" : "joiner", W32(CUR_SCENE_ID), W32(CTRL_MAP_SETUPS) - setupsBefore, waited, sameProgress,
           sameScratch, whole(F32(P1 + A_POS)), whole(F32(P1 + A_POS + 4)), whole(F32(P1 + A_POS + 8)),
           whole(F32(P2 + A_POS)), whole(F32(P2 + A_POS + 4)), whole(F32(P2 + A_POS + 8)),
           (W32(P2 + A_FLAGS) & 0x4000) != 0);
}
