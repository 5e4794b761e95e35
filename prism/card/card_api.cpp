/*
 * Puts the CARD calls on top of two card stores that live, with their paths, the store mode and
 * the game code, in one process-wide State. Set-up comes first: mode, disc code, then a base
 * folder or detection fill in the paths, and CARDInit creates the stores and loads the cards it
 * finds. After that a typical call checks its slot, asks present() for a card and forwards to the
 * store, and calls that change files flush once the change has succeeded. No work is queued: an
 * Async form that uses its callback runs it before returning.
 */
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>

#include "prism/card/card.h"
#include "prism/card/card_io.h"
#include "prism/card/card_log.h"
#include "prism/card/gci_folder.h"
#include "prism/card/other_emulator.h"
#include "prism/card/raw_card.h"

namespace prism::card {
namespace {

// Everything the calls share. The stores stay null until CARDInit, and also after it when the mode
// is None, so users of a store have to test it. A path may be filled in earlier, by
// CARDSetBasePath or CARDDetectDolphin.
struct State {
    std::unique_ptr<ICard> store[2];
    fs::path path[2];
    CardStore mode = CardStore::GciFolder;
    bool initialised = false;
    bool flag = false;
    // Unset means the current folder, looked up each time baseFolder() runs. CARDSetBasePath never
    // stores an empty string here.
    std::optional<std::string> base;
    // Four characters and a terminating zero. A zero first byte means no code is known yet, which
    // CARDInit tests for.
    char game[5] = {};
};

// A function-local static is built on first use, so the set-up calls work even from another file's
// static initialiser.
State& st() {
    static State s;
    return s;
}

// Going through char8_t makes the path read the bytes as UTF-8. A plain char string would be taken
// in the platform's narrow encoding, which on Windows need not be UTF-8. The pointer must not be
// null.
fs::path utf8(const char* s) {
    return fs::path(
        std::u8string(reinterpret_cast<const char8_t*>(s), reinterpret_cast<const char8_t*>(s) + std::strlen(s)));
}

// Any slot but 0 gives 'B', so callers must have ruled out slots above 1.
char slotLetter(std::uint32_t slot) { return slot == 0 ? 'A' : 'B'; }

// Base folder for slots without a path of their own.
fs::path baseFolder() {
    if (st().base) return utf8(st().base->c_str());
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    // A failed lookup is only logged. The empty path that follows makes compose_store_path give an
    // empty path too, so the slot ends up without a store path instead of a wrong one.
    if (ec) log_report(kLog, kLogError, "current_path(): {}", ec.message());
    return cwd;
}

// Raw mode needs the image to be there; a GCI folder answers for itself.
bool present(std::uint32_t slot) {
    ICard* card = st().store[slot].get();
    if (!card) return false;
    if (st().mode != CardStore::RawImage) return true;
    std::error_code ec;
    // Asked anew on each call, so an image deleted while the game runs turns later calls into
    // kCardNoCard. A query that fails also counts as absent, since the overload with an error code
    // returns false.
    return fs::exists(card->path(), ec);
}

// Builds a separate handle, so seeking or reading through it does not move the offset in the
// caller's CardFileInfo.
FileHandle handleOf(const CardFileInfo& info) { return {info.fileNo, info.offset}; }

}  // namespace

// A cast to CardStore would not do: mode 0 would become None and 2 RawImage, while here 0 is
// RawImage, 1 is GciFolder and 2 is None.
CardStore store_from_mode(std::int32_t mode) {
    return mode == 0 ? CardStore::RawImage : mode == 1 ? CardStore::GciFolder : CardStore::None;
}

// Changes only the mode, not paths already composed. Call it before CARDSetBasePath and CARDInit,
// which pick file names and store classes by it.
void set_card_mode(CardStore store) { st().mode = store; }
CardStore card_mode_kind() { return st().mode; }

// There is one mode for both slots, so two usable slots always report the same kind.
CardStore card_kind(std::uint32_t slot) {
    if (slot > 1 || !st().initialised || st().path[slot].empty()) return CardStore::None;
    return card_mode_kind();
}

// Longer codes pass and are judged by their fourth character, but compose_store_path accepts
// exactly four. A null or short code falls back to "USA".
std::string region_name(const char* gameCode) {
    if (!gameCode || std::strlen(gameCode) < 4) return "USA";
    if (gameCode[3] == 'J') return "JAP";
    if (gameCode[3] == 'P') return "EUR";
    return "USA";
}

// With base "saves", code "ABCP" and slot 1, the region is "EUR": a GCI folder gives
// saves/EUR/Card B and a raw image gives saves/MemoryCardB.EUR.raw.
fs::path compose_store_path(const fs::path& base, const char* gameCode, CardStore kind, std::uint32_t slot) {
    if (base.empty() || !gameCode || std::strlen(gameCode) != 4) return {};
    const std::string region = region_name(gameCode);
    if (kind == CardStore::GciFolder) return base / region / (std::string("Card ") + slotLetter(slot));
    if (kind == CardStore::RawImage)
        return base / (std::string("MemoryCard") + slotLetter(slot) + "." + region + ".raw");
    return {};
}

// Same naming as compose_store_path, but below the GC folder of the other emulator's user folder.
// An empty result means not found, and CARDInit then composes its own path for the slot.
fs::path find_other_emulator_card(std::uint32_t slot, const std::string& region, bool gci) {
    const fs::path folder = other_emulator_user_folder();
    if (folder.empty()) return {};
    const std::string folderText = path_text(folder);
    const std::string card = gci ? prism::format("{}/GC/{}/Card {}", folderText, region, slotLetter(slot))
                                 : prism::format("{}/GC/MemoryCard{}.{}.raw", folderText, slotLetter(slot), region);
    std::error_code ec;
    if (!fs::exists(utf8(card.c_str()), ec)) {
        log_report(kLog, kLogError, "Unable to find Dolphin Card file! Search Path: {}", card);
        return {};
    }
    return utf8(card.c_str());
}

void set_disc_game_code(const char* gameCode) {
    // Cleared first, so a null code or one of the wrong length leaves no code set instead of
    // keeping the old one.
    std::memset(st().game, 0, sizeof st().game);
    if (gameCode && std::strlen(gameCode) == 4) std::memcpy(st().game, gameCode, 4);
}

std::size_t slot_path(const char* gameCode, CardStore kind, std::uint32_t slot, char* buffer, std::size_t size) {
    // Leaves an empty string for the early returns and for a buffer that turns out too small.
    if (buffer && size) buffer[0] = 0;
    if (kind == CardStore::None || slot > 1) return 0;
    // The slot's real path can differ from the composed one, for example after detection, so it is
    // used when the kind matches. Before CARDInit card_kind() is None, and the path is always
    // composed.
    fs::path p = kind == card_kind(slot) ? st().path[slot] : compose_store_path(baseFolder(), gameCode, kind, slot);
    if (p.empty()) return 0;
    std::error_code ec;
    const fs::path absolute = fs::absolute(p, ec);
    // If the path cannot be made absolute, it is returned as it was instead of failing.
    if (!ec) p = absolute;
    const std::string text = path_text(p);
    // Copies all or nothing: a text of 10 bytes needs size 11 or more. The return value is 11
    // either way, so a caller can pass a null buffer first to learn the size.
    if (buffer && size > text.size()) std::memcpy(buffer, text.c_str(), text.size() + 1);
    return text.size() + 1;
}

std::int32_t remount(std::uint32_t slot) {
    if (slot > 1 || !st().initialised || st().path[slot].empty() || !st().store[slot]) return 0;
    // Unloads before loading, so the store starts over from what is on disk. If the load then
    // fails, the store is left as that failed load leaves it and 0 is returned.
    st().store[slot]->unload();
    return st().store[slot]->load(st().path[slot]) ? 1 : 0;
}

bool initialised() { return st().initialised; }

// The State keeps ownership, so the pointer goes stale once reset_for_test() runs.
ICard* slot_store(std::uint32_t slot) { return slot > 1 ? nullptr : st().store[slot].get(); }

void reset_for_test() {
    State& s = st();
    s.store[1].reset();
    s.store[0].reset();
    s.path[0].clear();
    s.path[1].clear();
    s.mode = CardStore::GciFolder;
    s.initialised = false;
    s.flag = false;
    s.base.reset();
    std::memset(s.game, 0, sizeof s.game);
}

}  // namespace prism::card

