/*
 * Turns the bytes of a disc file into a flat list of named, decompressed entries. Each blob is
 * decoded first and then tested for an archive header; an archive is walked folder by folder, and
 * members that are archives themselves go through the same steps one level deeper. One Unpacker
 * serves one file, so its byte budget, entry list, full flag and first problem text are shared by
 * all nesting levels.
 */
#include "port/viewer/archive_entries.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "port/archive/rarc.h"

namespace recomp::viewer {
namespace {

constexpr std::uint64_t kMaxUnpacked = 256ull << 20;
constexpr int kMaxNestedLevel = 3;   // members of archives up to this level are opened
constexpr int kMaxFolderLevel = 16;  // folders below the root an archive may nest

// Asks for 16 bytes, so statedSize may read bytes 4 to 7 of whatever passes this test.
bool compressed(const Bytes& b) {
    return b.size() >= 16 && (std::memcmp(b.data(), "Yaz0", 4) == 0 || std::memcmp(b.data(), "Yay0", 4) == 0);
}
std::uint64_t statedSize(const Bytes& b) {
    return std::uint64_t(b[4]) << 24 | std::uint64_t(b[5]) << 16 | std::uint64_t(b[6]) << 8 | b[7];
}

// One disc file's walk: its budget, its entries and the first problem met.
class Unpacker {
public:
    explicit Unpacker(std::uint64_t budget) : budget_(budget) {}

    // Good for one call, since it moves the entry list out; the problem text is read afterwards. A
    // file that fails to decode gives one unnamed empty entry, while an archive with bad tables
    // gives none.
    std::vector<ArchiveEntry> run(const Bytes& file) {
        Bytes top;
        if (!decode(file, top)) {
            out_.push_back({"", {}});
        } else if (isRarc(top)) {
            if (!walkArchive(top, "", 0)) note("its archive tables point outside the file");
        } else {
            out_.push_back({"", std::move(top)});
        }
        return std::move(out_);
    }
    std::string problem() const { return problem_; }

private:
    // Keeps the first problem only; later ones are often consequences of it.
    void note(std::string text) {
        if (problem_.empty()) problem_ = std::move(text);
    }

    // Decoded bytes count against the budget; a corrupt stream or one that
    // states more than is left gives nothing.
    bool decode(Bytes in, Bytes& out) {
        if (!compressed(in)) {
            out = std::move(in);
            return true;
        }
        // Checked before decoding, so an oversized claim is turned down from its header alone and
        // its message can name both sizes.
        if (statedSize(in) > budget_) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "compressed data states %llu unpacked bytes, more than the %llu left to this file",
                          static_cast<unsigned long long>(statedSize(in)), static_cast<unsigned long long>(budget_));
            note(text);
            return false;
        }
        if (!port::archive::decompressChecked(in, budget_, out)) return false;
        // What one member unpacks to is no longer there for the next, at whatever level; data that
        // was not compressed costs nothing.
        budget_ -= out.size();
        return true;
    }

    // False means the tables did not parse and nothing was added to the list, so the caller can
    // still keep the bytes as a single member. A walk stopped by a limit returns true.
    bool walkArchive(const Bytes& bytes, const std::string& namePrefix, int level) {
        port::archive::Archive archive;
        if (!port::archive::parse(archive, bytes)) return false;
        // One mark per folder of this archive; a nested archive gets its own set because its
        // folder indices start afresh.
        std::vector<bool> walked(archive.directories.size(), false);
        walkFolder(archive, 0, "", 0, walked, namePrefix, level);
        return true;
    }

    void walkFolder(port::archive::Archive& archive, std::size_t d, const std::string& folder, int folderLevel,
                    std::vector<bool>& walked, const std::string& namePrefix, int level) {
        // Folders deeper than the limit are passed over without a note.
        if (full_ || folderLevel > kMaxFolderLevel) return;
        // A folder named twice (or inside itself) is read the first time only.
        if (walked[d]) {
            note("folders of its archive are listed more than once; each was read once");
            return;
        }
        // Marked before the members are read, so a folder that lists itself or a parent is caught
        // by the test above instead of recursing.
        walked[d] = true;
        for (port::archive::Node& node : archive.directories[d].nodes) {
            if (full_) return;
            if (node.isDirectory) {
                walkFolder(archive, std::size_t(node.directoryIndex), folder + node.name + "/", folderLevel + 1, walked,
                           namePrefix, level);
                continue;
            }
            std::string name = namePrefix + folder + node.name;
            Bytes bytes;
            // A member that fails to decode keeps its name and its place in the list with no
            // bytes.
            if (!decode(std::move(node.data), bytes)) bytes.clear();
            if (level <= kMaxNestedLevel && isRarc(bytes)) {
                // An opened archive adds its members under its own name as a prefix and no entry
                // for itself: member "b/c.bmd" of "a.arc" becomes "a.arc/b/c.bmd".
                if (walkArchive(bytes, name + "/", level + 1)) continue;
                note("the tables of a nested archive point outside it; it was kept as one member");
            }
            if (out_.size() >= kMaxArchiveEntries) {
                char text[96];
                std::snprintf(text, sizeof text, "more than %zu members; the rest was not read", kMaxArchiveEntries);
                note(text);
                // The flag ends the loops of the enclosing folders and archives too, not just this
                // one.
                full_ = true;
                return;
            }
            out_.push_back({std::move(name), std::move(bytes)});
        }
    }

    std::uint64_t budget_;
    std::vector<ArchiveEntry> out_;
    std::string problem_;
    bool full_ = false;
};

}  // namespace

std::uint64_t unpackBudget(std::uint64_t fileSize) {
    // 64 times the size within the two bounds: 100 KiB gets 8 MiB, 1 MiB gets 64 MiB, and 5 MiB
    // gets 256 MiB instead of 320.
    return std::clamp<std::uint64_t>(fileSize * 64, 8ull << 20, kMaxUnpacked);
}

Bytes decompress(const Bytes& bytes) {
    Bytes out;
    if (!port::archive::decompressChecked(bytes, kMaxUnpacked, out)) return {};
    return out;
}

bool isRarc(const Bytes& b) { return b.size() >= 64 && std::memcmp(b.data(), "RARC", 4) == 0; }

std::vector<ArchiveEntry> archiveEntries(const Bytes& file, std::string* problem) {
    Unpacker unpacker(unpackBudget(file.size()));
    std::vector<ArchiveEntry> entries = unpacker.run(file);
    if (problem) *problem = unpacker.problem();
    return entries;
}

const ArchiveEntry* lastEntryNamed(const std::vector<ArchiveEntry>& entries, const std::string& name) {
    const ArchiveEntry* found = nullptr;
    // Runs to the end on purpose, so a later entry replaces an earlier match. The pointer is into
    // the caller's vector and lasts only as long as its elements stay in place.
    for (const ArchiveEntry& e : entries)
        if (e.name == name) found = &e;
    return found;
}

}  // namespace recomp::viewer
