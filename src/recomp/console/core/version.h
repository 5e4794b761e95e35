#pragma once
// Which release of the game runs, canonical (USA) addresses turned into the
// running release's, and the menu's notes on which options need which disc.

#include "src/recomp/ctx.h"

namespace recomp::ver {

// The two releases of the game the program plays; the European one runs on
// PAL timing. Numbers stand for them only at file, command-line and
// identification edges.
enum class Release { Usa, Europe };

inline constexpr Release kReleases[] = {Release::Usa, Release::Europe};

struct Version {
    Release release = Release::Usa;
    bool usaReady = false;
    bool europeanReady = false;
    bool crossDataReady = false;  // both discs and the data prepared from them
};

// The one version record, filled by the start screen before boot.
Version& current();

const char* gameId(Release r);      // "GQVE01" or "GQVP01"
const char* regionName(Release r);  // "USA" or "PAL"

// Unchanged on the USA version; the European twin of a canonical address, or
// 0 (with a log line) when the map has none.
u32 translateUsAddress(u32 usa);
// The same for a fixed canonical address, mapped on first use.
template <u32 kUsa>
u32 mapped() {
    static const u32 value = translateUsAddress(kUsa);
    return value;
}

// Requirement codes: 0 available, 1 applies only on the European version,
// 2 needs the USA disc, 3 needs the European disc, 4 not on the European version.
int europeanVersionRequirement();
int europeanDataRequirement();
int usaDataRequirement();
// The menu text of a code; empty for codes without one.
const char* requirementText(int code);
// The running release is the European one.
bool isEuropean();

}  // namespace recomp::ver
