// Readers of the recompiler's text inputs: symbol map, splits list, version
// map and hooks list. All are lenient: a malformed line is skipped.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/recompiler/recompiler.h"

namespace qvrc {

struct Func {
    std::string name;
    u32 size = 0;
};

struct Object {
    u32 addr = 0;
    u32 size = 0;
    size_t line = 0;  // its line in the symbol map (1-based; 0 when made otherwise)
};

// Half-open: lo <= address < hi.
struct TuRange {
    u32 lo = 0;
    u32 hi = 0;
};

struct VersionEntry {
    std::string name;  // canonical (USA) name
    std::string unit;  // translation unit, "-" or "hook"
};

// One runtime-switchable replacement of an instruction word.
struct Patch {
    u32 id = 0;    // switch byte index
    u32 word = 0;  // replacement instruction
};

using FuncMap = std::map<u32, Func>;
using ObjectMap = std::map<std::string, Object>;
using VersionMap = std::map<u32, VersionEntry>;
using PatchMap = std::map<u32, std::vector<Patch>>;

extern const char* const kHleTuExclude[3];
extern const char* const kHleTuPrefixes[16];

std::vector<std::string_view> splitLines(std::string_view text);
std::string_view trim(std::string_view s);
bool parseHex(std::string_view s, u32& out);

// The largest input file the tools read: a main.dol fits MEM1, and every
// text list is far smaller.
inline constexpr u64 kMaxInputFile = u64{64} << 20;

// Reads a regular file of at most kMaxInputFile bytes. A directory, a pipe, a
// device or a larger file is refused without opening it for reading (a pipe
// would block, /dev/zero would never end); the failure says which, with the
// path: "cannot read P", "P is a directory", "P is not a regular file",
// "P is larger than 64 MiB".
support::Result<std::string> readInputFile(const std::string& path);

// printf into a string of any length (support::formatText under a short name).
std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The loaders pass over lines they do not understand; with `badLines` set
// they also note each one's 1-based number, so the caller can report them.
void loadSymbols(std::string_view text, FuncMap& funcs, ObjectMap& objects, std::vector<size_t>* badLines = nullptr);
std::vector<TuRange> loadHleRanges(std::string_view text);
bool isHleTu(std::string_view unit);
VersionMap loadVersionMap(std::string_view text, std::vector<size_t>* badLines = nullptr);
// "symbols.txt: 3 lines not understood (lines 4, 17, 90)", at most five
// numbers; empty when there are none.
std::string badLinesNote(const char* file, const std::vector<size_t>& badLines);
// Outside input echoed in a message: bytes outside printable ASCII become
// \xNN and anything past `max` characters is cut with "...".
std::string printable(std::string_view s, size_t max = 120);

struct HookList {
    std::set<std::string> names;
    PatchMap patches;
};
// european: the game id is exactly "GQVP01".
HookList loadHooks(std::string_view text, bool european);

// Text safe inside a C++ string literal or a line comment: quotes,
// backslashes, control characters and bytes above 0x7E become octal escapes.
std::string cEscape(std::string_view s);

}  // namespace qvrc
