/*
 * Turns RARC bytes into an editable tree and back, and reads whole disc files through calls
 * installed from outside. The tree is a flat list of directories with the root at index 0, and a
 * directory node names its directory by index. parse copies each file's data into its node, so
 * replaceFile and removeFile never touch the input bytes, and build lays out a new archive from
 * the tree. The mutex covers the disc calls alone; callers that share an Archive between threads
 * must do their own locking.
 */
#include "port/archive/rarc.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "port/archive/fields.h"

namespace port::archive {
namespace {

// Most file bytes a parse copies beyond the input's own size, and most
// entries it visits over all directories (real archives hold a few thousand).
constexpr uint64_t kMaxParsedData = 256u << 20;
constexpr uint64_t kMaxParsedEntries = 1u << 20;

std::mutex gCallsMutex;
DiscFileCalls gCalls;

// These four check no bounds: parse and build make sure of the range first.
uint32_t rd32(const Bytes& b, uint64_t at) { return fields::load32(b.data() + at); }
uint16_t rd16(const Bytes& b, uint64_t at) { return fields::load16(b.data() + at); }
void wr32(Bytes& b, size_t at, uint32_t v) { fields::store32(b.data() + at, v); }
void wr16(Bytes& b, size_t at, uint16_t v) { fields::store16(b.data() + at, v); }
void padTo32(Bytes& b) { b.resize((b.size() + 31) / 32 * 32, 0); }

// The last node of that name (later entries win).
template <class Dir>
auto* lastNamed(Dir& dir, std::string_view name) {
    // The decltype follows the constness of dir, so one body serves both the const and the mutable
    // lookup. The pointer leads into dir.nodes and goes stale when a node is added there.
    decltype(&dir.nodes[0]) match = nullptr;
    for (auto& n : dir.nodes)
        if (n.name == name) match = &n;
    return match;
}

}  // namespace

void setDiscFileCalls(const DiscFileCalls& calls) {
    std::lock_guard lock(gCallsMutex);
    gCalls = calls;
}

// Returns the file's bytes, or an empty vector on failure. An empty file gives the same result, so
// the caller cannot tell the two apart.
Bytes readDiscFile(const std::string& path) {
    DiscFileCalls calls;
    {
        // The calls are copied and the lock released before any disc access, so a slow read does
        // not hold up setDiscFileCalls.
        std::lock_guard lock(gCallsMutex);
        calls = gCalls;
    }
    if (!calls.open || !calls.read || !calls.close) return {};
    void* file = nullptr;
    uint32_t length = 0;
    if (!calls.open(calls.user, path.c_str(), &file, &length)) return {};
    Bytes out;
    // The read is made in whole 32-byte units: a 40-byte file is read as 64 bytes and cut back to
    // 40. The upper limit is there because the length is passed as an int32_t.
    const uint64_t rounded = (uint64_t(length) + 31) / 32 * 32;
    if (length > 0 && rounded <= 0x7FFFFFFF) {
        out.assign(size_t(rounded), 0);
        int32_t n = calls.read(calls.user, file, out.data(), int32_t(rounded), 0, 2);
        // A read that stops short of the file's length is a failed read, not a
        // file with a zero tail.
        if (n < 0 || uint32_t(n) < length) out.clear();
        else out.resize(length);
    }
    // A failed or skipped read comes through here too, so the opened file is still closed.
    calls.close(calls.user, file);
    return out;
}

uint16_t nameHash(std::string_view name) {
    uint32_t h = 0;
    // The sum may wrap at 32 bits, as only the low 16 are kept. "ab" gives 97 * 3 + 98 = 389. The
    // unsigned char keeps bytes above 0x7F from counting as negative.
    for (unsigned char c : name) h = h * 3 + c;
    return uint16_t(h);
}

// Clears the archive first and fills it as it goes, so after a false return it can hold part of a
// tree and should not be used.
bool parse(Archive& archive, const Bytes& in) {
    archive.directories.clear();
    if (in.size() < 64 || std::memcmp(in.data(), "RARC", 4) != 0) return false;
    // Everything below is 64-bit: counts and offsets come from the file.
    const uint64_t dirCount = rd32(in, 0x20), dirPos = uint64_t(rd32(in, 0x24)) + 0x20;
    const uint64_t entryCount = rd32(in, 0x28), entryPos = uint64_t(rd32(in, 0x2C)) + 0x20;
    const uint64_t strPos = uint64_t(rd32(in, 0x34)) + 0x20;
    const uint64_t dataPos = uint64_t(rd32(in, 0x0C)) + 0x20;
    archive.nextFileId = rd16(in, 0x38);
    // With both tables known to lie inside the input, the unchecked reads of 16-byte directory and
    // 20-byte entry records below stay in bounds.
    if (dirPos + 16 * dirCount > in.size() || entryPos + 20 * entryCount > in.size()) return false;

    // Directories may name overlapping entry ranges, and each node gets its own
    // copy of the data: cap the total so a small damaged archive cannot ask
    // for gigabytes.
    const uint64_t copyLimit = kMaxParsedData + in.size();
    uint64_t copied = 0, visited = 0;
    archive.directories.resize(size_t(dirCount));
    for (uint64_t i = 0; i < dirCount; ++i) {
        const uint64_t d = dirPos + 16 * i;
        Directory& dir = archive.directories[size_t(i)];
        dir.name = fields::name(in, strPos + rd32(in, d + 4));
        const uint64_t first = rd32(in, d + 12);
        // Cuts the range at the end of the entry table: 10 entries from index 95 in a table of 100
        // become 5, and a start past the table gives none.
        const uint64_t end = std::min<uint64_t>(first + rd16(in, d + 10), entryCount);
        for (uint64_t e = first; e < end; ++e) {
            const uint64_t at = entryPos + 20 * e;
            if (++visited > kMaxParsedEntries) return false;
            const uint32_t word = rd32(in, at + 4);
            Node node;
            node.name = fields::name(in, strPos + (word & 0xFFFFFF));
            // build writes its own pair for each directory, so keeping these would double them.
            if (node.name == "." || node.name == "..") continue;
            node.attribute = uint8_t(word >> 24);
            node.id = rd16(in, at);
            const uint64_t value = rd32(in, at + 8), size = rd32(in, at + 12);
            if (node.attribute & 0x02) {
                // All directories were created before this loop, so an index below dirCount is
                // valid even if that directory is filled later.
                if (value >= dirCount) return false;
                node.isDirectory = true;
                node.directoryIndex = int32_t(value);
            } else {
                if (dataPos + value + size > in.size()) return false;
                copied += size;
                if (copied > copyLimit) return false;
                node.data.assign(in.begin() + int64_t(dataPos + value), in.begin() + int64_t(dataPos + value + size));
            }
            dir.nodes.push_back(std::move(node));
        }
    }
    return !archive.directories.empty();
}

// Follows one path part per round from the root. A leading or doubled slash makes an empty part,
// which matches only a node with an empty name.
const Node* find(const Archive& archive, std::string_view path) {
    if (archive.directories.empty()) return nullptr;
    size_t dir = 0, pos = 0;
    for (;;) {
        size_t slash = path.find('/', pos);
        std::string_view part =
            path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
        const Node* match = lastNamed(archive.directories[dir], part);
        if (slash == std::string_view::npos) return match;
        if (!match || !match->isDirectory || match->directoryIndex < 0 ||
            size_t(match->directoryIndex) >= archive.directories.size())
            return nullptr;
        dir = size_t(match->directoryIndex);
        pos = slash + 1;
    }
}

Node* find(Archive& archive, std::string_view path) {
    // The cast is sound because the archive passed in is not const.
    return const_cast<Node*>(find(static_cast<const Archive&>(archive), path));
}

void replaceFile(Archive& archive, std::string_view path, Bytes bytes) {
    if (archive.directories.empty()) archive.directories.push_back({"root", {}});
    size_t dir = 0, pos = 0;
    for (;;) {
        size_t slash = path.find('/', pos);
        std::string part(path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos));
        Node* match = lastNamed(archive.directories[dir], part);
        if (slash == std::string_view::npos) {
            if (match && !match->isDirectory) {
                // Just the data changes; the node's id and attribute stay.
                match->data = std::move(bytes);
            } else {
                Node n;
                n.name = part;
                n.data = std::move(bytes);
                archive.directories[dir].nodes.push_back(std::move(n));
            }
            return;
        }
        // A file standing where a directory is needed gets a directory beside
        // it (later entries win lookups), so the new file is still reachable.
        if (match && match->isDirectory && match->directoryIndex >= 0 &&
            size_t(match->directoryIndex) < archive.directories.size()) {
            dir = size_t(match->directoryIndex);
        } else {
            int32_t index = int32_t(archive.directories.size());
            // This can move the whole directory list and leave match dangling, so the code below
            // goes by the index dir.
            archive.directories.push_back({part, {}});
            Node n;
            n.name = part;
            n.isDirectory = true;
            n.directoryIndex = index;
            archive.directories[dir].nodes.push_back(std::move(n));
            dir = size_t(index);
        }
        pos = slash + 1;
    }
}

