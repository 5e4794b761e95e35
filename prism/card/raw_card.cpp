/*
 * Works on a memory card kept as a single image file, with the header, two directories and two
 * block tables held in memory. load reads them, prepare checks them on first use and picks the
 * newer copy of each pair, and an operation that changes them edits copies and hands these to
 * commit. commit touches only memory and sets dirty_; the image changes when write_file or flush
 * stores the system blocks through an AtomicFile. When such a write fails, the image is loaded
 * again, which drops the waiting changes. The C functions at the end run short sessions of the
 * same steps on one image.
 */
#include "prism/card/raw_card.h"

#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "prism/card/card_log.h"

namespace prism::card {
namespace {

bool fits(const char* code, std::size_t n) { return code && std::strlen(code) == n; }

}  // namespace

// ---- StoreFileRef -----------------------------------------------------------

void StoreFileRef::make(const fs::path& p, bool create) {
    path = p;
    writable = false;
    if (p.empty()) return;
    if (std::FILE* f = support::openFile(p, create ? "w+b" : "r+b")) {
        writable = true;
        std::fclose(f);
    }
}

bool StoreFileRef::read_at(std::int64_t offset, void* dst, std::size_t n) const {
    // The qualified name is needed because the member hides the free function of the same name.
    return valid() && prism::card::read_at(path, offset, dst, n);
}

bool StoreFileRef::write_at(std::int64_t offset, const void* src, std::size_t n) const {
    return valid() && write_at_atomic(path, offset, src, n);
}

// ---- CardRawFile ------------------------------------------------------------

CardRawFile::CardRawFile() {
    std::memset(header_.bytes, 0xFF, sizeof header_.bytes);
    for (Directory& d : dirs_) new_directory(d);
    for (BlockTable& t : tables_) new_block_table(t, 2048);
}

// unload flushes, so changes still waiting in memory are written when the object goes away.
CardRawFile::~CardRawFile() { unload(); }

// A failed open, find or create leaves -1 as the file number, and this catches its later use.
bool CardRawFile::nullHandle(const FileHandle& h) const {
    if (h.fileNo != -1) return false;
    std::fputs("Attempted to access null file\n", stderr);
    return true;
}

void CardRawFile::set_codes(const char* game, const char* maker) {
    // The header in memory is wiped as well, so this belongs before load, which reads it again.
    // With an image loaded, use set_game_code and set_maker_code, which leave the header alone.
    std::memset(header_.bytes, 0xFF, sizeof header_.bytes);
    if (fits(game, 4)) std::memcpy(game_, game, 5);
    if (fits(maker, 2)) std::memcpy(maker_, maker, 3);
}

// Runs its checks once per load and returns at once afterwards. Every operation that uses dir() or
// table() needs it first, because curDir_, curTable_ and blockCount_ are settled here.
CardResult CardRawFile::prepare() {
    if (prepared_) return kCardReady;
    if (!ref_.valid()) return kCardNoCard;
    if (loadFailed_ || !valid_card_size(header_.sizeMegabits())) return kCardBroken;
    // A megabit holds 16 blocks of 8192 bytes, so 128 megabits make 2048 blocks.
    blockCount_ = static_cast<std::uint16_t>(header_.sizeMegabits() * 16);
    const bool d0 = checksums_valid(dirs_[0]), d1 = checksums_valid(dirs_[1]);
    // A damaged copy is replaced by its sound twin, in memory only. The image gets it with the
    // next write of the system blocks.
    if (!d0 && d1) dirs_[0] = dirs_[1];
    else if (d0 && !d1) dirs_[1] = dirs_[0];
    const bool t0 = checksums_valid(tables_[0]), t1 = checksums_valid(tables_[1]);
    if (!t0 && t1) tables_[0] = tables_[1];
    else if (t0 && !t1) tables_[1] = tables_[0];
    // Nothing sound to work from: refuse every operation rather than write
    // fresh checksums over the damaged card (only a format replaces it).
    if (!checksums_valid(header_) || (!d0 && !d1) || (!t0 && !t1)) return kCardBroken;
    // The higher counter marks the newer copy. On a tie the second one wins, which agrees with the
    // choice format makes.
    curDir_ = dirs_[1].updateCounter >= dirs_[0].updateCounter ? 1 : 0;
    curTable_ = tables_[1].updateCounter() >= tables_[0].updateCounter() ? 1 : 0;
    prepared_ = true;
    return kCardReady;
}

// Puts the new state into the older slot of each pair, so the state before it remains in the
// other. With counters 6 and 7 and the second copy current, the first is overwritten and gets 8.
// Both pairs advance even if only the directory changed.
void CardRawFile::commit(const Directory& d, const BlockTable& t) {
    // The counters are read before the switch, since dir() and table() follow curDir_ and
    // curTable_.
    const std::uint16_t dirCounter = dir().updateCounter;
    const std::uint16_t tableCounter = table().updateCounter();
    curDir_ ^= 1;
    dirs_[curDir_] = d;
    dirs_[curDir_].updateCounter = static_cast<std::uint16_t>(dirCounter + 1);
    update_checksums(dirs_[curDir_]);
    curTable_ ^= 1;
    tables_[curTable_] = t;
    tables_[curTable_].updateCounter() = static_cast<std::uint16_t>(tableCounter + 1);
    update_checksums(tables_[curTable_]);
    dirty_ = true;
}

// Stores the header in block 0, the directories in blocks 1 and 2 and the tables in blocks 3 and
// 4. load reads the same offsets, so the two must change together. The caller still has to commit
// w.
bool CardRawFile::write_system_blocks(AtomicFile& w) {
    std::uint8_t raw[kBlockSize];
    if (!w.write_at(0x0000, header_.bytes, kBlockSize)) return false;
    Directory d = dirs_[0];
    update_checksums(d);
    encode_directory(d, raw);
    if (!w.write_at(0x2000, raw, kBlockSize)) return false;
    BlockTable t = tables_[0];
    update_checksums(t);
    encode_block_table(t, raw);
    if (!w.write_at(0x6000, raw, kBlockSize)) return false;
    d = dirs_[1];
    update_checksums(d);
    encode_directory(d, raw);
    if (!w.write_at(0x4000, raw, kBlockSize)) return false;
    t = tables_[1];
    update_checksums(t);
    encode_block_table(t, raw);
    return w.write_at(0x8000, raw, kBlockSize);
}

CardResult CardRawFile::open_by_number(std::int32_t fileNo, FileHandle& handle) {
    if (CardResult r = prepare()) return r;
    // Cleared before the search, so that a failure does not leave the handle pointing at an
    // earlier file.
    handle = {-1, 0};
    if (fileNo < 0 || fileNo >= kDirEntryCount || !dir().entries[fileNo].in_use()) return kCardNoFile;
    handle = {fileNo, 0};
    return kCardReady;
}

CardResult CardRawFile::find_file(const char* name, FileHandle& handle) {
    if (CardResult r = prepare()) return r;
    handle = {-1, 0};
    const int i = find_entry(dir(), game_, maker_, name);
    if (i < 0) return kCardNoFile;
    handle = {i, 0};
    return kCardReady;
}

CardResult CardRawFile::create_file(const char* name, std::uint32_t size, FileHandle& handle) {
    if (CardResult r = prepare()) return r;
    handle = {-1, 0};
    if (size == 0 || size % kBlockSize) return kCardFatal;
    if (!name) return kCardFatal;
    if (std::strlen(name) > 32) return kCardNameTooLong;
    if (find_entry(dir(), game_, maker_, name) >= 0) return kCardExists;
    const std::uint32_t blocks = size / kBlockSize;
    // Compared as 32-bit numbers before the casts below, so a huge size cannot shrink into a small
    // block count.
    if (blocks > table().freeBlocks()) return kCardInsSpace;
    if (free_entry_count(dir()) == 0) return kCardNoEntry;
    // The entry and the chain are made on copies. If either step fails, the current directory and
    // table are untouched.
    Directory d = dir();
    BlockTable t = table();
    const int index = new_entry(d, name, game_, maker_);
    if (index < 0) return kCardFatal;
    const std::uint16_t first = allocate_blocks(t, static_cast<std::uint16_t>(blocks), blockCount_);
    if (first == kNoBlock) return kCardFatal;
    DirEntry& e = d.entries[index];
    e.modTime = card_time();
    e.firstBlock = first;
    e.blockCount = static_cast<std::uint16_t>(blocks);
    handle = {index, 0};
    // Nothing is on disk yet: the new entry goes out with the first write_file or with flush.
    commit(d, t);
    return kCardReady;
}

CardResult CardRawFile::close_file(FileHandle& handle) {
    if (nullHandle(handle)) return kCardNoFile;
    // This store keeps no open flag, so closing only rewinds the handle.
    handle.offset = 0;
    return kCardReady;
}

// Expects prepare to have succeeded. Entry and blocks are released on copies and committed
// together, so the directory and the table stay in step.
CardResult CardRawFile::deleteAt(std::int32_t index) {
    if (index < 0 || index >= kDirEntryCount || !dir().entries[index].in_use()) return kCardNoFile;
    Directory d = dir();
    BlockTable t = table();
    free_file(d, t, index);
    commit(d, t);
    return kCardReady;
}

CardResult CardRawFile::delete_by_number(std::int32_t fileNo) {
    if (CardResult r = prepare()) return r;
    return deleteAt(fileNo);
}

CardResult CardRawFile::delete_by_name(const char* name) {
    if (CardResult r = prepare()) return r;
    const int i = find_entry(dir(), game_, maker_, name);
    if (i < 0) return kCardNoFile;
    return deleteAt(i);
}

CardResult CardRawFile::delete_by_info(const FileHandle& handle) {
    if (nullHandle(handle)) return kCardNoFile;
    return delete_by_number(handle.fileNo);
}

CardResult CardRawFile::rename_file(const char* oldName, const char* newName) {
    if (CardResult r = prepare()) return r;
    if (!oldName || !newName) return kCardFatal;
    if (std::strlen(newName) > 32) return kCardNameTooLong;
    const int i = find_entry(dir(), game_, maker_, oldName);
    if (i < 0) return kCardNoFile;
    // A rename to the name the file already has is refused here too.
    if (find_entry(dir(), game_, maker_, newName) >= 0) return kCardExists;
    Directory d = dir();
    set_entry_name(d.entries[i], newName);
    commit(d, table());
    return kCardReady;
}

CardResult CardRawFile::write_file(FileHandle& handle, const void* src, std::uint32_t length) {
    if (CardResult r = prepare()) return r;
    if (nullHandle(handle)) return kCardNoFile;
    if (handle.fileNo < 0 || handle.fileNo >= kDirEntryCount || !dir().entries[handle.fileNo].in_use())
        return kCardNoFile;
    const DirEntry& e = dir().entries[handle.fileNo];
    const std::int64_t size = std::int64_t(e.blockCount) * kBlockSize;
    // The room left is worked out in 64 bits: with 2 blocks (16384) and offset 16000, up to 384
    // bytes may follow.
    if (handle.offset < 0 || handle.offset > size || length > size - handle.offset) return kCardLimit;

    AtomicFile w;
    // The image must still be there: a copy of nothing would be a broken card.
    if (!w.open(path_, AtomicFile::kCopyRequired)) return kCardIoError;
    auto fail = [&](CardResult r) {
        // w has not been committed, so the image is unchanged. Loading it again drops directory
        // and table changes that were to go out with this data; with nothing waiting there is
        // nothing to drop.
        if (dirty_) load(path_);
        return r;
    };
    std::uint16_t b = e.firstBlock;
    // One step along the chain for each whole block before the offset. Offset 20000 takes 2 steps
    // and starts at byte 3616 of the third block, so the first piece has at most 8192 - 3616 =
    // 4576 bytes.
    for (std::int32_t k = 0; k < handle.offset / std::int32_t(kBlockSize); ++k) b = next_block(table(), b);
    std::uint32_t inBlock = std::uint32_t(handle.offset) % kBlockSize;
    const std::uint8_t* p = static_cast<const std::uint8_t*>(src);
    std::uint32_t left = length;
    while (left) {
        // A link that leaves the data area must stop the write, or it would land in the system
        // blocks or past the end of the card.
        if (b < kFirstDataBlock || b >= blockCount_) return fail(kCardBroken);
        const std::uint32_t piece = std::min(left, kBlockSize - inBlock);
        if (!w.write_at(std::uint64_t(b) * kBlockSize + inBlock, p, piece)) return fail(kCardIoError);
        p += piece;
        left -= piece;
        inBlock = 0;
        // The link is followed only while data remains, since the last block has no successor.
        if (left) b = next_block(table(), b);
    }
    // Waiting directory and table changes go into the same commit as the data, so a new file's
    // entry and contents reach the image together.
    if (dirty_ && !write_system_blocks(w)) return fail(kCardIoError);
    if (!w.commit()) return fail(kCardIoError);
    dirty_ = false;
    handle.offset += static_cast<std::int32_t>(length);
    return kCardReady;
}

CardResult CardRawFile::read_file(FileHandle& handle, void* dst, std::uint32_t length) {
    if (CardResult r = prepare()) return r;
    if (nullHandle(handle)) return kCardNoFile;
    if (handle.fileNo < 0 || handle.fileNo >= kDirEntryCount || !dir().entries[handle.fileNo].in_use())
        return kCardNoFile;
    // The length is not compared with the file's size. A read past the end stops where the chain
    // ends, with kCardNoFile and the earlier pieces already in dst.
    if (handle.offset < 0) return kCardLimit;
    std::uint16_t b = dir().entries[handle.fileNo].firstBlock;
    for (std::int32_t k = 0; k < handle.offset / std::int32_t(kBlockSize) && b != kNoBlock; ++k)
        b = next_block(table(), b);
    if (length == 0) return kCardReady;
    std::uint32_t inBlock = std::uint32_t(handle.offset) % kBlockSize;
    std::uint8_t* p = static_cast<std::uint8_t*>(dst);
    std::uint32_t left = length;
    while (left) {
        if (b == kNoBlock) return kCardNoFile;
        if (b < kFirstDataBlock || b >= blockCount_) return kCardBroken;
        const std::uint32_t piece = std::min(left, kBlockSize - inBlock);
        // Data comes straight from the image. That is enough, because write_file stores it at once
        // and only directory and table changes wait in memory.
        if (!ref_.read_at(std::int64_t(b) * kBlockSize + inBlock, p, piece)) return kCardFatal;
        p += piece;
        left -= piece;
        inBlock = 0;
        if (left) b = next_block(table(), b);
    }
    // Moved only after the whole length was read; a failed read leaves the offset as it was.
    handle.offset += static_cast<std::int32_t>(length);
    return kCardReady;
}

void CardRawFile::seek_file(FileHandle& handle, std::int32_t offset, int whence) {
    if (nullHandle(handle)) return;
    if (whence == 0) {
        handle.offset = offset;
    } else if (whence == 1) {
        handle.offset += offset;
    } else if (whence == 2) {
        // From the end of the file itself.
        std::int64_t size = std::int64_t(blockCount_) * kBlockSize;
        // When the handle names no file in use, size remains that of the whole card.
        if (prepare() == kCardReady && handle.fileNo >= 0 && handle.fileNo < kDirEntryCount &&
            dir().entries[handle.fileNo].in_use())
            size = std::int64_t(dir().entries[handle.fileNo].blockCount) * kBlockSize;
        // The offset counts back from the end: 3 blocks are 24576 bytes, and an offset of 576
        // gives 24000.
        handle.offset = static_cast<std::int32_t>(size - offset);
    }
}

CardResult CardRawFile::get_status(std::int32_t fileNo, CardStatus& out) {
    if (CardResult r = prepare()) return r;
    if (fileNo < 0 || fileNo >= kDirEntryCount || !dir().entries[fileNo].in_use()) return kCardNoFile;
    fill_status(dir().entries[fileNo], out);
    return kCardReady;
}

CardResult CardRawFile::get_status_by_info(const FileHandle& handle, CardStatus& out) {
    if (nullHandle(handle)) return kCardNoFile;
    return get_status(handle.fileNo, out);
}

CardResult CardRawFile::set_status(std::int32_t fileNo, const CardStatus& in) {
    if (CardResult r = prepare()) return r;
    if (fileNo < 0 || fileNo >= kDirEntryCount) return kCardNoFile;
    Directory d = dir();
    if (!d.entries[fileNo].in_use()) return kCardNoFile;
    apply_status(d.entries[fileNo], in);
    // The change waits in memory until flush or the next write_file.
    commit(d, table());
    return kCardReady;
}

CardResult CardRawFile::set_status_by_info(const FileHandle& handle, const CardStatus& in) {
    if (nullHandle(handle)) return kCardNoFile;
    return set_status(handle.fileNo, in);
}

void CardRawFile::set_game_code(const char* code) {
    // Null clears the code, after which get_game_code returns null. A code of another length
    // changes nothing.
    if (!code) std::memset(game_, 0, sizeof game_);
    else if (fits(code, 4)) std::memcpy(game_, code, 5);
}
const char* CardRawFile::get_game_code() const { return std::strlen(game_) == 4 ? game_ : nullptr; }
void CardRawFile::set_maker_code(const char* code) {
    if (!code) std::memset(maker_, 0, sizeof maker_);
    else if (fits(code, 2)) std::memcpy(maker_, code, 3);
}
const char* CardRawFile::get_maker_code() const { return std::strlen(maker_) == 2 ? maker_ : nullptr; }

void CardRawFile::get_serial(std::uint64_t& serial) { serial = card_serial(header_); }

void CardRawFile::get_header_checksums(std::uint16_t& checksum, std::uint16_t& inverted) {
    checksum = header_.checksum();
    inverted = header_.checksumInv();
}

// The return value is the number of free entries; when the card cannot be used, it and both
// outputs are 0.
std::int32_t CardRawFile::free_space(std::int32_t& bytes, std::int32_t& entries) {
    bytes = entries = 0;
    if (prepare() != kCardReady) return 0;
    bytes = std::int32_t(table().freeBlocks()) * std::int32_t(kBlockSize);
    entries = free_entry_count(dir());
    return entries;
}

std::uint16_t CardRawFile::free_blocks() { return prepare() == kCardReady ? table().freeBlocks() : 0; }

std::uint16_t CardRawFile::get_encoding(std::uint16_t& encoding) {
    encoding = header_.encoding();
    return encoding;
}

CardResult CardRawFile::format(std::uint32_t slot, std::uint16_t megabits, std::uint16_t encoding) {
    // path_ comes from an earlier load, which keeps it even when no image exists, so load followed
    // by format makes a new card.
    if (!valid_card_size(megabits) || path_.empty()) return kCardFatal;
    format_header(header_, slot, megabits, encoding, card_time());
    blockCount_ = static_cast<std::uint16_t>(megabits * 16);
    for (Directory& d : dirs_) new_directory(d);
    for (BlockTable& t : tables_) new_block_table(t, blockCount_);
    // Both copies are new and equal, and the second is the one prepare would choose on a tie.
    curDir_ = curTable_ = 1;
    dirty_ = false;
    AtomicFile w;
    bool ok = w.open(path_, AtomicFile::kEmpty) && write_system_blocks(w);
    std::vector<std::uint8_t> blank(kBlockSize, 0xFF);
    // Each data block is written, so the image gets its full length at once.
    for (std::uint32_t b = kFirstDataBlock; ok && b < blockCount_; ++b)
        ok = w.write_at(std::uint64_t(b) * kBlockSize, blank.data(), blank.size());
    ok = ok && w.commit();
    if (!ok) {
        log_report(kLog, kLogError, "Failed to format card image {}: {}", path_text(path_), w.error());
        // Memory already holds the new empty card, so the state is taken from the disk again.
        load(path_);
        return kCardIoError;
    }
    ref_.make(path_);
    loadFailed_ = false;
    prepared_ = true;
    return ref_.valid() ? kCardReady : kCardIoError;
}

CardResult CardRawFile::flush() {
    if (!dirty_) return kCardReady;
    AtomicFile w;
    if (!w.open(path_, AtomicFile::kCopyRequired) || !write_system_blocks(w) || !w.commit()) {
        log_report(kLog, kLogError, "Failed to write card image {}: {}", path_text(path_), w.error());
        // Gives up the waiting changes and returns to what the image holds.
        load(path_);
        return kCardIoError;
    }
    dirty_ = false;
    return kCardReady;
}

bool CardRawFile::load(const fs::path& path) {
    // Waiting changes are dropped without being written. The failure paths count on this, so a
    // caller that wants to keep them flushes first.
    prepared_ = dirty_ = false;
    loadFailed_ = false;
    path_ = path;
    if (!lock_card(lock_, path)) {
        ref_ = StoreFileRef{};
        return false;
    }
    remove_stale_temps(path);
    ref_.make(path);
    if (!ref_.valid()) return false;
    std::uint8_t raw[kBlockSize];
    bool ok = ref_.read_at(0x0000, header_.bytes, kBlockSize);
    const std::int64_t dirAt[2] = {0x2000, 0x4000}, tableAt[2] = {0x6000, 0x8000};
    for (int i = 0; ok && i < 2; ++i) {
        ok = ref_.read_at(dirAt[i], raw, kBlockSize);
        if (ok) decode_directory(raw, dirs_[i]);
    }
    for (int i = 0; ok && i < 2; ++i) {
        ok = ref_.read_at(tableAt[i], raw, kBlockSize);
        if (ok) decode_block_table(raw, tables_[i]);
    }
    if (!ok) {
        // The file opens but is too short or unreadable. ref_ stays valid, and this flag makes
        // prepare answer kCardBroken instead of kCardNoCard.
        loadFailed_ = true;
        return false;
    }
    repair_legacy_image();
    // True means that the blocks were read, not that they are sound; prepare and check test the
    // checksums.
    return true;
}

void CardRawFile::unload() {
    prepared_ = false;
    if (ref_.valid()) {
        // The flush result is not passed on, so a caller that must know calls flush itself, as the
        // image tools do. The lock is released last, after the final write.
        flush();
        ref_ = StoreFileRef{};
    }
    loadFailed_ = false;
    lock_.release();
}

fs::path CardRawFile::path() const { return path_; }

CardResult CardRawFile::check() {
    if (!ref_.valid()) return kCardNoCard;
    if (CardResult r = prepare()) return r;
    // prepare may have passed long ago and then returns at once, so the checksums in memory are
    // tested again.
    const bool ok = checksums_valid(header_) && (checksums_valid(dirs_[0]) || checksums_valid(dirs_[1])) &&
                    (checksums_valid(tables_[0]) || checksums_valid(tables_[1]));
    return ok ? kCardReady : kCardBroken;
}

ProbeResult CardRawFile::probe(const fs::path& path) {
    std::error_code ec;
    const bool exists = fs::exists(path, ec);
    if (ec) return {kCardIoError, 0, 0};
    if (!exists) return {kCardNoCard, 0, 0};
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return {kCardIoError, 0, 0};
    // The size comes from the file's length and not from its header, and a part of a megabit is
    // rounded down.
    return {kCardReady, static_cast<std::int32_t>(size / kMegabitBytes), static_cast<std::int32_t>(kBlockSize)};
}

// Bits 3 and 4 are stored inverted: a clear bit reads as true. Stored permissions of 4 therefore
// give true for bits 2, 3 and 4.
bool CardRawFile::permission(const FileHandle& handle, int bit) {
    if (prepare() != kCardReady || handle.fileNo < 0 || handle.fileNo >= kDirEntryCount) return false;
    const bool set = (dir().entries[handle.fileNo].permissions >> bit) & 1;
    return bit == 3 || bit == 4 ? !set : set;
}

void CardRawFile::set_permission(const FileHandle& handle, int bit, bool on) {
    if (prepare() != kCardReady || handle.fileNo < 0 || handle.fileNo >= kDirEntryCount) return;
    if (bit != 2 && bit != 3 && bit != 4) return;
    Directory d = dir();
    // Inverts bits 3 and 4 as permission does. Turning bit 3 off in permissions of 4 sets it and
    // stores 12.
    const bool stored = bit == 2 ? on : !on;
    std::uint8_t& p = d.entries[handle.fileNo].permissions;
    p = static_cast<std::uint8_t>(stored ? (p | (1u << bit)) : (p & ~(1u << bit)));
    commit(d, table());
}

// The pointer leads into the current directory. After the next commit it shows the older copy, and
// the one after that overwrites it, so copy the entry before changing anything.
const DirEntry* CardRawFile::entry(int index) {
    if (prepare() != kCardReady || index < 0 || index >= kDirEntryCount) return nullptr;
    return &dir().entries[index];
}

// Stores the entry as given, including its first block and block count. The caller must make both
// agree with the chain in the table.
CardResult CardRawFile::replace_entry(int index, const DirEntry& e) {
    if (CardResult r = prepare()) return r;
    if (index < 0 || index >= kDirEntryCount) return kCardNoFile;
    Directory d = dir();
    d.entries[index] = e;
    commit(d, table());
    return kCardReady;
}

void CardRawFile::repair_legacy_image() {
    const std::uint16_t mb = header_.sizeMegabits();
    if (!valid_card_size(mb)) return;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path_, ec);
    const std::uintmax_t full = std::uintmax_t(mb) * kMegabitBytes;
    // Only an image exactly 32768 bytes short, which is four blocks, is extended; other lengths
    // are left alone.
    if (ec || size + 32768 != full) return;
    if (prepare() != kCardReady || check() != kCardReady) {
        log_report(kLog, kLogWarning, "Not repairing legacy raw card image with invalid metadata: {}",
                   path_text(path_));
        return;
    }
    // The four missing blocks are the last ones, 2044 to 2047 on a card of 2048. If the table has
    // one in use, that data is lost, and padding would only hide it.
    for (std::uint32_t b = blockCount_ - 4u; b < blockCount_; ++b) {
        if (table().words[b] != 0) {
            log_report(kLog, kLogWarning,
                       "Not repairing legacy raw card image because missing block {} is allocated: {}", b,
                       path_text(path_));
            return;
        }
    }
    std::vector<std::uint8_t> pad(32768, 0xFF);
    // Written at the old end of the file, so existing bytes stay. A failure is only logged, and
    // load still succeeds.
    if (ref_.write_at(static_cast<std::int64_t>(size), pad.data(), pad.size()))
        log_report(kLog, kLogInfo, "Repaired legacy raw card image: {}", path_text(path_));
    else log_report(kLog, kLogError, "Failed to repair legacy raw card image: {}", path_text(path_));
}

}  // namespace prism::card

