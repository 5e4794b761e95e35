/*
 * Finds, extracts and replaces single members of an uncompressed archive held in a byte vector,
 * and hands these functions to the room code as its file services. Extraction and replacement both
 * locate the member's entry record by its base name first. Replacement works on a copy, and
 * exceptions from the archive helpers become false or an empty result.
 */
#include "port/rooms/room_files.h"

#include <algorithm>
#include <exception>
#include <string>

#include "port/archive/archive_tools.h"
#include "port/archive/rarc.h"
#include "src/recomp/game/options/rooms.h"

namespace port::rooms {
namespace {

// The entry of the member (the lowest entry record of that name), through
// the shared bounded reader; false when the archive does not parse.
bool findEntry(const Bytes& archive, const char* name, setup::RarcEntry& found) {
    try {
        bool any = false;
        for (const auto& [path, entry] : setup::parseRarc(archive)) {
            const std::size_t slash = path.rfind('/');
            const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
            // Compares the last path component only. Among equal names the lowest record wins,
            // whatever order the entries arrive in.
            if (base != name || (any && entry.entryOffset > found.entryOffset)) continue;
            found = entry;
            any = true;
        }
        return any;
    } catch (const std::exception&) {
        return false;
    }
}

// Rounds up to a multiple of 32: 33 becomes 64, while 64 and 0 stay.
void padTo32(Bytes& b) { b.resize((b.size() + 31) & ~std::size_t(31), 0); }

}  // namespace

bool archiveMember(const Bytes& archive, const char* name, Bytes& out) {
    setup::RarcEntry entry;
    if (!name || !findEntry(archive, name, entry)) return false;
    try {
        out = setup::rarcMember(archive, entry);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

Bytes replaceMember(const Bytes& archive, const char* name, const Bytes& bytes) {
    setup::RarcEntry entry;
    if (!name || !findEntry(archive, name, entry) || bytes.size() > 0x7FFFFFFFu) return {};
    try {
        // The word at 0x0C counts from the end of the 32-byte header, hence the added 32.
        const std::uint64_t dataStart = std::uint64_t(setup::readBe32(archive, 0x0C)) + 32;
        Bytes out = archive;
        if (entry.dataSize >= bytes.size()) {
            const std::uint64_t at = dataStart + entry.dataOffset;
            if (at + entry.dataSize > out.size()) return {};
            std::copy(bytes.begin(), bytes.end(), out.begin() + std::ptrdiff_t(at));
            std::fill(out.begin() + std::ptrdiff_t(at + bytes.size()),
                      out.begin() + std::ptrdiff_t(at + entry.dataSize), 0);
            // The recorded size is also the room available next time: after 60 bytes replace 100,
            // a later 80-byte member is appended.
            setup::writeBe32(out, entry.entryOffset + 12, std::uint32_t(bytes.size()));
            return out;
        }
        // The old bytes stay in the archive unused. An archive of 1000 bytes is padded to 1024,
        // where a 50-byte member starts, and ends at 1088. With the data at 256, the entry's
        // offset becomes 768 and the data size 832.
        padTo32(out);
        const std::uint64_t at = out.size();
        out.insert(out.end(), bytes.begin(), bytes.end());
        padTo32(out);
        // The header stores sizes in 32 bits, and the subtraction below needs the member to lie
        // past the data start.
        if (out.size() > 0xFFFFFFFFu || at < dataStart) return {};
        setup::writeBe32(out, entry.entryOffset + 8, std::uint32_t(at - dataStart));
        setup::writeBe32(out, entry.entryOffset + 12, std::uint32_t(bytes.size()));
        setup::writeBe32(out, 0x04, std::uint32_t(out.size()));
        setup::writeBe32(out, 0x10, std::uint32_t(out.size() - dataStart));
        setup::writeBe32(out, 0x14, std::uint32_t(out.size() - dataStart));
        return out;
    } catch (const std::exception&) {
        return {};
    }
}

Bytes readDiscFileRaw(const char* path) {
    Bytes b = path ? archive::readDiscFile(path) : Bytes{};
    padTo32(b);
    return b;
}

void connect() {
    recomp::rooms::Services s;
    s.readDiscFile = readDiscFileRaw;
    s.archiveMember = archiveMember;
    s.replaceMember = replaceMember;
    recomp::rooms::setFileServices(s);
    recomp::rooms::installProvider();
}

}  // namespace port::rooms
