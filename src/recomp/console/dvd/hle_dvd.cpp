// The game's DVD calls. Guest file infos are keyed by their guest address:
// each is unbound, bound to a host file info of the DVD layer, or bound to a
// provider's file.
#include "src/recomp/console/dvd/hle_dvd.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "prism/dvd/dvd.h"
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/sched/sched.h"
#include "support/environment.h"

namespace recomp::dvd {
namespace {

// Guest file-info words.
constexpr u32 kOffState = 12;
constexpr u32 kOffTransferred = 32;
constexpr u32 kOffStart = 48;
constexpr u32 kOffLength = 52;
constexpr u32 kOffCallback = 56;

constexpr u32 kMaxPath = 1024;

const char kYay0HookName[] = "fn_800071D0__18QVDvdFileInfoBlockFP18QVDvdFileInfoBlock";

// The slot chosen at open time stays with the binding, so later reads go straight to that provider
// and do not depend on g_idOwners, whose entry may since have passed to another one.
struct VirtualFile {
    ProviderSlot slot;
    VirtualFileId id;
};

// DVDClose still works on the structure, so it must run before the delete.
struct HostFileDeleter {
    void operator()(DVDFileInfo* f) const {
        DVDClose(f);
        delete f;
    }
};
// Shared: a guest thread reading a file keeps it open while another closes
// it; the last holder closes the file, so it is never freed under a reader.
using HostFile = std::shared_ptr<DVDFileInfo>;
HostFile newHostFile() { return HostFile(new DVDFileInfo{}, HostFileDeleter{}); }

// Used by guest threads one at a time (the turn); the mutex covers the
// interrupt handlers and host callers that may also look.
std::mutex g_mapsMutex;
// The maps are allocated by s_registrar and not deleted here, so static destruction at exit does
// not take them away from guest threads that still run. A guest file info sits in at most one of
// the first two maps: bindVirtual and bindDisc each remove it from the other.
std::unordered_map<u32, HostFile>* g_discFiles;
std::unordered_map<u32, VirtualFile>* g_virtualFiles;
// Maps a disc entry number to the guest address of its name, so that listing a directory again
// reuses the string instead of allocating another.
std::unordered_map<u32, u32>* g_entryNames;
// Which provider last handed out an identifier: identifier ranges of two
// providers may overlap, and the one that opened the file must serve it.
std::unordered_map<VirtualFileId, ProviderSlot>* g_idOwners;

// Each blocking read takes its own key, 8 apart (0xF0000000, then 0xF0000008), so finishing one
// read does not wake the sleepers of another.
std::atomic<u32> g_waitKey{0xF0000000u};

const VirtualFileProvider* provider(ProviderSlot s) { return virtualFileProvider(s); }

ProviderSlot slotAt(int i) { return static_cast<ProviderSlot>(i); }

// The slot serving an identifier: the one that handed it out, else the first
// whose identifier test accepts it.
bool ownerOf(VirtualFileId id, ProviderSlot& slot) {
    // Negative numbers are failed lookups and belong to no provider. On false the caller's slot is
    // left unset and must not be used.
    if (id < 0) return false;
    {
        std::lock_guard<std::mutex> lock(g_mapsMutex);
        auto it = g_idOwners->find(id);
        if (it != g_idOwners->end()) {
            const VirtualFileProvider* p = provider(it->second);
            // The recorded owner counts only while its slot is still filled and it still accepts
            // the identifier; otherwise the scan below decides. This test runs with g_mapsMutex
            // held, so a provider's isId must not call back into anything that locks it.
            if (p && p->isId && p->isId(id)) {
                slot = it->second;
                return true;
            }
        }
    }
    for (int i = 0; i < kProviderSlots; ++i) {
        const VirtualFileProvider* p = provider(slotAt(i));
        if (p && p->isId && p->isId(id)) {
            slot = slotAt(i);
            return true;
        }
    }
    return false;
}

u32 sizeIn(ProviderSlot slot, VirtualFileId id) {
    const VirtualFileProvider* p = provider(slot);
    return p && p->size ? p->size(id) : 0;
}

// A slot emptied after the file was opened gives -1 here, and 0 in sizeIn, instead of a call
// through a null pointer.
s32 readIn(ProviderSlot slot, VirtualFileId id, void* dst, u32 length, u32 offset) {
    const VirtualFileProvider* p = provider(slot);
    return p && p->read ? p->read(id, dst, length, offset) : -1;
}

// A guest path; false for a null pointer or a text without its terminator
// within kMaxPath bytes (a cut path could name another file).
bool guestPath(u32 addr, std::string& s) {
    // A text of 1023 characters with its terminator as byte 1024 still passes. One character more
    // returns false, and the dots then mark the cut text in the caller's log line.
    s.clear();
    if (!addr) return false;
    for (u32 i = 0; i < kMaxPath; ++i) {
        const u32 ch = rd8(addr + i);
        if (!ch) return true;
        s.push_back(static_cast<char>(ch));
    }
    s += "...";
    return false;
}

// Binds a guest file info to a provider's file, replacing whatever it held. A disc file found
// there is moved into dropped, which is declared outside the locked block so that a resulting
// DVDClose runs after g_mapsMutex is released.
void bindVirtual(u32 info, VirtualFile file) {
    HostFile dropped;
    {
        std::lock_guard<std::mutex> lock(g_mapsMutex);
        auto it = g_discFiles->find(info);
        if (it != g_discFiles->end()) {
            dropped = std::move(it->second);
            g_discFiles->erase(it);
        }
        (*g_virtualFiles)[info] = file;
    }
    wr32(info + kOffState, 0);
    wr32(info + kOffStart, 0);
    wr32(info + kOffLength, sizeIn(file.slot, file.id));
}

void bindDisc(u32 info, HostFile file) {
    // Both values are read before the file moves into the map, as the local pointer is empty
    // afterwards. The replaced file likewise outlives the locked block and is closed without the
    // mutex.
    const u32 start = file->startAddr, length = file->length;
    HostFile replaced;
    {
        std::lock_guard<std::mutex> lock(g_mapsMutex);
        g_virtualFiles->erase(info);
        // A file info opened again without a close: the old file is closed, not leaked.
        HostFile& slot = (*g_discFiles)[info];
        replaced = std::move(slot);
        slot = std::move(file);
    }
    wr32(info + kOffState, 0);
    wr32(info + kOffStart, start);
    wr32(info + kOffLength, length);
}

// The file bound to a guest file info: a host file info, or a provider's file.
struct Bound {
    HostFile disc;
    bool isVirtual = false;
    VirtualFile file{};
};
// Returns a snapshot: the copied HostFile is a further holder, so the file stays open for the
// caller even if the guest closes or rebinds the file info meanwhile. With isVirtual false and
// disc empty, nothing is bound.
Bound bound(u32 info) {
    std::lock_guard<std::mutex> lock(g_mapsMutex);
    Bound b;
    auto v = g_virtualFiles->find(info);
    if (v != g_virtualFiles->end()) {
        b.isVirtual = true;
        b.file = v->second;
        return b;
    }
    auto d = g_discFiles->find(info);
    if (d != g_discFiles->end()) b.disc = d->second;
    return b;
}

// Writes straight into guest memory, so callers first have the range accepted by
// checkDvdDestination. An unbound file info gives -1.
s32 readBound(const Bound& b, u32 dst, u32 length, u32 offset) {
    if (b.isVirtual) return readIn(b.file.slot, b.file.id, hostp(dst), length, offset);
    if (b.disc)
        return DVDReadPrio(b.disc.get(), hostp(dst), static_cast<int32_t>(length), static_cast<int32_t>(offset), 2);
    return -1;
}

double readFactor() {
    static const double factor = [] {
        const std::optional<double> speed = support::envNumber("QV_DVD_SPEED");
        if (!speed) return 0.1;
        // Zero or negative speeds would stop reads for ever or run time
        // backwards: they keep the default.
        if (!std::isfinite(*speed) || *speed <= 0) {
            logf("[dvd] QV_DVD_SPEED=%g is not a positive number; using the default read time", *speed);
            return 0.1;
        }
        // The factor is the inverse of the speed: 1 gives the full modelled time, 2 half of it and
        // 10 the same as the default 0.1. The static keeps the first answer, so later changes of
        // the variable have no effect.
        return 1.0 / *speed;
    }();
    return factor;
}

// Runs during static initialization. The maps are created before the hooks are registered, because
// the handlers use them without a null check.
struct Registrar {
    Registrar() {
        g_discFiles = new std::unordered_map<u32, HostFile>();
        g_virtualFiles = new std::unordered_map<u32, VirtualFile>();
        g_entryNames = new std::unordered_map<u32, u32>();
        g_idOwners = new std::unordered_map<VirtualFileId, ProviderSlot>();
        hleRegister(kYay0HookName, hle_fn_800071D0);
        hleRegister("DVDInit", hle_DVDInit);
        hleRegister("DVDGetDriveStatus", hle_DVDGetDriveStatus);
        hleRegister("DVDCheckDisk", hle_DVDCheckDisk);
        hleRegister("DVDGetCommandBlockStatus", hle_DVDGetCommandBlockStatus);
        hleRegister("DVDConvertPathToEntrynum", hle_DVDConvertPathToEntrynum);
        hleRegister("DVDOpen", hle_DVDOpen);
        hleRegister("DVDFastOpen", hle_DVDFastOpen);
        hleRegister("DVDClose", hle_DVDClose);
        hleRegister("DVDReadPrio", hle_DVDReadPrio);
        hleRegister("DVDReadAsyncPrio", hle_DVDReadAsyncPrio);
        hleRegister("DVDPrepareStreamAsync", hle_DVDPrepareStreamAsync);
        hleRegister("DVDCancelStream", hle_DVDCancelStream);
        hleRegister("DVDOpenDir", hle_DVDOpenDir);
        hleRegister("DVDReadDir", hle_DVDReadDir);
        hleRegister("DVDCloseDir", hle_DVDCloseDir);
    }
} s_registrar;

}  // namespace

// ---- providers ---------------------------------------------------------------------------

VirtualFileId lookupVirtualDvdPath(const char* path, ProviderSlot* slot) {
    if (!path) return -1;
    for (int i = 0; i < kProviderSlots; ++i) {
        const VirtualFileProvider* p = provider(slotAt(i));
        if (!p || !p->open) continue;
        // The provider's open is called without g_mapsMutex. If two providers hand out the same
        // number, the later open overwrites the owner entry, which is why callers that bind a file
        // take the slot from here.
        const VirtualFileId id = p->open(path);
        if (id < 0) continue;
        {
            std::lock_guard<std::mutex> lock(g_mapsMutex);
            (*g_idOwners)[id] = slotAt(i);
        }
        if (slot) *slot = slotAt(i);
        return id;
    }
    return -1;
}

bool isVirtualDvdFile(VirtualFileId id) {
    ProviderSlot s;
    return ownerOf(id, s);
}

u32 virtualFileSize(VirtualFileId id) {
    ProviderSlot s;
    // An identifier that no provider claims is still put to the Umbravale slot, and gives 0 if
    // that slot is empty.
    return sizeIn(ownerOf(id, s) ? s : ProviderSlot::Umbravale, id);
}

s32 readVirtualDvdFile(VirtualFileId id, void* dst, u32 length, u32 offset) {
    ProviderSlot s;
    if (!ownerOf(id, s)) return -1;
    return readIn(s, id, dst, length, offset);
}

// ---- checks and timing -------------------------------------------------------------------------

bool checkDvdDestination(u32 address, u32 size, const char* what, u32 lr) {
    if (gameBufferInRange(address, size)) return true;
    logf("[dvd] ERROR: %s of %X bytes to %08X refused (lr %08X): the game's buffer allocation failed?", what, size,
         address, lr);
    return false;
}

// At the default factor, 3,000,000 bytes take (1 + 0.01) * 0.1 = 0.101 s, and a request of 0 bytes
// still takes 0.001 s.
double dvdReadDelay(u32 bytes) { return (double(bytes) / 3000000.0 + 0.01) * readFactor(); }

// ---- registered functions -------------------------------------------------------------------------

void hle_fn_800071D0(Ctx& c) {
    const u32 source = c.r[3], dest = c.r[4];
    // The decompressed size sits in the Yay0 header; a source we cannot read
    // gives no size to check against, so nothing is decompressed.
    const u64 headerEnd = u64{source} + 8;
    // The end of the 8-byte header is summed in 64 bits: a source of 0xFFFFFFFC gives 0x100000004
    // and fails both ranges, where a 32-bit sum would wrap to 4.
    const bool readable = (source >= kCachedBase && headerEnd <= kMainRamEnd) ||
                          (source >= kHostMemoryStart && headerEnd <= kHostMemoryEnd);
    const u32 size = readable ? rd32(source + 4) : 0;
    if (!readable) {
        logf("[dvd] ERROR: Yay0 decompression from %08X refused (lr %08X): the source is outside guest memory", source,
             c.lr);
        return;
    }
    if (!checkDvdDestination(dest, size, "Yay0 decompression", c.lr)) return;
    // The game's own routine does the decompression. The character pack patch has to come after
    // it, since it works on the unpacked archive at dest.
    callOriginal(c, kYay0HookName);
    if (size != 0)
        if (const VirtualFileProvider* p = provider(ProviderSlot::CharacterPacks); p && p->patchArchive)
            p->patchArchive(dest, size);
}

void hle_DVDInit(Ctx&) {}
void hle_DVDGetDriveStatus(Ctx& c) { c.r[3] = 0; }
void hle_DVDCheckDisk(Ctx& c) { c.r[3] = 1; }
// The state word is 0 after an open or a finished read and 1 while an asynchronous read waits for
// its modelled completion.
void hle_DVDGetCommandBlockStatus(Ctx& c) { c.r[3] = rd32(c.r[3] + kOffState); }
void hle_DVDCancelStream(Ctx& c) { c.r[3] = 0; }
void hle_DVDCloseDir(Ctx& c) { c.r[3] = 1; }

// Providers are asked before the disc, so a substituted path yields the provider's identifier in
// place of an entry number. hle_DVDFastOpen later recognizes it through ownerOf. A path found
// nowhere returns -1, which the guest sees as 0xFFFFFFFF.
void hle_DVDConvertPathToEntrynum(Ctx& c) {
    std::string path;
    const bool valid = guestPath(c.r[3], path);
    const VirtualFileId id = valid ? lookupVirtualDvdPath(path.c_str()) : -1;
    if (id >= 0) {
        c.r[3] = static_cast<u32>(id);
        return;
    }
    const int32_t entry = valid ? DVDConvertPathToEntrynum(path.c_str()) : -1;
    if (entry < 0) logf("[dvd] path not found: %s", path.c_str());
    c.r[3] = static_cast<u32>(entry);
}

void hle_DVDOpen(Ctx& c) {
    std::string path;
    const bool valid = guestPath(c.r[3], path);
    const u32 info = c.r[4];
    ProviderSlot slot;
    const VirtualFileId id = valid ? lookupVirtualDvdPath(path.c_str(), &slot) : -1;
    if (id >= 0) {
        bindVirtual(info, {slot, id});
        c.r[3] = 1;
        return;
    }
    // The disc file is opened into a fresh host structure and bound only on success. A failed open
    // therefore leaves the guest file info and any earlier binding as they were.
    HostFile file = newHostFile();
    if (!valid || !DVDOpen(path.c_str(), file.get())) {
        logf("[dvd] open failed: %s", path.c_str());
        c.r[3] = 0;
        return;
    }
    bindDisc(info, std::move(file));
    c.r[3] = 1;
}

void hle_DVDFastOpen(Ctx& c) {
    const s32 entry = static_cast<s32>(c.r[3]);
    const u32 info = c.r[4];
    ProviderSlot slot;
    // The entry may be an identifier from hle_DVDConvertPathToEntrynum, so the providers are tried
    // first; a number none of them accepts is taken as a real disc entry.
    if (ownerOf(entry, slot)) {
        bindVirtual(info, {slot, entry});
        c.r[3] = 1;
        return;
    }
    HostFile file = newHostFile();
    const int ok = DVDFastOpen(entry, file.get());
    if (ok) bindDisc(info, std::move(file));
    c.r[3] = static_cast<u32>(ok);
}

void hle_DVDClose(Ctx& c) {
    const u32 info = c.r[3];
    // Takes the file out of the map under the lock but drops it after the lock. Closing a file
    // info that is not bound changes nothing and still returns 1.
    HostFile closed;
    {
        std::lock_guard<std::mutex> lock(g_mapsMutex);
        g_virtualFiles->erase(info);
        auto it = g_discFiles->find(info);
        if (it != g_discFiles->end()) {
            closed = std::move(it->second);
            g_discFiles->erase(it);
        }
    }
    closed.reset();  // unless another thread still reads it: cancels its commands, frees its data source
    c.r[3] = 1;
}

void hle_DVDReadPrio(Ctx& c) {
    const u32 info = c.r[3], dst = c.r[4], length = c.r[5], offset = c.r[6];
    // Taken before the turn is given up: another guest thread may close or rebind this file info
    // during the read, and the snapshot keeps the right file open.
    const Bound b = bound(info);
    watchHostWrite(dst, length, "DVDReadPrio");
    s32 result = -1;
    const bool accepted = checkDvdDestination(dst, length, "DVDReadPrio", c.lr);
    if (accepted) {
        // The host read can block, so other guest threads get the turn until it is done. The turn
        // must be held again before the scheduling calls and guest register writes below.
        sched::releaseTurn();
        result = readBound(b, dst, length, offset);
        sched::reacquireTurn();
    }
    // The data is in place; the wait only models the drive, and other guest
    // threads run meanwhile.
    const u32 key = g_waitKey.fetch_add(8);
    // Shared with the timer's function, so the flag stays valid whichever side finishes last.
    auto flag = std::make_shared<std::atomic<u8>>(0);
    // A refused transfer moves nothing: only the request time is modelled.
    sched::runAfter(dvdReadDelay(accepted ? length : 0), [flag, key](Ctx&) {
        // Set before the wake-up, so that the woken thread finds 1 and leaves its loop. A thread
        // woken for any other reason reads 0 and sleeps again.
        flag->store(1);
        sched::wakeAll(key);
    });
    while (flag->load() == 0) sched::sleepOn(key);
    c.r[3] = static_cast<u32>(result);
}

// Copies the data at once and only delays the news of it: the state word goes to 1 here, and a
// timer sets it to 0 and calls the callback. An unbound file info returns 0 with no callback,
// while a refused or failed read is accepted and reports -1 through the callback.
void hle_DVDReadAsyncPrio(Ctx& c) {
    const u32 info = c.r[3], dst = c.r[4], length = c.r[5], offset = c.r[6], callback = c.r[7];
    const Bound b = bound(info);
    if (!b.disc && !b.isVirtual) {
        c.r[3] = 0;
        return;
    }
    watchHostWrite(dst, length, "DVDReadAsyncPrio");
    s32 result = -1;
    const bool accepted = checkDvdDestination(dst, length, "DVDReadAsyncPrio", c.lr);
    if (accepted) {
        // With interrupts disabled the guest counts on no other thread running, so the read then
        // keeps the turn.
        if (sched::interruptsEnabled()) {
            sched::releaseTurn();
            result = readBound(b, dst, length, offset);
            sched::reacquireTurn();
        } else {
            result = readBound(b, dst, length, offset);
        }
    }
    // These words are written before the timer is queued, so its change of the state back to 0
    // comes last.
    wr32(info + kOffState, 1);
    wr32(info + kOffCallback, callback);
    wr32(info + kOffTransferred, static_cast<u32>(result));
    // The state returns to 0 before the callback runs, so the callback sees the read as finished
    // and can start another on the same file info. It receives the byte count or -1, then the file
    // info's address.
    sched::runAfter(dvdReadDelay(accepted ? length : 0), [info, callback, result](Ctx& ic) {
        wr32(info + kOffState, 0);
        if (callback) callGuest(ic, callback, static_cast<u32>(result), info);
    });
    c.r[3] = 1;
}

// Nothing is streamed. The callback is posted as an interrupt with result 0, so it does not run
// from inside this call.
void hle_DVDPrepareStreamAsync(Ctx& c) {
    const u32 info = c.r[3], callback = c.r[6];
    sched::postInterrupt([info, callback](Ctx& ic) {
        if (callback) callGuest(ic, callback, 0, info);
    });
    c.r[3] = 1;
}

void hle_DVDOpenDir(Ctx& c) {
    std::string path;
    const bool valid = guestPath(c.r[3], path);
    const u32 rec = c.r[4];
    DVDDir dir{};
    const int ok = valid ? DVDOpenDir(path.c_str(), &dir) : 0;
    // The guest's record is three words: entry number, location and next. It is left untouched
    // when the directory cannot be opened.
    if (ok) {
        wr32(rec, dir.entryNum);
        wr32(rec + 4, dir.location);
        wr32(rec + 8, dir.next);
    }
    c.r[3] = static_cast<u32>(ok);
}

void hle_DVDReadDir(Ctx& c) {
    const u32 rec = c.r[3], out = c.r[4];
    DVDDir dir{rd32(rec), rd32(rec + 4), rd32(rec + 8)};
    DVDDirEntry entry{};
    const int ok = DVDReadDir(&dir, &entry);
    if (ok) {
        // Only the location moves on during a listing, so it is the one word written back. At the
        // end of the directory neither the record nor the output entry changes.
        wr32(rec + 4, dir.location);
        u32 name = 0;
        {
            std::lock_guard<std::mutex> lock(g_mapsMutex);
            auto it = g_entryNames->find(entry.entryNum);
            if (it != g_entryNames->end()) name = it->second;
        }
        // The host's name text is not guest memory, so the first listing of an entry copies it
        // there. Address 0 means there is no copy yet.
        if (!name) {
            const char* text = entry.name ? entry.name : "";
            const u32 len = static_cast<u32>(std::strlen(text));
            // The terminator is copied too: "abc" has len 3, takes 4 bytes and is written by 4
            // passes of the loop.
            name = hleAlloc(len + 1, 4);
            for (u32 i = 0; i <= len; ++i) wr8(name + i, static_cast<u8>(text[i]));
            std::lock_guard<std::mutex> lock(g_mapsMutex);
            (*g_entryNames)[entry.entryNum] = name;
        }
        wr32(out, entry.entryNum);
        wr32(out + 4, static_cast<u32>(entry.isDir));
        wr32(out + 8, name);
    }
    c.r[3] = static_cast<u32>(ok);
}

}  // namespace recomp::dvd
