// The measure that picks a generated source's optimisation level.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/host_cpu.h"
#include "support/module_flags.h"

namespace {

// A function of exactly `lines` lines in the generated form: head, body, "}".
std::string function(const std::string& name, std::size_t lines) {
    std::string s = "// " + name + "\nvoid " + name + "(Ctx& c) {\n";
    for (std::size_t i = 2; i < lines; ++i) s += "    c.r[3] = c.r[3] + 1u;\n";
    return s + "}\n";
}

TEST(ModuleFlags, LongestFunctionLines) {
    const std::string head = "#include \"funcs.h\"\nnamespace recomp {\n";
    struct Case {
        const char* what;
        std::string text;
        std::size_t want;
    } const cases[] = {
        {"empty", "", 0},
        {"declarations only", "void f_1(Ctx& c);\nvoid f_2(Ctx& c);\n", 0},
        {"one function", head + function("f_1", 7) + "}\n", 7},
        {"the longest of three", head + function("a", 5) + function("b", 40) + function("c", 12) + "}\n", 40},
        // Labels and inner blocks stand indented or end otherwise than a bare "}".
        {"labels and blocks inside", "void f(Ctx& c) {\nL_80003100:;\n    if (x) {\n    }\n#undef spill\n}\n", 6},
        {"CRLF line ends", "void f(Ctx& c) {\r\n    x;\r\n}\r\n", 3},
        {"no line end after the last brace", "void f(Ctx& c) {\n    x;\n}", 3},
        {"an unclosed function is not measured", "void f(Ctx& c) {\n    x;\n", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(support::longestFunctionLines(c.text), c.want) << c.what;
}

TEST(ModuleFlags, OnlyAFunctionPastAThresholdLowersItsSource) {
    const std::size_t limit = support::kHugeFunctionLines;
    EXPECT_STREQ(support::moduleOptimisationFor(""), "-O2");
    EXPECT_STREQ(support::moduleOptimisationFor(function("f", limit)), "-O2");
    EXPECT_STREQ(support::moduleOptimisationFor(function("f", limit + 1)), "-O1");
    EXPECT_STREQ(support::moduleOptimisationFor(function("f", support::kGiantFunctionLines)), "-O1");
    EXPECT_STREQ(support::moduleOptimisationFor(function("f", support::kGiantFunctionLines + 1)), "-O0");
    // Many small functions make a large source, not a slow one.
    std::string many;
    for (int i = 0; i < 100; ++i) many += function("f" + std::to_string(i), limit / 10);
    EXPECT_STREQ(support::moduleOptimisationFor(many), "-O2");
    EXPECT_STREQ(support::moduleOptimisationFor(many + function("g", limit + 1)), "-O1");
}

TEST(ModuleFlags, TheListsHoldNoOptimisationLevelOfTheirOwn) {
    // The level is chosen per source; a second one in the list would win or lose by position.
    for (const std::string& a : support::moduleCompilerArgs()) EXPECT_NE(a.rfind("-O", 0), 0u) << a;
}

TEST(ModuleFlags, FloatArgumentsFollowTheProcessor) {
    const std::vector<std::string>& args = support::moduleCompilerArgs();
    auto has = [&](const char* a) { return std::find(args.begin(), args.end(), a) != args.end(); };
    EXPECT_TRUE(has("-ffp-contract=off"));
    EXPECT_EQ(has("-mfma"), support::hostHasFma());
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // The compiler's own reading of the processor (which checks the OS's AVX state too).
    EXPECT_EQ(support::hostHasFma(), __builtin_cpu_supports("fma") != 0);
#endif
}

TEST(ModuleFlags, TheLevelFollowsTheProcessor) {
    const int level = support::hostX86Level();
    const std::vector<std::string>& args = support::moduleCompilerArgs();
    const std::string want = "-march=x86-64-v" + std::to_string(level);
    const auto arch =
        std::find_if(args.begin(), args.end(), [](const std::string& a) { return a.rfind("-march", 0) == 0; });
    if (level >= 2) {
        ASSERT_NE(arch, args.end());
        EXPECT_EQ(*arch, want);
    } else {
        EXPECT_EQ(arch, args.end());
    }
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // The compiler's own reading of each level's features (it checks the OS's saved state too).
    const bool v2 =
        __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("ssse3");
    const bool v3 = v2 && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                    __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    const bool v4 = v3 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                    __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
                    __builtin_cpu_supports("avx512vl");
    EXPECT_EQ(level, v4 ? 4 : v3 ? 3 : v2 ? 2 : 1);
#endif
}

}  // namespace
