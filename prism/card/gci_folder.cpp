/*
 * Serves card calls from a list of directory entries in memory, backed by one file per save in a
 * folder. load must come first: it sets the folder and fills the list from files whose name agrees
 * with their header, and a file number is then an index into that list. Creating, renaming,
 * deleting and data writes reach the disk within the call, while status changes wait for flush.
 * state_ ties the methods together: while it is nonzero, opening, finding, creating, renaming,
 * deleting and flushing return it at once, until load, format or unload sets it anew.
 */
#include "prism/card/gci_folder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "prism/card/card_io.h"
#include "prism/card/card_log.h"

namespace prism::card {
namespace {

// A card of 2048 blocks less the five that a raw image uses for its header, two directories and
// two block tables. free_space counts down from this figure.
constexpr std::int64_t kGciCardBytes = 2043 * std::int64_t(kBlockSize);  // 16736256

bool fits(const char* code, std::size_t n) { return code && std::strlen(code) == n; }

// Going through char8_t makes the path constructor read the bytes as UTF-8. A plain std::string
// would be taken in the system's narrow encoding on Windows, and names outside ASCII would change.
fs::path utf8(const std::string& s) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(s.data()),
                                  reinterpret_cast<const char8_t*>(s.data()) + s.size()));
}

std::string codeText(const std::uint8_t* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

std::string nameOf(const DirEntry& e) { return entry_name(e); }

// The file name an entry's own identity gives.
std::string identityName(const DirEntry& e) {
    const std::string game = codeText(e.gameCode, 4), maker = codeText(e.makerCode, 2), name = nameOf(e);
    // A zero byte would end the c_str copies below too early. The empty result cannot equal a file
    // name, so load skips such a file.
    if (game.find('\0') != std::string::npos || maker.find('\0') != std::string::npos) return {};
    return gci_file_name(game.c_str(), maker.c_str(), name.c_str());
}

}  // namespace

std::string gci_file_name(const char* game, const char* maker, const char* name) {
    if (!fits(game, 4) || !fits(maker, 2) || !name || std::strlen(name) > 32) return {};
    std::string out = std::string(maker) + "-" + game + "-" + name + ".gci";
    // The replacement loses information: "a:b" and "a?b" both become "a_b". Two card names can
    // therefore want one file, which is why find_file, create_file and rename_file look at the
    // disk as well as the list.
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || std::strchr("<>:\"/\\|?*", c)) c = '_';
    }
    return out;
}

// Accepts a name only if building it again from its parts gives the same bytes. The shortest is 2
// + 1 + 4 + 1 + 1 + 4 = 13 with a one-character name, the longest 44 with 32 characters.
bool gci_name_is_canonical(const std::string& f) {
    if (f.size() < 13 || f.size() > 44 || f[2] != '-' || f[7] != '-') return false;
    if (f.compare(f.size() - 4, 4, ".gci") != 0) return false;
    if (f.find('\0') != std::string::npos) return false;
    // The name starts at byte 8 and ends before the extension: "01-ABCD-save.gci" has 16 bytes, so
    // 16 - 12 = 4 bytes are taken.
    const std::string maker = f.substr(0, 2), game = f.substr(3, 4), name = f.substr(8, f.size() - 12);
    return gci_file_name(game.c_str(), maker.c_str(), name.c_str()) == f;
}

void CardGciFolder::set_codes(const char* game, const char* maker) {
    set_game_code(game);
    set_maker_code(maker);
}

// The pointer leads into entries_, so it must not be kept across create_file, load or unload,
// which can move or drop the elements.
GciEntry* CardGciFolder::live(std::int32_t fileNo) {
    if (fileNo < 0 || static_cast<std::size_t>(fileNo) >= entries_.size()) return nullptr;
    GciEntry& e = entries_[fileNo];
    return e.deleted ? nullptr : &e;
}

