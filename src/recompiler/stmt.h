// The statement record: what the function translator emits for each line of a
// C++ body, in parts that the passes after it decide, and what each part does
// to the guest registers. Liveness, poll placement, summaries and register
// locals work on these records; printing the C++ is the last step (print).
//
// A line is a sequence of parts: code, the points where the context must hold
// the registers (a call, a tail call, a return), jumps to the body's labels
// (with the interrupt poll before them or not), a poll on its own, and the
// reload of every register where code reads the context whole. The emitter
// records for each line its kind, whether it may go on with the next line, and
// for each piece of code what it reads and writes (Code: the effect is made
// with the piece). The passes record their decisions beside: which
// registers a site or a poll writes back and reloads, what an edge into or out
// of a loop kept in the context carries, the bits a compare keeps.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "src/recompiler/dol.h"
#include "src/recompiler/frame_op.h"
#include "src/recompiler/register_locals.h"

namespace qvrc {

// What a piece of generated code does to the register locals: the locals it
// names and how (read, stored to, updated), the CR bits it tests, and the
// flags below.
struct Effect {
    LineLocals locals;
    u32 crRead = 0;        // CR bits read: field n's at bit 4n (kSo bit 0 up to kLt bit 3)
    bool control = false;  // holds a branch or a condition: its writes may not happen
    bool sync = false;     // reads or writes the context whole (an SPR access, a fatal path)
    bool context = false;  // hands the context to code outside (a call, spill(), reload())
    bool mem = false;      // reaches guest memory through the function's `mem`

    Effect& operator|=(const Effect& o);
};

// A piece of generated code and its effect, made together. A local enters a
// piece only as a token that says how the code uses it (read, stored with a
// plain "=", updated; a CR field's one bit tested), and a piece that branches,
// uses the context or reaches guest memory carries that flag from where it is
// made. Joining pieces joins their effects: nothing is read back from the
// text. Plain text (the conversions from strings) names no local.
class Code {
public:
    enum Use : u8 { kRead, kStore, kUpdate };
    enum Flag : u8 { kControl = 1, kSync = 2, kContext = 4, kMem = 8 };

    Code() = default;
    Code(std::string text) : text_(std::move(text)) {}  // NOLINT: plain text reads as code
    Code(const char* text) : text_(text) {}             // NOLINT
    Code(std::string text, u8 flags);
    // Local i by its name, used as said.
    static Code local(int i, Use use = kRead);
    // Text that names local i, used as said, and no other.
    static Code naming(std::string text, int i, Use use);
    // The test of one CR bit: "(cr5 & kGt)" as a condition, "crGet(cr5, kGt)"
    // as 0 or 1 (bit: the CR bit number, field * 4 + LT 0 ... SO 3).
    static Code crBitTest(u32 bit, bool asValue);

    // The same text, each local it names used as said (its flags kept).
    Code as(Use how) const;

    const std::string& text() const { return text_; }
    const Effect& effect() const { return fx_; }
    bool empty() const { return text_.empty(); }

