/*
 * Parses the program's options into one shared CommandLine, and identifies a game executable by
 * its SHA-1 so that its bytes can be read by load address. identifyDol fills the section table
 * that dolBytesAt and the dolRead functions search, so it has to run first. The digests it
 * compares against load on first use and can be replaced through setSupportedDigest. None of this
 * shared state is guarded by a lock.
 */
#include "port/shell/command_line.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "src/recomp/gx/bridge/widescreen.h"
#include "support/dol_header.h"
#include "support/regular_file.h"

namespace port {

namespace {
// An input script is some lines of text; a larger file is no script.
constexpr std::uint64_t kInputScriptLimit = 16u << 20;
}  // namespace
namespace {

struct DolSection {
    std::uint32_t offset, address, size;
};
// State of the last identifyDol call. The bytes are borrowed, not copied, so the caller's buffer
// must outlive every read through this table.
struct DolTable {
    const std::uint8_t* bytes = nullptr;
    std::size_t length = 0;
    int result = 0;
    DolSection sections[18] = {};
} g_dol;

// DOL files are big-endian, so the value is assembled by bytes whatever the host's order.
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Takes exactly 40 characters, two for each byte. On false, part of the output may already be
// written, so callers must go by the result.
[[maybe_unused]] bool parseHexDigest(const char* hex, std::uint8_t out[20]) {
    if (!hex || std::strlen(hex) != 40) return false;
    for (int i = 0; i < 20; ++i) {
        char pair[3] = {hex[2 * i], hex[2 * i + 1], 0};
        char* end = nullptr;
        out[i] = static_cast<std::uint8_t>(std::strtoul(pair, &end, 16));
        if (end != pair + 2) return false;
    }
    return true;
}

}  // namespace

// Created on the first call and shared by all callers, who may change it through the reference.
CommandLine& commandLine() {
    static CommandLine s_line;
    return s_line;
}

// Returns 0 for "auto", -1 for refused text, otherwise width over height: "16:9", "16/9" and
// "16x9" all give about 1.78, and a single number is taken as the ratio itself.
float parseAspect(const std::string& text) {
    if (text == "auto") return 0;
    const char* s = text.c_str();
    char* end = nullptr;
    const double first = std::strtod(s, &end);
    // Written as !(first > 0) so that NaN is refused along with zero and negatives.
    if (end == s || !(first > 0)) return -1;
    double ratio = first;
    if (*end != 0) {
        if (*end != '/' && *end != ':' && *end != 'x') return -1;
        const char* second = end + 1;
        const double den = std::strtod(second, &end);
        if (end == second || *end != 0 || !(den > 0)) return -1;
        ratio = first / den;
    }
    // Infinity, and pictures narrower than a tall phone or wider than three
    // screens side by side, are not shapes of a display.
    if (!std::isfinite(ratio) || ratio < recomp::widescreen::kMinAspect || ratio > recomp::widescreen::kMaxAspect)
        return -1;
    return static_cast<float>(ratio);
}

int parseBackgroundMode(const std::string& text) {
    if (text == "pillarbox") return 0;
    if (text == "stretch") return 1;
    if (text == "zoom") return 2;
    return -1;
}

// Options are read in order, so a repeated one overrides the earlier value. A refused aspect,
// background mode or window size is reported and leaves the current setting as it was.
void parseCommandLine(int argc, char** argv) {
    CommandLine& c = commandLine();
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--viewer-rest") {
            c.viewerRest = true;
            continue;
        }
        if (a == "--fullscreen") {
            c.fullscreen = true;
            continue;
        }
        // Everything below takes a value, so a last argument without one ends the parse.
        if (i + 1 >= argc) break;
        std::string v = argv[i + 1];
        if (a == "--disc") c.disc = v;
        else if (a == "--model-viewer") c.viewerTarget = v;
        else if (a == "--map-viewer") c.viewerTarget = "(map)", c.mapViewerArgument = v;
        else if (a == "--umbravale" || a == "--umbravale-variant") c.umbravaleVariant = v;
        else if (a == "--input") {
            c.inputScript = v;
            if (!v.empty() && v[0] == '@') {
                support::FileRead read = support::readRegularFile(v.c_str() + 1, kInputScriptLimit);
                if (!read) {
                    std::fprintf(stderr, "--input: %s\n", read.error.c_str());
                } else {
                    std::string content = std::move(read.bytes);
                    // Drops the line ending an editor leaves at the end of the file, so the script
                    // equals the same text given directly.
                    while (!content.empty() &&
                           (content.back() == '\n' || content.back() == '\r' || content.back() == ' '))
                        content.pop_back();
                    c.inputScript = content;
                }
            }
        } else if (a == "--room-viewer") c.viewerTarget = "(room)", c.roomViewerArgument = v;
        else if (a == "--aspect") {
            float r = parseAspect(v);
            if (r < 0)
                std::fprintf(stderr, "Ignoring --aspect %s (expected auto, 16:9 or a ratio from 1:4 to 6:1)\n",
                             v.c_str());
            else c.aspect = r;
        } else if (a == "--ws-backgrounds") {
            const int mode = parseBackgroundMode(v);
            if (mode < 0)
                std::fprintf(stderr, "Ignoring --ws-backgrounds %s (pillarbox, stretch or zoom)\n", v.c_str());
            else c.backgroundMode = mode;
        } else if (a == "--window") {
            unsigned w = 0, h = 0;
            // Both numbers must be read and nonzero before either is stored, so width and height
            // change together.
            if (std::sscanf(v.c_str(), "%ux%u", &w, &h) == 2 && w && h) c.windowWidth = w, c.windowHeight = h;
            else std::fprintf(stderr, "Ignoring --window %s (expected <width>x<height>)\n", v.c_str());
        } else {
            continue;  // unknown: skipped alone
        }
        // Steps over the value, even a refused one, so that it is not read as an option.
        ++i;
    }
}

