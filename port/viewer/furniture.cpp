/*
 * Reads a map's furniture table into rows and builds the matrix that places each piece. The map
 * archive is unpacked, the table entry is found by name and decoded, and its fields are looked up
 * once and then read from each row at their offsets. The placement functions stand apart from the
 * reading: they take a row's position, angles and scale and multiply plain 3x4 matrices.
 */
#include "port/viewer/furniture.h"

#include <cmath>
#include <cstring>
#include <optional>

#include "port/viewer/archive_entries.h"
#include "port/viewer/disc_files.h"
#include "src/recomp/game/viewer/file_words.h"

namespace recomp::viewer {
namespace {

constexpr std::size_t kNameBytes = 32;

// The table as the codec reads it; one whose rows run past its end is read
// again with the count of rows that fit.
std::optional<unused2::Jmp> decodeTable(const Bytes& bytes) {
    // The header words read below reach up to byte 16.
    if (bytes.size() < 16) return std::nullopt;
    if (std::optional<unused2::Jmp> t = unused2::decodeJmp(bytes)) return t;
    const std::uint64_t count = be32(bytes, 0), dataOffset = be32(bytes, 8), rowSize = be32(bytes, 12);
    if (rowSize == 0 || dataOffset > bytes.size()) return std::nullopt;
    const std::uint64_t fit = (bytes.size() - dataOffset) / rowSize;
    // If all the stated rows fit, the codec refused the table for another reason and a smaller
    // count would not help.
    if (fit >= count) return std::nullopt;
    Bytes cut = bytes;
    // Writes the new count big-endian over the first word of a copy. With 10 rows stated, data at
    // 100, rows of 40 bytes and 340 bytes in all, (340 - 100) / 40 = 6 rows remain.
    for (int i = 0; i < 4; ++i) cut[std::size_t(i)] = std::uint8_t(fit >> (24 - 8 * i));
    return unused2::decodeJmp(cut);
}

// A whole word of the row at the field's offset, as a float; `otherwise`
// without the field or when the word is not in the row.
float floatField(const unused2::JmpField* f, const unused2::JmpRow& row, float otherwise) {
    // The null test comes first because an optional column may be absent. In a 40-byte row, offset
    // 36 is the last that still holds a whole word.
    return f && std::size_t(f->offset) + 4 <= row.size() ? beFloat(row, f->offset) : otherwise;
}

}  // namespace

std::vector<FurnitureRow> furnitureRows(const Bytes& bytes) {
    const std::optional<unused2::Jmp> t = decodeTable(bytes);
    if (!t) return {};
    const unused2::JmpField* name = unused2::findField(*t, "dmd_name");
    const unused2::JmpField* room = unused2::findField(*t, "room_no");
    // Without a name or a room column no row can be used; the other columns have defaults.
    if (!name || !room) return {};
    const unused2::JmpField* pos[3] = {unused2::findField(*t, "pos_x"), unused2::findField(*t, "pos_y"),
                                       unused2::findField(*t, "pos_z")};
    const unused2::JmpField* dir[3] = {unused2::findField(*t, "dir_x"), unused2::findField(*t, "dir_y"),
                                       unused2::findField(*t, "dir_z")};
    const unused2::JmpField* scale[3] = {unused2::findField(*t, "scale_x"), unused2::findField(*t, "scale_y"),
                                         unused2::findField(*t, "scale_z")};
    std::vector<FurnitureRow> rows;
    for (const unused2::JmpRow& row : t->rows) {
        FurnitureRow r;
        // The name's bytes up to a zero byte, whatever the field's type says.
        if (name->offset < row.size()) {
            const char* s = reinterpret_cast<const char*>(row.data() + name->offset);
            // Bounded by the name length and by the end of the row, since a full-length name has
            // no zero byte: at offset 20 of a 40-byte row at most 20 bytes are read.
            r.modelName.assign(s, strnlen(s, std::min(kNameBytes, row.size() - name->offset)));
        }
        if (r.modelName.empty() || r.modelName == "(null)") continue;
        r.room = std::size_t(room->offset) + 4 <= row.size() ? be32(row, room->offset) : 0;
        for (int k = 0; k < 3; ++k) {
            r.position[std::size_t(k)] = floatField(pos[k], row, 0.0f);
            r.rotation[std::size_t(k)] = floatField(dir[k], row, 0.0f);
            r.scale[std::size_t(k)] = floatField(scale[k], row, 1.0f);
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

std::vector<FurnitureRow> readFurniture(int map) {
    // A map file that cannot be read comes back as one unnamed empty entry, so the lookup below
    // finds no table and the result is empty.
    const std::vector<ArchiveEntry> entries = archiveEntries(readDiscFile("/Map/map" + std::to_string(map) + ".szp"));
    const ArchiveEntry* table = lastEntryNamed(entries, "jmp/furnitureinfo");
    return table ? furnitureRows(table->bytes) : std::vector<FurnitureRow>{};
}

Affine mulAffine(const Affine& a, const Affine& b) {
    Affine out{};
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            for (int j = 0; j < 3; ++j) sum += a[std::size_t(4 * i + j)] * b[std::size_t(4 * j + c)];
            out[std::size_t(4 * i + c)] = sum;
        }
        // The fourth row of b is not stored but stands for 0, 0, 0, 1. Its 1 carries a's own
        // translation into the last column, which the sum over three rows leaves out.
        out[std::size_t(4 * i + 3)] += a[std::size_t(4 * i + 3)];
    }
    return out;
}

Affine furniturePlacement(const std::array<float, 3>& position, const std::array<float, 3>& rotation,
                          const std::array<float, 3>& scale) {
    // Pi / 180, from degrees to radians.
    constexpr float kRadians = 0.017453292f;
    const float cx = std::cos(rotation[0] * kRadians), sx = std::sin(rotation[0] * kRadians);
    const float cy = std::cos(rotation[1] * kRadians), sy = std::sin(rotation[1] * kRadians);
    const float cz = std::cos(rotation[2] * kRadians), sz = std::sin(rotation[2] * kRadians);
    const Affine rx{1, 0, 0, 0, 0, cx, -sx, 0, 0, sx, cx, 0};
    const Affine ry{cy, 0, sy, 0, 0, 1, 0, 0, -sy, 0, cy, 0};
    const Affine rz{cz, -sz, 0, 0, sz, cz, 0, 0, 0, 0, 1, 0};
    const Affine s{scale[0], 0, 0, 0, 0, scale[1], 0, 0, 0, 0, scale[2], 0};
    // The rightmost factor acts first on a point. With scale 2 and 90 degrees about Y, the point
    // (1, 0, 0) becomes (2, 0, 0) and then, up to rounding, (0, 0, -2).
    Affine m = mulAffine(mulAffine(mulAffine(rz, ry), rx), s);
    // No factor carries a translation, so the last column is still zero here; setting it now keeps
    // the position from being scaled or turned.
    m[3] = position[0], m[7] = position[1], m[11] = position[2];
    return m;
}

}  // namespace recomp::viewer