using namespace prism::card;
using prism::kLogDebug;
using prism::kLogError;
using prism::kLogInfo;
using prism::kLogWarning;

extern "C" {

// Gives one slot its path, or both when slot is above 1. The current mode and disc code go into
// the path, so set them first. Without a disc code the composed path is empty, and CARDInit fills
// it in from the same base with its own game code.
void CARDSetBasePath(const char* path, std::uint32_t slot) {
    if (st().initialised) log_fatal(kLog, "CARDSetBasePath() called after CARDInit()!");
    std::string base = path ? path : "";
    // A trailing separator marks the text as a folder even if it does not exist yet, so
    // "saves/new/" is kept whole while a missing "saves/new" is cut to "saves".
    const bool endsInSeparator = !base.empty() && (base.back() == '/' || base.back() == '\\');
    std::error_code ec;
    const bool isDir = fs::is_directory(utf8(base.c_str()), ec);
    // A path that does not exist may be reported through ec as well. Those two codes are an
    // ordinary answer, not a failed query, and must still reach the file name test below.
    const bool queryFailed = ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory;
    if (queryFailed) {
        // Keep the folder as given: a failed query says nothing about it.
        log_report(kLog, kLogError, "status: {}: {}", base, ec.message());
    } else if (!isDir && !endsInSeparator) {
        // "saves/card.raw" becomes "saves". "/card.raw" is cut to nothing and gets its root "/"
        // back, since an empty base would mean the current folder. "card.raw" has no folder part
        // and is cleared.
        const std::size_t cut = base.find_last_of("/\\");
        if (cut != std::string::npos) {
            base.resize(cut);
            if (base.empty()) base.push_back('/');
        } else {
            base.clear();
        }
        log_report(kLog, kLogWarning, "Path supplied a filename, discarding. New Path: {}", base);
    }
    // Nothing left of the path: the current folder, as without a base.
    if (base.empty()) st().base.reset();
    else st().base = base;
    const fs::path folder = baseFolder();
    for (std::uint32_t i = 0; i < 2; ++i)
        if (slot > 1 || slot == i) st().path[i] = compose_store_path(folder, st().game, card_mode_kind(), i);
}

// Replaces any path set earlier, even when nothing is found. An empty path is not final: CARDInit
// composes one for it. The region comes from the disc code, so without one the search is for "USA"
// cards.
void CARDDetectDolphin(std::uint32_t slot) {
    if (st().initialised) log_fatal(kLog, "CARDDetectDolphin() called after CARDInit()!");
    const std::string region = region_name(st().game);
    const bool gci = st().mode == CardStore::GciFolder;
    if (slot <= 1) {
        st().path[slot] = find_other_emulator_card(slot, region, gci);
        if (st().path[slot].empty()) log_report(kLog, kLogError, "Failed to detect Dolphin Card!");
        else log_report(kLog, kLogInfo, "Detected Dolphin Card at: {}", path_text(st().path[slot]));
        return;
    }
    // A slot above 1 asks for both cards, and the error is logged only if neither was found.
    st().path[0] = find_other_emulator_card(0, region, gci);
    st().path[1] = find_other_emulator_card(1, region, gci);
    if (st().path[0].empty() && st().path[1].empty()) log_report(kLog, kLogError, "Failed to detect Dolphin Card!");
    else
        log_report(kLog, kLogInfo, "Detected Dolphin Card at: {} and {}", path_text(st().path[0]),
                   path_text(st().path[1]));
}

// Only the first call does anything. Paths already chosen are kept and the empty ones are composed
// from the base folder and gameCode.
void CARDInit(const char* gameCode, const char* makerCode) {
    State& s = st();
    if (s.initialised) return;
    s.initialised = true;
    log_report(kLog, kLogInfo, "CARD API Initialized BUILT <{} {}>", __DATE__, __TIME__);
    // A code set through set_disc_game_code() wins over the one passed here, though the paths
    // composed below use the passed one.
    if (!s.game[0]) set_disc_game_code(gameCode);
    for (int i = 0; i < 2; ++i) {
        if (s.mode == CardStore::GciFolder) s.store[i] = std::make_unique<CardGciFolder>();
        else if (s.mode == CardStore::RawImage) s.store[i] = std::make_unique<CardRawFile>();
        if (s.store[i]) s.store[i]->set_codes(gameCode, makerCode);
    }
    const fs::path base = baseFolder();
    bool anyLoaded = false;
    for (std::uint32_t i = 0; i < 2; ++i) {
        if (s.path[i].empty()) s.path[i] = compose_store_path(base, gameCode, card_mode_kind(), i);
        // In mode None no store was created, so the slot is passed over and stays without a card.
        if (s.path[i].empty() || !s.store[i]) continue;
        std::error_code ec;
        const fs::file_status status = fs::status(s.path[i], ec);
        // An unreadable path is not the same as a missing one. The slot keeps its path but is not
        // loaded.
        if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
            log_report(kLog, kLogWarning, "Failed to inspect GC Card path '{}': {}", path_text(s.path[i]),
                       ec.message());
            continue;
        }
        // A missing card is normal, so it is passed over without a log line.
        if (!fs::exists(status)) continue;
        if (s.store[i]->load(s.path[i])) {
            anyLoaded = true;
            log_report(kLog, kLogInfo, "Loaded GC Card Image: {}", path_text(s.path[i]));
        } else if (fs::exists(s.path[i], ec)) {
            log_report(kLog, kLogWarning, "Failed to load GC Card Image: {}", path_text(s.path[i]));
        }
    }
    std::error_code ec;
    // Reached only if neither slot loaded, so a card in slot B alone is enough to stop slot A from
    // being created.
    if (!anyLoaded && s.store[0] && !s.path[0].empty()) {
        const bool exists = fs::exists(s.path[0], ec);
        // Both tests matter: with an error code set, exists() returns false without knowing, and
        // formatting then could wipe a card that is there.
        if (!exists && !ec) {
            // First start: a fresh card in slot A.
            ICard& a = *s.store[0];
            a.load(s.path[0]);
            a.format(0, kDefaultMegabits, 0);
            a.unload();
            a.load(s.path[0]);
        }
    }
}