// Compares the identity stored in the entry, not the file name, so a save called "a:b" is not
// found as "a?b" although both map to the same file.
int CardGciFolder::findLive(const char* name) const {
    if (!name || std::strlen(name) > 32) return -1;
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (!entries_[i].deleted && entry_matches(entries_[i].entry, game_, maker_, name)) return int(i);
    return -1;
}

CardResult CardGciFolder::open_by_number(std::int32_t fileNo, FileHandle& handle) {
    // kCardReady is zero, so this plain test stops on every other state.
    if (state_) return state_;
    GciEntry* e = live(fileNo);
    if (!e) return kCardNoFile;
    handle = {fileNo, 0};
    e->open = true;
    return kCardReady;
}

CardResult CardGciFolder::find_file(const char* name, FileHandle& handle) {
    if (state_) return state_;
    const int i = findLive(name);
    if (i >= 0) return open_by_number(i, handle);
    const std::string file = gci_file_name(game_, maker_, name);
    // An empty file name means a null or overlong name, or codes that were not set; none of these
    // can name a save.
    if (file.empty() || !name || !*name) return kCardFatal;
    std::error_code ec;
    if (fs::exists(folder_ / utf8(file), ec)) {
        // Never let a save overwrite a file that belongs to someone else.
        log_report(kLog, kLogError, "GCI path '{}' is occupied by a file that does not match its CARD identity",
                   path_text(folder_ / utf8(file)), file);
        // The wanted file name is taken, yet no live entry has this identity. Setting state_ makes
        // the later calls that test it fail too, so a game cannot go on to create the save.
        state_ = kCardIoError;
        return kCardIoError;
    }
    return kCardNoFile;
}

CardResult CardGciFolder::create_file(const char* name, std::uint32_t size, FileHandle& handle) {
    if (state_) return state_;
    if (!name) return kCardFatal;
    if (std::strlen(name) > 32) return kCardNameTooLong;
    if (size == 0 || size % kBlockSize) return kCardFatal;
    if (findLive(name) >= 0) return kCardExists;
    std::int32_t bytes = 0, freeEntries = 0;
    free_space(bytes, freeEntries);
    if (freeEntries <= 0) return kCardNoEntry;
    if (std::int64_t(bytes) < std::int64_t(size)) return kCardInsSpace;
    const std::string file = gci_file_name(game_, maker_, name);
    if (file.empty() || !*name) return kCardFatal;
    const fs::path target = folder_ / utf8(file);
    std::error_code ec;
    // The list only knows files that load accepted or this object made, so the disk is asked too.
    // If the answer itself fails, nothing is written.
    const bool exists = fs::exists(target, ec);
    if (ec) return kCardIoError;
    if (exists) return kCardExists;

    DirEntry e;
    std::memset(&e, 0, sizeof e);
    set_entry_name(e, name);
    std::memcpy(e.gameCode, game_, 4);
    std::memcpy(e.makerCode, maker_, 2);
    e.modTime = card_time();
    // The cast loses nothing: size has passed the free space test, so there are at most 2043
    // blocks.
    e.blockCount = static_cast<std::uint16_t>(size / kBlockSize);
    // A folder has no block table, so each new save gets the same nominal first block.
    e.firstBlock = kFirstDataBlock;
    e.permissions = 4;
    e.iconAddr = kNoAddress;
    e.commentAddr = kNoAddress;
    e.iconSpeeds = 1;
    std::vector<std::uint8_t> data(64 + std::size_t(size), 0);
    encode_entry(e, data.data());
    // The file is written before the list changes, so a failed write leaves no entry without a
    // file.
    if (!write_file_atomic(target, data.data(), data.size())) return kCardIoError;

    GciEntry g;
    g.entry = e;
    g.fileSize = data.size();
    g.fileName = file;
    g.open = true;
    // The first deleted place is used again before the list grows. The other entries do not move,
    // so handles to them keep their numbers.
    std::size_t index = entries_.size();
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].deleted) {
            index = i;
            break;
        }
    if (index == entries_.size()) entries_.push_back(g);
    else entries_[index] = g;
    handle = {std::int32_t(index), 0};
    return kCardReady;
}

