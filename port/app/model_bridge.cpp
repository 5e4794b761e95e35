/*
 * Gives the model features their disc files and their switches. Files come through readMember,
 * which returns one member of an archive, or readFiles, which returns a whole archive or one
 * nested in it; both separate an unreadable archive from a missing member. connectModels hands
 * these over together with lambdas that look up a setting or the co-op and online state on each
 * call, so a changed switch is seen at the next question without connecting again.
 */
#include "port/app/model_bridge.h"

#include "port/archive/rarc.h"
#include "port/base/settings.h"
#include "src/recomp/game/coop/coop.h"
#include "src/recomp/game/online/online.h"
#include "src/recomp/game/unused_content/model_sources.h"
#include "src/recomp/game/unused_content/nozzles.h"
#include "src/recomp/game/unused_content/restored_switches.h"

namespace port {

namespace {

// A model archive from the disc is outside data: its stated size is bounded.
constexpr uint64_t kMaxModelArchive = 64u << 20;

recomp::models::MemberRead readMember(const char* discPath, const char* member, std::vector<uint8_t>& out) {
    using recomp::models::MemberRead;
    const archive::Bytes packed = archive::readDiscFile(discPath);
    archive::Bytes bytes;
    archive::Archive parsed;
    // The tests run from left to right, so parse sees only data that was unpacked within the
    // limit. Any failure here is notArchive, and out is left untouched.
    if (packed.empty() || !archive::decompressChecked(packed, kMaxModelArchive, bytes) ||
        !archive::parse(parsed, bytes))
        return MemberRead::notArchive;
    const archive::Node* node = archive::find(parsed, member);
    // A directory of that name counts as missing, since it has no bytes to return.
    if (!node || node->isDirectory) return MemberRead::missing;
    out = node->data;
    return MemberRead::ok;
}

// Walks the tree depth first and appends to out without clearing it. The prefix carries the path
// so far: file c inside b inside a is stored as a/b/c.
void addFiles(const archive::Archive& a, int dir, const std::string& prefix,
              std::vector<recomp::models::ArchiveFile>& out, int depth) {
    // Directory indices come from the archive itself, so they are checked before use. The root has
    // depth 0 and depth 32 is still read; the limit ends the recursion if directories refer back
    // to one another.
    if (dir < 0 || size_t(dir) >= a.directories.size() || depth > 32) return;
    for (const archive::Node& n : a.directories[size_t(dir)].nodes) {
        // These entries stand for the directory itself and its parent; following them would walk
        // the same files again.
        if (n.name == "." || n.name == "..") continue;
        if (n.isDirectory) addFiles(a, n.directoryIndex, prefix + n.name + "/", out, depth + 1);
        else out.push_back({prefix + n.name, n.data});
    }
}

// The same chain of checks as in readMember, usable for a disc file and for an archive stored
// inside another.
bool parseBounded(const archive::Bytes& packed, archive::Archive& out) {
    archive::Bytes bytes;
    return !packed.empty() && archive::decompressChecked(packed, kMaxModelArchive, bytes) && archive::parse(out, bytes);
}

recomp::models::MemberRead readFiles(const char* discPath, const char* subArchive,
                                     std::vector<recomp::models::ArchiveFile>& out) {
    using recomp::models::MemberRead;
    archive::Archive parsed;
    if (!parseBounded(archive::readDiscFile(discPath), parsed)) return MemberRead::notArchive;
    if (subArchive) {
        const archive::Node* node = archive::find(parsed, subArchive);
        archive::Archive inner;
        // A nested archive that does not parse is reported as missing, while notArchive is kept
        // for the outer file. It is parsed into inner because node still points into parsed.
        if (!node || node->isDirectory || !parseBounded(node->data, inner)) return MemberRead::missing;
        parsed = std::move(inner);
    }
    // Index 0 is the root directory. An archive without files still gives ok, with nothing added
    // to out.
    addFiles(parsed, 0, "", out, 0);
    return MemberRead::ok;
}

}  // namespace

void connectModels() {
    recomp::models::ModelSources s;
    s.readMember = readMember;
    s.readFiles = readFiles;
    s.earlyHoovrix = [] { return settings().enhancements.early_hoovrix; };
    s.earlySludgar = [] { return settings().enhancements.early_sludgar; };
    s.earlyOllo = [] { return settings().enhancements.early_ollo; };
    s.playAsBrann = [] { return settings().unused2.play_as_brann; };
    s.brannP2 = [] { return settings().unused2.brann_p2; };
    s.twoPlayer = [] { return recomp::coop::twoPlayerOn(); };
    // A local player index of 0 or more means an online session; a negative one means none.
    s.online = [] { return recomp::online::localPlayerIndex() >= 0; };
    // Player indices start at 0, so 1 is player 2.
    s.player2 = [] { return recomp::coop::playerActor(1); };
    recomp::models::connectModelSources(s);
    recomp::unused2::SwitchSettings w;
    w.portraits = [] { return settings().enhancements.unused_portrait_models; };
    w.heartDoor = [] { return settings().enhancements.heart_door; };
    w.starDoor = [] { return settings().enhancements.star_door; };
    w.scgCamera = [] { return settings().enhancements.scg_camera; };
    w.scgClock = [] { return settings().enhancements.scg_clock; };
    w.scgTracker = [] { return settings().enhancements.scg_tracker; };
    w.borderedView = [] { return settings().unused2.bordered_view; };
    w.greenPilz = [] { return settings().enhancements.green_pilz; };
    w.earlyGhostLighting = [] { return settings().enhancements.early_ghost_lighting; };
    w.betaSky = [] { return settings().enhancements.beta_skybox; };
    w.betaMapOllo = [] { return settings().enhancements.beta_map_ollo; };
    recomp::unused2::connectSwitchSettings(w);
    recomp::nozzles::connectSetting([] { return settings().enhancements.air_water_nozzles; });
}

}  // namespace port
