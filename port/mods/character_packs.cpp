/*
 * Puts a chosen pack's files in place of the game's: the model is copied over the game's own in
 * the archive in guest memory, and four sound files are served under virtual file ids. Both paths
 * ask selected() for the pack, then take the state's mutex and use what was cached for that id.
 * selected() locks the same mutex, which is not recursive, so it has to be called before the lock
 * is taken. The settings section and the provider table are set up during static initialisation.
 */
#include "port/mods/character_packs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <ostream>
#include <system_error>

#include "port/archive/rarc.h"
#include "port/base/data_location.h"
#include "port/base/long_path.h"
#include "port/mods/pack_ini.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/ctx.h"
#include "support/environment.h"

namespace port::characterPacks {

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMaxIdLength = 40;
// A shift by 20 counts in MiB: 16 for the model, 64 for each sound file and 256 for each
// decompressed archive.
constexpr std::uintmax_t kMaxModelBytes = std::uintmax_t(16) << 20;
constexpr std::uintmax_t kMaxSoundBytes = std::uintmax_t(64) << 20;
constexpr std::uint64_t kMaxArchiveBytes = std::uint64_t(256) << 20;

// The outcome for one pack, failures included: `ready` stays false when a step did not work out,
// and the id tells that it was tried. When ready, both models have the same size.
struct Prepared {
    std::string id;
    bool ready = false;
    std::uint32_t size = 0;  // the game archive decompressed
    std::size_t offset = 0;  // of the model in it
    Bytes gameModel, packModel;
};

// Loaded with empty bytes means the file was tried and cannot be served.
struct Slot {
    Bytes bytes;
    bool loaded = false;
};

// The mutex guards all the other members. Cached contents belong to `prepared.id` and `slotsFor`,
// which are compared with the selection before use.
struct State {
    std::mutex mutex;
    std::string stored = kBuiltIn;  // the setting
    Prepared prepared;
    bool preparedOnce = false;
    std::string slotsFor;
    Slot slots[4];
};
// Built on first use, so it is ready even for a call made while other statics are still being set
// up.
State& state() {
    static State s;
    return s;
}

// The value is of no interest; initialising it runs the registration.
const bool kSectionRegistered = [] {
    registerSettingsSection({resetSetting, readSetting, writeSetting});
    return true;
}();

// symlink_status does not follow links, so a link to a folder gives false, as does a path that
// cannot be read.
bool isDirectoryItself(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(p, ec));
}

// A whole plain file of at most `limit` bytes; empty when it is missing,
// something else or larger.
Bytes readPlainFile(const fs::path& path, std::uintmax_t limit) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(path, ec))) return {};
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size > limit) {
        if (!ec) recomp::errorf("[character] %s is larger than %ju bytes: not used", utf8Text(path).c_str(), limit);
        return {};
    }
#if defined(_WIN32)
    std::FILE* f = _wfopen(path.c_str(), L"rb");
#else
    std::FILE* f = std::fopen(path.c_str(), "rb");
#endif
    if (!f) return {};
    Bytes out(size);
    // A short read drops the whole file, so callers get complete contents or nothing. A file of 0
    // bytes looks the same to them as a missing one.
    const bool ok = std::fread(out.data(), 1, out.size(), f) == out.size();
    std::fclose(f);
    return ok ? out : Bytes{};
}

std::string displayName(const fs::path& folder, const std::string& fallback) {
    const std::optional<std::string> name = packs::firstValue(packs::readPackIni(folder), "name=");
    return name ? packs::withoutCarriageReturns(*name) : fallback;
}

// The model of the pack, and where the game's model lies in its archive.
void prepare(Prepared& p, const std::string& id) {
    // Cleared first, so that an early return below leaves `ready` false and nothing of the pack
    // before.
    p = Prepared{};
    p.id = id;
    p.packModel = readPlainFile(packFolder(id) / kPackModel, kMaxModelBytes);
    if (p.packModel.empty()) return;
    Bytes archive;
    // The archive is read from the disc and unpacked here because the model sits two levels down:
    // the inner archive is a file of the outer one and is unpacked in its turn.
    if (!port::archive::decompressChecked(port::archive::readDiscFile(kGameArchive), kMaxArchiveBytes, archive)) return;
    port::archive::Archive outer;
    if (!port::archive::parse(outer, archive)) return;
    const port::archive::Node* arc = port::archive::find(outer, kModelArchive);
    if (!arc || arc->isDirectory) return;
    Bytes innerBytes;
    port::archive::Archive inner;
    if (!port::archive::decompressChecked(arc->data, kMaxArchiveBytes, innerBytes) ||
        !port::archive::parse(inner, innerBytes))
        return;
    const port::archive::Node* model = port::archive::find(inner, kModelFile);
    const std::size_t gameSize = model && !model->isDirectory ? model->data.size() : 0;
    // The model is overwritten in place, so its size must not change. A model that was not found
    // counts as 0 bytes and fails here too, since the pack's is not empty; past this point `model`
    // is not null.
    if (gameSize != p.packModel.size()) {
        recomp::logf("[character] olloe.mdl: the pack's model is %zu bytes, the game's is %zu: not used",
                     p.packModel.size(), gameSize);
        return;
    }
    // Looks for the model's bytes in the unpacked outer archive, as the game will hold it. If the
    // inner archive is stored compressed there, nothing is found and the pack's model is not used.
    const auto at = std::search(archive.begin(), archive.end(),
                                std::boyer_moore_horspool_searcher(model->data.begin(), model->data.end()));
    if (at == archive.end() || archive.size() > 0xFFFFFFFFu) return;
    p.gameModel = model->data;
    p.size = static_cast<std::uint32_t>(archive.size());
    p.offset = static_cast<std::size_t>(at - archive.begin());
    p.ready = true;
}

