#pragma once
// Names of code addresses for the diagnostic tools that run in a healthy
// process (the profiler, the memory report, the hang dumps): the module of
// an address, the function with its start, and the source line. The crash
// handlers use none of this: they write module and offset only.
#include <cstdint>
#include <string>
#include <string_view>

namespace port::symbols {

struct CodeModule {
    std::uint64_t base = 0;
    std::string path;  // as the loader knows it; the program's own is its full path
};

// False when no loaded module holds the address.
bool moduleOf(std::uint64_t address, CodeModule& module);
// The part of a path after its last slash or backslash.
std::string_view baseName(std::string_view path);
// True when the address lies in the program's own executable.
bool inProgram(std::uint64_t address);

// The function holding the address, demangled, and where it starts; false
// when no symbol names it.
bool functionAt(std::uint64_t address, std::string& name, std::uint64_t& start);
// Source file and line of the address; false without line information.
bool sourceLineAt(std::uint64_t address, std::string& file, unsigned& line);

// The guest function whose translated body holds the address, as the game
// module's tables name it ("OSReport", or "fn_80003100" without a symbol);
// false for an address outside the loaded game module.
bool guestFunctionAt(std::uint64_t address, std::string& name);

}  // namespace port::symbols
