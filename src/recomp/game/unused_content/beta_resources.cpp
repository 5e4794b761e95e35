/*
 * Serves the two early resources to the game's own lookups by hooks and shared state. The sky hook
 * raises a flag for the length of one sky load, and redirectBetaSky answers only while that flag
 * is up. loadBetaMapOllo fills a picture cache on its first call, and the size hook later
 * recognises the picture by the guest address kept there. Both paths fall back to the game's
 * behaviour when a switch is off or a load fails.
 */
#include "src/recomp/game/unused_content/beta_resources.h"

#include <cstring>
#include <vector>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/guest_regions.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/game/unused_content/guest_call.h"
#include "src/recomp/game/unused_content/model_sources.h"
#include "src/recomp/game/unused_content/restored_switches.h"
#include "src/recomp/game/unused_content/viewer_frame.h"
#include "support/environment.h"

namespace recomp::unused2 {

namespace {

constexpr u32 kSkyDescriptor = 0x804D8380;  // the sky load's descriptor word
constexpr u32 kBetaDescriptor = 0x80300B60;
constexpr const char* kMapArchive = "/Orvath/map2/gidemap.szp";
constexpr const char* kPicture = "gide_oll.bin";

struct SkyFile {
    const char* name;  // as the sky load asks for it
    const char* path;  // the beta dome's file
};
// The names are compared whole, leading slash included. redirectBetaSky walks exactly two rows, so
// a further row needs its loop bound raised too.
constexpr SkyFile kSkyFiles[] = {
    {"/vrball01.bmd", "/orvath/vrbox/vrball01.bmd"},
    {"/vrball01.btk", "/orvath/vrbox/vrball01.btk"},
};

struct State {
    bool skyLoad = false;
    bool pictureTried = false;
    BetaPicture picture;
};
State& state() {
    static State s;
    return s;
}

bool envOn(const char* name) { return support::envSwitch(name).value_or(false); }

GuestFunction g_skyArchive{"fn_80066FB4"};

// The sky load: a load counts as beta when its descriptor is the beta one.
void skyLoad(Ctx& c) {
    if (!betaSkyOn()) return callOriginal(c, "fn_8002F4DC");
    const u32 descriptor = rd32(ver::mapped<kSkyDescriptor>());
    const u32 beta = ver::mapped<kBetaDescriptor>();
    // A mapped address of zero never counts as beta, even if the descriptor word is zero as well.
    const bool isBeta = beta != 0 && descriptor == beta;
    logf("[unused] sky load: descriptor %08X%s", descriptor, isBeta ? " (beta)" : "");
    // The flag spans only the game's body, so lookups made outside a sky load keep their own
    // files.
    state().skyLoad = isBeta;
    callOriginal(c, "fn_8002F4DC");
    state().skyLoad = false;
}

// The size of a resource: the early picture's own when asked about it.
void resourceSize(Ctx& c) {
    // This only reads the cache and never starts a load: until the picture is in guest memory its
    // address is 0 and the question goes to the game.
    const BetaPicture& p = state().picture;
    if (p.address != 0 && c.r[4] == p.address) {
        c.r[3] = p.size;
        return;
    }
    callOriginal(c, "getResSize__10JKRArchiveCFPCv");
}

const HleRegistrar s_sky("fn_8002F4DC", skyLoad);
const HleRegistrar s_size("getResSize__10JKRArchiveCFPCv", resourceSize);

// The file's name after its last '/'.
const char* baseName(const std::string& path) {
    // "a/b.bin" gives "b.bin", and a path without a slash is returned whole. The pointer points
    // into path, so it lives no longer than that string.
    const std::size_t slash = path.rfind('/');
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

}  // namespace

bool betaSkyOn() {
    // The environment is read once per run, while the setting is asked on each call and can change
    // during play.
    static const bool env = envOn("QV_BETA_SKY");
    return env || betaSkySetting();
}
bool betaMapOlloOn() {
    static const bool env = envOn("QV_BETA_MAP_OLLO");
    return env || betaMapOlloSetting();
}
bool betaSkyLoading() { return state().skyLoad; }

bool redirectBetaSky(Ctx& c, const std::string& name) {
    if (!state().skyLoad) return false;
    for (std::size_t i = 0; i < 2; ++i) {
        if (name != kSkyFiles[i].name) continue;
        // The guest copy of the path is made on first use and kept.
        const u32 path = guestString(kSkyFiles[i].path);
        // Both the path and the archive are checked before r3 or r4 is written, so a failure
        // leaves the lookup its own arguments.
        if (path == 0) return false;
        const u32 archive = callSaved(c, g_skyArchive.get(), {});
        if (!isGuestPtr(archive)) return false;
        c.r[3] = archive;
        c.r[4] = path;
        logf("[unused] beta skybox: %s -> %s", kSkyFiles[i].name, kSkyFiles[i].path);
        return true;
    }
    return false;
}

BetaPicture loadBetaMapOllo() {
    State& s = state();
    if (s.pictureTried) return s.picture;
    // Set before the reading starts, so a failed load is remembered too and the archive is not
    // read again.
    s.pictureTried = true;
    std::vector<models::ArchiveFile> files;
    if (models::readArchiveFiles(kMapArchive, nullptr, files) != models::MemberRead::ok) {
        logf("[unused] %s: not a readable archive", kMapArchive);
        return s.picture;
    }
    const models::ArchiveFile* found = nullptr;
    for (const models::ArchiveFile& f : files)
        if (std::strcmp(baseName(f.path), kPicture) == 0) {
            found = &f;
            break;
        }
    // found points into files, which has to outlive the copy below. An empty file counts as
    // missing.
    if (!found || found->data.empty()) {
        logf("[unused] %s: %s not found", kMapArchive, kPicture);
        return s.picture;
    }
    const u32 size = u32(found->data.size());
    const u32 at = allocExtraGuestMemory(size, 32);
    if (at == 0) {
        logf("[unused] %s: no room for %s (%u bytes)", kMapArchive, kPicture, size);
        return s.picture;
    }
    std::memcpy(hostp(at), found->data.data(), size);
    // Recorded only once the bytes are in place, so the address is nonzero only for a complete
    // picture.
    s.picture = {at, size};
    logf("[unused] beta SCG-map Ollo loaded (%u bytes)", size);
    return s.picture;
}

namespace detail {
// Clears the flag and the cache, but does not give back the guest memory of an earlier picture;
// the environment switches also keep their first reading.
void resetBetaForTest() { state() = State{}; }
}  // namespace detail

}  // namespace recomp::unused2