CardResult CardGciFolder::close_file(FileHandle& handle) {
    if (handle.fileNo < 0 || static_cast<std::size_t>(handle.fileNo) >= entries_.size() ||
        !entries_[handle.fileNo].open)
        return kCardNoFile;
    // open is one flag per entry, not a count: after two opens, a single close ends access through
    // both handles. state_ is not tested, so closing works after an error as well.
    entries_[handle.fileNo].open = false;
    return kCardReady;
}

CardResult CardGciFolder::delete_by_number(std::int32_t fileNo) {
    if (state_) return state_;
    GciEntry* e = live(fileNo);
    if (!e) return kCardNoFile;
    // Deleting moves the file into a subfolder. load does not descend into folders and skips this
    // one for lacking the .gci extension, so the save does not come back.
    const fs::path bin = folder_ / "_deleted";
    std::error_code ec;
    fs::create_directories(bin, ec);
    // An earlier deleted save of the same name stays; this one gets a number.
    fs::path target = bin / utf8(e->fileName);
    // With "x.gci" already there, the next tries are "x.1.gci", "x.2.gci" and so on.
    for (int n = 1; fs::exists(target, ec) && n < 10000; ++n) {
        fs::path stem = utf8(e->fileName).stem();
        target = bin / utf8(path_text(stem) + "." + std::to_string(n) + ".gci");
    }
    // Errors from making the folder or testing names are dropped here; the rename alone decides
    // the result.
    ec.clear();
    fs::rename(folder_ / utf8(e->fileName), target, ec);
    if (ec) {
        log_report(kLog, kLogError, "Failed to move GCI file '{}' aside: {}", e->fileName, ec.message());
        return kCardIoError;
    }
    e->open = false;
    // The entry is marked, not erased, because erasing would shift the numbers of the files after
    // it.
    e->deleted = true;
    e->statusDirty = false;
    return kCardReady;
}

CardResult CardGciFolder::delete_by_name(const char* name) {
    if (state_) return state_;
    const int i = findLive(name);
    if (i < 0) return kCardNoFile;
    return delete_by_number(i);
}

CardResult CardGciFolder::delete_by_info(const FileHandle& handle) { return delete_by_number(handle.fileNo); }

CardResult CardGciFolder::rename_file(const char* oldName, const char* newName) {
    if (state_) return state_;
    if (!oldName || !newName) return kCardFatal;
    if (std::strlen(newName) > 32) return kCardNameTooLong;
    const int i = findLive(oldName);
    if (i < 0) return kCardNoFile;
    // This also refuses a rename to the file's present name.
    if (findLive(newName) >= 0) return kCardExists;
    const std::string newFile = gci_file_name(game_, maker_, newName);
    if (newFile.empty() || !*newName) return kCardFatal;
    GciEntry& g = entries_[i];
    const fs::path oldPath = folder_ / utf8(g.fileName), newPath = folder_ / utf8(newFile);
    // Different card names can give the same file name, as "a:b" and "a?b" do. The file is then
    // rewritten in place, and neither the exists test nor the removal may run.
    const bool same = oldPath == newPath;
    std::error_code ec;
    if (!same) {
        const bool exists = fs::exists(newPath, ec);
        if (ec) return kCardIoError;
        if (exists) return kCardExists;
    }
    std::vector<std::uint8_t> data;
    // The size must still be what load or create_file recorded; a file that changed meanwhile is
    // not rewritten. The qualified name is needed because the member read_file hides the free
    // function.
    if (!prism::card::read_file(oldPath, data) || data.size() != g.fileSize || data.size() < 64) return kCardIoError;
    DirEntry e = g.entry;
    set_entry_name(e, newName);
    // Only the first 64 bytes change. They come from the entry in memory, so waiting status
    // changes are written too and statusDirty can be cleared below.
    encode_entry(e, data.data());
    if (!write_file_atomic(newPath, data.data(), data.size())) return kCardIoError;
    if (!same) {
        // The old file goes only after the new one is complete. If it cannot be removed, the new
        // one is taken back; if that fails as well, two files hold the same save and state_ blocks
        // further changes.
        fs::remove(oldPath, ec);
        if (ec) {
            std::error_code ec2;
            fs::remove(newPath, ec2);
            if (ec2) state_ = kCardIoError;
            return kCardIoError;
        }
    }
    g.entry = e;
    g.fileName = newFile;
    g.statusDirty = false;
    return kCardReady;
}

