/*
 * Installs one mod at a time on a background thread: it reads the mod's profile, downloads the
 * first archive it can unpack, checks what is inside, writes a pack.ini and swaps the folder in
 * among the texture packs. startInstall sets the status and starts the thread, and installMod
 * carries it through the states to done or failed. The status shares the pack mutex with the pack
 * list, while the running and cancel flags and the byte counter are atomics. Work happens in a
 * ".download" folder beside the packs, so an installed pack is untouched until the final swap.
 */
#include "port/mods/mod_installer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "port/base/data_location.h"
#include "port/base/long_path.h"
#include "port/base/process.h"
#include "port/mods/mod_site.h"
#include "port/mods/site_json.h"
#include "port/mods/texture_packs.h"
#include "port/update/archive.h"
#include "port/update/http_client.h"
#include "src/recomp/console/core/log.h"
#include "support/atomic_file.h"
#include "support/path_text.h"

namespace port::mods {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kProfileLimit = 2097152;
constexpr std::size_t kNameBytes = 200;
constexpr std::size_t kVersionBytes = 64;

// running is true from the moment startInstall accepts a mod until its thread has nothing left to
// do. progress is written by the download and reaches status through ProgressThread.
struct Installer {
    InstallStatus status;  // under the pack mutex
    std::atomic<bool> running{false};
    std::atomic<bool> cancel{false};
    std::atomic<std::uint64_t> progress{0};
    std::mutex threadMutex;
    std::thread thread;