// The four slots belong to the selection; a slot is read once for it.
const Slot& loadSlot(State& s, const std::string& id, int i) {
    // The caller holds the mutex. A new selection drops all four slots, so no file of the former
    // pack is served for it.
    if (s.slotsFor != id) {
        for (Slot& slot : s.slots) slot = Slot{};
        s.slotsFor = id;
    }
    Slot& slot = s.slots[i];
    if (slot.loaded) return slot;
    // Set before reading, so a missing file is looked for once per selection and not at each open.
    slot.loaded = true;
    slot.bytes = readPlainFile(packFolder(id) / kSoundSlots[i].fileName, kMaxSoundBytes);
    if (!slot.bytes.empty())
        recomp::logf("[character] %s served from the pack '%s' (%zu bytes)", kSoundSlots[i].discPath, id.c_str(),
                     slot.bytes.size());
    else
        recomp::logf("[character] %s: not served (no %s in the pack, or the archive did not match)",
                     kSoundSlots[i].discPath, kSoundSlots[i].fileName);
    return slot;
}

int slotOf(providers::VirtualFileId id) {
    // The ids run on from `first`, so first + 2 is slot 2; -1 marks an id of someone else.
    return providers::fileIds::kCharacterSounds.holds(id) ? int(id - providers::fileIds::kCharacterSounds.first) : -1;
}

const providers::VirtualFileProvider kProvider = [] {
    providers::VirtualFileProvider p;
    p.open = openFile;
    p.isId = isFileId;
    p.size = fileSize;
    // A length or offset of 0x80000000 or more becomes negative in the cast, and readFile refuses
    // it with -1.
    p.read = [](providers::VirtualFileId id, void* dst, std::uint32_t length, std::uint32_t offset) {
        return readFile(id, dst, static_cast<std::int32_t>(length), static_cast<std::int32_t>(offset));
    };
    p.patchArchive = patchGameArchive;
    return p;
}();

}  // namespace

fs::path charactersDir() { return dataDir() / "characters"; }

bool isValidId(std::string_view id) { return packs::isValidFolderName(id); }

fs::path packFolder(const std::string& id) {
    // Handled before the name check, since this id stands for a folder given by the environment,
    // not one under "characters".
    if (id == kEnvironment) return support::envPath("QV_CHARACTER_DIR");
    if (id == kBuiltIn || !isValidId(id)) return {};
    return longPath(charactersDir() / id);
}

bool packExists(const std::string& id) {
    const fs::path folder = packFolder(id);
    if (folder.empty()) return false;
    // A pack under "characters" is a folder there, not a link to one.
    if (id != kEnvironment && (!isDirectoryItself(longPath(charactersDir())) || !isDirectoryItself(folder)))
        return false;
    std::error_code ec;
    return fs::is_regular_file(folder / "pack.ini", ec);
}

// The built-in entry comes first and is there even without a folder. Folders named like one of the
// two reserved ids are skipped, so they cannot stand in for those entries. A read error ends the
// loop and keeps what was found so far.
std::vector<CharacterPackInfo> scan() {
    std::vector<CharacterPackInfo> out{{kBuiltIn, "Ollo"}};
    const fs::path dir = longPath(charactersDir());
    std::error_code ec;
    if (isDirectoryItself(dir)) {
        fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            const std::string id = utf8Text(it->path().filename());
            if (!isValidId(id) || id == kBuiltIn || id == kEnvironment || !isDirectoryItself(it->path())) continue;
            std::error_code sec;
            if (!fs::is_regular_file(it->path() / "pack.ini", sec)) continue;
            out.push_back({id, displayName(it->path(), id)});
        }
    }
    if (packExists(kEnvironment)) {
        const fs::path env = packFolder(kEnvironment);
        out.push_back({kEnvironment, displayName(env, utf8Text(env.filename()))});
    }
    return out;
}

// The environment variable goes before the setting. The pack is looked up on disk at each call, so
// one that has vanished gives the built-in character while the stored choice stays.
std::string selected() {
    std::string id;
    if (const char* forced = support::envText("QV_CHARACTER")) {
        id = forced;
    } else {
        State& s = state();
        std::lock_guard lock(s.mutex);
        id = s.stored;
    }
    return id != kBuiltIn && packExists(id) ? id : kBuiltIn;
}

void setSelected(const std::string& id) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Cut to 40 bytes but not checked otherwise; selected() does that when the id is used.
    s.stored = id.substr(0, kMaxIdLength);
}

