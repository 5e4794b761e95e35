// Translation of one guest function into the lines of one C++ function body.
//
// Every guest instruction becomes one or two self-contained lines (temporaries
// inside their own braces), so a label, a goto or a patch switch may stand
// before any instruction. Instruction emitters append statement records
// (stmt.h) through E(): code, and the calls, returns, jumps and polls as parts
// of their own. They throw Unsupported for an encoding they do not translate;
// translate() turns that into a c.unimplemented line and counts the reason.
//
// The guest registers a function uses live in locals named as in the
// assembler (r3, f1, ps1 for paired-single slot 1, cr0, lr, ctr, and XER's
// ca, so, ov). The frame loads them from the context on entry; spill() writes
// back those the function changes and reload() reads them all again (two
// macros defined by the frame for this function only). Both
// stand only where code outside the function can see the context: around
// guest calls and the interrupt poll, before returns, tail calls and fatal
// paths (the site and poll parts of the records, nothing else).
// Memory accesses and polls take the local `mem` (GuestMem in recomp/ctx.h),
// which the frame declares when the body uses it.
//
// Split of the instruction set across source files:
//   func_emitter.cpp  translate, primitives, branches (opcodes 16, 18, 19)
//   insn.cpp          insn: dispatch and every other primary opcode
//   op31.cpp          op31: primary opcode 31
//   fp.cpp            fp:   primary opcodes 59 and 63
//   ps.cpp            ps:   primary opcode 4
// The immediate FP loads/stores (48-55) and psq_l/psq_st (56, 57, 60, 61) are
// insn's; the indexed FP and quantized forms under opcode 31 are op31's.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "src/recompiler/analysis.h"
#include "src/recompiler/branch_threading.h"
#include "src/recompiler/register_locals.h"
#include "src/recompiler/stmt.h"
#include "src/recompiler/value_facts.h"

namespace qvrc {

// Bit 0 is the most significant bit of the word, as in the PowerPC manuals.
// Field from bit start to bit end inclusive.
constexpr u32 bits(u32 w, u32 start, u32 end) {
    const u32 width = end - start + 1;
    const u32 m = width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u);
    return (w >> (31 - end)) & m;
}

// v read as an n-bit two's-complement number.
constexpr s32 sext(u32 v, u32 n) {
    const u32 m = n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1u);
    v &= m;
    if (n < 32 && (v & (1u << (n - 1)))) return s32(v | ~m);
    return s32(v);
}

// 26-bit branch displacement.
constexpr u32 sext26(u32 v) { return (v & 0x02000000u) ? (v | 0xFC000000u) : v; }

// Rotate mask from bit mb to bit me; wraps around when mb > me.
constexpr u32 mask(u32 mb, u32 me) {
    const u32 a = 0xFFFFFFFFu >> mb;
    const u32 b = 0xFFFFFFFFu << (31 - me);
    return mb <= me ? (a & b) : (a | b);
}

// Primary opcodes (bits 0-5) by their instruction's name; the extended
// opcodes of 19, 31, 59, 63 and 4 are decoded in their own files.
namespace op {
enum : u32 {
    kTwi = 3,
    kPs = 4,
    kMulli = 7,
    kSubfic = 8,
    kCmpli = 10,
    kCmpi = 11,
    kAddic = 12,
    kAddicRc = 13,
    kAddi = 14,
    kAddis = 15,
    kBc = 16,
    kSc = 17,
    kB = 18,
    kOp19 = 19,
    kRlwimi = 20,
    kRlwinm = 21,
    kRlwnm = 23,
    kOri = 24,
    kOris = 25,
    kXori = 26,
    kXoris = 27,
    kAndiRc = 28,
    kAndisRc = 29,
    kOp31 = 31,
    kLwz = 32,
    kLwzu = 33,
    kLbz = 34,
    kLbzu = 35,
    kStw = 36,
    kStwu = 37,
    kStb = 38,
    kStbu = 39,
    kLhz = 40,
    kLhzu = 41,
    kLha = 42,
    kLhau = 43,
    kSth = 44,
    kSthu = 45,
    kLmw = 46,
    kStmw = 47,
    kLfs = 48,
    kLfsu = 49,
    kLfd = 50,
    kLfdu = 51,
    kStfs = 52,
    kStfsu = 53,
    kStfd = 54,
    kStfdu = 55,
    kPsqL = 56,
    kPsqLu = 57,
    kOp59 = 59,
    kPsqSt = 60,
    kPsqStu = 61,
    kOp63 = 63,
};
// The rotates and the logical operations with an immediate (rlwimi up to
// andis.): their result goes to the register of bits 11-15 (rA), not rD.
constexpr bool setsRa(u32 primary) { return primary >= kRlwimi && primary <= kAndisRc && primary != 22; }
// Opcode 19's extended opcodes (bits 21-30).
enum : u32 {
    kMcrf = 0,
    kBclr = 16,
    kCrnor = 33,
    kRfi = 50,
    kCrandc = 129,
    kIsync = 150,
    kCrxor = 193,
    kCrnand = 225,
    kCrand = 257,
    kCreqv = 289,
    kCrorc = 417,
    kCror = 449,
    kBcctr = 528,
};
}  // namespace op