CardResult CardGciFolder::dataFile(const FileHandle& handle, std::uint32_t length, fs::path& p) const {
    if (handle.fileNo < 0 || static_cast<std::size_t>(handle.fileNo) >= entries_.size()) return kCardNoCard;
    const GciEntry& g = entries_[handle.fileNo];
    // A handle to a closed, deleted or unloaded file ends with kCardNoCard here or one test
    // earlier.
    if (!g.open || g.deleted) return kCardNoCard;
    const std::int64_t dataSize = std::int64_t(g.fileSize) - 64;
    // The sums are done in 64 bits, so a large length cannot wrap. With one block of data (8192)
    // and offset 8000, a length of 192 passes and 193 gives kCardLimit.
    if (handle.offset < 0 || handle.offset > dataSize || length > dataSize - handle.offset) return kCardLimit;
    p = folder_ / utf8(g.fileName);
    // "r+b" does not create a missing file. Reads pass through here too, so a file without write
    // access cannot be read either.
    std::FILE* f = support::openFile(p, "r+b");
    if (!f) return kCardNoFile;
    std::fclose(f);
    return kCardReady;
}

CardResult CardGciFolder::write_file(FileHandle& handle, const void* src, std::uint32_t length) {
    fs::path p;
    if (const CardResult r = dataFile(handle, length, p); r != kCardReady) return r;
    // Adding 64 skips the directory entry at the front. The handle's offset stays where it was, so
    // the caller seeks before the next piece.
    return write_at_atomic(p, std::int64_t(handle.offset) + 64, src, length) ? kCardReady : kCardIoError;
}

CardResult CardGciFolder::read_file(FileHandle& handle, void* dst, std::uint32_t length) {
    fs::path p;
    if (const CardResult r = dataFile(handle, length, p); r != kCardReady) return r;
    if (length == 0) return kCardReady;
    return prism::card::read_at(p, std::int64_t(handle.offset) + 64, dst, length) ? kCardReady : kCardIoError;
}

void CardGciFolder::seek_file(FileHandle& handle, std::int32_t offset, int whence) {
    if (handle.fileNo < 0 || static_cast<std::size_t>(handle.fileNo) >= entries_.size() ||
        !entries_[handle.fileNo].open)
        return;
    // The result is not checked here; dataFile refuses an offset outside the data when it is used.
    if (whence == 0) handle.offset = offset;
    else if (whence == 1) handle.offset += offset;
    else if (whence == 2)
        handle.offset = static_cast<std::int32_t>(std::int64_t(entries_[handle.fileNo].fileSize) - 64 - offset);
}

CardResult CardGciFolder::get_status(std::int32_t fileNo, CardStatus& out) {
    GciEntry* e = live(fileNo);
    if (!e) return kCardNoFile;
    fill_status(e->entry, out);
    return kCardReady;
}

CardResult CardGciFolder::get_status_by_info(const FileHandle& handle, CardStatus& out) {
    return get_status(handle.fileNo, out);
}

CardResult CardGciFolder::set_status(std::int32_t fileNo, const CardStatus& in) {
    GciEntry* e = live(fileNo);
    if (!e) return kCardNoFile;
    // Only memory changes here; flush writes the entry to the file.
    apply_status(e->entry, in);
    e->statusDirty = true;
    return kCardReady;
}

CardResult CardGciFolder::set_status_by_info(const FileHandle& handle, const CardStatus& in) {
    return set_status(handle.fileNo, in);
}

