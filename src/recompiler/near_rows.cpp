// Float loads of one row: where a run loads three or four words of one 16
// bytes near a base register by lfs (a matrix row), the first of them loads
// the 16 bytes at once into a local (nearRow, byte order reversed per word
// in a vector register) and each takes its word from it (nearLane). Between
// the first and the last the run has nothing but register work and other
// lfs through the same base, which does not change: no store, call, branch,
// label, patch switch or other access can change the bytes or the pointer
// meanwhile. Where the base's neighbourhood is not plain (h<a> null), each
// load reads its own word in its place, as a lone load does.
#include "src/recompiler/func_emitter.h"

#include "src/recomp/ctx.h"
#include "src/recompiler/word_use.h"

namespace qvrc {

namespace {
constexpr u32 kRowBytes = 16;
constexpr u32 kRowScan = 48;  // words looked at ahead
}  // namespace

std::map<u32, u32> FuncEmitter::rowAhead(u32 a, s32 moved, s32 row) const {
    std::map<u32, u32> lanes;
    for (u32 pc = pc_ + 4, n = 0; pc < end_ && pc > pc_ && n < kRowScan; pc += 4, n++) {
        if (joins_.count(pc) || rc_.patches.count(pc)) break;
        const u32 w = rc_.dol.word(pc);
        if (bits(w, 0, 5) == op::kLfs && bits(w, 11, 15) == a) {
            const s32 at = moved + sext(w & 0xFFFF, 16);
            if (at >= row && at < row + s32(kRowBytes) && at % 4 == 0) lanes.emplace(pc, u32(at - row) / 4);
            continue;
        }
        const WordUse u = useOf(w);
        if (!u.plain || u.mem.kind != Access::kNone || u.mem.block || ((u.gprWrites >> a) & 1u)) break;
    }
    return lanes;
}

Code FuncEmitter::rowWord(u32 a, s32 d) {
    if (!useFacts_ || patchedNow_ || a == 0) return Code();
    if (auto in = rowLanes_.find(pc_); in != rowLanes_.end()) {
        const RowLane lane = in->second;
        rowLanes_.erase(in);
        if (lane.base == a && facts_.host(a))
            return memCall("nearLane") + fmt("q%u, h%u, %u, ", lane.row, a, lane.lane) + R(a) + fmt(", %d)", d);
    }
    const s32 moved = facts_.host(a) ? facts_.moved(a) : 0;
    const s32 at = moved + d;
    const s32 row = at >= 0 ? at / 16 * 16 : -((-at + 15) / 16 * 16);
    if (at % 4 != 0 || row < -s32(recomp::kNear) || row + s32(kRowBytes) > s32(recomp::kNear)) return Code();
    const std::map<u32, u32> ahead = rowAhead(a, moved, row);
    if (ahead.size() < 2) return Code();
    const Code hp = nearBase(4, a, d, false, false, true);
    if (hp.empty()) return Code();
    const u32 n = rows_++;
    for (const auto& [pc, lane] : ahead) rowLanes_[pc] = RowLane{a, n, lane};
    return "(" + fmt("q%u = ", n) + memCall("nearRow") + "(" + hp + ")" + fmt(", %d), ", row) + memCall("nearLane") +
           fmt("q%u, h%u, %u, ", n, a, u32(at - row) / 4) + R(a) + fmt(", %d))", d);
}

std::string FuncEmitter::rowDeclaration() const {
    std::string s;
    for (u32 n = 0; n < rows_; n++) s += (s.empty() ? "[[maybe_unused]] NearWords " : ", ") + fmt("q%u{}", n);
    return s.empty() ? s : s + ";";
}

}  // namespace qvrc