    // cancel stays set here; startInstall lowers it before the next thread starts. The destructor
    // needs the join, because destroying a joinable std::thread terminates the program.
    void stop() {
        std::lock_guard lock(threadMutex);
        if (!thread.joinable()) return;
        cancel.store(true);
        thread.join();
    }
    ~Installer() { stop(); }
};
Installer& installer() {
    static Installer i;
    return i;
}

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The length is compared first: for a shorter text the subtraction would wrap, and substr would
// throw.
bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Removes a file or folder with everything below; links are removed, never
// followed.
void removeTree(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

// Locks the pack mutex itself, as failInstall does, so both are called without it held.
void setState(InstallState state) {
    std::lock_guard lock(texturePacks::packMutex());
    installer().status.state = state;
}

// Records the failure and nothing more. Clearing the work folder and lowering running remain with
// the callers.
void failInstall(const std::string& text) {
    {
        std::lock_guard lock(texturePacks::packMutex());
        installer().status.state = kInstallFailed;
        installer().status.message = text;
    }
    recomp::logf("[textures] install failed: %s", text.c_str());
}

// Copies the download counter into the status every 200 ms until stopped.
class ProgressThread {
public:
    ProgressThread() : thread_([this] { run(); }) {}
    ~ProgressThread() {
        {
            // stop_ changes under the mutex, so the notification cannot fall between the thread's
            // test of it and its wait.
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
        // One more copy after the join, so the bytes counted since the last tick still reach the
        // status.
        copy();
    }

private:
    static void copy() {
        std::lock_guard lock(texturePacks::packMutex());
        installer().status.downloaded = installer().progress.load();
    }
    void run() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            // mutex_ is released while copy() waits for the pack mutex, so the destructor can set
            // stop_ in the meantime. The wait tests stop_ first and returns at once if that
            // happened.
            lock.unlock();
            copy();
            lock.lock();
            wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stop_; });
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    // Declared last because members are constructed in order: run() uses the mutex, the condition
    // and the flag as soon as the thread starts.
    std::thread thread_;
};

// The archive the profile page names: its address and stated size.
struct Chosen {
    std::string address;
    std::string extension;
    std::uint64_t size = 0;
    std::string version;
};

// False with the failure text set.
bool readProfile(const std::string& body, Chosen& out, std::string& failure) {
    SiteJson r;
    update::JsonValue doc;
    if (r.parse(body, doc)) {
        if (doc.kind != update::kJsonObject) r.fail("the answer is not a JSON object");
        else out.version = r.text(doc, "_sVersion", "the mod");
    }
    int n = 0;
    if (!r.failed())
        for (const update::JsonValue* f : r.elements(doc, "_aFiles", true)) {
            const std::string where = "file " + std::to_string(++n);
            if (f->kind != update::kJsonObject) {
                r.fail(where + " is not an object");
                break;
            }
            const std::string file = r.text(*f, "_sFile", where);
            if (r.failed()) break;
            recomp::logf("[textures]   file %s", file.c_str());
            const std::string ext = support::utf8Text(fs::path(file).extension());
            // The first archive in the site's order wins: with readme.txt, skin.7z and skin.zip,
            // skin.7z is taken and the loop ends.
            if (ext != ".zip" && ext != ".7z" && ext != ".rar") continue;
            out.extension = ext;
            out.address = r.text(*f, "_sDownloadUrl", where);
            const double size = r.number(*f, "_nFilesize", where);
            // Converting a double outside the range of 64 bits is undefined, so the value is
            // bounded just below 2^64 (about 1.845e19). Zero, negative and NaN sizes become 0,
            // which stands for unknown and skips the disk space test.
            out.size = size > 0 && size < 1.8e19 ? static_cast<std::uint64_t>(size) : 0;
            break;
        }
    if (r.failed()) {
        failure = "GameBanana sent something unexpected (" + r.fault() + ")";
        return false;
    }
    if (out.extension.empty() || out.address.empty()) {
        failure = "this mod has no .zip, .7z or .rar file to install";
        return false;
    }
    return true;
}

// Puts the unpacked pack in place of the pack folder; the old one goes only
// once the new one is there.
bool swapIn(const fs::path& unpacked, const fs::path& pack, const fs::path& work, std::string& failure) {
    std::error_code ec;
    const fs::path old = work / "old";
    // Asks about the entry itself, so a link whose target is gone still counts as present and is
    // moved aside.
    const bool hadOld = fs::exists(fs::symlink_status(pack, ec));
    if (hadOld) {
        // The work folder lies inside the packs folder, so this is a rename rather than a copy.
        // The old pack ends up under work and goes when the caller removes that.
        fs::rename(pack, old, ec);
        if (ec) {
            failure = "could not move the installed pack aside (" + ec.message() + ")";
            return false;
        }
    }
    fs::rename(unpacked, pack, ec);
    if (ec) {
        std::error_code back;
        // The old pack has to move back before returning, because the caller then deletes the work
        // folder it was moved into.
        if (hadOld) fs::rename(old, pack, back);
        failure = "could not put the new pack in place (" + ec.message() + ")";
        return false;
    }
    return true;
}

void installMod(const ModSite& site, std::int32_t modId, const std::string& name) {
    Installer& in = installer();
    const support::Result<std::string> page =
        update::fetchText(profilePageAddress(site, modId), kProfileLimit, &in.cancel);
    if (!page) {
        failInstall(in.cancel.load() ? "cancelled" : "could not reach GameBanana (" + page.error() + ")");
        return;
    }
    recomp::logf("[textures] mod %d: GameBanana answered %zu bytes", modId, page->size());
    Chosen chosen;
    std::string failure;
    if (!readProfile(*page, chosen, failure)) return failInstall(failure);
    const std::string version = packIniValue(chosen.version, kVersionBytes);

    const fs::path packs = longPath(texturePacks::packsDir());
    // It sits beside the packs so that the final step can be a rename.
    const fs::path work = packs / ".download";
    const std::string folder = "gb" + std::to_string(modId);
    {
        std::lock_guard lock(texturePacks::packMutex());
        in.status.state = kInstallDownloading;
        in.status.total = chosen.size;
    }
    // Clears what an earlier install left behind, such as a partial download.
    removeTree(work);
    std::error_code ec;
    fs::create_directories(work, ec);
    std::uint64_t free = 0;
    // An unknown size of 0 skips the test. The shifts in the message turn bytes into units of
    // 1048576: 3221225472 >> 20 is 3072.
    if (chosen.size > 0 && process::freeBytes(work, free) && chosen.size > free) {
        removeTree(work);
        return failInstall("the disk has " + std::to_string(free >> 20) + " MB free, the mod needs " +
                           std::to_string(chosen.size >> 20) + " MB");
    }
    // The name is fixed and the extension is one of the three readProfile accepts, so the site's
    // file name does not become part of a path.
    const fs::path archive = work / ("pack" + chosen.extension);
    // Reset before ProgressThread starts, or its first copy would show the previous install's
    // count.
    in.progress.store(0);
    support::Result<> downloaded;
    {
        // The inner scope ends the progress thread before the result is judged, so the status
        // holds the final count by then.
        ProgressThread progress;
        downloaded = update::downloadFile(
            chosen.address, archive, [&site](const std::string& host) { return isModSiteHost(site, host); },
            in.progress, in.cancel, installLimits().downloadBytes);
    }
    if (!downloaded) {
        // The work folder stays as it is; the next install clears it.
        return failInstall(downloaded.error() == "cancelled" ? "cancelled"
                                                             : "the download failed: " + downloaded.error());
    }

    setState(kInstallUnpacking);
    const fs::path unpacked = work / "unpacked";
    const support::Result<> unpackedOk = update::unpackArchive(archive, unpacked);
    // The archive is not needed after unpacking, whether that worked or not; an error in removing
    // it is ignored.
    fs::remove(archive, ec);
    if (!unpackedOk) {
        removeTree(work);
        return failInstall(unpackedOk.error());
    }
    const std::int32_t textures = countTextures(unpacked);
    const std::optional<fs::path> files = findFilesFolder(unpacked);
    const std::int32_t fileCount = files ? countFiles(*files) : 0;
    // Either kind is enough: no textures but 12 game files still makes a pack.
    if (textures == 0 && fileCount == 0) {
        removeTree(work);
        return failInstall(
            "this archive holds neither Dolphin-style textures (tex1_*.png / .dds) nor a files/ folder of game files: "
            "Tandry cannot use it");
    }
    // Written with "/" on Windows too, because looseFileFolder refuses a files= value with a
    // backslash. An archive holding Skin/files gives "Skin/files"; without such a folder the value
    // is empty and addPack skips the pack.
    const std::string relative = files ? files->lexically_relative(unpacked).generic_string() : std::string();
    const std::string ini = packIniText(name, modId, textures, relative, fileCount, version);
    // Written before the swap, so the pack folder appears complete. A pack.ini that came in the
    // archive is replaced.
    support::AtomicFile out;
    if (!out.open(unpacked / "pack.ini") || !out.write_at(0, ini.data(), ini.size()) || !out.commit()) {
        const std::string why = out.error();
        removeTree(work);
        return failInstall("could not write the pack's pack.ini (" + why + ")");
    }
    // The last look at the cancel flag; from here on the install runs to its end.
    if (in.cancel.load()) {
        removeTree(work);
        return failInstall("cancelled");
    }
    if (!swapIn(unpacked, packs / folder, work, failure)) {
        removeTree(work);
        return failInstall(failure);
    }
    // This also deletes the replaced pack, which swapIn moved to work/old.
    removeTree(work);

    std::string message = name + ": ";
    if (textures) message += std::to_string(textures) + " textures";
    if (textures && fileCount) message += ", ";
    if (fileCount) message += std::to_string(fileCount) + " game files";
    message += " installed and enabled";
    {
        std::lock_guard lock(texturePacks::packMutex());
        // The pack is enabled and the state set to done under one lock, so a reader that sees done
        // also finds the pack enabled.
        texturePacks::addEnabledWhileHeld(folder);
        in.status.state = kInstallDone;
        in.status.message = message;
    }
    recomp::logf("[textures] installed %s (%d textures)", folder.c_str(), textures);
    texturePacks::markPending();
}

}  // namespace