// ---- image tools ---------------------------------------------------------------

using namespace prism::card;

namespace {

fs::path utf8Path(const char* p) {
    return fs::path(
        std::u8string(reinterpret_cast<const char8_t*>(p), reinterpret_cast<const char8_t*>(p) + std::strlen(p)));
}

bool openChecked(CardRawFile& store, const char* path, const char* game, const char* maker) {
    if (!path || !fits(game, 4) || !fits(maker, 2)) return false;
    // Has to come before load because it wipes the header in memory.
    store.set_codes(game, maker);
    return store.load(utf8Path(path)) && store.check() == kCardReady;
}

}  // namespace

extern "C" int CARDRawForEachFile(const char* path, const char* game, const char* maker, CARDRawFileCallback callback,
                                  void* user) {
    if (!callback) return 0;
    CardRawFile store;
    if (!openChecked(store, path, game, maker)) return 0;
    for (int i = 0; i < kDirEntryCount; ++i) {
        const DirEntry* e = store.entry(i);
        if (!e || !entry_matches(*e, game, maker, nullptr)) continue;
        std::uint8_t raw[64];
        encode_entry(*e, raw);
        // raw lives only for this turn of the loop, so the callback must copy what it wants to
        // keep.
        callback(raw, user);
    }
    return 1;
}

