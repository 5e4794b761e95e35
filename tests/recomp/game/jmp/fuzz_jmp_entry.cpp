// Fuzz entry for the JMP reader: a table that decodes must encode and decode
// again to the same table, and every accessor must stay inside its rows.
// Shared by the libFuzzer target and the replay test.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "src/recomp/game/jmp/jmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace recomp::unused2;
    std::optional<Jmp> t = decodeJmp(std::vector<uint8_t>(data, data + size));
    if (!t) return 0;
    const std::vector<uint8_t> again = encodeJmp(*t);
    std::optional<Jmp> u = decodeJmp(again);
    if (!u || u->rows != t->rows || u->header.size() != t->header.size() || encodeJmp(*u) != again) std::abort();
    for (JmpRow& row : t->rows) {
        for (const JmpField& f : t->fields) (void)getInt(f, row);
        (void)getString(*t, row, "name");
        setString(*t, row, "name", "fuzzed name that is longer than any field");
        setNumber(*t, row, "pos_x", 1e30f);
        setNumber(*t, row, "room_no", -7.5f);
        if (row.size() != t->rowSize) std::abort();
    }
    return 0;
}