// Compares every argument, including those that are values of other options.
bool hasArgument(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return true;
    return false;
}

// Gives the first match, unlike parseCommandLine, where the last one wins. The result is empty
// when the name is missing or has nothing after it.
std::string argumentAfter(int argc, char** argv, const char* name) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    return {};
}

namespace {
// A slot that is not present matches no file, whatever its bytes hold.
struct DigestSlot {
    std::uint8_t bytes[20] = {};
    bool present = false;
};
DigestSlot g_digests[2];
bool g_digestsLoaded = false;
// Every access goes through here. Because the build's digests are loaded before the first change,
// a later load cannot overwrite one set by setSupportedDigest.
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

// Versions 1 and 2 map to slots 0 and 1. Null means another version number or a slot without a
// digest.
const std::uint8_t* dolRecord(int version) {
    if (version != 1 && version != 2) return nullptr;
    DigestSlot& slot = digestSlots()[version - 1];
    return slot.present ? slot.bytes : nullptr;
}

// Copies 20 bytes, so the caller's buffer need not live on. Null removes the version from the
// supported ones.
void setSupportedDigest(int version, const std::uint8_t* digest) {
    if (version != 1 && version != 2) return;
    DigestSlot& slot = digestSlots()[version - 1];
    slot.present = digest != nullptr;
    if (digest) std::memcpy(slot.bytes, digest, 20);
}

// Hashes the whole file and returns the matching version, 1 or 2, or 0 for none.
int isSupportedDol(const void* data, std::size_t length) {
    if (!data || length < 256) return 0;
    std::uint8_t digest[20];
    sha1(digest, data, length);
    for (int v = 1; v <= 2; ++v)
        if (const std::uint8_t* want = dolRecord(v); want && std::memcmp(want, digest, 20) == 0) return v;
    return 0;
}

// The table is reset first, so after a null or too short file no section of an earlier one
// remains. The sections are filled in before the digest is checked, so an unsupported file can
// still be read by address.
int identifyDol(const std::uint8_t* bytes, std::int64_t size) {
    g_dol = DolTable{};
    g_dol.bytes = bytes;
    g_dol.length = size < 1 ? 0 : static_cast<std::size_t>(size);
    if (!bytes || size < 256) {
        std::printf("[dol] no DOL found in disc image\n");
        std::fflush(stdout);
        return 0;
    }
    support::DolHeader header;
    support::readDolHeader(bytes, g_dol.length, header);
    for (std::size_t i = 0; i < support::kDolSlots; ++i)
        g_dol.sections[i] = {header.slots[i].off, header.slots[i].addr, header.slots[i].size};
    g_dol.result = isSupportedDol(bytes, g_dol.length);
    if (g_dol.result == 0)
        std::printf("[dol] main.dol does not match a supported retail build (GQVE01/GQVP01 rev 0)\n");
    return g_dol.result;
}

// 0 until identifyDol has recognized a supported file.
int onlineDolId() { return g_dol.result; }

// The range must lie within one section, and that section within the file. With a section at
// address 0x80003100, offset 0x100 and size 0x2000, address 0x80003110 gives file offset 0x110.
// The pointer leads into the buffer given to identifyDol.
DolBytes dolBytesAt(std::uint32_t address, std::size_t length) {
    for (const DolSection& s : g_dol.sections) {
        if (s.size == 0 || s.address > address) continue;
        std::uint64_t rel = address - s.address;
        // The sum is taken in 64 bits, as offset plus size could wrap in 32.
        if (rel + length > s.size || std::uint64_t(s.offset) + s.size > g_dol.length) continue;
        return {g_dol.bytes + s.offset + rel, length};
    }
    return {nullptr, 0};
}

// An address outside the file reads as 0, as in the wider reads below, so it looks the same as a
// stored zero.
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
// Copies the bits instead of converting the number: 0x3F800000 becomes 1.0.
float dolReadF32(std::uint32_t a) {
    std::uint32_t bits = dolReadU32(a);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

}  // namespace port
