/*
 * Reads a table's bytes into editable rows and writes them back, and reads or changes single
 * fields by name. decodeJmp checks the header and descriptors before it copies anything, so the
 * accessors can work from a field's stored offset. Each name lookup goes through jmpHash and
 * findField, and the typed getters and setters then work on the row's raw big-endian bytes.
 * encodeJmp builds its output from the kept header and the rows alone, so edits to rows are saved
 * while edits to the field list are not.
 */
#include "src/recomp/game/jmp/jmp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace recomp::unused2 {
namespace {

constexpr std::uint32_t kHashModulus = 33554393;
constexpr std::uint32_t kMaxFields = 256;
constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kDescriptorSize = 12;
constexpr std::size_t kStringBytes = 32;

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
void put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

// The sum is made in size_t, so a 16-bit offset near its maximum cannot wrap. An offset of 4 needs
// a row of at least 8 bytes. The check is repeated at each access because a row is a plain vector
// that a caller can resize.
bool wordFits(const JmpField& f, const JmpRow& row) { return std::size_t(f.offset) + 4 <= row.size(); }

// The text ends at the first zero byte, after 32 bytes or at the row's end, whichever comes first.
// At offset 40 of a 48-byte row at most 8 characters are read, with or without a terminator.
std::string stringAt(const JmpRow& row, std::size_t offset) {
    if (offset >= row.size()) return {};
    const std::size_t n = std::min(kStringBytes, row.size() - offset);
    const char* s = reinterpret_cast<const char*>(row.data() + offset);
    return std::string(s, strnlen(s, n));
}

// A float as the integer a field holds: cut toward zero, NaN as 0, and
// clamped to what the 32-bit word can carry (signed or not) first, since
// converting a float out of range is undefined.
std::uint32_t integerOf(float value) {
    if (std::isnan(value)) return 0;
    const double v = std::trunc(double(value));
    const double clamped = std::clamp(v, -2147483648.0, 4294967295.0);
    // Going through a signed 64-bit integer keeps both halves of the range: -1.5 becomes -1 and
    // then 0xFFFFFFFF, while 3000000000 stays as it is. 5e9 and infinity end at 4294967295.
    return std::uint32_t(static_cast<std::int64_t>(clamped));
}

}  // namespace

std::uint32_t jmpHash(std::string_view name) {
    std::uint32_t h = 0;
    // The shift is meant to lose its high bits in 32-bit arithmetic, so a wider h would give other
    // hashes for longer names. The unsigned char keeps bytes above 127 from turning negative. "ab"
    // gives 97, then 97 * 256 + 98 = 24930.
    for (unsigned char b : name) h = ((h << 8) | b) % kHashModulus;
    return h;
}

std::optional<Jmp> decodeJmp(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() <= 15) return std::nullopt;
    const std::uint8_t* p = bytes.data();
    // The values are held in 64 bits so that the bounds checks below cannot wrap: even the largest
    // row count times the largest row size, plus the largest offset, still fits.
    const std::uint64_t rowCount = be32(p), fieldCount = be32(p + 4), dataOffset = be32(p + 8), rowSize = be32(p + 12);
    if (fieldCount > kMaxFields) return std::nullopt;
    const std::uint64_t descriptorsEnd = kHeaderSize + kDescriptorSize * fieldCount;
    if (descriptorsEnd > bytes.size()) return std::nullopt;
    if (rowCount * rowSize + dataOffset > bytes.size()) return std::nullopt;
    // The header copy must hold the descriptors (and the row count the
    // encoder rewrites); rows of no bytes would be counted without end.
    if (dataOffset < descriptorsEnd) return std::nullopt;
    if (rowSize == 0 && rowCount != 0) return std::nullopt;

    Jmp t;
    t.dataOffset = std::uint32_t(dataOffset);
    t.rowSize = std::uint32_t(rowSize);
    t.fields.reserve(std::size_t(fieldCount));
    for (std::uint64_t i = 0; i < fieldCount; ++i) {
        const std::uint8_t* d = p + kHeaderSize + kDescriptorSize * i;
        JmpField f;
        f.hash = be32(d);
        f.mask = be32(d + 4);
        f.offset = std::uint16_t(d[8] << 8 | d[9]);
        f.shift = d[10];
        f.type = d[11];
        // Every accessor stays inside the row.
        const std::uint64_t need = f.type == kJmpString ? 0 : 4;
        // A string may start anywhere up to the row's end, since its reads and writes are
        // shortened there. A field of another type, known or not, needs a whole word: in a 32-byte
        // row its offset is at most 28.
        if (f.offset + need > rowSize) return std::nullopt;
        t.fields.push_back(f);
    }
    // Bytes between the last descriptor and the data are kept too, so encodeJmp can give them back
    // unchanged.
    t.header.assign(bytes.begin(), bytes.begin() + std::ptrdiff_t(dataOffset));
    t.rows.reserve(std::size_t(rowCount));
    for (std::uint64_t r = 0; r < rowCount; ++r) {
        const auto at = bytes.begin() + std::ptrdiff_t(dataOffset + r * rowSize);
        t.rows.emplace_back(at, at + std::ptrdiff_t(rowSize));
    }
    return t;
}

