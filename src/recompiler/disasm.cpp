/*
 * Turns one 32-bit PowerPC instruction word into objdump-style text. Control enters at
 * disassemble, which switches on the six-bit primary opcode and either formats the word itself or
 * hands it to the helper for that opcode's group, where extended opcode fields pick the name. Each
 * helper extracts its own fields from the raw word and returns a finished string; nothing is kept
 * between calls, and the tables are constant. The pc is used just for the targets of relative
 * branches. A word that no case matches comes out as a .long directive, so its value still appears
 * in the output.
 */
#include "src/recompiler/disasm.h"

#include "src/recompiler/func_emitter.h"

namespace qvrc {

namespace {

// These one-letter helpers spell operands and are called throughout the formatters. Each returns a
// temporary string, so where fmt needs a %s argument the .c_str() is taken inside the call itself:
// the temporary lives until that full expression ends. Storing such a pointer in a variable first
// would leave it dangling.
std::string r(u32 n) { return fmt("r%u", n); }
std::string f(u32 n) { return fmt("f%u", n); }
std::string cr(u32 n) { return fmt("cr%u", n); }
// Takes the whole instruction word and masks out the low half itself, so callers pass w unshifted.
// A low half of 0xFFF8 prints as -8 here and as 65528 through ud.
std::string sd(u32 w) { return fmt("%d", sext(w & 0xFFFFu, 16)); }  // signed 16-bit immediate
std::string ud(u32 w) { return fmt("%u", w & 0xFFFFu); }            // unsigned 16-bit immediate
// The caller decides through fp whether field d names a float or a general register; the base a is
// a general register either way.
std::string dform(u32 d, u32 a, u32 w, bool fp) { return (fp ? f(d) : r(d)) + "," + sd(w) + "(" + r(a) + ")"; }
std::string longWord(u32 w) { return fmt(".long 0x%x", w); }

// The simplified trap condition of a TO field, or null.
const char* trapName(u32 to) {
    // TO is a set of five condition bits: 16 signed less, 8 signed greater, 4 equal, 2 unsigned
    // less, 1 unsigned greater. The names are sums of these, so 12 = 8 + 4 is "ge" and 5 = 4 + 1
    // is "lge". Combinations with no name, such as 3, give null, and the callers then print TO as
    // a number.
    switch (to) {
        case 1:
            return "lgt";
        case 2:
            return "llt";
        case 4:
            return "eq";
        case 5:
            return "lge";
        case 6:
            return "lle";
        case 8:
            return "gt";
        case 12:
            return "ge";
        case 16:
            return "lt";
        case 20:
            return "le";
        case 24:
            return "ne";
        case 31:
            return "u";
        default:
            return nullptr;
    }
}

// A CR bit as objdump names it: "eq" in cr0, "4*cr7+gt" elsewhere.
std::string crBitName(u32 bi) {
    static const char* names[] = {"lt", "gt", "eq", "so"};
    // The upper three bits of the index select the CR field and the lower two the bit in it: 30
    // gives field 7 and bit 2, so "4*cr7+eq".
    return bi < 4 ? std::string(names[bi]) : fmt("4*cr%u+%s", bi >> 2, names[bi & 3]);
}

// The simplified conditional mnemonic of BO and BI ("beq", "bdnz"), "" when
// there is none; the CR field operand ("cr7,") goes into field.
std::string condName(u32 bo, u32 bi, std::string& field) {
    // BI's low two bits index both tables, so their entries must stay in lt, gt, eq, so order,
    // with isClear holding the opposite of the entry at the same place: BO 12 with bit 2 is "beq",
    // BO 4 with bit 2 is "bne".
    static const char* isSet[] = {"lt", "gt", "eq", "so"};
    static const char* isClear[] = {"ge", "le", "ne", "ns"};
    // BO bit 16 means the CR bit is not tested, so the operand is left out for bdnz and bdz. It is
    // also left out for cr0, which the mnemonic implies. The trailing comma is part of the string;
    // branch relies on it and branch19 strips it.
    field = (bo & 16) == 0 && (bi >> 2) != 0 ? cr(bi >> 2) + "," : "";
    // The mask drops BO's lowest bit, the prediction hint, so 12 and 13 both yield "beq". The name
    // alone therefore loses the hint, and the callers test bo & 1 themselves before they use it.
    switch (bo & 0x1E) {
        case 20:
            return "";  // always: the caller names it
        case 12:
            return std::string("b") + isSet[bi & 3];
        case 4:
            return std::string("b") + isClear[bi & 3];
        case 16:
            return "bdnz";
        case 18:
            return "bdz";
        default:
            // Forms that both decrement CTR and test a CR bit land here. With BO 8 and BI 30 the
            // field was already set to "cr7,", so it is cleared to keep the empty name and the
            // empty operand together.
            field.clear();
            return {};
    }
}

// Handles the I-form b and the B-form bc. LK adds "l" and AA adds "a", in that order, giving "bl",
// "ba" or "bla". Targets are printed as bare hex without 0x, as objdump does.
std::string branch(u32 w, u32 pc) {
    const bool aa = (w & 2) != 0, lk = (w & 1) != 0;
    const std::string suffix = std::string(lk ? "l" : "") + (aa ? "a" : "");
    if (bits(w, 0, 5) == op::kB) {
        // The mask removes the opcode and the AA and LK bits, leaving a byte displacement that is
        // already a multiple of four. For 0x4BFFFFFC at pc 0x80003000 it sign-extends to -4, and
        // the unsigned addition wraps to 80002ffc.
        const u32 li = sext26(w & 0x03FFFFFCu);
        return "b" + suffix + fmt(" %x", aa ? li : pc + li);
    }
    const u32 bo = bits(w, 6, 10), bi = bits(w, 11, 15);
    // The low two bits are AA and LK, not displacement, so they are masked off before the sign
    // extension. As an example, 0x409E0008 at pc 0x100 has BO 4, BI 30 and displacement 8, and
    // prints as "bne cr7,108".
    const u32 bd = u32(sext(w & 0xFFFCu, 16));
    const u32 target = aa ? bd : pc + bd;
    std::string field;
    const std::string name = condName(bo, bi, field);
    // Both bits set means that neither CTR nor a CR bit is consulted, so the branch is
    // unconditional whatever BI holds. This test has to come before the name is checked, because
    // condName returns an empty name for BO 20.
    if ((bo & 0x14) == 0x14) return "b" + suffix + fmt(" %x", target);
    // A set hint bit forces the numeric form even when a mnemonic exists, since the short name has
    // no place to show it: BO 13 prints as "bc 13,..." and not as "beq".
    if (name.empty() || (bo & 1)) return "bc" + suffix + fmt(" %u,%s,%x", bo, crBitName(bi).c_str(), target);
    return name + suffix + " " + field + fmt("%x", target);
}

// Branches to LR or CTR share this path because they carry no displacement and so need no pc. An
// unconditional one becomes "blr", "bctr" or the same with "l" for LK; a conditional one puts the
// register between condition and link letter, as in "beqlrl".
std::string branch19(u32 w) {
    const u32 xo = bits(w, 21, 30), bo = bits(w, 6, 10), bi = bits(w, 11, 15);
    const bool lk = (w & 1) != 0;
    const char* to = xo == op::kBclr ? "lr" : "ctr";
    if ((bo & 0x14) == 0x14) return std::string("b") + to + (lk ? "l" : "");
    std::string field;
    const std::string name = condName(bo, bi, field);
    // Besides the cases branch also prints raw, a bcctr whose BO asks for a CTR decrement stays
    // numeric: that form is invalid in the architecture, since CTR is the target, and a name such
    // as "bdnzctr" would make it look ordinary.
    if (name.empty() || (bo & 1) || (xo == op::kBcctr && (bo & 4) == 0))
        return fmt("bc%s%s %u,%s", to, lk ? "l" : "", bo, crBitName(bi).c_str());
    // The CR field is the sole operand here, so the comma condName appended must go: "cr7,"
    // becomes "beqlr cr7". The emptiness check also guards pop_back, which is undefined on an
    // empty string.
    if (!field.empty()) field.pop_back();
    return name + to + (lk ? "l" : "") + (field.empty() ? "" : " " + field);
}

std::string op19(u32 w) {
    const u32 xo = bits(w, 21, 30);
    if (xo == op::kBclr || xo == op::kBcctr) return branch19(w);
    const u32 d = bits(w, 6, 10), a = bits(w, 11, 15), b = bits(w, 16, 20);
    // Built for all the three-operand CR logic operations before the switch; the cases that use a
    // shorter alias or take other operands ignore it.
    const std::string three = " " + crBitName(d) + "," + crBitName(a) + "," + crBitName(b);
    switch (xo) {
        case op::kMcrf:
            // mcrf moves whole fields. Their three-bit numbers sit at the top of the five-bit
            // operand slots, hence the shift by two.
            return "mcrf " + cr(d >> 2) + "," + cr(a >> 2);
        case op::kIsync:
            return "isync";
        case op::kRfi:
            return "rfi";
        case op::kCrxor:
            // A bit xored with itself is always 0, and its equivalence with itself in the next
            // case is always 1. The crclr and crset aliases have one operand, so they are used
            // just when all three bits are the same; otherwise the source would vanish from the
            // text.
            return a == d && b == d ? "crclr " + crBitName(d) : "crxor" + three;
        case op::kCreqv:
            return a == d && b == d ? "crset " + crBitName(d) : "creqv" + three;
        case op::kCror:
            // Or-ing a bit with itself copies it, and nor-ing it with itself inverts it, so equal
            // sources are enough for the two-operand aliases whatever the destination is.
            return a == b ? "crmove " + crBitName(d) + "," + crBitName(a) : "cror" + three;
        case op::kCrnor:
            return a == b ? "crnot " + crBitName(d) + "," + crBitName(a) : "crnor" + three;
        case op::kCrand:
            return "crand" + three;
        case op::kCrandc:
            return "crandc" + three;
        case op::kCrnand:
            return "crnand" + three;
        case op::kCrorc:
            return "crorc" + three;
        default:
            return longWord(w);
    }
}

// Picks the shift or mask alias that describes the rotate and its mask mb..me, and falls back to
// the full form. The destination rA is printed first although rS comes first in the word.
std::string rlwinm(u32 w) {
    const u32 s = bits(w, 6, 10), a = bits(w, 11, 15), sh = bits(w, 16, 20), mb = bits(w, 21, 25), me = bits(w, 26, 30);
    const std::string dot = (w & 1) ? "." : "";
    const std::string ra = " " + r(a) + "," + r(s) + ",";
    // Tested first because a full mask with shift 0 would also satisfy the clrlwi test further
    // down and print as "clrlwi" with 0.
    if (mb == 0 && me == 31) return "rotlwi" + dot + ra + fmt("%u", sh);
    // A left shift is a rotate whose mask drops the wrapped low bits: sh 4, mb 0, me 27 prints as
    // "slwi" with 4. A right shift by 4 is a left rotate by 28 with mask 4..31, so the next test
    // prints mb as the amount.
    if (mb == 0 && sh != 0 && me == 31 - sh) return "slwi" + dot + ra + fmt("%u", sh);
    if (me == 31 && sh != 0 && mb == 32 - sh) return "srwi" + dot + ra + fmt("%u", mb);
    if (sh == 0 && me == 31) return "clrlwi" + dot + ra + fmt("%u", mb);
    // With no rotate and a mask starting at bit 0, the low 31 - me bits are cleared: me 27 gives
    // "clrrwi" with 4.
    if (sh == 0 && mb == 0) return "clrrwi" + dot + ra + fmt("%u", 31 - me);
    return "rlwinm" + dot + ra + fmt("%u,%u,%u", sh, mb, me);
}

// Opcode 31 by extended opcode (bits 21-30): the X-form names, and the
// XO-form arithmetic by its 9-bit code (OE adds "o").
std::string op31(u32 w) {
    const u32 d = bits(w, 6, 10), a = bits(w, 11, 15), b = bits(w, 16, 20), xo = bits(w, 21, 30);
    const std::string dot = (w & 1) ? "." : "";
    const std::string dab = " " + r(d) + "," + r(a) + "," + r(b);
    const std::string asb = " " + r(a) + "," + r(d) + "," + r(b);            // logic and shifts: rA, rS, rB
    // In indexed addressing an rA field of 0 stands for the value zero, not for register r0, so it
    // is printed as a plain 0. The float form below and the cache operations do the same.
    const std::string x = " " + r(d) + "," + (a ? r(a) : "0") + "," + r(b);  // indexed memory
    const std::string fx = " " + f(d) + "," + (a ? r(a) : "0") + "," + r(b);
    switch (xo) {
        case 0:
        case 32: {
            const char* name = xo ? "cmplw" : "cmpw";
            // The compare's CR field is the top three bits of the d slot, and cr0 is left
            // implicit, as in the immediate compares.
            return fmt("%s %s%s,%s", name, (d >> 2) ? (cr(d >> 2) + ",").c_str() : "", r(a).c_str(), r(b).c_str());
        }
        case 4: {
            if (d == 31 && a == 0 && b == 0) return "trap";
            const char* to = trapName(d);
            return to ? fmt("tw%s %s,%s", to, r(a).c_str(), r(b).c_str())
                      : fmt("tw %u,%s,%s", d, r(a).c_str(), r(b).c_str());
        }
        case 444:
            // A register or-ed with itself is a move, and nor-ed with itself is a complement. The
            // d slot holds rS for logic operations, so comparing it with b compares the two
            // sources.
            return d == b ? "mr" + dot + " " + r(a) + "," + r(d) : "or" + dot + asb;
        case 124:
            return d == b ? "not" + dot + " " + r(a) + "," + r(d) : "nor" + dot + asb;
        case 28:
            return "and" + dot + asb;
        case 60:
            return "andc" + dot + asb;
        case 316:
            return "xor" + dot + asb;
        case 412:
            return "orc" + dot + asb;
        case 476:
            return "nand" + dot + asb;
        case 284:
            return "eqv" + dot + asb;
        case 24:
            return "slw" + dot + asb;
        case 536:
            return "srw" + dot + asb;
        case 792:
            return "sraw" + dot + asb;
        case 824:
            // For this shift the b slot holds the shift amount itself, so it is printed as a
            // number and not as a register.
            return "srawi" + dot + " " + r(a) + "," + r(d) + fmt(",%u", b);
        case 26:
            return "cntlzw" + dot + " " + r(a) + "," + r(d);
        case 954:
            return "extsb" + dot + " " + r(a) + "," + r(d);
        case 922:
            return "extsh" + dot + " " + r(a) + "," + r(d);
        case 23:
            return "lwzx" + x;
        case 55:
            return "lwzux" + x;
        case 87:
            return "lbzx" + x;
        case 119:
            return "lbzux" + x;
        case 279:
            return "lhzx" + x;
        case 311:
            return "lhzux" + x;
        case 343:
            return "lhax" + x;
        case 375:
            return "lhaux" + x;
        case 534:
            return "lwbrx" + x;
        case 790:
            return "lhbrx" + x;
        case 151:
            return "stwx" + x;
        case 183:
            return "stwux" + x;
        case 215:
            return "stbx" + x;
        case 247:
            return "stbux" + x;
        case 407:
            return "sthx" + x;
        case 439:
            return "sthux" + x;
        case 662:
            return "stwbrx" + x;
        case 918:
            return "sthbrx" + x;
        case 20:
            return "lwarx" + x;
        case 150:
            return "stwcx." + x;
        case 535:
            return "lfsx" + fx;
        case 567:
            return "lfsux" + fx;
        case 599:
            return "lfdx" + fx;
        case 631:
            return "lfdux" + fx;
        case 663:
            return "stfsx" + fx;
        case 695:
            return "stfsux" + fx;
        case 727:
            return "stfdx" + fx;
        case 759:
            return "stfdux" + fx;
        case 983:
            return "stfiwx" + fx;
        case 339:
        case 467: {
            // The two five-bit halves of the SPR number are stored swapped in the instruction, so
            // the b slot is the high half. SPR 912 is encoded as a = 16, b = 28, since 28 * 32 +
            // 16 = 912.
            const u32 spr = (b << 5) | a;
            const bool from = xo == 339;
            const char* named = spr == 8    ? "lr"
                                : spr == 9  ? "ctr"
                                : spr == 1  ? "xer"
                                : spr == 22 ? "dec"
                                : spr == 26 ? "srr0"
                                : spr == 27 ? "srr1"
                                            : nullptr;
            // These names serve both directions, with the general register as the one printed
            // operand. The numbered forms below instead keep the destination first: "mfgqr r3,1"
            // but "mtgqr 1,r3". Writes to SPRs 272 to 275 and other unnamed numbers reach the
            // generic form at the end.
            if (named) return fmt(from ? "mf%s %s" : "mt%s %s", named, r(d).c_str());
            if (from && (spr == 268 || spr == 269)) return (spr == 268 ? "mftb " : "mftbu ") + r(d);
            if (from && spr >= 272 && spr <= 275) return fmt("mfsprg %s,%u", r(d).c_str(), spr - 272);
            if (spr >= 912 && spr <= 919)
                return from ? fmt("mfgqr %s,%u", r(d).c_str(), spr - 912) : fmt("mtgqr %u,%s", spr - 912, r(d).c_str());
            return from ? fmt("mfspr %s,%u", r(d).c_str(), spr) : fmt("mtspr %u,%s", spr, r(d).c_str());
        }
        case 371: {
            const u32 tbr = (b << 5) | a;
            return tbr == 268 ? "mftb " + r(d) : tbr == 269 ? "mftbu " + r(d) : fmt("mftb %s,%u", r(d).c_str(), tbr);
        }
        case 19:
            return "mfcr " + r(d);
        case 144: {
            // The mask has one bit for each of the eight CR fields, so 0xFF writes the whole
            // register and takes the short name.
            const u32 crm = bits(w, 12, 19);
            return crm == 0xFF ? "mtcr " + r(d) : fmt("mtcrf %u,%s", crm, r(d).c_str());
        }
        case 595:
            return fmt("mfsr %s,%u", r(d).c_str(), a & 15);
        case 210:
            return fmt("mtsr %u,%s", a & 15, r(d).c_str());
        case 659:
            return "mfsrin " + r(d) + "," + r(b);
        case 242:
            return "mtsrin " + r(d) + "," + r(b);
        case 83:
            return "mfmsr " + r(d);
        case 146:
            return "mtmsr " + r(d);
        case 512:
            return "mcrxr " + cr(d >> 2);
        case 598:
            return "sync";
        case 854:
            return "eieio";
        case 1014:
            return fmt("dcbz %s,%s", a ? r(a).c_str() : "0", r(b).c_str());
        case 86:
        case 54:
        case 470:
        case 278:
        case 246:
        case 982: {
            // All six cache operations take the same base and index operands and differ just in
            // name. The final arm of this chain serves 982, so a new case label needs its own arm
            // or it will print as "icbi".
            const char* name = xo == 86    ? "dcbf"
                               : xo == 54  ? "dcbst"
                               : xo == 470 ? "dcbi"
                               : xo == 278 ? "dcbt"
                               : xo == 246 ? "dcbtst"
                                           : "icbi";
            return fmt("%s %s,%s", name, a ? r(a).c_str() : "0", r(b).c_str());
        }
        default:
            // Leaves the ten-bit switch so that the arithmetic below can match on nine bits. A
            // code listed above never gets there.
            break;
    }
    // XO forms: bit 21 is OE.
    const std::string o = (w & 0x400) ? "o" : "";
    // The one-source operations leave the rB slot out of the text.
    const std::string da = " " + r(d) + "," + r(a);
    // Masking off the top bit lets one case serve both overflow variants: add is 266 and addo is
    // 778 = 512 + 266, and the 512 shows up as the "o" suffix computed above.
    switch (xo & 0x1FF) {
        case 266:
            return "add" + o + dot + dab;
        case 40:
            return "subf" + o + dot + dab;
        case 10:
            return "addc" + o + dot + dab;
        case 8:
            return "subfc" + o + dot + dab;
        case 138:
            return "adde" + o + dot + dab;
        case 136:
            return "subfe" + o + dot + dab;
        case 202:
            return "addze" + o + dot + da;
        case 200:
            return "subfze" + o + dot + da;
        case 234:
            return "addme" + o + dot + da;
        case 232:
            return "subfme" + o + dot + da;
        case 104:
            return "neg" + o + dot + da;
        case 235:
            return "mullw" + o + dot + dab;
        case 75:
            return "mulhw" + dot + dab;
        case 11:
            return "mulhwu" + dot + dab;
        case 491:
            return "divw" + o + dot + dab;
        case 459:
            return "divwu" + o + dot + dab;
        default:
            return longWord(w);
    }
}

// Serves opcode 59 (single precision, "s" suffix) and opcode 63. The arithmetic forms use a
// five-bit code because their third source occupies bits 21-25; the remaining forms use all ten
// bits.
std::string fpOp(u32 w, u32 opcode) {
    const u32 d = bits(w, 6, 10), a = bits(w, 11, 15), b = bits(w, 16, 20), c = bits(w, 21, 25);
    const u32 xo5 = bits(w, 26, 30), xo10 = bits(w, 21, 30);
    const std::string dot = (w & 1) ? "." : "";
    const std::string s = opcode == 59 ? "s" : "";
    const std::string dab = " " + f(d) + "," + f(a) + "," + f(b);
    const std::string dac = " " + f(d) + "," + f(a) + "," + f(c);
    const std::string dacb = " " + f(d) + "," + f(a) + "," + f(c) + "," + f(b);
    const std::string db = " " + f(d) + "," + f(b);
    // Matching five bits first is sound because the codes here are 18 and above, while the ten-bit
    // codes handled below have low five bits of at most 15. A new entry in either switch has to
    // keep the two sets apart.
    switch (xo5) {
        case 21:
            return "fadd" + s + dot + dab;
        case 20:
            return "fsub" + s + dot + dab;
        case 25:
            // The multiplier is in the c slot, not b, so multiplies print a and c. The fused forms
            // print a, c, b, which is assembler order and not the order of the slots in the word.
            return "fmul" + s + dot + dac;
        case 18:
            return "fdiv" + s + dot + dab;
        case 29:
            return "fmadd" + s + dot + dacb;
        case 28:
            return "fmsub" + s + dot + dacb;
        case 31:
            return "fnmadd" + s + dot + dacb;
        case 30:
            return "fnmsub" + s + dot + dacb;
        case 23:
            return "fsel" + dot + dacb;
        case 24:
            return opcode == 59 ? "fres" + dot + db : longWord(w);
        case 26:
            return "frsqrte" + dot + db;
        case 22:
            return "fsqrt" + s + dot + db;
        default:
            break;
    }
    // The ten-bit codes below are double-precision opcode 63 forms, so an unmatched opcode 59 word
    // ends here.
    if (opcode != 63) return longWord(w);
    switch (xo10) {
        case 0:
            return fmt("fcmpu %s,%s,%s", cr(d >> 2).c_str(), f(a).c_str(), f(b).c_str());
        case 32:
            return fmt("fcmpo %s,%s,%s", cr(d >> 2).c_str(), f(a).c_str(), f(b).c_str());
        case 72:
            return "fmr" + dot + db;
        case 40:
            return "fneg" + dot + db;
        case 264:
            return "fabs" + dot + db;
        case 136:
            return "fnabs" + dot + db;
        case 12:
            return "frsp" + dot + db;
        case 14:
            return "fctiw" + dot + db;
        case 15:
            return "fctiwz" + dot + db;
        case 583:
            return "mffs" + dot + " " + f(d);
        case 711:
            // The operand is the eight-bit mask of FPSCR fields to write, taken from bits 7-14
            // across the usual d and a slots.
            return fmt("mtfsf%s %u,%s", dot.c_str(), bits(w, 7, 14), f(b).c_str());
        case 38:
            return fmt("mtfsb1%s %u", dot.c_str(), d);
        case 70:
            return fmt("mtfsb0%s %u", dot.c_str(), d);
        case 134:
            // The FPSCR field number is the top three bits of the d slot and the immediate is the
            // top four bits of the b slot, hence the two different shifts.
            return fmt("mtfsfi%s %u,%u", dot.c_str(), d >> 2, b >> 1);
        case 64:
            return fmt("mcrfs %s,%s", cr(d >> 2).c_str(), cr(a >> 2).c_str());
        default:
            return longWord(w);
    }
}

// The quantized loads and stores have a displacement of just 12 bits, so dform and its 16-bit
// immediate cannot be used: 0xFF8 is -8. Bit 16 is the W flag, which selects one value instead of
// a pair, and bits 17-19 number the GQR that gives type and scale.
std::string psq(u32 w, const char* name) {
    return fmt("%s %s,%d(%s),%u,%u", name, f(bits(w, 6, 10)).c_str(), sext(w & 0xFFFu, 12), r(bits(w, 11, 15)).c_str(),
               bits(w, 16, 16), bits(w, 17, 19));
}

// Opcode 4: the paired-single arithmetic, moves and merges, the indexed
// quantized forms and dcbz_l.
std::string pairedOp(u32 w) {
    const u32 d = bits(w, 6, 10), a = bits(w, 11, 15), b = bits(w, 16, 20), c = bits(w, 21, 25);
    const std::string dot = (w & 1) ? "." : "";
    const std::string dab = " " + f(d) + "," + f(a) + "," + f(b);
    const std::string dac = " " + f(d) + "," + f(a) + "," + f(c);
    const std::string dacb = " " + f(d) + "," + f(a) + "," + f(c) + "," + f(b);
    const std::string db = " " + f(d) + "," + f(b);
    // Three switches match ever wider codes: six bits for the indexed quantized forms, five for
    // arithmetic, ten for the rest. The sets do not overlap in their low five bits, so an
    // arithmetic word whose c register fills the upper bits cannot be mistaken for another form.
    switch (bits(w, 25, 30)) {
        case 6:
        case 7:
        case 38:
        case 39: {
            static const char* names[] = {"psq_lx", "psq_stx", "psq_lux", "psq_stux"};
            const u32 k = bits(w, 25, 30);
            // The low bit of the code tells store from load and 38 or more means update, so 6, 7,
            // 38 and 39 map to table entries 0, 1, 2 and 3. W and the GQR number sit at bits 21
            // and 22-24 here, not where psq reads them.
            return fmt("%s %s,%s,%s,%u,%u", names[(k & 1) | (k >= 38 ? 2 : 0)], f(d).c_str(), r(a).c_str(),
                       r(b).c_str(), bits(w, 21, 21), bits(w, 22, 24));
        }
        default:
            break;
    }
    switch (bits(w, 26, 30)) {
        case 21:
            return "ps_add" + dot + dab;
        case 20:
            return "ps_sub" + dot + dab;
        case 25:
            return "ps_mul" + dot + dac;
        case 18:
            return "ps_div" + dot + dab;
        case 29:
            return "ps_madd" + dot + dacb;
        case 28:
            return "ps_msub" + dot + dacb;
        case 31:
            return "ps_nmadd" + dot + dacb;
        case 30:
            return "ps_nmsub" + dot + dacb;
        case 23:
            return "ps_sel" + dot + dacb;
        case 24:
            return "ps_res" + dot + db;
        case 26:
            return "ps_rsqrte" + dot + db;
        case 10:
            return "ps_sum0" + dot + dacb;
        case 11:
            return "ps_sum1" + dot + dacb;
        case 12:
            return "ps_muls0" + dot + dac;
        case 13:
            return "ps_muls1" + dot + dac;
        case 14:
            return "ps_madds0" + dot + dacb;
        case 15:
            return "ps_madds1" + dot + dacb;
        default:
            break;
    }
    const std::string crab = " " + cr(d >> 2) + "," + f(a) + "," + f(b);
    switch (bits(w, 21, 30)) {
        case 0:
            return "ps_cmpu0" + crab;
        case 32:
            return "ps_cmpo0" + crab;
        case 64:
            return "ps_cmpu1" + crab;
        case 96:
            return "ps_cmpo1" + crab;
        case 40:
            return "ps_neg" + dot + db;
        case 72:
            return "ps_mr" + dot + db;
        case 136:
            return "ps_nabs" + dot + db;
        case 264:
            return "ps_abs" + dot + db;
        case 528:
            return "ps_merge00" + dot + dab;
        case 560:
            return "ps_merge01" + dot + dab;
        case 592:
            return "ps_merge10" + dot + dab;
        case 624:
            return "ps_merge11" + dot + dab;
        case 1014:
            return fmt("dcbz_l %s,%s", a ? r(a).c_str() : "0", r(b).c_str());
        default:
            return longWord(w);
    }
}

}  // namespace

// The word must already be in host order. For relative branches pc has to be the guest address of
// this very word, as the printed target is computed from it; other instructions ignore it.
std::string disassemble(u32 w, u32 pc) {
    const u32 opcode = bits(w, 0, 5), d = bits(w, 6, 10), a = bits(w, 11, 15);
    switch (opcode) {
        case op::kTwi: {
            const char* to = trapName(d);
            return to ? fmt("tw%si %s,%s", to, r(a).c_str(), sd(w).c_str())
                      : fmt("twi %u,%s,%s", d, r(a).c_str(), sd(w).c_str());
        }
        case op::kMulli:
            return "mulli " + r(d) + "," + r(a) + "," + sd(w);
        case op::kSubfic:
            return "subfic " + r(d) + "," + r(a) + "," + sd(w);
        case op::kCmpli:
        case op::kCmpi: {
            const std::string field = (d >> 2) ? cr(d >> 2) + "," : "";
            if (d & 1) return longWord(w);  // the 64-bit form
            return (opcode == op::kCmpi ? "cmpwi " : "cmplwi ") + field + r(a) + "," +
                   (opcode == op::kCmpi ? sd(w) : ud(w));
        }
        case op::kAddic:
        case op::kAddicRc:
            return (opcode == op::kAddic ? "addic " : "addic. ") + r(d) + "," + r(a) + "," + sd(w);
        case op::kAddi:
            // An rA field of 0 means the value zero in addi and addis, so these load a constant
            // and take the li and lis names. The lis immediate is printed signed: 0x3C608000 gives
            // "lis r3,-32768".
            return a == 0 ? "li " + r(d) + "," + sd(w) : "addi " + r(d) + "," + r(a) + "," + sd(w);
        case op::kAddis:
            return a == 0 ? "lis " + r(d) + "," + sd(w) : "addis " + r(d) + "," + r(a) + "," + sd(w);
        case op::kBc:
        case op::kB:
            return branch(w, pc);
        case op::kSc:
            return "sc";
        case op::kOp19:
            return op19(w);
        case op::kRlwinm:
            return rlwinm(w);
        case op::kRlwimi:
            return fmt("rlwimi%s %s,%s,%u,%u,%u", (w & 1) ? "." : "", r(a).c_str(), r(d).c_str(), bits(w, 16, 20),
                       bits(w, 21, 25), bits(w, 26, 30));
        case op::kRlwnm: {
            const u32 mb = bits(w, 21, 25), me = bits(w, 26, 30);
            // A mask of 0..31 keeps every bit, which makes this a plain rotate by register; the
            // mask operands are then dropped along with the longer name.
            const std::string head = std::string(mb == 0 && me == 31 ? "rotlw" : "rlwnm") + ((w & 1) ? "." : "") + " " +
                                     r(a) + "," + r(d) + "," + r(bits(w, 16, 20));
            return mb == 0 && me == 31 ? head : head + fmt(",%u,%u", mb, me);
        }
        case op::kOri:
            // Only the exact word with both registers r0 and immediate 0 is called nop; an ori of
            // another register with 0 onto itself is printed in full. Logical immediates are
            // zero-extended by the processor, so these cases use ud.
            return w == 0x60000000u ? "nop" : "ori " + r(a) + "," + r(d) + "," + ud(w);
        case op::kOris:
            return "oris " + r(a) + "," + r(d) + "," + ud(w);
        case op::kXori:
            return "xori " + r(a) + "," + r(d) + "," + ud(w);
        case op::kXoris:
            return "xoris " + r(a) + "," + r(d) + "," + ud(w);
        case op::kAndiRc:
            return "andi. " + r(a) + "," + r(d) + "," + ud(w);
        case op::kAndisRc:
            return "andis. " + r(a) + "," + r(d) + "," + ud(w);
        case op::kOp31:
            return op31(w);
        case op::kOp59:
        case op::kOp63:
            return fpOp(w, opcode);
        case op::kPs:
            return pairedOp(w);
        case op::kPsqL:
            return psq(w, "psq_l");
        case op::kPsqLu:
            return psq(w, "psq_lu");
        case op::kPsqSt:
            return psq(w, "psq_st");
        case op::kPsqStu:
            return psq(w, "psq_stu");
        default:
            break;
    }
    // Indexed by opcode minus kLwz, so the entries must follow the opcode order without gaps up to
    // kStfdu. Everything from kLfs on names a float register, which is what the last argument to
    // dform selects.
    static const char* kDForms[] = {"lwz", "lwzu", "lbz", "lbzu", "stw",  "stwu",  "stb",  "stbu",
                                    "lhz", "lhzu", "lha", "lhau", "sth",  "sthu",  "lmw",  "stmw",
                                    "lfs", "lfsu", "lfd", "lfdu", "stfs", "stfsu", "stfd", "stfdu"};
    if (opcode >= op::kLwz && opcode <= op::kStfdu)
        return std::string(kDForms[opcode - op::kLwz]) + " " + dform(d, a, w, opcode >= op::kLfs);
    return longWord(w);
}

}  // namespace qvrc
