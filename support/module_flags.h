#pragma once
// The compiler and linker arguments of a game module: one list for setup's
// build and for qvrun's, so the two cannot drift apart.
//
// clang's time on a generated source grows far faster than its size once a
// single function is very long (register allocation and stack slot colouring
// are the worst). Measured on csmith programs, the source with the longest
// function, on a loaded machine:
//   lines   -O2      -O1     -O0
//   1,000    26 s     9 s
//   2,000    71 s    11 s
//   3,100   492 s    28 s    1 s
//   3,800  >600 s    60 s    3 s
//   6,000  >600 s   109 s   11 s
// So a source that holds such a function is built at a lower level; every
// other source keeps -O2.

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
inline constexpr std::size_t kHugeFunctionLines = 2000;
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