std::int32_t CARDProbe(std::uint32_t slot) {
    if (slot > 1 || !st().store[slot]) return 0;
    // Any answer but kCardNoCard counts as 1, so a card with some other problem is still reported
    // as inserted.
    return st().store[slot]->probe(st().path[slot]).result != kCardNoCard ? 1 : 0;
}

std::int32_t CARDProbeEx(std::uint32_t slot, std::int32_t* memSize, std::int32_t* sectorSize) {
    if (slot > 1) return kCardFatal;
    if (!st().store[slot]) return kCardNoCard;
    const ProbeResult p = st().store[slot]->probe(st().path[slot]);
    // Both sizes are written whatever the probe's result, but stay untouched for a bad slot or a
    // missing store. Check the return value before using them.
    if (memSize) *memSize = p.memSize;
    if (sectorSize) *sectorSize = p.sectorSize;
    return p.result;
}

std::int32_t CARDMount(std::uint32_t slot) {
    if (slot > 1) return kCardFatal;
    if (!present(slot)) return kCardNoCard;
    // Loads nothing: the store was loaded by CARDInit or remount(), and this reports its present
    // state.
    return st().store[slot]->check();
}

std::int32_t CARDCheck(std::uint32_t slot) { return CARDMount(slot); }
std::int32_t CARDCheckEx(std::uint32_t slot, std::int32_t*) { return CARDMount(slot); }