void removeFile(Archive& archive, std::string_view path) {
    if (archive.directories.empty()) return;
    size_t slash = path.rfind('/');
    size_t dir = 0;
    std::string_view name = path;
    if (slash != std::string_view::npos) {
        const Node* d = find(archive, path.substr(0, slash));
        if (!d || !d->isDirectory || d->directoryIndex < 0 || size_t(d->directoryIndex) >= archive.directories.size())
            return;
        dir = size_t(d->directoryIndex);
        name = path.substr(slash + 1);
    }
    auto& nodes = archive.directories[dir].nodes;
    // Removes every file of that name, since removing only the last would let an earlier duplicate
    // show up in find. A directory of the same name stays.
    std::erase_if(nodes, [&](const Node& n) { return !n.isDirectory && n.name == name; });
}

Bytes build(const Archive& archive) {
    if (archive.directories.empty()) return {};
    const size_t count = archive.directories.size();
    auto valid = [&](const Node& n) { return n.directoryIndex >= 0 && size_t(n.directoryIndex) < count; };

    // Breadth-first order from the root; unreachable directories are dropped.
    std::vector<int64_t> newIndex(count, -1), parent(count, -1);
    // Both the queue of the search and the final directory order. It grows while the loop below
    // runs, which is why that loop goes by index.
    std::vector<size_t> order{0};
    newIndex[0] = 0;
    for (size_t k = 0; k < order.size(); ++k)
        for (const Node& n : archive.directories[order[k]].nodes)
            if (n.isDirectory && valid(n) && newIndex[size_t(n.directoryIndex)] < 0) {
                // The index is given on queueing, so a directory named twice is stored once, a
                // cycle ends, and the first directory to name it becomes its parent.
                newIndex[size_t(n.directoryIndex)] = int64_t(order.size());
                parent[size_t(n.directoryIndex)] = int64_t(order[k]);
                order.push_back(size_t(n.directoryIndex));
            }

    // The two fixed names take offsets 0 and 2, so the next name starts at 5.
    Bytes strings{'.', 0, '.', '.', 0};
    std::map<std::string, uint32_t> offsets{{".", 0}, {"..", 2}};
    auto nameOffset = [&](const std::string& s) {
        // The offset is taken before the bytes are appended, and equal names share one copy. If
        // "map" lands at 5, the next new name goes to 9.
        auto [it, added] = offsets.emplace(s, uint32_t(strings.size()));
        if (added) {
            strings.insert(strings.end(), s.begin(), s.end());
            strings.push_back(0);
        }
        return it->second;
    };

    Bytes dirTable(order.size() * 16, 0), entries, data;
    uint32_t entryCount = 0, counter = 0;
    auto addEntry = [&](uint16_t id, const std::string& name, uint8_t attr, uint32_t value, uint32_t size) {
        size_t at = entries.size();
        entries.resize(at + 20, 0);
        wr16(entries, at, id);
        wr16(entries, at + 2, nameHash(name));
        // Attribute 0x11 with name offset 5 gives 0x11000005.
        wr32(entries, at + 4, uint32_t(attr) << 24 | (nameOffset(name) & 0xFFFFFF));
        wr32(entries, at + 8, value);
        wr32(entries, at + 12, size);
        ++entryCount;
    };
    for (size_t l = 0; l < order.size(); ++l) {
        const Directory& dir = archive.directories[order[l]];
        uint8_t* node = dirTable.data() + 16 * l;
        if (l == 0) {
            std::memcpy(node, "ROOT", 4);
        } else {
            for (size_t c = 0; c < 4; ++c) {
                // The tag is the name's first four characters in upper case, filled up with
                // spaces: "map" becomes "MAP ".
                char ch = c < dir.name.size() ? dir.name[c] : ' ';
                node[c] = uint8_t(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
            }
        }
        Bytes tmp(16, 0);
        wr32(tmp, 4, nameOffset(dir.name));
        wr16(tmp, 8, nameHash(dir.name));
        size_t written = 0;
        // Must count exactly the nodes that the loop below writes, so both leave out directory
        // nodes without a valid index. The 2 added next stand for "." and "..".
        for (const Node& n : dir.nodes) written += !n.isDirectory || valid(n);
        wr16(tmp, 10, uint16_t(written + 2));
        // At this point entryCount is the index of this directory's first entry, so it must be
        // stored before any addEntry below. A root with 3 files takes 5 entries, and the next
        // directory starts at 5.
        wr32(tmp, 12, entryCount);
        std::memcpy(node + 4, tmp.data() + 4, 12);

        for (const Node& n : dir.nodes) {
            if (n.isDirectory) {
                if (!valid(n)) continue;  // a directory entry with no directory behind it
                addEntry(0xFFFF, n.name, 0x02, uint32_t(newIndex[size_t(n.directoryIndex)]), 16);
            } else {
                uint32_t offset = uint32_t(data.size());
                // Padding follows each file while the entry keeps the unpadded size: after a
                // 40-byte file the next one starts at offset 64.
                data.insert(data.end(), n.data.begin(), n.data.end());
                padTo32(data);
                // An id of 0xFFFF is replaced by the running number of the node, which counts
                // directories but not the "." and ".." entries.
                addEntry(n.id == 0xFFFF ? uint16_t(counter) : n.id, n.name, n.attribute, offset,
                         uint32_t(n.data.size()));
            }
            ++counter;
        }
        addEntry(0xFFFF, ".", 0x02, uint32_t(l), 16);
        // parent holds indexes of the tree, so they are translated to the new order. The root has
        // no parent and gets 0xFFFFFFFF.
        addEntry(0xFFFF, "..", 0x02, l == 0 ? 0xFFFFFFFFu : uint32_t(newIndex[size_t(parent[order[l]])]), 16);
    }
    padTo32(strings);

    Bytes out(0x40, 0);
    std::memcpy(out.data(), "RARC", 4);
    out.insert(out.end(), dirTable.begin(), dirTable.end());
    padTo32(out);
    const uint32_t entryAt = uint32_t(out.size());
    out.insert(out.end(), entries.begin(), entries.end());
    padTo32(out);
    const uint32_t stringAt = uint32_t(out.size());
    out.insert(out.end(), strings.begin(), strings.end());
    padTo32(out);
    const uint32_t dataAt = uint32_t(out.size());
    out.insert(out.end(), data.begin(), data.end());

    wr32(out, 0x04, uint32_t(out.size()));
    wr32(out, 0x08, 0x20);
    // Positions in the header count from 0x20, which parse adds back on reading.
    wr32(out, 0x0C, dataAt - 0x20);
    wr32(out, 0x10, uint32_t(data.size()));
    wr32(out, 0x14, uint32_t(data.size()));
    wr32(out, 0x20, uint32_t(order.size()));
    wr32(out, 0x24, 0x20);
    wr32(out, 0x28, entryCount);
    wr32(out, 0x2C, entryAt - 0x20);
    wr32(out, 0x30, uint32_t(strings.size()));
    wr32(out, 0x34, stringAt - 0x20);
    // Never lower than the value parse read, so the number does not fall when files are removed.
    wr16(out, 0x38, uint16_t(std::max<uint32_t>(counter, archive.nextFileId)));
    return out;
}

}  // namespace port::archive
