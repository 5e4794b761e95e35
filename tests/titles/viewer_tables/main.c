// The triangle title's endless picture, with two of the game's tables at
// their canonical addresses for the model viewer: the path table and the
// record table whose flag bit 19 marks a ghost's model (tests/port/viewer
// runs the program on it).
#include "title_types.h"

#define TABLE(addr) __attribute__((section(".vw_" #addr), used))

// 52-byte entries: a pointer to a disc path, then what the viewer does not read.
struct PathEntry {
    const char* path;
    u32 rest[12];
};
// 28-byte entries: the path's index, a word, the flags, and a pointer every
// live entry has at +24.
struct Record {
    u32 pathIndex;
    u32 unused;
    u32 flags;
    u32 more[3];
    const void* object;
};

// What the live records point at. Written data of the small-data model: it
// keeps the small-data area beside the rest of the title's data.
volatile u32 gRecordObject = 1;

TABLE(8034E46C)
const struct PathEntry lbl_8034E46C[] = {
    {"/Ghost/teresa.arc", {0}},
    {"/Kinopio/kinopio.arc", {0}},
    {0, {0}},
};
TABLE(8033B590)
const struct Record lbl_8033B590[] = {
    {0, 0, 1u << 19, {0}, (const void*)&gRecordObject},
    {1, 0, 0, {0}, (const void*)&gRecordObject},
    {0, 0, 0, {0}, 0},
};

#define TRIANGLE_ENDLESS 1
#include "../gx_triangle/main.c"