// Where b or bc at pc goes (its AA bit read); false for any other word.
constexpr bool branchTarget(u32 w, u32 pc, u32& target) {
    const u32 op = bits(w, 0, 5), base = (w & 2u) ? 0u : pc;
    if (op == op::kB) target = base + sext26(w & 0x03FFFFFCu);
    else if (op == op::kBc) target = base + u32(sext(w & 0xFFFCu, 16));
    else return false;
    return true;
}

// Thrown by an instruction emitter, before it emitted any line.
struct Unsupported {
    std::string what;  // "op%u", "op19 xo%u", "op31 xo%u", "fp op%u xo%u", "ps xo%u/%u"
};

class FuncEmitter {
public:
    FuncEmitter(Recompiler& rc, u32 addr, u32 size);

    // The frame (register locals, spill and reload) and the body lines,
    // without newlines, for the function on its own: every call and return
    // writes back and reloads all.
    std::vector<std::string> translate();
    // The steps of translate: the body's statement records (labels included,
    // every site in its full form, one poll per cycle: placePolls), and the
    // frame put around a body, printed.
    Body body();
    std::vector<std::string> finish(const Body& body, const LocalSet& used, const LocalSet& written);
    // Declarations, spill() and reload() for the locals the body lines use.
    static std::vector<std::string> frame(const LocalSet& used, const LocalSet& written);
    // The frame of a finished body: frame() and, when the body reaches guest
    // memory or polls, the function's copy of the memory globals first.
    static std::vector<std::string> frameOf(const Body& body, const LocalSet& used, const LocalSet& written);
    static constexpr const char* kEntrySpCode = "const u32 entry_sp = c.r[1];";
    // How many of translate()'s lines are the frame, and how many close it
    // after the body (the macros' #undef lines).
    size_t frameSize() const { return frameSize_; }
    static constexpr size_t kFrameEndLines = 2;

    // One instruction word at pc: emits lines or throws Unsupported.
    void insn(u32 w, u32 pc);

    // Primary opcode 31 (d, a, b: bits 6-10, 11-15, 16-20).
    void op31(u32 w, u32 d, u32 a, u32 b);
    // Primary opcodes 59 and 63 (op is the primary opcode). Implemented in fp.cpp.
    void fp(u32 w, u32 op, u32 d, u32 a, u32 b);
    // Primary opcode 4. Implemented in ps.cpp.
    void ps(u32 w, u32 d, u32 a, u32 b);