std::int32_t CARDCheckAsync(std::uint32_t slot, CardCallback callback) {
    if (slot > 1) return kCardFatal;
    if (!present(slot)) return kCardNoCard;
    const std::int32_t r = st().store[slot]->check();
    if (callback) callback(std::int32_t(slot), r);
    // Asks again instead of returning r, so a change made by the callback, such as a format, shows
    // in the return value.
    return st().store[slot]->check();
}

std::int32_t CARDCheckExAsync(std::uint32_t slot, std::int32_t*, CardCallback callback) {
    if (slot > 1) return kCardFatal;
    if (!st().store[slot]) return kCardNoCard;
    const std::int32_t r = st().store[slot]->check();
    if (callback) callback(std::int32_t(slot), r);
    return st().store[slot]->check();
}

std::int32_t CARDMountAsync(std::uint32_t slot, void*, CardCallback, CardCallback attach) {
    if (slot > 1) return kCardFatal;
    // The card's state reaches the caller through attach, which runs before this function returns.
    // The detach callback is not used.
    if (st().store[slot] && attach) attach(std::int32_t(slot), st().store[slot]->check());
    return kCardReady;
}

std::int32_t CARDUnmount(std::uint32_t slot) { return slot > 1 ? kCardFatal : kCardReady; }

std::int32_t CARDFormat(std::uint32_t slot) {
    if (slot > 1) return kCardFatal;
    if (!present(slot)) return kCardNoCard;
    return st().store[slot]->format(slot, kDefaultMegabits, 0);
}

