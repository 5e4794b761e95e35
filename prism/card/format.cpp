/*
 * Converts card structures between big-endian bytes and host-order records, and edits directories
 * and block chains in memory without touching a file. Data read from a card passes through the
 * decode functions and can then be tested with checksums_valid. To add a file, new_entry claims a
 * directory slot and allocate_blocks builds the chain, whose first block and length the caller
 * must store in the entry. Entry edits, allocation and freeing leave the stored checksums stale,
 * so update_checksums has to run after the last change and before encoding.
 */
#include "prism/card/format.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace prism::card {
namespace {

// Shifts rather than memory copies fix the byte order whatever the host's is: put32 of 0x12345678
// writes 12 34 56 78.
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, static_cast<std::uint16_t>(v >> 16));
    put16(p + 2, static_cast<std::uint16_t>(v));
}
void put64(std::uint8_t* p, std::uint64_t v) {
    put32(p, static_cast<std::uint32_t>(v >> 32));
    put32(p + 4, static_cast<std::uint32_t>(v));
}
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t get32(const std::uint8_t* p) { return (std::uint32_t(get16(p)) << 16) | get16(p + 2); }
std::uint64_t get64(const std::uint8_t* p) { return (std::uint64_t(get32(p)) << 32) | get32(p + 4); }

// False for null as well as for a wrong length; the lookups then skip that code instead of failing
// the match.
bool codeIs(const char* code, std::size_t length) { return code && std::strlen(code) == length; }

constexpr std::uint16_t kMapEnd = 4086;     // last block whose map word is followed
constexpr std::uint16_t kSearchEnd = 4091;  // the search never looks past this

}  // namespace

void encode_entry(const DirEntry& e, std::uint8_t out[64]) {
    std::memcpy(out, e.gameCode, 4);
    std::memcpy(out + 4, e.makerCode, 2);
    out[6] = e.unused;
    out[7] = e.bannerFormat;
    std::memcpy(out + 8, e.fileName, 32);
    put32(out + 0x28, e.modTime);
    put32(out + 0x2C, e.iconAddr);
    put16(out + 0x30, e.iconFormats);
    put16(out + 0x32, e.iconSpeeds);
    out[0x34] = e.permissions;
    out[0x35] = e.copyCount;
    put16(out + 0x36, e.firstBlock);
    put16(out + 0x38, e.blockCount);
    put16(out + 0x3A, e.reserved);
    put32(out + 0x3C, e.commentAddr);
}

DirEntry decode_entry(const std::uint8_t in[64]) {
    DirEntry e;
    std::memcpy(e.gameCode, in, 4);
    std::memcpy(e.makerCode, in + 4, 2);
    e.unused = in[6];
    e.bannerFormat = in[7];
    std::memcpy(e.fileName, in + 8, 32);
    e.modTime = get32(in + 0x28);
    e.iconAddr = get32(in + 0x2C);
    e.iconFormats = get16(in + 0x30);
    e.iconSpeeds = get16(in + 0x32);
    e.permissions = in[0x34];
    e.copyCount = in[0x35];
    e.firstBlock = get16(in + 0x36);
    e.blockCount = get16(in + 0x38);
    e.reserved = get16(in + 0x3A);
    e.commentAddr = get32(in + 0x3C);
    return e;
}

// Decoding 64 bytes of 0xFF sets the first game-code byte to the free mark and firstBlock to
// kNoBlock, so a free entry points at no chain.
DirEntry free_entry() {
    std::uint8_t ff[64];
    std::memset(ff, 0xFF, sizeof ff);
    return decode_entry(ff);
}

// The bound matters because a name of exactly 32 characters fills the field and has no terminating
// zero.
std::string entry_name(const DirEntry& e) {
    std::size_t n = 0;
    while (n < 32 && e.fileName[n]) ++n;
    return std::string(reinterpret_cast<const char*>(e.fileName), n);
}

void set_entry_name(DirEntry& e, const char* name) {
    std::memset(e.fileName, 0, sizeof e.fileName);
    if (!name) return;
    const std::size_t n = std::min<std::size_t>(std::strlen(name), sizeof e.fileName);
    std::memcpy(e.fileName, name, n);
}

