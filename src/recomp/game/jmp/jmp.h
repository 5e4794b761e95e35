// JMP tables: the game's placement and map data inside its map archives
// ("jmp/enemyinfo", "path/..."). The one reader and writer of the format,
// for the restored content, the game's lighting and the model viewer alike;
// it depends on nothing but the bytes (tables inside a parsed archive:
// port/archive/jmp_archive.h).
//
// Layout, all numbers big-endian: a 16-byte header (row count, field count
// of at most 256, data offset, row size), 12-byte field descriptors (name
// hash, mask, u16 offset in the row, u8 shift, u8 type), the rows from the
// data offset, then bytes 0x40 up to a multiple of 32 of the whole file.
// Fields are found by the hash of their name, never by its text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace recomp::unused2 {

enum JmpType : std::uint8_t { kJmpInt = 0, kJmpString = 1, kJmpFloat = 2 };

struct JmpField {
    std::uint32_t hash = 0;
    std::uint32_t mask = 0;    // integer fields: the bits of the word
    std::uint16_t offset = 0;  // in the row
    std::uint8_t shift = 0;    // integer fields
    std::uint8_t type = 0;     // JmpType
};

using JmpRow = std::vector<std::uint8_t>;

struct Jmp {
    std::vector<JmpField> fields;  // in file order
    std::uint32_t dataOffset = 0;
    std::uint32_t rowSize = 0;
    std::vector<JmpRow> rows;          // each exactly rowSize bytes
    std::vector<std::uint8_t> header;  // the file's first dataOffset bytes, verbatim
};

// h = ((h << 8) mod 2^32 | byte) mod 33554393 over the name's bytes; 0 for "".
std::uint32_t jmpHash(std::string_view name);

// None for a file that cannot be a table. Beyond the bounds of the file
// itself, a table is refused whose data offset lies inside its descriptors,
// whose number or string field does not fit in a row, or that has rows of
// no bytes. Anything after the last row is ignored.
std::optional<Jmp> decodeJmp(const std::vector<std::uint8_t>& bytes);
// The kept header with the current row count, the rows, then the padding.
std::vector<std::uint8_t> encodeJmp(const Jmp& table);

// The first field with that name's hash, or null.
const JmpField* findField(const Jmp& table, std::string_view name);
// The first row whose "name" string equals `name` and, when given, whose
// "path_name" equals `pathName` (exact comparison); null when none does.
JmpRow* findRow(Jmp& table, std::string_view name, std::optional<std::string_view> pathName = std::nullopt);
const JmpRow* findRow(const Jmp& table, std::string_view name, std::optional<std::string_view> pathName = std::nullopt);

// The string of the first field of that name; empty when that field is not
// a string or no field has the name.
std::string getString(const Jmp& table, const JmpRow& row, std::string_view field);
// Clears the field's bytes (up to 32, within the row) and writes at most 31
// characters of the text; only into a string field.
void setString(const Jmp& table, JmpRow& row, std::string_view field, std::string_view text);
// (word & mask) >> shift of the field's word; 0 when it lies outside the row.
std::uint32_t getInt(const JmpField& field, const JmpRow& row);
// The masked insert: the value's bits in the field, the word's other bits kept.
void insertInt(const JmpField& field, JmpRow& row, std::uint32_t value);
// A float field takes the value's bits; an integer field the value cut
// toward zero (NaN as 0, out-of-range values clamped to the 32-bit word).
void setNumber(const Jmp& table, JmpRow& row, std::string_view field, float value);

}  // namespace recomp::unused2
