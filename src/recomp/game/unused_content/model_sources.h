#pragma once
// What the model features need from above the game's features: the disc's
// archives (the disc and archive readers lie in port/), the player's
// settings and co-op's player 2. The wiring installs them at start-up;
// without them no archive reads and every setting is off.
#include <string>
#include <vector>

#include "src/recomp/ctx.h"

namespace recomp::models {

enum class MemberRead { ok, notArchive, missing };
// A member of a disc archive ("/model/olloe.szp", "model/olloe.mdl"):
// the disc file read, Yaz0/Yay0 decompressed and parsed as RARC.
using ArchiveMemberReader = MemberRead (*)(const char* discPath, const char* member, std::vector<u8>& out);
// Every file of a disc archive, in directory order, with its path below the
// root ("key/wait.key"); with a sub-archive name, the files of that member
// (decompressed and parsed as an archive in turn).
struct ArchiveFile {
    std::string path;
    std::vector<u8> data;
};
using ArchiveFilesReader = MemberRead (*)(const char* discPath, const char* subArchive, std::vector<ArchiveFile>& out);

struct ModelSources {
    ArchiveMemberReader readMember = nullptr;
    ArchiveFilesReader readFiles = nullptr;
    bool (*earlyHoovrix)() = nullptr;  // [enhancements] early_hoovrix
    bool (*earlySludgar)() = nullptr;  // [enhancements] early_sludgar
    bool (*earlyOllo)() = nullptr;     // [enhancements] early_ollo
    bool (*playAsBrann)() = nullptr;   // [unused2] play_as_brann
    bool (*brannP2)() = nullptr;       // [unused2] brann_p2
    bool (*twoPlayer)() = nullptr;     // two-player mode is on
    bool (*online)() = nullptr;        // online play set up as host or join
    u32 (*player2)() = nullptr;        // player 2's actor, or 0
};
void connectModelSources(const ModelSources& sources);
const ModelSources& modelSources();

MemberRead readArchiveMember(const char* discPath, const char* member, std::vector<u8>& out);
MemberRead readArchiveFiles(const char* discPath, const char* subArchive, std::vector<ArchiveFile>& out);
// A setting through its connector (false without one).
inline bool settingOn(bool (*f)()) { return f && f(); }

}  // namespace recomp::models