void startInstall(std::int32_t modId, const std::string& name) {
    Installer& in = installer();
    // A call during a running install returns here and leaves that install's status alone.
    if (in.running.exchange(true)) return;
    const std::string clean = packIniValue(name, kNameBytes);
    {
        std::lock_guard lock(texturePacks::packMutex());
        in.status = InstallStatus{};
        in.status.state = kInstallContacting;
        in.status.modId = modId;
        in.status.name = clean;
    }
    std::lock_guard lock(in.threadMutex);
    // running was false, so the previous thread is at its end and the join is short. A std::thread
    // that is still joinable must not be assigned over.
    if (in.thread.joinable()) in.thread.join();
    // Lowered after the join, so a cancel meant for the previous install does not carry over.
    in.cancel.store(false);
    const support::Result<ModSite> site = modSite();
    if (!site) {
        failInstall(site.error());
        // No thread starts on this path, so the flag is lowered here; otherwise later installs
        // would be refused.
        in.running.store(false);
        return;
    }
    // Captures copies, because the thread outlives this call and its locals.
    in.thread = std::thread([s = *site, modId, clean] {
        installMod(s, modId, clean);
        installer().running.store(false);
    });
}

// Only raises the flag. The status turns to failed when installMod notices it, which may take a
// moment.
void cancelInstall() { installer().cancel.store(true); }

