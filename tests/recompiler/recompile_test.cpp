// The recompile entry: the 34 files, their shape, the summary and the errors.
#include <gtest/gtest.h>

#include <algorithm>

#include "ppc_encode.h"
#include "src/recompiler/recompiler.h"
#include "test_util.h"
#include "tests/support/result.h"

namespace qvrc {
namespace {

using namespace enc;

// Start of the code section in each image here; the tests place their functions at offsets from
// it.
constexpr u32 F = 0x80003100;

// Three functions: main (calls helper), helper, and an HLE stub.
Input smallInput() {
    // Six words, two per function: main is a call to F + 8 and a return, helper is li r3,1 and a
    // return, and OSInit is two returns. Several tests below depend on this layout and on the code
    // ending at 0x80003118.
    Input in;
    in.version = "GQVE01";
    in.dol = test::makeDol({{F, {b(F, F + 8, true), kBlr, addi(3, 0, 1), kBlr, kBlr, kBlr}}});
    in.symbols = test::symLine("main", F, 8) + test::symLine("helper", F + 8, 8) + test::symLine("OSInit", F + 16, 8);
    // The split covers exactly the eight bytes of OSInit, the one function the summary counts as
    // HLE.
    in.splits = "Sections:\nos/OSInit.c:\n\t.text       start:0x80003110 end:0x80003118\n";
    return in;
}

// The result refers into out, which must outlive it. For an unknown name it refers to a static
// empty string, since a reference to a local one would dangle.
const std::string& file(const Output& out, const std::string& name) {
    for (const auto& f : out.files)
        if (f.name == name) return f.text;
    static const std::string none;
    return none;
}

// For inputs that must be refused: the Output is dropped and the failure's message is returned for
// comparison.
std::string recompileError(const Input& in) {
    Output out;
    return test_support::failureOf(recompile(in, out));
}

TEST(Recompile, FileNamesAndShape) {
    Input in = smallInput();
    // Both names are hooked, yet only helper gets an _orig twin below: OSInit is a stub with no
    // translated body to keep.
    in.hooks = "helper\nOSInit\n";
    Output out;
    ASSERT_TRUE(test_support::ok(recompile(in, out)));
    // An ASSERT, since the fixed indexes and the loop to 34 further down need this many files: 32
    // chunks plus funcs.h and func_table.cpp.
    ASSERT_EQ(out.files.size(), 34u);
    std::vector<std::string> names;
    for (const auto& f : out.files) names.push_back(f.name);
    EXPECT_EQ(names, outputFileNames());
    EXPECT_EQ(names[1], "funcs_000.cpp");
    EXPECT_EQ(names[32], "funcs_031.cpp");
    EXPECT_EQ(out.functions, 3u);
    EXPECT_EQ(out.summary,
              "recomp GQVE01: 3 functions (1 HLE) -> 32 files; 0 jump tables, 0 address-taken interior entries");

    EXPECT_EQ(file(out, "funcs.h"),
              "#pragma once\n"
              "// Generated from the user's main.dol by the QV recompiler. Do not commit.\n"
              "#define QV_GAME_MODULE 1\n"
              "#include \"recomp/ctx.h\"\n"
              "namespace recomp {\n"
              "void f_80003100(Ctx& c);\n"
              "void f_80003108(Ctx& c);\n"
              "void f_80003110(Ctx& c);\n"
              "void f_80003108_orig(Ctx& c);\n"
              "}\n");
    // The chunks are joined because which one holds a function depends on the balancing, which
    // this test does not fix.
    std::string all;
    for (int i = 0; i < 32; i++) all += file(out, chunkName(i));
    // A hooked function becomes a wrapper that looks its hook up once, through a static local, and
    // otherwise runs the translated body under the _orig name. That body touches only r3, so spill
    // and reload carry only r3, and both macros are undefined again before the next function can
    // define its own.
    EXPECT_NE(all.find("// helper\n"
                       "void f_80003108(Ctx& c) {\n"
                       "    c.enter(0x80003108u);\n"
                       "    static const HleFn hook = hleLookup(\"helper\");\n"
                       "    if (hook) { hook(c); return; }\n"
                       "    f_80003108_orig(c);\n"
                       "}\n"
                       "void f_80003108_orig(Ctx& c) {\n"
                       "    [[maybe_unused]] u32 r3 = c.r[3];\n"
                       "#define spill() do { c.r[3] = r3; } while (0)\n"
                       "#define reload() do { r3 = c.r[3]; } while (0)\n"
                       "    r3 = 1u;  // 80003108  li r3,1\n"
                       "    spill(); return;  // 8000310C  blr\n"
                       "#undef spill\n"
                       "#undef reload\n"
                       "}\n"),
              std::string::npos);
    // The stub has no body to fall back on, so a failed lookup goes to hleMissing with the name
    // and address.
    EXPECT_NE(all.find("// OSInit\n"
                       "void f_80003110(Ctx& c) {\n"
                       "    c.enter(0x80003110u);\n"
                       "    static const HleFn s = hleLookup(\"OSInit\");\n"
                       "    if (s) { s(c); } else { hleMissing(\"OSInit\", 0x80003110u, c); }\n"
                       "}\n"),
              std::string::npos);
    // Registers are spilled before the call and reloaded after it because the callee works on the
    // Ctx, not on the caller's locals. lr is then checked against the return address, F + 4; a
    // different value means control should not resume here, and the code leaves through
    // L_nonlocal.
    EXPECT_NE(all.find("    lr = 0x80003104u;  // 80003100  bl 80003108\n"
                       "    spill(); f_80003108(c); reload(); if (lr != 0x80003104u) goto L_nonlocal;\n"
                       "L_80003104:;\n    spill(); return;  // 80003104  blr\n"),
              std::string::npos);
    // kFuncTable points at helper's wrapper, so calls through the table still reach the hook,
    // while kOrigTable gives the body. The counts in kGameModule must match the tables: 3, 3 and
    // 1.
    EXPECT_EQ(file(out, "func_table.cpp"),
              "// Generated from the user's main.dol by the QV recompiler. Do not commit.\n"
              "#include \"funcs.h\"\n"
              "#include \"recomp/module_abi.h\"\n"
              "namespace recomp {\n"
              "extern const FuncEntry kFuncTable[] = {\n"
              "    {0x80003100u, &f_80003100},\n"
              "    {0x80003108u, &f_80003108},\n"
              "    {0x80003110u, &f_80003110},\n"
              "};\n"
              "extern const SymEntry kSymTable[] = {\n"
              "    {\"main\", 0x80003100u},\n"
              "    {\"helper\", 0x80003108u},\n"
              "    {\"OSInit\", 0x80003110u},\n"
              "};\n"
              "extern const FuncEntry kOrigTable[] = {\n"
              "    {0x80003108u, &f_80003108_orig},\n"
              "};\n"
              "extern const GameModule kGameModule = {\n"
              "    kModuleAbiVersion, \"GQVE01\",\n"
              "    kFuncTable, 3u, kSymTable, 3u, kOrigTable, 1u, &g_irqFlag,\n"
              "};\n"
              "}\n");

    // Same input, byte-identical output.
    Output again;
    ASSERT_TRUE(test_support::ok(recompile(in, again)));
    // Compared file by file, so output that depends on anything but the input, such as an
    // unordered container's order, would show up here.
    for (size_t i = 0; i < 34; i++) EXPECT_EQ(out.files[i].text, again.files[i].text);
}

TEST(Recompile, NoHooksPlaceholderAndEmptyChunks) {
    Output out;
    ASSERT_TRUE(test_support::ok(recompile(smallInput(), out)));
    const std::string& table = file(out, "func_table.cpp");
    // C++ has no zero-length arrays, so an empty table holds one null row. The count of 0 checked
    // next keeps that row from being taken for an entry.
    EXPECT_NE(table.find("extern const FuncEntry kOrigTable[] = {\n    {0, nullptr},\n};\n"), std::string::npos);
    EXPECT_NE(table.find("kOrigTable, 0u,"), std::string::npos);
    EXPECT_EQ(file(out, "funcs.h").find("_orig"), std::string::npos);
    int empty = 0;
    const std::string head =
        "// Generated from the user's main.dol by the QV recompiler. Do not commit.\n#include \"funcs.h\"\n"
        "namespace recomp {\n}\n";
    for (int i = 0; i < 32; i++) empty += file(out, chunkName(i)) == head;
    // Three functions land in three different chunks, which leaves 32 - 3 = 29 files with nothing
    // but the header and an empty namespace.
    EXPECT_EQ(empty, 29);
}

TEST(Recompile, ChunksBalanceByWeight) {
    // 64 equal functions: two per chunk.
    Input in;
    in.version = "GQVE01";
    // 256 words, each group of four being three nops and a return, so function i covers the 16
    // bytes from F + 16 * i and all weigh the same.
    std::vector<u32> words(64 * 4, kNop);
    for (size_t i = 3; i < words.size(); i += 4) words[i] = kBlr;
    in.dol = test::makeDol({{F, words}});
    for (u32 i = 0; i < 64; i++) in.symbols += test::symLine("fn" + std::to_string(i), F + 16 * i, 16);
    Output out;
    ASSERT_TRUE(test_support::ok(recompile(in, out)));
    for (int i = 0; i < 32; i++) {
        const std::string& t = file(out, chunkName(i));
        size_t n = 0;
        // With no hooks or stubs, each function contributes one c.enter( call, so counting them
        // counts the functions in the chunk.
        for (size_t p = t.find("c.enter("); p != std::string::npos; p = t.find("c.enter(", p + 1)) n++;
        EXPECT_EQ(n, 2u) << chunkName(i);
    }
}

TEST(Recompile, SummaryCountsUntranslated) {
    Input in;
    in.version = "GQVE01";
    // 0x7C602028 has primary opcode 31 and sub-opcode 20, and appears twice; 1u << 26 has primary
    // opcode 1. Words that cannot be translated do not fail the run: they are counted by kind, and
    // op1 is listed first although it comes last in the code.
    in.dol = test::makeDol({{F, {0x7C602028, 0x7C602028, 1u << 26, kBlr}}});
    in.symbols = test::symLine("f", F, 16);
    Output out;
    ASSERT_TRUE(test_support::ok(recompile(in, out)));
    EXPECT_EQ(out.summary,
              "recomp GQVE01: 1 functions (0 HLE) -> 32 files; 0 jump tables, 0 address-taken interior entries\n"
              "  unsupported op1: 1\n"
              "  unsupported op31 xo20: 2");
}

TEST(Recompile, Errors) {
    Input in = smallInput();
    // The comment line is skipped, and both symbols are parsed and counted but yield no function:
    // one lies outside the image and the other has size 0.
    in.symbols = "# a comment\n" + test::symLine("outside", 0x90000000, 8) + test::symLine("empty", F, 0);
    EXPECT_EQ(recompileError(in), "no functions in the symbol map (" + std::to_string(in.symbols.size()) +
                                      " bytes, 2 symbols, 1 DOL sections)");

    // A line not understood may be a function or a table the module would
    // lack without a word: the map is refused, with the lines.
    in = smallInput();
    // The first and last lines are bad, the last for its size digits. Each line ends in a newline,
    // so the number of newlines is the last line's number.
    in.symbols = "junk\n" + in.symbols + "b = .text:0x80003104; // type:function size:0xZZ\n";
    EXPECT_EQ(recompileError(in), "symbol map: 2 lines not understood (lines 1, " +
                                      std::to_string(std::count(in.symbols.begin(), in.symbols.end(), '\n')) +
                                      "); correct or remove them");

    // Jump tables of no whole 4-byte entry would leave their switches without
    // targets: refused by line.
    in = smallInput();
    const size_t before = static_cast<size_t>(std::count(in.symbols.begin(), in.symbols.end(), '\n'));
    // Sizes 0 and 3 hold no whole number of entries and are refused, while 4 is exactly one entry
    // and passes. Hence the first and third added lines are reported, not the second.
    in.symbols += test::symLine("jumptable_a", F, 0, "object", "data") +
                  test::symLine("jumptable_b", F, 4, "object", "data") +
                  test::symLine("jumptable_c", F, 3, "object", "data");
    EXPECT_EQ(recompileError(in), "symbol map: 2 jump tables of no whole number of 4-byte entries (lines " +
                                      std::to_string(before + 1) + ", " + std::to_string(before + 3) + ")");

    in = smallInput();
    // A name with no region tag, or tagged us, must exist in this build; PalOnly, tagged pal, is
    // not asked for. The missing names come out sorted, not in file order.
    in.hooks = "helper\nNotThere\nAlsoMissing us\nPalOnly pal\n";
    EXPECT_EQ(recompileError(in),
              "hooks.txt names functions the GQVE01 build does not have (AlsoMissing, NotThere): "
              "re-run tools/recomp/gen_version_map.py");

    in = smallInput();
    in.version = "GQVP01";
    in.versionMap = "80003100 main -\n";
    // UsOnlyName is tagged pal as well, so the GQVP01 build must have it whatever its name says.
    in.hooks = "helper us pal\nUsOnlyName us pal\n";
    EXPECT_EQ(recompileError(in),
              "hooks.txt names functions the GQVP01 build does not have (UsOnlyName): "
              "re-run tools/recomp/gen_version_map.py");

    in = smallInput();
    // OSInit starts at 0x80003110 and is 8 bytes long, so 0x80003118 is the first address past it:
    // a function's end is exclusive.
    in.hooks = "patch 1 80003118 60000000\n";
    EXPECT_EQ(recompileError(in), "hooks.txt patch at 80003118 is outside every GQVE01 function");

    // Patch switch ids index 64 runtime bytes.
    in.hooks = "patch 64 80003108 60000000\n";
    EXPECT_EQ(recompileError(in), "hooks.txt patch at 80003108 has switch id 64; ids must be below 64");
    // 63 is the highest id accepted. The address is helper's first instruction, so this patch
    // passes the range check too.
    in.hooks = "patch 63 80003108 60000000\n";
    Output out;
    EXPECT_TRUE(test_support::ok(recompile(in, out)));

    in = smallInput();
    // 0x80 bytes is less than the 0x100-byte DOL header, so the section table cannot be read in
    // full.
    in.dol.resize(0x80);
    EXPECT_EQ(recompileError(in), "main.dol is too small");

    // A function that runs past its section reads outside the image.
    in = smallInput();
    // The function starts at the last word of the section and claims 16 bytes. The error names the
    // first address that cannot be read, 0x80003118, not the function's start.
    in.symbols += test::symLine("long", F + 0x14, 0x10);
    EXPECT_EQ(recompileError(in), "address 80003118 is outside main.dol");
}

TEST(Recompile, NamesCannotBreakTheGeneratedSource) {
    Input in = smallInput();
    // A raw quote would end a string literal early, and a backslash at the end of a // comment
    // would join the next line to it, hiding the function's definition.
    in.symbols =
        test::symLine("we\"ird\\", F, 8) + test::symLine("back\\", F + 8, 8) + test::symLine("OSInit", F + 16, 8);
    in.hooks = "back\\\n";
    Output out;
    ASSERT_TRUE(test_support::ok(recompile(in, out)));
    std::string all;
    for (const auto& f : out.files) all += f.text;
    // Quote and backslash become three-digit octal escapes, \042 and \134. An octal escape ends
    // after three digits, so letters or digits that follow in the name, like the "ird" here,
    // cannot be drawn into it. The comment, the symbol table and the hook lookup use the same
    // form.
    EXPECT_NE(all.find("// we\\042ird\\134\n"), std::string::npos);
    EXPECT_NE(all.find("{\"we\\042ird\\134\", 0x80003100u},"), std::string::npos);
    EXPECT_NE(all.find("hleLookup(\"back\\134\")"), std::string::npos);
    EXPECT_EQ(all.find("\"we\"ird"), std::string::npos);
}

}  // namespace
}  // namespace qvrc
