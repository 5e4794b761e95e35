/*
 * Identifies a main.dol by its SHA-1 and then serves big-endian reads from it by console address.
 * identifyDol must run first: it fills the global g_dol with the section table and the result,
 * which onlineDolId and the dolRead functions use. The accepted digests sit in two slots, loaded
 * on first use and replaceable through setSupportedDigest.
 */
#include "port/setup/main_dol.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "src/recomp/console/core/log.h"
#include "support/digest.h"
#include "support/dol_header.h"

namespace port {
namespace {

struct DolSection {
    std::uint32_t offset, address, size;
};
// Borrows the bytes passed to identifyDol without copying them, so that buffer must stay alive and
// in place for as long as the dolRead functions are used.
struct DolTable {
    const std::uint8_t* bytes = nullptr;
    std::size_t length = 0;
    int result = 0;
    DolSection sections[18] = {};
} g_dol;

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Both calls depend on build macros, so without them the function is unused.
[[maybe_unused]] bool parseHexDigest(const char* hex, std::uint8_t out[20]) {
    if (!hex || std::strlen(hex) != 40) return false;
    for (int i = 0; i < 20; ++i) {
        char pair[3] = {hex[2 * i], hex[2 * i + 1], 0};
        char* end = nullptr;
        out[i] = static_cast<std::uint8_t>(std::strtoul(pair, &end, 16));
        // For "0g" strtoul stops after one digit and end falls short. The bytes already written do
        // not matter, because the slot is then marked absent.
        if (end != pair + 2) return false;
    }
    return true;
}

struct DigestSlot {
    std::uint8_t bytes[20] = {};
    bool present = false;
};
DigestSlot g_digests[2];
bool g_digestsLoaded = false;
// The flag lets the built-in digests load only once, so a later call does not overwrite what
// setSupportedDigest stored.
DigestSlot* digestSlots() {
    if (!g_digestsLoaded) {
        g_digestsLoaded = true;
        // The digests come from tools/recomp/supported_dols.txt at build time.
#ifdef TANDRY_DOL_GQVE01
        g_digests[0].present = parseHexDigest(TANDRY_DOL_GQVE01, g_digests[0].bytes);
#endif
#ifdef TANDRY_DOL_GQVP01
        g_digests[1].present = parseHexDigest(TANDRY_DOL_GQVP01, g_digests[1].bytes);
#endif
    }
    return g_digests;
}

}  // namespace

const std::uint8_t* dolRecord(int version) {
    if (version != 1 && version != 2) return nullptr;
    DigestSlot& slot = digestSlots()[version - 1];
    return slot.present ? slot.bytes : nullptr;
}

// A null digest empties the slot, and that version is no longer recognised.
void setSupportedDigest(int version, const std::uint8_t* digest) {
    if (version != 1 && version != 2) return;
    DigestSlot& slot = digestSlots()[version - 1];
    slot.present = digest != nullptr;
    if (digest) std::memcpy(slot.bytes, digest, 20);
}

int isSupportedDol(const void* data, std::size_t length) {
    if (!data || length < 256) return 0;
    std::uint8_t digest[20];
    support::sha1(digest, data, length);
    for (int v = 1; v <= 2; ++v)
        if (const std::uint8_t* want = dolRecord(v); want && std::memcmp(want, digest, 20) == 0) return v;
    return 0;
}

int identifyDol(const std::uint8_t* bytes, std::int64_t size) {
    // Cleared first, so after a rejected input the reads find no section and give 0 instead of
    // data from the previous DOL.
    g_dol = DolTable{};
    g_dol.bytes = bytes;
    g_dol.length = size < 1 ? 0 : static_cast<std::size_t>(size);
    if (!bytes || size < 256) {
        recomp::logf("[dol] no DOL found in disc image");
        return 0;
    }
    support::DolHeader header;
    support::readDolHeader(bytes, g_dol.length, header);
    // The sections are filled before the digest is checked, so reads also work on a DOL that is
    // not supported. kDolSlots must not exceed the 18 entries of sections.
    for (std::size_t i = 0; i < support::kDolSlots; ++i)
        g_dol.sections[i] = {header.slots[i].off, header.slots[i].addr, header.slots[i].size};
    g_dol.result = isSupportedDol(bytes, g_dol.length);
    if (g_dol.result == 0) recomp::logf("[dol] main.dol does not match a supported retail build (GQVE01/GQVP01 rev 0)");
    return g_dol.result;
}

int onlineDolId() { return g_dol.result; }

// For a section at address 0x80003100 with offset 0x100 and size 0x200, address 0x80003110 gives
// rel 0x10 and file position 0x110. The range must fit in one section, and a section reaching past
// the end of the file is skipped.
DolBytes dolBytesAt(std::uint32_t address, std::size_t length) {
    for (const DolSection& s : g_dol.sections) {
        if (s.size == 0 || s.address > address) continue;
        std::uint64_t rel = address - s.address;
        if (rel + length > s.size || std::uint64_t(s.offset) + s.size > g_dol.length) continue;
        return {g_dol.bytes + s.offset + rel, length};
    }
    return {nullptr, 0};
}

// An address outside the sections reads as 0, which callers cannot tell from a stored 0;
// dolBytesAt shows the difference.
std::uint8_t dolReadU8(std::uint32_t a) {
    DolBytes b = dolBytesAt(a, 1);
    return b.data ? b.data[0] : 0;
}
std::uint16_t dolReadU16(std::uint32_t a) {
    DolBytes b = dolBytesAt(a, 2);
    return b.data ? static_cast<std::uint16_t>(b.data[0] << 8 | b.data[1]) : 0;
}
std::uint32_t dolReadU32(std::uint32_t a) {
    DolBytes b = dolBytesAt(a, 4);
    return b.data ? be32(b.data) : 0;
}
float dolReadF32(std::uint32_t a) {
    std::uint32_t bits = dolReadU32(a);
    float f;
    // Copies the bit pattern without converting the number: 0x3F800000 becomes 1.0f.
    std::memcpy(&f, &bits, 4);
    return f;
}

}  // namespace port