// Only the row count is rewritten. The row size in the header stays as it was read, so an added
// row must have exactly that many bytes or the rows after it are read at the wrong place.
std::vector<std::uint8_t> encodeJmp(const Jmp& table) {
    std::vector<std::uint8_t> out = table.header;
    if (out.size() < 4) out.resize(4, 0);
    put32(out.data(), std::uint32_t(table.rows.size()));
    for (const JmpRow& row : table.rows) out.insert(out.end(), row.begin(), row.end());
    // Rounds up to a multiple of 32: 100 bytes become 128, and 128 stay 128.
    out.resize((out.size() + 31) / 32 * 32, 0x40);
    return out;
}

// The pointer leads into the table's own field list and is valid only while that list is not
// changed.
const JmpField* findField(const Jmp& table, std::string_view name) {
    const std::uint32_t h = jmpHash(name);
    for (const JmpField& f : table.fields)
        if (f.hash == h) return &f;
    return nullptr;
}

// A missing "name" or "path_name" field reads as empty text, so an empty search name matches a row
// of a table without that field. Adding or removing rows can invalidate the returned pointer.
const JmpRow* findRow(const Jmp& table, std::string_view name, std::optional<std::string_view> pathName) {
    for (const JmpRow& row : table.rows) {
        if (getString(table, row, "name") != name) continue;
        if (pathName && getString(table, row, "path_name") != *pathName) continue;
        return &row;
    }
    return nullptr;
}

JmpRow* findRow(Jmp& table, std::string_view name, std::optional<std::string_view> pathName) {
    return const_cast<JmpRow*>(findRow(static_cast<const Jmp&>(table), name, pathName));
}

std::string getString(const Jmp& table, const JmpRow& row, std::string_view field) {
    const JmpField* f = findField(table, field);
    if (!f || f->type != kJmpString) return {};
    return stringAt(row, f->offset);
}

void setString(const Jmp& table, JmpRow& row, std::string_view field, std::string_view text) {
    const JmpField* f = findField(table, field);
    if (!f || f->type != kJmpString || f->offset > row.size()) return;
    const std::size_t room = std::min(kStringBytes, row.size() - f->offset);
    // The whole field is cleared first, so a short text leaves no tail of a longer one behind it.
    std::fill_n(row.begin() + f->offset, room, std::uint8_t(0));
    // One byte of the field is always left for the terminator.
    const std::size_t n = std::min({text.size(), kStringBytes - 1, room});
    if (n) std::memcpy(row.data() + f->offset, text.data(), n);
}

std::uint32_t getInt(const JmpField& field, const JmpRow& row) {
    if (!wordFits(field, row)) return 0;
    const std::uint32_t word = be32(row.data() + field.offset);
    // Shifting a 32-bit value by 32 or more is undefined, so such a field reads as 0. With mask
    // 0xFF00 and shift 8, the word 0x12345678 gives 0x56.
    return field.shift >= 32 ? 0 : (word & field.mask) >> field.shift;
}

void insertInt(const JmpField& field, JmpRow& row, std::uint32_t value) {
    if (!wordFits(field, row)) return;
    const std::uint32_t old = be32(row.data() + field.offset);
    const std::uint32_t shifted = field.shift >= 32 ? 0 : value << field.shift;
    // The double exclusive-or takes the masked bits from the new value and the others from the old
    // word. With mask 0xFF00 and shift 8, putting 0xAB into 0x12345678 gives 0x1234AB78; value
    // bits outside the mask are dropped.
    put32(row.data() + field.offset, ((shifted ^ old) & field.mask) ^ old);
}

void setNumber(const Jmp& table, JmpRow& row, std::string_view field, float value) {
    const JmpField* f = findField(table, field);
    if (!f || !wordFits(*f, row)) return;
    // A float replaces the whole word and ignores the mask, while an integer goes through the
    // masked insert. Fields of other types are left alone.
    if (f->type == kJmpFloat) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        put32(row.data() + f->offset, bits);
    } else if (f->type == kJmpInt) {
        insertInt(*f, row, integerOf(value));
    }
}

}  // namespace recomp::unused2
