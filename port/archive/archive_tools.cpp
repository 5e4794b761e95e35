/*
 * Decodes Yay0 and Yaz0 data, and lists, copies out and replaces the files of a RARC archive kept
 * as raw bytes. No tree is built: parseRarc walks the directory nodes once and returns a map from
 * path to entry record, and the two member functions take such a record together with the archive
 * it came from. A record keeps its old data offset and size after replaceRarcMember, so the
 * returned archive has to be parsed again before that member is read from it.
 */
#include "port/archive/archive_tools.h"

#include <cstring>
#include <stdexcept>
#include <unordered_set>

#include "port/archive/fields.h"
#include "port/archive/lz.h"
#include "port/archive/rarc.h"

namespace setup {
namespace fields = port::archive::fields;
namespace lz = port::archive::lz;

namespace {

// Most bytes one input byte can become: a Yaz0 long back-reference spends 3
// bytes on 273; Yay0's link and chunk cursors may run over the same bytes,
// 2 link bytes and 1 count byte for 273 plus up to one literal more.
constexpr std::uint64_t kYaz0Expansion = 91;
// With one byte serving as both link and chunk, 2 input bytes can yield 273 + 1 = 274, which is
// 137 for each.
constexpr std::uint64_t kYay0Expansion = 137;
// No game file decodes to more.
constexpr std::uint64_t kMaxStatedSize = 256u << 20;
// directory() calls itself once per level, so this also bounds the stack it uses. The root counts
// as the first level.
constexpr int kMaxDepth = 64;
// Each path repeats the names of all its parents, so a small archive with long nested names could
// otherwise grow into a huge index.
constexpr std::uint64_t kMaxPathBytes = 64u << 20;

[[noreturn]] void fail(const char* text) { throw std::runtime_error(text); }

// Runs before decoding, so a false header size is refused early. A 100-byte Yaz0 input may state
// at most 9100 bytes; beyond that the format's own error text is thrown, even if the second limit
// is passed too.
void checkStatedSize(std::uint64_t size, std::uint64_t inputSize, std::uint64_t expansion, const char* data) {
    if (size > inputSize * expansion) fail(data);
    if (size > kMaxStatedSize) fail("stated size too large");
}

// Turns a fault into an exception, and whatever was decoded before it is dropped.
Bytes finish(lz::Result r, const char* data, const char* backReference) {
    switch (r.fault) {
        case lz::Fault::None:
            return std::move(r.out);
        case lz::Fault::Data:
            fail(data);
        case lz::Fault::BackReference:
            fail(backReference);
        case lz::Fault::Truncated:
            break;
    }
    fail("truncated archive");
}

void padTo32(Bytes& b) { b.resize((b.size() + 31) / 32 * 32, 0); }

// The working state of one parseRarc call. It refers to the archive without copying it, and the
// three table positions and the budget must be set before directory() runs.
struct Walk {
    explicit Walk(const Bytes& a) : archive(a) {}

    const Bytes& archive;
    std::uint64_t entryTable = 0, stringTable = 0, nodeTable = 0;
    std::uint64_t entryBudget = 0, entriesVisited = 0, pathBytes = 0;
    int depth = 0;
    std::unordered_set<std::uint64_t> read;
    RarcIndex index;

    // Each node is read at most once: two directory entries naming one node
    // would otherwise walk its subtree once per path to it.
    void directory(std::uint64_t node, const std::string& prefix) {
        // The set also stops cycles: a directory that names one of its ancestors fails here before
        // it can recurse.
        if (depth >= kMaxDepth || !read.insert(node).second) fail("RARC directory loop");
        ++depth;
        const std::uint64_t at = nodeTable + 16 * node;
        const std::uint32_t count = readBe16(archive, size_t(at + 10));
        const std::uint64_t first = readBe32(archive, size_t(at + 12));
        // Both bounds are 64-bit, so a large first index plus the count cannot wrap round and end
        // the loop early.
        for (std::uint64_t i = first; i < first + count; ++i) {
            if (++entriesVisited > entryBudget) fail("RARC entries overlap");
            const std::uint64_t entry = entryTable + 20 * i;
            const std::uint32_t word = readBe32(archive, size_t(entry + 4));
            const std::uint32_t data = readBe32(archive, size_t(entry + 8));
            const std::uint32_t size = readBe32(archive, size_t(entry + 12));
            // The low 24 bits are the name's offset and the top byte the attributes: 0x02000005 is
            // a directory whose name starts at byte 5 of the string table.
            const std::string name = fields::name(archive, stringTable + (word & 0xFFFFFF));
            if (name == "." || name == "..") continue;
            std::string path = prefix + name;
            pathBytes += path.size();
            if (pathBytes > kMaxPathBytes) fail("RARC names too long");
            if (word & 0x02000000u) {
                // For a directory the data word is the index of its node, not an offset.
                directory(data, path + "/");
            } else {
                index[std::move(path)] = {size_t(entry), std::uint8_t(word >> 24), data, size};
            }
        }
        --depth;
    }
};

}  // namespace

std::uint32_t readBe32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // The first test keeps the subtraction from wrapping. With 10 bytes and offset 7, 3 are left
    // and the read fails.
    if (offset > bytes.size() || bytes.size() - offset < 4) fail("truncated archive");
    return fields::load32(bytes.data() + offset);
}

