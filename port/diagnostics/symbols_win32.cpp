// No symbol source on this system yet: addresses stay unnamed.
#include "port/diagnostics/symbols.h"

namespace port::symbols {

bool moduleOf(std::uint64_t, CodeModule&) { return false; }
bool inProgram(std::uint64_t) { return false; }
bool functionAt(std::uint64_t, std::string&, std::uint64_t&) { return false; }
bool sourceLineAt(std::uint64_t, std::string&, unsigned&) { return false; }

}  // namespace port::symbols
