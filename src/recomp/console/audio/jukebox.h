#pragma once
// The jukebox: every sequenced music track of the disc, the retail game's
// unplayed ones too, started and stopped through the game's own sound
// functions once per game frame. Its list comes from the sound library's
// initialisation archive "/AudioRes/JaiInit.aaf". It also owns the hook on
// Jaq_SetSeqData_Limit, which moves one known sequence's bank selects and
// tells the channel map where the sound-effect sequence lies.
//
// The menu (main thread) and the game frame (a guest thread) meet only
// through the atomic requests below.
#include <cstdint>
#include <string>
#include <vector>

#include "src/recomp/ctx.h"

namespace recomp::audio::jukebox {

struct Sequence {
    u32 id = 0;  // the entry's index in the archive
    std::string name;
    u32 offset = 0;
    u32 size = 0;
    s32 sameAs = -1;  // the first earlier entry with the same offset, or -1
};

// The sequence block of an archive: the first 4-aligned "BARC----" with at
// least 32 bytes after it; a list that would run past the end stops there.
std::vector<Sequence> parseSequenceTable(const std::uint8_t* data, std::size_t size);

// How the archive is read (the disc reader); unset: every file is missing.
using DiscReader = std::vector<std::uint8_t> (*)(const std::string& path);
void setDiscReader(DiscReader reader);

// Reads the archive and fills the table, once per process.
void loadSequenceTable();
const std::vector<Sequence>& sequenceTable();
// Size of entry 0 (the sound-effect sequence), 0 without a table.
u32 firstSequenceSize();

// The game frame's step: schedules, stop and pick requests, music ids.
void update(Ctx& c);
void stopMusic(Ctx& c);

// Whether the retail game (USA version) plays a sequence of that id or
// offset. The retail list is game data; without it nothing counts as heard.
bool heardInRetail(u32 id, u32 offset);
bool isRetailSequence(u32 id);
bool retailListKnown();

// The known sequence "Brann.com": its bank selects moved to bank 1.
void patchBankSelects(u32 address);

// The hook on Jaq_SetSeqData_Limit (r3 track, r4 data, r5 size, r6 mode).
void hle_Jaq_SetSeqData_Limit(Ctx& c);

// Requests of the menu.
void requestPick(int id);  // the menu's pick: also marks a pick in flight
void requestStop();
bool menuPickInFlight();
u32 musicId();
u32 secondMusicId();

// Forgets the table, schedules and requests (tests).
void resetForTest();

}  // namespace recomp::audio::jukebox
