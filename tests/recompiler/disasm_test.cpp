// The instruction notes of the generated code read as binutils' objdump
// prints the same words (its simplified mnemonics, signed offsets, CR bit
// names); the words come from the assembler.
#include <gtest/gtest.h>

#include "src/recompiler/disasm.h"
#include "test_util.h"

namespace qvrc {
namespace {

// Checks disassemble against binutils by round trip: a list of assembly lines is assembled, linked
// and dumped by objdump, and the text objdump gives for each word must equal what disassemble
// returns for the same word and address. objdumpLines does the tool work and hands back two
// parallel results, the words and their normalised text. The test runs it once per list, since the
// two lists need different objdump modes, then checks two words that decode to nothing. Both sides
// depend on kAt: the linker places the code there, and the test derives each word's address from
// it, so branch targets agree.
constexpr u32 kAt = 0x80003100;

// objdump's text of each word of an assembled list linked at kAt, with the
// whitespace between mnemonic and operands made one space and symbol names
// dropped. options: objdump's -M, "" for its default (which names no paired
// single, and with 750cl every conditional branch gets a hint).
std::vector<std::string> objdumpLines(const std::vector<std::string>& src, const std::string& options,
                                      std::vector<u32>& words, std::string& log) {
    test::TempDir dir;
    // The label stands before the first instruction, so _start and the first list entry share the
    // address kAt. It is also the entry symbol that the link command names with -e.
    std::string text = "\t.text\n_start:\n";
    for (const std::string& l : src) text += "\t" + l + "\n";
    test::writeText(dir / "a.s", text);
    const std::string obj = dir / "a.o", elf = dir / "a.elf";
    std::string dump;
    // The three commands run in order and the chain stops at the first one that fails, as each
    // reads the file written by the one before. Linking matters because objdump prints branch
    // targets as absolute addresses: only with .text at kAt do they match what the test passes to
    // disassemble. The assembler and linker write to log, while the dump gets its own string
    // because it is parsed below. On failure the result is empty and words is left untouched. In
    // the path arguments, / binds tighter than +, so each path is built before it is appended.
    if (test::run("powerpc-linux-gnu-as -mregnames -m750cl -o " + obj + " " + dir / "a.s", &log) != 0 ||
        test::run(fmt("powerpc-linux-gnu-ld -Ttext=0x%08X -e _start -o ", kAt) + elf + " " + obj, &log) != 0 ||
        test::run("powerpc-linux-gnu-objdump -d " + (options.empty() ? "" : "-M" + options + " ") + elf, &dump) != 0)
        return {};
    std::vector<std::string> out;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);) {
        // "   c:\t38 63 ff ff \taddi    r3,r3,-1"
        const size_t tab1 = line.find('\t'), tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        // Keeps instruction lines only: they have an address ending in a colon, a tab, the bytes,
        // a second tab and the text. The file header and the "<_start>:" label line have no such
        // pair of tabs. A line without a colon is dropped as well, because npos compares greater
        // than tab1.
        if (tab2 == std::string::npos || line.find(':') > tab1) continue;
        u32 w = 0;
        std::istringstream bytes(line.substr(tab1 + 1, tab2 - tab1 - 1));
        // The bytes are printed in memory order, which is big-endian here, so each one shifts the
        // earlier ones up: 38 63 ff ff becomes 0x3863FFFF. The loop ends when no further hex
        // number can be read from the field.
        for (unsigned b; bytes >> std::hex >> b;) w = (w << 8) | b;
        std::string ins = line.substr(tab2 + 1);
        // Branch targets carry a symbol after the address, as in "80003108 <_start+0x8>". Cutting
        // from " <" to the end leaves the bare address.
        const size_t sym = ins.find(" <");
        if (sym != std::string::npos) ins.erase(sym);
        // objdump pads the mnemonic to a column, so "addi    r3,r3,-1" becomes "addi r3,r3,-1". An
        // instruction without operands, such as nop or blr, has no gap and stays as it is.
        const size_t gap = ins.find_first_of(" \t");
        if (gap != std::string::npos) ins = ins.substr(0, gap) + " " + ins.substr(ins.find_first_not_of(" \t", gap));
        // Both vectors grow together, so the same index names one instruction in each. words is
        // appended to and never cleared here, so the caller must pass it in empty.
        words.push_back(w);
        out.push_back(ins);
    }
    return out;
}