    // Emission primitives: a statement of the instruction being translated.
    void E(const Line& line);
    Stmt& emit(const Line& line);
    // The register locals as read; set() and update() (stmt.h) make targets
    // of them.
    static Code R(u32 n);          // "r%u"
    static Code F(u32 n);          // "f%u": FPR, paired-single slot 0
    static Code PS(u32 n);         // "ps%u": paired-single slot 1
    static Code CR(u32 n);         // "cr%u": CR field
    static Code ra0(u32 n);        // "0u" or R(n)
    static std::string h8(u32 v);  // "0x%08Xu"
    static Code rec(u32 n);        // "cr0 = cmpw(s32(r%u), 0, so);"
    void emitRec(u32 n);           // rec(n) as a line of its own, a compare
    static Code crBit(u32 bi);     // "crGet(cr%u, kEq)": CR bit bi as 0 or 1
    static Code crTest(u32 bi);    // "(cr%u & kEq)": CR bit bi as a condition
    // "fn(mem, ": the opening of a helper call on guest memory.
    static Code memCall(const std::string& fn);
    Code branchCond(u32 bo, u32 bi);  // may emit "ctr--;"
    Line targetCode(u32 target, bool link, const Code& cond = "true");

    // Shared forms: an lfs-style load of a single word into both slots, and
    // psq_l/psq_st with its effective address (update: the register that
    // takes the address, or "").
    // The address rA + d of a D-form access, "rA - 8u" for negative d; with
    // zeroIsZero rA = 0 reads as 0 and the address is absolute.
    static Code disp(u32 a, s32 d, bool zeroIsZero);
    // A load of size bytes at rA + rB (b >= 0) or rA + d, rA = 0 reading as
    // 0: "rd32(mem, r3 + 8u)", or the untested forms where the values known
    // here make the address plain (ValueFacts). dst: the loaded GPR (32 for none).
    Code load(u32 size, u32 a, int b, s32 d, u32 dst);
    // A store of size bytes of v at rA + d: "wr32(mem, r3 + 8u, r4);", or
    // through the host pointer of rA (see load) where it is near.
    Code store(u32 size, u32 a, s32 d, const Code& v);
    Code setSingleWord(u32 d, const Code& word);
    static Code fcmp(u32 crf, const Code& a, const Code& b);
    Code psq(bool load, u32 d, const Code& ea, u32 w, u32 i, const Code& update);

    // The points where the context must hold the registers: a call, a tail
    // call (leaves) and a return (leaves), for a call expression made by
    // callExpr or "c.call(reg)".
    Line tailCall(u32 target, const char* reg = nullptr) const;
    static Line ret();
    // reload(): every register read back, where code read and wrote the
    // context whole (an SPR access).
    static Line reloadAll();

