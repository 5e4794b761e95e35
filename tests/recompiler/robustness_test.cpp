// Damaged inputs end in a clear error or a valid result, never in a crash.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "ppc_encode.h"
#include "src/recompiler/dol.h"
#include "src/recompiler/recompiler.h"
#include "test_util.h"

// Declared at global scope with C linkage, so the name links to the same entry point a libFuzzer
// driver calls.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace qvrc {
namespace {

// Each round copies one valid title, damages the copy and recompiles it; a crash ends the run,
// while a rejection only has to carry a message.
TEST(Robustness, MutatedInputs) {
    using namespace enc;
    constexpr u32 F = 0x80003100;
    Input base;
    base.version = "GQVE01";
    base.dol = test::makeDol(
        {{F,
          {b(F, F + 8, true), kBctr, bc(16, 0, F + 8, F), kBlr, lis(3, 0x8000), addi(3, 3, 0x3104), 0x7C602028, kBlr}}},
        {{0x80100000, {F + 4, F + 12, 0x80003108}}});
    base.symbols = test::symLine("a", F, 16) + test::symLine("b", F + 16, 16) +
                   test::symLine("jumptable_80100000", 0x80100000, 12, "object", "data") +
                   "l = .text:0x80003108; // type:label\n";
    // The split covers exactly function b, from F + 16 to F + 32.
    base.splits = "os/OSInit.c:\n\t.text start:0x80003110 end:0x80003120\n";
    base.hooks = "a\npatch 3 80003104 60000000\n";

    // A fixed seed repeats the same damage on every run, so a failing iteration can be reproduced.
    std::mt19937 rng(12345);
    // Characters the text formats use, so many edits get past the first token.
    const std::string alphabet = " \t\n\r:;.=/0123456789abcdefxX_-\"\\patchusl";
    int ok = 0, failed = 0;
    for (int iter = 0; iter < 3000; iter++) {
        Input in = base;
        const int kind = iter % 3;
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; e++) {
            if (kind == 0) {  // header and code bytes
                // Kind 0 falls on multiples of 3, which alternate odd and even: iteration 3 hits
                // the first 0x100 bytes, the DOL header, and iteration 6 any byte.
                const size_t at = rng() % (iter % 2 ? 0x100 : in.dol.size());
                in.dol[at] = u8(rng());
            } else {
                // The choice is made per edit, so one input can have both hooks and splits
                // damaged.
                std::string& t = kind == 1 ? in.symbols : (rng() % 2 ? in.hooks : in.splits);
                if (t.empty()) t = "x";
                t[rng() % t.size()] = alphabet[rng() % alphabet.size()];
            }
        }
        // The remainder is below the old size, so this always shortens the image, possibly to
        // nothing.
        if (iter % 97 == 0) in.dol.resize(rng() % in.dol.size());
        Output out;
        if (const support::Result<> r = recompile(in, out)) {
            EXPECT_EQ(out.files.size(), 34u);
            ok++;
        } else {
            EXPECT_FALSE(r.error().empty());
            failed++;
        }
    }
    // Both roads are taken.
    EXPECT_GT(ok, 100);
    EXPECT_GT(failed, 100);
}

// The fuzz entry over the same title: a few hundred mutations of its packed
// form, then the inputs of a libFuzzer corpus when QVRC_FUZZ_CORPUS names one.
TEST(Robustness, FuzzEntryReplays) {
    using namespace enc;
    constexpr u32 F = 0x80003100;
    const std::vector<u8> dol =
        test::makeDol({{F, {lis(3, 0x8000), addi(3, 3, 0x3104), kBlr, kBlr}}}, {{0x80100000, {F + 4, F + 8}}});
    std::string packed(1, '\0');
    // The size goes in low byte first: 0x1234 becomes 34 12 00 00.
    for (int i = 0; i < 4; i++) packed += char(dol.size() >> (8 * i));
    packed.append(dol.begin(), dol.end());
    packed += test::symLine("a", F, 16) + test::symLine("jumptable_80100000", 0x80100000, 8, "object", "data");
    // The NUL separator is built by count, because a literal starting with \0 would convert to an
    // empty string.
    packed += std::string(1, '\0') + "os/OSInit.c:\n\t.text start:0x80003108 end:0x80003110\n";
    packed += std::string(1, '\0') + "a\npatch 1 80003104 60000000\n" + std::string(1, '\0') + "80003100 a -\n";
    auto run = [](const std::string& b) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(b.data()), b.size());
    };
    run(packed);
    std::mt19937 rng(99);
    for (int i = 0; i < 400; i++) {
        std::string m = packed;
        // One to five overwritten bytes, which may land in the size field and make it disagree
        // with the data.
        for (int k = 0; k < 1 + i % 5; k++) m[rng() % m.size()] = char(rng());
        if (i % 9 == 0) m.resize(rng() % m.size());
        run(m);
    }
    if (const char* dir = std::getenv("QVRC_FUZZ_CORPUS"); dir && std::filesystem::is_directory(dir))
        for (auto& e : std::filesystem::directory_iterator(dir)) {
            // Binary mode keeps the corpus bytes unchanged on platforms that translate line ends.
            std::ifstream f(e.path(), std::ios::binary);
            run(std::string(std::istreambuf_iterator<char>(f), {}));
        }
}

}  // namespace
}  // namespace qvrc