void CardGciFolder::set_game_code(const char* code) {
    // Five bytes take the terminator along. A null code or one of another length leaves the old
    // code in place.
    if (fits(code, 4)) std::memcpy(game_, code, 5);
}
const char* CardGciFolder::get_game_code() const { return std::strlen(game_) == 4 ? game_ : nullptr; }
void CardGciFolder::set_maker_code(const char* code) {
    if (fits(code, 2)) std::memcpy(maker_, code, 3);
}
const char* CardGciFolder::get_maker_code() const { return std::strlen(maker_) == 2 ? maker_ : nullptr; }

void CardGciFolder::get_serial(std::uint64_t& serial) { serial = 0; }
void CardGciFolder::get_header_checksums(std::uint16_t& checksum, std::uint16_t& inverted) { checksum = inverted = 0; }

// Two live saves of 3 and 10 blocks leave 16736256 - 13 * 8192 = 16629760 bytes. bytes stops at
// zero, while the return value is the balance before that limit.
std::int32_t CardGciFolder::free_space(std::int32_t& bytes, std::int32_t& entries) {
    std::int64_t b = kGciCardBytes;
    std::int32_t used = 0;
    for (const GciEntry& g : entries_)
        if (!g.deleted) {
            b -= std::int64_t(g.entry.blockCount) * kBlockSize;
            ++used;
        }
    bytes = static_cast<std::int32_t>(std::max<std::int64_t>(b, 0));
    entries = kDirEntryCount - used;
    return static_cast<std::int32_t>(b);
}

std::uint16_t CardGciFolder::get_encoding(std::uint16_t& encoding) {
    encoding = encoding_;
    return encoding_;
}

CardResult CardGciFolder::format(std::uint32_t, std::uint16_t, std::uint16_t encoding) {
    encoding_ = encoding;
    // load keeps the folder even when it does not exist yet, so load followed by format creates
    // it. Files already there and the loaded list are left alone.
    if (folder_.empty()) return kCardIoError;
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec || !fs::is_directory(folder_, ec)) return kCardIoError;
    state_ = kCardReady;
    return kCardReady;
}

CardResult CardGciFolder::flush() {
    if (state_) return state_;
    for (GciEntry& g : entries_) {
        if (g.deleted || !g.statusDirty) continue;
        std::uint8_t raw[64];
        encode_entry(g.entry, raw);
        const fs::path p = folder_ / utf8(g.fileName);
        if (write_at_atomic(p, 0, raw, sizeof raw)) {
            g.statusDirty = false;
            continue;
        }
        // After a failed write the entry is read back, so memory again matches the file and the
        // status change is dropped. If even that fails, state_ is set.
        if (prism::card::read_at(p, 0, raw, sizeof raw)) {
            g.entry = decode_entry(raw);
            g.statusDirty = false;
        } else {
            state_ = kCardIoError;
        }
        // The first failure ends the pass; later entries stay dirty for the next flush.
        return kCardIoError;
    }
    return kCardReady;
}

