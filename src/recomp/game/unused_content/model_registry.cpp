// The game's model-registry entry set-up (fn_80061C94, r4 = the entry):
// after the game's own set-up, the early player model and then Brann
// re-point the entry (with both on, Brann is built for the early copy),
// then the restored models take their entries.
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/game/unused_content/early_model.h"
#include "src/recomp/game/unused_content/model_sources.h"
#include "src/recomp/game/unused_content/play_as_brann.h"
#include "src/recomp/game/unused_content/unused_models.h"

namespace recomp::models {

namespace {
ModelSources g_sources;

void registryEntrySetUp(Ctx& c) {
    const u32 entry = c.r[4];
    callOriginal(c, "fn_80061C94");
    earlyModel::apply(c, entry);
    brann::registerModel(c, entry);
    unused2::applyUnusedModels(c, entry);
}

const HleRegistrar s_hook("fn_80061C94", registryEntrySetUp);
}  // namespace

void connectModelSources(const ModelSources& sources) { g_sources = sources; }
const ModelSources& modelSources() { return g_sources; }

MemberRead readArchiveFiles(const char* discPath, const char* subArchive, std::vector<ArchiveFile>& out) {
    out.clear();
    return g_sources.readFiles ? g_sources.readFiles(discPath, subArchive, out) : MemberRead::notArchive;
}

MemberRead readArchiveMember(const char* discPath, const char* member, std::vector<u8>& out) {
    out.clear();
    return g_sources.readMember ? g_sources.readMember(discPath, member, out) : MemberRead::notArchive;
}

}  // namespace recomp::models
