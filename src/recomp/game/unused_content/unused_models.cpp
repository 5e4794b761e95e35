/*
 * Puts models from the disc into the game's model registry while the game runs. The table from
 * makeModels is the shared state: it names the archives to read and also keeps the guest addresses
 * once they are loaded. When the game has set up a registry entry, applyUnusedModels looks for a
 * row with that index and, if its switch is on, has loadUnusedModel read the archives, lift the
 * keys and hand the bytes to the game's loaders. Failures are remembered too, so a later set-up
 * reads no archive again.
 */
#include "src/recomp/game/unused_content/unused_models.h"

#include <cstring>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/guest_regions.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/game/unused_content/early_model.h"
#include "src/recomp/game/unused_content/model_file.h"
#include "src/recomp/game/unused_content/model_sources.h"
#include "support/environment.h"

namespace recomp::unused2 {

using models::be16;
using models::be32;
using models::Bytes;

namespace {

// Each joint has nine channels, so this index means byte 28 of its 36 bytes of u32 starts and byte
// 14 of its 18 bytes of u16 counts.
constexpr u32 kYChannel = 7;

// Two retail names may share one early file, as nigeru.key and nigeru2.key do; each slot then gets
// its own uploaded copy.
const KeyRename kSludgarKeys[] = {
    {"appear.key", "syutugen.key"}, {"biribiri.key", "biribiri.key"}, {"dappear.key", "kieru.key"},
    {"dwait.key", "wait.key"},      {"nigeru.key", "kinko.key"},      {"nigeru2.key", "kinko.key"},
    {"suikomi.key", "suikomi.key"}, {"wait.key", "wait.key"},
};

// The environment can only turn the model on: when it is unset or off, the setting decides, and
// that is asked again on each call.
bool hoovrixOn() {
    static const bool env = support::envSwitch("QV_EARLY_HOOVRIX").value_or(false);
    return env || models::settingOn(models::modelSources().earlyHoovrix);
}
bool sludgarOn() {
    static const bool env = support::envSwitch("QV_EARLY_SLUDGAR").value_or(false);
    return env || models::settingOn(models::modelSources().earlySludgar);
}
float sludgarLift() {
    static const float lift = float(support::envNumber("QV_EARLY_SLUDGAR_LIFT").value_or(140.0));
    return lift;
}

std::vector<UnusedModel> makeModels() {
    std::vector<UnusedModel> m(2);
    m[0].name = "early Hoovrix";
    m[0].registryIndex = 3;
    m[0].retailKeyArchive = "/Game/game_usa.szp";
    m[0].subArchive = "model/vbody.arc";
    m[0].earlyArchive = "/model/vbody.szp";
    m[0].modelFile = "model/vbody.mdl";
    m[0].enabled = hoovrixOn;
    m[1].name = "early Sludgar";
    m[1].registryIndex = 130;
    m[1].retailKeyArchive = "/model/bfire.szp";
    m[1].earlyArchive = "/model/shadow.szp";
    m[1].modelFile = "model/shadow.mdl";
    m[1].renames = kSludgarKeys;
    m[1].renameCount = std::size(kSludgarKeys);
    m[1].enabled = sludgarOn;
    m[1].lift = sludgarLift;
    return m;
}

float floatAt(const Bytes& b, u64 at) {
    const u32 w = be32(b, at);
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}
void appendFloat(Bytes& b, float f) {
    u32 w;
    std::memcpy(&w, &f, 4);
    b.resize(b.size() + 4);
    models::putBe32(b, b.size() - 4, w);
}

// The files of a directory ("key") of an archive, by name, in order.
std::vector<const models::ArchiveFile*> directory(const std::vector<models::ArchiveFile>& files, const char* dir) {
    // The pointers lead into `files`, which must stay alive and unresized while the result is
    // used.
    std::vector<const models::ArchiveFile*> out;
    const std::string prefix = std::string(dir) + "/";
    for (const models::ArchiveFile& f : files)
        if (f.path.compare(0, prefix.size(), prefix) == 0 && f.path.find('/', prefix.size()) == std::string::npos)
            out.push_back(&f);
    return out;
}
std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The bytes into extra guest memory and the game's loader on them; its r3.
// (The extra memory refuses what does not fit; the HLE heap would stop the run.)
u32 uploadAndCall(Ctx& c, const char* loader, const Bytes& bytes) {
    const u32 fn = findGuestSymbol(loader);
    const u32 at = fn ? allocExtraGuestMemory(u32(bytes.size()), 32) : 0;
    if (!at || bytes.size() > 0xFFFFFFFFu) return 0;
    std::memcpy(hostp(at), bytes.data(), bytes.size());
    // The guest call works on the same context, so the whole of it is put back afterwards for the
    // game code that was interrupted.
    const Ctx saved = c;
    const u32 r = callGuest(c, fn, at);
    c = saved;
    return r;
}

}  // namespace

std::vector<UnusedModel>& unusedModels() {
    static std::vector<UnusedModel> m = makeModels();
    return m;
}

// Writes the raised channel as new floats at the end of the file and points the joint's start
// index at them. The old floats are not edited, because another channel may use the same ones.
bool liftKeyJoint(Bytes& key, u32 j, float h) {
    const u64 n = key.size();
    auto fits = [n](u64 at, u64 size) { return at <= n && size <= n - at; };
    if (n < 32 || be16(key, 0) <= j) return false;
    const u32 joints = be16(key, 0), floats = be32(key, 20), starts = be32(key, 24), counts = be32(key, 28);
    if (floats % 4 || floats > n || !fits(starts, 36ull * joints) || !fits(counts, 18ull * joints)) return false;
    const u64 countAt = counts + 18ull * j + 2 * kYChannel, startAt = starts + 36ull * j + 4 * kYChannel;
    const u32 count = be16(key, countAt), start = be32(key, startAt);
    // The low 15 bits are the number of keys and the top bit selects four floats per key instead
    // of three: 0x8003 gives 3 * 4 = 12 values. A count of 1 is a single constant.
    const u32 perKey = count & 0x8000 ? 4 : 3;
    const u64 values = count < 2 ? 1 : u64(count & 0x7FFF) * perKey;
    if (count && !fits(floats + 4ull * start, 4 * values)) return false;
    // Starts are float indexes from the float table on, so new floats must begin on a multiple of
    // 4. A file of 101 bytes is padded to 104; with the table at 64 the new start is (104 - 64) /
    // 4 = 10.
    key.resize((key.size() + 3) & ~size_t(3), 0);
    const u64 append = key.size();
    if ((append - floats) / 4 > 0xFFFFFFFFu) return false;
    // There is no old value to add to, so h itself becomes the channel's constant.
    if (count == 0) {
        appendFloat(key, h);
        models::putBe16(key, countAt, 1);
    } else if (count == 1) {
        appendFloat(key, floatAt(key, floats + 4ull * start) + h);
    } else {
        // Only the second float of each key is raised; the others are copied unchanged.
        for (u64 i = 0; i < values; ++i)
            appendFloat(key, floatAt(key, floats + 4ull * (start + i)) + (i % perKey == 1 ? h : 0.0f));
    }
    models::putBe32(key, startAt, u32((append - floats) / 4));
    return true;
}

bool loadUnusedModel(Ctx& c, UnusedModel& m) {
    if (m.tried) return m.model != 0;
    // Set before any work, so a failed load is not repeated at each set-up of the entry.
    m.tried = true;
    std::vector<models::ArchiveFile> early, retail;
    if (models::readArchiveFiles(m.earlyArchive, nullptr, early) != models::MemberRead::ok) {
        logf("[unused] %s: %s is not a RARC archive", m.name, m.earlyArchive);
        return false;
    }
    const models::ArchiveFile* file = nullptr;
    for (const models::ArchiveFile& f : early)
        if (f.path == m.modelFile && f.data.size() >= models::kMinFileBytes) file = &f;
    if (!file) {
        logf("[unused] %s: %s not found", m.name, m.modelFile);
        return false;
    }
    const bool retailRead =
        models::readArchiveFiles(m.retailKeyArchive, m.subArchive, retail) == models::MemberRead::ok;
    const auto retailKeys = directory(retail, "key"), earlyKeys = directory(early, "key");
    if (!retailRead || retailKeys.empty() || earlyKeys.empty()) {
        logf("[unused] %s: key directories not found", m.name);
        return false;
    }
    const float lift = m.lift ? m.lift() : 0.0f;
    std::vector<u32> keys;
    // One pass per retail key file, in archive order, so keys[i] belongs to slot i of the registry
    // entry. With a rename table, a name missing from it leaves `wanted` empty and the slot keeps
    // its retail key.
    for (const models::ArchiveFile* r : retailKeys) {
        const std::string retailName = baseName(r->path);
        std::string wanted = m.renames ? "" : retailName;
        for (size_t i = 0; i < m.renameCount; ++i)
            if (retailName == m.renames[i].retail) wanted = m.renames[i].early;
        const models::ArchiveFile* match = nullptr;
        for (const models::ArchiveFile* e : earlyKeys)
            if (!wanted.empty() && baseName(e->path) == wanted) match = e;
        u32 key = 0;
        if (match) {
            // Lifting edits the bytes, and another slot may need the same early file, hence the
            // copy. If the lift is refused, the unlifted key is uploaded.
            Bytes copy = match->data;
            if (m.lift && lift != 0.0f && !liftKeyJoint(copy, m.liftedJoint, lift)) {
                logf("[unused] %s: %s joint %u not lifted (unexpected key layout)", m.name, wanted.c_str(),
                     m.liftedJoint);
                copy = match->data;
            }
            key = uploadAndCall(c, "fn_80061A24", copy);
        }
        keys.push_back(key);
        logf("[unused] %s: key slot %zu %s -> %s", m.name, keys.size() - 1, retailName.c_str(),
             match ? wanted.c_str() : "(retail)");
    }
    const u32 model = uploadAndCall(c, "fn_80061B40", file->data);
    if (!model) {
        logf("[unused] %s: %s could not be loaded", m.name, m.modelFile);
        return false;
    }
    m.model = model;
    m.keys = std::move(keys);
    logf("[unused] %s: %s loaded (%zu bytes)", m.name, m.modelFile, file->data.size());
    if (m.lift) logf("[unused] %s: joint %u lifted by %.1f", m.name, m.liftedJoint, double(lift));
    return true;
}

void applyUnusedModels(Ctx& c, u32 entry) {
    const u32 base = ver::mapped<earlyModel::kRegistry>();
    // The address must be the start of a registry row that already holds a model at +8. Testing
    // entry < base first keeps the unsigned subtraction from wrapping.
    if (entry < base || (entry - base) % earlyModel::kRegistryEntryBytes ||
        !isGuestRange(entry, 20, regions::kMainRam) || !rd32(entry + 8))
        return;
    const u32 index = (entry - base) / earlyModel::kRegistryEntryBytes;
    for (UnusedModel& m : unusedModels()) {
        if (m.registryIndex != index || !m.enabled() || !loadUnusedModel(c, m)) continue;
        wr32(entry + 8, m.model);
        const u32 slots = rd32(entry + 12), array = rd32(entry + 16);
        // Keys are matched by position alone, so they are replaced only when the game's slot count
        // equals the number of retail key files. A slot that is empty in the game stays empty.
        if (array && slots == m.keys.size() && isGuestRange(array, 4ull * slots, regions::kMainRam)) {
            for (u32 i = 0; i < slots; ++i)
                if (m.keys[i] && rd32(array + 4 * i)) wr32(array + 4 * i, m.keys[i]);
        } else {
            logf("[unused] %s: %u key slots, expected %zu; keys left alone", m.name, slots, m.keys.size());
        }
        logf("[unused] %s in use", m.name);
    }
}

namespace detail {
void resetUnusedModelsForTest() { unusedModels() = makeModels(); }
}  // namespace detail

}  // namespace recomp::unused2