bool CardGciFolder::load(const fs::path& path) {
    entries_.clear();
    state_ = kCardNoCard;
    folder_ = path;
    if (!lock_card(lock_, path)) {
        folder_.clear();
        return false;
    }
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
        log_report(kLog, kLogWarning, "Failed to inspect GCI folder '{}': {}", path_text(path), ec.message());
        return false;
    }
    if (!fs::exists(st) || !fs::is_directory(st)) return false;
    // The folder exists from here on, so a failure below means an I/O error and no longer a
    // missing card.
    state_ = kCardIoError;
    fs::directory_iterator it(path, ec);
    if (ec) {
        log_report(kLog, kLogWarning, "Failed to enumerate GCI folder '{}': {}", path_text(path), ec.message());
        return false;
    }
    std::vector<fs::path> items;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        items.push_back(it->path());
    }
    // A failed increment turns the iterator into the end iterator and can end the loop by itself,
    // so the error has to be tested again here.
    if (ec) {
        log_report(kLog, kLogWarning, "Failed to continue enumerating GCI folder '{}': {}", path_text(path),
                   ec.message());
        return false;
    }
    // A stable order keeps file numbers the same from run to run.
    std::sort(items.begin(), items.end());
    // Entries gather in a local list, so a failure halfway leaves entries_ empty.
    std::vector<GciEntry> loaded;
    for (const fs::path& item : items) {
        const std::string file = path_text(item.filename());
        if (is_temp_name(file) && file.find(".gci.tmp-") != std::string::npos) {
            fs::remove(item, ec);  // left by an interrupted write
            ec.clear();
            continue;
        }
        if (item.extension() != ".gci") continue;
        // Files with foreign names are passed over, but one with a proper name that cannot be read
        // or has a wrong size fails the whole load.
        if (!gci_name_is_canonical(file)) {
            log_report(kLog, kLogDebug, "Ignoring GCI file with a noncanonical filename: '{}'", file);
            continue;
        }
        const fs::file_status ist = fs::status(item, ec);
        if (ec) {
            log_report(kLog, kLogWarning, "Failed to inspect GCI folder entry '{}': {}", path_text(item), ec.message());
            return false;
        }
        if (!fs::is_regular_file(ist)) continue;
        std::FILE* f = support::openFile(item, "rb");
        if (!f) {
            log_report(kLog, kLogWarning, "Failed to open GCI file '{}'", path_text(item));
            return false;
        }
        std::uint8_t raw[64];
        const bool got = std::fread(raw, 1, sizeof raw, f) == sizeof raw;
        std::fclose(f);
        if (!got) {
            log_report(kLog, kLogWarning, "Failed to read GCI file '{}'", path_text(item));
            return false;
        }
        const DirEntry e = decode_entry(raw);
        if (identityName(e) != file) {
            log_report(kLog, kLogDebug, "Ignoring GCI file whose filename does not match its CARD identity: '{}'",
                       file);
            continue;
        }
        if (loaded.size() >= static_cast<std::size_t>(kDirEntryCount)) {
            state_ = kCardBroken;
            return false;
        }
        const std::uintmax_t size = fs::file_size(item, ec);
        // The length must match the block count exactly: 3 blocks need 64 + 3 * 8192 = 24640
        // bytes.
        if (ec || size < 64 || e.blockCount == 0 || size != 64 + std::uintmax_t(e.blockCount) * kBlockSize) {
            log_report(kLog, kLogWarning, "Invalid GCI file size: '{}'", path_text(item));
            return false;
        }
        GciEntry g;
        g.entry = e;
        g.fileSize = size;
        g.fileName = file;
        loaded.push_back(std::move(g));
    }
    entries_ = std::move(loaded);
    state_ = kCardReady;
    return true;
}

void CardGciFolder::unload() {
    entries_.clear();
    folder_.clear();
    state_ = kCardNoCard;
    lock_.release();
}

// Stays empty even with a folder loaded; folder() gives the location.
fs::path CardGciFolder::path() const { return {}; }

CardResult CardGciFolder::check() { return state_; }

ProbeResult CardGciFolder::probe(const fs::path& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);  // follows links and junctions
    // A path that does not exist also sets ec, but that means no card and not an I/O error.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        return {kCardIoError, 0, 0};
    if (fs::is_directory(st)) return {kCardReady, kDefaultMegabits, static_cast<std::int32_t>(kBlockSize)};
    return {kCardNoCard, 0, 0};
}

}  // namespace prism::card

// Returns the size needed including the terminator, or 0 when no name can be made. A null or short
// buffer is left untouched, so a caller can ask for the size first: a 13-character name returns
// 14.
extern "C" std::size_t CARDGciFileName(const char* game, const char* maker, const char* name, char* buffer,
                                       std::size_t size) {
    if (!game || !maker || !name || !*name) return 0;
    const std::string file = prism::card::gci_file_name(game, maker, name);
    if (file.empty()) return 0;
    if (buffer && size > file.size()) std::memcpy(buffer, file.c_str(), file.size() + 1);
    return file.size() + 1;
}
