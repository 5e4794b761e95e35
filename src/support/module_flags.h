#pragma once
// The compiler and linker arguments of a game module: one list for setup's
// build and for qvrun's, so the two cannot drift apart.
//
// clang's time on a generated source grows far faster than its size once a
// single function is very long (register allocation and stack slot colouring
// are the worst). Measured on csmith programs: a 6,000-line function took over
// 10 minutes at -O2, 109 s at -O1 and 11 s at -O0; a 3,800-line one 60 s at
// -O1 and 3 s at -O0. So a source that holds such a function is built at a
// lower level; every other source keeps -O2.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// Every argument but the optimisation level and the per-source ones.
const std::vector<std::string>& moduleCompilerArgs();
const std::vector<std::string>& moduleLinkerArgs();

inline constexpr const char* kModuleOptimisation = "-O2";
// Past kHugeFunctionLines lines in one function its source is built at -O1,
// past kGiantFunctionLines at -O0.
inline constexpr std::size_t kHugeFunctionLines = 3000;
inline constexpr std::size_t kGiantFunctionLines = 5000;

// Lines of the longest function in a generated source: from a line that starts
// "void " and ends "{" to the next line that is only "}", both counted.
std::size_t longestFunctionLines(std::string_view source);

// The optimisation level for one generated source.
const char* moduleOptimisationFor(std::string_view source);

// The rule above as one line, for the module key: a change of level or
// threshold makes a new module.
std::string moduleOptimisationRule();

}  // namespace support