std::uint64_t CardHeader::formatTime() const { return get64(bytes + 0x0C); }
std::uint16_t CardHeader::sizeMegabits() const { return get16(bytes + 0x22); }
std::uint16_t CardHeader::encoding() const { return get16(bytes + 0x24); }
std::uint16_t CardHeader::updateCounter() const { return get16(bytes + 0x1FA); }
std::uint16_t CardHeader::checksum() const { return get16(bytes + 0x1FC); }
std::uint16_t CardHeader::checksumInv() const { return get16(bytes + 0x1FE); }

// Both sums wrap at 16 bits. For the single word 0x0000 the sum is 0 and the inverted sum 0xFFFF,
// which comes out as 0. The outputs are written only after the loop.
void card_checksum(const std::uint8_t* be, std::size_t words, std::uint16_t& sum, std::uint16_t& inverted) {
    std::uint16_t s = 0, inv = 0;
    for (std::size_t i = 0; i < words; ++i) {
        const std::uint16_t w = get16(be + 2 * i);
        s = static_cast<std::uint16_t>(s + w);
        inv = static_cast<std::uint16_t>(inv + static_cast<std::uint16_t>(~w));
    }
    sum = s == 0xFFFF ? 0 : s;
    inverted = inv == 0xFFFF ? 0 : inv;
}

std::uint32_t card_time_at(std::int64_t unixSeconds) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm utc{}, local{};
#ifdef _WIN32
    gmtime_s(&utc, &t);
    localtime_s(&local, &t);
#else
    gmtime_r(&t, &utc);
    localtime_r(&t, &local);
#endif
    // Reading the UTC fields back as local standard time shifts the result by the zone's offset.
    // At UTC+1 asLocal is 3600 less than unixSeconds, so the difference adds 3600. Daylight saving
    // is kept out of mktime by the zero flag and added separately below.
    utc.tm_isdst = 0;
    const std::int64_t asLocal = static_cast<std::int64_t>(std::mktime(&utc));
    // 946684800 is 2000-01-01 00:00 UTC in Unix seconds, which moves the epoch.
    std::int64_t v = unixSeconds + (unixSeconds - asLocal) + (local.tm_isdst > 0 ? 3600 : 0) - 946684800;
    return static_cast<std::uint32_t>(v);
}

std::uint32_t card_time() { return card_time_at(static_cast<std::int64_t>(std::time(nullptr))); }

// At 16 blocks per megabit these sizes run from 64 to 2048 blocks, so the largest card stays well
// inside the 4096-word block table.
bool valid_card_size(std::uint16_t megabits) {
    switch (megabits) {
        case 4:
        case 8:
        case 16:
        case 32:
        case 64:
        case 128:
            return true;
        default:
            return false;
    }
}

// The 127 entries take 127 * 64 = 8128 bytes (0x1FC0), where the padding starts; its 58 bytes end
// at 0x1FFA, just before the update counter.
void encode_directory(const Directory& d, std::uint8_t out[kBlockSize]) {
    for (int i = 0; i < kDirEntryCount; ++i) encode_entry(d.entries[i], out + 64 * i);
    std::memcpy(out + 0x1FC0, d.padding, sizeof d.padding);
    put16(out + 0x1FFA, d.updateCounter);
    put16(out + 0x1FFC, d.checksum);
    put16(out + 0x1FFE, d.checksumInv);
}

void decode_directory(const std::uint8_t in[kBlockSize], Directory& d) {
    for (int i = 0; i < kDirEntryCount; ++i) d.entries[i] = decode_entry(in + 64 * i);
    std::memcpy(d.padding, in + 0x1FC0, sizeof d.padding);
    d.updateCounter = get16(in + 0x1FFA);
    d.checksum = get16(in + 0x1FFC);
    d.checksumInv = get16(in + 0x1FFE);
}

void encode_block_table(const BlockTable& t, std::uint8_t out[kBlockSize]) {
    for (std::size_t i = 0; i < kBlockSize / 2; ++i) put16(out + 2 * i, t.words[i]);
}

void decode_block_table(const std::uint8_t in[kBlockSize], BlockTable& t) {
    for (std::size_t i = 0; i < kBlockSize / 2; ++i) t.words[i] = get16(in + 2 * i);
}

void new_directory(Directory& d) {
    // Filling with 0xFF marks all entries free in one step. The counter must be set before the
    // checksums, which cover it.
    std::memset(&d, 0xFF, sizeof d);
    d.updateCounter = 0;
    update_checksums(d);
}