    Code& operator+=(const Code& o);
    friend Code operator+(Code a, const Code& b) { return a += b; }

private:
    std::string text_;
    Effect fx_;
};

// The local named (r3, f1, cr0, ctr, ca, ...) as a token used as said.
Code use(const char* name, Code::Use how = Code::kRead);
// The same locals, used otherwise: the target of a plain "=" (set), of a
// compound assignment or ++/-- (update). ref names its locals only as reads.
Code set(const Code& ref);
Code update(const Code& ref);

// Registers handed to the context (back) and taken from it (load); a CR field
// written back keeps only its bits in crKeep (field n's at bit 4n).
struct Transfer {
    LocalSet back, load;
    u32 crKeep = ~0u;
    // The FPRs whose context words a poll puts back after service_irq, so
    // that the context keeps the values they came with and the returns need
    // not write them (private_slots.h, keepRestoredOut).
    u32 putBack = 0;
    bool any() const { return back.any() || load.any(); }
};

// A label: an instruction's address, or the landing of a non-local return;
// the labels of a loop's cold copy (cold_loops.h) carry their kind above the
// address.
using Label = s64;
constexpr Label kLandingLabel = -1;
constexpr Label kColdLabel = Label(1) << 32;  // + the address: the label's place in the cold copy
constexpr Label kExitLabel = Label(2) << 32;  // + the address: where a cold copy leaves its loop
// The index of a part's or statement's Transfer in its Body; kNone for none.
constexpr u32 kNone = ~0u;
struct Part {
    enum Kind : u8 {
        kCode,       // text
        kCall,       // spill, call, reload
        kTail,       // spill, call, return
        kRet,        // spill, return
        kGoto,       // to a label, with the poll before it where polled
        kPoll,       // the poll, on the way to the next line
        kReloadAll,  // reload(): the context read back whole
    };
    enum Callee : u8 { kDirect, kRegister, kAddress };
    Kind kind = kCode;
    Callee callee = kAddress;  // sites: f_XXXXXXXX(c), c.call(reg), c.call(address)
    bool checked = false;      // kCall: the LR check follows
    bool polled = false;       // kGoto
    bool decided = false;      // sites and polls: the sets below, not spill() and reload()
    bool spillWhole = false;   // decided sites: spill() and reload() stand for the sets
    bool reloadWhole = false;
    u32 target = 0;        // kDirect sites: the callee's address
    Label label = 0;       // kGoto
    std::string text;      // kCode: the code; sites: the call expression
    Effect fx;             // what text does, as its pieces were made
    u32 transfer = kNone;  // decided sites: spill (back) and reload (load); decided polls: the poll's
    u32 edge = kNone;      // kGoto: on the edge, reloads leaving a loop, write-backs entering one
    // A decided poll of a loop with a cold copy (cold_loops.h): the label in
    // the copy where it goes should service_irq come back with a float
    // copy's register changed; 0 for none.
    Label cold = 0;
};

struct Stmt {
    enum Kind : u8 {
        kCode,     // an instruction's line, or code of the body's own
        kLabel,    // label: "L_%08X:;"
        kEntrySp,  // the entry's copy of r1 for the landing
        kLanding,  // the landing of a non-local return
    };
    Kind kind = kCode;
    bool falls = true;        // may go on with the next line
    bool first = false;       // the first line of an instruction: carries its note
    bool noteOnly = false;    // the instruction has no code here: the note with its reason
    s16 compare = -1;         // a compare alone: its CR field, which keepBits narrows
    u8 keepBits = 0xF;        // of a compare's field, the bits read after it
    u32 pc = 0;               // the instruction it comes from; 0 for the body's own lines
    u32 at = 0;               // the note's address where it is not pc's: an inlined leaf's instruction
    u32 stale = 0;            // float copies whose flags are cleared in front
    u32 stalePair = 0;        // float copies whose both-slot flags are cleared in front
    Label label = 0;          // kLabel
    u32 enter = kNone;        // written back in front of the line (a loop at the entry)
    u32 after = kNone;        // on the way to the next line (into or out of a kept loop)
    std::vector<Part> parts;  // in print order
    std::string insn;         // first lines: the instruction as objdump prints it
    FrameOp frame;            // the instruction's frame effect (frameOpOf), on each of its lines
    // A comment after the code, for a line without note; for a note-only
    // line the reason (shown unless it repeats the instruction).
    std::string comment;
    // The code's effect, the call expressions' included, with the flags of
    // its parts (a goto is control, a whole reload sync): set by record().
    Effect fx;

    // Sets fx from the parts, once they are complete.
    void record();
    const Effect& effect() const { return fx; }
    // A statement may follow the line on the same line.
    bool canAppend() const;
};

struct Body {
    std::vector<Stmt> stmts;
    std::vector<Transfer> transfers;  // the decisions the parts and statements index
    bool patched = false;             // has patch switches: the nested blocks are not followed
    u32 shadows = 0;                  // FPRs with float copies, whose flags each reload clears
    u32 restored = 0;                 // FPRs whose returns find them as they came (private_slots.h)

    // The transfer at slot, made (empty) where there is none yet.
    Transfer& decide(u32& slot);
    const Transfer& transfer(u32 slot) const;
};

// The locals a body names (used) and those it stores to (written), its
// decided sites, polls and edges included.
void bodyLocals(const Body& body, LocalSet& used, LocalSet& written);
// Whether the body reaches guest memory or polls.
bool usesMem(const Body& body);

// The C++ of each statement, without newlines.
std::string print(const Stmt& s, const Body& body);
std::vector<std::string> print(const Body& body);

// Parts of a line as the emitter builds it: code text and parts, joined in
// order (adjacent code becomes one part). `leaves`, set by the code that
// finishes a line, marks one after which control never goes on with the next
// line; joining keeps the left side's.
class Line {
public:
    Line() = default;
    Line(Code code);                                         // NOLINT: code reads as a line
    Line(std::string code) : Line(Code(std::move(code))) {}  // NOLINT
    Line(const char* code) : Line(Code(code)) {}             // NOLINT
    Line& operator+=(const Line& o);
    Line& operator+=(Part p);
    friend Line operator+(Line a, const Line& b) { return a += b; }
    friend Line operator+(const Code& a, const Line& b) { return Line(a) += b; }
    friend Line operator+(const std::string& a, const Line& b) { return Line(a) += b; }
    friend Line operator+(const char* a, const Line& b) { return Line(a) += b; }
    std::vector<Part> parts;
    bool leaves = false;
};

Part codePart(Code code);
Part sitePart(Part::Kind kind, Code call, Part::Callee callee, u32 target = 0);
Part gotoPart(Label label, bool polled);

}  // namespace qvrc
