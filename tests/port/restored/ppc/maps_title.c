// A title that opens the map archives the way the game does: maps 2 and 3
// (rebuilt when the restored placements are on) and the early maps 7 and 8
// (always converted). Each file's length, bytes read, FNV-1a hash and the
// reads at and past its end go into one report.
#include "tests/recomp/ppc_guest/dvd_read.h"

int main(void) {
    readWhole("/Map/map2.szp", 1);
    readWhole("/Map/map3.szp", 1);
    readWhole("/Map/map7.szp", 1);
    readWhole("/Map/map8.szp", 1);
    readWhole("/Map/map5.szp", 1);
    OSReport(sLog);
    return 3;
}
