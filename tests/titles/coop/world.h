// The co-op title's world: the game's words at their canonical (USA)
// addresses, the title's own objects at fixed addresses of their own, and
// the counters its functions keep (the host reads them too).
#pragma once

#include "title.h"

#define W32(a) (*(volatile u32*)(a))
#define W16(a) (*(volatile u16*)(a))
#define W8(a) (*(volatile u8*)(a))
#define F32(a) (*(volatile float*)(a))

// The game's words.
#define PAD_TABLE 0x804D8078u
#define FLAG_2P 0x804D80B0u
#define VIEWS 0x804CFF90u
#define SCENE_RECORD 0x804CFF98u
#define SCENE_GAME 0x8021DB68u
#define START_FLAG 0x804CFFACu
#define SCG_MODE 0x804CFFF0u
#define CAMERAS 0x803A4C80u
#define VIEW_RECORDS 0x803A3CA0u
#define GAME_VIEW 0x803A3820u
#define UPDATING_CAMERA 0x804D8240u
#define MAP_WORD 0x804D80C8u
#define NEXT_MAP 0x804D80A4u
#define EVENT_A 0x803D2D40u
#define EVENT_B 0x804D8088u
#define SCRIPT_PROGRESS 0x803D2D4Cu
#define CHOICE_OPEN 0x803D2D5Cu
#define SCG_RECORD 0x804D8180u
#define SUCTION 0x803D8B40u
#define METER_PTR 0x804D84CCu
#define METER_SHOWN 0x804D8490u
#define METER_TARGET 0x804D8492u
#define METER_X 0x804D8496u
#define METER_Y 0x804D8498u
#define METER_WORD 0x804D84B0u
#define PLACEMENT (0x803CE698u + 48)
#define GHOST_TYPES 0x8033B590u
#define CUR_SCENE_ID 0x804D80A0u
#define MANAGER_STATE 0x803A3AE0u
#define MANAGER_SCENE 0x803A3AE4u
#define SCENE_WORD 0x804D80A8u
#define TRIGGER_ARRAY 0x804D8270u
#define TRIGGER_COUNT 0x804D8274u
#define CURRENT_TRIGGER 0x804D8278u
#define HOST_SCRATCH 0x803D3399u
#define PLAYER_TABLE 0x80608000u

// Actor fields.
#define A_FLAGS 64
#define A_POS 68
#define A_YAW 136
#define A_ROOM 180
#define A_HEALTH 252
#define A_PLAYER_FLAGS 1938
#define A_CAMERA 1944
#define A_RECORD 1948
#define A_HELD 1956
#define A_CAPTURE 2004
#define A_PITCH 2220
#define A_PITCH_HOLDER 2028  // the camera pitch's holder, the pitch at +576
#define A_STATE 4480
#define A_HOOVRIX 2228
#define A_BODY 2056
#define A_DEALING 2384
#define A_NOZZLE 3852
#define A_FACING_X 3912
#define A_FACING_Z 3920
#define A_CAPTURED_COUNT 4588
#define A_CAPTURED 4592
#define A_TREASURE 4852

// Camera fields: the viewport the hooks set, and the copy the view uses.
#define CAM_UPDATE 4
#define CAM_172 172
#define CAM_VIEWPORT 208
#define CAM_VIEW 232
#define CAM_DRAWN 240

// The title's own objects.
#define P1 0x80600000u
#define P2 0x80602000u
#define REC1 0x80604000u
#define REC2 0x80604200u
#define CAP1 0x80604400u
#define CAP2 0x80604600u
#define HELD(i) (0x80604800u + 0x80u * (i))
#define HOOVRIX 0x80605000u
#define NOZ1 0x80605100u
#define NOZ2 0x80605200u
#define CAM0 0x80606000u
#define CAM1 0x80606200u
#define METER 0x80607000u
#define NOZZLE_RECORD 0x80607100u
#define GHOST 0x80609000u
#define GHOST_BODY 0x8060B000u
#define OBJECT 0x8060C000u
#define OBJECT_BODY 0x8060D000u
#define TRIGGERS 0x8060E000u
#define PROGRESS_SAVE 0x8060F000u
#define PROGRESS_LOADED 0x8060F400u
#define TOOL_DATA 0x8060F800u

// Counters and the meter's draw log.
#define CTRL 0x80610000u
#define CTRL_PAD_CTORS (CTRL + 0x00)
#define CTRL_ORTHO (CTRL + 0x04)
#define CTRL_MAP_SETUPS (CTRL + 0x08)
#define CTRL_PAD_OF_P1 (CTRL + 0x0C)
#define CTRL_PAD_OF_P2 (CTRL + 0x10)
#define CTRL_START_STEPS (CTRL + 0x14)
#define CTRL_START_NEXT (CTRL + 0x18)
#define CTRL_SCG_VIEWPORTS (CTRL + 0x1C)
#define CTRL_LAYOUTS (CTRL + 0x20)
#define CTRL_VIEW_LOOKUP (CTRL + 0x24)
#define CTRL_SETUP_P2 (CTRL + 0x28)
#define CTRL_UPDATE_P2 (CTRL + 0x2C)
#define CTRL_SETUP_SCG (CTRL + 0x30)
#define CTRL_UPDATE_SCG (CTRL + 0x34)
#define CTRL_TRIGGERS_FIRED (CTRL + 0x38)
#define CTRL_EVENTS_ENDED (CTRL + 0x3C)
#define CTRL_HUDS (CTRL + 0x40)  // two words
#define CTRL_METER_DRAWS (CTRL + 0x48)
#define CTRL_CHOICE (CTRL + 0x4C)
#define CTRL_SCRIPT_READY (CTRL + 0x50)
#define CTRL_SCRIPT_START (CTRL + 0x54)
#define CTRL_AFTER_LOAD (CTRL + 0x58)
#define CTRL_FLASHLIGHTS (CTRL + 0x5C)
#define CTRL_PLAYER_LOOKUP (CTRL + 0x60)
#define CTRL_MESSAGES (CTRL + 0x64)
#define CTRL_GHOST_MESSAGES (CTRL + 0x68)
#define CTRL_PULLED_BY (CTRL + 0x6C)
#define CTRL_NOZZLE_UPDATES (CTRL + 0x70)
#define CTRL_NOZZLE_RECORD (CTRL + 0x74)
#define CTRL_SUCTION_NOZZLE (CTRL + 0x78)
#define CTRL_SUCTION_PLAYER (CTRL + 0x7C)
#define CTRL_SUCTION_VIEW (CTRL + 0x80)
#define CTRL_VIEWS_DRAWN (CTRL + 0x84)
#define CTRL_PART_A (CTRL + 0x88)  // two words
#define CTRL_PART_B (CTRL + 0x90)  // two words
#define CTRL_PLAYER_UPDATES (CTRL + 0x98)
#define CTRL_METER_LOG (CTRL + 0x100)  // 16 entries of 16 bytes

// Colours the views are drawn in: the first word of a view record.
#define VIEW_OF_P1 0xD02020FFu
#define VIEW_OF_P2 0x2040E0FFu

void game_frame(void);
void fn_800B783C(u32 player);
void world_setup(void);
void coop_scenarios(void);
void coop_switches(void);
void gx_pictures(void);
void online_scenarios(int host);

#ifdef COOP_GX
void gx_setup(void);
void gx_ortho_full(void);
void gx_view(u32 camera, u32 view);
void gx_meter(void);
void gx_end_frame(void);
#endif