    // Float shadows: an FPR that single-precision code both produces and
    // consumes in this function also lives in a float local ("f1s"), so that
    // chains of single arithmetic stay in float. The double local is always
    // the register's value; the shadow is trusted untested where it is fresh
    // (assigned after the register's last write, in the same straight run
    // of code) and elsewhere where its flag ("f1v") is set: every write of
    // the register sets or clears the flag.
    static std::string S(u32 n);  // "f%us"
    static std::string V(u32 n);  // "f%uv": whether the shadow holds the register's value
    static std::string P(u32 n);  // "f%up": whether it holds slot 1's value (a single's load or result)
    static constexpr const char* kShadowDeclaration = "[[maybe_unused]] float ";
    static constexpr u32 kFloatArguments = 0x1FEu;  // f1-f8
    bool shadowed(u32 n) const { return (shadowed_ >> n) & 1u; }
    bool fresh(u32 n) const { return (fresh_ >> n) & 1u; }
    // "double(f1s)" where the copy is fresh, else "f1": the value where a NaN's bits do not count.
    Code doubleOf(u32 r) const;
    // The word an stfs of s stores: "narrowSingle(f1)", or "bits32(f1s)".
    Code singleWord(u32 s) const;
    // The statement leaving the float `value` in d, both slots and the shadow.
    Code setSingleFloat(u32 d, const Code& value);
    // fadds, fsubs, fmuls, fdivs and the fused forms on shadowed operands;
    // false (nothing emitted) where the operands have no shadows.
    bool singleInFloat(u32 w, u32 d, u32 a, u32 b, u32 c);

private:
    void planShadows();             // shadowed_ for this function
    void noteShadows(size_t from);  // fresh_ after the instruction whose lines start at statement from
    void noteSingles(size_t from);  // singles_ after it (ps.cpp)
    bool isSingle(u32 slot, u32 n) const { return singlesOn_ && ((singles_ >> (slot * 32 + n)) & 1u); }
    bool isQuiet(u32 slot, u32 n) const { return isSingle(slot, n) && ((quiet_ >> (slot * 32 + n)) & 1u); }
    // Both slots of d made singles (quiet: by arithmetic).
    void madeSingle(u32 d, bool quiet);
    std::string shadowDeclaration() const;
    void branch(u32 w, u32 pc);    // opcodes 16 and 18
    bool branch19(u32 w, u32 pc);  // bclr/bcctr forms; false for other xo
    void translateWord(u32 w, u32 pc);
    void noteInsn(size_t before, u32 w, u32 pc);  // the note on the first line of w, emitted from before on
    // Small leaf functions (inlineCall) that a direct call takes the code of.
    bool inlinable(u32 target) const;
    bool inlineCall(u32 target);
    Body records();  // the body before poll placement
    Body bodyOnce();
    void findJoins();                                  // every instruction a label may stand before
    bool wordAt(u32 pc, u32& w) const;                 // an unpatched word of this function
    bool localJump(u32 w, u32 pc, u32& target) const;  // b or bc, not linking, to a word here
    u32 constantsBefore(u32 pc, const std::set<u32>& joins) const;
    std::optional<ThreadedJump> threadedJump(u32 target) const;  // with the facts here, if its end is a join
    Line threadedCompares(const ThreadedJump& t);
    void nearAccessesAhead(u32 a, u32& loads, u32& stores) const;
    std::string movedText(u32 a) const;         // ", 16": the moved argument of an access by h<a>, if any
    const Code* frameWord(u32 a, s32 d) const;  // the stored word a load at rA + d takes, if known
    // The h<a> pointer for an access of size bytes at rA + d, set here if
    // need be ("h9" or "h9 = nearp(mem, r9)"); empty where it does not serve.
    // A row (rowWord) pays the test by itself: shared says so.
    Code nearBase(u32 size, u32 a, s32 d, bool setsA, bool store, bool shared = false);
    std::string hostBaseDeclaration() const;  // the h<r> pointers of load()
    Line jump(u32 target);                    // goto, polled when it goes backward
    bool isInsnAddr(u32 a) const;             // an instruction of this function
    Code linkToNext();                        // a link branch to pc + 4: sets LR only
    // The word of an lfs at rA + d from a row of 16 bytes loaded at once
    // (near_rows.cpp), empty where no row serves; rowAhead: the lfs through
    // rA that follow in the row at offset row from h<a>, each with its word;
    // rowDeclaration: the q<n> rows of rowWord.
    Code rowWord(u32 a, s32 d);
    std::map<u32, u32> rowAhead(u32 a, s32 moved, s32 row) const;
    std::string rowDeclaration() const;
    // "q" when a store of size bytes at rA + d may be a pipe store (rA a pipe
    // base, the address in the pipe's 32 bytes when rA holds its page), else "".
    const char* pipeStore(u32 a, s32 d, u32 size) const;
    // A store of size bytes at rA + d, the value v, in a run of stores at
    // that address (pipeRunAhead) that shares one test of the pipe's direct
    // path; the pipe's own store through any register ends here, a pointer
    // loaded from memory too. Outside a run: the checked store (wr32q) for a
    // candidate (pipeStore), else nothing.
    Code pipeStoreLine(u32 size, u32 a, s32 d, const Code& v, bool candidate);
    // At a pipe store through rA + d: the stores through rA + d that follow
    // with nothing between them but register work and loads into other
    // registers (no label, branch, call, other store or patch switch), each
    // with its offset in the run; the run's bytes. Fewer than two: no run.
    void pipeRunAhead(u32 a, s32 d, u32 size);
    // A call (of target, or through reg) and after it the check that LR is
    // still ret, else to the landing.
    Line checkedCall(u32 target, const char* reg, u32 ret);
    Part site(Part::Kind kind, u32 target, const char* reg) const;
    void nonLocalLanding();  // the landing block of returnCheck