extern "C" std::size_t CARDRawExportGci(const char* path, const char* game, const char* maker, const char* name,
                                        std::uint8_t* out, std::size_t capacity) {
    CardRawFile store;
    if (!name || !openChecked(store, path, game, maker)) return 0;
    FileHandle h;
    if (store.find_file(name, h) != kCardReady) return 0;
    const DirEntry e = *store.entry(h.fileNo);
    // The count comes from the image, and a card has five blocks fewer for data than in total.
    if (e.blockCount < 1 || e.blockCount > store.block_count() - 5) return 0;
    const std::size_t size = std::size_t(e.blockCount) * kBlockSize + 64;
    // Without a buffer, or with one too small, nothing is written and the needed size is returned:
    // 3 blocks need 24640 bytes.
    if (!out || capacity < size) return size;
    encode_entry(e, out);
    h.offset = 0;
    if (store.read_file(h, out + 64, std::uint32_t(size - 64)) != kCardReady) return 0;
    return size;
}

extern "C" int CARDRawImportGci(const char* path, const std::uint8_t* data, std::size_t size, int replace) {
    if (!path || !data || size < 64 + kBlockSize || (size - 64) % kBlockSize) return 0;
    const DirEntry in = decode_entry(data);
    // The length must agree with the block count in the entry, because the file is created from
    // the length.
    if ((size - 64) / kBlockSize != in.blockCount) return 0;
    // A zero byte would cut the code short when it is passed on as a C string.
    for (std::uint8_t c : in.gameCode)
        if (!c) return 0;
    for (std::uint8_t c : in.makerCode)
        if (!c) return 0;
    const std::string name = entry_name(in);
    if (name.empty()) return 0;
    const std::string game(reinterpret_cast<const char*>(in.gameCode), 4);
    const std::string maker(reinterpret_cast<const char*>(in.makerCode), 2);

    const fs::path p = utf8Path(path);
    CardRawFile store;
    store.set_game_code(game.c_str());
    store.set_maker_code(maker.c_str());
    if (!store.load(p)) {
        std::error_code ec;
        // A new card is made only if there is certainly no file. An image that exists but could
        // not be loaded is not formatted over.
        if (fs::exists(p, ec) || ec) return 0;
        if (store.format(0, kDefaultMegabits, 0) != kCardReady) return 0;
        store.unload();
        if (!store.load(p)) return 0;
    }
    if (store.check() != kCardReady) return 0;
    // Nothing of the image changes on disk before the final write: any
    // failure drops the in-memory changes by reading the image again.
    auto fail = [&] {
        // load also clears dirty_, so the destructor has nothing left to write.
        store.load(p);
        return 0;
    };
    FileHandle h;
    if (store.find_file(name.c_str(), h) == kCardReady) {
        if (!replace) return 0;
        // Copied, because the delete below commits and changes which directory is current.
        const DirEntry old = *store.entry(h.fileNo);
        // The old file's blocks count as free, since they are released first. With 2 free and 5 in
        // the old file, 7 blocks fit and 8 are refused before anything changes.
        if (std::uint32_t(store.free_blocks()) + old.blockCount < in.blockCount) return 0;
        if (store.delete_by_number(h.fileNo) != kCardReady) return fail();
    }
    if (store.create_file(name.c_str(), std::uint32_t(size - 64), h) != kCardReady) return fail();
    // create_file filled in default details and chose the blocks. The imported entry now replaces
    // those details but keeps the first block just allocated, because its own number belongs to
    // another card.
    DirEntry e = in;
    e.firstBlock = store.entry(h.fileNo)->firstBlock;
    e.blockCount = in.blockCount;
    if (store.replace_entry(h.fileNo, e) != kCardReady) return fail();
    h.offset = 0;
    // The deletion, the new entry and the data go out in this one commit, so the flush below finds
    // nothing waiting.
    if (store.write_file(h, data + 64, std::uint32_t(size - 64)) != kCardReady) return fail();
    if (store.flush() != kCardReady) return fail();
    return 1;
}

extern "C" int CARDRawDeleteFile(const char* path, const char* game, const char* maker, const char* name) {
    CardRawFile store;
    if (!name || !openChecked(store, path, game, maker)) return 0;
    if (store.delete_by_name(name) != kCardReady) return 0;
    // Flushed here because the destructor would also write the change but could not report a
    // failure.
    return store.flush() == kCardReady ? 1 : 0;
}