void new_block_table(BlockTable& t, std::uint16_t cardBlocks) {
    std::memset(&t, 0, sizeof t);
    t.updateCounter() = 0;
    // The blocks before kFirstDataBlock hold the header and the directory and table copies, so
    // they are not counted as free. A 128-megabit card has 2048 blocks and starts with 2043 free.
    t.freeBlocks() = static_cast<std::uint16_t>(cardBlocks - kFirstDataBlock);
    // Allocation searches from the block after this one, so the first file on a fresh card starts
    // at block 5.
    t.lastAllocated() = kFirstDataBlock - 1;
    update_checksums(t);
}

namespace {
void dirSums(const Directory& d, std::uint16_t& s, std::uint16_t& inv) {
    std::uint8_t raw[kBlockSize];
    encode_directory(d, raw);
    // 4094 words are 8188 bytes: the whole block except the two checksum words at its end.
    card_checksum(raw, 4094, s, inv);
}
void tableSums(const BlockTable& t, std::uint16_t& s, std::uint16_t& inv) {
    std::uint8_t raw[kBlockSize];
    encode_block_table(t, raw);
    // The table keeps its checksums in the first two words, so the sum starts 4 bytes in and runs
    // to the end of the block.
    card_checksum(raw + 4, 4094, s, inv);
}
}  // namespace

// The sums are taken from an encoded copy, so writing them back into the same record cannot
// disturb the calculation.
void update_checksums(Directory& d) { dirSums(d, d.checksum, d.checksumInv); }
void update_checksums(BlockTable& t) { tableSums(t, t.words[0], t.words[1]); }
void update_checksums(CardHeader& h) {
    std::uint16_t s, inv;
    // 254 words cover bytes 0 to 0x1FB, up to and including the update counter; the rest of the
    // block is not protected by the checksum.
    card_checksum(h.bytes, 254, s, inv);
    put16(h.bytes + 0x1FC, s);
    put16(h.bytes + 0x1FE, inv);
}

bool checksums_valid(const Directory& d) {
    std::uint16_t s, inv;
    dirSums(d, s, inv);
    return s == d.checksum && inv == d.checksumInv;
}
bool checksums_valid(const BlockTable& t) {
    std::uint16_t s, inv;
    tableSums(t, s, inv);
    return s == t.words[0] && inv == t.words[1];
}
bool checksums_valid(const CardHeader& h) {
    std::uint16_t s, inv;
    card_checksum(h.bytes, 254, s, inv);
    return s == h.checksum() && inv == h.checksumInv();
}

// The result depends only on the time and on whether the slot is 1. Each byte adds the low 8 bits
// of the generator state to one character, wrapping at 256; a second step then cuts the state to
// 15 bits before the next byte.
void serial_bytes(std::uint64_t formatTime, std::uint32_t slot, std::uint8_t out[12]) {
    const char* flash = slot == 1 ? "KESTIN_SLOTB" : "KESTIN_SLOTA";
    std::uint64_t x = formatTime;
    for (int i = 0; i < 12; ++i) {
        x = (x * 1103515245u + 12345u) >> 16;
        out[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(flash[i]) + (x % 256));
        x = ((x * 1103515245u + 12345u) >> 16) & 0x7FFF;
    }
}

void format_header(CardHeader& h, std::uint32_t slot, std::uint16_t megabits, std::uint16_t encoding,
                   std::uint64_t formatTime) {
    // Bytes not set below stay 0xFF, including the update counter at 0x1FA, which the checksum
    // covers. The checksums therefore come last.
    std::memset(h.bytes, 0xFF, sizeof h.bytes);
    serial_bytes(formatTime, slot, h.bytes);
    put64(h.bytes + 0x0C, formatTime);
    put32(h.bytes + 0x14, 0xFFFFFF40u);
    put32(h.bytes + 0x18, 0);
    put32(h.bytes + 0x1C, 0);
    put16(h.bytes + 0x20, 0);
    put16(h.bytes + 0x22, megabits);
    put16(h.bytes + 0x24, encoding);
    update_checksums(h);
}

// These 32 bytes include the serial bytes and the format time, so the value is fixed until the
// header is formatted again.
std::uint64_t card_serial(const CardHeader& h) {
    return get64(h.bytes) ^ get64(h.bytes + 8) ^ get64(h.bytes + 16) ^ get64(h.bytes + 24);
}