std::int32_t CARDFormatAsync(std::uint32_t slot, CardCallback callback) {
    const std::int32_t r = CARDFormat(slot);
    // Runs for failures too, so a bad slot gives the callback kCardFatal along with the slot
    // number as passed.
    if (callback) callback(std::int32_t(slot), r);
    return r;
}

std::int32_t CARDFreeBlocks(std::uint32_t slot, std::int32_t* bytesFree, std::int32_t* filesFree) {
    if (slot > 1) return kCardFatal;
    if (!present(slot)) return kCardNoCard;
    std::int32_t bytes = 0, files = 0;
    st().store[slot]->free_space(bytes, files);
    if (bytesFree) *bytesFree = bytes;
    if (filesFree) *filesFree = files;
    // The counts are handed over before the state is known, so a caller should trust them only
    // when this returns kCardReady.
    return st().store[slot]->check();
}

std::int32_t CARDGetSectorSize(std::uint32_t slot, std::uint32_t* size) {
    if (slot > 1) return kCardFatal;
    if (!present(slot)) return kCardNoCard;
    if (size) *size = kBlockSize;
    return kCardReady;
}

std::int32_t CARDGetSerialNo(std::uint32_t slot, std::uint64_t* serial) {
    if (slot > 1) return kCardFatal;
    if (!present(slot)) return kCardNoCard;
    // Starts at zero, so a store that leaves the value alone yields 0 and not an undefined number.
    std::uint64_t v = 0;
    st().store[slot]->get_serial(v);
    if (serial) *serial = v;
    return kCardReady;
}

std::int32_t CARDGetEncoding(std::uint32_t slot, std::uint16_t* encoding) {
    if (slot > 1) return kCardFatal;
    if (!present(slot)) return kCardNoCard;
    std::uint16_t v = 0;
    st().store[slot]->get_encoding(v);
    if (encoding) *encoding = v;
    return kCardReady;
}

