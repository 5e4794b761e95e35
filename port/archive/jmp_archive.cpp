/*
 * Works on JMP tables stored as files of a parsed archive. One function reads the first point of a
 * path straight from the table's bytes; the other decodes a table, passes it to a callback and
 * stores the encoded result under the same path.
 */
#include "port/archive/jmp_archive.h"

#include <cstring>
#include <string>

#include "port/archive/fields.h"
#include "src/recomp/console/core/log.h"

namespace recomp::unused2 {

std::optional<std::array<float, 3>> readPathStart(const port::archive::Archive& archive, std::string_view pathName) {
    const port::archive::Node* node = port::archive::find(archive, "path/" + std::string(pathName));
    if (!node || node->isDirectory) return std::nullopt;
    const port::archive::Bytes& b = node->data;
    // The header fields read below end at byte 15, and load32 checks no bounds itself.
    if (b.size() <= 15) return std::nullopt;
    const std::uint64_t rows = port::archive::fields::load32(b.data()),
                        dataOffset = port::archive::fields::load32(b.data() + 8),
                        rowSize = port::archive::fields::load32(b.data() + 12);
    // The sum is 64-bit and cannot wrap. A data offset of 64 with 12-byte rows needs at least 76
    // bytes.
    if (rows == 0 || rowSize < 12 || b.size() < dataOffset + rowSize) return std::nullopt;
    std::array<float, 3> start{};
    for (int i = 0; i < 3; ++i) {
        const std::uint32_t bits = port::archive::fields::load32(b.data() + dataOffset + 4 * i);
        // Copies the bit pattern without converting the number: 0x3F800000 becomes 1.0.
        std::memcpy(&start[size_t(i)], &bits, 4);
    }
    return start;
}

void patchJmpTable(port::archive::Archive& archive, std::string_view path, const std::function<void(Jmp&)>& patch) {
    // A string_view need not end in NUL, which the %s in the log lines requires.
    const std::string name(path);
    const port::archive::Node* node = port::archive::find(archive, name);
    std::optional<Jmp> table = node && !node->isDirectory ? decodeJmp(node->data) : std::nullopt;
    if (!table) {
        logf("[placements] %s: table missing", name.c_str());
        return;
    }
    const std::size_t before = table->rows.size();
    patch(*table);
    // Rows a patch added are copies of existing ones: each keeps the row size.
    for (JmpRow& row : table->rows) row.resize(table->rowSize, 0);
    port::archive::replaceFile(archive, name, encodeJmp(*table));
    logf("[placements] %s: %zu -> %zu rows", name.c_str(), before, table->rows.size());
}

}  // namespace recomp::unused2
