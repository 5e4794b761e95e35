#pragma once
// The compiler and linker arguments of a game module: one list for setup's
// build and for qvrun's, so the two cannot drift apart.
//
// clang's time on a generated source grows much faster than its size once a
// single function is very long (register allocation and stack slot colouring
// are the worst), so a source that holds such a function is built at a lower
// optimisation level; every other source keeps -O2.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// Every argument but the optimisation level and the per-source ones.
const std::vector<std::string>& moduleCompilerArgs();
const std::vector<std::string>& moduleLinkerArgs();

inline constexpr const char* kModuleOptimisation = "-O2";
inline constexpr const char* kHugeFunctionOptimisation = "-O1";
// Lines a generated function may have before its source is built at
// kHugeFunctionOptimisation.
inline constexpr std::size_t kHugeFunctionLines = 3000;

// Lines of the longest function in a generated source: from a line that starts
// "void " and ends "{" to the next line that is only "}", both counted.
std::size_t longestFunctionLines(std::string_view source);

// The optimisation level for one generated source.
const char* moduleOptimisationFor(std::string_view source);

// The rule above as one line, for the module key: a change of level or
// threshold makes a new module.
std::string moduleOptimisationRule();

}  // namespace support