std::int32_t CARDCreate(std::uint32_t slot, const char* name, std::uint32_t size, CardFileInfo* info) {
    if (slot > 1 || !info) return kCardFatal;
    if (!present(slot)) return kCardNoCard;
    ICard& card = *st().store[slot];
    FileHandle h;
    const CardResult r = card.create_file(name, size, h);
    if (r != kCardReady) {
        log_report(kLog, kLogError, "Failed to create file: {}", name ? name : "");
        // On failure info is left untouched. On success it is filled in before the flush, so a
        // failed flush returns an error while info already names the new file.
        return r;
    }
    *info = {std::int32_t(slot), h.fileNo, 0};
    return card.flush();
}

std::int32_t CARDCreateAsync(std::uint32_t slot, const char* name, std::uint32_t size, CardFileInfo* info,
                             CardCallback callback) {
    const std::int32_t r = CARDCreate(slot, name, size, info);
    if (callback) callback(std::int32_t(slot), r);
    return r;
}

std::int32_t CARDOpen(std::uint32_t slot, const char* name, CardFileInfo* info) {
    if (slot > 1 || !info) return kCardFatal;
    if (!present(slot)) return kCardNoCard;
    FileHandle h;
    const CardResult r = st().store[slot]->find_file(name, h);
    if (r != kCardReady) log_report(kLog, kLogError, "Failed to open file: {}", name ? name : "");
    else *info = {std::int32_t(slot), h.fileNo, 0};
    // The info is written only on success and starts at offset 0. Opening changes nothing on the
    // card, so there is no flush.
    return r;
}

std::int32_t CARDFastOpen(std::uint32_t slot, std::int32_t fileNo, CardFileInfo* info) {
    if (slot > 1 || !info) return kCardFatal;
    if (!present(slot)) return kCardNoCard;
    FileHandle h;
    const CardResult r = st().store[slot]->open_by_number(fileNo, h);
    if (r != kCardReady) log_report(kLog, kLogError, "Failed to open file at idx: {}", fileNo);
    else *info = {std::int32_t(slot), h.fileNo, 0};
    return r;
}

std::int32_t CARDClose(CardFileInfo* info) {
    if (!info || info->slot < 0 || info->slot > 1) return kCardFatal;
    const std::uint32_t slot = std::uint32_t(info->slot);
    if (!present(slot)) return kCardNoCard;
    // The store closes a copy of the handle, so the caller's info keeps its values. No flush is
    // needed for written data, because CARDWrite flushes after each successful write.
    FileHandle h = handleOf(*info);
    const CardResult r = st().store[slot]->close_file(h);
    if (r != kCardReady) log_report(kLog, kLogError, "Failed to close file at idx: {}", info->fileNo);
    return r;
}

std::int32_t CARDDelete(std::uint32_t slot, const char* name) {
    if (slot > 1) return kCardFatal;
    if (!present(slot)) return kCardNoCard;
    const CardResult r = st().store[slot]->delete_by_name(name);
    if (r != kCardReady) {
        log_report(kLog, kLogError, "Failed to delete file: {}", name ? name : "");
        return r;
    }
    // The flush result becomes the answer, so kCardReady means that both the delete and the flush
    // succeeded.
    return st().store[slot]->flush();
}

std::int32_t CARDDeleteAsync(std::uint32_t slot, const char* name, CardCallback callback) {
    const std::int32_t r = CARDDelete(slot, name);
    if (callback) callback(std::int32_t(slot), r);
    return r;
}

std::int32_t CARDFastDelete(std::uint32_t slot, std::int32_t fileNo) {
    if (slot > 1) return kCardFatal;
    if (!present(slot)) return kCardNoCard;
    const CardResult r = st().store[slot]->delete_by_number(fileNo);
    if (r != kCardReady) {
        log_report(kLog, kLogError, "Failed to delete file at idx: {}", fileNo);
        return r;
    }
    return st().store[slot]->flush();
}