// The expected text is not written down in the test but comes from the installed objdump, so a new
// case needs only a new line in the list for the right mode.
TEST(Disassemble, ReadsAsObjdump) {
    if (!test::haveTool("powerpc-linux-gnu-as") || !test::haveTool("powerpc-linux-gnu-objdump"))
        GTEST_SKIP() << "binutils for powerpc missing";
    // Each entry must assemble to exactly one 4-byte word, .long entries included: the count check
    // and the address computed from the index both rely on it. Branches are written relative to
    // their own position, so inserting a line above them moves their printed targets, and the
    // expected text moves along with them.
    const std::vector<std::string> src = {
        // Immediates: li and lis signed, the logical forms unsigned, nop.
        "addi r3,r3,-1",
        "li r3,-5",
        "lis r9,-32768",
        "addis r3,r4,1",
        "ori r9,r9,0xf0f1",
        "nop",
        "xori r3,r3,1",
        "andi. r3,r4,255",
        "oris r3,r3,0x8000",
        "xoris r3,r3,1",
        "andis. r3,r3,1",
        "mulli r3,r4,-3",
        "subfic r3,r4,0",
        "addic r3,r3,-1",
        "addic. r3,r3,1",
        "twi 4,r3,0",
        "twi 24,r3,5",
        "twi 31,r3,0",
        "tw 4,r3,r4",
        "tw 31,r0,r0",
        // Compares: cr0 is left out.
        "cmpwi cr7,r3,-1",
        "cmpwi r3,0",
        "cmplwi cr7,r3,2",
        "cmplwi r3,65535",
        "cmpw cr7,r3,r4",
        "cmplw r3,r4",
        // Rotates and their simplified forms.
        "rlwinm r9,r9,2,0,29",
        "rlwinm r9,r9,30,2,31",
        "rlwinm r9,r9,0,24,31",
        "rlwinm r9,r9,0,0,27",
        "rlwinm r9,r9,5,0,31",
        "rlwinm r31,r4,29,30,31",
        "rlwinm. r3,r3,0,16,31",
        "rlwimi r3,r4,8,16,23",
        "rlwnm r3,r4,r5,0,31",
        "rlwnm r3,r4,r5,8,15",
        // Loads and stores.
        "lwz r0,20(r1)",
        "stwu r1,-112(r1)",
        "lbzu r3,1(r4)",
        "lha r3,-2(r4)",
        "sth r3,0(r4)",
        "lmw r29,8(r1)",
        "stmw r29,-12(r1)",
        "lfs f1,8(r3)",
        "lfdu f2,8(r3)",
        "stfs f1,4(r1)",
        "stfd f31,-8(r1)",
        "lwzx r7,r3,r7",
        "stwx r3,0,r4",
        "lbzx r3,r4,r5",
        "sthbrx r3,r4,r5",
        "lwbrx r3,0,r5",
        "lfsx f1,r3,r4",
        "stfdx f1,0,r4",
        "stfiwx f1,r3,r4",
        "lwarx r3,0,r4",
        "stwcx. r3,0,r4",
        // XO and X forms.
        "mr r22,r3",
        "or r3,r4,r5",
        "not r3,r4",
        "nor r3,r4,r5",
        "add r3,r4,r5",
        "add. r3,r4,r5",
        "addo r3,r4,r5",
        "subf r6,r9,r6",
        "subfc r3,r4,r5",
        "subfe. r3,r4,r5",
        "adde r3,r4,r5",
        "addze r3,r4",
        "addme r3,r4",
        "subfze r3,r4",
        "neg r3,r4",
        "nego. r3,r4",
        "mullw r3,r4,r5",
        "mulhw r3,r4,r5",
        "mulhwu r10,r7,r11",
        "divw r3,r4,r5",
        "divwu r3,r4,r5",
        "and r3,r4,r5",
        "andc r3,r4,r5",
        "xor r3,r4,r5",
        "eqv r3,r4,r5",
        "nand r3,r4,r5",
        "orc r3,r4,r5",
        "slw r3,r4,r5",
        "srw r3,r4,r5",
        "sraw r3,r4,r5",
        "srawi r3,r4,31",
        "cntlzw r3,r4",
        "extsb r3,r4",
        "extsh. r3,r4",
        // Special registers, the CR, caches.
        "mflr r0",
        "mtlr r0",
        "mtctr r9",
        "mfctr r3",
        "mfxer r3",
        "mtxer r3",
        "mfcr r3",
        "mtcrf 255,r3",
        "mtcrf 129,r3",
        "mfspr r3,268",
        "mfspr r3,1009",
        "mtspr 1017,r3",
        "mfspr r3,26",
        "mtspr 27,r3",
        "mfspr r3,22",
        "mtspr 22,r3",
        "mfspr r3,272",
        ".long 0x7c6c42e6",
        ".long 0x7c6d42e6",
        "mfmsr r3",
        "mtmsr r3",
        "mfsr r3,1",
        "mtsr 2,r3",
        "isync",
        "eieio",
        "dcbz 0,r3",
        "dcbf r3,r4",
        "dcbst 0,r4",
        "icbi 0,r4",
        "mcrxr cr2",
        "sc",
        "rfi",
        // Branches: targets are addresses.
        "b .+64",
        "bl .-8",
        "beq .+8",
        "bne cr7,.-16",
        "blt cr1,.+4",
        "bge .+12",
        "bgt cr7,.-4",
        "ble .+8",
        "bso cr2,.+8",
        "bns .+8",
        "bdnz .-12",
        "bdz .+8",
        "beql .+8",
        "blr",
        "bctr",
        "bctrl",
        "blrl",
        // CR logic.
        "mcrf cr5,cr0",
        "crxor 6,6,6",
        "creqv 6,6,6",
        "cror 2,1,2",
        "cror 2,1,1",
        "crand 0,1,2",
        "crnor 3,3,3",
        "crandc 28,29,30",
        "crnand 4,5,6",
        "crorc 9,9,30",
        // Floating point.
        "fadds f1,f2,f3",
        "fsubs f1,f2,f3",
        "fmuls f1,f2,f3",
        "fdivs f1,f2,f3",
        "fmadds f1,f2,f3,f4",
        "fnmsubs f1,f2,f3,f4",
        "fadd f1,f2,f3",
        "fmul. f1,f2,f3",
        "fmadd f1,f2,f3,f4",
        "fmsub f1,f2,f3,f4",
        "fnmadd f1,f2,f3,f4",
        "fcmpu cr7,f1,f2",
        "fcmpo cr0,f1,f2",
        "fmr f1,f2",
        "fneg f1,f2",
        "fabs f1,f2",
        "fnabs f1,f2",
        "frsp f1,f2",
        "fctiw f0,f1",
        "fctiwz f0,f1",
        "mffs f0",
        "mtfsf 255,f0",
        "mtfsb1 30",
        "mtfsb0 31",
        "mtfsfi 7,3",
        "mcrfs cr2,cr4",
        "fsel f1,f2,f3,f4",
        "fres f1,f2",
        "frsqrte f1,f2",
    };
    // Paired singles, which only the 750CL mode of objdump names, and the two
    // the default mode calls by later processors' names (hwsync, dcbtct).
    const std::vector<std::string> paired = {
        "sync",
        "dcbt r3,r4",
        "ps_add f1,f2,f3",
        "ps_sub f1,f2,f3",
        "ps_mul f1,f2,f3",
        "ps_div f1,f2,f3",
        "ps_madd f1,f2,f3,f4",
        "ps_msub f1,f2,f3,f4",
        "ps_nmadd f1,f2,f3,f4",
        "ps_nmsub f1,f2,f3,f4",
        "ps_sel f1,f2,f3,f4",
        "ps_res f1,f2",
        "ps_rsqrte f1,f2",
        "ps_sum0 f1,f2,f3,f4",
        "ps_sum1 f1,f2,f3,f4",
        "ps_muls0 f1,f2,f3",
        "ps_muls1 f1,f2,f3",
        "ps_madds0 f1,f2,f3,f4",
        "ps_madds1 f1,f2,f3,f4",
        "ps_cmpu0 cr1,f2,f3",
        "ps_cmpo1 cr7,f2,f3",
        "ps_neg f1,f2",
        "ps_mr f1,f2",
        "ps_nabs f1,f2",
        "ps_abs f1,f2",
        "ps_merge00 f1,f2,f3",
        "ps_merge01 f1,f2,f3",
        "ps_merge10 f1,f2,f3",
        "ps_merge11 f1,f2,f3",
        "dcbz_l r3,r4",
        "psq_l f1,8(r3),0,1",
        "psq_lu f1,-4(r3),1,7",
        "psq_st f1,-8(r1),1,0",
        "psq_stu f2,16(r1),0,3",
        "psq_lx f1,r3,r4,0,2",
        "psq_stx f1,0,r4,1,5",
        "psq_lux f1,r3,r4,1,1",
        "psq_stux f1,r3,r4,0,0",
    };
    // The pairs hold pointers, so the lists are not copied, and both pairs have the same type, as
    // the braced list requires.
    for (const auto& [list, options] : {std::pair{&src, ""}, std::pair{&paired, "750cl"}}) {
        std::vector<u32> words;
        std::string log;
        const std::vector<std::string> want = objdumpLines(*list, options, words, log);
        // Must stay an ASSERT: after a failed tool, want and words are empty, and the loop below
        // would index past their end. The message then shows the output of the assembler and
        // linker. A differing count also means that entries and words no longer line up.
        ASSERT_EQ(want.size(), list->size()) << log;
        // Entry i lies at kAt + 4 * i: entry 5 is at 0x80003114, and a "b .+8" there would have to
        // read "b 8000311c". The failure message gives the source line and the word, since the
        // expected text may be a simplified form of what was written.
        for (size_t i = 0; i < list->size(); i++)
            EXPECT_EQ(disassemble(words[i], kAt + u32(4 * i)), want[i]) << (*list)[i] << fmt(" (%08X)", words[i]);
    }
    // Words with no instruction.
    EXPECT_EQ(disassemble(0x00000000u, 0), ".long 0x0");
    // Here the primary opcode, 31, is a valid one, and it is the extended opcode, 1023, that names
    // no instruction. The fallback therefore has to work below the primary opcode too, and it
    // prints lowercase hex without padding, as the zero word's "0x0" shows.
    EXPECT_EQ(disassemble(0x7C0007FEu, 0), ".long 0x7c0007fe");
}

}  // namespace
}  // namespace qvrc
