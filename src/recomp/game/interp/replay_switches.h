#pragma once
// The switches the blended replay and the present driver read on first use
// (the start-up ones are in switches.h), and their diagnostic files.

#include <string>

#include "src/recomp/ctx.h"
#include "src/recomp/game/interp/switches.h"

namespace recomp::interp {

struct ReplaySwitches {
    u32 noBlend = 0;            // QV_INTERP_NOBLEND: bit k kind k re-viewed only, bit 7 extra lights kept
    bool boxSlide = false;      // QV_XL_BOX_SLIDE
    bool ownCamPivot = false;   // QV_OWNCAM_PIVOT
    bool pivotMembers = false;  // QV_PIVOT_MEMBERS
    u32 mtxLo = 0, mtxHi = 0;   // QV_MTX_DUMP "lo,hi" hexadecimal
    s64 groupTape = -1;         // QV_GROUP_TAPE
    bool presentDump = false;   // QV_PRESENT_DUMP
    // QV_INTERP_POISON "name,offset,count" (hexadecimal numbers).
    bool poison = false;
    std::string poisonName;
    u32 poisonOffset = 0, poisonCount = 0;
    std::string xlLog, sprayLog, twistLog, groupLog;  // file names
    std::string skyLog;                               // QV_SKY_LOG "path,first,last"
    FrameRange skyFrames;
};

ReplaySwitches parseReplaySwitches();
const ReplaySwitches& replaySwitches();

LogFile& xlLog();
LogFile& sprayLog();
LogFile& twistLog();
LogFile& skyLog();
LogFile& groupLog();
LogFile& groupLogCompanion();  // the group log's ".x" file, opened with it

namespace detail {
// Tests: replaces the replay switches and reopens their files.
void setReplaySwitchesForTest(const ReplaySwitches& s);
}  // namespace detail

}  // namespace recomp::interp