std::int32_t CARDFastDeleteAsync(std::uint32_t slot, std::int32_t fileNo, CardCallback callback) {
    const std::int32_t r = CARDFastDelete(slot, fileNo);
    if (callback) callback(std::int32_t(slot), r);
    return r;
}

std::int32_t CARDRename(std::uint32_t slot, const char* oldName, const char* newName) {
    if (slot > 1) return kCardFatal;
    if (!present(slot)) return kCardNoCard;
    const CardResult r = st().store[slot]->rename_file(oldName, newName);
    // A refused rename returns before the flush and, unlike a failed delete, without a log line.
    if (r != kCardReady) return r;
    return st().store[slot]->flush();
}

std::int32_t CARDRenameAsync(std::uint32_t slot, const char* oldName, const char* newName, CardCallback callback) {
    const std::int32_t r = CARDRename(slot, oldName, newName);
    if (callback) callback(std::int32_t(slot), r);
    return r;
}

std::int32_t CARDGetStatus(std::uint32_t slot, std::int32_t fileNo, CardStatus* status) {
    if (slot > 1 || !status) return kCardFatal;
    if (!present(slot)) return kCardNoCard;
    // The store fills a zeroed local copy that is handed over only on success, so a failed call
    // never leaves the caller with a half-filled status.
    CardStatus s;
    std::memset(&s, 0, sizeof s);
    const CardResult r = st().store[slot]->get_status(fileNo, s);
    if (r != kCardReady) log_report(kLog, kLogError, "Failed to get status of file at idx: {}", fileNo);
    else *status = s;
    return r;
}

std::int32_t CARDSetStatus(std::uint32_t slot, std::int32_t fileNo, const CardStatus* status) {
    if (slot > 1 || !status) return kCardFatal;
    if (!present(slot)) return kCardNoCard;
    const CardStatus s = *status;
    const CardResult r = st().store[slot]->set_status(fileNo, s);
    if (r != kCardReady) {
        log_report(kLog, kLogError, "Failed to set status of file at idx: {}", fileNo);
        return r;
    }
    return st().store[slot]->flush();
}

std::int32_t CARDSetStatusAsync(std::uint32_t slot, std::int32_t fileNo, const CardStatus* status,
                                CardCallback callback) {
    const std::int32_t r = CARDSetStatus(slot, fileNo, status);
    if (callback) callback(std::int32_t(slot), r);
    return r;
}

std::int32_t CARDRead(CardFileInfo* info, void* buffer, std::int32_t length, std::int32_t offset) {
    if (!info || info->slot < 0 || info->slot > 1) return kCardFatal;
    // A length of 0 may come with a null buffer. Negative lengths must stop here, because the cast
    // to unsigned below would turn -1 into 4294967295.
    if (length < 0 || (length && !buffer)) return kCardFatal;
    const std::uint32_t slot = std::uint32_t(info->slot);
    if (!present(slot)) return kCardNoCard;
    ICard& card = *st().store[slot];
    FileHandle h = handleOf(*info);  // the caller's offset stays as it is
    card.seek_file(h, offset, 0);
    const CardResult r = card.read_file(h, buffer, std::uint32_t(length));
    if (r != kCardReady) log_report(kLog, kLogError, "Failed to read {} bytes from card", length);
    return r;
}

std::int32_t CARDReadAsync(CardFileInfo* info, void* buffer, std::int32_t length, std::int32_t offset,
                           CardCallback callback) {
    const std::int32_t r = CARDRead(info, buffer, length, offset);
    // The slot is taken from info, so with a null info there is no callback and only the return
    // value carries kCardFatal.
    if (callback && info) callback(info->slot, r);
    return r;
}

