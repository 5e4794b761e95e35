// A title that opens the files the Umbravale overlay stands for, the way
// the game does: the lab's event archive, then map 2 before and after it
// enters Umbravale on map 2 (the game's flag and map words, a game frame
// between). Each file's length, bytes read, FNV-1a hash and the reads at
// and past its end go into one report.
#include "tests/recomp/ppc_guest/dvd_read.h"

void VISetNextFrameBuffer(void* frameBuffer);

// The game's words (USA addresses): its Umbravale flag and sCurMapNo.
#define UMBRAVALE_FLAG (*(volatile u32*)0x804D80C0)
#define CURRENT_MAP (*(volatile u32*)0x804D80C8)

int main(void) {
    readWhole("/Event/event08.szp", 1);
    readWhole("/Map/map2.szp", 0);
    UMBRAVALE_FLAG = 1;
    CURRENT_MAP = 2;
    VISetNextFrameBuffer((void*)0x80400000);
    readWhole("/Map/map2.szp", 1);
    OSReport(sLog);
    return 3;
}
