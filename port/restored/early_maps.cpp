/*
 * Converts two early map archives in memory and answers file opens, size queries and reads for
 * them. The first open that matches a path loads that archive and map 5's from the disc, patches,
 * rebuilds and compresses it, and keeps the result in the map's entry. The id handed out carries
 * the entry's index, and the size and read calls turn it back into that index. A failed conversion
 * leaves the bytes empty, which makes the open return -1. One mutex guards the entries and is held
 * through a whole conversion.
 */
#include "port/restored/early_maps.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "port/archive/fields.h"
#include "port/restored/rebuilt_archives.h"
#include "src/recomp/console/core/log.h"

namespace recomp::unused2 {
namespace {

// attempted records that a conversion was started, whatever came of it. Empty bytes with attempted
// set mean that it failed and is not tried again.
struct ConvertedMap {
    const char* path;
    int map;
    port::archive::Bytes bytes;
    bool attempted = false;
};

std::mutex g_mapsMutex;
// An entry's position is the low part of its file id, so reordering the entries changes which map
// an id stands for.
std::array<ConvertedMap, 2> g_maps{{{"/Map/map7.szp", 7, {}, false}, {"/Map/map8.szp", 8, {}, false}}};
constexpr recomp::dvd::VirtualFileId kFirstId = port::providers::fileIds::kConvertedMaps.first;

// Gives -1 for an id outside the table: with two entries, kFirstId + 1 gives 1 and kFirstId + 2
// gives -1.
int indexOf(recomp::dvd::VirtualFileId id) {
    const recomp::dvd::VirtualFileId i = id - kFirstId;
    return id >= kFirstId && i < recomp::dvd::VirtualFileId(g_maps.size()) ? int(i) : -1;
}

// A parse failure gives an archive without directories, which is what convert() tests for.
port::archive::Archive loadArchive(const char* path) {
    port::archive::Archive a;
    if (!port::archive::parse(a, port::archive::decompress(port::archive::readDiscFile(path)))) return {};
    return a;
}

// A word that does not fit in the row reads as 0: in an 8-byte row offset 4 can be read, offset 6
// cannot.
std::uint32_t wordAt(const JmpRow& row, std::size_t offset) {
    return offset + 4 <= row.size() ? port::archive::fields::load32(row.data() + offset) : 0;
}

void storeWord(JmpRow& row, std::size_t offset, std::uint32_t v) {
    if (offset + 4 <= row.size()) port::archive::fields::store32(row.data() + offset, v);
}

// Truncated toward zero, NaN as 0 and out-of-range values clamped (a plain
// conversion of those is undefined).
std::int32_t truncated(float f) {
    if (std::isnan(f)) return 0;
    // As a float this limit is 2147483648, the first value too large for the result. The next
    // float below it is 2147483520, which still converts.
    if (f >= 2147483647.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return std::int32_t(f);
}

float asFloat(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

std::uint32_t sourceInt(const JmpField& f, const JmpRow& row) { return getInt(f, row); }

// Map 8's table, decoded; none when it has no such file or it does not decode.
std::optional<Jmp> tableOf(const port::archive::Archive& a, const std::string& name) {
    const port::archive::Node* n = port::archive::find(a, "jmp/" + name);
    return n && !n->isDirectory ? decodeJmp(n->data) : std::nullopt;
}

// Compares the row size and the 12-byte field records after the 16-byte header. The first 16
// header bytes are not compared, so tables that differ only in their rows still match.
bool sameLayout(const Jmp& a, const Jmp& b) {
    if (a.rowSize != b.rowSize || a.fields.size() != b.fields.size()) return false;
    const std::size_t n = 16 + 12 * a.fields.size();
    return a.header.size() >= n && b.header.size() >= n &&
           std::memcmp(a.header.data() + 16, b.header.data() + 16, n - 16) == 0;
}

bool convert(ConvertedMap& m) {
    // Both archives are local, so one that was patched halfway before a failure is thrown away and
    // never reaches m.bytes.
    port::archive::Archive map = loadArchive(m.path), map5 = loadArchive("/Map/map5.szp");
    if (map.directories.empty() || map5.directories.empty()) {
        logf("[maps] %s: could not read the archives; serving the disc file", m.path);
        return false;
    }
    const bool ok = m.map == 8 ? convertMap8Tables(map, map5) : addEyesModel(map, map5);
    if (!ok) {
        logf("[maps] %s: unexpected archive contents; serving the disc file", m.path);
        return false;
    }
    m.bytes = port::archive::encodeYay0(port::archive::build(map));
    logf("[maps] %s served rebuilt (eyes model from map 5%s, %zu bytes)", m.path,
         m.map == 8 ? ", JMP tables converted" : "", m.bytes.size());
    return true;
}

}  // namespace

bool addEyesModel(port::archive::Archive& map, const port::archive::Archive& map5) {
    // Map 5's model is looked up first, so its absence fails the call even for a map that has its
    // own.
    const port::archive::Node* eyes = port::archive::find(map5, kEyesModelPath);
    if (!eyes || eyes->isDirectory) return false;
    const port::archive::Node* own = port::archive::find(map, kEyesModelPath);
    if (own && !own->isDirectory) return true;
    port::archive::replaceFile(map, kEyesModelPath, eyes->data);
    return true;
}

std::uint32_t jmpRowCount(const port::archive::Archive& archive, const char* name) {
    const std::optional<Jmp> t = tableOf(archive, name);
    return t ? std::uint32_t(t->rows.size()) : 0;
}

// The header is made from the target's field records, then each row is filled field by field. The
// target's header must hold 16 + 12 × fields bytes, since they are copied without a length test;
// ten fields give a data offset of 136.
std::vector<std::uint8_t> convertJmpLayout(const Jmp& target, const Jmp* source, std::uint32_t rows) {
    Jmp out;
    out.fields = target.fields;
    out.rowSize = target.rowSize;
    out.dataOffset = std::uint32_t(16 + 12 * target.fields.size());
    out.header.assign(out.dataOffset, 0);
    port::archive::fields::store32(out.header.data() + 4, std::uint32_t(target.fields.size()));
    port::archive::fields::store32(out.header.data() + 8, out.dataOffset);
    port::archive::fields::store32(out.header.data() + 12, target.rowSize);
    std::memcpy(out.header.data() + 16, target.header.data() + 16, out.dataOffset - 16);
    const std::uint32_t createName = jmpHash("create_name");

    for (std::uint32_t i = 0; i < rows; ++i) {
        JmpRow row(target.rowSize, 0);
        // A row past the source's end has no source, so its fields take their empty values: "----"
        // for create_name, "(null)" for other strings and 0 for numbers.
        const JmpRow* src = source && source->rows.size() > i ? &source->rows[i] : nullptr;
        for (const JmpField& f : target.fields) {
            const JmpField* sf = nullptr;
            if (src)
                for (const JmpField& s : source->fields)
                    if (s.hash == f.hash) {
                        sf = &s;
                        break;
                    }
            if (f.type == kJmpString) {
                // Widths that would run past the row are clamped at 0.
                const std::size_t width = std::min<std::size_t>(32, f.offset < row.size() ? row.size() - f.offset : 0);
                if (sf && sf->type == kJmpString) {
                    // Limits the copy to what the source row still holds; the rest of the target's
                    // string keeps the zeros the row was created with.
                    const std::size_t room = sf->offset < src->size() ? src->size() - sf->offset : 0;
                    std::memcpy(row.data() + f.offset, src->data() + sf->offset, std::min(width, room));
                } else {
                    const char* text = f.hash == createName ? "----" : "(null)";
                    std::memcpy(row.data() + f.offset, text, std::min(width, std::strlen(text) + 1));
                }
            } else if (f.type == kJmpFloat) {
                std::uint32_t bits = 0;
                if (sf && sf->type == kJmpFloat) {
                    bits = wordAt(*src, sf->offset);
                } else if (sf) {
                    std::int64_t v = sourceInt(*sf, *src);
                    const int width = std::popcount(sf->mask);
                    // Integers narrower than 32 bits are taken as signed. With an 8-bit mask, 254
                    // has bit 7 set and becomes 254 - 256 = -2, so the float is -2.0.
                    if (width > 0 && width < 32 && (v >> (width - 1)) & 1) v -= std::int64_t(1) << width;
                    const float fv = float(v);
                    std::memcpy(&bits, &fv, 4);
                }
                storeWord(row, f.offset, bits);
            } else {
                std::uint32_t v = 0;
                // The fraction is dropped: 3.9 becomes 3, and -1.5 becomes -1, which is passed on
                // as 0xFFFFFFFF.
                if (sf && sf->type == kJmpFloat) v = std::uint32_t(truncated(asFloat(wordAt(*src, sf->offset))));
                else if (sf) v = sourceInt(*sf, *src);
                insertInt(f, row, v);
            }
        }
        out.rows.push_back(std::move(row));
    }
    return encodeJmp(out);
}

bool convertMap8Tables(port::archive::Archive& map8, const port::archive::Archive& map5) {
    if (!addEyesModel(map8, map5)) return false;
    const port::archive::Node* jmp5 = port::archive::find(map5, "jmp");
    if (!jmp5 || !jmp5->isDirectory || jmp5->directoryIndex < 0 ||
        std::size_t(jmp5->directoryIndex) >= map5.directories.size())
        return false;
    const std::uint32_t polygons = jmpRowCount(map8, "polygoninfo"), groups = jmpRowCount(map8, "groupinfo");

    // The new tables are gathered before map 8's directory is changed, because its own tables are
    // still being read and a layout that does not decode can still end the conversion.
    std::vector<std::pair<std::string, port::archive::Bytes>> kept;
    for (const port::archive::Node& file : map5.directories[std::size_t(jmp5->directoryIndex)].nodes) {
        if (file.isDirectory) continue;
        const std::optional<Jmp> layout = decodeJmp(file.data);
        if (!layout) return false;
        const std::optional<Jmp> own = tableOf(map8, file.name);
        // A table already in map 5's layout goes over byte for byte, without being decoded and
        // encoded again.
        if (own && sameLayout(*layout, *own)) {
            kept.emplace_back(file.name, port::archive::find(map8, "jmp/" + file.name)->data);
            continue;
        }
        // A table map 8 lacks starts with no rows, but the two sound tables get one row per group
        // or polygon. With 12 polygons and 5 rows of its own, soundpolygoninfo gets 12 rows, the
        // last 7 with empty values.
        std::uint32_t rows = own ? std::uint32_t(own->rows.size()) : 0;
        if (file.name == "soundgroupinfo") rows = groups;
        if (file.name == "soundpolygoninfo") rows = polygons;
        kept.emplace_back(file.name, convertJmpLayout(*layout, own ? &*own : nullptr, rows));
        logf("[maps] map 8 jmp/%s: %s (%u entries)", file.name.c_str(),
             own ? "converted to the retail layout" : "added", rows);
    }

    const port::archive::Node* jmp8 = port::archive::find(map8, "jmp");
    if (!jmp8 || !jmp8->isDirectory || jmp8->directoryIndex < 0 ||
        std::size_t(jmp8->directoryIndex) >= map8.directories.size())
        return false;
    auto& nodes = map8.directories[std::size_t(jmp8->directoryIndex)].nodes;
    // Removes the old files, including tables map 5 has no counterpart for. Subdirectories stay.
    std::erase_if(nodes, [](const port::archive::Node& n) { return !n.isDirectory; });
    for (auto& [name, bytes] : kept) port::archive::replaceFile(map8, "jmp/" + name, std::move(bytes));
    return true;
}

recomp::dvd::VirtualFileId openConvertedMap(const char* path) {
    if (!path) return -1;
    std::lock_guard<std::mutex> lock(g_mapsMutex);
    for (std::size_t i = 0; i < g_maps.size(); ++i) {
        ConvertedMap& m = g_maps[i];
        if (std::strcmp(path, m.path) != 0) continue;
        if (!m.attempted) {
            // Set before the work, so a failed conversion is not repeated at each later open.
            m.attempted = true;
            if (!convert(m)) m.bytes.clear();
        }
        return m.bytes.empty() ? -1 : kFirstId | recomp::dvd::VirtualFileId(i);
    }
    return -1;
}

// Takes no lock, as the answer depends only on the id and the table's fixed size.
bool isConvertedMapId(recomp::dvd::VirtualFileId id) { return indexOf(id) >= 0; }

// Gives 0 for a foreign id and also for a map whose conversion failed or has not run.
std::uint32_t convertedMapSize(recomp::dvd::VirtualFileId id) {
    const int i = indexOf(id);
    if (i < 0) return 0;
    std::lock_guard<std::mutex> lock(g_mapsMutex);
    return std::uint32_t(g_maps[std::size_t(i)].bytes.size());
}

std::int32_t readConvertedMap(recomp::dvd::VirtualFileId id, void* destination, std::uint32_t length,
                              std::uint32_t offset) {
    const int i = indexOf(id);
    if (i < 0) return -1;
    std::lock_guard<std::mutex> lock(g_mapsMutex);
    return copyServed(g_maps[std::size_t(i)].bytes, destination, length, offset);
}

namespace testing {
void resetConvertedMaps() {
    std::lock_guard<std::mutex> lock(g_mapsMutex);
    for (ConvertedMap& m : g_maps) {
        m.bytes.clear();
        m.attempted = false;
    }
}
}  // namespace testing

}  // namespace recomp::unused2