// A block outside the map gives kNoBlock, which ends a walk like a normal last block. A free block
// gives 0, so a caller following a chain has to treat 0 as a break.
std::uint16_t next_block(const BlockTable& t, std::uint16_t block) {
    if (block < kFirstDataBlock || block > kMapEnd) return kNoBlock;
    return t.words[block];
}

std::uint16_t find_free_block(const BlockTable& t, std::uint16_t limit, std::uint16_t start) {
    // The stored counter is believed before the map: at 0 the search fails even if the map has
    // zero words.
    if (t.freeBlocks() == 0) return kNoBlock;
    const std::uint16_t end = limit < kSearchEnd ? limit : kSearchEnd;
    // Searches from start to the end, then wraps round to the blocks before start. With limit 64
    // and start 10 it tries 10 to 63, then 5 to 9.
    for (std::uint32_t j = start; j < end; ++j)
        if (j >= kFirstDataBlock && t.words[j] == 0) return static_cast<std::uint16_t>(j);
    if (start > kFirstDataBlock)
        for (std::uint32_t j = kFirstDataBlock; j < start && j < end; ++j)
            if (t.words[j] == 0) return static_cast<std::uint16_t>(j);
    return kNoBlock;
}

std::uint16_t allocate_blocks(BlockTable& t, std::uint16_t count, std::uint16_t cardBlocks) {
    // Passing this check does not promise success: if the counter claims more free blocks than the
    // map has, a search below still fails.
    if (count == 0 || count > t.freeBlocks()) return kNoBlock;
    // Every data block of the card may be used; the search bounds itself.
    const std::uint16_t limit = cardBlocks;
    const std::uint16_t first = find_free_block(t, limit, static_cast<std::uint16_t>(t.lastAllocated() + 1));
    if (first == kNoBlock) return kNoBlock;
    std::uint16_t b = first;
    for (std::uint16_t i = 0; i < count; ++i) {
        // Marking the block as last before searching again takes it out of the free blocks, so a
        // wrapped search cannot return it twice. Three blocks on a fresh table give 5 -> 6 -> 7 ->
        // 0xFFFF.
        t.words[b] = kNoBlock;
        if (i + 1 == count) break;
        const std::uint16_t next = find_free_block(t, limit, static_cast<std::uint16_t>(b + 1));
        if (next == kNoBlock) return kNoBlock;
        t.words[b] = next;
        b = next;
    }
    // The counter and last block change only once the whole chain exists. In the three-block
    // example the last block becomes 7 and 2043 free blocks become 2040.
    t.lastAllocated() = b;
    t.freeBlocks() = static_cast<std::uint16_t>(t.freeBlocks() - count);
    return first;
}

void free_file(Directory& d, BlockTable& t, int index) {
    if (index < 0 || index >= kDirEntryCount) return;
    DirEntry& e = d.entries[index];
    if (e.in_use()) {
        std::uint16_t b = e.firstBlock;
        // A damaged chain may loop; no file is longer than the map.
        for (int guard = 0; guard < 4096 && b >= kFirstDataBlock && b <= kMapEnd; ++guard) {
            // The link must be read before the word is cleared. The last block's 0xFFFF lies
            // beyond kMapEnd and so ends the loop. In a looped chain, the first block met again
            // already reads 0, so it is not counted as free twice.
            const std::uint16_t next = t.words[b];
            if (next == 0) break;  // already free: the chain is broken here
            t.words[b] = 0;
            t.freeBlocks() = static_cast<std::uint16_t>(t.freeBlocks() + 1);
            b = next;
        }
    }
    e = free_entry();
}

// A null name matches any name, which next_entry_by_codes uses to list files by code alone.
bool entry_matches(const DirEntry& e, const char* game, const char* maker, const char* name) {
    if (!e.in_use()) return false;
    if (codeIs(game, 4) && std::memcmp(e.gameCode, game, 4) != 0) return false;
    if (codeIs(maker, 2) && std::memcmp(e.makerCode, maker, 2) != 0) return false;
    if (!name) return true;
    if (std::strlen(name) > 32) return false;
    return std::strncmp(reinterpret_cast<const char*>(e.fileName), name, 32) == 0;
}

int find_entry(const Directory& d, const char* game, const char* maker, const char* name) {
    // Unlike entry_matches, a null name finds nothing here. If several entries match, the lowest
    // index wins.
    if (!name || std::strlen(name) > 32) return -1;
    for (int i = 0; i < kDirEntryCount; ++i)
        if (entry_matches(d.entries[i], game, maker, name)) return i;
    return -1;
}