InstallStatus installStatus() {
    std::lock_guard lock(texturePacks::packMutex());
    return installer().status;
}

bool installRunning() { return installer().running.load(); }

void stopInstaller() { installer().stop(); }

// Hands out a reference, so a caller can change the limits. installMod reads downloadBytes as the
// download begins, and a later change does not affect that download.
InstallLimits& installLimits() {
    static InstallLimits limits;
    return limits;
}

// The table is in lower case and the name is lowered first, so "AudioRes" matches "audiores".
bool isDiscTopFolder(std::string_view name) {
    static const char* const kTop[] = {"map",      "game",   "model",  "event",  "effect", "ending",
                                       "audiores", "orvath", "pennik", "sollen", "uvask",  "tamrel"};
    const std::string l = lowered(name);
    for (const char* t : kTop)
        if (l == t) return true;
    return false;
}

std::int32_t countTextures(const fs::path& folder) {
    std::int32_t n = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        // symlink_status keeps links out of the count. An error in walking the tree ends the loop
        // with the count reached so far.
        if (!fs::is_regular_file(it->symlink_status(sec))) continue;
        const std::string l = lowered(support::utf8Text(it->path().filename()));
        if (l.rfind("tex1_", 0) == 0 && (endsWith(l, ".png") || endsWith(l, ".dds"))) ++n;
    }
    return n;
}

std::optional<fs::path> findFilesFolder(const fs::path& folder) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        if (!fs::is_directory(it->symlink_status(sec))) continue;
        const int depth = it.depth();
        // Entries directly in the folder have depth 0. "Skin/v2/files" is at depth 2 and is found;
        // "a/b/c/files" is at depth 3 and is not, because folders at depth 2 are not entered.
        if (depth >= 2) it.disable_recursion_pending();
        if (lowered(support::utf8Text(it->path().filename())) != "files") continue;
        // The name alone is not enough: at least one folder inside must be a top folder of the
        // disc. Otherwise the search goes on.
        for (fs::directory_iterator d(it->path(), sec), dend; !sec && d != dend; d.increment(sec)) {
            std::error_code tec;
            if (fs::is_directory(d->symlink_status(tec)) && isDiscTopFolder(support::utf8Text(d->path().filename())))
                return it->path();
        }
    }
    return std::nullopt;
}

std::int32_t countFiles(const fs::path& folder) {
    std::int32_t n = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        if (fs::is_regular_file(it->symlink_status(sec))) ++n;
    }
    return n;
}

std::string packIniValue(std::string_view text, std::size_t maxBytes) {
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Dropping control characters, line breaks among them, keeps a value on its own line of
        // pack.ini. The unsigned copy matters: as a signed char, UTF-8 bytes from 0x80 up would be
        // negative and be dropped as well.
        if (u < 0x20 || u == 0x7F) continue;
        out += c;
    }
    if (out.size() > maxBytes) {
        // With a limit of 2, "aé" (61 C3 A9) would be cut before A9, a continuation byte. The loop
        // steps back to C3 and keeps just "a", not half a character.
        std::size_t cut = maxBytes;
        // Back to the start of a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    return out;
}

// The texts go through packIniValue here even when the caller has cleaned them; a second pass
// changes nothing. The numbers need no cleaning.
std::string packIniText(const std::string& name, std::int32_t modId, std::int32_t textures,
                        const std::string& filesFolder, std::int32_t fileCount, const std::string& version) {
    return "name=" + packIniValue(name, kNameBytes) + "\ngamebanana=" + std::to_string(modId) +
           "\ntextures=" + std::to_string(textures) + "\nfiles=" + packIniValue(filesFolder, 4096) +
           "\nfilecount=" + std::to_string(fileCount) + "\nversion=" + packIniValue(version, kVersionBytes) + "\n";
}

}  // namespace port::mods
