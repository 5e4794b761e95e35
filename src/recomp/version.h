#pragma once
// Which release of the game runs, canonical (USA) addresses turned into the
// running release's, and the menu's notes on which options need which disc.

#include "recomp/ctx.h"

namespace recomp::ver {

struct Version {
    int version = 0;  // 0 = USA, 1 = European (PAL timing)
    bool usaReady = false;
    bool europeanReady = false;
    bool crossDataReady = false;  // both discs and the data prepared from them
};

// The one version record, filled by the start screen before boot.
Version& current();

const char* gameId(int v);      // "GQVP01" for 1, else "GQVE01"
const char* regionName(int v);  // "PAL" for 1, else "USA"

// Unchanged on the USA version; the European twin of a canonical address, or
// 0 (with a log line) when the map has none.
u32 translateUsAddress(u32 usa);

// Requirement codes: 0 available, 1 applies only on the European version,
// 2 needs the USA disc, 3 needs the European disc, 4 not on the European version.
int europeanVersionRequirement();
int europeanDataRequirement();
int usaDataRequirement();
// The menu text of a code; empty for codes without one.
const char* requirementText(int code);

}  // namespace recomp::ver

namespace port::version {
bool isEuropean();
}  // namespace port::version