// The search includes from itself, so a caller continuing a listing passes the last result plus
// one.
int next_entry_by_codes(const Directory& d, const char* game, const char* maker, int from) {
    for (int i = from < 0 ? 0 : from; i < kDirEntryCount; ++i)
        if (entry_matches(d.entries[i], game, maker, nullptr)) return i;
    return -1;
}

int new_entry(Directory& d, const char* name, const char* game, const char* maker) {
    for (int i = 0; i < kDirEntryCount; ++i) {
        DirEntry& e = d.entries[i];
        if (e.in_use()) continue;
        // Zeroing also claims the entry, because a first game-code byte of 0 is not the free mark,
        // even when no codes are copied. firstBlock and blockCount stay 0 until the caller sets
        // them.
        std::memset(&e, 0, sizeof e);
        set_entry_name(e, name);
        if (codeIs(game, 4) && codeIs(maker, 2)) {
            std::memcpy(e.gameCode, game, 4);
            std::memcpy(e.makerCode, maker, 2);
        }
        return i;
    }
    return -1;
}

int free_entry_count(const Directory& d) {
    int n = 0;
    for (const DirEntry& e : d.entries) n += e.in_use() ? 0 : 1;
    return n;
}

void fill_status(const DirEntry& e, CardStatus& s) {
    std::memset(&s, 0, sizeof s);
    // A 32-character name fills the field, so readers of the record must not expect a terminating
    // zero.
    std::memcpy(s.fileName, e.fileName, 32);
    s.length = std::uint32_t(e.blockCount) * kBlockSize;
    s.time = e.modTime;
    std::memcpy(s.gameCode, e.gameCode, 4);
    std::memcpy(s.makerCode, e.makerCode, 2);
    s.bannerFormat = e.bannerFormat;
    s.iconAddr = e.iconAddr;
    s.iconFormats = e.iconFormats;
    s.iconSpeeds = e.iconSpeeds;
    s.commentAddr = e.commentAddr;
    // Without an icon address there is no banner or icon data to locate, so those offsets get the
    // no-address value and the data starts 64 bytes after the comment address.
    if (e.iconAddr == kNoAddress) {
        s.bannerOffset = s.bannerPaletteOffset = s.iconPaletteOffset = kNoAddress;
        for (std::uint32_t& o : s.iconOffsets) o = kNoAddress;
        s.dataOffset = e.commentAddr + 64;
        return;
    }
    const unsigned banner = e.bannerFormat & 3;
    s.bannerOffset = e.iconAddr;
    // A 96x32 banner: 3072 bytes of C8 texels (then a 512-byte palette) or
    // 6144 bytes of RGB5A3.
    s.bannerPaletteOffset = e.iconAddr + (banner == 2 ? 6144u : banner == 1 ? 3072u : 0u);
    // Offsets accumulate in storage order: banner, its palette, icons, shared icon palette. With
    // iconAddr 0, banner format 1 and iconFormats 0x0005, the banner palette is at 3072, icons 0
    // and 1 at 3584 and 4608, the icon palette at 5632 and the data at 6144.
    std::uint32_t at = s.bannerPaletteOffset + (banner == 1 ? 512u : 0u);
    bool anyC8 = false;
    for (int k = 0; k < 8; ++k) {
        s.iconOffsets[k] = at;
        // Each icon has two bits, icon 0 in the lowest. Formats other than 1 and 2 add no size, so
        // such an icon shares its offset with the next one.
        const unsigned fmt = (e.iconFormats >> (2 * k)) & 3;
        if (fmt == 1) anyC8 = true;
        at += fmt == 1 ? 1024u : fmt == 2 ? 2048u : 0u;
    }
    if (anyC8) {
        s.iconPaletteOffset = at;
        s.dataOffset = at + 512;
    } else {
        s.iconPaletteOffset = kNoAddress;
        s.dataOffset = at;
    }
}

// Name, codes, time and block fields are left alone, so a status record cannot rename a file or
// redirect its chain.
void apply_status(DirEntry& e, const CardStatus& s) {
    e.bannerFormat = s.bannerFormat;
    e.iconAddr = s.iconAddr;
    e.iconFormats = s.iconFormats;
    e.iconSpeeds = s.iconSpeeds;
    e.commentAddr = s.commentAddr;
}

}  // namespace prism::card