bool deletePack(const std::string& id) {
    if (!isValidId(id) || id == kBuiltIn || id == kEnvironment) return false;
    // Asked before the folder goes: afterwards selected() would no longer find the pack and would
    // answer with the built-in one.
    const bool wasSelected = selected() == id;
    std::error_code ec;
    // remove_all removes a link, never what it points to.
    const std::uintmax_t removed = fs::remove_all(longPath(charactersDir() / id), ec);
    if (ec) {
        recomp::errorf("[character] could not delete the pack %s: %s", id.c_str(), ec.message().c_str());
        return false;
    }
    recomp::logf("[character] pack %s deleted", id.c_str());
    if (wasSelected) {
        State& s = state();
        std::lock_guard lock(s.mutex);
        s.stored = kBuiltIn;
    }
    // Nothing removed means there was no such folder, which counts as a failure.
    return removed > 0;
}

void patchGameArchive(std::uint32_t guestAddress, std::uint32_t size) {
    const std::string id = selected();
    if (id == kBuiltIn) return;
    State& s = state();
    std::lock_guard lock(s.mutex);
    // The disc read and the search run once per selection; a failed attempt is remembered too and
    // not repeated for the same id.
    if (!s.preparedOnce || s.prepared.id != id) {
        prepare(s.prepared, id);
        s.preparedOnce = true;
    }
    const Prepared& p = s.prepared;
    // The unpacked size is the first sign that this is the expected archive; the bytes are
    // compared below.
    if (!p.ready || size != p.size) return;
    // The archive, and with it the model, must lie in memory the game's
    // buffers may use.
    const std::uint64_t start = std::uint64_t(guestAddress) + p.offset;
    if (!recomp::gameBufferInRange(guestAddress, size) ||
        start + p.gameModel.size() > std::uint64_t(guestAddress) + size)
        return;
    std::uint8_t* at = recomp::hostp(static_cast<std::uint32_t>(start));
    // Overwrites nothing but the game's own model at the expected place. A buffer that already
    // holds a different pack model is left as it is.
    if (std::memcmp(at, p.gameModel.data(), p.gameModel.size()) != 0) return;
    // Stays within the game's model, as prepare accepts equal sizes only.
    std::memcpy(at, p.packModel.data(), p.packModel.size());
    recomp::logf("[character] the pack's olloe.mdl is in place (%zu bytes at +%zu)", p.packModel.size(), p.offset);
}

// Answers -1 for a path that is not one of the four, and also when the pack lacks that file. The
// path has to match exactly, including case.
providers::VirtualFileId openFile(const char* path) {
    if (!path) return -1;
    const std::string id = selected();
    if (id == kBuiltIn) return -1;
    State& s = state();
    std::lock_guard lock(s.mutex);
    for (int i = 0; i < 4; ++i) {
        if (std::strcmp(path, kSoundSlots[i].discPath) != 0) continue;
        return loadSlot(s, id, i).bytes.empty() ? -1 : providers::fileIds::kCharacterSounds.first + i;
    }
    return -1;
}

bool isFileId(providers::VirtualFileId id) { return slotOf(id) >= 0; }

std::uint32_t fileSize(providers::VirtualFileId id) {
    const int i = slotOf(id);
    if (i < 0) return 0;
    State& s = state();
    std::lock_guard lock(s.mutex);
    // The cast loses nothing, as a slot holds at most 64 MiB.
    return s.slots[i].loaded ? static_cast<std::uint32_t>(s.slots[i].bytes.size()) : 0;
}

std::int32_t readFile(providers::VirtualFileId id, void* destination, std::int32_t length, std::int32_t offset) {
    const int i = slotOf(id);
    if (i < 0 || !destination || length < 0 || offset < 0) return -1;
    State& s = state();
    std::lock_guard lock(s.mutex);
    const Bytes& b = s.slots[i].bytes;
    if (!s.slots[i].loaded || std::size_t(offset) > b.size()) return -1;
    // Shortened at the end of the file: in one of 100 bytes, 32 bytes from offset 90 give 10, and
    // offset 100 gives 0. Offset 101 was refused above with -1.
    const std::size_t n = std::min<std::size_t>(std::size_t(length), b.size() - std::size_t(offset));
    std::memcpy(destination, b.data() + offset, n);
    return static_cast<std::int32_t>(n);
}

const providers::VirtualFileProvider& provider() { return kProvider; }

void resetSetting() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.stored = kBuiltIn;
}

// Takes the value without looking for the pack, so a setting may name one that is not installed at
// the moment.
SettingsLine readSetting(const std::string& section, const std::string& key, const std::string& value) {
    if (section != "character") return SettingsLine::NotMine;
    if (key != "id") return SettingsLine::UnknownKey;
    setSelected(value);
    return SettingsLine::Taken;
}

void writeSetting(std::ostream& out) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Writes the stored choice, not the result of selected(), so neither the environment variable
    // nor an absent pack changes the saved setting.
    out << "[character]\nid=" << s.stored << '\n';
}

}  // namespace port::characterPacks