std::uint16_t readBe16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 2) fail("truncated archive");
    return fields::load16(bytes.data() + offset);
}

void writeBe32(Bytes& bytes, std::size_t position, std::uint32_t value) {
    if (position > bytes.size() || bytes.size() - position < 4) fail("truncated archive");
    fields::store32(bytes.data() + position, value);
}

Bytes decompressSzp(const Bytes& bytes) {
    // Input under 16 bytes cannot hold the whole header, so it is copied through even when it
    // starts with a magic.
    if (bytes.size() >= 16 && std::memcmp(bytes.data(), "Yay0", 4) == 0) return decodeYay0(bytes);
    if (bytes.size() >= 16 && std::memcmp(bytes.data(), "Yaz0", 4) == 0) return decodeYaz0(bytes);
    return bytes;
}

Bytes decodeYay0(const Bytes& bytes) {
    const std::uint32_t size = readBe32(bytes, 4), link = readBe32(bytes, 8), chunk = readBe32(bytes, 12);
    checkStatedSize(size, bytes.size(), kYay0Expansion, "bad Yay0 data");
    return finish(lz::yay0(bytes, size, link, chunk), "bad Yay0 data", "bad Yay0 back-reference");
}

Bytes decodeYaz0(const Bytes& bytes) {
    const std::uint32_t size = readBe32(bytes, 4);
    checkStatedSize(size, bytes.size(), kYaz0Expansion, "bad Yaz0 data");
    return finish(lz::yaz0(bytes, size), "bad Yaz0 data", "bad Yaz0 back-reference");
}

Bytes packYay0(const Bytes& bytes) { return port::archive::encodeYay0(bytes); }

RarcIndex parseRarc(const Bytes& archive) {
    if (archive.size() < 64 || std::memcmp(archive.data(), "RARC", 4) != 0) fail("not a RARC archive");
    Walk w(archive);
    // The header counts its offsets from byte 32, hence the 32 added to each.
    w.nodeTable = std::uint64_t(readBe32(archive, 0x24)) + 32;
    w.entryTable = std::uint64_t(readBe32(archive, 0x2C)) + 32;
    w.stringTable = std::uint64_t(readBe32(archive, 0x34)) + 32;
    // Every entry belongs to one directory: more visits than the table can
    // hold records means directories share their ranges.
    w.entryBudget = archive.size() > w.entryTable ? (archive.size() - w.entryTable) / 20 : 0;
    w.directory(0, "");
    return std::move(w.index);
}

Bytes rarcMember(const Bytes& archive, const RarcEntry& entry) {
    const std::uint64_t start = std::uint64_t(readBe32(archive, 0x0C)) + 32 + entry.dataOffset;
    if (archive.size() < start + entry.dataSize) fail("RARC member out of range");
    return Bytes(archive.begin() + std::ptrdiff_t(start), archive.begin() + std::ptrdiff_t(start + entry.dataSize));
}

Bytes replaceRarcMember(const Bytes& archive, const RarcEntry& entry, const Bytes& member) {
    const std::uint64_t data = std::uint64_t(readBe32(archive, 0x0C)) + 32;
    const std::uint32_t length = readBe32(archive, 0x10), mram = readBe32(archive, 0x14),
                        aram = readBe32(archive, 0x18);
    // With data at 0x100 and length 0x50, end is 0x150. The copy is padded to 0x160, a 10-byte
    // member ends at 0x16A and is padded to 0x180, so growth is 0x30 and the member's new offset
    // 0x60.
    const std::uint64_t end = data + length;
    if (end > archive.size()) fail("RARC data section out of range");
    Bytes out(archive.begin(), archive.begin() + std::ptrdiff_t(end));
    padTo32(out);
    const std::uint64_t position = out.size();
    out.insert(out.end(), member.begin(), member.end());
    padTo32(out);
    const std::uint64_t growth = out.size() - end;
    // The fields are 32 bits wide, so all sums are checked before the first one is written.
    if (out.size() > 0xFFFFFFFFu || length + growth > 0xFFFFFFFFu || mram + growth > 0xFFFFFFFFu ||
        aram + growth > 0xFFFFFFFFu)
        fail("archive too large");
    writeBe32(out, entry.entryOffset + 8, std::uint32_t(position - data));
    writeBe32(out, entry.entryOffset + 12, std::uint32_t(member.size()));
    writeBe32(out, 0x04, std::uint32_t(out.size()));
    writeBe32(out, 0x10, std::uint32_t(length + growth));
    // Just the preload total named by the member's attributes grows; with neither bit set both
    // stay as they were.
    if (entry.attributes & 0x10) writeBe32(out, 0x14, std::uint32_t(mram + growth));
    else if (entry.attributes & 0x20) writeBe32(out, 0x18, std::uint32_t(aram + growth));
    return out;
}

}  // namespace setup