    Recompiler& rc_;
    u32 start_;
    u32 end_;
    const u32 ownStart_, ownEnd_;  // the function's own words (start_ and end_ move while a leaf is inlined)
    u32 pc_ = 0;
    size_t frameSize_ = 0;
    std::set<u32> labels_;
    std::set<u32> returnPoints_;  // return addresses of the calls made here
    std::vector<Stmt> stmts_;
    std::set<u32> joins_;
    ValueFacts facts_;
    // Registers this function sets to the write-gather pipe's page (lis rX,
    // 0xCC00 or 0xCC01): stores through them are pipe candidates, tested for
    // the pipe's address as they run (pipeBase).
    u32 pipeBases_ = 0;
    std::map<u32, u32> pipeRun_;  // the run's store words and their offsets in it
    u32 pipeRunBytes_ = 0;
    bool pipeRuns_ = false;  // the body has a run: it declares the run's cursor
    bool useFacts_ = true;
    bool patchedNow_ = false;  // translating a word that has patch switches
    // The line of the word just translated that is a conditional jump inside
    // the function ("if (cond) { poll goto L; }"): its poll's reload reaches
    // only the taken path, so the fall-through keeps the facts. npos if none.
    size_t sideExit_ = std::string::npos;
    u32 hostBases_ = 0;   // the GPRs whose h<r> pointer the body uses
    u32 frameTemps_ = 0;  // the FPRs whose fi<n> word an stfiwx into the frame stored
    // The frame's private double slots (privateSlots): an stfd or lfd of one
    // stores or reads the local sv<offset>, not guest bytes.
    std::map<u32, s32> privateSlots_;  // word -> slot
    // The frame's own words (privateWords): each access word reaching them,
    // with the offset of the fw<offset> local it reads or writes.
    std::map<u32, s32> privateWords_;
    u32 restored_ = 0;  // restoredFprs of the slots
    // The private slot an stfd or lfd of rA + d at pc_ reaches, or null.
    const s32* privateSlot(u32 a, s32 d) const;
    // The offset of the frame's own word that the present word reaches; null
    // if none.
    const s32* privateWord() const;
    u32 shadowed_ = 0;         // FPRs with a float shadow
    u32 fresh_ = 0;            // of those, the ones whose shadow holds the value here
    u32 madeFresh_ = 0;        // set by the instruction being emitted
    u32 keptCopy_ = 0;         // its shadow and flag copied by the instruction (fmr)
    u32 madeBoth_ = 0;         // set by the instruction in both slots (a single's load or result)
    bool noShadows_ = false;   // set when the plan missed a label
    bool inlinedNow_ = false;  // the word just translated is a call whose callee's code stands in its place
    std::string inlined_;      // that callee's name

    // The lfs words ahead that take their word from a row (rowWord): rA,
    // the q<row> it was loaded into, the word's place in it; the rows the
    // body uses.
    struct RowLane {
        u32 base, row, lane;
    };
    std::map<u32, RowLane> rowLanes_;
    u32 rows_ = 0;

    // FPR slots whose double holds a single here, in this straight run (bit n:
    // slot 0 of fn, bit 32 + n: slot 1); quiet_: of those, the ones arithmetic
    // made (no signalling NaN). made*: set by the instruction being emitted.
    u64 singles_ = 0, quiet_ = 0, madeSingles_ = 0, madeQuiet_ = 0;
    bool singlesOn_ = false;  // no patch switch in the function and the plan saw every label
    // A function with paired-single code follows its singles across labels:
    // the facts assumed at each join (all known at first) and the facts of
    // the ways into it seen while emitting, made again until the two agree.
    bool singleJoins_ = false;
    std::map<u32, std::pair<u64, u64>> assumedAt_, edgesAt_;
    void noteEdges(const Stmt& s);  // the gotos of a line just emitted (ps.cpp)
    void edgeInto(u32 at, u64 singles, u64 quiet);
    bool joinsAgree();       // assumedAt_ set from edgesAt_; true where it stood so already
    void planSingleJoins();  // singleJoins_ and the first assumptions
};

}  // namespace qvrc