std::int32_t CARDWrite(CardFileInfo* info, const void* buffer, std::int32_t length, std::int32_t offset) {
    if (!info || info->slot < 0 || info->slot > 1) return kCardFatal;
    if (length < 0 || (length && !buffer)) return kCardFatal;
    const std::uint32_t slot = std::uint32_t(info->slot);
    if (!present(slot)) return kCardNoCard;
    ICard& card = *st().store[slot];
    FileHandle h = handleOf(*info);
    card.seek_file(h, offset, 0);
    const CardResult r = card.write_file(h, buffer, std::uint32_t(length));
    if (r != kCardReady) {
        log_report(kLog, kLogError, "Failed to write {} bytes to card", length);
        return r;
    }
    // Flushes after each successful write, so nothing waits for CARDClose. A failed write returns
    // earlier and does not flush.
    return card.flush();
}

std::int32_t CARDWriteAsync(CardFileInfo* info, const void* buffer, std::int32_t length, std::int32_t offset,
                            CardCallback callback) {
    const std::int32_t r = CARDWrite(info, buffer, length, offset);
    if (callback && info) callback(info->slot, r);
    return r;
}

void CARDSetCodes(std::uint32_t slot, const char* gameCode, const char* makerCode) {
    // Does nothing before CARDInit, when there are no stores yet. The codes go to the store only,
    // so the slot's path and the saved disc code stay the same.
    if (slot > 1 || !st().store[slot]) return;
    st().store[slot]->set_game_code(gameCode);
    st().store[slot]->set_maker_code(makerCode);
}

std::int32_t CARDGetFlag(void) { return st().flag ? 1 : 0; }

// Returns the flag as it was before the call. Any non-zero value is kept as true, so after setting
// 5 CARDGetFlag gives 1.
std::int32_t CARDSetFlag(std::int32_t value) {
    const std::int32_t previous = st().flag ? 1 : 0;
    st().flag = value != 0;
    return previous;
}

std::int32_t CARDReservedNoCard1(std::uint32_t slot) { return slot > 1 ? kCardFatal : kCardNoCard; }
std::int32_t CARDReservedNoCard2(std::uint32_t slot) { return slot > 1 ? kCardFatal : kCardNoCard; }
std::int32_t CARDReservedNoCard3(void) { return kCardNoCard; }

// Expands to the rest of a function body, with its returns, and reads a parameter that must be
// called slot. The last return has no semicolon, so the use supplies it.
#define TANDRY_CARD_STUB(name)                           \
    if (slot > 1) return kCardFatal;                     \
    log_report(kLog, kLogDebug, "{} is stubbed.", name); \
    return kCardReady

std::int32_t CARDGetAttributes(std::uint32_t slot, std::int32_t, std::uint8_t*) {
    TANDRY_CARD_STUB("CARDGetAttributes");
}
std::int32_t CARDGetMemSize(std::uint32_t slot, std::uint16_t*) { TANDRY_CARD_STUB("CARDGetMemSize"); }
std::int32_t __CARDGetStatusEx(std::uint32_t slot, std::int32_t, void*) { TANDRY_CARD_STUB("__CARDGetStatusEx"); }
std::int32_t CARDGetXferredBytes(std::uint32_t slot) {
    // Only valid slots are tested for a card here, so a slot above 1 falls through to the macro
    // and gets kCardFatal.
    if (slot <= 1 && !present(slot)) return kCardNoCard;
    TANDRY_CARD_STUB("CARDGetXferredBytes");
}
std::int32_t CARDSetAttributesAsync(std::uint32_t slot, std::int32_t, std::uint8_t, CardCallback) {
    TANDRY_CARD_STUB("CARDSetAttributesAsync");
}
std::int32_t CARDSetAttributes(std::uint32_t slot, std::int32_t, std::uint8_t) {
    TANDRY_CARD_STUB("CARDSetAttributes");
}
std::int32_t __CARDSetStatusEx(std::uint32_t slot, std::int32_t, void*) { TANDRY_CARD_STUB("__CARDSetStatusEx"); }

}  // extern "C"
